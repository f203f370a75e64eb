#pragma once

#include "EventLoop.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketServer;

// A WebSocket server on 127.0.0.1 or `address` (an ephemeral port) standing in for the IM server
// in tests.
// It runs on the test's thread: the test spins the event loop (waitFor...) while it waits.
// With `tls` it speaks wss:// with that certificate and key.
class LocalImServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalImServer)

public:
    explicit LocalImServer(const std::optional<QSslConfiguration>& tls = {},
                           const QHostAddress& address = QHostAddress::LocalHost,
                           QObject* parent = nullptr);
    ~LocalImServer() override;

    [[nodiscard]] quint16 port() const;
    // When on, a frame "MyWebSocket_Login<p>..." is answered with "Sys_Login_OK".
    void setAnswerLogin(bool on) { m_answerLogin = on; }

    // Every text frame received so far, from every client, in order.
    [[nodiscard]] QStringList frames() const { return m_frames; }
    [[nodiscard]] int connectionCount() const { return static_cast<int>(m_clients.size()); }
    // Sends `frame` as one text message to every connected client.
    void sendToAll(const QString& frame);
    // Closes every client connection with a normal close frame.
    void closeAll();

    // Spin the event loop until the condition holds or `timeoutMs` passed; false on time-out.
    [[nodiscard]] bool waitForFrames(int count, int timeoutMs = 20'000);
    [[nodiscard]] bool waitForConnections(int count, int timeoutMs = 20'000);

private:
    void onNewConnection();

    QWebSocketServer* m_server;
    QList<QWebSocket*> m_clients;
    QStringList m_frames;
    bool m_answerLogin = false;
};
