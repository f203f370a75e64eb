/*
 * A background thread accepts a connection, reads its request head, records the target and writes
 * back the reply looked up under that target, then turns to the next. The test's calls and that
 * thread share the reply tables, the target list and the hold and stop flags under one mutex. The
 * thread can block in poll() or on the condition variable, so stopping it takes both a byte in the
 * wake pipe and a notification, and the descriptors are closed only after the join.
 */
#include "LocalHttpServer.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>

namespace {
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Limits each wait for more bytes, not the reading of the whole head.
constexpr int kReadTimeoutMs = 5000;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// send() may take only part of the data: if it accepts 4000 of 10000 bytes, the next call starts
// at offset 4000 with 6000 left. Any error but an interruption ends the sending silently.
// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the test program.
void sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += n;
    }
}
} // namespace

LocalHttpServer::LocalHttpServer() {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() below writes the chosen port back into this
    // structure.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int pipeFds[2] = {-1, -1};
    if (m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipeFds, O_CLOEXEC) != 0)
        qFatal("LocalHttpServer: cannot listen: %s", std::strerror(errno));
    m_port = ntohs(address.sin_port);
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    // Started last, since run() uses the listening socket and the pipe at once.
    m_thread = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    {
        // Setting the flag under the mutex keeps the server thread from missing the notification
        // between testing its condition and going to sleep.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_heldChanged.notify_all();
    // Nobody reads this byte, so the pipe stays readable and every later poll() sees the stop as
    // well.
    const char stop = 'x';
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &stop, 1);
    m_thread.join();
    // No lock is needed here, as the only thread that touches this list has been joined.
    for (int fd : m_heldFds)
        ::close(fd);
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

QString LocalHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

void LocalHttpServer::setReply(const QString& target, const Reply& reply) {
    const std::lock_guard lock(m_mutex);
    m_replies.insert(target, reply);
}

void LocalHttpServer::setFirstReply(const QString& target, const Reply& reply) {
    const std::lock_guard lock(m_mutex);
    m_firstReplies.insert(target, reply);
}

void LocalHttpServer::setHeld(bool on) {
    {
        const std::lock_guard lock(m_mutex);
        m_held = on;
    }
    m_heldChanged.notify_all();
}

void LocalHttpServer::setDefaultReply(const Reply& reply) {
    const std::lock_guard lock(m_mutex);
    m_defaultReply = reply;
}

QStringList LocalHttpServer::requestTargets() const {
    const std::lock_guard lock(m_mutex);
    return m_targets;
}

void LocalHttpServer::run() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before accepting, so a connection that is already queued is not served once the
        // stop has come.
        if (fds[1].revents != 0)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            serve(fd);
    }
}

// Owns `fd` and closes it on every path but one: in never-answer mode it passes to m_heldFds,
// which the destructor closes.
void LocalHttpServer::serve(int fd) {
    QByteArray head;
    if (!readRequestHead(fd, head)) {
        ::close(fd);
        return;
    }
    // Request line: METHOD SP target SP version
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    // "GET /a?b=c HTTP/1.1" gives "/a?b=c"; a line without a space gives an empty target, which is
    // still recorded and answered.
    const QString target = parts.size() >= 2 ? QString::fromUtf8(parts.at(1)) : QString();
    {
        std::unique_lock lock(m_mutex);
        // Recorded before the wait, so a test can see in requestTargets() that a held request has
        // arrived. The wait releases the mutex, which lets setHeld() and the other setters in.
        m_targets.append(target);
        m_heldChanged.wait(lock, [this] { return !m_held || m_stopping; });
        if (m_stopping) {
            lock.unlock();
            ::close(fd);
            return;
        }
    }
    if (m_neverAnswer) {
        m_heldFds.push_back(fd);
        return;
    }
    if (m_replyDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_replyDelayMs.load()));
    const Reply reply = replyFor(target);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                          "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                          "\r\nConnection: close\r\n\r\n";
    response += reply.body;
    sendAll(fd, response);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

bool LocalHttpServer::readRequestHead(int fd, QByteArray& head) const {
    char buffer[4096];
    // Stops at the blank line that ends the head; a request body is not waited for, and bytes of
    // it that came along are ignored.
    while (!head.contains("\r\n\r\n")) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, kReadTimeoutMs) <= 0 || fds[1].revents != 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        head.append(buffer, n);
        if (head.size() > kMaxHeadBytes)
            return false;
    }
    return true;
}

LocalHttpServer::Reply LocalHttpServer::replyFor(const QString& target) {
    const std::lock_guard lock(m_mutex);
    // Lookup and removal happen under one lock. With a first reply A and a regular reply B, three
    // requests get A, B, B. The reply is copied before erase(), which invalidates the iterator.
    if (const auto first = m_firstReplies.constFind(target); first != m_firstReplies.constEnd()) {
        const Reply reply = *first;
        m_firstReplies.erase(first);
        return reply;
    }
    return m_replies.value(target, m_defaultReply);
}
