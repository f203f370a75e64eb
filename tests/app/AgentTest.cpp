#include "app/Agent.h"
#include "base/TextCodec.h"
#include "base/WindowMessage.h"
#include "session/AgentModule.h"
#include "support/FakeWebSocketClient.h"
#include "support/LocalHttpServer.h"
#include "support/TcpSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace {

// Counts the agent's questions and keeps what it was told, so a test can check that something
// happened once or not at all.
class FakeUi final : public AgentUi {
public:
    std::optional<QString> askPrinterId() override {
        ++printerIdQuestions;
        return printerIdAnswer;
    }
    void requestQuit() override { ++quitRequests; }
    void showParameterError(const QString& text) override { parameterErrors << text; }
    // `status` has two entries, so `panel` must be 0 or 1.
    void setStatusText(int panel, const QString& text) override { status[panel] = text; }

    // Without a value the answer stands for a cancelled question, on which the agent asks to quit.
    std::optional<QString> printerIdAnswer;
    int printerIdQuestions = 0;
    int quitRequests = 0;
    QStringList parameterErrors;
    QString status[2];
};

// A module that logs what the agent tells it.
class RecordingModule final : public AgentModule {
public:
    // Building the module on the agent's services is all it takes for the agent to tell it of
    // start and stop; no test registers it.
    explicit RecordingModule(SessionServices& services)
        : AgentModule(services) {}
    void started(const AgentConfig& config) override {
        services().log().add(QStringLiteral("module started for ") + config.PrinterID);
    }
    void shuttingDown() override { services().log().add(QStringLiteral("module stopping")); }
};

class AgentTest : public ::testing::Test {
protected:
    // The file is closed, and so written out, when `file` goes out of scope at the end. A failed
    // ASSERT_TRUE leaves only this helper, not the test that called it.
    void writeConfig(const QString& text) {
        QFile file(m_dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text::unicodeToAnsi(text));
    }
    void configureFor(const QString& baseUrl, const QString& id = QStringLiteral("P7")) {
        writeConfig(QStringLiteral("PrinterID=%1\r\nPrinterInfoURL=%2\r\nCloseWindow=10\r\n")
                        .arg(id, baseUrl));
    }
    // `id` goes in as it is, so a test passes it already percent-encoded.
    QString request(const QString& id) const {
        return QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=") + id;
    }
    QStringList log() const { return m_agent.log().lines(); }
    // The lines after the first one equal to `from`.
    QStringList logFrom(const QString& from) const {
        const QStringList lines = log();
        const qsizetype at = lines.indexOf(from);
        // The matching line itself comes first in the result. Without a match the list is empty,
        // which makes a comparison with expected lines fail.
        return at < 0 ? QStringList() : lines.mid(at);
    }
    void acceptReply(const QByteArray& body) {
        m_http.setDefaultReply({200, body});
        configureFor(m_http.baseUrl());
    }

    // The order of these members matters: the agent is built from the folder, the clock and the
    // fakes above it, the module from the agent's services. Destruction runs in reverse, so each
    // is gone before what it was built on.
    QTemporaryDir m_dir;
    // Log lines show this time as "8:05:09", the hour without a leading zero.
    ManualClock m_clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    FakeUi m_ui;
    FakeWebSocketClient m_client;
    LocalHttpServer m_http;
    Agent m_agent{m_dir.path() + u'/', m_ui, m_client, m_clock, Agent::Timeouts{2000, 5000}};
    RecordingModule m_module{m_agent.services()};
};

TEST_F(AgentTest, AcceptedReplyWithFiveFieldsStartsTheSession) {
    // The reply splits into "ok", the ID "P7", the host and two empty fields. Although the fourth
    // field, the port, is empty, the client is opened on port 9101.
    acceptReply("ok<p>P7<p>im.example<p><p>");
    EXPECT_EQ(m_agent.InitMyApp(), Agent::InitResult::Running);
    EXPECT_EQ(m_http.requestTargets(), QStringList{request(QStringLiteral("P7"))});
    EXPECT_EQ(m_client.opens, QStringList{QStringLiteral("im.example:9101")});
    EXPECT_EQ(m_agent.config().PrinterID, QStringLiteral("P7"));
    EXPECT_TRUE(m_agent.config().parameters.WX_ID.isEmpty());
    EXPECT_TRUE(m_agent.config().parameters.GIS_IP.isEmpty());
    EXPECT_TRUE(m_agent.session().supervisionOn());
    // The order is part of the check: the first connection attempt is logged before the module
    // hears of the start, and "服务开启" comes last.
    EXPECT_EQ(logFrom(QStringLiteral("开始连接服务器读取参数...")),
              (QStringList{QStringLiteral("开始连接服务器读取参数..."),
                           QStringLiteral("服务器读取参数成功"),
                           QStringLiteral("开始连接 IM 服务器... 1"),
                           QStringLiteral("module started for P7"),
                           QStringLiteral("服务开启 : 2019/10/26 8:05:09")}));
}

// ImTls and ImTlsCaFile reach the client before its first attempt; a relative CA file is read
// from config.ini's folder, and a re-initialisation takes changed settings.
TEST_F(AgentTest, TlsKeysSetHowTheSessionIsCarried) {
    m_http.setDefaultReply({200, "ok<p>P7<p>im.example<p>9101"});
    const QString base = QStringLiteral("PrinterID=P7\r\nPrinterInfoURL=") + m_http.baseUrl() +
                         QStringLiteral("\r\n");
    // Blanks around the value are dropped, so " 1 " switches TLS on; "yes" leaves it off, while
    // the CA path is handed over all the same. A relative path such as keys/ca.pem becomes one
    // inside the test's folder.
    const struct {
        const char* name;
        QString keys;
        WebSocketTls tls;
    } cases[] = {
        {"no keys", {}, {}},
        {"ImTls=1", QStringLiteral("ImTls=1\r\n"), {true, {}}},
        {"a relative CA file",
         QStringLiteral("ImTls=1\r\nImTlsCaFile=keys/ca.pem\r\n"),
         {true, m_dir.filePath(QStringLiteral("keys/ca.pem"))}},
        {"an absolute CA file",
         QStringLiteral("ImTls= 1 \r\nImTlsCaFile=/etc/shop/ca.pem\r\n"),
         {true, QStringLiteral("/etc/shop/ca.pem")}},
        {"ImTls other than 1",
         QStringLiteral("ImTls=yes\r\nImTlsCaFile=/etc/shop/ca.pem\r\n"),
         {false, QStringLiteral("/etc/shop/ca.pem")}},
    };
    // The same agent is initialised again in each pass, so a setting left over from the pass
    // before would show: the last case, for one, has to go back from TLS on to off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(base + c.keys);
        ASSERT_EQ(m_agent.InitMyApp(), Agent::InitResult::Running);
        EXPECT_EQ(m_client.tls(), c.tls);
        EXPECT_EQ(m_client.opens.last(), QStringLiteral("im.example:9101"));
    }
}

TEST_F(AgentTest, RefusedOrFailedRepliesStopBeforeTheSession) {
    // Case counts in the status: "OK" is refused and shown as received, just like "denied". A body
    // that is not valid UTF-8 and a server that cannot be reached both show "error".
    const struct {
        bool reachable;
        QByteArray body;
        const char* shownStatus;
    } cases[] = {
        {true, "denied<p>P7<p>im.example", "denied"},
        {true, "OK<p>P7<p>im.example", "OK"},
        {true, "\xFF\xFE not UTF-8", "error"},
        {false, "", "error"},
    };
    // Each pass has its own user interface, client, folder and agent, so the recorded errors and
    // opens belong to that case alone.
    for (const auto& c : cases) {
        FakeUi ui;
        FakeWebSocketClient client;
        QTemporaryDir dir;
        Agent agent(dir.path() + u'/', ui, client, m_clock, {2000, 5000});
        m_http.setDefaultReply({200, c.body});
        // Kept until the end of the pass, because the agent turns to this port only in InitMyApp()
        // further down.
        const RefusedPort refused;
        const QString base = c.reachable
                                 ? m_http.baseUrl()
                                 : QStringLiteral("http://127.0.0.1:%1").arg(refused.port());
        QFile file(dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral("PrinterID=P7\r\nPrinterInfoURL=") + base + u"\r\n").toUtf8());
        // Unlike in writeConfig(), `file` is still in scope when the agent reads config.ini, so it
        // must be closed here to have its buffered text written out.
        file.close();

        EXPECT_EQ(agent.InitMyApp(), Agent::InitResult::ParametersMissing) << c.shownStatus;
        EXPECT_EQ(ui.parameterErrors,
                  QStringList{QStringLiteral("获取服务器参数错误, "
                                             "请打开配置文件面板设置，然后重新启动程序!") +
                              QString::fromUtf8(c.shownStatus)});
        EXPECT_TRUE(client.opens.isEmpty());
        EXPECT_FALSE(agent.session().supervisionOn());
        for (const QString& line : agent.log().lines())
            EXPECT_FALSE(line.startsWith(QStringLiteral("服务开启")));
    }
}

TEST_F(AgentTest, FirstStartAsksForThePrinterIdAndStoresIt) {
    // "&" and "/" have a meaning of their own in a URL, so the ID is expected percent-encoded in
    // the request, as P%261%2Fx, but stored in config.ini as typed.
    m_http.setDefaultReply({200, "ok<p>P&1/x<p>im.example<p>9200"});
    m_ui.printerIdAnswer = QStringLiteral("P&1/x");
    const QString config = m_dir.filePath(QStringLiteral("config.ini"));
    ASSERT_FALSE(QFile::exists(config));
    // Without PrinterInfoURL the default (the sandbox) is used; point it at the test server
    // by writing only the URL first.
    writeConfig(QStringLiteral("PrinterInfoURL=") + m_http.baseUrl() + QStringLiteral("\r\n"));
    EXPECT_EQ(m_agent.InitMyApp(), Agent::InitResult::Running);
    EXPECT_EQ(m_ui.printerIdQuestions, 1);
    EXPECT_EQ(m_http.requestTargets(), QStringList{request(QStringLiteral("P%261%2Fx"))});
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The new key goes after the line that was already there, which stays unchanged.
    EXPECT_EQ(file.readAll(),
              (QStringLiteral("PrinterInfoURL=") + m_http.baseUrl() + u"\r\nPrinterID=P&1/x\r\n")
                  .toUtf8());
    EXPECT_EQ(m_client.opens, QStringList{QStringLiteral("im.example:9200")});
}

TEST_F(AgentTest, MissingConfigurationCreatesTheFileAndCancelQuits) {
    // m_ui has no answer set, so the question counts as cancelled and InitMyApp() ends before any
    // parameter request.
    EXPECT_EQ(m_agent.InitMyApp(), Agent::InitResult::Quitting);
    EXPECT_EQ(m_ui.quitRequests, 1);
    QFile file(m_dir.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 0);
    EXPECT_TRUE(m_http.requestTargets().isEmpty());
}

// A config.ini that is there but cannot be read is never replaced, not even after the
// printer-ID question: the settings in it would be lost. Root reads any file whatever its
// permissions, so there a link that leads to itself stands in for an unreadable file.
TEST_F(AgentTest, AConfigurationThatCannotBeReadIsLeftAsItWas) {
    const QString path = m_dir.filePath(QStringLiteral("config.ini"));
    const bool root = geteuid() == 0;
    const QByteArray original = "PrinterID=P7\r\nPrinterInfoURL=http://127.0.0.1:1\r\n";
    if (root) {
        ASSERT_TRUE(QFile::link(path, path));
    } else {
        writeConfig(QString::fromLatin1(original));
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
    // With an answer given, the run gets past the question to the point where the ID would
    // otherwise be stored in config.ini.
    m_ui.printerIdAnswer = QStringLiteral("P9");
    // The default parameter service (the sandbox's port) may or may not answer here.
    (void)m_agent.InitMyApp();
    EXPECT_EQ(m_ui.printerIdQuestions, 1);
    EXPECT_EQ(m_agent.config().PrinterID, QStringLiteral("P9"));
    const QStringList lines = log();
    const QString unreadable =
        QStringLiteral("配置文件无法读取，本次使用默认设置 : ") + path + QStringLiteral(": ");
    EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                            [&](const QString& line) { return line.startsWith(unreadable); }),
              1)
        << lines.join(u'\n').toStdString();
    // Writing into the file directly would fail here as well and leave such a line; replacing the
    // file as a whole would show in the checks below.
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("配置文件无法写入"))) << line.toStdString();
    if (root) {
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), path);
    } else {
        // The permissions have to be given back before the test itself can read the content.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), original);
    }
}

// The first start names where this run's files are.
TEST_F(AgentTest, TheFirstStartNamesTheFolders) {
    (void)m_agent.InitMyApp();
    (void)m_agent.InitMyApp();
    const QString folder = m_dir.path() + u'/';
    const QStringList lines = log();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{QStringLiteral("配置文件 : ") + folder + QStringLiteral("config.ini"),
                           QStringLiteral("运行日志 : ") + folder + QStringLiteral("runtimeinfo"),
                           QStringLiteral("数据文件夹 : ") + folder}));
    // InitMyApp() ran twice, so a count of one shows that the second run did not name the folders
    // again.
    EXPECT_EQ(lines.count(lines.first()), 1);
}

TEST_F(AgentTest, DefaultsAreLoggedBeforeTheFetch) {
    writeConfig(QStringLiteral("PrinterID=P7\r\n"));
    (void)m_agent.InitMyApp(); // the sandbox default is not running here
    const QStringList lines = log();
    const qsizetype url = lines.indexOf(
        QStringLiteral("配置文件没有设置打印机信息获取地址，使用默认地址:PrinterInfoURL"));
    const qsizetype close =
        lines.indexOf(QStringLiteral("配置文件没有设置提示窗口自动关闭时间，使用默认值 : 10"));
    const qsizetype fetch = lines.indexOf(QStringLiteral("开始连接服务器读取参数..."));
    // indexOf() gives -1 for an absent line, so the chain also proves that all three are there: a
    // missing `close` or `fetch` could not be greater than the index before it.
    EXPECT_GE(url, 0);
    EXPECT_GT(close, url);
    EXPECT_GT(fetch, close);
    EXPECT_EQ(m_agent.config().PrinterInfoURL, QStringLiteral("http://127.0.0.1:8090"));
    EXPECT_EQ(m_agent.config().Close_Window, QStringLiteral("10"));
    EXPECT_EQ(m_agent.config().UpdateURL, QStringLiteral("http://127.0.0.1:8090"));
}

TEST_F(AgentTest, DispatchesTheShellCommands) {
    acceptReply("ok<p>P7<p>im.example<p>9101");
    ASSERT_EQ(m_agent.InitMyApp(), Agent::InitResult::Running);
    m_client.accept();
    m_client.sent.clear();

    // A null `reply` means that nothing may be sent. For "<c>14<c>0" the answer goes to the
    // sender, POS1, and carries NoButtonInfo, the message having nothing before its first <c>;
    // with "x" or no parameter at all there is no answer. "no frame" contains no <p>, and its
    // second log line is empty.
    const struct {
        const char* message;
        const char* secondLine;
        const char* reply;
    } cases[] = {
        {"POS1<p><c>14<c>0", "<c>14<c>0", "MyWebSocket_Send<p>POS1<p>NoButtonInfo<c>4.152"},
        {"POS1<p><c>14<c>x", "<c>14<c>x", nullptr},
        {"POS1<p><c>14", "<c>14", nullptr},
        {"POS1<p>BTN<c>-1<c>", "请求本地打印机名称", nullptr},
        {"POS1<p><c>2<c>", "<c>2<c>", nullptr},
        {"POS1<p><c>16<c>", "<c>16<c>", nullptr},
        {"POS1<p><c> 1<c>A", "<c> 1<c>A", nullptr},
        {"no frame", "", nullptr},
    };
    for (const auto& c : cases) {
        m_client.sent.clear();
        // Leaves out the lines of the initialisation and of earlier cases, so that exactly two
        // lines can be demanded of each message.
        const qsizetype before = log().size();
        m_client.receive(QString::fromUtf8(c.message));
        const QStringList added = log().mid(before);
        ASSERT_EQ(added.size(), 2) << c.message;
        EXPECT_EQ(added[0], QStringLiteral("2019/10/26 8:05:09 收到消息:"));
        EXPECT_EQ(added[1], QString::fromUtf8(c.secondLine));
        EXPECT_EQ(m_client.sent, c.reply ? QStringList{QString::fromUtf8(c.reply)} : QStringList())
            << c.message;
    }
}

TEST_F(AgentTest, CommandThirteenAndTheConfigurationEditorFetchAgainAndReconnect) {
    acceptReply("ok<p>P7<p>im.example<p>9101");
    ASSERT_EQ(m_agent.InitMyApp(), Agent::InitResult::Running);
    m_client.accept();
    m_client.receive(QStringLiteral("SRV<p><c>13<c>"));
    // The counts are read straight after receive(), so the fetch and the new connection attempt
    // must be done within that call.
    EXPECT_EQ(m_http.requestTargets().size(), 2);
    EXPECT_EQ(m_client.opens.size(), 2);
    // The client was opened twice, yet the number is 1: a re-initialisation starts the count of
    // attempts afresh.
    EXPECT_EQ(m_agent.session().connectNumber(), 1);

    // The configuration editor's reload question asks for the same through the services.
    m_agent.services().requestReinitialisation();
    EXPECT_EQ(m_http.requestTargets().size(), 3);
    EXPECT_EQ(m_client.opens.size(), 3);
}

TEST_F(AgentTest, ARefusedReinitialisationKeepsTheServerAndSupervision) {
    // The reply's ID, SRV7, differs from the configured CFG, so the login frames tell which of the
    // two the session is using: the server's after the accepted reply, the configured one after
    // the refused re-initialisation.
    m_http.setDefaultReply({200, "ok<p>SRV7<p>im.example<p>9300"});
    configureFor(m_http.baseUrl(), QStringLiteral("CFG"));
    ASSERT_EQ(m_agent.InitMyApp(), Agent::InitResult::Running);
    m_client.accept();
    EXPECT_EQ(m_client.sent.first(), QStringLiteral("MyWebSocket_Login<p>SRV7<p>Single"));

    m_http.setDefaultReply({200, "busy"});
    EXPECT_EQ(m_agent.InitMyApp(), Agent::InitResult::ParametersMissing);
    EXPECT_FALSE(m_client.isActive()); // the connection was closed first
    // The supervision reconnects to the old server, under the configured ID read again.
    m_agent.session().tick();
    EXPECT_EQ(m_client.opens.last(), QStringLiteral("im.example:9300"));
    m_client.sent.clear();
    m_client.accept();
    EXPECT_EQ(m_client.sent, QStringList{QStringLiteral("MyWebSocket_Login<p>CFG<p>Single")});
}

TEST_F(AgentTest, WindowMessagesReachTheReactionsOfTheirNumber) {
    // The reactions keep a reference to `seen`, so no message 2019 may reach this router after the
    // test's body has ended.
    QStringList seen;
    m_agent.services().router().add(
        2019, [&](const WindowMessageEvent& m) { seen << QStringLiteral("a%1").arg(m.wParam()); });
    m_agent.services().router().add(
        2019, [&](const WindowMessageEvent&) { seen << QStringLiteral("b"); });
    m_agent.onWindowMessage(WindowMessageEvent(2019, 7, 0));
    m_agent.onWindowMessage(WindowMessageEvent(2023, 0, 0));
    // Both reactions to 2019 run in the order they were added, the first turning wParam 7 into
    // "a7"; message 2023 adds nothing to the list.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a7"), QStringLiteral("b")}));
}

TEST_F(AgentTest, ShutdownWritesTheClosingLineLast) {
    // InitMyApp() is not called in this test, so "a" is the sole line before those of the
    // shutdown.
    m_agent.log().add(QStringLiteral("a"));
    m_agent.shutdown();
    const QDir folder(m_dir.filePath(QStringLiteral("runtimeinfo")));
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(folder.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The module is told before the closing line is logged, so what a module logs while stopping
    // still gets into the file.
    EXPECT_EQ(file.readAll(), Text::unicodeToAnsi(QStringLiteral(
                                  "a\r\nmodule stopping\r\n服务关闭 : 2019/10/26 8:05:09\r\n")));
    EXPECT_EQ(m_agent.log().lineCount(), 0);
}

} // namespace
