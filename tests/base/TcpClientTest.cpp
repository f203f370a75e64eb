#include "base/TcpClient.h"

#include "support/StatusPrinter.h"
#include "support/TcpSink.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr int kConnectTimeoutMs = 5000;

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

QString peer(const QString& host, std::uint16_t port) {
    return host + u':' + QString::number(port);
}

} // namespace

TEST(TcpClientTest, ConnectsByAddressOrNameAndDeliversEveryByte) {
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        TcpSink sink;
        TcpClient client;
        ASSERT_TRUE(client.connectTo(host, sink.port(), kConnectTimeoutMs))
            << client.lastError().toStdString();
        EXPECT_TRUE(client.isConnected());
        EXPECT_EQ(client.peerName(), peer(host, sink.port()));
        // Larger than the socket buffers, so the write has to wait for the reader.
        const QByteArray bytes = pattern(8 * 1024 * 1024 + 13);
        ASSERT_TRUE(client.writeAll(bytes)) << client.lastError().toStdString();
        client.close();
        EXPECT_FALSE(client.isConnected());
        ASSERT_TRUE(sink.waitForEndedConnections(1));
        EXPECT_TRUE(sink.connections().at(0) == bytes);
    }
}

TEST(TcpClientTest, FailedConnectionsGiveOneLineNamingTheAddress) {
    const RefusedPort nobody;
    const std::uint16_t refused = nobody.port();
    struct Case {
        QString host;
        std::uint16_t port;
        QString error; // exact, or the expected beginning when `prefixOnly`
        bool prefixOnly;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), refused,
         peer(QStringLiteral("127.0.0.1"), refused) +
             QStringLiteral(": 连接被拒绝 (Connection refused)"),
         false},
        {QStringLiteral("no-such-printer.invalid"), 9100,
         QStringLiteral("no-such-printer.invalid:9100: "), true},
        {QString(), 9100, QStringLiteral("没有给出端口 9100 的主机名"), false},
        {QStringLiteral("  "), 9100, QStringLiteral("没有给出端口 9100 的主机名"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        TcpClient client;
        EXPECT_FALSE(client.connectTo(c.host, c.port, kConnectTimeoutMs));
        EXPECT_FALSE(client.isConnected());
        const QString error = client.lastError();
        EXPECT_FALSE(error.contains(u'\n'));
        if (c.prefixOnly) {
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
            EXPECT_GT(error.size(), c.error.size()) << "the resolver's reason is missing";
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(TcpClientTest, WritingWhenNotConnectedFails) {
    TcpClient client;
    EXPECT_FALSE(client.writeAll(QByteArray("x")));
    EXPECT_FALSE(client.lastError().isEmpty());
}

// A printer that is switched off in the middle of a page: the write fails with the system's
// reason instead of killing the process with SIGPIPE.
TEST(TcpClientTest, PeerThatResetsMidWriteGivesAFailedWrite) {
    TcpSink sink(64 * 1024);
    TcpClient client;
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), sink.port(), kConnectTimeoutMs));
    EXPECT_FALSE(client.writeAll(pattern(64 * 1024 * 1024)));
    const QString prefix = peer(QStringLiteral("127.0.0.1"), sink.port()) + QStringLiteral(": ");
    const QString error = client.lastError();
    EXPECT_TRUE(error == prefix + QStringLiteral("连接被对方重置 (Connection reset by peer)") ||
                error == prefix + QStringLiteral("连接已断开 (Broken pipe)"))
        << error.toStdString();
    // A second write on the broken connection fails as well, and the process is still here.
    EXPECT_FALSE(client.writeAll(pattern(1024)));
}

// A peer that accepts the connection but never reads: once the socket buffers are full the
// write gives up after the write time-out instead of blocking forever.
TEST(TcpClientTest, PeerThatStopsReadingEndsTheWriteAtTheTimeOut) {
    QTcpServer neverReads; // connections wait in the backlog, nobody reads them
    ASSERT_TRUE(neverReads.listen(QHostAddress::LocalHost, 0));
    TcpClient client;
    client.setWriteTimeoutMs(200);
    ASSERT_TRUE(
        client.connectTo(QStringLiteral("127.0.0.1"), neverReads.serverPort(), kConnectTimeoutMs));
    EXPECT_FALSE(client.writeAll(pattern(64 * 1024 * 1024)));
    EXPECT_EQ(client.lastError(), peer(QStringLiteral("127.0.0.1"), neverReads.serverPort()) +
                                      QStringLiteral(": 发送超时"));
}

TEST(TcpClientTest, ReadTimesOutAndShutdownWakesABlockedReader) {
    TcpSink sink; // never sends a byte
    TcpClient client;
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), sink.port(), kConnectTimeoutMs));
    char buffer[16];
    EXPECT_EQ(client.read(buffer, sizeof buffer, 50).status, TcpClient::ReadStatus::TimedOut);

    // A reader without a time-out on its own thread, as the billing link's reader runs.
    TcpClient::ReadResult result;
    std::thread reader([&] { result = client.read(buffer, sizeof buffer, -1); });
    EXPECT_TRUE(client.writeAll(QByteArray("ping"))); // writing while the other thread reads
    client.shutdown();
    reader.join();
    EXPECT_EQ(result.status, TcpClient::ReadStatus::Closed);
    client.close();
    ASSERT_TRUE(sink.waitForEndedConnections(1));
    EXPECT_EQ(sink.connections().at(0), QByteArray("ping"));
}

TEST(TcpClientTest, ReadReportsTheBytesAndTheEndOfTheConnection) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TcpClient client;
    ASSERT_TRUE(
        client.connectTo(QStringLiteral("127.0.0.1"), server.serverPort(), kConnectTimeoutMs));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* peerSocket = server.nextPendingConnection();
    peerSocket->write("hello");
    ASSERT_TRUE(peerSocket->waitForBytesWritten(5000));
    peerSocket->disconnectFromHost();

    char buffer[16];
    QByteArray received;
    TcpClient::ReadResult result;
    while ((result = client.read(buffer, sizeof buffer, 5000)).status ==
           TcpClient::ReadStatus::Data)
        received.append(buffer, result.size);
    EXPECT_EQ(received, QByteArray("hello"));
    EXPECT_EQ(result.status, TcpClient::ReadStatus::Closed);
}

TEST(TcpClientTest, ReportsEachStateOnceWhetherItClosesOrTheReadFindsTheEnd) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString name = peer(QStringLiteral("127.0.0.1"), server.serverPort());
    QStringList reports;
    TcpClient client;
    client.setStatusHandler([&](TcpClient::Status status, const QString& text) {
        reports.append(QString::number(int(status)) + u' ' + text);
    });
    const QStringList connecting{QStringLiteral("0 正在解析主机名 127.0.0.1"),
                                 QStringLiteral("1 正在连接 ") + name,
                                 QStringLiteral("2 已连接 ") + name};

    // Closed by the client: disconnecting, then disconnected.
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), server.serverPort(), 5000));
    client.close();
    client.close();
    const QStringList closing{QStringLiteral("3 正在断开 ") + name,
                              QStringLiteral("4 已断开 ") + name};
    EXPECT_EQ(reports, connecting + closing);

    // Ended by the peer: the read reports it, closing later adds nothing.
    reports.clear();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    delete server.nextPendingConnection(); // the one closed above
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), server.serverPort(), 5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    server.nextPendingConnection()->disconnectFromHost();
    char buffer[4];
    EXPECT_EQ(client.read(buffer, sizeof buffer, 5000).status, TcpClient::ReadStatus::Closed);
    EXPECT_EQ(client.read(buffer, sizeof buffer, 50).status, TcpClient::ReadStatus::Closed);
    client.close();
    EXPECT_EQ(reports, connecting + closing.mid(1));

    // A connection that never opened reports no connection states beyond trying.
    reports.clear();
    const RefusedPort refused;
    EXPECT_FALSE(client.connectTo(QStringLiteral("127.0.0.1"), refused.port(), 5000));
    EXPECT_EQ(reports.size(), 2);
}

// finishSending() says whether the peer's TCP acknowledged every byte written: a peer that reads
// everything has it all; one that hangs up with bytes unread, or stops reading, does not, though
// every byte was handed to the system. Each page fits in the socket buffers, so every write
// succeeds at once.
TEST(TcpClientTest, FinishSendingTellsWhetherThePeerHasEveryByte) {
    const QByteArray page = pattern(8 * 1024);
    const struct {
        const char* name;
        StatusPrinter::Behaviour behaviour;
        const char* error; // after "127.0.0.1:<port>: "; empty: delivered
    } cases[] = {
        {"reads everything", {.receiveBufferBytes = 4096}, ""},
        {"reads slowly", {.receiveBufferBytes = 4096, .bytesPerSecond = 20'000}, ""},
        {"hangs up after 1,000 bytes",
         {.hangUpAfter = 1000, .receiveBufferBytes = 4096},
         "连接被对方重置 (Connection reset by peer)"},
        {"stops reading after 1,000 bytes",
         {.stopReadingAfter = 1000, .receiveBufferBytes = 4096},
         "300 ms 内对方没有确认收到数据"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusPrinter printer(c.behaviour);
        TcpClient client;
        ASSERT_TRUE(
            client.connectTo(QStringLiteral("127.0.0.1"), printer.port(), kConnectTimeoutMs));
        ASSERT_TRUE(client.writeAll(page)) << client.lastError().toStdString();
        const bool delivered = client.finishSending(300);
        const QString error = QString::fromUtf8(c.error);
        EXPECT_EQ(delivered, error.isEmpty());
        if (!error.isEmpty()) {
            EXPECT_TRUE(client.lastError().startsWith(
                peer(QStringLiteral("127.0.0.1"), printer.port()) + QStringLiteral(": ") + error))
                << client.lastError().toStdString();
            continue;
        }
        client.closeGracefully(5000);
        EXPECT_EQ(printer.waitForEnd(), StatusPrinter::End::Orderly);
        EXPECT_TRUE(printer.received() == page);
    }
    TcpClient notConnected;
    EXPECT_FALSE(notConnected.finishSending(300));
    EXPECT_FALSE(notConnected.lastError().isEmpty());
}

// Bytes the peer sent and nobody read make a plain close() a reset, which throws away what the
// peer had not yet taken from its buffers; closeGracefully() reads them first and ends in order.
TEST(TcpClientTest, AGracefulCloseReadsWhatThePeerSentAndEndsInOrder) {
    for (const bool graceful : {true, false}) {
        SCOPED_TRACE(graceful ? "graceful" : "plain");
        StatusPrinter printer(std::map<int, char>(), QByteArray("\x14\x00\x00\x0f", 4));
        TcpClient client;
        ASSERT_TRUE(
            client.connectTo(QStringLiteral("127.0.0.1"), printer.port(), kConnectTimeoutMs));
        ASSERT_TRUE(client.writeAll(QByteArray("page")));
        ASSERT_TRUE(printer.waitForBytes(4));
        // One byte of the greeting read, three left unread.
        char byte;
        EXPECT_EQ(client.read(&byte, 1, 5000).status, TcpClient::ReadStatus::Data);
        if (graceful)
            client.closeGracefully(5000);
        else
            client.close();
        EXPECT_FALSE(client.isConnected());
        EXPECT_EQ(printer.waitForEnd(),
                  graceful ? StatusPrinter::End::Orderly : StatusPrinter::End::Reset);
    }
}

TEST(TcpClientTest, ConnectsToAnIpv6Address) {
    StatusPrinter printer(StatusPrinter::Behaviour{.ipv6 = true});
    if (!printer.listening())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    for (const QString& host : {QStringLiteral("::1"), QStringLiteral("[::1]")}) {
        SCOPED_TRACE(host.toStdString());
        TcpClient client;
        ASSERT_TRUE(client.connectTo(host, printer.port(), kConnectTimeoutMs))
            << client.lastError().toStdString();
        EXPECT_EQ(client.peerName(), peer(host, printer.port())) << "named as it was given";
        ASSERT_TRUE(client.writeAll(QByteArray("v6")));
        ASSERT_TRUE(client.finishSending(5000)) << client.lastError().toStdString();
        client.closeGracefully(5000);
        EXPECT_EQ(printer.waitForEnd(), StatusPrinter::End::Orderly);
        EXPECT_EQ(printer.received(), QByteArray("v6"));
    }
    // Nothing listens on that port over IPv4.
    TcpClient client;
    EXPECT_FALSE(client.connectTo(QStringLiteral("127.0.0.1"), printer.port(), kConnectTimeoutMs));
}
