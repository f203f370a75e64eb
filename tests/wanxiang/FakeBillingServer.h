#pragma once

#include "support/LoopbackSockets.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A local stand-in for the billing server: listens on 127.0.0.1 (or ::1), serves one connection
// after the other on a thread of its own, records what each connection delivered and lets the test
// send to the current connection or hang it up from any thread. It can also misbehave as a
// hostile server would: trickle bytes one at a time, or hang up after each first frame.
class FakeBillingServer final {
public:
    // Port 0: an ephemeral port. A fixed port that is taken leaves listening() false.
    explicit FakeBillingServer(std::uint16_t port = 0, TestSockets::ListenOptions options = {});
    ~FakeBillingServer();
    FakeBillingServer(const FakeBillingServer&) = delete;
    FakeBillingServer& operator=(const FakeBillingServer&) = delete;

    [[nodiscard]] bool listening() const { return m_listener.listening(); }
    [[nodiscard]] std::uint16_t port() const { return m_listener.port(); }

    [[nodiscard]] int connectionCount() const;
    [[nodiscard]] QByteArray received(int connection) const;
    // Waits until connection `connection` has delivered at least `count` bytes.
    [[nodiscard]] bool waitForBytes(int connection, qsizetype count, int timeoutMs = 20'000) const;
    // Waits until `count` connections have ended.
    [[nodiscard]] bool waitForEnded(int count, int timeoutMs = 20'000) const;

    // Writes to the current connection; false when there is none.
    bool send(const QByteArray& bytes);
    // Ends the current connection from the server's side.
    void hangUp();

    // Sends `bytes` to the current connection one byte every `intervalMs`, from a thread of its
    // own, until all are sent, that connection ends or the server goes.
    void trickle(const QByteArray& bytes, int intervalMs);
    [[nodiscard]] qsizetype trickled() const { return m_trickled; }
    // From now on each connection that has delivered one whole frame gets `reply` and is hung
    // up (a server that takes the login and goes); `on` false ends that.
    void hangUpAfterFirstFrame(const QByteArray& reply, bool on = true);

private:
    void run();
    void serve(int fd);
    [[nodiscard]] bool firstFrameDone(int connection) const;

    TestSockets::WakeableListener m_listener;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<QByteArray> m_connections;
    int m_ended = 0;
    int m_currentFd = -1;
    bool m_hangUpAfterFirstFrame = false;
    QByteArray m_hangUpReply;
    std::atomic<bool> m_stopping{false};
    std::atomic<qsizetype> m_trickled{0};
    std::thread m_trickle;
    std::thread m_thread;
};
