/*
 * Runs a QtWebSocketClient against servers on the local machine and checks the exact order of its
 * signals. An EventRecorder turns each signal into a text, and the tests spin the event loop until
 * the expected number has come. LocalImServer plays the well-behaved peer, MuteWebSocketServer one
 * that falls silent before or after the handshake. The time limits are passed to the client's
 * constructor, so that time-outs happen within milliseconds.
 */
#include "base/QtWebSocketClient.h"

#include "support/LocalImServer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

namespace {

using namespace std::chrono_literals;

// Every signal of the client, in order, as "kind" or "kind:text".
class EventRecorder final {
public:
    // Received texts go to a list of their own, so they do not disturb the counting of events.
    explicit EventRecorder(WebSocketClient& client) {
        QObject::connect(&client, &WebSocketClient::connected,
                         [this] { events.append(QStringLiteral("connected")); });
        QObject::connect(&client, &WebSocketClient::disconnected,
                         [this] { events.append(QStringLiteral("disconnected")); });
        QObject::connect(&client, &WebSocketClient::textMessageReceived,
                         [this](const QString& m) { messages.append(m); });
        QObject::connect(&client, &WebSocketClient::errorOccurred,
                         [this](const QString& m) { events.append(QStringLiteral("error:") + m); });
        QObject::connect(&client, &WebSocketClient::exceptionOccurred, [this](const QString& m) {
            events.append(QStringLiteral("exception:") + m);
        });
    }
    // Counts from the recorder's creation, not from this call, so a test asks for 1, then 2, then
    // 3. False means the time ran out first.
    [[nodiscard]] bool waitForEvents(int count) {
        return spinEventLoopUntil([&] { return events.size() >= count; });
    }

    QStringList events;
    QStringList messages;
};

// A TCP server that answers the WebSocket handshake (or, with handshake off, nothing at all)
// and then never answers a frame: no pong, no close.
class MuteWebSocketServer final : public QObject {
public:
    explicit MuteWebSocketServer(bool handshake)
        : m_handshake(handshake) {
        // Port 0 lets the system choose a free one, which port() then reports.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("MuteWebSocketServer: cannot listen");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    void onRead(QTcpSocket* socket) {
        // The request may arrive in pieces, so it is gathered until the blank line that ends its
        // headers. The buffer and m_answered belong to the server and not to a socket: one server
        // answers one client.
        m_request.append(socket->readAll());
        if (!m_handshake || m_answered || !m_request.contains("\r\n\r\n"))
            return;
        // RFC 6455 section 4.2.2: the accept key is SHA-1 of the client's key and this GUID.
        static const QRegularExpression keyLine(QStringLiteral("Sec-WebSocket-Key: *([^\\r]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        // The key is the captured rest of the header line; HTTP header names ignore case, hence
        // the option above.
        const QByteArray key = keyLine.match(QString::fromLatin1(m_request)).captured(1).toLatin1();
        const QByteArray accept =
            QCryptographicHash::hash(QByteArray(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                     QCryptographicHash::Sha1)
                .toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                      accept + "\r\n\r\n");
        // From here on whatever arrives, pings and the close frame included, is stored but not
        // answered.
        m_answered = true;
    }

    QTcpServer m_server;
    QByteArray m_request;
    bool m_handshake;
    bool m_answered = false;
};

// The port was free a moment ago and nobody listens on it any more, so connecting to it is
// refused.
quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when the probe goes
}

// Lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, with the braces.
const QRegularExpression kBracedUuid(
    QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));

TEST(QtWebSocketClient, ConnectsExchangesTextsAndNamesItsPeer) {
    LocalImServer server;
    QtWebSocketClient client;
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
    // The event loop has not run since open(), so these hold while the attempt is still under way.
    EXPECT_TRUE(client.isActive());
    EXPECT_TRUE(client.hasConnection());
    const QString firstId = client.connectionId();
    EXPECT_TRUE(kBracedUuid.match(firstId).hasMatch()) << firstId.toStdString();

    ASSERT_TRUE(recorder.waitForEvents(1));
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("connected")});
    EXPECT_EQ(client.peerAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(client.peerPort(), server.port());

    client.sendText(QStringLiteral("MyWebSocket_Login<p>P7<p>Single"));
    ASSERT_TRUE(server.waitForFrames(1));
    EXPECT_EQ(server.frames(), QStringList{QStringLiteral("MyWebSocket_Login<p>P7<p>Single")});

    // Well below the limit, sent in several frames (split inside the ASCII part only: Qt 6.4
    // rejects a text frame that ends inside a UTF-8 sequence).
    const QString big = QString(1024 * 1024, u'x') + QStringLiteral("你好");
    server.sendToAll(QStringLiteral("POS1<p><c>9<c>你好"));
    server.sendToAll(big);
    ASSERT_TRUE(spinEventLoopUntil([&] { return recorder.messages.size() >= 2; }))
        << recorder.messages.size() << " " << recorder.events.join(u'|').toStdString();
    EXPECT_EQ(recorder.messages.at(0), QStringLiteral("POS1<p><c>9<c>你好"));
    // Compared as a bool so that a failure does not print a megabyte of text.
    EXPECT_TRUE(recorder.messages.at(1) == big);

    // close() makes the client inactive at once, but the disconnected signal needs the event loop.
    client.close();
    EXPECT_FALSE(client.isActive());
    ASSERT_TRUE(recorder.waitForEvents(2));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("disconnected"));
    EXPECT_FALSE(client.hasConnection());
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.connectionCount() == 0; }));

    client.open(QStringLiteral("127.0.0.1"), server.port());
    // Each open() gets a new ID, which tells the second connection from the first.
    EXPECT_NE(client.connectionId(), firstId);
    ASSERT_TRUE(recorder.waitForEvents(3));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("connected"));
}

TEST(QtWebSocketClient, ServerClosingTheConnectionIsADisconnectionNotAnError) {
    LocalImServer server;
    QtWebSocketClient client;
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(recorder.waitForEvents(1));
    server.closeAll();
    ASSERT_TRUE(recorder.waitForEvents(2));
    EXPECT_EQ(recorder.events,
              (QStringList{QStringLiteral("connected"), QStringLiteral("disconnected")}));
    // Active and connected are separate states: losing the connection clears the second alone.
    EXPECT_TRUE(client.isActive()); // the session decides to deactivate
    EXPECT_FALSE(client.hasConnection());
    // There is no connection to send on; the call just has to return.
    client.sendText(QStringLiteral("dropped without a connection"));
}

TEST(QtWebSocketClient, FailedAttemptsReportTheReasonThenTheErrorAndEndInactive) {
    MuteWebSocketServer silent(false); // accepts TCP, never answers the handshake
    const quint16 refusedPort = unusedPort();
    // Two attempts fail on the network, two on their arguments: an empty host, and port 70000,
    // above the highest one, 65535. Each reason starts with host and port as they were given, so
    // the empty host reads ":9101:".
    const struct {
        QString host;
        int port;
        QString reason;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), refusedPort,
         QStringLiteral("127.0.0.1:%1: Connection refused").arg(refusedPort)},
        {QStringLiteral("127.0.0.1"), silent.port(),
         QStringLiteral("127.0.0.1:%1: Connection timed out (10060)").arg(silent.port())},
        {QString(), 9101, QStringLiteral(":9101: Invalid host name")},
        {QStringLiteral("127.0.0.1"), 70000, QStringLiteral("127.0.0.1:70000: Invalid port")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        // The first value limits the connection attempt and is short for the silent server's sake;
        // the others are too long to matter here.
        QtWebSocketClient client(QtWebSocketClientTimings{200ms, 180s, 10s, 3s});
        EventRecorder recorder(client);
        client.open(c.host, c.port);
        EXPECT_TRUE(recorder.events.isEmpty()); // never reported from inside open()
        EXPECT_TRUE(client.isActive());
        // One failure gives two events with the same reason, the exception before the error.
        ASSERT_TRUE(recorder.waitForEvents(2));
        EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("exception:") + c.reason,
                                                QStringLiteral("error:") + c.reason}));
        EXPECT_FALSE(client.isActive());
        EXPECT_FALSE(client.hasConnection());
    }
}

TEST(QtWebSocketClient, OversizedMessageClosesTheConnectionWithAClearError) {
    LocalImServer server;
    QtWebSocketClient client;
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(recorder.waitForEvents(1));
    // One byte over the limit in UTF-8.
    server.sendToAll(QString(QtWebSocketClient::kMaxIncomingMessageBytes + 1, u'x'));
    // The connection, then the exception and error with one reason, and the disconnection last.
    // Each x is one byte in UTF-8, so the message has 16777217 bytes against a limit of 16777216.
    ASSERT_TRUE(recorder.waitForEvents(4));
    const QString reason = QStringLiteral("127.0.0.1:%1: Incoming message larger than 16777216 "
                                          "bytes, connection closed")
                               .arg(server.port());
    EXPECT_EQ(recorder.events,
              (QStringList{QStringLiteral("connected"), QStringLiteral("exception:") + reason,
                           QStringLiteral("error:") + reason, QStringLiteral("disconnected")}));
    // Nothing of the message is handed on, not even the part within the limit.
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(QtWebSocketClient, MissingPongIsTheHeartbeatErrorAndADeadPeerStillDisconnects) {
    MuteWebSocketServer mute(true);
    // A ping after 30 ms and 60 ms to wait for its pong bring the error quickly; the last 50 ms
    // are the grace given to the closing handshake.
    QtWebSocketClient client(QtWebSocketClientTimings{5s, 30ms, 60ms, 50ms});
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), mute.port());
    ASSERT_TRUE(recorder.waitForEvents(2));
    // The heartbeat error comes without an exception event, and by itself it does not disconnect.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("connected"),
                                            QStringLiteral("error:HeartBeat Timeout exceeded.")}));
    // The peer never answers the close frame either: the connection is aborted after the grace.
    client.close();
    ASSERT_TRUE(recorder.waitForEvents(3));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("disconnected"));
    EXPECT_FALSE(client.hasConnection());
}

TEST(QtWebSocketClient, AnsweredPingsRaiseNoError) {
    LocalImServer server; // answers pings as every RFC 6455 peer must
    // With a ping every 20 ms, about fifteen fit into the 300 ms watched below.
    QtWebSocketClient client(QtWebSocketClientTimings{5s, 20ms, 2s, 3s});
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
    // Waiting for the connection first keeps the handshake out of the watched time.
    ASSERT_TRUE(recorder.waitForEvents(1));
    // Several pings go out meanwhile; the spin ends at the time-out, which is expected here.
    EXPECT_FALSE(spinEventLoopUntil([&] { return recorder.events.size() > 1; }, 300));
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("connected")});
}

} // namespace
