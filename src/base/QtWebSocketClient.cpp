/*
 * Runs one QWebSocket at a time and turns its signals, together with four timers, into the reports
 * of WebSocketClient. open() replaces the socket there is, and onSocketConnected() sets m_open,
 * which decides how an end is told: failAttempt() before it, finishLiveConnection() after it. Both
 * take the socket away through detachSocket() before they report, so its later signals cannot tell
 * the same end twice. close() clears m_active at once, while a live socket stays until the peer
 * answers or the close timer runs out.
 */
#include "base/QtWebSocketClient.h"

#include <QNetworkProxy>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

namespace {
constexpr int kMaxPort = 65535;

// The socket error number of a connect time-out in the IM server's protocol rules.
const QString kTimedOut = QStringLiteral("Connection timed out (10060)");
} // namespace

QtWebSocketClient::QtWebSocketClient(QtWebSocketClientTimings timings, QObject* parent)
    : WebSocketClient(parent)
    , m_timings(timings) {
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_timings.connectTimeout);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { failAttempt(addressed(kTimedOut)); });

    m_pingTimer.setInterval(m_timings.pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, &QtWebSocketClient::sendPing);

    // Running out only reports the error; the socket and m_open stay as they are. With the default
    // timings the earliest report comes 180 + 10 = 190 seconds after the connection opened.
    m_pongTimer.setSingleShot(true);
    m_pongTimer.setInterval(m_timings.pongTimeout);
    connect(&m_pongTimer, &QTimer::timeout, this, [this] {
        report(&WebSocketClient::errorOccurred, QStringLiteral("HeartBeat Timeout exceeded."));
    });

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(m_timings.closeGrace);
    connect(&m_closeTimer, &QTimer::timeout, this, &QtWebSocketClient::finishLiveConnection);
}

QtWebSocketClient::~QtWebSocketClient() {
    discardSocket();
}

void QtWebSocketClient::open(const QString& host, int port) {
    // A connection still closing from the last session is ended first, under its own identifier.
    m_active = false;
    // m_active is already false here, so the old connection's end is reported by an inactive
    // client. An attempt that never opened is dropped by discardSocket() below without a report.
    if (m_open)
        finishLiveConnection();
    discardSocket();

    m_active = true;
    m_host = host;
    m_port = port;
    m_connectionId = QUuid::createUuid().toString(QUuid::WithBraces);
    beginNewAttempt();

    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host, QUrl::StrictMode);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    if (host.isEmpty() || !url.isValid()) {
        failAttemptLater(addressed(QStringLiteral("Invalid host name")));
        return;
    }
    // QUrl itself accepts port 0, so the lower bound has to be tested here.
    if (port < 1 || port > kMaxPort) {
        failAttemptLater(addressed(QStringLiteral("Invalid port")));
        return;
    }

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    connect(m_socket, &QWebSocket::connected, this, &QtWebSocketClient::onSocketConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &QtWebSocketClient::onSocketDisconnected);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &QtWebSocketClient::onSocketError);
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& message) {
        report(&WebSocketClient::textMessageReceived, message);
    });
    connect(m_socket, &QWebSocket::pong, this, [this] { m_pongTimer.stop(); });
    // The socket also closes on its own (an oversized message); a peer that never finishes the
    // closing handshake must not keep the connection object alive.
    connect(m_socket, &QWebSocket::aboutToClose, this, [this] {
        if (!m_closeTimer.isActive())
            m_closeTimer.start();
    });
    // Started before the socket opens: a failure signalled from inside open() then finds the timer
    // running and stops it, instead of leaving it to report a second failure.
    m_connectTimer.start();
    m_socket->open(url);
}

void QtWebSocketClient::close() {
    m_active = false;
    if (!m_socket)
        return;
    if (!m_open) {
        discardSocket(); // an attempt that never opened has nothing to report
        return;
    }
    m_pingTimer.stop();
    m_pongTimer.stop();
    // A running close timer means the socket is closing already, by an earlier close() or on its
    // own.
    if (!m_closeTimer.isActive())
        m_socket->close(); // aboutToClose arms the close timer
    if (!m_closeTimer.isActive())
        m_closeTimer.start();
}

void QtWebSocketClient::sendText(const QString& text) {
    if (m_socket && m_open)
        m_socket->sendTextMessage(text);
}

QString QtWebSocketClient::peerAddress() const {
    return m_socket ? m_socket->peerAddress().toString() : QString();
}

quint16 QtWebSocketClient::peerPort() const {
    return m_socket ? m_socket->peerPort() : 0;
}

void QtWebSocketClient::onSocketConnected() {
    m_connectTimer.stop();
    // Set before the report, because sendText() drops its text while m_open is false.
    m_open = true;
    m_pingTimer.start();
    report(&WebSocketClient::connected);
}

void QtWebSocketClient::onSocketDisconnected() {
    if (!m_open) {
        // A refused connection reports the disconnection before the error itself.
        failAttempt(addressed(attemptFailureReason(m_socket->error())));
        return;
    }
    finishLiveConnection();
}

// Before the handshake is done, the first of error and disconnected ends the attempt, and
// detaching the socket silences the other.
void QtWebSocketClient::onSocketError(QAbstractSocket::SocketError error) {
    if (!m_open) {
        failAttempt(addressed(attemptFailureReason(error)));
        return;
    }
    // The peer closing the connection is a disconnection, which follows on its own.
    if (error != QAbstractSocket::RemoteHostClosedError)
        report(&WebSocketClient::errorOccurred, addressed(m_socket->errorString()));
}

void QtWebSocketClient::sendPing() {
    if (!m_socket || !m_open)
        return;
    m_socket->ping();
    // A running timer keeps its deadline. With pings every 50 ms and a time-out of 200 ms,
    // restarting it on each ping would put the error off for ever.
    if (!m_pongTimer.isActive())
        m_pongTimer.start();
}

// `reason` must be complete before the call, since attemptFailureReason() may read the socket that
// is discarded here.
void QtWebSocketClient::failAttempt(const QString& reason) {
    discardSocket();
    m_active = false;
    report(&WebSocketClient::exceptionOccurred, reason);
    report(&WebSocketClient::errorOccurred, reason);
}

void QtWebSocketClient::failAttemptLater(const QString& reason) {
    // Reported from the event loop, as every other failure is, never from inside open().
    QMetaObject::invokeMethod(
        this,
        [this, reason, attempt = currentAttempt()] {
            // Skipped when close() has cleared m_active or another open() has taken over before
            // the event loop gets here.
            if (attempt == currentAttempt() && m_active && !m_socket)
                failAttempt(reason);
        },
        Qt::QueuedConnection);
}

// Reached from the peer's disconnection, the close timer or a new open(); without a socket the end
// was already handled. m_active is left alone, so it stays true when the peer hangs up.
void QtWebSocketClient::finishLiveConnection() {
    QWebSocket* socket = detachSocket();
    if (!socket)
        return;
    const bool tooLarge = socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
    socket->abort();
    socket->deleteLater();
    if (tooLarge) {
        const QString reason =
            addressed(QStringLiteral("Incoming message larger than %1 bytes, connection closed")
                          .arg(kMaxIncomingMessageBytes));
        report(&WebSocketClient::exceptionOccurred, reason);
        report(&WebSocketClient::errorOccurred, reason);
    }
    report(&WebSocketClient::disconnected);
}

// Hands the socket to the caller, who must abort and delete it. Its signals to this object are cut
// first, so abort() cannot re-enter the handlers. Callers use deleteLater() because they may be
// running inside one of the socket's own signals.
QWebSocket* QtWebSocketClient::detachSocket() {
    m_connectTimer.stop();
    m_pingTimer.stop();
    m_pongTimer.stop();
    m_closeTimer.stop();
    m_open = false;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    if (socket)
        socket->disconnect(this);
    return socket;
}

void QtWebSocketClient::discardSocket() {
    QWebSocket* socket = detachSocket();
    if (!socket)
        return;
    socket->abort();
    socket->deleteLater();
}

// Needs m_socket for the default case, so it has to run before the socket is detached.
QString QtWebSocketClient::attemptFailureReason(QAbstractSocket::SocketError error) const {
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
        return kTimedOut;
    case QAbstractSocket::UnknownSocketError:
        return QStringLiteral("Connection closed during the handshake");
    default:
        return m_socket->errorString();
    }
}

// Host "im" and port 8080 give "im:8080: " before the reason.
QString QtWebSocketClient::addressed(const QString& reason) const {
    return m_host + u':' + QString::number(m_port) + QStringLiteral(": ") + reason;
}
