#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

struct addrinfo;

// The agent's one small blocking TCP client over POSIX sockets (network printers, the billing
// link): IPv4 and IPv6, host names resolved by getaddrinfo, a connect time-out, writes that
// finish or fail within a time-out, reads with a time-out, and an end of sending that waits
// until the peer has acknowledged every byte. A closed peer never raises SIGPIPE.
// Writes go out at once (TCP_NODELAY): the peers are printers and links that wait for them.
//
// One thread may read while another writes on the same connection. connectTo() and close()
// must not run while another thread is inside read(); shutdown() wakes such a reader first.
// Error texts are one line naming "host:port" and the operating system's own words, for
// example "192.168.1.50:9100: Connection refused".
class TcpClient final {
public:
    static constexpr int kDefaultWriteTimeoutMs = 30'000;

    enum class ReadStatus { Data, TimedOut, Closed, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::Failed;
        qsizetype size = 0; // bytes placed in the buffer (Data only)
        QString error;      // Failed only
    };

    // What the connection went through, each with a text naming the peer (the billing link
    // logs them). Connecting and closing report on the caller's thread; the end of the
    // connection that a read() finds is reported on the reading thread.
    enum class Status { Resolving, Connecting, Connected, Disconnecting, Disconnected };
    using StatusHandler = std::function<void(Status status, const QString& text)>;

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Closes any open connection, then connects to `host`:`port`, trying each IPv4 and IPv6
    // address of the host in turn within `timeoutMs` in all. `host` may be an address in
    // brackets ("[::1]"). False with lastError() set on failure (an empty host, a name that
    // does not resolve, refused, unreachable, timed out).
    [[nodiscard]] bool connectTo(const QString& host, std::uint16_t port, int timeoutMs);

    // Writes all `size` bytes. Fails when the connection breaks (the peer closed or reset it)
    // or when the peer accepts nothing for writeTimeoutMs(); the connection is then useless
    // and should be closed. False with lastError() set; also false when not connected.
    [[nodiscard]] bool writeAll(const char* data, qsizetype size);
    [[nodiscard]] bool writeAll(const QByteArray& bytes) {
        return writeAll(bytes.constData(), bytes.size());
    }

    // Ends the sending side once the peer's TCP has acknowledged every byte written (the
    // socket's send queue is empty), reading and discarding whatever the peer sends meanwhile.
    // A written byte may still sit in the kernel when writeAll() returns; only this says the
    // peer has it. False with lastError() set when the connection is reset, ended or fails
    // before that, or when the peer acknowledges nothing more for `stallTimeoutMs` (a peer
    // that stopped reading); the connection is then useless and should be closed.
    [[nodiscard]] bool finishSending(int stallTimeoutMs);

    // Waits up to `timeoutMs` (negative: without limit) for bytes and reads at most
    // `capacity` of them into `buffer`. Closed means the peer ended the connection.
    // Does not touch lastError(), so it may run on a thread of its own.
    [[nodiscard]] ReadResult read(char* buffer, qsizetype capacity, int timeoutMs);

    // Ends both directions without releasing the socket, so a thread blocked in read(), a
    // write or finishSending() returns at once. Safe to call from any thread: a connection
    // released meanwhile is never touched.
    void shutdown();
    // Releases the connection. Harmless when none is open.
    void close();
    // Ends the sending side and releases the connection at once; a thread of its own then
    // reads and discards what the peer sends until it ends its side too or `timeoutMs` passes,
    // and only then closes the socket: a socket closed with bytes unread sends a reset, which
    // makes the peer throw away what it has not yet taken from its own buffers. Harmless when
    // none is open.
    void closeGracefully(int timeoutMs);

    [[nodiscard]] bool isConnected() const { return m_fd.load() >= 0; }
    // "host:port" of the current or last connection attempt.
    [[nodiscard]] QString peerName() const { return m_peerName; }
    // The last connect, write or finishSending() failure, one line.
    [[nodiscard]] QString lastError() const { return m_lastError; }

    // Set before connecting; "disconnected" is reported once per connection.
    void setStatusHandler(StatusHandler handler) { m_statusHandler = std::move(handler); }

    void setWriteTimeoutMs(int timeoutMs) { m_writeTimeoutMs = timeoutMs; }
    [[nodiscard]] int writeTimeoutMs() const { return m_writeTimeoutMs; }

private:
    [[nodiscard]] bool fail(const QString& reason);
    // Takes the socket out of the client, reporting the disconnection, and hands it to
    // `closeIt`. Harmless when none is open.
    void release(const std::function<void(int)>& closeIt);
    [[nodiscard]] static int connectToAddress(const addrinfo& address, int timeoutMs, int& error);
    // Why the connection can no longer deliver (reset, ended by the peer); empty while it can.
    [[nodiscard]] static QString brokenReason(int fd);
    void report(Status status, const QString& text) const;
    void reportDisconnected();

    std::atomic<int> m_fd{-1};
    std::mutex m_releasing; // shutdown() from another thread never meets a released descriptor
    QString m_peerName;
    QString m_lastError;
    int m_writeTimeoutMs = kDefaultWriteTimeoutMs;
    StatusHandler m_statusHandler;
    std::atomic<bool> m_disconnectReported{true};
};
