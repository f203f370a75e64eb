#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "base/AppDefaults.h"
#include "base/AppFolders.h"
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
#include <string_view>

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

// --help and --version are answered before anything else: no display, no lock.
constexpr char kUsage[] =
    "Usage: zebprinter [--help] [--version]\n"
    "The ZEB counter print agent: sits in the notification area, keeps the session with the\n"
    "shop's IM server and carries out its print, popup and speech commands.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and exit.\n"
    "  --version      Show the program version and exit.\n"
    "  Qt's options (-platform NAME, -style NAME ...) are accepted as usual.\n"
    "\n"
    "Files: config.ini, runtimeinfo/, print-errors.json (the failed jobs kept) and the\n"
    "downloads lie beside the program when its folder is writable, else under zebprinter/ in\n"
    "$XDG_CONFIG_HOME (config.ini), $XDG_STATE_HOME (runtimeinfo/, print-errors.json) and\n"
    "$XDG_DATA_HOME. Without a display the agent runs on the offscreen platform.\n"
    "\n"
    "Exit status: 0 after a confirmed close (also on SIGTERM or SIGINT); 1 when the agent\n"
    "could not start (another copy runs, or its lock file cannot be had).\n";

// 0 when the arguments ask for help or the version; -1 to start. Other arguments are Qt's own
// (-platform, -style ...) and pass on to the application.
int answerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("zebprinter %s\n", AppDefaults::kVersion.toUtf8().constData());
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (const int answered = answerCommandLine(argc, argv); answered >= 0)
        return answered;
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
    AgentApp agentApp(AppFolders::choose(programFolder()), {webSocket, printers, clock});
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
