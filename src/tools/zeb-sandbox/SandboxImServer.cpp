/*
 * Runs a WebSocket server for a small text protocol whose fields are separated by "<p>", and
 * prints connections, logins and frames through sandboxSay. onNewConnection takes each socket
 * over, its text frames go to onMessage, and replies leave through send. A login frame enters the
 * socket in m_loggedIn; broadcast reads that map, and the disconnect handler removes the socket
 * again before deleting it. The greeting and the push answer are looked up when a frame arrives,
 * so a change also reaches clients already connected.
 */
#include "SandboxImServer.h"

#include "SandboxOutput.h"

#include "base/MyFunctions.h"

#include <QWebSocket>

namespace {
// "127.0.0.1" rather than "::ffff:127.0.0.1" for IPv4 peers of the dual-stack socket.
QString readableAddress(const QHostAddress& address) {
    // An IPv6 address with no IPv4 form, such as ::1, leaves the flag false and is printed as it
    // is.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}
} // namespace

SandboxImServer::SandboxImServer(const std::optional<QSslConfiguration>& tls, QObject* parent)
    : QObject(parent)
    , m_server(QStringLiteral("zeb-sandbox"),
               tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode) {
    // The mode was fixed when m_server was constructed; the certificate and key must be set before
    // the first handshake.
    if (tls) {
        m_server.setSslConfiguration(*tls);
        reportTlsFailures();
    }
    connect(&m_server, &QWebSocketServer::newConnection, this, &SandboxImServer::onNewConnection);
}

// What goes wrong in a TLS handshake is printed: a client that refuses the certificate says why
// in a TLS alert.
void SandboxImServer::reportTlsFailures() {
    connect(&m_server, &QWebSocketServer::sslErrors, this, [](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            sandboxSay(QStringLiteral("im: tls error ") + error.errorString());
    });
    connect(&m_server, &QWebSocketServer::alertReceived, this,
            [](QSsl::AlertLevel, QSsl::AlertType, const QString& description) {
                sandboxSay(QStringLiteral("im: tls alert from the client: ") + description);
            });
    connect(&m_server, &QWebSocketServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        sandboxSay(QStringLiteral("im: accept error ") + m_server.errorString());
    });
}

SandboxImServer::~SandboxImServer() {
    // The clients go first, while the state their handlers use still exists.
    const QList<QWebSocket*> clients = findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly);
    for (QWebSocket* client : clients) {
        // A socket can emit disconnected while it is deleted. Its handler would then change
        // m_loggedIn and call deleteLater() on an object already being destroyed.
        client->disconnect(this);
        delete client;
    }
}

bool SandboxImServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

void SandboxImServer::broadcast(const QString& frame) {
    if (m_loggedIn.isEmpty()) {
        sandboxSay(QStringLiteral("im: nobody logged in, not sent: ") + frame);
        return;
    }
    // The keys are copied, so the loop stays valid if a handler changes m_loggedIn while frames
    // are being sent.
    const QList<QWebSocket*> clients = m_loggedIn.keys();
    for (QWebSocket* client : clients)
        send(client, frame);
}

void SandboxImServer::onNewConnection() {
    while (QWebSocket* client = m_server.nextPendingConnection()) {
        // The socket comes as a child of m_server. As a child of this object it is found by the
        // destructor's findChildren.
        client->setParent(this);
        client->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
        client->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
        sandboxSay(QStringLiteral("im: connect ") + readableAddress(client->peerAddress()) + u':' +
                   QString::number(client->peerPort()));
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& frame) { onMessage(client, frame); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            // The name is read before its entry goes; it is empty for a client that never logged
            // in. The socket is still emitting here, hence deleteLater() instead of delete.
            sandboxSay(QStringLiteral("im: disconnect ") + m_loggedIn.value(client));
            m_loggedIn.remove(client);
            client->deleteLater();
        });
    }
}

void SandboxImServer::onMessage(QWebSocket* client, const QString& frame) {
    sandboxSay(QStringLiteral("im: <- ") + frame);
    // Fields count from 1: in "MyWebSocket_Login<p>P7<p>Single" the kind is field 1 and the name
    // P7 is field 2; the third is not looked at.
    const QString kind = GetFieldStr(frame, QStringLiteral("<p>"), 1);
    if (kind == QLatin1String("MyWebSocket_Login")) {
        const QString name = GetFieldStr(frame, QStringLiteral("<p>"), 2);
        if (name.isEmpty()) {
            send(client, QStringLiteral("Sys_Login_Fail"));
            return;
        }
        // The key is the socket, not the name: a second login on one connection replaces its name,
        // while two connections with the same name both get broadcasts.
        m_loggedIn.insert(client, name);
        sandboxSay(QStringLiteral("im: login ") + name);
        send(client, QStringLiteral("Sys_Login_OK"));
        if (!m_greeting.isEmpty())
            send(client, m_greeting);
    } else if (kind == QLatin1String("MyWebSocket_Send")) {
        send(client, QStringLiteral("Sys_Send_OK"));
    } else if (kind == QLatin1String("MyWebSocket_SimpleSend")) {
        if (m_pushAnswer.isEmpty())
            sandboxSay(QStringLiteral("im: push not answered"));
        else
            send(client, m_pushAnswer);
    }
    // "Heart_Message" and anything else: no answer.
}

void SandboxImServer::send(QWebSocket* client, const QString& frame) {
    sandboxSay(QStringLiteral("im: -> ") + frame);
    client->sendTextMessage(frame);
}
