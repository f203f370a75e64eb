#include "TcpSink.h"

#include "LoopbackSockets.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Closes with a reset instead of an orderly end, as a printer that is switched off would.
void resetConnection(int fd) {
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

} // namespace

TcpSink::TcpSink(qsizetype closeAfterBytes)
    : m_closeAfterBytes(closeAfterBytes) {
    m_listenFd = TestSockets::listenOnLoopback(m_port);
    if (m_listenFd < 0)
        qFatal("TcpSink: cannot listen: %s", std::strerror(errno));
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        qFatal("TcpSink: no pipe: %s", std::strerror(errno));
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_thread = std::thread([this] { run(); });
}

TcpSink::~TcpSink() {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &wake, 1);
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

std::uint16_t TcpSink::refusedPort() {
    std::uint16_t port = 0;
    ::close(TestSockets::listenOnLoopback(port));
    return port;
}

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
    while (TestSockets::waitReadable(m_listenFd, m_wakeRead)) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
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
    while (TestSockets::waitReadable(fd, m_wakeRead)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        append(buffer, n);
        received += n;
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
