#include "base/WebSocketLink.h"

#include "base/HostName.h"
#include "base/SystemError.h"
#include "base/TlsPeerCheck.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

namespace {
constexpr int kMaxPort = 65535;

// The socket error number of a connect time-out in the IM server's protocol rules.
const QString kTimedOut = QStringLiteral("连接超时 (10060)");
const QString kClosedDuringHandshake = QStringLiteral("握手时连接被关闭");
} // namespace

WebSocketLink::WebSocketLink(WebSocketTimings timings, WebSocketTransportFactory transports,
                             QObject* parent)
    : WebSocketClient(parent)
    , m_timings(timings)
    , m_transports(std::move(transports)) {
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_timings.connectTimeout);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { failAttempt(addressed(kTimedOut)); });

    m_pingTimer.setInterval(m_timings.pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, &WebSocketLink::sendPing);

    m_pongTimer.setSingleShot(true);
    m_pongTimer.setInterval(m_timings.pongTimeout);
    connect(&m_pongTimer, &QTimer::timeout, this, &WebSocketLink::dropDeadLink);

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(m_timings.closeGrace);
    connect(&m_closeTimer, &QTimer::timeout, this, &WebSocketLink::finishLiveConnection);
}

WebSocketLink::~WebSocketLink() {
    discardLink();
    m_transport.reset(); // closes what is left
}

void WebSocketLink::open(const QString& host, int port) {
    // A connection still closing from the last session is ended first, under its own identifier.
    m_active = false;
    if (m_open)
        finishLiveConnection();
    discardLink();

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
        failAttemptLater(addressed(QStringLiteral("主机名无效")));
        return;
    }
    if (port < 1 || port > kMaxPort) {
        failAttemptLater(addressed(QStringLiteral("端口无效")));
        return;
    }
    if (!startTransport())
        return;

    m_link = ++m_lastLink;
    m_connectTimer.start();
    const QString name = withoutBrackets(host);
    QHostAddress literal;
    if (literal.setAddress(name)) {
        m_addresses = {literal};
        connectToNextAddress();
        return;
    }
    // The name is looked up by Qt's resolver threads, never on the service thread, which
    // stays free to end connections at once.
    m_lookupId = QHostInfo::lookupHost(name, this, [this, link = m_link](const QHostInfo& info) {
        if (link != m_link)
            return;
        m_lookupId = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            failAttempt(addressed(info.error() != QHostInfo::NoError
                                      ? SystemError::explained(info.errorString())
                                      : QStringLiteral("找不到主机")));
            return;
        }
        m_addresses = info.addresses();
        connectToNextAddress();
    });
}

// The transport runs with the TLS settings of the attempt; other settings start a new one.
bool WebSocketLink::startTransport() {
    if (tls().on && !tls().caFile.isEmpty()) {
        const QString problem = Tls::caFileProblem(tls().caFile);
        if (!problem.isEmpty()) {
            failAttemptLater(addressed(problem));
            return false;
        }
    }
    if (m_transport && m_transportTls != tls())
        m_transport.reset();
    if (!m_transport) {
        m_transportTls = tls();
        m_transport = m_transports(
            *this, [this](const WebSocketLinkEvent& event) { onLinkEvent(event); }, m_transportTls);
    }
    if (!m_transport) {
        failAttemptLater(addressed(QStringLiteral("WebSocket 库无法启动")));
        return false;
    }
    return true;
}

// Connects to the first address not tried yet: a name may stand for several (IPv6 and IPv4),
// and only one of them may have the server.
void WebSocketLink::connectToNextAddress() {
    m_address = m_addresses.takeFirst();
    QUrl authority;
    authority.setHost(m_host);
    authority.setPort(m_port);
    m_transport->connectTo(m_link, m_address.toString(), m_port,
                           authority.authority(QUrl::FullyEncoded).toUtf8(),
                           m_transportTls.on ? withoutBrackets(m_host) : QString());
}

void WebSocketLink::close() {
    m_active = false;
    if (!m_link)
        return;
    if (!m_open) {
        discardLink(); // an attempt that never opened has nothing to report
        return;
    }
    m_pingTimer.stop();
    m_pongTimer.stop();
    if (!m_closing) {
        m_closing = true;
        m_transport->close(m_link);
    }
    if (!m_closeTimer.isActive())
        m_closeTimer.start();
}

void WebSocketLink::sendText(const QString& text) {
    if (m_link && m_open && !m_closing)
        m_transport->sendText(m_link, text.toUtf8());
}

void WebSocketLink::sendPing() {
    if (!m_link || !m_open || m_closing)
        return;
    m_transport->ping(m_link);
    if (!m_pongTimer.isActive())
        m_pongTimer.start();
}

void WebSocketLink::dropDeadLink() {
    // A peer or a proxy that no longer answers pings will not answer a close frame either: the
    // connection is dropped at once, so that the next attempt can begin.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_timings.pongTimeout);
    const QString reason = addressed(QStringLiteral("%1 秒没有回应 ping，连接已断开")
                                         .arg(static_cast<long long>(seconds.count())));
    discardLink();
    m_active = false;
    report(&WebSocketClient::exceptionOccurred, reason);
    report(&WebSocketClient::errorOccurred, QStringLiteral("HeartBeat Timeout exceeded."));
}

void WebSocketLink::onLinkEvent(const WebSocketLinkEvent& event) {
    if (event.link != m_link)
        return; // a connection let go already
    switch (event.kind) {
    case WebSocketLinkEvent::Kind::Connected:
        m_connectTimer.stop();
        m_open = true;
        m_peerAddress = m_address.toString();
        m_peerPort = static_cast<quint16>(m_port);
        m_pingTimer.start();
        report(&WebSocketClient::connected);
        break;
    case WebSocketLinkEvent::Kind::Message:
        report(&WebSocketClient::textMessageReceived, event.text);
        break;
    case WebSocketLinkEvent::Kind::Pong:
        m_pongTimer.stop();
        break;
    case WebSocketLinkEvent::Kind::TooLarge: {
        m_pingTimer.stop();
        m_pongTimer.stop();
        m_closing = true;
        const QString reason = addressed(
            QStringLiteral("收到的消息大于 %1 字节，连接已关闭").arg(kMaxIncomingMessageBytes));
        report(&WebSocketClient::exceptionOccurred, reason);
        report(&WebSocketClient::errorOccurred, reason);
        // A peer that never finishes the closing handshake must not keep the connection alive.
        if (!m_closeTimer.isActive())
            m_closeTimer.start();
        break;
    }
    case WebSocketLinkEvent::Kind::ConnectFailed:
        if (m_addresses.isEmpty()) {
            diagnoseConnectFailure(event.text);
        } else {
            m_link = ++m_lastLink; // the next address is a connection of its own
            connectToNextAddress();
        }
        break;
    case WebSocketLinkEvent::Kind::Failed:
        failAttempt(addressed(event.text.isEmpty() ? kClosedDuringHandshake : event.text));
        break;
    case WebSocketLinkEvent::Kind::Closed:
        if (m_open && !m_closing && !event.text.isEmpty())
            report(&WebSocketClient::exceptionOccurred, addressed(event.text));
        if (m_open)
            finishLiveConnection();
        else
            failAttempt(addressed(kClosedDuringHandshake));
        break;
    }
}

void WebSocketLink::diagnoseConnectFailure(const QString& transportReason) {
    // libwebsockets 4.1 reads the failed socket's error and reports only "Unable to connect".
    // The operating system's reason comes from one more TCP connect to the same address, which
    // fails the same way (refused, unreachable); it sends nothing. The connect time-out still
    // runs.
    m_probe = new QTcpSocket(this);
    m_probe->setProxy(QNetworkProxy::NoProxy);
    connect(m_probe, &QAbstractSocket::errorOccurred, this,
            [this] { failAttempt(addressed(SystemError::explained(m_probe->errorString()))); });
    connect(m_probe, &QAbstractSocket::connected, this, [this, transportReason] {
        failAttempt(addressed(SystemError::beside(QStringLiteral("无法连接"), transportReason)));
    });
    m_probe->connectToHost(m_address, static_cast<quint16>(m_port));
}

void WebSocketLink::failAttempt(const QString& reason) {
    discardLink();
    m_active = false;
    report(&WebSocketClient::exceptionOccurred, reason);
    report(&WebSocketClient::errorOccurred, reason);
}

void WebSocketLink::failAttemptLater(const QString& reason) {
    // Reported from the event loop, as every other failure is, never from inside open().
    QMetaObject::invokeMethod(
        this,
        [this, reason, attempt = currentAttempt()] {
            if (attempt == currentAttempt() && m_active && !m_link)
                failAttempt(reason);
        },
        Qt::QueuedConnection);
}

void WebSocketLink::finishLiveConnection() {
    if (!m_link)
        return;
    discardLink();
    report(&WebSocketClient::disconnected);
}

void WebSocketLink::discardLink() {
    m_connectTimer.stop();
    m_pingTimer.stop();
    m_pongTimer.stop();
    m_closeTimer.stop();
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe->abort();
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    if (m_link && m_transport)
        m_transport->abort(m_link);
    m_link = 0;
    m_addresses.clear();
    m_open = false;
    m_closing = false;
    m_peerAddress.clear();
    m_peerPort = 0;
}

QString WebSocketLink::addressed(const QString& reason) const {
    return m_host + u':' + QString::number(m_port) + QStringLiteral(": ") + reason;
}
