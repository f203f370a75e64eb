#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "base/Clock.h"
#include "base/LwsWebSocketClient.h"
#include "base/SingleInstanceLock.h"
#include "base/SocketLibrary.h"
#include "base/UnixSignalWatcher.h"
#include "gui/GuardedApplication.h"
#include "print/gui/QtPrinterList.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMessageBox>

#include <cstdio>

namespace {

// Without a display the agent still serves its printers, on the offscreen platform.
void chooseOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool isOffscreen() {
    return QGuiApplication::platformName() == QStringLiteral("offscreen");
}

// A message before the main window exists: a message box, or stderr without a screen.
void tellOperator(const QString& text) {
    if (isOffscreen())
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    else
        QMessageBox::information(nullptr, QStringLiteral("提示"), text);
}

// AppPath: the folder of the program file, with a closing separator.
QString programFolder() {
    return QDir(QCoreApplication::applicationDirPath()).path() + u'/';
}

} // namespace

int main(int argc, char** argv) {
    if (!Platform::socketLibraryStartup()) {
        std::fprintf(stderr, "WSAStartup\n");
        return 1;
    }
    chooseOffscreenWithoutDisplay();
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));

    SingleInstanceLock lock;
    if (!lock.acquired()) {
        // A lock that cannot be had says why, so nobody goes looking for a second copy.
        tellOperator(lock.state() == SingleInstanceLock::State::HeldByAnother
                         ? QStringLiteral("程序已经运行,不能重复打开")
                         : QStringLiteral("程序无法启动: 无法打开单实例锁文件 ") + lock.error());
        return 1;
    }

    LwsWebSocketClient webSocket;
    QtPrinterList printers;
    SystemClock clock;
    AgentApp agentApp(programFolder(), {webSocket, printers, clock});
    app.setReporter([&agentApp](const QString& line) { agentApp.agent().log().add(line); });
    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested,
                     &agentApp.mainWindow(), &TZEBPrinterMainForm::closeConfirmed);
    agentApp.mainWindow().show();
    const int code = QApplication::exec();
    app.setReporter(nullptr);
    Platform::socketLibraryCleanup();
    return code;
}
