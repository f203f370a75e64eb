/*
 * Imitates a status-answering printer with a socket server on its own thread. The run loop accepts
 * one client at a time and hands it to serve, which records the incoming bytes and answers the
 * requests leading the stream. The bytes and the client's port are shared with the test's thread
 * under one mutex, and a condition variable announces new data.
 */
#include "StatusPrinter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

StatusPrinter::StatusPrinter(std::map<int, char> answers, QByteArray greeting)
    : m_answers(std::move(answers))
    , m_greeting(std::move(greeting)) {
    if (!m_listener.listening())
        qFatal("StatusPrinter: %s", std::strerror(errno));
    // Started last, because run uses the other members at once.
    m_thread = std::thread([this] { run(); });
}

StatusPrinter::~StatusPrinter() {
    // The wake must come before the join, which returns only when the waiting loops of the thread
    // have ended.
    m_listener.wake();
    m_thread.join();
}

QByteArray StatusPrinter::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::uint16_t StatusPrinter::clientPort() const {
    std::lock_guard lock(m_mutex);
    return m_clientPort;
}

bool StatusPrinter::waitForBytes(qsizetype bytes, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= bytes; });
}

void StatusPrinter::run() {
    while (m_listener.waitForConnection()) {
        sockaddr_in client{};
        socklen_t length = sizeof client;
        const int fd =
            ::accept4(m_listener.fd(), reinterpret_cast<sockaddr*>(&client), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            // Cleared together with the port change, so both describe the same connection.
            m_received.clear();
            m_clientPort = ntohs(client.sin_port);
        }
        if (!m_greeting.isEmpty())
            (void)::send(fd, m_greeting.constData(), size_t(m_greeting.size()), MSG_NOSIGNAL);
        serve(fd);
    }
}

void StatusPrinter::serve(int fd) {
    char buffer[64 * 1024];
    qsizetype scanned = 0; // requests are answered while they lead the stream
    bool pageBegun = false;
    while (m_listener.waitReadable(fd)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        QByteArray answers;
        {
            std::lock_guard lock(m_mutex);
            m_received.append(buffer, n);
            // A request may arrive in pieces: after 10 04 01 10 04 the first three bytes are
            // answered and the other two wait for the next read.
            while (!pageBegun && m_received.size() - scanned >= 3) {
                if (m_received.at(scanned) != 0x10 || m_received.at(scanned + 1) != 0x04) {
                    // Final for this connection, so a 10 04 later inside page data is not taken
                    // for a request.
                    pageBegun = true;
                    break;
                }
                const auto answer = m_answers.find(m_received.at(scanned + 2));
                if (answer != m_answers.end())
                    answers.append(answer->second);
                // A request without a configured answer is passed over too, in silence.
                scanned += 3;
            }
            m_changed.notify_all();
        }
        if (!answers.isEmpty())
            (void)::send(fd, answers.constData(), size_t(answers.size()), MSG_NOSIGNAL);
    }
    ::close(fd);
}
