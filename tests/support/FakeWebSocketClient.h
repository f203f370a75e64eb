#pragma once

#include "base/WebSocketClient.h"

#include <QStringList>

// Stands in for the WebSocket client: records what the session asks of it, and lets the test
// play the server's and the socket's part.
class FakeWebSocketClient final : public WebSocketClient {
public:
    void open(const QString& host, int port) override {
        opens.append(host + u':' + QString::number(port));
        m_active = true;
        m_connection = true;
        m_open = false;
        m_id = QStringLiteral("{attempt-%1}").arg(opens.size());
    }
    void close() override {
        ++closes;
        m_active = false;
        if (m_open)
            drop();
        m_connection = false;
    }
    [[nodiscard]] bool isActive() const override { return m_active; }
    [[nodiscard]] bool hasConnection() const override { return m_connection; }
    void sendText(const QString& text) override {
        if (m_open)
            sent.append(text);
    }
    [[nodiscard]] QString connectionId() const override { return m_id; }
    [[nodiscard]] QString peerAddress() const override { return QStringLiteral("127.0.0.1"); }
    [[nodiscard]] quint16 peerPort() const override { return 9101; }

    // The handshake of the current attempt succeeds.
    void accept() {
        m_open = true;
        Q_EMIT connected();
    }
    // The current attempt fails before a connection exists.
    void fail(const QString& reason) {
        m_active = false;
        m_connection = false;
        Q_EMIT exceptionOccurred(reason);
        Q_EMIT errorOccurred(reason);
    }
    // The open connection ends (the peer closed it, or close() finished).
    void drop() {
        m_open = false;
        m_connection = false;
        Q_EMIT disconnected();
    }
    // A connection object that went away while the client stayed active.
    void loseConnectionObject() { m_connection = false; }
    void receive(const QString& message) { Q_EMIT textMessageReceived(message); }

    QStringList opens;
    QStringList sent;
    int closes = 0;

private:
    bool m_active = false;
    bool m_connection = false;
    bool m_open = false;
    QString m_id;
};
