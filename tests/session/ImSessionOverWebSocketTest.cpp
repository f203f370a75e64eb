#include "base/Clock.h"
#include "base/LwsWebSocketClient.h"
#include "base/MainLog.h"
#include "base/Monitor.h"
#include "session/ImSession.h"
#include "support/LocalImServer.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A session over the real client, logging in as DEMO01 to a local server that accepts it.
class ImSessionOverWebSocket : public ::testing::Test {
protected:
    ImSessionOverWebSocket() {
        server.setAnswerLogin(true);
        session.setPrinterId(QStringLiteral("DEMO01"));
        session.setServer(QStringLiteral("127.0.0.1"), server.port());
    }

    QTemporaryDir dir;
    SystemClock clock;
    MainLog log{dir.path() + u'/', clock};
    Monitor monitor{clock};
    LocalImServer server;
    LwsWebSocketClient client;
    ImSession session{client, log, monitor, clock};
};

TEST_F(ImSessionOverWebSocket, LogsInAgainstALocalServer) {
    QStringList commands;
    QObject::connect(&session, &ImSession::commandMessage,
                     [&](const QString& m) { commands.append(m); });
    session.reset();
    session.beginAttempt();

    ASSERT_TRUE(spinEventLoopUntil([&] { return session.heartbeatOn(); }));
    EXPECT_EQ(server.frames(), QStringList{QStringLiteral("MyWebSocket_Login<p>DEMO01<p>Single")});
    EXPECT_EQ(log.lines().last(), QStringLiteral("登陆 IM 服务器 成功"));
    EXPECT_EQ(log.lines().at(log.lineCount() - 2), QStringLiteral("    ") + client.connectionId());

    server.sendToAll(QStringLiteral("POS1<p><c>8<c>"));
    ASSERT_TRUE(spinEventLoopUntil([&] { return !commands.isEmpty(); }));
    EXPECT_EQ(commands, QStringList{QStringLiteral("POS1<p><c>8<c>")});

    server.sendToAll(QStringLiteral("Sys_Close_Connect"));
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return log.lines().last().contains(QStringLiteral(" 已经掉线 : ")); }));
    EXPECT_FALSE(client.isActive());
    EXPECT_LT(session.ifCheckWS(), 0);
}

// Command 13 while the connection is live: the old connection is still closing when the new
// attempt starts. Its late disconnection belongs to the old attempt and must not end the new
// one, which logs in at once, without waiting for the supervision tick.
TEST_F(ImSessionOverWebSocket, ANewAttemptDuringACloseIsNotEndedByTheOldConnection) {
    session.reset();
    session.beginAttempt();
    ASSERT_TRUE(spinEventLoopUntil([&] { return session.heartbeatOn(); }));

    const qsizetype mark = log.lineCount();
    session.reset(); // what InitMyApp does for command 13
    session.beginAttempt();
    ASSERT_TRUE(spinEventLoopUntil([&] { return server.frames().size() == 2; }));
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return log.lines().last() == QStringLiteral("登陆 IM 服务器 成功"); }));
    const QStringList after = log.lines().mid(mark);
    EXPECT_EQ(after.count(QStringLiteral("开始连接 IM 服务器... 1")), 1);
    for (const QString& line : after)
        EXPECT_FALSE(line.contains(QStringLiteral("已经掉线"))) << line.toStdString();
    EXPECT_TRUE(client.isActive());
    EXPECT_EQ(session.connectNumber(), 0);
}

} // namespace
