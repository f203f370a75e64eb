// The billing link against servers that misbehave: one that trickles, one that hangs up after
// each login, one that floods, and a GIS service that is slow or never answers. The window's
// side goes on meanwhile, and what waits stays bounded.

#include "WanXiangFixture.h"

#include "support/TcpSink.h"

#include <QRegularExpression>
#include <QThread>

namespace {

// A header of type `type` that announces `length` payload bytes.
QByteArray announcing(std::uint32_t type, std::uint32_t length) {
    QByteArray header = WanXiang::encodeFrame(0, type, 1, QByteArray());
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((length >> (8 * i)) & 0xFF);
    return header;
}

class WanXiangHostilePeerTest : public WanXiangFixture {
protected:
    using WanXiangFixture::WanXiangFixture;

    // Trickles a payload of 200,000 announced bytes, one every 10 ms, and waits until the reader
    // is inside it. Only with patientReads() is that well within the read time-out, so that the
    // read never pauses however late the trickling thread wakes.
    void startTrickle() {
        m_server.trickle(announcing(0x8081, 200'000) + QByteArray(200'000, 'A'), 10);
        ASSERT_TRUE(spinUntil([&] { return m_server.trickled() > 25; }));
    }
    static WanXiangModule::Options patientReads() {
        WanXiangModule::Options options = testOptions();
        options.readTimeoutMs = 2000;
        return options;
    }
    QStringList pauseLines() const { return log().filter(QStringLiteral("很快断开")); }
    static QString pauseLine(const char* seconds) {
        return QStringLiteral("WX : 万象连接在登录后很快断开，%1 秒后重新登录")
            .arg(QString::fromLatin1(seconds));
    }
    // What a server that takes the login and goes sends first: half a frame.
    static QByteArray halfAFrame() { return serverFrame(0x8081, QStringLiteral("half")).left(30); }
};

// A server that trickles, against a reader whose read time-out no pause of the trickle reaches.
class WanXiangTrickleTest : public WanXiangHostilePeerTest {
protected:
    WanXiangTrickleTest()
        : WanXiangHostilePeerTest(patientReads()) {}
};

TEST_F(WanXiangTrickleTest, ALoginRequestDuringATrickleEndsTheReaderWithoutItsPayload) {
    logIn();
    confirmLogin();
    startTrickle();
    // Command 13 runs InitMyApp, which asks for a login (2024 with 1) while the reader is
    // inside a payload that would take 2000 s.
    m_services.router().route(WindowMessageEvent(WindowMessages::kWanXiangLogin, 1, 0));
    ASSERT_TRUE(spinUntilBytes(1, 20));
    EXPECT_EQ(sentHeader(1, 0).type, WanXiang::kLogin);
    EXPECT_LT(m_server.trickled(), 1000);
    // A restart that was asked for is no hang-up: nothing is paced.
    EXPECT_TRUE(pauseLines().isEmpty());
    EXPECT_EQ(countInLog(QStringLiteral("开始登陆万象... 0")), 2);
}

TEST_F(WanXiangTrickleTest, ShutdownDuringATrickleEndsTheReadAndLogsTheEndOfTheLinkAtOnce) {
    logIn();
    confirmLogin();
    startTrickle();
    m_module.shuttingDown();
    EXPECT_FALSE(m_module.readerRunning());
    EXPECT_FALSE(m_module.isConnected());
    // The link's last lines are in before the caller saves the log, without an event loop.
    const QStringList lines = log();
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("WX : 已断开 127.0.0.1:%1").arg(m_server.port()),
                           QStringLiteral("WX : hsDisconnected")}));
}

TEST_F(WanXiangHostilePeerTest, AServerThatHangsUpAfterEachLoginIsReconnectedToAfterGrowingPauses) {
    m_server.hangUpAfterFirstFrame(halfAFrame());
    m_module.loginProcedure(1);
    // 20, 40, 80, 80 ... ms in this test; 1, 2, 4 ... 30 s in the agent.
    ASSERT_TRUE(spinUntil([&] { return m_server.connectionCount() >= 7; }));
    EXPECT_EQ(pauseLines(), (QStringList{pauseLine("0.02"), pauseLine("0.04"), pauseLine("0.08")}));
    // The routine of an attempt is logged for the first one only.
    EXPECT_EQ(countInLog(QStringLiteral("开始登陆万象... 0")), 1);
    EXPECT_EQ(countInLog(QStringLiteral("WX : hsConnected")), 1);
    EXPECT_EQ(countInLog(QStringLiteral("WX : hsDisconnected")), 1);
    EXPECT_EQ(m_module.reconnectPauseMs(), 80);
    EXPECT_EQ(m_module.loginAttempts(), 0); // each login itself succeeded

    // The operator's "登录" goes back to logging in at once, with its lines, and a new run of
    // hang-ups starts its pauses again.
    m_module.N20Click();
    ASSERT_TRUE(spinUntil([&] { return pauseLines().size() == 4; }));
    EXPECT_EQ(pauseLines().last(), pauseLine("0.02"));
    EXPECT_GE(countInLog(QStringLiteral("开始登陆万象... 0")), 2);
}

// A connection counts as working after 1 s: a hang-up right after the login, however late this
// machine notices it, never lasts that long.
class WanXiangLastingLinkTest : public WanXiangHostilePeerTest {
protected:
    static WanXiangModule::Options lasting() {
        WanXiangModule::Options options = testOptions();
        options.lastingConnectionMs = 1000;
        return options;
    }
    WanXiangLastingLinkTest()
        : WanXiangHostilePeerTest(lasting()) {}
};

TEST_F(WanXiangLastingLinkTest, AConnectionThatLastsEndsThePausesAndTheNextHangUpIsAnsweredAtOnce) {
    m_server.hangUpAfterFirstFrame(halfAFrame());
    m_module.loginProcedure(1);
    ASSERT_TRUE(spinUntil([&] { return m_module.reconnectPauseMs() == 80; }));
    m_server.hangUpAfterFirstFrame({}, false);
    ASSERT_TRUE(spinUntil([&] { return logHas(QStringLiteral("WX : 万象连接已恢复稳定")); }));
    EXPECT_EQ(m_module.reconnectPauseMs(), 0);

    const int connection = m_server.connectionCount();
    m_server.hangUp();
    ASSERT_TRUE(spinUntilBytes(connection, 20));
    EXPECT_EQ(countInLog(QStringLiteral("开始登陆万象... 0")), 2);
    EXPECT_EQ(pauseLines().size(), 3);
}

TEST_F(WanXiangHostilePeerTest, AFloodWhileTheWindowIsBusyDropsTheOldestWithOneLineEach) {
    m_ui.hidden = QStringLiteral("80008007"); // routed without a main-log line each
    logIn();
    confirmLogin();
    // The window routes nothing until the server has sent 1030 kept frames and gone.
    QByteArray flood;
    for (int i = 0; i < 1030; ++i)
        flood += serverFrame(0x80008007, QStringLiteral("t%1").arg(i));
    ASSERT_TRUE(m_server.send(flood));
    m_server.hangUp();
    while (m_module.readerRunning())
        QThread::msleep(5);

    ASSERT_TRUE(spinUntil([&] {
        return log().filter(QStringLiteral("WX Read : ")).size() == 2 &&
               m_module.info().entries().isEmpty();
    }));
    // 256 texts are kept, 1024 frames announced.
    EXPECT_EQ(log().filter(QStringLiteral("WX Read : ")),
              (QStringList{QStringLiteral("WX Read : 待处理的万象消息过多，已丢弃最早的 774 条"),
                           QStringLiteral("WX Read : 万象消息通知积压过多，已丢弃最早的 6 条")}));
}

TEST_F(WanXiangHostilePeerTest, AGisServiceThatNeverAnswersHoldsNeitherTheRoutingNorTheLink) {
    m_gis.setNeverAnswer(true);
    logIn();
    confirmLogin();
    ASSERT_TRUE(m_server.send(serverFrame(0x8081, QStringLiteral("first"))));
    ASSERT_TRUE(spinUntil([&] { return m_gis.requestTargets().size() == 1; }));
    ASSERT_TRUE(m_server.send(serverFrame(0x8083, QStringLiteral("second"))));
    ASSERT_TRUE(spinUntil([&] { return logHas(QStringLiteral("接受万象消息 : 8083")); }));
    // The heartbeat and command 4 go out while the first request waits for its answer.
    const qsizetype before = m_server.received(0).size();
    m_module.WXHeartDogTimer();
    m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>0<c>x<c>32842"));
    ASSERT_TRUE(spinUntilBytes(0, before + 40));
    EXPECT_TRUE(m_module.gisBusy());
    // One request at a time: the second waits behind the first.
    EXPECT_EQ(m_gis.requestTargets().size(), 1);
    // Shutdown abandons the request under way.
    m_module.shuttingDown();
    EXPECT_FALSE(m_module.gisBusy());
}

TEST_F(WanXiangHostilePeerTest, ASlowGisServiceGetsTheRequestsInTheOrderTheFramesCame) {
    m_gis.setDefaultReply({200, "ok"});
    m_gis.setReplyDelayMs(10);
    logIn();
    confirmLogin();
    QByteArray burst;
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t type = i % 2 == 0 ? 0x8081 : 0x8000804A;
        burst += serverFrame(type, QStringLiteral("e%1").arg(i));
        expected.append(WanXiang::typeHex(type) + QStringLiteral("&Info=e%1").arg(i));
    }
    ASSERT_TRUE(m_server.send(burst));
    ASSERT_TRUE(spinUntil([&] { return m_gis.requestTargets().size() == 12; }));
    QStringList arrived;
    for (const QString& target : m_gis.requestTargets())
        arrived.append(target.section(QStringLiteral("AType="), 1)
                           .remove(QRegularExpression(QStringLiteral("&WXID=.*&PrintID=P7"))));
    EXPECT_EQ(arrived, expected);
}

TEST_F(WanXiangHostilePeerTest, GisRequestsBeyondTheBoundGiveWayWithOneLine) {
    m_gis.setNeverAnswer(true);
    EXPECT_TRUE(m_module.WX_GIS_Exec(QStringLiteral("8081"), QStringLiteral("first")));
    ASSERT_TRUE(spinUntil([&] { return m_gis.requestTargets().size() == 1; }));
    // The first waits for ever; 64 may wait behind it, the oldest of the rest give way.
    for (int i = 0; i < 69; ++i)
        EXPECT_TRUE(m_module.WX_GIS_Exec(QStringLiteral("8081"), QStringLiteral("e%1").arg(i)));
    const QString dropped = QStringLiteral("WX Send GIS : 等待发送的请求过多，已丢弃最早的 5 条");
    ASSERT_TRUE(spinUntil([&] { return logHas(dropped); }));
    EXPECT_EQ(log().filter(QStringLiteral("WX Send GIS : 等")), QStringList{dropped});
}

TEST_F(WanXiangHostilePeerTest, AGisFailureListsAFewShortEntriesOfTheTable) {
    const RefusedPort refused;
    AgentConfig config = m_services.config();
    config.parameters.GIS_Port = QString::number(refused.port());
    m_services.setConfig(config);
    for (int i = 0; i < 15; ++i)
        (void)m_module.info().store(QStringLiteral("8083-%1").arg(i), QString(1000, u'x'));
    EXPECT_TRUE(m_module.WX_GIS_Exec(QStringLiteral("8081"), QString(5000, u'y')));
    waitForGis();
    const QStringList lines = log();
    const qsizetype first = lines.indexOf(QStringLiteral("WX_Info : 8083-0=") + QString(193, u'x') +
                                          QStringLiteral("…（另有 807 个字符未显示）"));
    ASSERT_GE(first, 0) << lines.join(u'\n').left(2000).toStdString();
    EXPECT_EQ(lines.at(first - 1), QStringLiteral("AType : 8081"));
    EXPECT_TRUE(lines.at(first + 9).startsWith(QStringLiteral("8083-9=xxx")));
    EXPECT_EQ(lines.at(first + 10), QStringLiteral("…（另有 5 条未列出）"));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 300);
    const QStringList monitor = m_services.monitor().lines().filter(QStringLiteral("AWX_Info : "));
    ASSERT_EQ(monitor.size(), 1);
    EXPECT_TRUE(monitor.at(0).endsWith(QStringLiteral("…（另有 4000 个字符未显示）")));
}

} // namespace
