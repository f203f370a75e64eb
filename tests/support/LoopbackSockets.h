#pragma once

#include <cstdint>

// The plain-socket pieces of the test servers that run a thread of their own (TcpSink, the
// billing-server stand-in, the status-answering printer).
namespace TestSockets {

// How a test server listens: on 127.0.0.1 or ::1, and with the receive buffer a small printer
// has (SO_RCVBUF, set before listen() so that connections inherit it; 0: the system's).
struct ListenOptions {
    bool ipv6 = false;
    int receiveBufferBytes = 0;
};

// A listening socket on 127.0.0.1 (or ::1) at `port` (0: any, the chosen one written back),
// with SO_REUSEADDR; -1 when it cannot be had.
[[nodiscard]] int listenOnLoopback(std::uint16_t& port, ListenOptions options = {});

// A socket bound to 127.0.0.1 at an ephemeral port (written back) that does not listen, without
// SO_REUSEADDR so that nothing else may bind that port while it is open; -1 when it cannot be had.
// `shared`: with SO_REUSEADDR, so that a server of the same test may listen on the port later
// (listenOnLoopback sets it too); no ephemeral bind is given the port meanwhile all the same.
[[nodiscard]] int bindOnLoopback(std::uint16_t& port, bool shared = false);
// Waits for `fd` or the wake pipe `wakeFd`; true when `fd` is ready and nobody woke the wait.
[[nodiscard]] bool waitReadable(int fd, int wakeFd);

// A listening socket on 127.0.0.1 and the pipe that wakes its server thread's waits: what every
// threaded test server opens at its start and closes at its end.
class WakeableListener final {
public:
    // Port 0: an ephemeral port. A port that cannot be had leaves listening() false.
    explicit WakeableListener(std::uint16_t port = 0, ListenOptions options = {});
    ~WakeableListener();
    WakeableListener(const WakeableListener&) = delete;
    WakeableListener& operator=(const WakeableListener&) = delete;

    [[nodiscard]] bool listening() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] std::uint16_t port() const { return m_port; }

    // Waits for a connection to accept; false once woken.
    [[nodiscard]] bool waitForConnection() const { return waitReadable(m_fd); }
    // Waits for `fd`; false once woken.
    [[nodiscard]] bool waitReadable(int fd) const {
        return TestSockets::waitReadable(fd, m_wakeRead);
    }
    // The pipe end that becomes readable once woken, for a server's own poll().
    [[nodiscard]] int wakeFd() const { return m_wakeRead; }
    // Ends every wait, the ones under way and the ones to come, so the server's thread returns.
    void wake();

private:
    std::uint16_t m_port;
    int m_fd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};

} // namespace TestSockets
