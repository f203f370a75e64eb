#include "base/LwsServiceThread.h"

#include "base/TlsPeerCheck.h"

#include <QList>
#include <QRegularExpression>

#include <libwebsockets.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// What libwebsockets 4.1 reports for any failed TCP connect; it reads the socket's error itself
// and keeps it.
constexpr char kUnableToConnect[] = "Unable to connect";
// ... and for a TLS handshake that failed for another reason than the certificate.
constexpr char kTlsFailed[] = "connect SSL err";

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

// libwebsockets 4.1 says why it dropped a connection (a protocol error such as "illegal rsv
// bits set") or refused an upgrade ("got bad HTTP response '502'") only in its log, the former at
// the info level. The first lines of a service round are kept as its notes, for an end in the
// same round; only errors and warnings are printed.
thread_local QList<QByteArray> t_roundNotes;
constexpr int kNoteBytes = 200;
constexpr qsizetype kMaxNotes = 16;

void logFromLibrary(int level, const char* line) {
    QByteArray text(line);
    while (text.endsWith('\n'))
        text.chop(1);
    if (t_roundNotes.size() < kMaxNotes)
        t_roundNotes.append(text.left(kNoteBytes));
    if (level & LLL_ERR)
        qWarning("libwebsockets error: %s", text.constData());
    else if (level & LLL_WARN)
        qWarning("libwebsockets: %s", text.constData());
}

// RFC 9110 15: the reason phrases of the statuses a server or a proxy answers an upgrade with.
QString withReasonPhrase(int status) {
    static const std::map<int, const char*> phrases = {
        {301, "Moved Permanently"},
        {302, "Found"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {426, "Upgrade Required"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    const auto it = phrases.find(status);
    return it == phrases.end() ? QString::number(status)
                               : QString::number(status) + u' ' + QLatin1String(it->second);
}

// The status code and reason of a close frame's payload (RFC 6455 5.5.1, 7.4).
QString closeStatusText(const void* in, size_t len) {
    const auto* bytes = static_cast<const unsigned char*>(in);
    if (!in || len < 2)
        return QStringLiteral("没有状态码");
    const int code = (bytes[0] << 8) | bytes[1];
    const QString reason =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes + 2), static_cast<qsizetype>(len - 2))
            .trimmed();
    return reason.isEmpty() ? QString::number(code) : QString::number(code) + u' ' + reason;
}

} // namespace

// The service thread's side: the context, the queue of commands from the owner's thread, and
// the connections, which only the service thread touches.
class LwsServiceThread::Loop {
public:
    enum class Kind { Connect, Text, Ping, Close, Abort };
    struct Command {
        Kind kind;
        quint64 link;
        QByteArray data; // Connect: the address; Text: LWS_PRE bytes, then the message
        QByteArray hostHeader;
        int port = 0;
        QString tlsHost; // Connect: empty for plain TCP
    };

    Loop(const LwsServiceOptions& options, QObject& receiver, EventHandler handler)
        : m_maxMessageBytes(options.maxMessageBytes)
        , m_caFile(options.tls.caFile)
        , m_receiver(&receiver)
        , m_handler(std::move(handler)) {}
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    [[nodiscard]] bool createContext(const LwsServiceOptions& options);
    void startThread() {
        m_thread = std::thread([this] { run(); });
    }
    void post(Command command);

private:
    using Event = WebSocketLinkEvent;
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
        QString dropReason; // why the peer closed, from its close frame
        QByteArray message;
        std::deque<Outgoing> outgoing;
        QString tlsHost;            // the host its certificate must name; empty without TLS
        QString certificateFailure; // why the server's certificate was refused
    };

    void run();
    void execute(Command& command);
    void connectLink(const Command& command);
    void queue(quint64 link, Outgoing frame);
    [[nodiscard]] Link* linkOf(lws* wsi, quint64* id = nullptr);
    int onCallback(lws* wsi, lws_callback_reasons reason, void* in, size_t len);
    int onTlsCallback(lws* wsi, lws_callback_reasons reason, void* user, size_t len);
    void connectionError(quint64 id, Link& link, lws* wsi, const QString& libraryReason);
    int receive(quint64 id, Link& link, lws* wsi, const void* in, size_t len);
    int writeNext(Link& link, lws* wsi);
    void end(quint64 id, Link& link, Event::Kind kind, const QString& text = {});
    void tell(Event event);
    [[nodiscard]] static QString dropReasonOf(const Link& link);
    [[nodiscard]] static int refusedUpgradeStatus(lws* wsi, const QString& libraryReason);
    static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

    const quint64 m_maxMessageBytes;
    const QString m_caFile; // trusted besides the system's CAs, with TLS
    QObject* m_receiver;
    EventHandler m_handler;
    std::mutex m_mutex;
    lws_context* m_context = nullptr; // set to nullptr (under the lock) before it is destroyed
    std::vector<Command> m_commands;
    bool m_stop = false;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
    std::map<quint64, Link> m_links; // the service thread's own
};

bool LwsServiceThread::Loop::createContext(const LwsServiceOptions& options) {
    static std::once_flag logSetUp;
    std::call_once(logSetUp, [] {
        lws_set_log_level(LLL_ERR | LLL_WARN | LLL_NOTICE | LLL_INFO, logFromLibrary);
    });

    static const lws_protocols protocols[] = {
        {kProtocolName, &Loop::callback, 0, kReceiveChunkBytes, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    // No LWS_SERVER_OPTION_VALIDATE_UTF8: the client parser checks text frames only with it, and
    // the link reads text that is not UTF-8. No extensions: no permessage-deflate is offered.
    // With TLS the client context trusts the system's CAs and the CA file, which the callback
    // LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS adds while the context is made.
    info.options = options.tls.on ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0;
    info.extensions = nullptr;
    // No proxy. Without a proxy address of its own the library takes one from the http_proxy
    // environment variable; an address with port 0 is none.
    info.http_proxy_address = ":0";
    info.http_proxy_port = 0;
    info.gid = -1;
    info.uid = -1;
    info.fd_limit_per_thread = kFdLimit;
    info.timeout_secs = static_cast<unsigned>(options.backstopSeconds);
    info.connect_timeout_secs = static_cast<unsigned>(options.backstopSeconds);
    info.user = this;
    m_context = lws_create_context(&info);
    return m_context != nullptr;
}

LwsServiceThread::Loop::~Loop() {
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

void LwsServiceThread::Loop::post(Command command) {
    const std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
    if (m_context)
        lws_cancel_service(m_context);
}

void LwsServiceThread::Loop::run() {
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
        t_roundNotes.clear();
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

void LwsServiceThread::Loop::execute(Command& command) {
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

void LwsServiceThread::Loop::connectLink(const Command& command) {
    Link link;
    link.tlsHost = command.tlsHost;
    m_links.emplace(command.link, std::move(link));
    lws_client_connect_info info;
    std::memset(&info, 0, sizeof info);
    info.context = m_context;
    info.address = command.data.constData();
    info.port = command.port;
    // The library's own checks of the chain and the host name stay on (never
    // LCCSCF_ALLOW_SELFSIGNED or LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK), and every certificate
    // passes through LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION as well.
    info.ssl_connection = command.tlsHost.isEmpty() ? 0 : LCCSCF_USE_SSL;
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
            end(command.link, it->second, Event::Kind::ConnectFailed,
                QString::fromLatin1(kUnableToConnect));
        m_links.erase(it);
    }
}

void LwsServiceThread::Loop::queue(quint64 link, Outgoing frame) {
    Link& target = m_links.at(link);
    target.outgoing.push_back(std::move(frame));
    lws_callback_on_writable(target.wsi);
}

LwsServiceThread::Loop::Link* LwsServiceThread::Loop::linkOf(lws* wsi, quint64* id) {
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

int LwsServiceThread::Loop::callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                                     size_t len) {
    if (!wsi)
        return 0;
    auto* self = static_cast<Loop*>(lws_context_user(lws_get_context(wsi)));
    if (!self)
        return 0;
    if (reason == LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS ||
        reason == LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION)
        return self->onTlsCallback(wsi, reason, user, len);
    return self->onCallback(wsi, reason, in, len);
}

int LwsServiceThread::Loop::onTlsCallback(lws* wsi, lws_callback_reasons reason, void* user,
                                          size_t len) {
    if (reason == LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS) {
        // `user` is the client SSL_CTX; a CA file that cannot be used fails the context.
        return Tls::trustForClient(static_cast<ssl_ctx_st*>(user), m_caFile) ? 0 : 1;
    }
    // One certificate of the server's chain: `user` is the X509_STORE_CTX, `len` OpenSSL's
    // verdict; 0 lets it pass. A connection without TLS has no certificate to pass.
    Link* link = linkOf(wsi);
    if (!link || link->tlsHost.isEmpty())
        return 1;
    return Tls::checkServerCertificate(static_cast<x509_store_ctx_st*>(user), len != 0,
                                       link->tlsHost, link->certificateFailure)
               ? 0
               : 1;
}

int LwsServiceThread::Loop::onCallback(lws* wsi, lws_callback_reasons reason, void* in,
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
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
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
            tell({Event::Kind::Connected, id, {}});
        return 0;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return receive(id, *link, wsi, in, len);
    case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
        if (!link->ended)
            tell({Event::Kind::Pong, id, {}});
        return 0;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return writeNext(*link, wsi);
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        connectionError(
            id, *link, wsi,
            in ? QString::fromUtf8(static_cast<const char*>(in), static_cast<qsizetype>(len))
               : QString());
        return 0;
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        if (!link->closing)
            link->dropReason =
                QStringLiteral("服务器关闭了连接 (%1)").arg(closeStatusText(in, len));
        return 0;
    case LWS_CALLBACK_CLIENT_CLOSED:
        end(id, *link, Event::Kind::Closed, dropReasonOf(*link));
        return 0;
    case LWS_CALLBACK_WSI_DESTROY:
        // The last word on a connection: one that ended without saying so still ends.
        if (!link->ended)
            end(id, *link, link->established ? Event::Kind::Closed : Event::Kind::Failed,
                link->established ? dropReasonOf(*link) : QString());
        lws_set_opaque_user_data(wsi, nullptr);
        m_links.erase(id);
        return 0;
    default:
        return 0;
    }
}

void LwsServiceThread::Loop::connectionError(quint64 id, Link& link, lws* wsi,
                                             const QString& libraryReason) {
    if (!link.certificateFailure.isEmpty()) // the library says no more than "SSL err"
        end(id, link, Event::Kind::Failed, link.certificateFailure);
    else if (libraryReason == QLatin1String(kUnableToConnect))
        end(id, link, Event::Kind::ConnectFailed, libraryReason);
    else if (!link.tlsHost.isEmpty() && libraryReason.startsWith(QLatin1String(kTlsFailed)))
        end(id, link, Event::Kind::Failed, QStringLiteral("TLS 握手失败"));
    else if (const int status = refusedUpgradeStatus(wsi, libraryReason); status != 0)
        end(id, link, Event::Kind::Failed,
            QStringLiteral("WebSocket 升级被拒绝 : HTTP ") + withReasonPhrase(status));
    else if (libraryReason.startsWith(QLatin1String("HS: ")))
        end(id, link, Event::Kind::Failed,
            QStringLiteral("WebSocket 握手失败 (%1)").arg(libraryReason.mid(4)));
    else
        end(id, link, Event::Kind::Failed); // closed during the handshake
}

int LwsServiceThread::Loop::receive(quint64 id, Link& link, lws* wsi, const void* in, size_t len) {
    if (link.discarding || link.ended)
        return 0;
    if (!link.inMessage) {
        link.inMessage = true;
        link.binary = lws_frame_is_binary(wsi) != 0;
        link.message.resize(0);
    }
    // What this piece brings and what the frame header still announces, against the bound.
    const auto bound = static_cast<qsizetype>(m_maxMessageBytes);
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
        tell({Event::Kind::TooLarge, id, {}});
        return 0;
    }
    if (!lws_is_final_fragment(wsi))
        return 0;
    link.inMessage = false;
    if (!link.binary) // the IM link reads text; binary messages are not part of it
        tell({Event::Kind::Message, id, QString::fromUtf8(link.message)});
    if (link.message.capacity() > static_cast<qsizetype>(kReceiveChunkBytes))
        link.message = QByteArray(); // a large message's buffer is not kept
    else
        link.message.resize(0); // a small one is, for the next message
    return 0;
}

int LwsServiceThread::Loop::writeNext(Link& link, lws* wsi) {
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

void LwsServiceThread::Loop::end(quint64 id, Link& link, Event::Kind kind, const QString& text) {
    if (link.ended)
        return;
    link.ended = true;
    link.outgoing.clear();
    link.message = QByteArray();
    tell({kind, id, text});
}

// Why an open connection ended, for the log: empty when the link closed it; the peer's close
// status, or the library's note of the round (a protocol error), or a plain drop.
QString LwsServiceThread::Loop::dropReasonOf(const Link& link) {
    if (link.closing)
        return {};
    if (!link.dropReason.isEmpty())
        return link.dropReason;
    // The parser words a protocol error plainly; the library's other lines name the function
    // they come from ("rops_handle_POLLIN_ws: ...") and tell of the drop, not of its cause.
    static const QRegularExpression fromAFunction(QStringLiteral("^[A-Za-z0-9_]+: "));
    for (const QByteArray& note : std::as_const(t_roundNotes)) {
        const QString text = QString::fromUtf8(note);
        if (!fromAFunction.match(text).hasMatch())
            return QStringLiteral("连接断开 (%1)").arg(text);
    }
    return QStringLiteral("连接断开，没有关闭帧");
}

// The HTTP status of an upgrade answered with something other than 101, 0 when it was not.
int LwsServiceThread::Loop::refusedUpgradeStatus(lws* wsi, const QString& libraryReason) {
    if (libraryReason != QLatin1String("HS: ws upgrade response not 101"))
        return 0;
    char status[8] = {};
    if (lws_hdr_copy(wsi, status, sizeof status, WSI_TOKEN_HTTP) > 0)
        return std::atoi(status);
    static const QRegularExpression badResponse(QStringLiteral("bad HTTP response '(\\d{3})'"));
    for (const QByteArray& note : std::as_const(t_roundNotes)) {
        const QRegularExpressionMatch match = badResponse.match(QString::fromUtf8(note));
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return 0;
}

void LwsServiceThread::Loop::tell(Event event) {
    if (m_stopping)
        return;
    // The handler runs on the receiver's thread; Qt drops the call if the receiver is gone.
    QMetaObject::invokeMethod(
        m_receiver, [handler = m_handler, event = std::move(event)] { handler(event); },
        Qt::QueuedConnection);
}

std::unique_ptr<LwsServiceThread> LwsServiceThread::start(const LwsServiceOptions& options,
                                                          QObject& receiver, EventHandler handler) {
    auto loop = std::make_unique<Loop>(options, receiver, std::move(handler));
    if (!loop->createContext(options))
        return nullptr;
    loop->startThread();
    return std::unique_ptr<LwsServiceThread>(new LwsServiceThread(std::move(loop)));
}

LwsServiceThread::LwsServiceThread(std::unique_ptr<Loop> loop)
    : m_loop(std::move(loop)) {}

LwsServiceThread::~LwsServiceThread() = default;

void LwsServiceThread::connectTo(quint64 link, const QString& address, int port,
                                 const QByteArray& hostHeader, const QString& tlsHost) {
    m_loop->post({Loop::Kind::Connect, link, address.toUtf8(), hostHeader, port, tlsHost});
}

void LwsServiceThread::sendText(quint64 link, const QByteArray& utf8) {
    // libwebsockets writes the frame header into the LWS_PRE bytes before the payload.
    QByteArray buffer(LWS_PRE + utf8.size(), Qt::Uninitialized);
    std::memcpy(buffer.data() + LWS_PRE, utf8.constData(), static_cast<size_t>(utf8.size()));
    m_loop->post({Loop::Kind::Text, link, std::move(buffer), {}, 0, {}});
}

void LwsServiceThread::ping(quint64 link) {
    m_loop->post({Loop::Kind::Ping, link, {}, {}, 0, {}});
}

void LwsServiceThread::close(quint64 link) {
    m_loop->post({Loop::Kind::Close, link, {}, {}, 0, {}});
}

void LwsServiceThread::abort(quint64 link) {
    m_loop->post({Loop::Kind::Abort, link, {}, {}, 0, {}});
}
