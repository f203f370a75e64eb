#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A printer on 127.0.0.1 for the latency benchmarks: reads every connection, one after the
// other, on a thread of its own, and stamps when a connection brings its first byte and when it
// has delivered `jobBytes` (a whole job).
class StampingSink final {
public:
    using SteadyClock = std::chrono::steady_clock;
    struct Job {
        SteadyClock::time_point firstByte;
        SteadyClock::time_point lastByte;
    };

    explicit StampingSink(qint64 jobBytes)
        : m_jobBytes(jobBytes) {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
            qint64 received = 0;
            Job job;
            for (;;) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                if (received == 0)
                    job.firstByte = SteadyClock::now();
                received += n;
                if (received == m_jobBytes) {
                    job.lastByte = SteadyClock::now();
                    const std::lock_guard lock(m_mutex);
                    m_jobs.push_back(job);
                    m_done.notify_all();
                }
            }
            ::close(fd);
        }
    }

    qint64 m_jobBytes;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<Job> m_jobs;
    size_t m_taken = 0;
    std::thread m_thread;
};
