/*
 * Plays a printer on one worker thread that takes connections in turn: run() accepts, sends the
 * greeting and hands the socket to serve(), which reads at the set pace and answers status
 * requests until the connection ends. What arrives is recorded under m_mutex, and m_changed wakes
 * the test's wait methods after each change. The received bytes and the scan state belong to one
 * connection and start afresh with the next; finished ones are kept in m_deliveries. The
 * destructor wakes the thread out of its waits before joining it.
 */
#include "support/StatusPrinter.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// The cast cuts off fractions, so one millisecond is added: with 4.7 ms left the result is 5, and
// poll() does not return just before the time and spin. A time well past gives 0.
int msUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return std::max<int>(0, static_cast<int>(left.count()) + 1);
}

// The family tells which address structure was filled in. Ports are stored in network byte order.
std::uint16_t portOf(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

} // namespace

StatusPrinter::StatusPrinter(Behaviour behaviour)
    : m_behaviour(std::move(behaviour))
    , m_listener(m_behaviour.port, {m_behaviour.ipv6, m_behaviour.receiveBufferBytes}) {
    // A machine without IPv6 leaves listening() false; the test decides.
    if (!m_listener.listening() && !m_behaviour.ipv6)
        qFatal("StatusPrinter: %s", std::strerror(errno));
    // Without a listener no thread is started, which is why the destructor asks joinable().
    if (m_listener.listening())
        m_thread = std::thread([this] { run(); });
}

StatusPrinter::~StatusPrinter() {
    m_listener.wake();
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray StatusPrinter::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

QList<QByteArray> StatusPrinter::deliveries() const {
    std::lock_guard lock(m_mutex);
    return m_deliveries;
}

// The lock is needed because the worker looks answers up while it serves. The other settings are
// read without it and must not change after construction.
void StatusPrinter::setAnswers(std::map<int, char> answers) {
    std::lock_guard lock(m_mutex);
    m_behaviour.answers = std::move(answers);
}

std::uint16_t StatusPrinter::clientPort() const {
    std::lock_guard lock(m_mutex);
    return m_clientPort;
}

int StatusPrinter::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool StatusPrinter::waitForConnections(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_connections >= count; });
}

// Counts the open or last connection only: the bytes start again from none when the next one is
// accepted.
bool StatusPrinter::waitForBytes(qsizetype bytes, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= bytes; });
}

// Until the next connection is accepted this reports the end of the previous one. A test that
// makes several should call waitForConnections() first.
StatusPrinter::End StatusPrinter::waitForEnd(int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_connections > 0 && m_end != End::Open; });
    return m_end;
}

void StatusPrinter::run() {
    while (m_listener.waitForConnection()) {
        sockaddr_storage client{};
        socklen_t length = sizeof client;
        const int fd =
            ::accept4(m_listener.fd(), reinterpret_cast<sockaddr*>(&client), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            // The lock covers only this block, because serve() takes the same mutex itself.
            std::lock_guard lock(m_mutex);
            m_received.clear();
            m_scanned = 0;
            m_pageBegun = false;
            m_clientPort = portOf(client);
            ++m_connections;
            m_end = End::Open;
            m_changed.notify_all();
        }
        if (!m_behaviour.greeting.isEmpty())
            (void)::send(fd, m_behaviour.greeting.constData(), size_t(m_behaviour.greeting.size()),
                         MSG_NOSIGNAL);
        const End end = serve(fd);
        // The delivery and the end are published under one lock, so a test woken by the end also
        // finds the delivery.
        std::lock_guard lock(m_mutex);
        m_deliveries.append(m_received);
        m_end = end;
        m_changed.notify_all();
    }
}

// The caller must hold m_mutex. Scanning goes in steps of three bytes: after 10 04 01 10 04 one
// request is handled and the last two bytes wait for more. The first three bytes that are not a
// request mark the start of the page, and nothing after them is answered, even if it looks like a
// request.
QByteArray StatusPrinter::answersToNewRequests() {
    QByteArray answers;
    while (!m_pageBegun && m_received.size() - m_scanned >= 3) {
        if (m_received.at(m_scanned) != 0x10 || m_received.at(m_scanned + 1) != 0x04) {
            m_pageBegun = true;
            break;
        }
        const auto answer = m_behaviour.answers.find(m_received.at(m_scanned + 2));
        if (answer != m_behaviour.answers.end())
            answers.append(answer->second);
        // A request without a configured answer is passed over too, so the printer stays silent
        // for it and can still answer the next.
        m_scanned += 3;
    }
    return answers.isEmpty() ? answers : QByteArray(m_behaviour.beforeAnswers).append(answers);
}

// Each round works out how much may be read and how long to wait, polls the socket and the wake
// descriptor, sends answers that are due, then reads. It closes the socket on every way out.
StatusPrinter::End StatusPrinter::serve(int fd) {
    char buffer[64 * 1024];
    const Behaviour& b = m_behaviour;
    const auto start = Clock::now();
    qsizetype read = 0;
    QByteArray answers; // due at answersDue
    Clock::time_point answersDue;
    for (;;) {
        // How many bytes the reading pace allows by now, and when the next one is allowed.
        qsizetype capacity = sizeof buffer;
        // -1 waits without limit; pending answers shorten the wait to the moment they are due.
        int timeoutMs = answers.isEmpty() ? -1 : msUntil(answersDue);
        if (b.bytesPerSecond > 0) {
            const auto elapsedMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // The first 1024 bytes are free, then the pace counts. At 1000 bytes per second, after
            // 500 ms with 1200 bytes read, 500 + 1024 - 1200 = 324 more are allowed. When nothing
            // is allowed, the loop looks again after at most 5 ms.
            const qsizetype allowed = qsizetype(elapsedMs) * b.bytesPerSecond / 1000 + 1024 - read;
            capacity = std::min(capacity, allowed);
            if (capacity <= 0)
                timeoutMs = timeoutMs < 0 ? 5 : std::min(timeoutMs, 5);
        }
        // Limits the read so that it stops exactly at the mark: with hangUpAfter 2000 and 1500
        // read, at most 500 are taken.
        if (b.hangUpAfter >= 0)
            capacity = std::min(capacity, b.hangUpAfter - read);
        if (b.stopReadingAfter >= 0)
            capacity = std::min(capacity, b.stopReadingAfter - read);
        // poll() ignores a negative descriptor. Unread bytes then stay in the system's buffer and
        // the loop does not spin on them, but the client's end goes unnoticed as well.
        pollfd entries[2] = {{capacity > 0 ? fd : -1, POLLIN, 0}, {m_listener.wakeFd(), POLLIN, 0}};
        if (::poll(entries, 2, timeoutMs) < 0 && errno != EINTR)
            break;
        // The destructor wants the thread back; the connection is recorded as still Open.
        if (entries[1].revents != 0)
            break;
        if (!answers.isEmpty() && Clock::now() >= answersDue) {
            (void)::send(fd, answers.constData(), size_t(answers.size()), MSG_NOSIGNAL);
            answers.clear();
        }
        if (entries[0].revents == 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, size_t(capacity), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Only waits for the next connection; run() accepts it after this socket is closed.
        if (n == 0 && b.holdsUntilNextConnection)
            (void)m_listener.waitForConnection();
        if (n <= 0) {
            ::close(fd);
            return n == 0 ? End::Orderly : End::Reset;
        }
        read += n;
        {
            std::lock_guard lock(m_mutex);
            m_received.append(buffer, n);
            const QByteArray due = answersToNewRequests();
            if (!due.isEmpty()) {
                // Answers still waiting from an earlier read go out together with these, at the
                // newer time.
                answers += due;
                answersDue = Clock::now() + std::chrono::milliseconds(b.answerDelayMs);
            }
            m_changed.notify_all();
        }
        if (b.hangUpAfter >= 0 && read >= b.hangUpAfter) {
            ::close(fd); // with bytes unread, the system resets the connection
            return End::HungUp;
        }
    }
    ::close(fd);
    return End::Open;
}
