#pragma once

#include "support/LoopbackSockets.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

// A receipt printer on 127.0.0.1 that answers the status requests DLE EOT n at the start of a
// connection with the bytes it was given (or, without any, stays silent), records what it
// receives, and may greet every connection with bytes of its own (a printer that chatters).
// One connection after the other, on a thread of its own.
class StatusPrinter final {
public:
    // `answers`: the byte answering DLE EOT n, per n; empty: no answer at all.
    explicit StatusPrinter(std::map<int, char> answers, QByteArray greeting = {});
    ~StatusPrinter();
    StatusPrinter(const StatusPrinter&) = delete;
    StatusPrinter& operator=(const StatusPrinter&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_listener.port(); }
    // What the open or last connection delivered.
    [[nodiscard]] QByteArray received() const;
    // The client's port of the open or last connection (0 before the first).
    [[nodiscard]] std::uint16_t clientPort() const;
    // Waits until the connection has delivered `bytes`; false after `timeoutMs`.
    [[nodiscard]] bool waitForBytes(qsizetype bytes, int timeoutMs = 10'000) const;

private:
    void run();
    void serve(int fd);

    std::map<int, char> m_answers;
    QByteArray m_greeting;
    TestSockets::WakeableListener m_listener;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QByteArray m_received;
    std::uint16_t m_clientPort = 0;
    std::thread m_thread;
};
