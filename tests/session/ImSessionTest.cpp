/*
 * Drives an ImSession by hand against a fake client, a manual clock and a real log in a temporary
 * directory, and checks what it logs, sends and dispatches. A test plays the server through the
 * client (accept, receive, fail, drop) and plays the supervision timer by calling tick(); nothing
 * here runs an event loop. Most results are read back from the log lines, the list of opened
 * attempts and the list of sent frames. Two measures of time matter: the wait and the five
 * attempts are counted in ticks, while the slow pace and the pauses after early drops need the
 * clock advanced as well.
 */
#include "session/ImSession.h"
#include "base/Clock.h"
#include "base/MainLog.h"
#include "base/Monitor.h"
#include "base/WebSocketClient.h"
#include "support/FakeWebSocketClient.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <ostream>

namespace {

// The two reasons differ in what the session makes of them: a text with 10060 in it ends a
// hold-off or a wait, this one leaves both as they are.
const QString kRefused = QStringLiteral("127.0.0.1:9101: Connection refused");
const QString kTimedOut = QStringLiteral("127.0.0.1:9101: Connection timed out (10060)");

class ImSessionTest : public ::testing::Test {
protected:
    ImSessionTest() {
        session.setPrinterId(QStringLiteral("P7"));
        session.setServer(QStringLiteral("127.0.0.1"), 9101);
        QObject::connect(&session, &ImSession::commandMessage,
                         [this](const QString& m) { dispatched.append(m); });
    }

    // What InitMyApp does once the parameters are accepted.
    void initMyApp() {
        // The order matters: reset() zeroes the counter and deactivates the client, so run after
        // beginAttempt() it would end the attempt just started. Run first, it makes that attempt
        // number 1.
        session.reset();
        session.beginAttempt();
        session.startSupervision();
    }
    // Needs an attempt in progress. Accepting makes the session send its login frame; it is the
    // server's reply, not the connection, that zeroes the attempt counter and turns the heartbeat
    // on.
    void logIn() {
        client.accept();
        client.receive(QStringLiteral("Sys_Login_OK"));
    }
    // The lines of the session's reconnection rules, in order.
    [[nodiscard]] QStringList attemptLines() const {
        QStringList result;
        for (const QString& line : log.lines()) {
            // The numbered line is matched by its start and the failure line as a whole, trailing
            // space included. Login, drop and slow-pace lines start otherwise and are left out.
            if (line.startsWith(QStringLiteral("开始连接 IM 服务器... ")) ||
                line == QStringLiteral("连接 IM 服务器失败... "))
                result.append(line);
        }
        return result;
    }
    // Both ends are included: (1, 3) gives the lines ending in 1, 2 and 3.
    [[nodiscard]] static QStringList numberedAttempts(int from, int to) {
        QStringList result;
        for (int n = from; n <= to; ++n)
            result.append(QStringLiteral("开始连接 IM 服务器... ") + QString::number(n));
        return result;
    }
    // Leaves the clock where it is, so rules counted in ticks move on while pauses measured in
    // time do not.
    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            session.tick();
    }
    // Lets `seconds` pass in supervision ticks, refusing every attempt meanwhile; the seconds
    // (from now) at which attempts began.
    QList<int> passRefusing(int seconds) {
        QList<int> at;
        // `t` is counted apart from the clock, so its step of 5 has to agree with kSupervisionMs
        // for the returned seconds to be true.
        for (int t = 5; t <= seconds; t += 5) {
            clock.advanceMs(ImSession::kSupervisionMs);
            const qsizetype before = client.opens.size();
            session.tick();
            // A longer list of opens is the sign that this tick began an attempt; a tick spent
            // pausing leaves it unchanged and there is nothing to refuse.
            if (client.opens.size() > before) {
                at.append(t);
                client.fail(kRefused);
            }
        }
        return at;
    }
    // The five described attempts, refused, and the failure line.
    void refuseTheFiveAttempts() {
        initMyApp();
        client.fail(kRefused);
        // The first attempt was refused above, so ticks 1 to 4 bring attempts 2 to 5. The fifth
        // tick opens nothing and logs the failure, hence the isActive() check before refusing. The
        // clock ends 25 s further on.
        for (int tick = 0; tick < 5; ++tick) {
            clock.advanceMs(ImSession::kSupervisionMs);
            session.tick();
            if (client.isActive())
                client.fail(kRefused);
        }
    }
    [[nodiscard]] QStringList linesSince(qsizetype mark) const { return log.lines().mid(mark); }

    // Members are built in this order and destroyed in reverse: the directory exists before the
    // log that writes in it and is removed after it, and the session is built last of the objects
    // it is given.
    QTemporaryDir dir;
    // Small values in each field show how each output pads them: the log writes 8:05:09, the
    // monitor 08:05:09:007. Tests that compare a time stamp leave the clock at this moment.
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9, 7))};
    MainLog log{dir.path() + u'/', clock};
    Monitor monitor{clock};
    FakeWebSocketClient client;
    ImSession session{client, log, monitor, clock};
    QStringList dispatched;
};

TEST_F(ImSessionTest, RefusingServerGetsFiveAttemptsThenTheFailureLineAndNoMore) {
    initMyApp();
    client.fail(kRefused);
    // Each of these four ticks opens an attempt, 2 to 5, so each can be refused without a check.
    for (int tick = 0; tick < 4; ++tick) {
        session.tick();
        client.fail(kRefused);
    }
    EXPECT_EQ(attemptLines(), numberedAttempts(1, 5));
    session.tick();
    // The clock stands still, so the slow pace never comes due and the further ticks add neither
    // an attempt nor a line.
    ticks(20);
    EXPECT_EQ(attemptLines(), numberedAttempts(1, 5) << QStringLiteral("连接 IM 服务器失败... "));
    EXPECT_EQ(client.opens.size(), 5);
    EXPECT_EQ(client.opens.first(), QStringLiteral("127.0.0.1:9101"));
    // The tick that gave up moved the counter past 5, and the 20 ticks after it left it at 6.
    EXPECT_EQ(session.connectNumber(), 6);

    // InitMyApp starts the attempts again.
    initMyApp();
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 1"));
}

TEST_F(ImSessionTest, FailedAttemptLogsItsIdentifierAndTheReason) {
    initMyApp();
    client.fail(kRefused);
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 3);
    // A failure writes two lines: the reason, without a time stamp, then the identifier of the
    // attempt with one.
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("出现事件 : ") + kRefused);
    EXPECT_EQ(lines.last(), QStringLiteral("2019/10/26 8:05:09 出现错误 : {attempt-1}"));
    EXPECT_FALSE(client.isActive());
}

TEST_F(ImSessionTest, ConnectedLogsTheIdentifierAndSendsTheLoginFrameUnmonitored) {
    monitor.setOn(true);
    initMyApp();
    client.accept();
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("2019/10/26 8:05:09 发送登陆请求 : "));
    EXPECT_EQ(lines.last(), QStringLiteral("    {attempt-1}"));
    EXPECT_EQ(client.sent, QStringList{QStringLiteral("MyWebSocket_Login<p>P7<p>Single")});
    // The monitor was on throughout, so its empty list shows that the login frame bypasses it.
    EXPECT_TRUE(monitor.lines().isEmpty());
}

TEST_F(ImSessionTest, LoginResetsTheCounterSoADropGetsFiveFreshAttempts) {
    initMyApp();
    client.fail(kRefused);
    session.tick();
    client.fail(kRefused);
    session.tick(); // attempt 3 connects
    EXPECT_EQ(session.connectNumber(), 3);
    logIn();
    EXPECT_EQ(session.connectNumber(), 0);
    EXPECT_TRUE(session.heartbeatOn());
    EXPECT_EQ(log.lines().last(), QStringLiteral("登陆 IM 服务器 成功"));

    client.drop();
    // The identifier goes on counting connections (attempt-3) although the login has put the
    // session's own counter back to 0.
    EXPECT_EQ(log.lines().last(), QStringLiteral("2019/10/26 8:05:09 已经掉线 : {attempt-3}"));
    EXPECT_FALSE(client.isActive());
    // After a drop no attempt is under way, so the first one also comes from a tick: five ticks
    // for five attempts, and a sixth for the failure line. After initMyApp() one tick fewer is
    // needed.
    for (int tick = 0; tick < 5; ++tick) {
        session.tick();
        client.fail(kRefused);
    }
    session.tick();
    EXPECT_EQ(attemptLines(), numberedAttempts(1, 3) + numberedAttempts(1, 5)
                                  << QStringLiteral("连接 IM 服务器失败... "));
    EXPECT_TRUE(session.heartbeatOn()); // once on, the heartbeat stays on
}

// A server away for longer than the five attempts is tried at a slow pace that doubles from
// 30 s up to 4 minutes, quietly but for one line per change of pace, and one when it is back.
TEST_F(ImSessionTest, AServerAwayForLongIsTriedAtASlowPaceUntilItIsBack) {
    refuseTheFiveAttempts();
    // The reason in brackets is the text of the last exception, so it has to be the one the
    // attempts were refused with.
    const QString slowLine = QStringLiteral("IM 服务器仍然无法连接 (") + kRefused +
                             QStringLiteral(")，每 30 秒重试一次");
    EXPECT_EQ(attemptLines(), numberedAttempts(1, 5) << QStringLiteral("连接 IM 服务器失败... "));
    EXPECT_EQ(log.lines().last(), slowLine);
    EXPECT_TRUE(session.pacing());

    const qsizetype mark = log.lineCount();
    // 30 s, then 60, 120, 240 and 240 again: 10 minutes bring five quiet attempts.
    EXPECT_EQ(passRefusing(690), (QList<int>{30, 90, 210, 450, 690}));
    const QString changed = QStringLiteral("IM 服务器仍然无法连接 (") + kRefused +
                            QStringLiteral(")，改为每 %1 秒重试一次");
    // Five attempts give three lines: the pace changes to 60, 120 and 240 s, and the last pause,
    // again 240 s, is no change.
    EXPECT_EQ(linesSince(mark), (QStringList{changed.arg(60), changed.arg(120), changed.arg(240)}));
    // The five numbered attempts and the five slow ones.
    EXPECT_EQ(client.opens.size(), 10);

    // Back: the next slow attempt logs in.
    EXPECT_EQ(passRefusing(235).size(), 0);
    clock.advanceMs(ImSession::kSupervisionMs);
    session.tick();
    ASSERT_TRUE(client.isActive());
    logIn();
    EXPECT_EQ(log.lines().mid(log.lineCount() - 2),
              (QStringList{QStringLiteral("登陆 IM 服务器 成功"),
                           QStringLiteral("IM 服务器已恢复连接")}));
    EXPECT_FALSE(session.pacing());
    EXPECT_EQ(session.connectNumber(), 0);

    // The next outage gets the five described attempts again.
    client.drop();
    clock.advanceMs(ImSession::kSupervisionMs);
    session.tick();
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 1"));
}

// Command 13 and the configuration editor (InitMyApp) start the described attempts at once,
// whatever pace the link was at.
TEST_F(ImSessionTest, InitMyAppStartsTheDescribedAttemptsAtOnceDuringTheSlowPace) {
    refuseTheFiveAttempts();
    EXPECT_EQ(passRefusing(30), QList<int>{30});
    initMyApp();
    EXPECT_FALSE(session.pacing());
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 1"));
    client.fail(kRefused);
    // Attempt 1 was refused just above, so these four are attempts 2 to 5, one per tick, with
    // nothing left of the 60 s pause.
    EXPECT_EQ(passRefusing(20), (QList<int>{5, 10, 15, 20}));
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 5"));
}

// A server that takes the login and hangs up at once: the first drop is reconnected to by the
// rules, the next ones after a pause that doubles from 10 s, one line per change; a connection
// that lasts 10 s ends the pacing with one line.
TEST_F(ImSessionTest, ALinkThatKeepsDroppingAfterItsLoginIsPaced) {
    const QString reason = QStringLiteral("127.0.0.1:9101: Closed by the server (1011)");
    // The clock does not move between login and drop, so the connection counts as lasting 0 s. The
    // exception comes first because its text is the reason the paced line quotes.
    const auto loginAndDrop = [&] {
        logIn();
        Q_EMIT client.exceptionOccurred(reason);
        client.drop();
    };
    // The seconds after a drop at which the next attempt began.
    const auto nextAttemptAfter = [&] {
        const qsizetype before = client.opens.size();
        for (int t = 5; t <= 300; t += 5) {
            clock.advanceMs(ImSession::kSupervisionMs);
            session.tick();
            if (client.opens.size() > before)
                return t;
        }
        return -1;
    };
    initMyApp();
    loginAndDrop();
    EXPECT_EQ(nextAttemptAfter(), 5);
    EXPECT_FALSE(session.pacing());

    // Taken after the first, unpaced reconnection, so that its drop and attempt lines stay out of
    // the counts below.
    const qsizetype mark = log.lineCount();
    const QString paced =
        QStringLiteral("IM 连接在登录后很快断开 (") + reason + QStringLiteral(")，%1 秒后重新连接");
    QList<int> pauses;
    for (int drop = 0; drop < 3; ++drop) {
        loginAndDrop();
        pauses.append(nextAttemptAfter());
    }
    EXPECT_EQ(pauses, (QList<int>{10, 20, 40}));
    const QStringList lines = linesSince(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("很快断开")),
              (QStringList{paced.arg(10), paced.arg(20), paced.arg(40)}));
    // While paced, the routine lines of each attempt are left out: only the drop that began the
    // pacing has its line.
    EXPECT_EQ(lines.filter(QStringLiteral("已经掉线")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("开始连接")).isEmpty());

    logIn();
    // The login alone does not end the pacing: it takes a tick that finds the connection 10 s old.
    clock.advanceMs(10'000);
    session.tick();
    EXPECT_EQ(log.lines().last(), QStringLiteral("IM 连接已恢复稳定"));
    EXPECT_FALSE(session.pacing());
}

TEST_F(ImSessionTest, RefusedLoginsCountAgainstTheSameFiveAttempts) {
    initMyApp();
    // Accepting a connection does not zero the counter, only a successful login does. Attempt 1
    // comes from initMyApp(), the first four ticks bring 2 to 5, and the fifth writes the failure
    // line.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        client.accept();
        client.receive(QStringLiteral("Sys_Login_Fail"));
        EXPECT_FALSE(client.isActive());
        session.tick();
    }
    EXPECT_EQ(attemptLines(), numberedAttempts(1, 5) << QStringLiteral("连接 IM 服务器失败... "));
    EXPECT_TRUE(dispatched.isEmpty());
}

TEST_F(ImSessionTest, WaitForConnectWaitsSixTicksThenAttemptOne) {
    initMyApp();
    logIn();
    client.receive(QStringLiteral("Sys_WaitFor_Connect"));
    EXPECT_FALSE(client.isActive());
    EXPECT_EQ(session.ifCheckWS(), 6);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("2019/10/26 8:05:09 IM 服务器要求等待 30 后秒重连...")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("2019/10/26 8:05:09 已经掉线 : {attempt-1}")));

    // Six ticks count the wait down from 6 to 0 without connecting; the seventh connects. The
    // login had zeroed the counter, so the attempt is number 1.
    ticks(6);
    EXPECT_EQ(client.opens.size(), 1);
    session.tick();
    EXPECT_EQ(client.opens.size(), 2);
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 1"));
}

TEST_F(ImSessionTest, CloseConnectStaysOffUntilAnExceptionWith10060) {
    initMyApp();
    logIn();
    client.receive(QStringLiteral("Sys_Close_Connect"));
    EXPECT_FALSE(client.isActive());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("2019/10/26 8:05:09 IM 服务器要求强制断线")));
    ticks(100);
    // InitMyApp leaves the hold-off alone: its own attempt fails and the ticks stay idle.
    initMyApp();
    client.fail(kRefused);
    ticks(100);
    // One attempt from each initMyApp(), none from the 200 ticks.
    EXPECT_EQ(client.opens.size(), 2);
    // A negative value is the hold-off, which ticks do not count down, unlike the positive value
    // of a wait.
    EXPECT_LT(session.ifCheckWS(), 0);

    session.tick();
    EXPECT_EQ(client.opens.size(), 2);
    client.fail(kTimedOut); // an attempt's time-out names the socket error 10060
    EXPECT_EQ(session.ifCheckWS(), 0);
    EXPECT_EQ(log.lines().at(log.lineCount() - 2), QStringLiteral("出现事件 : ") + kTimedOut);
    session.tick();
    EXPECT_EQ(client.opens.size(), 3);
    // Number 2, because the second initMyApp() zeroed the counter and its own refused attempt was
    // number 1.
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 2"));
}

TEST_F(ImSessionTest, An10060ExceptionAlsoEndsAWait) {
    initMyApp();
    logIn();
    client.receive(QStringLiteral("Sys_WaitFor_Connect"));
    session.tick();
    EXPECT_EQ(session.ifCheckWS(), 5);
    // Worded unlike kTimedOut, with the number 10060 in common. It cancels the five ticks still to
    // wait, so the next tick connects.
    Q_EMIT client.exceptionOccurred(QStringLiteral("Socket Error # 10060"));
    EXPECT_EQ(session.ifCheckWS(), 0);
    session.tick();
    EXPECT_EQ(client.opens.size(), 2);
}

TEST_F(ImSessionTest, ControlTextsAreMatchedWholeAndInTableOrder) {
    // Each row is one incoming text and its effects. A null logLine means that nothing is logged;
    // with `dispatched` false as well, as for Sys_Send_OK, the text is swallowed. A space before
    // or after, or another case, makes a control text an ordinary message, and so is an empty one.
    const struct {
        const char* message;
        const char* logLine; // without the time stamp where the line carries one
        bool timed;
        bool closes;
        bool dispatched;
    } cases[] = {
        {"Sys_Close_Connect", " IM 服务器要求强制断线", true, true, false},
        {"Sys_WaitFor_Connect", " IM 服务器要求等待 30 后秒重连...", true, true, false},
        {"Sys_Login_OK", "登陆 IM 服务器 成功", false, false, false},
        {"Sys_Login_Fail", "登陆 IM 服务器失败，自动重新登陆", false, true, false},
        {"Sys_ClientOnline_OK", "我在线", false, false, false},
        {"Sys_Send_OK", nullptr, false, false, false},
        {"Sys_Send_Fail", "发送消息: 打印失败", false, false, false},
        {"Sys_Send_NoName", "发送消息: 没有找到发送者", false, false, false},
        {" Sys_Login_OK", nullptr, false, false, true},
        {"sys_login_ok", nullptr, false, false, true},
        {"Sys_Login_OK ", nullptr, false, false, true},
        {"POS1<p><c>14<c>0", nullptr, false, false, true},
        {"", nullptr, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A log, client and session for each row, so that a row which closes the connection or
        // changes the counter cannot affect the next.
        QTemporaryDir caseDir;
        MainLog caseLog(caseDir.path() + u'/', clock);
        FakeWebSocketClient caseClient;
        ImSession caseSession(caseClient, caseLog, monitor, clock);
        QStringList caseDispatched;
        QObject::connect(&caseSession, &ImSession::commandMessage,
                         [&](const QString& m) { caseDispatched.append(m); });
        caseSession.beginAttempt();
        caseClient.accept();
        // Taken after the connection is accepted, which keeps the attempt and login request lines
        // out of `added`.
        const QStringList before = caseLog.lines();

        const QString message = QString::fromUtf8(c.message);
        caseClient.receive(message);

        QStringList added = caseLog.lines().mid(before.size());
        // Rows that close the connection also log the drop; it is removed here because `closes` is
        // checked through the client.
        added.removeIf([](const QString& l) { return l.contains(QStringLiteral("已经掉线")); });
        if (c.logLine) {
            const QString expected = (c.timed ? QStringLiteral("2019/10/26 8:05:09") : QString()) +
                                     QString::fromUtf8(c.logLine);
            EXPECT_EQ(added, QStringList{expected});
        } else {
            EXPECT_TRUE(added.isEmpty()) << added.join(u'|').toStdString();
        }
        EXPECT_EQ(caseClient.isActive(), !c.closes);
        EXPECT_EQ(caseDispatched, c.dispatched ? QStringList{message} : QStringList());
    }
}

TEST_F(ImSessionTest, IncomingMessagesReachTheMonitorWithThePeerOnlyWhileItIsOn) {
    initMyApp();
    logIn();
    // The login reply came while the monitor was off, and turning it on later does not bring it
    // back.
    EXPECT_TRUE(monitor.lines().isEmpty());
    monitor.setOn(true);
    client.receive(QStringLiteral("POS1<p><c>8<c>"));
    EXPECT_EQ(monitor.lines(),
              QStringList{QStringLiteral(
                  "Accept 2019-10-26 08:05:09:007   127.0.0.1:9101   POS1<p><c>8<c>")});
    EXPECT_EQ(dispatched, QStringList{QStringLiteral("POS1<p><c>8<c>")});
}

TEST_F(ImSessionTest, SendInfomationWritesTheSendFrameAndShowsItInTheMonitor) {
    initMyApp();
    logIn();
    // Drops the login frame, so that the list holds just what the test sends.
    client.sent.clear();
    session.SendInfomation(QStringLiteral("4.152"), QStringLiteral("ABC"));
    // The arguments change places in the frame: the second, ABC, comes first and the first, 4.152,
    // closes it.
    const QString frame = QStringLiteral("MyWebSocket_Send<p>ABC<p>NoButtonInfo<c>4.152");
    EXPECT_EQ(client.sent, QStringList{frame});
    EXPECT_TRUE(monitor.lines().isEmpty());

    monitor.setOn(true);
    session.SendInfomation(QStringLiteral("4.152"), QStringLiteral("ABC"));
    session.sendUnmonitored(QStringLiteral("MyWebSocket_Send<p>POS1<p>NoButtonInfo<c>4.152"));
    // All three sends reach the client, but the monitor shows one: the first was made while it was
    // off and the last bypasses it.
    EXPECT_EQ(client.sent.size(), 3);
    EXPECT_EQ(monitor.lines(),
              QStringList{QStringLiteral("Send 2019-10-26 08:05:09:007   ") + frame});
}

TEST_F(ImSessionTest, HeartbeatIsSentOnlyWhileTheClientIsActive) {
    monitor.setOn(true);
    session.heartbeatTick();
    EXPECT_TRUE(monitor.lines().isEmpty());

    initMyApp();
    logIn();
    monitor.setOn(false);
    // Turning the monitor off and on empties it, which removes what the login left there.
    monitor.setOn(true);
    client.sent.clear();
    session.heartbeatTick();
    EXPECT_EQ(client.sent, QStringList{QStringLiteral("Heart_Message")});
    // The monitor's text has the prefix "IM : ", which the frame on the wire does not.
    EXPECT_EQ(monitor.lines(),
              QStringList{QStringLiteral("Send 2019-10-26 08:05:09:007   IM : Heart_Message")});

    monitor.setOn(false);
    session.heartbeatTick();
    EXPECT_EQ(client.sent.size(), 2);

    monitor.setOn(true);
    client.drop();
    // The heartbeat stays switched on after a drop, so it is the inactive client that stops this
    // one.
    session.heartbeatTick();
    EXPECT_TRUE(monitor.lines().isEmpty());
    EXPECT_EQ(client.sent.size(), 2);
}

TEST_F(ImSessionTest, TickShowsTheClockAndDropsAnActiveClientWithoutConnection) {
    QStringList clockTexts;
    QObject::connect(&session, &ImSession::clockText,
                     [&](const QString& t) { clockTexts.append(t); });
    initMyApp();
    EXPECT_TRUE(session.supervisionOn());
    const int linesBefore = log.lineCount();
    // Leaves the client active with no connection behind it, a state that no disconnection reports
    // to the session.
    client.loseConnectionObject();
    session.tick();
    EXPECT_FALSE(client.isActive());
    // The tick deactivates the client without a line and without a new attempt, which is left to
    // the next tick. No login has zeroed the counter, so that attempt is number 2.
    EXPECT_EQ(log.lineCount(), linesBefore);
    EXPECT_EQ(clockTexts, QStringList{QStringLiteral("2019 年 10 月 26 日  08:05:09")});
    session.tick();
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 2"));
}

TEST_F(ImSessionTest, ErrorOnAnOpenConnectionLogsTheIdentifierAndDeactivates) {
    initMyApp();
    logIn();
    Q_EMIT client.errorOccurred(QStringLiteral("HeartBeat Timeout exceeded."));
    // The error makes the session close the connection itself, so the log has both the error and
    // the drop, under the same identifier.
    EXPECT_FALSE(client.isActive());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("2019/10/26 8:05:09 出现错误 : {attempt-1}")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("2019/10/26 8:05:09 已经掉线 : {attempt-1}")));
    session.tick();
    EXPECT_EQ(attemptLines().last(), QStringLiteral("开始连接 IM 服务器... 1"));
}

TEST_F(ImSessionTest, ResetDeactivatesAndZeroesTheCounter) {
    initMyApp();
    client.fail(kRefused);
    // Brings attempt 2, so that reset() has both an active client and a counter other than 0 to
    // clear.
    session.tick();
    EXPECT_TRUE(client.isActive());
    session.reset();
    EXPECT_FALSE(client.isActive());
    EXPECT_EQ(session.connectNumber(), 0);
}

} // namespace
