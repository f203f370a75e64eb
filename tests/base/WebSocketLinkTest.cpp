#include "base/WebSocketLink.h"

#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using Kind = WebSocketLinkEvent::Kind;

// Stands in for the byte-moving transport: records the commands as "verb link [detail]" and
// lets the test play the network's events.
struct TransportScript {
    QStringList commands;
    WebSocketTransport::EventHandler handler;
    int starts = 0;
    bool refuseToStart = false;
    WebSocketTls tls; // the settings of the last start

    void tell(Kind kind, quint64 link, const QString& text = {}) const {
        handler({kind, link, text});
    }
};

class FakeTransport final : public WebSocketTransport {
public:
    explicit FakeTransport(TransportScript& script)
        : m_script(script) {}
    void connectTo(quint64 link, const QString& address, int port, const QByteArray& hostHeader,
                   const QString& tlsHost) override {
        record(QStringLiteral("connect %1 %2:%3 %4%5")
                   .arg(link)
                   .arg(address)
                   .arg(port)
                   .arg(QString::fromLatin1(hostHeader),
                        tlsHost.isEmpty() ? QString() : QStringLiteral(" tls ") + tlsHost));
    }
    void sendText(quint64 link, const QByteArray& utf8) override {
        record(QStringLiteral("text %1 %2").arg(link).arg(QString::fromUtf8(utf8)));
    }
    void ping(quint64 link) override { record(QStringLiteral("ping %1").arg(link)); }
    void close(quint64 link) override { record(QStringLiteral("close %1").arg(link)); }
    void abort(quint64 link) override { record(QStringLiteral("abort %1").arg(link)); }

private:
    void record(const QString& command) { m_script.commands.append(command); }
    TransportScript& m_script;
};

WebSocketTransportFactory fakeTransports(TransportScript& script) {
    return [&script](QObject&, WebSocketTransport::EventHandler handler,
                     const WebSocketTls& tls) -> std::unique_ptr<WebSocketTransport> {
        ++script.starts;
        script.tls = tls;
        if (script.refuseToStart)
            return nullptr;
        script.handler = std::move(handler);
        return std::make_unique<FakeTransport>(script);
    };
}

// Every signal of the link, in order, as "kind" or "kind:text".
class Signals final {
public:
    explicit Signals(WebSocketClient& client) {
        QObject::connect(&client, &WebSocketClient::connected, [this] { add("connected"); });
        QObject::connect(&client, &WebSocketClient::disconnected, [this] { add("disconnected"); });
        QObject::connect(&client, &WebSocketClient::textMessageReceived,
                         [this](const QString& m) { add("message", m); });
        QObject::connect(&client, &WebSocketClient::errorOccurred,
                         [this](const QString& m) { add("error", m); });
        QObject::connect(&client, &WebSocketClient::exceptionOccurred,
                         [this](const QString& m) { add("exception", m); });
    }
    [[nodiscard]] bool waitFor(int count) {
        return spinEventLoopUntil([&] { return events.size() >= count; });
    }
    QStringList events;

private:
    void add(const char* kind, const QString& text = {}) {
        events.append(text.isNull() ? QString::fromLatin1(kind)
                                    : QString::fromLatin1(kind) + u':' + text);
    }
};

// Long enough never to pass in a test that does not wait for it.
constexpr WebSocketTimings kCalm{60s, 60s, 60s, 60s};

class WebSocketLinkTest : public ::testing::Test {
protected:
    void openLink(WebSocketTimings timings = kCalm) {
        link = std::make_unique<WebSocketLink>(timings, fakeTransports(script));
        recorder = std::make_unique<Signals>(*link);
        link->open(QStringLiteral("127.0.0.1"), 9101);
    }
    void openAndConnect(WebSocketTimings timings = kCalm) {
        openLink(timings);
        script.tell(Kind::Connected, 1);
        ASSERT_TRUE(recorder->waitFor(1));
        ASSERT_EQ(recorder->events, QStringList{QStringLiteral("connected")});
    }

    TransportScript script;
    std::unique_ptr<WebSocketLink> link;
    std::unique_ptr<Signals> recorder;
};

TEST_F(WebSocketLinkTest, OpensExchangesAndClosesThroughTheTransport) {
    openAndConnect();
    EXPECT_EQ(script.commands,
              QStringList{QStringLiteral("connect 1 127.0.0.1:9101 127.0.0.1:9101")});
    EXPECT_EQ(link->peerAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(link->peerPort(), 9101);

    link->sendText(QStringLiteral("你好"));
    script.tell(Kind::Message, 1, QStringLiteral("POS1"));
    link->close();
    EXPECT_FALSE(link->isActive());
    link->sendText(QStringLiteral("not sent while closing"));
    link->close(); // a second close sends no second close frame
    script.tell(Kind::Closed, 1);
    ASSERT_TRUE(recorder->waitFor(3));
    EXPECT_EQ(recorder->events,
              (QStringList{QStringLiteral("connected"), QStringLiteral("message:POS1"),
                           QStringLiteral("disconnected")}));
    EXPECT_EQ(script.commands.mid(1),
              (QStringList{QStringLiteral("text 1 你好"), QStringLiteral("close 1"),
                           QStringLiteral("abort 1")}));
    EXPECT_FALSE(link->hasConnection());
    EXPECT_EQ(script.starts, 1);
}

// Events of a connection that was let go are not reported: a new attempt aborts the old
// connection (its late disconnection is not reported either) and gets a connection number and
// identifier of its own.
TEST_F(WebSocketLinkTest, ANewAttemptLeavesTheOldConnectionsEventsUnreported) {
    openAndConnect();
    const QString firstId = link->connectionId();
    link->open(QStringLiteral("127.0.0.1"), 9102);
    EXPECT_NE(link->connectionId(), firstId);
    script.tell(Kind::Message, 1, QStringLiteral("late"));
    script.tell(Kind::Closed, 1);
    script.tell(Kind::Connected, 2);
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(recorder->events,
              (QStringList{QStringLiteral("connected"), QStringLiteral("connected")}));
    EXPECT_EQ(script.commands,
              (QStringList{QStringLiteral("connect 1 127.0.0.1:9101 127.0.0.1:9101"),
                           QStringLiteral("abort 1"),
                           QStringLiteral("connect 2 127.0.0.1:9102 127.0.0.1:9102")}));
}

// Every way an attempt fails is reported as the reason, then the error, and leaves the link
// inactive without a connection.
TEST_F(WebSocketLinkTest, FailedAttemptsAreWordedWithTheirAddress) {
    const struct {
        const char* name;
        std::function<void(TransportScript&)> network;
        QString reason;
        WebSocketTimings timings = kCalm;
    } cases[] = {
        {"the handshake is refused",
         [](TransportScript& s) {
             s.tell(Kind::Failed, 1, QStringLiteral("WebSocket 握手失败 (x)"));
         },
         QStringLiteral("WebSocket 握手失败 (x)")},
        {"the peer hangs up during the handshake",
         [](TransportScript& s) { s.tell(Kind::Failed, 1); }, QStringLiteral("握手时连接被关闭")},
        {"closed before the handshake was done",
         [](TransportScript& s) { s.tell(Kind::Closed, 1); }, QStringLiteral("握手时连接被关闭")},
        {"nothing answers in time", [](TransportScript&) {}, QStringLiteral("连接超时 (10060)"),
         WebSocketTimings{30ms, 60s, 60s, 60s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = {};
        openLink(c.timings);
        c.network(script);
        ASSERT_TRUE(recorder->waitFor(2));
        const QString reason = QStringLiteral("127.0.0.1:9101: ") + c.reason;
        EXPECT_EQ(recorder->events, (QStringList{QStringLiteral("exception:") + reason,
                                                 QStringLiteral("error:") + reason}));
        EXPECT_FALSE(link->isActive());
        EXPECT_FALSE(link->hasConnection());
        EXPECT_EQ(script.commands.last(), QStringLiteral("abort 1"));
    }
}

TEST_F(WebSocketLinkTest, AddressesAndPortsThatCannotBeUsedFailWithoutTheTransport) {
    const struct {
        QString host;
        int port;
        QString reason;
    } cases[] = {
        {QString(), 9101, QStringLiteral(":9101: 主机名无效")},
        {QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1:0: 端口无效")},
        {QStringLiteral("127.0.0.1"), 70000, QStringLiteral("127.0.0.1:70000: 端口无效")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        WebSocketLink client(kCalm, fakeTransports(script));
        Signals events(client);
        client.open(c.host, c.port);
        EXPECT_TRUE(events.events.isEmpty()); // never reported from inside open()
        ASSERT_TRUE(events.waitFor(2));
        EXPECT_EQ(events.events, (QStringList{QStringLiteral("exception:") + c.reason,
                                              QStringLiteral("error:") + c.reason}));
        EXPECT_FALSE(client.isActive());
    }
    EXPECT_TRUE(script.commands.isEmpty());
}

TEST_F(WebSocketLinkTest, ATransportThatCannotStartFailsTheAttempt) {
    script.refuseToStart = true;
    openLink();
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(recorder->events.last(),
              QStringLiteral("error:127.0.0.1:9101: WebSocket 库无法启动"));
}

// TLS settings reach the transport when it starts, and each connection names the host its
// certificate must carry (an IPv6 address without its brackets). The same settings keep the
// transport; other ones start a new one, and the way back to clear does too.
TEST_F(WebSocketLinkTest, TlsSettingsStartTheTransportAndNameTheHostToVerify) {
    link = std::make_unique<WebSocketLink>(kCalm, fakeTransports(script));
    const WebSocketTls withCa{true, QStringLiteral(ZEB_SOURCE_DIR "/README.md")};
    const WebSocketTls systemOnly{true, QString()};
    const struct {
        WebSocketTls tls;
        QString host;
        int starts;      // of the transport so far
        QString connect; // the transport's last command
    } steps[] = {
        {systemOnly, QStringLiteral("[::1]"), 1,
         QStringLiteral("connect 1 ::1:9101 [::1]:9101 tls ::1")},
        {systemOnly, QStringLiteral("127.0.0.1"), 1,
         QStringLiteral("connect 2 127.0.0.1:9101 127.0.0.1:9101 tls 127.0.0.1")},
        {{},
         QStringLiteral("127.0.0.1"),
         2,
         QStringLiteral("connect 3 127.0.0.1:9101 127.0.0.1:9101")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.host.toStdString());
        link->setTls(step.tls);
        link->open(step.host, 9101);
        EXPECT_EQ(script.starts, step.starts);
        EXPECT_EQ(script.tls, step.tls);
        EXPECT_EQ(script.commands.last(), step.connect);
    }
    // A CA file that holds no certificate ends the attempt before the transport is asked.
    recorder = std::make_unique<Signals>(*link);
    link->setTls(withCa);
    link->open(QStringLiteral("127.0.0.1"), 9101);
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(recorder->events.last(), QStringLiteral("error:127.0.0.1:9101: CA 文件 ") +
                                           withCa.caFile + QStringLiteral(": 没有 PEM 证书"));
    EXPECT_EQ(script.starts, 2);
}

// A peer that never answers the close frame: the connection is let go after the grace and
// still reported as a disconnection.
TEST_F(WebSocketLinkTest, ClosingHandshakeEndsAfterTheGraceWithoutThePeer) {
    openAndConnect(WebSocketTimings{60s, 60s, 60s, 30ms});
    link->close();
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(recorder->events.last(), QStringLiteral("disconnected"));
    EXPECT_EQ(script.commands.mid(1),
              (QStringList{QStringLiteral("close 1"), QStringLiteral("abort 1")}));
}

// Pings go out at the interval; a pong stops the wait for it; no pong within the time-out after
// a ping is a dead link: dropped at once, without a close handshake.
TEST_F(WebSocketLinkTest, AMissingPongIsADeadLinkDroppedAtOnce) {
    openAndConnect(WebSocketTimings{60s, 20ms, 70ms, 60s});
    ASSERT_TRUE(spinEventLoopUntil([&] { return script.commands.size() >= 3; }));
    EXPECT_EQ(script.commands.mid(1, 2),
              (QStringList{QStringLiteral("ping 1"), QStringLiteral("ping 1")}));
    script.tell(Kind::Pong, 1);
    ASSERT_TRUE(recorder->waitFor(3));
    EXPECT_EQ(
        recorder->events,
        (QStringList{QStringLiteral("connected"),
                     QStringLiteral("exception:127.0.0.1:9101: 0 秒没有回应 ping，连接已断开"),
                     QStringLiteral("error:HeartBeat Timeout exceeded.")}));
    EXPECT_EQ(script.commands.last(), QStringLiteral("abort 1"));
    EXPECT_FALSE(script.commands.contains(QStringLiteral("close 1")));
    EXPECT_FALSE(link->isActive());
}

TEST_F(WebSocketLinkTest, AnOversizedMessageIsReportedBeforeTheDisconnection) {
    openAndConnect();
    script.tell(Kind::TooLarge, 1);
    link->sendText(QStringLiteral("not sent while closing"));
    script.tell(Kind::Closed, 1);
    ASSERT_TRUE(recorder->waitFor(4));
    const QString reason =
        QStringLiteral("127.0.0.1:9101: 收到的消息大于 16777216 字节，连接已关闭");
    EXPECT_EQ(recorder->events,
              (QStringList{QStringLiteral("connected"), QStringLiteral("exception:") + reason,
                           QStringLiteral("error:") + reason, QStringLiteral("disconnected")}));
    EXPECT_EQ(script.commands.size(), 2); // the connect and the abort, no text
}

} // namespace
