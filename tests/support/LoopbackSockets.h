#pragma once

#include <cstdint>

// The plain-socket pieces of the test servers that run a thread of their own (TcpSink, the
// billing-server stand-in).
namespace TestSockets {

// A listening socket on 127.0.0.1 at `port` (0: any, the chosen one written back), with
// SO_REUSEADDR; -1 when it cannot be had.
[[nodiscard]] int listenOnLoopback(std::uint16_t& port);

// Waits for `fd` or the wake pipe `wakeFd`; true when `fd` is ready and nobody woke the wait.
[[nodiscard]] bool waitReadable(int fd, int wakeFd);

} // namespace TestSockets
