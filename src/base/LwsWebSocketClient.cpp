#include "base/LwsWebSocketClient.h"

#include "base/SystemError.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

#include <libwebsockets.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int kMaxPort = 65535;

// The socket error number of a connect time-out in the IM server's protocol rules.
const QString kTimedOut = QStringLiteral("连接超时 (10060)");
const QString kClosedDuringHandshake = QStringLiteral("握手时连接被关闭");

// What libwebsockets 4.1 reports for any failed TCP connect; it reads the socket's error itself
// and keeps it.
constexpr char kUnableToConnect[] = "Unable to connect";

constexpr char kProtocolName[] = "zeb-im";
// Frames arrive in pieces of at most this size; a message is collected from them.
constexpr size_t kReceiveChunkBytes = 64 * 1024;
// The event pipe and a connection that is still closing beside the current one, with room.
constexpr unsigned kFdLimit = 16;

// libwebsockets' own keep-alive stays off: a hang-up delay of 0 disables its idle checks, and
// the client's ping and pong timers are the protocol's keep-alive.
const lws_retry_bo_t kNoIdlePolicy = {nullptr, 0, 0, 0, 0, 0};

// Appends to a message buffer that never holds more than `bound` bytes: the capacity grows
// geometrically but never past the bound. False when the bytes do not fit.
bool appendBounded(QByteArray& buffer, const char* data, qsizetype size, qsizetype bound) {
    if (size > bound - buffer.size())
        return false;
    const qsizetype needed = buffer.size() + size;
    if (needed > buffer.capacity())
        buffer.reserve(std::min(bound, std::max(needed, 2 * buffer.capacity())));
    buffer.append(data, size);
    return true;
}

void logFromLibrary(int level, const char* line) {
    QByteArray text(line);
    while (text.endsWith('\n'))
        text.chop(1);
    if (level & LLL_ERR)
        qWarning("libwebsockets error: %s", text.constData());
    else
        qWarning("libwebsockets: %s", text.constData());
}

int secondsAtLeast(std::chrono::milliseconds interval) {
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(interval).count());
}
} // namespace

// What the service thread tells the client about one of its connections.
struct LwsWebSocketClient::LinkEvent {
    enum class Kind {
        Connected,     // the handshake is done
        Message,       // a whole text message, decoded
        Pong,          // an answer to a ping
        TooLarge,      // an incoming message passed the bound: closing with 1009
        ConnectFailed, // the TCP connect failed; the library does not say why
        Failed,        // the attempt failed before the handshake was done, for `text`
        Closed,        // the connection is gone
    };
    Kind kind;
    quint64 link;
    QString text;
};

// The libwebsockets context and the thread that services it. The owner's thread hands it
// commands (under the lock, waking the service with lws_cancel_service(), which may be called
// from any thread); everything else touches libwebsockets on the service thread only.
class LwsWebSocketClient::Service {
public:
    // Nullptr when the library cannot start (no context).
    static std::unique_ptr<Service> start(LwsWebSocketClient& owner,
                                          const WebSocketTimings& timings);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void connectTo(quint64 link, const QString& address, int port, const QByteArray& hostHeader);
    void sendText(quint64 link, const QByteArray& utf8);
    void ping(quint64 link);
    void close(quint64 link);
    void abort(quint64 link);

private:
    enum class Kind { Connect, Text, Ping, Close, Abort };
    struct Command {
        Kind kind;
        quint64 link;
        QByteArray data; // Connect: the address; Text: LWS_PRE bytes, then the message
        QByteArray hostHeader;
        int port = 0;
    };
    struct Outgoing {
        Kind kind;       // Text, Ping or Close
        QByteArray data; // Text: LWS_PRE bytes, then the message
        lws_close_status status = LWS_CLOSE_STATUS_NOSTATUS; // Close
    };
    struct Link {
        lws* wsi = nullptr;
        bool established = false;
        bool closing = false;    // a close frame is queued or sent
        bool discarding = false; // the message passed the bound; nothing more is read
        bool ended = false;      // its last event is posted
        bool inMessage = false;
        bool binary = false;
        QByteArray message;
        std::deque<Outgoing> outgoing;
    };

    explicit Service(LwsWebSocketClient& owner);
    void post(Command command);
    void run();
    void execute(Command& command);
    void connectLink(const Command& command);
    void queue(quint64 link, Outgoing frame);
    [[nodiscard]] Link* linkOf(lws* wsi, quint64* id = nullptr);
    int onCallback(lws* wsi, lws_callback_reasons reason, void* in, size_t len);
    int receive(quint64 id, Link& link, lws* wsi, const void* in, size_t len);
    int writeNext(Link& link, lws* wsi);
    void end(quint64 id, Link& link, LinkEvent::Kind kind, const QString& text = {});
    void tell(LinkEvent event);
    static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

    LwsWebSocketClient& m_owner;
    std::mutex m_mutex;
    lws_context* m_context = nullptr; // set to nullptr (under the lock) before it is destroyed
    std::vector<Command> m_commands;
    bool m_stop = false;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
    std::map<quint64, Link> m_links; // the service thread's own
};

std::unique_ptr<LwsWebSocketClient::Service>
LwsWebSocketClient::Service::start(LwsWebSocketClient& owner, const WebSocketTimings& timings) {
    static std::once_flag logSetUp;
    std::call_once(logSetUp, [] { lws_set_log_level(LLL_ERR | LLL_WARN, logFromLibrary); });

    static const lws_protocols protocols[] = {
        {kProtocolName, &Service::callback, 0, kReceiveChunkBytes, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };
    std::unique_ptr<Service> service(new Service(owner));
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    // No LWS_SERVER_OPTION_VALIDATE_UTF8: the client parser checks text frames only with it, and
    // the link reads text that is not UTF-8. No extensions: no permessage-deflate is offered.
    info.options = 0;
    info.extensions = nullptr;
    // No proxy. Without a proxy address of its own the library takes one from the http_proxy
    // environment variable; an address with port 0 is none.
    info.http_proxy_address = ":0";
    info.http_proxy_port = 0;
    info.gid = -1;
    info.uid = -1;
    info.fd_limit_per_thread = kFdLimit;
    // The library's own connect and handshake time-outs only back up the client's timers.
    const int backstop = secondsAtLeast(timings.connectTimeout + timings.closeGrace) + 10;
    info.timeout_secs = static_cast<unsigned>(backstop);
    info.connect_timeout_secs = static_cast<unsigned>(backstop);
    info.user = service.get();
    service->m_context = lws_create_context(&info);
    if (!service->m_context)
        return nullptr;
    service->m_thread = std::thread([raw = service.get()] { raw->run(); });
    return service;
}

LwsWebSocketClient::Service::Service(LwsWebSocketClient& owner)
    : m_owner(owner) {}

LwsWebSocketClient::Service::~Service() {
    m_stopping = true; // nothing more reaches the owner, which is going
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_context)
            lws_cancel_service(m_context);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_context) // the thread never ran
        lws_context_destroy(m_context);
}

void LwsWebSocketClient::Service::post(Command command) {
    const std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
    if (m_context)
        lws_cancel_service(m_context);
}

void LwsWebSocketClient::Service::connectTo(quint64 link, const QString& address, int port,
                                            const QByteArray& hostHeader) {
    post({Kind::Connect, link, address.toUtf8(), hostHeader, port});
}

void LwsWebSocketClient::Service::sendText(quint64 link, const QByteArray& utf8) {
    // libwebsockets writes the frame header into the LWS_PRE bytes before the payload.
    QByteArray buffer(LWS_PRE + utf8.size(), Qt::Uninitialized);
    std::memcpy(buffer.data() + LWS_PRE, utf8.constData(), static_cast<size_t>(utf8.size()));
    post({Kind::Text, link, std::move(buffer), {}, 0});
}

void LwsWebSocketClient::Service::ping(quint64 link) {
    post({Kind::Ping, link, {}, {}, 0});
}

void LwsWebSocketClient::Service::close(quint64 link) {
    post({Kind::Close, link, {}, {}, 0});
}

void LwsWebSocketClient::Service::abort(quint64 link) {
    post({Kind::Abort, link, {}, {}, 0});
}

void LwsWebSocketClient::Service::run() {
    std::vector<Command> commands;
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
            commands.swap(m_commands);
        }
        for (Command& command : commands)
            execute(command);
        commands.clear();
        lws_service(m_context, 0); // returns after one round of events or a cancel
    }
    lws_context* context = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        std::swap(context, m_context);
    }
    lws_context_destroy(context); // closes what is left; m_stopping keeps it quiet
    m_links.clear();
}

void LwsWebSocketClient::Service::execute(Command& command) {
    if (command.kind == Kind::Connect) {
        connectLink(command);
        return;
    }
    const auto it = m_links.find(command.link);
    if (it == m_links.end() || !it->second.wsi)
        return;
    Link& link = it->second;
    switch (command.kind) {
    case Kind::Text:
    case Kind::Ping:
        if (link.established && !link.closing)
            queue(command.link, {command.kind, std::move(command.data)});
        break;
    case Kind::Close:
        if (link.established && !link.closing) {
            link.closing = true;
            // RFC 6455 7.4.1: 1000, a normal closure.
            queue(command.link, {Kind::Close, {}, LWS_CLOSE_STATUS_NORMAL});
        }
        break;
    case Kind::Abort:
        // The owner has let the connection go: no event of it is wanted any more.
        link.ended = true;
        lws_set_timeout(link.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        break;
    case Kind::Connect:
        break;
    }
}

void LwsWebSocketClient::Service::connectLink(const Command& command) {
    m_links.emplace(command.link, Link{});
    lws_client_connect_info info;
    std::memset(&info, 0, sizeof info);
    info.context = m_context;
    info.address = command.data.constData();
    info.port = command.port;
    info.ssl_connection = 0;
    info.path = "/";
    info.host = command.hostHeader.constData();
    info.origin = nullptr;
    info.protocol = nullptr; // no subprotocol is asked for
    info.local_protocol_name = kProtocolName;
    info.retry_and_idle_policy = &kNoIdlePolicy;
    // The connection's number, for the callbacks that come before lws_client_connect_via_info()
    // returns (a failure may already be reported inside it).
    info.opaque_user_data = reinterpret_cast<void*>(static_cast<quintptr>(command.link));
    lws* wsi = lws_client_connect_via_info(&info);
    const auto it = m_links.find(command.link);
    if (it == m_links.end())
        return; // failed and gone already
    if (wsi) {
        it->second.wsi = wsi;
    } else {
        if (!it->second.ended)
            end(command.link, it->second, LinkEvent::Kind::ConnectFailed,
                QString::fromLatin1(kUnableToConnect));
        m_links.erase(it);
    }
}

void LwsWebSocketClient::Service::queue(quint64 link, Outgoing frame) {
    Link& target = m_links.at(link);
    target.outgoing.push_back(std::move(frame));
    lws_callback_on_writable(target.wsi);
}

LwsWebSocketClient::Service::Link* LwsWebSocketClient::Service::linkOf(lws* wsi, quint64* id) {
    const auto number =
        static_cast<quint64>(reinterpret_cast<quintptr>(lws_get_opaque_user_data(wsi)));
    const auto it = m_links.find(number);
    if (it == m_links.end())
        return nullptr;
    if (id)
        *id = number;
    if (!it->second.wsi)
        it->second.wsi = wsi;
    return &it->second;
}

int LwsWebSocketClient::Service::callback(lws* wsi, lws_callback_reasons reason, void* /*user*/,
                                          void* in, size_t len) {
    if (!wsi)
        return 0;
    auto* self = static_cast<Service*>(lws_context_user(lws_get_context(wsi)));
    return self ? self->onCallback(wsi, reason, in, len) : 0;
}

int LwsWebSocketClient::Service::onCallback(lws* wsi, lws_callback_reasons reason, void* in,
                                            size_t len) {
    quint64 id = 0;
    Link* link = nullptr;
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
    case LWS_CALLBACK_CLIENT_RECEIVE:
    case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
    case LWS_CALLBACK_CLIENT_WRITEABLE:
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_WSI_DESTROY:
        link = linkOf(wsi, &id);
        if (!link)
            return 0;
        break;
    default:
        return 0;
    }

    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        link->established = true;
        if (!link->ended)
            tell({LinkEvent::Kind::Connected, id, {}});
        return 0;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return receive(id, *link, wsi, in, len);
    case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
        if (!link->ended)
            tell({LinkEvent::Kind::Pong, id, {}});
        return 0;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return writeNext(*link, wsi);
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        const QString reasonText =
            in ? QString::fromUtf8(static_cast<const char*>(in), static_cast<qsizetype>(len))
               : QString();
        if (reasonText == QLatin1String(kUnableToConnect))
            end(id, *link, LinkEvent::Kind::ConnectFailed, reasonText);
        else if (reasonText.startsWith(QLatin1String("HS: ")))
            end(id, *link, LinkEvent::Kind::Failed,
                QStringLiteral("WebSocket 握手失败 (%1)").arg(reasonText.mid(4)));
        else
            end(id, *link, LinkEvent::Kind::Failed, kClosedDuringHandshake);
        return 0;
    }
    case LWS_CALLBACK_CLIENT_CLOSED:
        end(id, *link, LinkEvent::Kind::Closed);
        return 0;
    case LWS_CALLBACK_WSI_DESTROY:
        // The last word on a connection: one that ended without saying so still ends.
        if (!link->ended)
            end(id, *link, link->established ? LinkEvent::Kind::Closed : LinkEvent::Kind::Failed,
                link->established ? QString() : kClosedDuringHandshake);
        lws_set_opaque_user_data(wsi, nullptr);
        m_links.erase(id);
        return 0;
    default:
        return 0;
    }
}

int LwsWebSocketClient::Service::receive(quint64 id, Link& link, lws* wsi, const void* in,
                                         size_t len) {
    if (link.discarding || link.ended)
        return 0;
    if (!link.inMessage) {
        link.inMessage = true;
        link.binary = lws_frame_is_binary(wsi) != 0;
        link.message.resize(0);
    }
    // What this piece brings and what the frame header still announces, against the bound.
    constexpr auto bound = static_cast<qsizetype>(kMaxIncomingMessageBytes);
    const size_t room = static_cast<size_t>(bound - link.message.size());
    const size_t announced = lws_remaining_packet_payload(wsi);
    if (len > room || announced > room - len ||
        !appendBounded(link.message, static_cast<const char*>(in), static_cast<qsizetype>(len),
                       bound)) {
        // RFC 6455 7.4.1: 1009, a message too big to process. The close goes out from the
        // writeable callback: libwebsockets 4.1 corrupts its heap when a receive callback
        // closes while the rest of the frame is still arriving. Until then, and until the peer
        // answers the close, what still arrives is dropped.
        link.discarding = true;
        link.closing = true;
        link.message = QByteArray();
        link.outgoing.clear();
        link.outgoing.push_back({Kind::Close, {}, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE});
        lws_callback_on_writable(wsi);
        tell({LinkEvent::Kind::TooLarge, id, {}});
        return 0;
    }
    if (!lws_is_final_fragment(wsi))
        return 0;
    link.inMessage = false;
    if (!link.binary) // the IM link reads text; binary messages are not part of it
        tell({LinkEvent::Kind::Message, id, QString::fromUtf8(link.message)});
    if (link.message.capacity() > static_cast<qsizetype>(kReceiveChunkBytes))
        link.message = QByteArray(); // a large message's buffer is not kept
    else
        link.message.resize(0); // a small one is, for the next message
    return 0;
}

int LwsWebSocketClient::Service::writeNext(Link& link, lws* wsi) {
    if (link.outgoing.empty())
        return 0;
    Outgoing frame = std::move(link.outgoing.front());
    link.outgoing.pop_front();
    switch (frame.kind) {
    case Kind::Text: {
        const auto size = static_cast<size_t>(frame.data.size() - LWS_PRE);
        auto* payload = reinterpret_cast<unsigned char*>(frame.data.data() + LWS_PRE);
        if (lws_write(wsi, payload, size, LWS_WRITE_TEXT) < static_cast<int>(size))
            return -1;
        break;
    }
    case Kind::Ping: {
        unsigned char buffer[LWS_PRE + 1] = {};
        if (lws_write(wsi, buffer + LWS_PRE, 0, LWS_WRITE_PING) < 0)
            return -1;
        break;
    }
    case Kind::Close:
        // The library sends the close frame with this status and waits for the peer's.
        lws_close_reason(wsi, frame.status, nullptr, 0);
        return -1;
    default:
        break;
    }
    if (!link.outgoing.empty())
        lws_callback_on_writable(wsi);
    return 0;
}

void LwsWebSocketClient::Service::end(quint64 id, Link& link, LinkEvent::Kind kind,
                                      const QString& text) {
    if (link.ended)
        return;
    link.ended = true;
    link.outgoing.clear();
    link.message = QByteArray();
    tell({kind, id, text});
}

void LwsWebSocketClient::Service::tell(LinkEvent event) {
    if (m_stopping)
        return;
    LwsWebSocketClient* owner = &m_owner;
    QMetaObject::invokeMethod(
        owner, [owner, event = std::move(event)] { owner->onLinkEvent(event); },
        Qt::QueuedConnection);
}

LwsWebSocketClient::LwsWebSocketClient(WebSocketTimings timings, QObject* parent)
    : WebSocketClient(parent)
    , m_timings(timings) {
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_timings.connectTimeout);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { failAttempt(addressed(kTimedOut)); });

    m_pingTimer.setInterval(m_timings.pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, &LwsWebSocketClient::sendPing);

    m_pongTimer.setSingleShot(true);
    m_pongTimer.setInterval(m_timings.pongTimeout);
    connect(&m_pongTimer, &QTimer::timeout, this, [this] {
        report(&WebSocketClient::errorOccurred, QStringLiteral("HeartBeat Timeout exceeded."));
    });

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(m_timings.closeGrace);
    connect(&m_closeTimer, &QTimer::timeout, this, &LwsWebSocketClient::finishLiveConnection);
}

LwsWebSocketClient::~LwsWebSocketClient() {
    discardLink();
    m_service.reset(); // stops and joins the service thread
}

void LwsWebSocketClient::open(const QString& host, int port) {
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
    if (!m_service)
        m_service = Service::start(*this, m_timings);
    if (!m_service) {
        failAttemptLater(addressed(QStringLiteral("WebSocket 库无法启动")));
        return;
    }

    m_link = ++m_lastLink;
    m_connectTimer.start();
    QHostAddress literal;
    if (literal.setAddress(host)) {
        m_addresses = {literal};
        connectToNextAddress();
        return;
    }
    // The name is looked up by Qt's resolver threads, never on the service thread, which
    // stays free to end connections at once.
    m_lookupId = QHostInfo::lookupHost(host, this, [this, link = m_link](const QHostInfo& info) {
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

// Connects to the first address not tried yet: a name may stand for several (IPv6 and IPv4),
// and only one of them may have the server.
void LwsWebSocketClient::connectToNextAddress() {
    m_address = m_addresses.takeFirst();
    QUrl authority;
    authority.setHost(m_host);
    authority.setPort(m_port);
    m_service->connectTo(m_link, m_address.toString(), m_port,
                         authority.authority(QUrl::FullyEncoded).toUtf8());
}

void LwsWebSocketClient::close() {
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
        m_service->close(m_link);
    }
    if (!m_closeTimer.isActive())
        m_closeTimer.start();
}

void LwsWebSocketClient::sendText(const QString& text) {
    if (m_link && m_open && !m_closing)
        m_service->sendText(m_link, text.toUtf8());
}

void LwsWebSocketClient::sendPing() {
    if (!m_link || !m_open || m_closing)
        return;
    m_service->ping(m_link);
    if (!m_pongTimer.isActive())
        m_pongTimer.start();
}

void LwsWebSocketClient::onLinkEvent(const LinkEvent& event) {
    if (event.link != m_link)
        return; // a connection let go already
    switch (event.kind) {
    case LinkEvent::Kind::Connected:
        m_connectTimer.stop();
        m_open = true;
        m_peerAddress = m_address.toString();
        m_peerPort = static_cast<quint16>(m_port);
        m_pingTimer.start();
        report(&WebSocketClient::connected);
        break;
    case LinkEvent::Kind::Message:
        report(&WebSocketClient::textMessageReceived, event.text);
        break;
    case LinkEvent::Kind::Pong:
        m_pongTimer.stop();
        break;
    case LinkEvent::Kind::TooLarge: {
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
    case LinkEvent::Kind::ConnectFailed:
        if (m_addresses.isEmpty()) {
            diagnoseConnectFailure(event.text);
        } else {
            m_link = ++m_lastLink; // the next address is a connection of its own
            connectToNextAddress();
        }
        break;
    case LinkEvent::Kind::Failed:
        failAttempt(addressed(event.text));
        break;
    case LinkEvent::Kind::Closed:
        if (m_open)
            finishLiveConnection();
        else
            failAttempt(addressed(kClosedDuringHandshake));
        break;
    }
}

void LwsWebSocketClient::diagnoseConnectFailure(const QString& libraryReason) {
    // libwebsockets 4.1 reads the failed socket's error and reports only "Unable to connect".
    // The operating system's reason comes from one more TCP connect to the same address, which
    // fails the same way (refused, unreachable); it sends nothing. The connect time-out still
    // runs.
    m_probe = new QTcpSocket(this);
    m_probe->setProxy(QNetworkProxy::NoProxy);
    connect(m_probe, &QAbstractSocket::errorOccurred, this,
            [this] { failAttempt(addressed(SystemError::explained(m_probe->errorString()))); });
    connect(m_probe, &QAbstractSocket::connected, this, [this, libraryReason] {
        failAttempt(addressed(SystemError::beside(QStringLiteral("无法连接"), libraryReason)));
    });
    m_probe->connectToHost(m_address, static_cast<quint16>(m_port));
}

void LwsWebSocketClient::failAttempt(const QString& reason) {
    discardLink();
    m_active = false;
    report(&WebSocketClient::exceptionOccurred, reason);
    report(&WebSocketClient::errorOccurred, reason);
}

void LwsWebSocketClient::failAttemptLater(const QString& reason) {
    // Reported from the event loop, as every other failure is, never from inside open().
    QMetaObject::invokeMethod(
        this,
        [this, reason, attempt = currentAttempt()] {
            if (attempt == currentAttempt() && m_active && !m_link)
                failAttempt(reason);
        },
        Qt::QueuedConnection);
}

void LwsWebSocketClient::finishLiveConnection() {
    if (!m_link)
        return;
    discardLink();
    report(&WebSocketClient::disconnected);
}

void LwsWebSocketClient::discardLink() {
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
    if (m_link && m_service)
        m_service->abort(m_link);
    m_link = 0;
    m_addresses.clear();
    m_open = false;
    m_closing = false;
    m_peerAddress.clear();
    m_peerPort = 0;
}

QString LwsWebSocketClient::addressed(const QString& reason) const {
    return m_host + u':' + QString::number(m_port) + QStringLiteral(": ") + reason;
}
