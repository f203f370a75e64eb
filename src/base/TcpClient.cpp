#include "base/TcpClient.h"

#include "base/HostName.h"
#include "base/SystemError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

QString osText(int error) {
    return SystemError::text(error);
}

// Milliseconds left until `deadline`, at least 0.
int remainingMs(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll() on one descriptor until `events` arrive or the deadline passes (a negative `timeoutMs`
// waits without limit). Returns the revents, 0 on time-out, -1 on failure (errno set).
int pollFor(int fd, short events, int timeoutMs) {
    const bool unlimited = timeoutMs < 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, unlimited ? -1 : remainingMs(deadline));
        if (ready > 0)
            return entry.revents;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// One poll() of at most `timeoutUs` microseconds (a pause shorter than poll()'s millisecond).
// Returns the revents, 0 on time-out or an interruption, -1 on failure (errno set).
int pollOnceUs(int fd, short events, long timeoutUs) {
    pollfd entry{fd, events, 0};
    const timespec pause{timeoutUs / 1'000'000, (timeoutUs % 1'000'000) * 1000};
    const int ready = ::ppoll(&entry, 1, &pause, nullptr);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    return ready > 0 ? entry.revents : 0;
}

// What one read of bytes that are dropped found.
enum class Dropped { Some, PeerEnded, Failed };

// Reads and drops what the peer has sent so far; Failed leaves errno set.
Dropped dropReceived(int fd) {
    char discard[4096];
    const ssize_t received = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
    if (received == 0)
        return Dropped::PeerEnded;
    if (received < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        return Dropped::Failed;
    return Dropped::Some;
}

// Reads and drops what the peer still sends until it ends its side or `timeoutMs` passes, then
// releases the socket, which then has nothing unread and so ends without a reset.
void drainAndClose(int fd, int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const int events = pollFor(fd, POLLIN, remainingMs(deadline));
        if (events <= 0 || dropReceived(fd) != Dropped::Some)
            break;
    }
    ::close(fd);
}

} // namespace

TcpClient::~TcpClient() {
    close();
}

void TcpClient::report(Status status, const QString& text) const {
    if (m_statusHandler)
        m_statusHandler(status, text);
}

void TcpClient::reportDisconnected() {
    if (!m_disconnectReported.exchange(true))
        report(Status::Disconnected, QStringLiteral("已断开 ") + m_peerName);
}

bool TcpClient::fail(const QString& reason) {
    m_lastError = m_peerName + QStringLiteral(": ") + reason;
    return false;
}

int TcpClient::connectToAddress(const addrinfo& address, int timeoutMs, int& error) {
    const int fd =
        ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    int result = ::connect(fd, address.ai_addr, address.ai_addrlen);
    if (result < 0 && (errno == EINPROGRESS || errno == EINTR)) {
        const int events = pollFor(fd, POLLOUT, timeoutMs);
        if (events == 0) {
            error = ETIMEDOUT;
        } else if (events < 0) {
            error = errno;
        } else {
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
                error = errno;
        }
        result = error == 0 ? 0 : -1;
    } else if (result < 0) {
        error = errno;
    }
    if (result < 0) {
        ::close(fd);
        return -1;
    }
    // A job ends in a few small writes; with Nagle's algorithm each would wait for the
    // peer's delayed acknowledgement of the bytes before it (about 40 ms).
    const int noDelay = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return fd;
}

bool TcpClient::connectTo(const QString& host, std::uint16_t port, int timeoutMs) {
    close();
    m_peerName = host + u':' + QString::number(port);
    if (host.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("没有给出端口 %1 的主机名").arg(port);
        return false;
    }

    report(Status::Resolving, QStringLiteral("正在解析主机名 ") + host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const QByteArray service = QByteArray::number(port);
    const QString name = withoutBrackets(host.trimmed());
    const int lookup =
        ::getaddrinfo(name.toUtf8().constData(), service.constData(), &hints, &addresses);
    if (lookup != 0)
        return fail(lookup == EAI_SYSTEM ? osText(errno) : SystemError::lookupText(lookup));

    report(Status::Connecting, QStringLiteral("正在连接 ") + m_peerName);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    int error = ETIMEDOUT;
    for (const addrinfo* entry = addresses; entry != nullptr; entry = entry->ai_next) {
        const int fd = connectToAddress(*entry, remainingMs(deadline), error);
        if (fd >= 0) {
            m_fd.store(fd);
            break;
        }
        if (remainingMs(deadline) == 0)
            break;
    }
    ::freeaddrinfo(addresses);
    if (!isConnected())
        return fail(osText(error));
    m_disconnectReported.store(false);
    report(Status::Connected, QStringLiteral("已连接 ") + m_peerName);
    return true;
}

bool TcpClient::writeAll(const char* data, qsizetype size) {
    const int fd = m_fd.load();
    if (fd < 0)
        return fail(QStringLiteral("没有连接"));
    qsizetype written = 0;
    while (written < size) {
        const ssize_t sent =
            ::send(fd, data + written, static_cast<size_t>(size - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(osText(errno));
        // The send buffer is full: wait until the peer takes some bytes, but not forever.
        const int events = pollFor(fd, POLLOUT, m_writeTimeoutMs);
        if (events == 0)
            return fail(QStringLiteral("发送超时"));
        if (events < 0)
            return fail(osText(errno));
        // POLLERR or POLLHUP: the next send() reports the reason.
    }
    return true;
}

QString TcpClient::brokenReason(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) < 0)
        return osText(errno);
    // Before our own end of sending, only these two states still deliver (the peer may have
    // ended its side and still read).
    if (info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT)
        return {};
    int error = 0;
    length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0)
        return osText(error);
    return QStringLiteral("连接被对方关闭");
}

bool TcpClient::finishSending(int stallTimeoutMs) {
    const int fd = m_fd.load();
    if (fd < 0)
        return fail(QStringLiteral("没有连接"));
    // Nothing signals an acknowledgement, so the send queue is looked at again after pauses
    // that grow from 20 µs to kLongestPauseUs: a peer on the same network acknowledges within
    // a fraction of a millisecond, a slow one is not asked more than about 60 times a second.
    // Bytes from the peer are read and dropped meanwhile, so that none are left unread at the
    // close.
    constexpr long kFirstPauseUs = 20;
    constexpr long kLongestPauseUs = 16'000;
    long pauseUs = kFirstPauseUs / 2;
    int lastQueued = -1;
    bool peerEnded = false;
    auto stallDeadline = SteadyClock::now();
    for (;;) {
        if (const QString broken = brokenReason(fd); !broken.isEmpty())
            return fail(broken);
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) < 0)
            return fail(osText(errno));
        if (queued == 0)
            break;
        if (queued != lastQueued) {
            lastQueued = queued;
            stallDeadline = SteadyClock::now() + std::chrono::milliseconds(stallTimeoutMs);
        } else if (remainingMs(stallDeadline) == 0) {
            return fail(QStringLiteral("%1 ms 内对方没有确认收到数据，%2 字节没有送到")
                            .arg(stallTimeoutMs)
                            .arg(queued));
        }
        pauseUs = std::min(pauseUs * 2, kLongestPauseUs);
        const int events = pollOnceUs(fd, peerEnded ? 0 : POLLIN,
                                      std::min<long>(pauseUs, remainingMs(stallDeadline) * 1000L));
        if (events < 0)
            return fail(osText(errno));
        if ((events & POLLIN) != 0) {
            const Dropped dropped = dropReceived(fd);
            if (dropped == Dropped::PeerEnded)
                peerEnded = true; // its acknowledgements still come, or a reset
            else if (dropped == Dropped::Failed)
                return fail(osText(errno));
        }
    }
    if (::shutdown(fd, SHUT_WR) < 0)
        return fail(osText(errno));
    return true;
}

TcpClient::ReadResult TcpClient::read(char* buffer, qsizetype capacity, int timeoutMs) {
    const int fd = m_fd.load();
    if (fd < 0)
        return {ReadStatus::Failed, 0, m_peerName + QStringLiteral(": 没有连接")};
    const bool unlimited = timeoutMs < 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    for (;;) {
        const int events = pollFor(fd, POLLIN, unlimited ? -1 : remainingMs(deadline));
        if (events == 0)
            return {ReadStatus::TimedOut, 0, {}};
        if (events < 0)
            return {ReadStatus::Failed, 0, m_peerName + QStringLiteral(": ") + osText(errno)};
        const ssize_t received = ::recv(fd, buffer, static_cast<size_t>(capacity), 0);
        if (received > 0)
            return {ReadStatus::Data, received, {}};
        if (received == 0) {
            reportDisconnected();
            return {ReadStatus::Closed, 0, {}};
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            const QString reason = m_peerName + QStringLiteral(": ") + osText(errno);
            reportDisconnected();
            return {ReadStatus::Failed, 0, reason};
        }
    }
}

void TcpClient::shutdown() {
    const std::lock_guard lock(m_releasing);
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void TcpClient::closeGracefully(int timeoutMs) {
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    (void)::shutdown(fd, SHUT_WR);
    release([timeoutMs](int released) {
        // Waiting for the peer's end holds nobody up: the next job connects at once.
        try {
            std::thread(drainAndClose, released, timeoutMs).detach();
        } catch (const std::system_error&) {
            ::close(released);
        }
    });
}

void TcpClient::close() {
    release([](int released) { ::close(released); });
}

void TcpClient::release(const std::function<void(int)>& closeIt) {
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    const bool reportIt = !m_disconnectReported.load();
    if (reportIt)
        report(Status::Disconnecting, QStringLiteral("正在断开 ") + m_peerName);
    {
        const std::lock_guard lock(m_releasing);
        m_fd.store(-1);
    }
    closeIt(fd);
    if (reportIt)
        reportDisconnected();
}
