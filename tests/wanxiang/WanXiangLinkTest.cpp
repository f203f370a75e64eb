// The billing link against a real local billing server: login, heartbeat, reconnection, the
// attempt limit, command 4, a server that misbehaves, shutdown.

#include "WanXiangFixture.h"

#include "base/RuntimeLogFile.h"
#include "support/TcpSink.h"

#include <QDir>
#include <QDirIterator>

namespace {

// The link's reader works on its own and posts its results back, so these tests wait for bytes at
// the server or for a condition in the module before they compare anything.
class WanXiangLinkTest : public WanXiangFixture {
protected:
    // The log lines from the first `first` on.
    QStringList logFrom(const QString& first) const {
        // If `first` is absent, indexOf gives -1 and mid(-1) returns the whole log, so a failed
        // comparison prints everything that was logged instead of an empty list.
        const QStringList lines = log();
        return lines.mid(lines.indexOf(first));
    }
};

// Follows one link from login to heartbeat: the login frame carries counter 1 and the heartbeat
// counter 2, both read from the bytes the server received.
TEST_F(WanXiangLinkTest, LogsInWithTheTokenFrameAndTheConfirmationStartsTheHeartbeat) {
    // The monitor has to be on before the login, or the lines about sending that are checked below
    // would not be there.
    m_services.monitor().setOn(true);
    logIn();
    const QByteArray login = m_server.received(0);
    // Magic, length (the 33-character text padded to 40 bytes is 56 Base64 characters),
    // client 7, type 0x8001, counter 1, each little-endian.
    EXPECT_EQ(login.left(20).toHex(' '),
              QByteArray("65 ab 65 ab 38 00 00 00 07 00 00 00 01 80 00 00 01 00 00 00"));
    // The payload is cut off at byte 20 next, so a wrong size has to end the test here.
    ASSERT_EQ(login.size(), 20 + 56);
    EXPECT_EQ(WanXiang::decodePayload(login.mid(20), kPassword),
              QStringLiteral("{\"company_token\":\"tok-secret-42\"}"));
    EXPECT_EQ(logFrom(QStringLiteral("开始登陆万象... 0")),
              (QStringList{QStringLiteral("开始登陆万象... 0"),
                           QStringLiteral("WX : 正在解析主机名 127.0.0.1"),
                           QStringLiteral("WX : hsResolving"),
                           QStringLiteral("WX : 正在连接 127.0.0.1:%1").arg(m_server.port()),
                           QStringLiteral("WX : hsConnecting"),
                           QStringLiteral("WX : 已连接 127.0.0.1:%1").arg(m_server.port()),
                           QStringLiteral("WX : hsConnected")}));
    const QStringList monitor = m_services.monitor().lines();
    EXPECT_TRUE(monitor.filter(QStringLiteral("WX Send AType : 0x8001")).size() == 1);
    // value(0) gives an empty string when no line matches, so a missing line fails the endsWith
    // check instead of reading past the end. The mask is six asterisks although the token is
    // longer, so it does not give away the length.
    EXPECT_TRUE(monitor.filter(QStringLiteral("WX Send Info : "))
                    .value(0)
                    .endsWith(QStringLiteral("   WX Send Info : {\"company_token\":\"******\"}")));
    // The length shown counts the header as well: 20 + 56 = 76.
    EXPECT_TRUE(monitor.filter(QStringLiteral("WX Send Data Length : "))
                    .value(0)
                    .endsWith(QStringLiteral(": %1").arg(login.size())));
    EXPECT_TRUE(monitor.filter(kToken).isEmpty());
    // Being connected and having sent the token is not enough; the heartbeat waits for the
    // server's confirmation.
    EXPECT_FALSE(m_module.heartbeatOn());

    confirmLogin();
    EXPECT_TRUE(m_module.heartbeatOn());
    EXPECT_EQ(m_module.loginAttempts(), 0);
    // The timer's handler is called directly, so the test does not depend on the interval.
    // received(0) keeps growing, hence the wait for 20 more bytes and the cut at login.size(): a
    // heartbeat is a bare header with length 0.
    m_module.WXHeartDogTimer();
    ASSERT_TRUE(m_server.waitForBytes(0, login.size() + 20));
    EXPECT_EQ(m_server.received(0).mid(login.size()).toHex(' '),
              QByteArray("65 ab 65 ab 00 00 00 00 07 00 00 00 02 80 00 00 02 00 00 00"));
}

class WanXiangIpv6LinkTest : public WanXiangFixture {
protected:
    // The second argument replaces the fixture's server address, so both the fake server and the
    // module's settings use the IPv6 loopback.
    WanXiangIpv6LinkTest()
        : WanXiangFixture(testOptions(), QStringLiteral("::1")) {}
};

// A billing server at an IPv6 address is logged in to as one at an IPv4 address.
TEST_F(WanXiangIpv6LinkTest, LogsInToAServerAtAnIpv6Address) {
    // A machine without IPv6 cannot open the listener, which says nothing about the module, so the
    // test is skipped instead of failed.
    if (!m_server.listening())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    logIn();
    EXPECT_EQ(sentHeader(0, 0).type, WanXiang::kLogin);
    EXPECT_TRUE(logHas(QStringLiteral("WX : 已连接 ::1:%1").arg(m_server.port())))
        << log().join(u'\n').toStdString();
    confirmLogin();
    EXPECT_TRUE(m_module.heartbeatOn());
}

// The server's answer is the same as in the first test; the unchecked box alone keeps the
// heartbeat off, while the login itself still goes through.
TEST_F(WanXiangLinkTest, TheConfirmationStartsTheHeartbeatOnlyWhileKeepAliveIsChecked) {
    m_ui.keep = false;
    logIn();
    confirmLogin();
    EXPECT_FALSE(m_module.heartbeatOn());
}

// The frame counter belongs to the module and not to the connection: login 1, heartbeat 2, second
// login 3, command 4.
TEST_F(WanXiangLinkTest, AServerThatHangsUpIsLoggedInToAgainAndTheCounterGoesOn) {
    logIn();
    const qsizetype loginSize = m_server.received(0).size();
    m_module.WXHeartDogTimer();
    // The heartbeat must have arrived before the server hangs up, or counter 2 might never be seen
    // on the first connection.
    ASSERT_TRUE(m_server.waitForBytes(0, loginSize + 20));
    m_server.hangUp();
    // The reader finds the end, the status stops it, its end logs in again.
    ASSERT_TRUE(spinUntilBytes(1, 20)) << log().join(u'\n').toStdString();
    EXPECT_EQ(sentHeader(1, 0).counter, 3U);
    EXPECT_EQ(sentHeader(1, 0).type, WanXiang::kLogin);
    EXPECT_TRUE(logHas(QStringLiteral("WX : hsDisconnected")));
    EXPECT_TRUE(logHas(QStringLiteral("开始登陆万象... 0")));
    // The login frame reaching the server does not prove that the new reader runs yet, so that is
    // awaited separately.
    ASSERT_TRUE(spinUntil([&] { return m_module.readerRunning(); }));

    // The IM side goes on: command 4 sends on the new connection.
    const qsizetype before = m_server.received(1).size();
    // A leading $ marks the type as hexadecimal. The new connection already holds the login frame,
    // so the command's header is looked for at offset `before`.
    m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>0<c>hi<c>$8083"));
    ASSERT_TRUE(m_server.waitForBytes(1, before + 20));
    const WanXiang::FrameHeader command = sentHeader(1, before);
    EXPECT_EQ(command.type, 0x8083U);
    EXPECT_EQ(command.counter, 4U);
    EXPECT_EQ(WanXiang::decodePayload(m_server.received(1).mid(before + 20), kPassword),
              QStringLiteral("hi"));
}

// The fixture's own server listens on another port. Its connection count of 0 shows that the empty
// setting led to the default port and not to the port configured earlier.
TEST_F(WanXiangLinkTest, AnEmptyPortConnectsTo11018) {
    FakeBillingServer fixed(WanXiang::kDefaultPort);
    if (!fixed.listening())
        GTEST_SKIP() << "port 11018 is in use on this machine";
    configure(QString());
    m_module.loginProcedure(1);
    EXPECT_TRUE(fixed.waitForBytes(0, 20));
    EXPECT_EQ(fixed.connectionCount(), 1);
    EXPECT_EQ(m_server.connectionCount(), 0);
    // `fixed` is a local and is destroyed before the fixture. Closing the link first keeps the
    // module from seeing a lost server and logging in again.
    m_module.shuttingDown();
}

// Attempts 0 to 4 each end in a refused connection. Attempt 5 is announced but does not connect;
// it writes the failure line five times, so the log holds six start lines, five refusals and five
// failure lines.
TEST_F(WanXiangLinkTest, FiveFailedAttemptsThenTheFailureLinesAndNoMoreAttempts) {
    const RefusedPort nobody;
    const std::uint16_t refused = nobody.port();
    configure(QString::number(refused));
    m_services.router().route(WindowMessageEvent(WindowMessages::kWanXiangLogin, 1, 0));
    const QString giveUp = QStringLiteral("登录万象计费故障，请关闭系统并重新启动...");
    // The attempts follow one another through messages, so the test waits for the last of the five
    // failure lines before it counts the others.
    ASSERT_TRUE(spinUntil([&] { return countInLog(giveUp) == 5; }));
    const QString refusedLine =
        QStringLiteral("WX Connect Error : 127.0.0.1:%1: 连接被拒绝 (Connection refused)")
            .arg(refused);
    EXPECT_EQ(countInLog(refusedLine), 5);
    for (int attempt = 0; attempt <= 5; ++attempt)
        EXPECT_EQ(countInLog(QStringLiteral("开始登陆万象... %1").arg(attempt)), 1) << attempt;
    EXPECT_EQ(log().last(), giveUp);

    // "登录" in the dialog now only repeats the verdict.
    m_module.N20Click();
    // One more run at the limit adds five failure lines (5 + 5 = 10) and a second "5" start line,
    // while the refusals stay at 5 because no connection is tried.
    ASSERT_TRUE(spinUntil([&] { return countInLog(giveUp) == 10; }));
    EXPECT_EQ(m_ui.shownConnected, QList<bool>{false});
    EXPECT_EQ(countInLog(QStringLiteral("开始登陆万象... 5")), 2);
    EXPECT_EQ(countInLog(refusedLine), 5);
}

// The dialog is opened twice, first cancelled and then confirmed. It shows "connected" both times,
// so cancelling left the link up, and the second login has counter 2, so cancelling sent nothing
// either.
TEST_F(WanXiangLinkTest, TheDialogsLoginStopsTheReaderAndLogsInAgain) {
    logIn();
    m_ui.answer = false;
    m_module.N20Click();
    m_ui.answer = true;
    m_module.N20Click();
    EXPECT_EQ(m_ui.shownConnected, (QList<bool>{true, true}));
    ASSERT_TRUE(spinUntilBytes(1, 20));
    EXPECT_EQ(sentHeader(1, 0).counter, 2U);
    // Logging in again must also close the old connection; exactly one has ended on the server's
    // side.
    EXPECT_TRUE(m_server.waitForEnded(1));
}

// The first parameter selects the action: 0 sends the text under the given type, 1 sets the
// receiver, and 7 does nothing. Types may be decimal or hexadecimal with $ or 0x, for example
// 32842 = 0x804A and 2147516490 = 0x8000804A; -1 wraps to 0xFFFFFFFF.
TEST_F(WanXiangLinkTest, CommandFourSendsByTypeOrSetsTheReceiver) {
    logIn();
    const struct {
        const char* frame;
        std::uint32_t type; // 0: nothing is sent
        const char* text;
    } cases[] = {
        {"<c>4<c>0<c>查询<c>32842", 0x804A, "查询"},
        {"<c>4<c>0<c><c>32770", 0x8002, ""}, // heartbeat-shaped: no payload
        {"<c>4<c>0<c>x<c>$8000804A", 0x8000804A, "x"},
        {"<c>4<c>0<c>x<c>0x8083", 0x8083, "x"},
        {"<c>4<c>0<c>y<c>2147516490", 0x8000804A, "y"},
        {"<c>4<c>0<c>z<c>-1", 0xFFFFFFFF, "z"},
        {"<c>4<c>0<c>x<c>eighty", 0, ""},
        {"<c>4<c>7<c>x<c>1", 0, ""},
    };
    // Starts behind the login frame and moves on by 20 + length after each frame, so every case
    // reads its own bytes from the one growing stream.
    qsizetype offset = m_server.received(0).size();
    for (const auto& c : cases) {
        m_services.dispatcher().dispatch(QStringLiteral("POS1<p>") + QString::fromUtf8(c.frame));
        // Nothing arrives that could be awaited here; the counter check after the loop shows that
        // these cases sent no frame.
        if (c.type == 0)
            continue;
        ASSERT_TRUE(m_server.waitForBytes(0, offset + 20)) << c.frame;
        const WanXiang::FrameHeader header = sentHeader(0, offset);
        EXPECT_EQ(header.type, c.type) << c.frame;
        // TCP may deliver the header before the payload, so the length is read first and the rest
        // is then awaited.
        ASSERT_TRUE(m_server.waitForBytes(0, offset + 20 + header.length));
        EXPECT_EQ(WanXiang::decodePayload(m_server.received(0).mid(offset + 20, header.length),
                                          kPassword),
                  QString::fromUtf8(c.text))
            << c.frame;
        offset += 20 + header.length;
    }
    EXPECT_TRUE(logHas(QStringLiteral("处理命令出错 : 命令类型 'eighty' 不是整数")));
    EXPECT_EQ(m_module.frameCounter(), 7U); // the login and six commands

    m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>1<c>CASHIER"));
    EXPECT_EQ(m_module.acceptName(), QStringLiteral("CASHIER"));
    // An empty name is valid and clears the receiver, which turns forwarding to the IM user off.
    m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>1<c>"));
    EXPECT_TRUE(m_module.acceptName().isEmpty());
}

// There is no login here on purpose: neither a command nor a heartbeat may open a connection or
// count as a login attempt when the link is down.
TEST_F(WanXiangLinkTest, SendingWithoutALinkIsLoggedAndChangesNothingElse) {
    m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>0<c>x<c>32842"));
    EXPECT_EQ(log().last(), QStringLiteral("IdException Send : 没有连接"));
    m_module.WXHeartDogTimer();
    EXPECT_EQ(log().last(), QStringLiteral("IdException Send : 没有连接"));
    EXPECT_FALSE(m_module.heartbeatOn());
    EXPECT_EQ(m_module.loginAttempts(), 0);
    EXPECT_EQ(m_server.connectionCount(), 0);
}

TEST_F(WanXiangLinkTest, GarbageAndAbsurdLengthsAreDroppedAndTheNextFrameIsRead) {
    logIn();
    confirmLogin();
    // Bytes 4 to 7 hold the length, lowest byte first. Overwriting the first and last of them
    // turns the valid length 0 into one of about 4 GB, which the reader must refuse instead of
    // waiting for it or allocating it.
    QByteArray absurd = WanXiang::encodeFrame(0, 0x8081, 9, QByteArray());
    absurd[4] = '\xF0';
    absurd[7] = '\xFF'; // 0xFF0000F0 bytes
    // The 27 bytes of junk are not a multiple of the 20-byte header, so a reader that skipped
    // whole headers would miss the next magic; it has to search for it.
    ASSERT_TRUE(m_server.send(QByteArray("garbage") + QByteArray(20, 'x') + absurd +
                              serverFrame(0x8083, QStringLiteral("after"))));
    ASSERT_TRUE(spinUntil([&] { return logHas(QStringLiteral("接受万象消息 : 8083")); }));
    // The damage is reported once and not for every byte that is skipped.
    EXPECT_EQ(log().filter(QStringLiteral("WX Read : 帧头损坏")).size(), 1);
    EXPECT_FALSE(logHas(QStringLiteral("接受万象消息 : 8081")));
    EXPECT_TRUE(m_module.readerRunning());
    EXPECT_EQ(m_server.connectionCount(), 1);
}

// Normally the end of the reader leads to a new login, as after a hang-up. During shutdown that
// same message must have no effect.
TEST_F(WanXiangLinkTest, ShutdownJoinsTheReaderAndClosesTheLinkWithoutLoggingInAgain) {
    logIn();
    confirmLogin();
    m_module.shuttingDown();
    EXPECT_FALSE(m_module.readerRunning());
    EXPECT_FALSE(m_module.heartbeatOn());
    EXPECT_FALSE(m_module.isConnected());
    ASSERT_TRUE(m_server.waitForEnded(1));
    // The reader's last message (2024 with 0) starts nothing.
    QCoreApplication::processEvents();
    // Checked after the pending messages have run; before that, a new login could still be waiting
    // in the queue.
    EXPECT_EQ(m_server.connectionCount(), 1);
    EXPECT_EQ(countInLog(QStringLiteral("开始登陆万象... 0")), 1);
}

TEST_F(WanXiangLinkTest, NoLineAndNoSavedLogHoldsTheTokenOrTheGisPassword) {
    m_gis.setDefaultReply({200, "ok"});
    m_services.monitor().setOn(true);
    logIn();
    confirmLogin();
    ASSERT_TRUE(m_server.send(serverFrame(0x8081, QStringLiteral("上机"))));
    ASSERT_TRUE(spinUntil([&] { return m_gis.requestTargets().size() == 1; }));
    // The service itself does get the real password; only the displayed copy of the request is
    // masked.
    EXPECT_TRUE(m_gis.requestTargets().at(0).contains(QStringLiteral("Password=gis-pw-99&")));
    const QStringList gisLines =
        m_services.monitor().lines().filter(QStringLiteral("WX GIS Send : "));
    ASSERT_EQ(gisLines.size(), 1);
    EXPECT_TRUE(gisLines.at(0).contains(QStringLiteral("Password=******&")));

    for (const QStringList& lines : {m_services.monitor().lines(), log()}) {
        EXPECT_TRUE(lines.filter(kToken).isEmpty());
        EXPECT_TRUE(lines.filter(kGisPassword).isEmpty());
    }
    // The log folder is created first so that the save has somewhere to write.
    QDir().mkpath(Log::runtimeLogFolder(m_services.appPath()));
    ASSERT_TRUE(m_services.log().SaveMemo1ToFile(true));
    QDirIterator files(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
    int saved = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Both secrets are plain ASCII, so their bytes are the same in UTF-8 and in the usual
        // Chinese encodings, and a search of the raw file finds them either way.
        EXPECT_FALSE(bytes.contains(kToken.toLatin1())) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(kGisPassword.toLatin1())) << file.fileName().toStdString();
        ++saved;
    }
    // Without this count the loop would also pass if no file had been saved.
    EXPECT_GE(saved, 1);
}

} // namespace
