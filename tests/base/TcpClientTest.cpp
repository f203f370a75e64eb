#include "base/TcpClient.h"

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
         peer(QStringLiteral("127.0.0.1"), refused) + QStringLiteral(": Connection refused"),
         false},
        {QStringLiteral("no-such-printer.invalid"), 9100,
         QStringLiteral("no-such-printer.invalid:9100: "), true},
        {QString(), 9100, QStringLiteral("No host name given for port 9100"), false},
        {QStringLiteral("  "), 9100, QStringLiteral("No host name given for port 9100"), false},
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
    EXPECT_TRUE(error == prefix + QStringLiteral("Connection reset by peer") ||
                error == prefix + QStringLiteral("Broken pipe"))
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
                                      QStringLiteral(": Write timed out"));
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
    const QStringList connecting{QStringLiteral("0 Resolving host name 127.0.0.1"),
                                 QStringLiteral("1 Connecting to ") + name,
                                 QStringLiteral("2 Connected to ") + name};

    // Closed by the client: disconnecting, then disconnected.
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), server.serverPort(), 5000));
    client.close();
    client.close();
    const QStringList closing{QStringLiteral("3 Disconnecting from ") + name,
                              QStringLiteral("4 Disconnected from ") + name};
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
