#pragma once

#include "base/WebSocketClient.h"

#include <QAbstractSocket>
#include <QTimer>

#include <chrono>

class QWebSocket;

// The intervals of QtWebSocketClient; tests pass short ones.
struct QtWebSocketClientTimings {
    std::chrono::milliseconds connectTimeout{10'000}; // TCP connect plus the handshake
    std::chrono::milliseconds pingInterval{180'000};  // protocol keep-alive
    std::chrono::milliseconds pongTimeout{10'000};    // a ping unanswered this long is an error
    std::chrono::milliseconds closeGrace{3'000};      // wait for the peer's close before aborting
};

// The IM session's client over QWebSocket (RFC 6455): ws://host:port/, plain TCP, no proxy, no
// compression, no reconnection of its own. One QWebSocket per attempt; each attempt gets a fresh
// "{uuid}" identifier and a connect time-out. A time-out is reported as
// "<host>:<port>: Connection timed out (10060)" (the socket error number the IM server's rules
// are written against), other failures as "<host>:<port>: <the reason>". Incoming messages and
// frames above kMaxIncomingMessageBytes close the connection, reported as exception + error
// before the disconnection.
class QtWebSocketClient final : public WebSocketClient {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtWebSocketClient)

public:
    static constexpr quint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

    explicit QtWebSocketClient(QtWebSocketClientTimings timings = {}, QObject* parent = nullptr);
    ~QtWebSocketClient() override;

    void open(const QString& host, int port) override;
    void close() override;
    [[nodiscard]] bool isActive() const override { return m_active; }
    [[nodiscard]] bool hasConnection() const override { return m_socket != nullptr; }
    void sendText(const QString& text) override;
    [[nodiscard]] QString connectionId() const override { return m_connectionId; }
    [[nodiscard]] QString peerAddress() const override;
    [[nodiscard]] quint16 peerPort() const override;

private:
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void sendPing();
    void failAttempt(const QString& reason);
    void failAttemptLater(const QString& reason);
    void finishLiveConnection();
    [[nodiscard]] QWebSocket* detachSocket();
    void discardSocket();
    [[nodiscard]] QString attemptFailureReason(QAbstractSocket::SocketError error) const;
    [[nodiscard]] QString addressed(const QString& reason) const;

    QtWebSocketClientTimings m_timings;
    QWebSocket* m_socket = nullptr;
    bool m_active = false;
    bool m_open = false; // the handshake of the current socket is done
    QString m_host;
    int m_port = 0;
    QString m_connectionId;
    QTimer m_connectTimer;
    QTimer m_pingTimer;
    QTimer m_pongTimer;
    QTimer m_closeTimer;
};
