/*
 * Checks the tests' own HTTP server with the blocking Net::httpGet: replies set per target, the
 * fallback for other targets, the record of requests, and a server that stays silent. Since
 * httpGet holds up the test's thread, the replies have to come from another one.
 */
#include "base/HttpClient.h"

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace {

// The test server answers the agent's blocking client from its own thread.
TEST(LocalHttpServer, AnswersConfiguredTargetsAndRecordsThem) {
    LocalHttpServer server;
    server.setReply(QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=P7"),
                    {200, QByteArrayLiteral("ok<p>P7"), "text/html; charset=utf-8"});
    server.setReply(QStringLiteral("/broken"), {500, QByteArrayLiteral("oops"), "text/plain"});

    const Net::HttpResult ok = Net::httpGet(
        server.baseUrl() + QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=P7"));
    EXPECT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, QByteArrayLiteral("ok<p>P7"));

    EXPECT_EQ(Net::httpGet(server.baseUrl() + QStringLiteral("/broken")).status, 500);
    // Nothing is set for /other, so it gets 404 here and the default reply once there is one.
    EXPECT_EQ(Net::httpGet(server.baseUrl() + QStringLiteral("/other")).status, 404);
    server.setDefaultReply({200, QByteArrayLiteral("any"), "text/plain"});
    EXPECT_EQ(Net::httpGet(server.baseUrl() + QStringLiteral("/other")).body,
              QByteArrayLiteral("any"));

    // The record has one entry per request in order of arrival, so /other stands twice, its 404
    // included.
    EXPECT_EQ(server.requestTargets(),
              (QStringList{QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=P7"),
                           QStringLiteral("/broken"), QStringLiteral("/other"),
                           QStringLiteral("/other")}));
}

TEST(LocalHttpServer, NeverAnsweringLetsTheClientTimeOut) {
    LocalHttpServer server;
    server.setNeverAnswer(true);
    Net::HttpOptions options;
    options.connectTimeoutMs = 2000;
    // Shorter than the connect limit, so this is the limit that ends the request; with no reply
    // the status stays 0.
    options.totalTimeoutMs = 300;
    const Net::HttpResult result =
        Net::httpGet(server.baseUrl() + QStringLiteral("/slow"), options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0);
    // The server's thread records the request in its own time, maybe after the time-out.
    EXPECT_TRUE(spinEventLoopUntil([&] { return !server.requestTargets().isEmpty(); }));
    EXPECT_EQ(server.requestTargets(), QStringList{QStringLiteral("/slow")});
}

} // namespace
