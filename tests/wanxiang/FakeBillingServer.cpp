#include "FakeBillingServer.h"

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

int listenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool waitReadable(int fd, int wakeFd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (::poll(entries, 2, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return entries[1].revents == 0 && entries[0].revents != 0;
}

} // namespace

FakeBillingServer::FakeBillingServer(std::uint16_t port)
    : m_port(port) {
    m_listenFd = listenOnLoopback(m_port);
    if (m_listenFd < 0)
        return;
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        qFatal("FakeBillingServer: no pipe: %s", std::strerror(errno));
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_thread = std::thread([this] { run(); });
}

FakeBillingServer::~FakeBillingServer() {
    if (m_listenFd < 0)
        return;
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &wake, 1);
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

int FakeBillingServer::connectionCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

QByteArray FakeBillingServer::received(int connection) const {
    std::lock_guard lock(m_mutex);
    return m_connections.value(connection);
}

bool FakeBillingServer::waitForBytes(int connection, qsizetype count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return connection >= 0 && m_connections.size() > connection &&
               m_connections.at(connection).size() >= count;
    });
}

bool FakeBillingServer::waitForEnded(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_ended >= count; });
}

bool FakeBillingServer::send(const QByteArray& bytes) {
    std::lock_guard lock(m_mutex);
    if (m_currentFd < 0)
        return false;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_currentFd, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void FakeBillingServer::hangUp() {
    std::lock_guard lock(m_mutex);
    if (m_currentFd >= 0)
        ::shutdown(m_currentFd, SHUT_RDWR);
}

void FakeBillingServer::run() {
    while (waitReadable(m_listenFd, m_wakeRead)) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_connections.append(QByteArray());
            m_currentFd = fd;
            m_changed.notify_all();
        }
        serve(fd);
        std::lock_guard lock(m_mutex);
        m_currentFd = -1;
        ::close(fd);
        ++m_ended;
        m_changed.notify_all();
    }
}

void FakeBillingServer::serve(int fd) {
    char buffer[64 * 1024];
    while (waitReadable(fd, m_wakeRead)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::lock_guard lock(m_mutex);
        m_connections.last().append(buffer, n);
        m_changed.notify_all();
    }
}
