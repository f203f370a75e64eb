// Writes the README's pictures of the agent's windows, as a shop sees them, into a folder:
//   xvfb-run -a build/bin/zeb-screenshots docs
// (scripts/screenshots does that and adds a printed receipt). The agent runs with a stand-in IM
// link and parameter service, driven by the command frames a server would send. Not a test:
// nothing is judged here.

#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "base/Clock.h"
#include "base/TextCodec.h"
#include "base/WindowMessage.h"
#include "editor/gui/ConfigEditor.h"
#include "editor/gui/EditPrintDataForm.h"
#include "editor/gui/SetVarForm.h"
#include "editor/PrintDataEditor.h"
#include "gui/QtTranslations.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"
#include "support/LocalHttpServer.h"
#include "support/TcpSink.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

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

// Saves the next modal dialog as it comes up, then lets `answer` close it.
void grabNextModal(const QString& path, bool& ok, std::function<void(QWidget&)> answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, &ok, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        ok &= save(*modal, path);
        answer(*modal);
        poll->deleteLater();
    });
    poll->start(20);
}

// An agent in a folder of its own whose parameters come from a local HTTP server, its main
// window shown and logged in over the stand-in IM link. config.ini holds the printer ID, the
// parameter service, `keys`, the update address and then the bytes `rawTail`.
class DemoAgent {
public:
    explicit DemoAgent(const QString& keys, const QByteArray& rawTail = {}) {
        parameters.setDefaultReply({200, "ok<p>DEMO01<p>127.0.0.1<p>9101"});
        {
            QFile config(dir.filePath(QStringLiteral("config.ini")));
            config.open(QIODevice::WriteOnly);
            config.write(
                Text::unicodeToAnsi(QStringLiteral("PrinterID=DEMO01\r\nPrinterInfoURL=%1\r\n%2"
                                                   "UpdateURL=http://127.0.0.1:1\r\n")
                                        .arg(parameters.baseUrl(), keys)));
            config.write(rawTail);
        }
        agent.emplace(dir.path() + u'/', AgentApp::Platform{im, printers, clock});
        mainWindow().show();
        settle();
        im.accept();
        im.receive(QStringLiteral("Sys_Login_OK"));
    }
    TZEBPrinterMainForm& mainWindow() { return agent->mainWindow(); }

    QTemporaryDir dir;
    LocalHttpServer parameters;
    FakeWebSocketClient im;

private:
    FakePrinterList printers;
    SystemClock clock;
    std::optional<AgentApp> agent;
};

// The benchmark receipt: a real receipt's layout with Chinese item names, prices, a barcode and a
// QR code.
QString receiptScript() {
    QFile file(QStringLiteral(ZEB_SOURCE_DIR "/bench/receipt.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An agent with AutoReprint=1 whose printer is not there: the jobs held for it, the one main-log
// line that says so and the tray icon's tooltip with their number beside the window.
bool heldReceipts(const QString& out) {
    DemoAgent demo(QStringLiteral("AutoReprint=1\r\n"));
    TZEBPrinterMainForm& main = demo.mainWindow();
    const RefusedPort dead;
    const quint16 deadPort = dead.port();
    for (int table = 1; table <= 3; ++table)
        demo.im.receive(
            QStringLiteral(
                "SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>D_TEXT,10,0,厨房单 %2号桌|-1,12,30$")
                .arg(deadPort)
                .arg(table));
    settle();
    bool ok = false;
    if (auto* tray = main.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"))) {
        QToolTip::showText(main.geometry().topRight(), tray->toolTip());
        settle();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (QByteArray(window->metaObject()->className()) == "QTipLabel" && window->isVisible())
                ok = saveSideBySide(main, *window, out + QStringLiteral("/held-receipts.png"));
    }
    if (auto* errors = windowOf<QDialog>(main, "TForm4")) {
        errors->show();
        ok &= save(*errors, out + QStringLiteral("/held-receipts-list.png"));
        errors->hide();
    }
    main.closeConfirmed();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Desktop::speakChinese(); // as the agent does, whatever the locale
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    bool ok = true;

    DemoAgent demo(QStringLiteral("CloseWindow=30\r\n"),
                   "Comment=\x81 bad\xFF\r\n"); // bytes that are no GBK
    TZEBPrinterMainForm& main = demo.mainWindow();
    const auto frame = [&](const QString& text) {
        demo.im.receive(QStringLiteral("SRV<p>") + text);
    };

    // The monitor, switched on, while a print job and a notice arrive.
    main.findChild<QAction*>(QStringLiteral("CheckBox1"))->trigger();
    const RefusedPort dead;
    const quint16 deadPort = dead.port();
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

    // The recent receipts after three jobs printed, the Chinese receipt selected.
    {
        TcpSink printer;
        frame(QStringLiteral("<c>1<c>127.0.0.1<c>%1<c>576<c>D_TEXT,10,0,厨房单 3号桌|-1,12,30$"
                             "D_TEXT,10,0,宫保鸡丁 x1|-1,12,30$")
                  .arg(printer.port()));
        frame(QStringLiteral("<c>1<c>127.0.0.1<c>%1<c>576<c>%2").arg(printer.port()).arg(oneLine));
        frame(QStringLiteral("<c>1<c>127.0.0.1<c>%1<c>576<c>D_TEXT,10,0,外卖单 No.0032|-1,12,30$")
                  .arg(printer.port()));
        main.findChild<QAction*>(QStringLiteral("RecentJobs"))->trigger();
        settle();
        if (auto* recent = windowOf<QDialog>(main, "RecentJobsWindow")) {
            if (auto* list = recent->findChild<QListWidget*>(QStringLiteral("Jobs")))
                list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
            settle();
            ok &= save(*recent, out + QStringLiteral("/recent-receipts.png"));
            recent->hide();
        }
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
        editor->waitForRebuild();
        editor->show();
        ok &= save(*editor, out + QStringLiteral("/editor.png"));
        if (auto* tabs = editor->findChild<QTabWidget*>()) {
            tabs->setCurrentIndex(tabs->count() - 1);
            editor->waitForRebuild(); // the result page is made when its tab is opened
            ok &= save(*editor, out + QStringLiteral("/editor-result.png"));
        }
        if (auto* tabs = editor->findChild<QTabWidget*>())
            tabs->setCurrentIndex(0);
        // A double-click on the preview of a line of three commands: the form offers the first
        // command and the line's parameters; its text and width changed, the rest of the line
        // stays.
        auto* memo = editor->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        const int threeCommands = 7; // "D_TEXT,20,0,品名;D_TEXT,300,0,数量;…"
        const auto selectLine = [&] {
            // From its end to its start, so that Memo1 shows the line from its beginning.
            QTextCursor select(memo->document()->findBlockByNumber(threeCommands));
            select.movePosition(QTextCursor::EndOfBlock);
            select.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
            memo->setTextCursor(select);
        };
        // Wide enough to show the whole line.
        editor->resize(1240, 600);
        if (auto* splitter = editor->findChild<QSplitter*>())
            splitter->setSizes({620, 580});
        selectLine();
        ok &= save(*editor, out + QStringLiteral("/editor-edit-before.png"));
        grabNextModal(out + QStringLiteral("/editor-edit-form.png"), ok, [](QWidget& form) {
            if (auto* grid = form.findChild<QTableWidget*>(QStringLiteral("VLE")))
                for (int i = 0; i < grid->rowCount(); ++i) {
                    const QString label = grid->item(i, 0)->text();
                    if (label == QStringLiteral("文字宽度"))
                        grid->item(i, 1)->setText(QStringLiteral("200"));
                    if (label == QStringLiteral("需要打印的文字"))
                        grid->item(i, 1)->setText(QStringLiteral("商品名称"));
                }
            static_cast<QDialog&>(form).accept();
        });
        QApplication::postEvent(
            editor, new WindowMessageEvent(WindowMessages::kEditPrintData, 1, threeCommands));
        settle();
        settle();
        editor->waitForRebuild();
        selectLine();
        ok &= save(*editor, out + QStringLiteral("/editor-edit-after.png"));
        std::printf("line %d after the edit: %s\n", threeCommands + 1,
                    memo->document()->findBlockByNumber(threeCommands).text().toUtf8().constData());

        // A line whose size overflows is marked and said; the others are drawn.
        QTextCursor overflow(memo->document()->findBlockByNumber(6));
        overflow.movePosition(QTextCursor::EndOfBlock);
        overflow.insertText(QStringLiteral("\nD_SX,0,0,2147483647|0,1,-1$"));
        editor->ExecAllOrder();
        editor->waitForRebuild();
        ok &= save(*editor, out + QStringLiteral("/editor-marked-line.png"));

        // A font size the printer cannot have: the status strip says why, in Chinese.
        memo->setPlainText(QStringLiteral("D_HX,0,800|-1,2,3$\nD_TEXT,20,10,x|-1,3000,30$"));
        editor->ExecAllOrder();
        ok &= save(*editor, out + QStringLiteral("/editor-status-reason.png"));
        // A file that is not there: the message box names it, the system's words beside.
        editor->setFileDialogFns(
            [&] { return demo.dir.filePath(QStringLiteral("no-such-receipt.txt")); },
            [] { return QString(); });
        grabNextModal(out + QStringLiteral("/message-box.png"), ok,
                      [](QWidget& box) { static_cast<QDialog&>(box).accept(); });
        editor->findChild<QToolButton*>(QStringLiteral("SpeedButton10"))->click(); // "调入"

        // "调入" opens the file dialog, in Chinese whatever the desktop's locale.
        auto* open = new QFileDialog(editor, QString(), demo.dir.path());
        open->setOption(QFileDialog::DontUseNativeDialog);
        open->setFileMode(QFileDialog::ExistingFile);
        open->show();
        ok &= save(*open, out + QStringLiteral("/file-dialog.png"));
        delete open;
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
            // "删除选中行" on UpdateURL, then on PrinterID: each time the highlighted row goes.
            auto* grid = dialog.findChild<QTableWidget*>(QStringLiteral("VLE"));
            const auto highlight = [&](const QString& key) {
                for (int i = 0; i < grid->rowCount(); ++i)
                    if (grid->item(i, 0)->text() == key)
                        grid->setCurrentCell(i, 1);
            };
            const auto deleteRow = [&] {
                dialog.findChild<QAction*>(QStringLiteral("N2"))->trigger();
            };
            highlight(QStringLiteral("UpdateURL"));
            ok &= save(dialog, out + QStringLiteral("/config-delete-1-highlighted.png"));
            deleteRow();
            ok &= save(dialog, out + QStringLiteral("/config-delete-2-deleted.png"));
            highlight(QStringLiteral("PrinterID"));
            ok &= save(dialog, out + QStringLiteral("/config-delete-3-highlighted.png"));
            deleteRow();
            ok &= save(dialog, out + QStringLiteral("/config-delete-4-deleted.png"));
            dialog.hide();
            return int(QDialog::Rejected);
        });
        config->N8Click();
        // A value GBK cannot hold: "确定" asks before the dialog closes, naming the rows (answered
        // "返回编辑": the dialog stays open).
        config->setModalFn([&](QDialog& dialog) {
            dialog.setResult(QDialog::Rejected);
            dialog.show();
            settle();
            dialog.findChild<QTableWidget*>(QStringLiteral("VLE"))
                ->item(2, 1)
                ->setText(QStringLiteral("Café ☕ 한"));
            grabNextModal(out + QStringLiteral("/config-encoding-question.png"), ok,
                          [](QWidget& box) { static_cast<QDialog&>(box).reject(); });
            dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
            dialog.hide();
            return dialog.result();
        });
        config->N8Click();
        // Confirmed unchanged: the reload question (answered Cancel).
        config->setModalFn([](QDialog& dialog) {
            dialog.show();
            settle();
            dialog.hide();
            return int(QDialog::Accepted);
        });
        grabNextModal(out + QStringLiteral("/config-reload-question.png"), ok,
                      [](QWidget& box) { static_cast<QDialog&>(box).reject(); });
        config->N8Click();
    }
    // The close question (answered Cancel).
    grabNextModal(out + QStringLiteral("/close-question.png"), ok,
                  [](QWidget& box) { static_cast<QDialog&>(box).reject(); });
    main.close();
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
    ok &= heldReceipts(out);
    return ok ? 0 : 1;
}
