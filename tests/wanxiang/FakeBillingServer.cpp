/*
 * Accepts connections one after the other on a server thread and appends what each delivers to its
 * own entry in a list, waking the waiting calls after each change. The test's calls share that
 * list, the count of ended connections and the current descriptor with the thread under one mutex.
 * A second thread can feed bytes slowly through the same send path. Entries are never removed, so
 * a connection's index stays valid after it ends.
 */
#include "FakeBillingServer.h"

#include "wanxiang/WanXiangFrame.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

FakeBillingServer::FakeBillingServer(std::uint16_t port, TestSockets::ListenOptions options)
    : m_listener(port, options) {
    if (m_listener.listening())
        m_thread = std::thread([this] { run(); });
}

FakeBillingServer::~FakeBillingServer() {
    if (!m_listener.listening())
        return;
    // The flag ends the trickle loop, though a sleep already begun runs out first. The wake-up
    // must come before the last join, since run() returns only when its wait for a connection
    // reports false.
    m_stopping = true;
    if (m_trickle.joinable())
        m_trickle.join();
    m_listener.wake();
    m_thread.join();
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
    // The index is checked before at(), so waiting for a connection that has not come yet is
    // allowed.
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
    // Held for the whole write, so run() cannot close the descriptor midway and let its number be
    // reused.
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

// Only shuts the socket down: closing the descriptor is left to run(), once serve() has seen the
// end.
void FakeBillingServer::hangUp() {
    std::lock_guard lock(m_mutex);
    if (m_currentFd >= 0)
        ::shutdown(m_currentFd, SHUT_RDWR);
}

void FakeBillingServer::trickle(const QByteArray& bytes, int intervalMs) {
    if (m_trickle.joinable())
        m_trickle.join();
    m_trickled = 0;
    // Ties the loop to one connection, so it stops rather than carry on into a successor. With
    // none yet this is -1, and send() fails at the first byte.
    const int connection = connectionCount() - 1;
    m_trickle = std::thread([this, bytes, intervalMs, connection] {
        for (qsizetype i = 0; i < bytes.size() && !m_stopping; ++i) {
            if (connectionCount() - 1 != connection || !send(bytes.mid(i, 1)))
                return;
            ++m_trickled;
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
    });
}

void FakeBillingServer::hangUpAfterFirstFrame(const QByteArray& reply, bool on) {
    std::lock_guard lock(m_mutex);
    m_hangUpAfterFirstFrame = on;
    m_hangUpReply = reply;
}

// The caller must hold m_mutex, and the entry must exist.
bool FakeBillingServer::firstFrameDone(int connection) const {
    const QByteArray& bytes = m_connections.at(connection);
    if (bytes.size() < WanXiang::kHeaderSize)
        return false;
    const WanXiang::FrameHeader header = WanXiang::decodeHeader(bytes.constData());
    return bytes.size() >= WanXiang::kHeaderSize + qsizetype(header.length);
}

void FakeBillingServer::run() {
    while (m_listener.waitForConnection()) {
        const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            // This scope ends before serve(), which locks the same non-recursive mutex.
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
    while (m_listener.waitReadable(fd)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::lock_guard lock(m_mutex);
        m_connections.last().append(buffer, n);
        m_changed.notify_all();
        if (m_hangUpAfterFirstFrame && firstFrameDone(int(m_connections.size()) - 1)) {
            // Written directly because send() would lock m_mutex, already held here. The result
            // does not matter, as the connection ends either way.
            [[maybe_unused]] const ssize_t sent =
                ::send(fd, m_hangUpReply.constData(), size_t(m_hangUpReply.size()), MSG_NOSIGNAL);
            return;
        }
    }
}
