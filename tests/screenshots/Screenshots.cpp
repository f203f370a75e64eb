// Writes the README's pictures of the agent's windows, as a shop sees them, into a folder:
//   xvfb-run -a build/bin/zeb-screenshots docs
// (scripts/screenshots does that and adds a printed receipt). The agent runs with a stand-in IM
// link and parameter service, driven by the command frames a server would send. Not a test:
// nothing is judged here.

#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "base/Clock.h"
#include "base/TextCodec.h"
#include "editor/gui/ConfigEditor.h"
#include "editor/gui/EditPrintDataForm.h"
#include "editor/gui/SetVarForm.h"
#include "editor/PrintDataEditor.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"
#include "support/LocalHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void settle() {
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool save(QWidget& window, const QString& path) {
    settle();
    // The window's own pixels: without a window manager, a screen grab would show whatever
    // window stands in front of it.
    window.raise();
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", path.toUtf8().constData());
    return ok;
}

// Two windows as they stand beside each other on the screen, each from its own pixels.
bool saveSideBySide(QWidget& left, QWidget& right, const QString& path) {
    settle();
    const QPixmap a = left.grab();
    const QPixmap b = right.grab();
    QPixmap both(a.width() + 8 + b.width(), std::max(a.height(), b.height()));
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, a);
    painter.drawPixmap(a.width() + 8, 0, b);
    painter.end();
    const bool ok = both.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", path.toUtf8().constData());
    return ok;
}

template <class Window> Window* windowOf(QWidget& mainWindow, const char* className) {
    for (QWidget* window : mainWindow.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (QLatin1String(window->metaObject()->className()) == QLatin1String(className))
            return static_cast<Window*>(window);
    return nullptr;
}

// Answers the next modal question with Cancel (the reprint question after a failed job).
void cancelNextQuestion() {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->reject();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// The benchmark receipt: a real receipt's layout with Chinese item names, prices, a barcode and a
// QR code.
QString receiptScript() {
    QFile file(QStringLiteral(ZEB_SOURCE_DIR "/bench/receipt.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    bool ok = true;

    QTemporaryDir dir;
    LocalHttpServer parameters;
    parameters.setDefaultReply({200, "ok<p>DEMO01<p>127.0.0.1<p>9101"});
    {
        QFile config(dir.filePath(QStringLiteral("config.ini")));
        config.open(QIODevice::WriteOnly);
        config.write(Text::unicodeToAnsi(
            QStringLiteral("PrinterID=DEMO01\r\nPrinterInfoURL=%1\r\nCloseWindow=30\r\n"
                           "UpdateURL=http://127.0.0.1:1\r\n")
                .arg(parameters.baseUrl())));
    }
    FakeWebSocketClient im;
    FakePrinterList printers;
    SystemClock clock;
    AgentApp agent(dir.path() + u'/', {im, printers, clock});
    TZEBPrinterMainForm& main = agent.mainWindow();
    main.show();
    settle();
    im.accept();
    im.receive(QStringLiteral("Sys_Login_OK"));
    const auto frame = [&](const QString& text) { im.receive(QStringLiteral("SRV<p>") + text); };

    // The monitor, switched on, while a print job and a notice arrive.
    main.findChild<QAction*>(QStringLiteral("CheckBox1"))->trigger();
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 deadPort = closed.serverPort();
    closed.close();
    cancelNextQuestion();
    QString oneLine = receiptScript();
    oneLine.remove(u'\r').remove(u'\n');
    frame(QStringLiteral("<c>1<c>127.0.0.1<c>%1<c>576<c>%2").arg(deadPort).arg(oneLine));
    cancelNextQuestion();
    frame(QStringLiteral("<c>1<c>127.0.0.1<c>%1<c>576<c>D_TEXT,10,0,厨房单 3号桌|-1,12,30$")
              .arg(deadPort));
    settle();
    if (QWidget* monitor = windowOf<QWidget>(main, "TJK_Form"))
        ok &= save(*monitor, out + QStringLiteral("/monitor.png"));
    main.findChild<QAction*>(QStringLiteral("CheckBox1"))->trigger();
    ok &= save(main, out + QStringLiteral("/main-window.png"));

    // The print-error list with the two failed jobs.
    if (auto* errors = windowOf<QDialog>(main, "TForm4")) {
        errors->show();
        ok &= save(*errors, out + QStringLiteral("/print-errors.png"));
        // The receipt selected and its page shown beside the list.
        auto* list = errors->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        auto* view = errors->findChild<QPushButton*>(QStringLiteral("BitBtn3"));
        if (list && view) {
            list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
            view->click();
            settle();
            if (auto* preview = errors->findChild<QWidget*>(QStringLiteral("PrintJobPreview")))
                ok &= saveSideBySide(*errors, *preview,
                                     out + QStringLiteral("/print-error-preview.png"));
        }
        errors->hide();
    }

    // The popups, as commands 9 and 15 bring them.
    frame(QStringLiteral("<c>9<c>3号桌 已下单#Enter#合计: 128.00 元#Enter#请及时处理"));
    if (QWidget* timed = windowOf<QWidget>(main, "TForm5")) {
        ok &= save(*timed, out + QStringLiteral("/timed-popup.png"));
        timed->hide();
    }
    for (const char* item :
         {"3号桌 催菜: 宫保鸡丁", "5号桌 呼叫服务员", "外卖单 20191026-0012 待确认"})
        frame(QStringLiteral("<c>15<c>127.0.0.1<c>9101<c>POS1<c>确认<c>done<c>%1<c>确认<c><c>")
                  .arg(QString::fromUtf8(item)));
    if (QWidget* confirm = windowOf<QWidget>(main, "TForm7")) {
        ok &= save(*confirm, out + QStringLiteral("/confirm-popup.png"));
        confirm->hide();
    }

    // The print-data editor with the receipt, on both tabs.
    if (auto* editor = windowOf<TEditPrintDataForm>(main, "TEditPrintDataForm")) {
        if (auto* memo = editor->findChild<QPlainTextEdit*>(QStringLiteral("Memo1")))
            memo->setPlainText(receiptScript());
        editor->ExecAllOrder();
        editor->show();
        ok &= save(*editor, out + QStringLiteral("/editor.png"));
        if (auto* tabs = editor->findChild<QTabWidget*>()) {
            tabs->setCurrentIndex(tabs->count() - 1);
            ok &= save(*editor, out + QStringLiteral("/editor-result.png"));
        }
        editor->hide();
    }
    // The parameter form, as a tool button of the editor opens it for a text command.
    if (auto* form = windowOf<TSetVarForm>(main, "TSetVarForm")) {
        form->SetVLE(PrintDataEditor().templateOf(QStringLiteral("D_TEXT")));
        form->show();
        ok &= save(*form, out + QStringLiteral("/parameter-form.png"));
        form->hide();
    }
    // The configuration editor on the agent's own config.ini (closed without saving).
    if (auto* config = windowOf<TForm6>(main, "TForm6")) {
        config->setModalFn([&](QDialog& dialog) {
            dialog.show();
            ok &= save(dialog, out + QStringLiteral("/config-editor.png"));
            dialog.hide();
            return int(QDialog::Rejected);
        });
        config->N8Click();
    }
    // The billing-link dialog, the printer-ID dialog and the About box.
    for (const auto& [className, file] :
         {std::pair{"TWXLoginForm", "billing-login"}, std::pair{"TLogin_Form", "printer-id"},
          std::pair{"TAboutBox", "about"}}) {
        if (QWidget* window = windowOf<QWidget>(main, className)) {
            window->show();
            ok &= save(*window, out + u'/' + QLatin1String(file) + QStringLiteral(".png"));
            window->hide();
        }
    }
    main.closeConfirmed();
    return ok ? 0 : 1;
}
