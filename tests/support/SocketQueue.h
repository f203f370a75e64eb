#pragma once

#include <cstdint>
#include <optional>

namespace TestSockets {

// Bytes the kernel holds for the TCP socket from 127.0.0.1:`localPort` to `remotePort` that its
// program has not read yet (the rx_queue of /proc/net/tcp); nothing when there is no such
// socket. Shows whether a program read what its peer sent, without its help.
[[nodiscard]] std::optional<long> unreadBytes(std::uint16_t localPort, std::uint16_t remotePort);

// Bytes that socket's program has written and its peer has not yet acknowledged (the tx_queue).
// Shows whether a program has handed its peer everything, without its help.
[[nodiscard]] std::optional<long> unacknowledgedBytes(std::uint16_t localPort,
                                                      std::uint16_t remotePort);

} // namespace TestSockets
