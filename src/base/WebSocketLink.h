#pragma once

#include "base/WebSocketClient.h"
#include "base/WebSocketTransport.h"

#include <QHostAddress>
#include <QList>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;

// The intervals of WebSocketLink; tests pass short ones.
struct WebSocketTimings {
    std::chrono::milliseconds connectTimeout{10'000}; // name lookup, TCP connect, handshake
    // RFC 6455 5.5.2 pings keep the link alive: proxies cut a connection idle for 60 s.
    std::chrono::milliseconds pingInterval{30'000};
    std::chrono::milliseconds pongTimeout{60'000}; // no pong this long after a ping: a dead link
    std::chrono::milliseconds closeGrace{3'000};   // wait for the peer's close before aborting
};

// The state machine of the IM session's WebSocket client (RFC 6455): ws://host:port/ (or
// wss:// with TLS on, the certificate checked for the host it was opened with), no
// reconnection of its own, one connection per attempt; each attempt gets a fresh "{uuid}"
// identifier and a connect time-out. It opens (name lookup, then each address in turn), keeps
// the link alive with pings, runs the closing handshake with a grace, and words every failure;
// the transport it is given moves the bytes.
//
// A time-out is reported as "<host>:<port>: 连接超时 (10060)" (the socket error
// number the IM server's rules are written against), other failures as "<host>:<port>: <the
// reason>"; a transport does not tell why a TCP connect failed, so a failed connect is repeated
// once, without sending anything, to learn the operating system's reason. Incoming messages above
// kMaxIncomingMessageBytes close the connection (1009), reported as exception + error before the
// disconnection. A ping is sent every pingInterval; when no pong has come pongTimeout after a
// ping, the link is dead: the connection is dropped and reported as the reason ("No answer to
// pings for 60 s, connection dropped") + the error "HeartBeat Timeout exceeded.", after which
// the link is inactive.
//
// Everything here runs on the owner's thread and reports through WebSocketClient::report();
// nothing waits for the network. The transport starts with the first connection, and again when
// an attempt asks for other TLS settings; destroying the link destroys it and with it what is
// left. A CA file that cannot be used ends the attempt before any connection.
class WebSocketLink : public WebSocketClient {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebSocketLink)

public:
    static constexpr quint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

    WebSocketLink(WebSocketTimings timings, WebSocketTransportFactory transports,
                  QObject* parent = nullptr);
    ~WebSocketLink() override;

    void open(const QString& host, int port) override;
    void close() override;
    [[nodiscard]] bool isActive() const override { return m_active; }
    [[nodiscard]] bool hasConnection() const override { return m_link != 0; }
    void sendText(const QString& text) override;
    [[nodiscard]] QString connectionId() const override { return m_connectionId; }
    [[nodiscard]] QString peerAddress() const override { return m_peerAddress; }
    [[nodiscard]] quint16 peerPort() const override { return m_peerPort; }

private:
    [[nodiscard]] bool startTransport();
    void connectToNextAddress();
    void onLinkEvent(const WebSocketLinkEvent& event);
    void diagnoseConnectFailure(const QString& transportReason);
    void sendPing();
    void dropDeadLink();
    void failAttempt(const QString& reason);
    void failAttemptLater(const QString& reason);
    void finishLiveConnection();
    void discardLink();
    [[nodiscard]] QString addressed(const QString& reason) const;

    WebSocketTimings m_timings;
    WebSocketTransportFactory m_transports;
    std::unique_ptr<WebSocketTransport> m_transport; // started by the first connection
    WebSocketTls m_transportTls;                     // the TLS settings it was started with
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
