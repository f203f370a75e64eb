#pragma once

#include "support/LoopbackSockets.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

// A receipt printer on 127.0.0.1 (or ::1) that behaves as real ones do, one connection after the
// other, on a thread of its own: it answers the status requests DLE EOT n at the start of a
// connection with the bytes it was given (or, without any, stays silent), may send bytes of its
// own (a greeting, an automatic status block before its answers), may answer late, read slowly
// through a small receive buffer, hang up part-way through a page or stop reading, and records
// what it receives and how the connection ended.
//
//   StatusPrinter printer({.hangUpAfter = 2000, .receiveBufferBytes = 4096});
//   ... print to printer.port() ...
//   EXPECT_EQ(printer.waitForEnd(), StatusPrinter::End::HungUp);
class StatusPrinter final {
public:
    struct Behaviour {
        std::map<int, char> answers{}; // the byte answering DLE EOT n, per n; empty: no answer
        QByteArray greeting{};         // sent as each connection opens
        QByteArray beforeAnswers{};    // sent before each batch of answers
        int answerDelayMs = 0;         // how late the answers go out
        // After this many bytes the printer closes (the rest unread: the system resets).
        qsizetype hangUpAfter = -1;
        // After this many bytes the printer reads no more and leaves the connection open.
        qsizetype stopReadingAfter = -1;
        int receiveBufferBytes = 0; // SO_RCVBUF (0: the system's)
        int bytesPerSecond = 0;     // the pace it reads at (0: as fast as bytes come)
        bool ipv6 = false;          // listens on ::1
        // After the client's end the printer keeps its own side open until the next connection
        // comes (a printer that never hangs up).
        bool holdsUntilNextConnection = false;
        // The port to listen on (0: an ephemeral one), or a RefusedPort::forALaterServer()'s.
        std::uint16_t port = 0;
    };
    // How the open or last connection ended.
    enum class End {
        Open,    // not yet
        Orderly, // the client ended it (FIN) and every byte was read
        Reset,   // the client reset it
        HungUp,  // the printer hung up (hangUpAfter)
    };

    explicit StatusPrinter(Behaviour behaviour);
    explicit StatusPrinter(std::map<int, char> answers, QByteArray greeting = {})
        : StatusPrinter(Behaviour{.answers = std::move(answers), .greeting = std::move(greeting)}) {
    }
    ~StatusPrinter();
    StatusPrinter(const StatusPrinter&) = delete;
    StatusPrinter& operator=(const StatusPrinter&) = delete;

    [[nodiscard]] bool listening() const { return m_listener.listening(); }
    [[nodiscard]] std::uint16_t port() const { return m_listener.port(); }
    // What the open or last connection delivered.
    [[nodiscard]] QByteArray received() const;
    // The client's port of the open or last connection (0 before the first).
    [[nodiscard]] std::uint16_t clientPort() const;
    // What each ended connection delivered, in order (status requests included).
    [[nodiscard]] QList<QByteArray> deliveries() const;
    // The answers from the next request on (a printer whose paper was replaced).
    void setAnswers(std::map<int, char> answers);
    // Connections accepted so far.
    [[nodiscard]] int connections() const;
    // Waits until `count` connections were accepted; false after `timeoutMs`.
    [[nodiscard]] bool waitForConnections(int count, int timeoutMs = 10'000) const;
    // Waits until the connection has delivered `bytes`; false after `timeoutMs`.
    [[nodiscard]] bool waitForBytes(qsizetype bytes, int timeoutMs = 10'000) const;
    // Waits until the open or last connection has ended; Open after `timeoutMs`.
    [[nodiscard]] End waitForEnd(int timeoutMs = 10'000) const;

private:
    void run();
    // Serves one connection; how it ended.
    End serve(int fd);
    // Answers the requests that lead the stream; what to send.
    QByteArray answersToNewRequests();

    Behaviour m_behaviour;
    TestSockets::WakeableListener m_listener;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QByteArray m_received;
    QList<QByteArray> m_deliveries;
    qsizetype m_scanned = 0;
    bool m_pageBegun = false;
    std::uint16_t m_clientPort = 0;
    int m_connections = 0;
    End m_end = End::Open;
    std::thread m_thread;
};
