#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A printer on 127.0.0.1 for the latency benchmarks: reads every connection, one after the
// other, on a thread of its own, and stamps when a connection's first byte and the last byte of
// `jobBytes` (a whole job) arrived. The stamps are the kernel's receive times (SO_TIMESTAMPNS),
// so they tell when the bytes reached the printer however late this thread is scheduled on a
// busy machine, and a receive buffer that holds a whole receipt keeps the sender from waiting
// for this thread: a printer that takes the bytes as fast as they come. With `statusRequestBytes`
// it answers the status request that opens each connection (that many bytes, three requests)
// with three "well" bytes, as a printer on the shop's LAN does.
class StampingSink final {
public:
    using SteadyClock = std::chrono::steady_clock;
    struct Job {
        SteadyClock::time_point firstByte;
        SteadyClock::time_point lastByte;
    };

    explicit StampingSink(qint64 jobBytes, qint64 statusRequestBytes = 0)
        : m_jobBytes(jobBytes)
        , m_statusRequestBytes(statusRequestBytes) {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int receiveBuffer = 1 << 20; // the kernel caps it at net.core.rmem_max
        (void)::setsockopt(m_listenFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listenFd, 8) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StampingSink() {
        m_stop = true;
        ::shutdown(m_listenFd, SHUT_RDWR);
        m_thread.join();
        ::close(m_listenFd);
    }
    StampingSink(const StampingSink&) = delete;
    StampingSink& operator=(const StampingSink&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

    // Waits for the next whole job; false when none came within `timeout` (the job is lost).
    [[nodiscard]] bool waitForJob(Job& job,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        if (!m_done.wait_for(lock, timeout, [this] { return m_jobs.size() > m_taken; }))
            return false;
        job = m_jobs[m_taken++];
        return true;
    }

private:
    void run() {
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            const int on = 1;
            (void)::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            qint64 received = 0;
            Job job;
            for (;;) {
                // The first read takes one byte: its stamp is that byte's arrival.
                SteadyClock::time_point arrival;
                const ssize_t n =
                    receive(fd, buffer.data(), received == 0 ? 1 : buffer.size(), arrival);
                if (n <= 0)
                    break;
                if (received == 0)
                    job.firstByte = arrival;
                const qint64 before = received;
                received += n;
                if (m_statusRequestBytes > 0 && before < m_statusRequestBytes &&
                    received >= m_statusRequestBytes)
                    (void)::send(fd, "\x12\x12\x12", 3, MSG_NOSIGNAL);
                if (received == m_jobBytes) {
                    job.lastByte = arrival;
                    const std::lock_guard lock(m_mutex);
                    m_jobs.push_back(job);
                    m_done.notify_all();
                }
            }
            ::close(fd);
        }
    }

    // recv() that also gives the kernel's arrival time of the last byte read, on the steady
    // clock (the kernel stamps on the real-time clock; the two differ by a constant here).
    static ssize_t receive(int fd, char* data, size_t size, SteadyClock::time_point& arrival) {
        iovec piece{data, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &message, 0);
        timespec realNow{};
        ::clock_gettime(CLOCK_REALTIME, &realNow);
        const auto steadyNow = SteadyClock::now();
        arrival = steadyNow;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
                continue;
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const auto late = std::chrono::seconds(realNow.tv_sec - stamp.tv_sec) +
                              std::chrono::nanoseconds(realNow.tv_nsec - stamp.tv_nsec);
            arrival = steadyNow - std::chrono::duration_cast<SteadyClock::duration>(late);
        }
        return n;
    }

    qint64 m_jobBytes;
    qint64 m_statusRequestBytes;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<Job> m_jobs;
    size_t m_taken = 0;
    std::thread m_thread;
};
