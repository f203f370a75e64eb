/*
 * Accepts WebSocket clients, keeps a list of those connected and gathers their text frames into
 * one list in order of arrival. Signal handlers change both lists on the object's own thread, and
 * the wait methods run the event loop until a list is long enough. Frames pile up for the object's
 * lifetime, while clients leave the list when they disconnect.
 */
#include "LocalImServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

LocalImServer::LocalImServer(const std::optional<QSslConfiguration>& tls,
                             const QHostAddress& address, QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(
          QStringLiteral("LocalImServer"),
          tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this)) {
    if (tls)
        m_server->setSslConfiguration(*tls);
    if (!m_server->listen(address, 0))
        qFatal("LocalImServer: cannot listen: %s", qPrintable(m_server->errorString()));
    connect(m_server, &QWebSocketServer::newConnection, this, &LocalImServer::onNewConnection);
}

LocalImServer::~LocalImServer() {
    m_server->close();
}

quint16 LocalImServer::port() const {
    return m_server->serverPort();
}

void LocalImServer::sendToAll(const QString& frame) {
    for (QWebSocket* client : std::as_const(m_clients))
        client->sendTextMessage(frame);
}

void LocalImServer::closeAll() {
    for (QWebSocket* client : std::as_const(m_clients))
        client->close();
}

// Counts from construction, not from the call: after two frames, waitForFrames(2) returns true at
// once, and waiting for another takes a count of 3.
bool LocalImServer::waitForFrames(int count, int timeoutMs) {
    return spinEventLoopUntil([&] { return m_frames.size() >= count; }, timeoutMs);
}

// Counts clients connected at that moment, so one that has come and gone does not help to reach
// `count`.
bool LocalImServer::waitForConnections(int count, int timeoutMs) {
    return spinEventLoopUntil([&] { return m_clients.size() >= count; }, timeoutMs);
}

void LocalImServer::onNewConnection() {
    while (QWebSocket* client = m_server->nextPendingConnection()) {
        client->setParent(this);
        m_clients.append(client);
        connect(client, &QWebSocket::textMessageReceived, this, [this, client](const QString& f) {
            m_frames.append(f);
            // The login frame is already in m_frames here, so tests see it among the others.
            if (m_answerLogin && f.startsWith(QLatin1String("MyWebSocket_Login<p>")))
                client->sendTextMessage(QStringLiteral("Sys_Login_OK"));
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            // Deferred, since the client is the sender of the signal being handled.
            client->deleteLater();
        });
    }
}
