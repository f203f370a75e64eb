#include "app/gui/MainWindow.h"
#include "app/Agent.h"
#include "app/gui/AgentApp.h"
#include "base/Clock.h"
#include "base/WindowMessage.h"
#include "support/EventLoop.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"
#include "support/QtPrinters.h"
#include "support/RuntimeLogs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    QStringList menuLayout() const {
        QStringList layout;
        for (QAction* menu : m_form.menuBar()->actions()) {
            layout << menu->text();
            for (QAction* item : menu->menu()->actions())
                layout << (item->isSeparator() ? QStringLiteral("-")
                                               : QStringLiteral("  ") + item->text());
        }
        return layout;
    }
    QAction* item(const char* name) const {
        return m_form.findChild<QAction*>(QLatin1String(name));
    }
    QPlainTextEdit* memo() const {
        return m_form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    }
    // Waits until the log view shows `text`.
    bool memoShows(const QString& text) {
        return spinEventLoopUntil([&] { return memo()->toPlainText() == text; });
    }

    QTemporaryDir m_dir;
    FakeWebSocketClient m_client;
    FakePrinterList m_printers;
    SystemClock m_clock;
    AgentApp m_app{m_dir.path() + u'/', {m_client, m_printers, m_clock}};
    TZEBPrinterMainForm& m_form = m_app.mainWindow();
};

TEST_F(MainWindowTest, TitleMenuAndWindowsAsTheShopKnowsThem) {
    EXPECT_TRUE(m_form.windowTitle().endsWith(QStringLiteral(" ZEB通用前端服务器 版本：4.152")));
    EXPECT_EQ(menuLayout(), (QStringList{QStringLiteral("文件"),
                                         QStringLiteral("  播放内置声音"),
                                         QStringLiteral("  语音播放文字测试"),
                                         QStringLiteral("-"),
                                         QStringLiteral("  配置文件"),
                                         QStringLiteral("-"),
                                         QStringLiteral("  退出"),
                                         QStringLiteral("功能"),
                                         QStringLiteral("  数据监控"),
                                         QStringLiteral("-"),
                                         QStringLiteral("  出错处理"),
                                         QStringLiteral("-"),
                                         QStringLiteral("  Memo 打印测试页"),
                                         QStringLiteral("  端口打印测试"),
                                         QStringLiteral("-"),
                                         QStringLiteral("  编辑打印数据"),
                                         QStringLiteral("万象"),
                                         QStringLiteral("  登录万象接口"),
                                         QStringLiteral("帮助"),
                                         QStringLiteral("  关于...")}));
    ASSERT_NE(item("CheckBox1"), nullptr);
    EXPECT_TRUE(item("CheckBox1")->isCheckable());

    QStringList windows;
    for (const QWidget* window : m_form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (window->isWindow())
            windows << QString::fromLatin1(window->metaObject()->className());
    EXPECT_EQ(windows,
              (QStringList{QStringLiteral("TLogin_Form"), QStringLiteral("TJK_Form"),
                           QStringLiteral("TForm4"), QStringLiteral("TForm5"),
                           QStringLiteral("TForm6"), QStringLiteral("TAboutBox"),
                           QStringLiteral("TForm7"), QStringLiteral("TEditPrintDataForm"),
                           QStringLiteral("TSetVarForm"), QStringLiteral("TWXLoginForm")}));
}

TEST_F(MainWindowTest, TheLogViewFollowsTheMainLogBothWays) {
    MainLog& log = m_app.agent().log();
    log.add(QStringLiteral("第一行"));
    log.add(QStringLiteral("second"));
    // The view shows new lines once the log is quiet, not while they are logged.
    EXPECT_TRUE(memo()->toPlainText().isEmpty());
    EXPECT_TRUE(memoShows(QStringLiteral("第一行\nsecond"))) << memo()->toPlainText().toStdString();

    // The operator types a script into the log, as for the test page.
    memo()->setPlainText(QStringLiteral("D_HX,0,100|5,1,1$\nD_TEXT,0,0,a|20,9,30$"));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("D_HX,0,100|5,1,1$"),
                                        QStringLiteral("D_TEXT,0,0,a|20,9,30$")}));

    for (int i = log.lineCount(); i < MainLog::kLineLimit; ++i)
        log.add(QStringLiteral("x"));
    EXPECT_EQ(log.lineCount(), 0);
    EXPECT_TRUE(memo()->toPlainText().isEmpty());
}

// Lines logged while a command runs reach the view after it; an operator's edit in between
// must not drop them from the log.
TEST_F(MainWindowTest, AnEditBeforeTheViewCaughtUpKeepsEveryLoggedLine) {
    MainLog& log = m_app.agent().log();
    log.add(QStringLiteral("shown"));
    ASSERT_TRUE(memoShows(QStringLiteral("shown")));
    log.add(QStringLiteral("pending 1"));
    log.add(QStringLiteral("pending 2"));
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("shown"));

    QTextCursor cursor(memo()->document());
    cursor.insertText(QStringLiteral("edited "));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("edited shown"), QStringLiteral("pending 1"),
                                        QStringLiteral("pending 2")}));
    EXPECT_TRUE(memoShows(QStringLiteral("edited shown\npending 1\npending 2")))
        << memo()->toPlainText().toStdString();

    // A save empties the log: lines still on their way are saved, not shown afterwards.
    log.add(QStringLiteral("pending 3"));
    ASSERT_TRUE(log.SaveMemo1ToFile(true));
    log.add(QStringLiteral("after the save"));
    EXPECT_TRUE(memoShows(QStringLiteral("after the save"))) << memo()->toPlainText().toStdString();
}

TEST_F(MainWindowTest, TheMonitorSwitchShowsAndClosesTheMonitor) {
    QAction* checkBox1 = item("CheckBox1");
    QWidget* monitor = nullptr;
    for (QWidget* window : m_form.findChildren<QWidget*>())
        if (QLatin1String(window->metaObject()->className()) == QLatin1String("TJK_Form"))
            monitor = window;
    ASSERT_NE(monitor, nullptr);

    checkBox1->trigger();
    EXPECT_TRUE(m_app.agent().monitor().isOn());
    EXPECT_TRUE(monitor->isVisible());
    monitor->close(); // the close box switches the monitor off and clears the check mark
    EXPECT_FALSE(m_app.agent().monitor().isOn());
    EXPECT_FALSE(checkBox1->isChecked());
    checkBox1->trigger();
    EXPECT_TRUE(monitor->isVisible());
    checkBox1->trigger();
    EXPECT_FALSE(monitor->isVisible());
}

TEST_F(MainWindowTest, AMessageInTheStatusBarLeavesBothPanelsShown) {
    Q_EMIT m_app.agent().log().saveFailed(QStringLiteral("runtimeinfo/x.txt: Disk full"));
    for (const char* name : {"StatusPanel0", "StatusPanel1"}) {
        const auto* panel = m_form.findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->isHidden()) << name;
    }
    EXPECT_EQ(m_form.statusBar()->currentMessage(),
              QStringLiteral("运行日志无法保存 : runtimeinfo/x.txt: Disk full"));
}

TEST_F(MainWindowTest, TheTrayIconRestoresTheWindowOnADoubleClickOnly) {
    m_form.hide();
    auto* tray = m_form.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    ASSERT_NE(tray, nullptr);
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(m_form.isVisible());
    Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(m_form.isVisible());
}

TEST_F(MainWindowTest, WorkerMessagesReachTheStatusBar) {
    std::unique_ptr<QThread> worker(QThread::create([] { WindowMessages::post(2019); }));
    worker->start();
    worker->wait();
    QApplication::processEvents();
    const auto* panel0 = m_form.findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    ASSERT_NE(panel0, nullptr);
    EXPECT_EQ(panel0->text(), QStringLiteral("正在下载更新..."));
}

// The release notes of an update appear once at the first showing, in the timed popup: modal,
// captioned "提示", without a countdown; the file is deleted afterwards.
TEST(AgentAppTest, ReleaseNotesAreShownOnceInTheTimedPopup) {
    QTemporaryDir dir;
    {
        QFile notes(dir.filePath(QStringLiteral("NewPrinterFunction.txt")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("\xEF\xBB\xBF" + QStringLiteral("4.153 新功能：自动更新").toUtf8());
    }
    FakeWebSocketClient client;
    FakePrinterList printers;
    SystemClock clock;
    AgentApp app(dir.path() + u'/', {client, printers, clock});
    QString shownIn;
    QString caption;
    QString text;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        poll.stop();
        shownIn = QString::fromLatin1(modal->metaObject()->className());
        caption = modal->windowTitle();
        if (const auto* memo = modal->findChild<QPlainTextEdit*>())
            text = memo->toPlainText();
        modal->close();
    });
    poll.start();
    app.mainWindow().show(); // the first showing: the notes' modal wait runs the poll
    EXPECT_EQ(shownIn, QStringLiteral("TForm5"));
    EXPECT_EQ(caption, QStringLiteral("提示"));
    EXPECT_EQ(text, QStringLiteral("4.153 新功能：自动更新"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("NewPrinterFunction.txt"))));
    app.mainWindow().hide();
}

// Every window goes before the state it shows: the monitor window, the print-error list and the
// main window's log view refer to objects of the agent and its modules.
TEST(AgentAppTest, WindowsAreDestroyedBeforeTheAgent) {
    QTemporaryDir dir;
    FakeWebSocketClient client;
    FakePrinterList printers;
    SystemClock clock;
    auto app =
        std::make_unique<AgentApp>(dir.path() + u'/', AgentApp::Platform{client, printers, clock});
    QStringList order;
    const auto record = [&](QObject* object, const QString& name) {
        QObject::connect(object, &QObject::destroyed, [&order, name] { order << name; });
    };
    for (QWidget* window : app->mainWindow().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (window->isWindow())
            record(window, QStringLiteral("window"));
    record(&app->mainWindow(), QStringLiteral("main window"));
    record(&app->agent().monitor(), QStringLiteral("monitor"));
    record(&app->agent().log(), QStringLiteral("main log"));
    app.reset();
    ASSERT_EQ(order.size(), 10 + 1 + 2);
    EXPECT_EQ(order.mid(11), (QStringList{QStringLiteral("monitor"), QStringLiteral("main log")}))
        << order.join(u',').toStdString();
}

} // namespace

namespace {

// "端口打印测试" answered with a port that is not a number: the standard error box, with the
// application's title as its caption.
TEST_F(MainWindowTest, PortTestErrorBoxHasTheApplicationsTitle) {
    QString caption;
    QString text;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            input->setTextValue(QStringLiteral("127.0.0.1:abc"));
            input->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            caption = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    answerer.start(10);
    item("N16")->trigger();
    EXPECT_EQ(caption, QStringLiteral("ZEB通用前端服务器"));
    EXPECT_FALSE(text.isEmpty());
}

} // namespace

namespace {

// The close that SIGTERM asks for, while a modal window is open: every event loop ends (the
// modal one and the application's), the agent's shutdown runs once, and the saved log ends with
// the closing line. A guard ends the loops with exit code 1 should the close not end them.
TEST(AgentAppTest, AConfirmedCloseEndsEveryModalWindow) {
    const struct {
        const char* name;
        const char* menuItem; // nullptr: the window's own close
    } cases[] = {
        {"the print-error list", "N13"},          {"the About box", "N6"},
        {"the print-data editor", "N19"},         {"the configuration editor", "N8"},
        {"the billing-link dialog", "N20"},       {"the port-test input box", "N16"},
        {"the question before closing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeWebSocketClient client;
        FakePrinterList printers;
        SystemClock clock;
        AgentApp app(dir.path() + u'/', {client, printers, clock});
        TZEBPrinterMainForm& form = app.mainWindow();
        QString modalClass;
        int closes = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || closes > 0)
                return;
            modalClass = QString::fromLatin1(modal->metaObject()->className());
            ++closes;
            form.closeConfirmed();
            form.closeConfirmed(); // a second request while closing changes nothing
        });
        poll.start(10);
        bool returned = false; // the modal window's wait came to an end
        QTimer::singleShot(0, &form, [&] {
            if (c.menuItem)
                form.findChild<QAction*>(QLatin1String(c.menuItem))->trigger();
            else
                form.close();
            returned = true;
        });
        // A guard, no measure; it goes with this case's window, so it never ends a later case.
        QTimer::singleShot(10'000, &form, [] { QCoreApplication::exit(1); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(modalClass.isEmpty());
        EXPECT_TRUE(returned);
        const QStringList log = runtimeLogLines(dir.path());
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("服务关闭 : ")));
        EXPECT_EQ(log.filter(QStringLiteral("服务关闭")).size(), 1);
        form.hide();
    }
}

} // namespace
