#pragma once

#include "base/WebSocketClient.h"

#include <QHostAddress>
#include <QList>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

// The intervals of LwsWebSocketClient; tests pass short ones.
struct WebSocketTimings {
    std::chrono::milliseconds connectTimeout{10'000}; // name lookup, TCP connect, handshake
    std::chrono::milliseconds pingInterval{180'000};  // protocol keep-alive
    std::chrono::milliseconds pongTimeout{10'000};    // a ping unanswered this long is an error
    std::chrono::milliseconds closeGrace{3'000};      // wait for the peer's close before aborting
};

// The IM session's client over libwebsockets (RFC 6455): ws://host:port/, plain TCP, no proxy,
// no extensions (no compression), no reconnection of its own, one connection per attempt; each
// attempt gets a fresh "{uuid}" identifier and a connect time-out.
//
// Text messages are read as the link needs them: fragments may end inside a UTF-8 character
// (RFC 6455 5.4, 5.6: only the whole message is text), and a message that is not UTF-8 at all is
// read with replacement characters instead of closing the connection.
//
// A time-out is reported as "<host>:<port>: Connection timed out (10060)" (the socket error
// number the IM server's rules are written against), other failures as "<host>:<port>: <the
// reason>"; the library does not tell why a TCP connect failed, so a failed connect is repeated
// once, without sending anything, to learn the operating system's reason. Incoming messages above
// kMaxIncomingMessageBytes close the connection (1009), reported as exception + error before the
// disconnection; no more than that is ever held for one message, whatever a frame header announces.
//
// libwebsockets runs on a service thread of the client's own; it hands every event to the
// owner's thread through the event queue, where the client keeps its state and its timers and
// reports through WebSocketClient::report(). Nothing on the owner's thread waits for the
// network; destroying the client stops the thread and closes what is left.
class LwsWebSocketClient final : public WebSocketClient {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LwsWebSocketClient)

public:
    static constexpr quint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

    explicit LwsWebSocketClient(WebSocketTimings timings = {}, QObject* parent = nullptr);
    ~LwsWebSocketClient() override;

    void open(const QString& host, int port) override;
    void close() override;
    [[nodiscard]] bool isActive() const override { return m_active; }
    [[nodiscard]] bool hasConnection() const override { return m_link != 0; }
    void sendText(const QString& text) override;
    [[nodiscard]] QString connectionId() const override { return m_connectionId; }
    [[nodiscard]] QString peerAddress() const override { return m_peerAddress; }
    [[nodiscard]] quint16 peerPort() const override { return m_peerPort; }

private:
    class Service;
    struct LinkEvent;

    void connectToNextAddress();
    void onLinkEvent(const LinkEvent& event);
    void diagnoseConnectFailure(const QString& libraryReason);
    void sendPing();
    void failAttempt(const QString& reason);
    void failAttemptLater(const QString& reason);
    void finishLiveConnection();
    void discardLink();
    [[nodiscard]] QString addressed(const QString& reason) const;

    WebSocketTimings m_timings;
    std::unique_ptr<Service> m_service; // started by the first connection
    bool m_active = false;
    bool m_open = false;    // the handshake of the current connection is done
    bool m_closing = false; // a close frame is on its way; nothing more is sent
    QString m_host;
    int m_port = 0;
    QList<QHostAddress> m_addresses; // those of the host not tried yet
    QHostAddress m_address;          // the one being tried
    QString m_connectionId;
    quint64 m_link = 0; // the current connection, 0 for none
    quint64 m_lastLink = 0;
    int m_lookupId = -1;
    QTcpSocket* m_probe = nullptr;
    QString m_peerAddress;
    quint16 m_peerPort = 0;
    QTimer m_connectTimer;
    QTimer m_pingTimer;
    QTimer m_pongTimer;
    QTimer m_closeTimer;
};
