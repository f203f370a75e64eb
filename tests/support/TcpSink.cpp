/*
 * Accepts TCP connections one after the other on a worker thread and keeps the bytes of each in an
 * entry of its own, under a mutex, with a condition variable for waiting tests. After a set number
 * of bytes it can reset the connection. RefusedPort is separate: it holds a bound port that does
 * not listen until told to.
 */
#include "TcpSink.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Closes with a reset instead of an orderly end, as a printer that is switched off would.
void resetConnection(int fd) {
    // Lingering switched on with a time of zero makes close() drop unsent data and send a reset.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

} // namespace

TcpSink::TcpSink(qsizetype closeAfterBytes, std::uint16_t port)
    : m_closeAfterBytes(closeAfterBytes)
    , m_listener(port) {
    if (!m_listener.listening())
        qFatal("TcpSink: cannot listen: %s", std::strerror(errno));
    m_thread = std::thread([this] { run(); });
}

TcpSink::~TcpSink() {
    // The thread may be waiting for a connection or for bytes, so it is woken before the join.
    m_listener.wake();
    m_thread.join();
}

RefusedPort::RefusedPort()
    : RefusedPort(false) {}

RefusedPort RefusedPort::forALaterServer() {
    return RefusedPort(true);
}

// A bound port without a listener refuses connections, and no other program is given it meanwhile.
RefusedPort::RefusedPort(bool shared) {
    m_fd = TestSockets::bindOnLoopback(m_port, shared);
    if (m_fd < 0)
        qFatal("RefusedPort: cannot bind: %s", std::strerror(errno));
}

RefusedPort::~RefusedPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RefusedPort::listen() {
    return m_fd >= 0 && ::listen(m_fd, 16) == 0;
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
RefusedPort::RefusedPort(RefusedPort&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_port(std::exchange(other.m_port, 0)) {}

QList<QByteArray> TcpSink::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

int TcpSink::endedConnections() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool TcpSink::waitForEndedConnections(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_ended >= count; });
}

void TcpSink::run() {
    while (m_listener.waitForConnection()) {
        const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            // The entry must exist before serve() runs, because append() writes to the last one. A
            // connection that sends nothing leaves an empty entry.
            m_connections.append(QByteArray());
        }
        serve(fd);
        std::lock_guard lock(m_mutex);
        ++m_ended;
        m_changed.notify_all();
    }
}

void TcpSink::serve(int fd) {
    char buffer[64 * 1024];
    qsizetype received = 0;
    while (m_listener.waitReadable(fd)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // An orderly end and an error are treated alike; what came before stays recorded.
        if (n <= 0)
            break;
        append(buffer, n);
        received += n;
        // Checked after the whole read is stored, so the entry may hold more than the limit. A
        // negative limit never closes.
        if (m_closeAfterBytes >= 0 && received >= m_closeAfterBytes) {
            resetConnection(fd);
            return;
        }
    }
    ::close(fd);
}

void TcpSink::append(const char* data, qsizetype size) {
    std::lock_guard lock(m_mutex);
    m_connections.last().append(data, size);
    m_changed.notify_all();
}
