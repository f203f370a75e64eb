#pragma once

#include "LoopbackSockets.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A port on 127.0.0.1 where nothing listens, reserved while the object lives: its socket is bound
// but never listens, so a connection to it is refused at once, and no other socket of this
// machine can bind it (nor an ephemeral bind(0) or connect() be given it) meanwhile.
class RefusedPort final {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(RefusedPort&& other) noexcept;
    RefusedPort& operator=(RefusedPort&&) = delete;
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    // A refused port where a server of the same test (a TcpSink or StatusPrinter given the port)
    // listens later: a printer that comes back.
    [[nodiscard]] static RefusedPort forALaterServer();

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // The port's server comes back: from now on the kernel takes connections and their first
    // bytes (nobody accepts or reads them); false when the socket cannot listen.
    [[nodiscard]] bool listen();

private:
    explicit RefusedPort(bool shared);

    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A local stand-in for a network printer: listens on 127.0.0.1 (an ephemeral port) and records
// the bytes of every connection, one connection after the other, on a thread of its own so a
// blocking client may write from the test's thread. It never sends a byte.
//
//   TcpSink sink;                        // records until the peer closes
//   TcpSink breaking(1000);              // resets each connection after 1000 bytes
//   ... connect to sink.port(), write, close ...
//   ASSERT_TRUE(sink.waitForEndedConnections(1));
//   EXPECT_EQ(sink.connections().at(0), expected);
//
// All member functions may be called from any thread while the sink runs.
class TcpSink final {
public:
    // `closeAfterBytes` >= 0: once a connection has delivered that many bytes (or more, as
    // they come in chunks), the sink resets it while the client is still writing.
    // `port`: the port to listen on (0: an ephemeral one), or a RefusedPort::forALaterServer()'s.
    explicit TcpSink(qsizetype closeAfterBytes = -1, std::uint16_t port = 0);
    ~TcpSink();
    TcpSink(const TcpSink&) = delete;
    TcpSink& operator=(const TcpSink&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_listener.port(); }

    // Bytes received on each connection accepted so far, in order of arrival.
    [[nodiscard]] QList<QByteArray> connections() const;
    // Connections that have ended (closed by the peer or reset by the sink).
    [[nodiscard]] int endedConnections() const;
    // Waits until at least `count` connections have ended; false after `timeoutMs`.
    [[nodiscard]] bool waitForEndedConnections(int count, int timeoutMs = 10'000) const;

private:
    void run();
    void serve(int fd);
    void append(const char* data, qsizetype size);

    qsizetype m_closeAfterBytes;
    TestSockets::WakeableListener m_listener;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<QByteArray> m_connections;
    int m_ended = 0;
    std::thread m_thread;
};
