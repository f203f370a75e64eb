#include "base/LwsWebSocketClient.h"

#include "support/IdleCuttingRelay.h"
#include "support/LocalImServer.h"
#include "support/QtPrinters.h"
#include "support/RawFrameServer.h"
#include "support/TcpSink.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Every signal of the client, in order, as "kind" or "kind:text".
class EventRecorder final {
public:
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
    [[nodiscard]] bool waitForEvents(int count) {
        return spinEventLoopUntil([&] { return events.size() >= count; });
    }
    [[nodiscard]] bool waitForMessages(int count) {
        return spinEventLoopUntil([&] { return messages.size() >= count; });
    }

    QStringList events;
    QStringList messages;
};

const QRegularExpression kBracedUuid(
    QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));

QString connectedTo(const QString& host, quint16 port) {
    return host + u':' + QString::number(port);
}

TEST(LwsWebSocketClient, ConnectsExchangesTextsAndNamesItsPeer) {
    LocalImServer server;
    LwsWebSocketClient client;
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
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

    // Well below the limit; Qt's server sends the large one in several frames.
    const QString big = QString(1024 * 1024, u'x') + QStringLiteral("你好");
    server.sendToAll(QStringLiteral("POS1<p><c>9<c>你好"));
    server.sendToAll(big);
    ASSERT_TRUE(recorder.waitForMessages(2))
        << recorder.messages.size() << " " << recorder.events.join(u'|').toStdString();
    EXPECT_EQ(recorder.messages.at(0), QStringLiteral("POS1<p><c>9<c>你好"));
    EXPECT_TRUE(recorder.messages.at(1) == big);

    client.close();
    EXPECT_FALSE(client.isActive());
    ASSERT_TRUE(recorder.waitForEvents(2));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("disconnected"));
    EXPECT_FALSE(client.hasConnection());
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.connectionCount() == 0; }));

    client.open(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_NE(client.connectionId(), firstId);
    ASSERT_TRUE(recorder.waitForEvents(3));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("connected"));
}

// The handshake asks for no extension (no compression) and no subprotocol; a text goes out as
// one text frame in UTF-8; close() sends a normal close frame and ends when the peer answers.
TEST(LwsWebSocketClient, HandshakeAndSendingAndClosingOnTheWire) {
    RawFrameServer server;
    LwsWebSocketClient client;
    EventRecorder recorder(client);
    client.open(QStringLiteral("localhost"), server.port()); // a name, looked up first
    ASSERT_TRUE(recorder.waitForEvents(1));
    ASSERT_EQ(recorder.events, QStringList{QStringLiteral("connected")});

    const QString request = QString::fromLatin1(server.request());
    EXPECT_TRUE(request.startsWith(QStringLiteral("GET / HTTP/1.1\r\n"))) << request.toStdString();
    EXPECT_TRUE(request.contains(QStringLiteral("\r\nHost: %1\r\n")
                                     .arg(connectedTo(QStringLiteral("localhost"), server.port())),
                                 Qt::CaseInsensitive))
        << request.toStdString();
    EXPECT_FALSE(request.contains(QStringLiteral("Sec-WebSocket-Extensions"), Qt::CaseInsensitive));
    EXPECT_FALSE(request.contains(QStringLiteral("Sec-WebSocket-Protocol"), Qt::CaseInsensitive));

    const QString text = QString(40'000, u'票') + QStringLiteral(" <p>end");
    client.sendText(text);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !server.texts().isEmpty(); }));
    EXPECT_TRUE(server.texts() == QStringList{text});
    EXPECT_EQ(server.dataFrames(), 1);

    client.close();
    ASSERT_TRUE(recorder.waitForEvents(2));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("disconnected"));
    EXPECT_EQ(server.closeCodes(), QList<quint16>{1000}); // RFC 6455 7.4.1: normal closure
    client.sendText(QStringLiteral("dropped without a connection"));
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnections() == 0; }));
    EXPECT_EQ(server.texts().size(), 1);
}

// An IPv6 address is written bare or in brackets, as URLs write it; the Host field brackets it.
TEST(LwsWebSocketClient, ConnectsToAnIPv6AddressWithOrWithoutBrackets) {
    RawFrameServer server({.address = QHostAddress(QHostAddress::LocalHostIPv6)});
    for (const QString& host : {QStringLiteral("[::1]"), QStringLiteral("::1")}) {
        SCOPED_TRACE(host.toStdString());
        LwsWebSocketClient client;
        EventRecorder recorder(client);
        client.open(host, server.port());
        ASSERT_TRUE(recorder.waitForEvents(1));
        EXPECT_EQ(recorder.events, QStringList{QStringLiteral("connected")});
        EXPECT_EQ(client.peerAddress(), QStringLiteral("::1"));
        EXPECT_TRUE(QString::fromLatin1(server.request())
                        .contains(QStringLiteral("\r\nHost: [::1]:%1\r\n").arg(server.port()),
                                  Qt::CaseInsensitive))
            << server.request().toStdString();
    }
    EXPECT_EQ(server.handshakes(), 2);
}

// No proxy: the http_proxy variable that libwebsockets would read is not followed.
TEST(LwsWebSocketClient, ConnectsDirectlyWhateverTheProxyVariableSays) {
    RawFrameServer proxy({.answerHandshake = false});
    RawFrameServer server;
    const QByteArray saved = qgetenv("http_proxy");
    const bool wasSet = qEnvironmentVariableIsSet("http_proxy");
    qputenv("http_proxy", "127.0.0.1:" + QByteArray::number(proxy.port()));
    LwsWebSocketClient client(WebSocketTimings{10s, 180s, 10s, 3s});
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
    const bool connected = recorder.waitForEvents(1);
    if (wasSet)
        qputenv("http_proxy", saved);
    else
        qunsetenv("http_proxy");
    ASSERT_TRUE(connected);
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("connected")});
    EXPECT_EQ(server.handshakes(), 1);
    EXPECT_EQ(proxy.connectionCount(), 0);
}

TEST(LwsWebSocketClient, ServerClosingTheConnectionIsADisconnectionNotAnError) {
    LocalImServer server;
    LwsWebSocketClient client;
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(recorder.waitForEvents(1));
    server.closeAll();
    ASSERT_TRUE(recorder.waitForEvents(3));
    EXPECT_EQ(recorder.events,
              (QStringList{QStringLiteral("connected"),
                           QStringLiteral("exception:127.0.0.1:%1: Closed by the server (1000)")
                               .arg(server.port()),
                           QStringLiteral("disconnected")}));
    EXPECT_TRUE(client.isActive()); // the session decides to deactivate
    EXPECT_FALSE(client.hasConnection());
    client.sendText(QStringLiteral("dropped without a connection"));
}

TEST(LwsWebSocketClient, FailedAttemptsReportTheReasonThenTheErrorAndEndInactive) {
    RawFrameServer silent({.answerHandshake = false}); // accepts TCP, never answers
    RawFrameServer hangingUp({.hangUpOnRequest = true});
    const RefusedPort refused;
    const quint16 refusedPort = refused.port();
    // Only the silent server needs the connect time-out to pass: the others get one that no
    // answer on this machine comes near.
    const struct {
        QString host;
        int port;
        QString reason;
        std::chrono::milliseconds connectTimeout = 10s;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), refusedPort,
         QStringLiteral("127.0.0.1:%1: Connection refused").arg(refusedPort)},
        {QStringLiteral("127.0.0.1"), silent.port(),
         QStringLiteral("127.0.0.1:%1: Connection timed out (10060)").arg(silent.port()), 200ms},
        {QStringLiteral("127.0.0.1"), hangingUp.port(),
         QStringLiteral("127.0.0.1:%1: Connection closed during the handshake")
             .arg(hangingUp.port())},
        {QString(), 9101, QStringLiteral(":9101: Invalid host name")},
        {QStringLiteral("127.0.0.1"), 70000, QStringLiteral("127.0.0.1:70000: Invalid port")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        LwsWebSocketClient client(WebSocketTimings{c.connectTimeout, 180s, 10s, 3s});
        EventRecorder recorder(client);
        client.open(c.host, c.port);
        EXPECT_TRUE(recorder.events.isEmpty()); // never reported from inside open()
        EXPECT_TRUE(client.isActive());
        ASSERT_TRUE(recorder.waitForEvents(2));
        EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("exception:") + c.reason,
                                                QStringLiteral("error:") + c.reason}));
        EXPECT_FALSE(client.isActive());
        EXPECT_FALSE(client.hasConnection());
    }
}

// Why a link ended, as the peer made it end: a refused upgrade names its HTTP status, a drop the
// peer's close status or the protocol error that made the client drop it.
TEST(LwsWebSocketClient, EndsAreReportedWithTheirReason) {
    using F = RawFrameServer;
    QByteArray compressed = F::frame(F::Text, "deflated?");
    compressed[0] = static_cast<char>(compressed[0] | 0x40); // RSV1: never negotiated
    const struct {
        const char* name;
        RawFrameServer::Behaviour behaviour;
        std::function<void(RawFrameServer&)> peer; // after the handshake
        QString reason;
        bool connects = true;
    } cases[] = {
        {"a proxy without its upstream",
         {.refuseUpgradeWith = "502 Bad Gateway"},
         {},
         QStringLiteral("WebSocket upgrade refused: HTTP 502 Bad Gateway"),
         false},
        {"an unknown status",
         {.refuseUpgradeWith = "599 Odd"},
         {},
         QStringLiteral("WebSocket upgrade refused: HTTP 599"),
         false},
        {"a close with a code and a reason",
         {},
         [](F& s) { s.write(F::frame(F::Close, QByteArray("\x03\xe9going away", 12))); },
         QStringLiteral("Closed by the server (1001 going away)")},
        {"a close without a status",
         {},
         [](F& s) { s.write(F::frame(F::Close, {})); },
         QStringLiteral("Closed by the server (no status code)")},
        {"a compressed frame never negotiated",
         {},
         [&](F& s) { s.write(compressed); },
         QStringLiteral("Connection dropped (illegal rsv bits set)")},
        {"a hang-up without a close frame",
         {},
         [](F& s) { s.hangUp(); },
         QStringLiteral("Connection dropped without a close frame")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawFrameServer server(c.behaviour);
        LwsWebSocketClient client;
        EventRecorder recorder(client);
        client.open(QStringLiteral("127.0.0.1"), server.port());
        const QString reason = connectedTo(QStringLiteral("127.0.0.1"), server.port()) +
                               QStringLiteral(": ") + c.reason;
        if (!c.connects) {
            ASSERT_TRUE(recorder.waitForEvents(2));
            EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("exception:") + reason,
                                                    QStringLiteral("error:") + reason}));
            continue;
        }
        ASSERT_TRUE(recorder.waitForEvents(1));
        c.peer(server);
        ASSERT_TRUE(recorder.waitForEvents(3));
        EXPECT_EQ(recorder.events,
                  (QStringList{QStringLiteral("connected"), QStringLiteral("exception:") + reason,
                               QStringLiteral("disconnected")}));
    }
}

// A peer writing frames byte-exact, and one client connected to it.
class RawPeer : public ::testing::Test {
protected:
    void SetUp() override {
        client.open(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(recorder.waitForEvents(1));
        ASSERT_EQ(recorder.events, QStringList{QStringLiteral("connected")});
    }
    // Writes `frames`, then one more message as a marker: what arrives before the marker is
    // all that the frames delivered, so a message delivered twice shows too.
    [[nodiscard]] QStringList deliver(const QByteArray& frames) {
        server.write(frames);
        server.write(RawFrameServer::frame(RawFrameServer::Text, "marker"));
        if (!spinEventLoopUntil([&] {
                return recorder.messages.contains(QStringLiteral("marker")) ||
                       recorder.events.size() > 1;
            }))
            return {QStringLiteral("(nothing arrived)")};
        QStringList before = recorder.messages;
        if (!before.isEmpty() && before.last() == QStringLiteral("marker"))
            before.removeLast();
        return before;
    }
    // The same connection stays open: no close either way, no second connection.
    void expectSameConnectionStillOpen() {
        EXPECT_EQ(recorder.events, QStringList{QStringLiteral("connected")});
        EXPECT_TRUE(client.hasConnection());
        EXPECT_EQ(server.connectionCount(), 1);
        EXPECT_EQ(server.openConnections(), 1);
        EXPECT_EQ(server.closesReceived(), 0);
    }

    RawFrameServer server;
    LwsWebSocketClient client;
    EventRecorder recorder{client};
};

QByteArray repeated(const QString& piece, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text.toUtf8();
}

TEST_F(RawPeer, TextIsDeliveredOnceWhereverItsFragmentsEnd) {
    using F = RawFrameServer;
    const QByteArray chinese = QStringLiteral("你好，世界").toUtf8();
    // 256 KiB of three-byte characters: 4 KiB fragments end inside characters.
    const QByteArray large = repeated(QStringLiteral("中文消息"), 256 * 1024 / 12).left(256 * 1024);
    const QByteArray gbk("POS1<p>\xC4\xE3\xBA\xC3"); // "你好" in GBK: not UTF-8
    const QByteArray part1 = chinese.left(4), part2 = chinese.mid(4);
    const struct {
        const char* name;
        QByteArray frames;
        QStringList expected;
    } cases[] = {
        {"one byte per fragment", F::fragmented(chinese, 1), {QString::fromUtf8(chinese)}},
        {"two bytes per fragment", F::fragmented(chinese, 2), {QString::fromUtf8(chinese)}},
        {"256 KiB in 4 KiB fragments", F::fragmented(large, 4096), {QString::fromUtf8(large)}},
        {"pings between the fragments",
         F::frame(F::Text, part1, false) + F::frame(F::Ping, "p1") +
             F::frame(F::Continuation, part2.left(1), false) + F::frame(F::Ping, "p2") +
             F::frame(F::Continuation, part2.mid(1)),
         {QString::fromUtf8(chinese)}},
        {"empty fragments and an empty message",
         F::frame(F::Text, {}, false) + F::frame(F::Continuation, part1, false) +
             F::frame(F::Continuation, {}, false) + F::frame(F::Continuation, part2, false) +
             F::frame(F::Continuation, {}) + F::frame(F::Text, {}),
         {QString::fromUtf8(chinese), QString()}},
        {"text that is not UTF-8", F::frame(F::Text, gbk), {QString::fromUtf8(gbk)}},
        {"a binary message is not text",
         F::frame(F::Binary, "\x01\x02", false) + F::frame(F::Continuation, "\x03") +
             F::frame(F::Text, "after"),
         {QStringLiteral("after")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        const QStringList delivered = deliver(c.frames);
        EXPECT_TRUE(delivered == c.expected)
            << delivered.size() << " messages, " << recorder.events.join(u'|').toStdString();
        expectSameConnectionStillOpen();
    }
    EXPECT_TRUE(QString::fromUtf8(gbk).contains(QChar::ReplacementCharacter));
}

TEST_F(RawPeer, ServerPingsAreAnsweredInTheMiddleOfAMessage) {
    // RFC 6455 5.5.3: a pong carries the ping's payload. (Pings that arrive together, before
    // the first is answered, get one pong, which 5.5.3 allows.)
    const QByteArray chinese = QStringLiteral("你好").toUtf8();
    server.write(RawFrameServer::frame(RawFrameServer::Text, chinese.left(2), false));
    for (const QByteArray& payload : {QByteArray("p1"), QByteArray("p2")}) {
        server.write(RawFrameServer::frame(RawFrameServer::Ping, payload));
        ASSERT_TRUE(spinEventLoopUntil([&] { return server.pongPayloads().contains(payload); }));
    }
    EXPECT_EQ(deliver(RawFrameServer::frame(RawFrameServer::Continuation, chinese.mid(2))),
              QStringList{QStringLiteral("你好")});
    EXPECT_EQ(server.pongPayloads(), (QList<QByteArray>{"p1", "p2"}));
    expectSameConnectionStillOpen();
}

TEST_F(RawPeer, MessagesKeepArrivingInsideANestedEventLoop) {
    // A handler that opens a modal dialog waits in a nested event loop; the messages that
    // arrive meanwhile are delivered inside that wait.
    bool deliveredInside = false;
    int depth = 0;
    QObject::connect(&client, &WebSocketClient::textMessageReceived, [&](const QString& m) {
        if (depth > 0) {
            deliveredInside = m == QStringLiteral("second");
            return;
        }
        if (m != QStringLiteral("first"))
            return;
        ++depth;
        QEventLoop dialog;
        QObject::connect(&client, &WebSocketClient::textMessageReceived, &dialog,
                         &QEventLoop::quit);
        QTimer::singleShot(5000, &dialog, &QEventLoop::quit); // a guard against a hang only
        server.write(RawFrameServer::fragmented("second", 2));
        dialog.exec();
        --depth;
    });
    server.write(RawFrameServer::frame(RawFrameServer::Text, "first"));
    ASSERT_TRUE(recorder.waitForMessages(2));
    EXPECT_TRUE(deliveredInside);
    EXPECT_EQ(recorder.messages, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// The events of a connection to 127.0.0.1:`port` that a message over the bound closed.
QStringList oversizeCloseEvents(quint16 port) {
    const QString reason = QStringLiteral("127.0.0.1:%1: Incoming message larger than 16777216 "
                                          "bytes, connection closed")
                               .arg(port);
    return {QStringLiteral("connected"), QStringLiteral("exception:") + reason,
            QStringLiteral("error:") + reason, QStringLiteral("disconnected")};
}

// Over the bound, a message closes the connection with 1009 before the client holds more than
// the bound: bytes that came in fragments, and a frame header that announces more than the
// bound, which closes at once, with the announced bytes never sent.
TEST(LwsWebSocketClient, OversizedMessageIsRefusedBeforeMoreThanTheBoundIsHeld) {
    constexpr auto bound = static_cast<qsizetype>(LwsWebSocketClient::kMaxIncomingMessageBytes);
    const QByteArray exactlyTheBound = QByteArray(bound, 'x');
    const struct {
        const char* name;
        QByteArray frames;
    } cases[] = {
        {"fragments one byte over the bound",
         RawFrameServer::fragmented(exactlyTheBound + 'x', 1024 * 1024)},
        {"a frame that announces more than the bound",
         RawFrameServer::frameHeader(RawFrameServer::Text, quint64(1) << 40) +
             QByteArray(64 * 1024, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawFrameServer server;
        LwsWebSocketClient client;
        EventRecorder recorder(client);
        client.open(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(recorder.waitForEvents(1));
        server.write(RawFrameServer::fragmented(exactlyTheBound, 1024 * 1024)); // still read
        server.write(c.frames);
        ASSERT_TRUE(recorder.waitForEvents(4)) << recorder.events.join(u'|').toStdString();
        EXPECT_EQ(recorder.events, oversizeCloseEvents(server.port()));
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_EQ(recorder.messages.at(0).size(), bound);
        EXPECT_EQ(server.closeCodes(), QList<quint16>{1009}); // RFC 6455 7.4.1
    }
}

// A peer that streams the whole oversize message, in one frame or in many: the bytes keep
// arriving after the client has refused the message. The client drops them, closes with 1009,
// and its next connection works as the first did.
TEST(LwsWebSocketClient, OversizedMessageStreamedWholeClosesWith1009AndTheNextConnectionWorks) {
    for (const auto& c : RawFrameServer::oversizeMessagesStreamedWhole()) {
        SCOPED_TRACE(c.name);
        RawFrameServer server;
        LwsWebSocketClient client;
        EventRecorder recorder(client);
        client.open(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(recorder.waitForEvents(1));
        server.write(c.frames);
        ASSERT_TRUE(recorder.waitForEvents(4)) << recorder.events.join(u'|').toStdString();
        EXPECT_EQ(recorder.events, oversizeCloseEvents(server.port()));
        EXPECT_TRUE(recorder.messages.isEmpty());
        EXPECT_EQ(server.closeCodes(), QList<quint16>{1009}); // RFC 6455 7.4.1
        EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnections() == 0; }));

        client.open(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(recorder.waitForEvents(5));
        EXPECT_EQ(recorder.events.last(), QStringLiteral("connected"));
        server.write(RawFrameServer::frame(RawFrameServer::Text, "after"));
        ASSERT_TRUE(recorder.waitForMessages(1));
        EXPECT_EQ(recorder.messages, QStringList{QStringLiteral("after")});
        client.sendText(QStringLiteral("answer"));
        EXPECT_TRUE(
            spinEventLoopUntil([&] { return server.texts().contains(QStringLiteral("answer")); }));
    }
}

TEST(LwsWebSocketClient, OversizedMessageClosesTheConnectionWithAClearError) {
    LocalImServer server;
    LwsWebSocketClient client;
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(recorder.waitForEvents(1));
    // One byte over the limit in UTF-8.
    server.sendToAll(QString(LwsWebSocketClient::kMaxIncomingMessageBytes + 1, u'x'));
    ASSERT_TRUE(recorder.waitForEvents(4));
    EXPECT_EQ(recorder.events, oversizeCloseEvents(server.port()));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// A peer that stops answering pings (a dead link behind a proxy) is given two ping intervals;
// then the connection is dropped at once, without waiting for a close handshake it would not
// answer either.
TEST(LwsWebSocketClient, APeerThatAnswersNoPingIsADeadLinkDroppedAtOnce) {
    RawFrameServer mute({.answerPings = false, .answerClose = false});
    LwsWebSocketClient client(WebSocketTimings{5s, 30ms, 60ms, 60s});
    EventRecorder recorder(client);
    client.open(QStringLiteral("127.0.0.1"), mute.port());
    ASSERT_TRUE(recorder.waitForEvents(3));
    const QString reason = QStringLiteral("127.0.0.1:%1: No answer to pings for 0 s, connection "
                                          "dropped")
                               .arg(mute.port());
    EXPECT_EQ(recorder.events,
              (QStringList{QStringLiteral("connected"), QStringLiteral("exception:") + reason,
                           QStringLiteral("error:HeartBeat Timeout exceeded.")}));
    EXPECT_GE(mute.pingsReceived(), 1);
    EXPECT_FALSE(client.isActive());
    EXPECT_FALSE(client.hasConnection());
    EXPECT_TRUE(spinEventLoopUntil([&] { return mute.openConnections() == 0; }));
    EXPECT_EQ(mute.closesReceived(), 0);
}

// Behind a relay that cuts a connection idle for a while (a proxy's read time-out), the pings
// keep the link up; without them the relay cuts it, which shows the relay does cut.
TEST(LwsWebSocketClient, PingsKeepTheLinkUpBehindARelayThatCutsIdleConnections) {
    const struct {
        const char* name;
        std::chrono::milliseconds pingInterval;
        bool cut;
    } cases[] = {
        {"pings more often than the relay's limit", 40ms, false},
        {"no ping within the relay's limit", 60s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawFrameServer server; // answers pings, as server libraries do on their own
        IdleCuttingRelay relay(server.port(), 200ms);
        LwsWebSocketClient client(WebSocketTimings{5s, c.pingInterval, 2 * c.pingInterval, 3s});
        EventRecorder recorder(client);
        client.open(QStringLiteral("127.0.0.1"), relay.port());
        ASSERT_TRUE(recorder.waitForEvents(1));
        if (c.cut) {
            ASSERT_TRUE(recorder.waitForEvents(2));
            EXPECT_EQ(recorder.events.last(), QStringLiteral("disconnected"));
            EXPECT_EQ(relay.cuts(), 1);
            continue;
        }
        // Four times the relay's limit, counted in the pings the server answered.
        ASSERT_TRUE(spinEventLoopUntil([&] { return server.pingsReceived() >= 20; }))
            << server.pingsReceived();
        EXPECT_EQ(recorder.events, QStringList{QStringLiteral("connected")});
        EXPECT_EQ(relay.cuts(), 0);
        EXPECT_EQ(relay.connectionCount(), 1);
    }
}

// Destroying the client ends its connections and its thread, whatever state they are in.
TEST(LwsWebSocketClient, DestroyingTheClientEndsItsConnections) {
    RawFrameServer open;
    RawFrameServer silent({.answerHandshake = false});
    {
        auto client = std::make_unique<LwsWebSocketClient>();
        EventRecorder recorder(*client);
        client->open(QStringLiteral("127.0.0.1"), open.port());
        ASSERT_TRUE(recorder.waitForEvents(1));
        client->sendText(QString(100'000, u'x')); // may still be on its way
        open.write(RawFrameServer::fragmented("unread", 1));
        client.reset();
    }
    {
        auto client = std::make_unique<LwsWebSocketClient>();
        client->open(QStringLiteral("127.0.0.1"), silent.port());
        ASSERT_TRUE(spinEventLoopUntil([&] { return silent.connectionCount() == 1; }));
        client.reset();
    }
    EXPECT_TRUE(spinEventLoopUntil([&] { return open.openConnections() == 0; }));
    EXPECT_TRUE(spinEventLoopUntil([&] { return silent.openConnections() == 0; }));
}

} // namespace
