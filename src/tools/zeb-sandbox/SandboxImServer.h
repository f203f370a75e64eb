#pragma once

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QWebSocketServer>

#include <optional>

class QWebSocket;

// The sandbox's IM server: accepts "MyWebSocket_Login<p>ID<p>Single" with "Sys_Login_OK",
// ignores "Heart_Message", answers "MyWebSocket_Send<p>..." with "Sys_Send_OK" and a push
// "MyWebSocket_SimpleSend<p>..." (on a connection of its own, without a login) with the push
// answer, "Sys_Send_OK" unless set otherwise, and sends frames to every logged-in client on
// request. Prints "im: login ID", "im: <- frame" and
// "im: -> frame" as it goes.
class SandboxImServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SandboxImServer)

public:
    static constexpr quint64 kMaxIncomingMessageBytes = 1024 * 1024;

    // With `tls` the server speaks TLS (wss://) with that certificate and key.
    explicit SandboxImServer(const std::optional<QSslConfiguration>& tls = {},
                             QObject* parent = nullptr);
    ~SandboxImServer() override;

    [[nodiscard]] bool listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }
    // The frame sent after each login; empty for none.
    void setLoginGreeting(const QString& frame) { m_greeting = frame; }
    // What a push is answered with; empty for no answer at all (both make the push fail).
    void setPushAnswer(const QString& frame) { m_pushAnswer = frame; }

    // Sends `frame` to every logged-in client; says so when nobody is logged in.
    void broadcast(const QString& frame);

private:
    void onNewConnection();
    void reportTlsFailures();
    void onMessage(QWebSocket* client, const QString& frame);
    void send(QWebSocket* client, const QString& frame);

    QWebSocketServer m_server;
    QHash<QWebSocket*, QString> m_loggedIn; // client -> its login name
    QString m_greeting;
    QString m_pushAnswer = QStringLiteral("Sys_Send_OK");
};
