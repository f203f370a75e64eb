#pragma once

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A local stand-in for the billing server: listens on 127.0.0.1, serves one connection after
// the other on a thread of its own, records what each connection delivered and lets the test
// send to the current connection or hang it up from any thread.
class FakeBillingServer final {
public:
    // Port 0: an ephemeral port. A fixed port that is taken leaves listening() false.
    explicit FakeBillingServer(std::uint16_t port = 0);
    ~FakeBillingServer();
    FakeBillingServer(const FakeBillingServer&) = delete;
    FakeBillingServer& operator=(const FakeBillingServer&) = delete;

    [[nodiscard]] bool listening() const { return m_listenFd >= 0; }
    [[nodiscard]] std::uint16_t port() const { return m_port; }

    [[nodiscard]] int connectionCount() const;
    [[nodiscard]] QByteArray received(int connection) const;
    // Waits until connection `connection` has delivered at least `count` bytes.
    [[nodiscard]] bool waitForBytes(int connection, qsizetype count, int timeoutMs = 5000) const;
    // Waits until `count` connections have ended.
    [[nodiscard]] bool waitForEnded(int count, int timeoutMs = 5000) const;

    // Writes to the current connection; false when there is none.
    bool send(const QByteArray& bytes);
    // Ends the current connection from the server's side.
    void hangUp();

private:
    void run();
    void serve(int fd);

    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<QByteArray> m_connections;
    int m_ended = 0;
    int m_currentFd = -1;
    std::thread m_thread;
};
