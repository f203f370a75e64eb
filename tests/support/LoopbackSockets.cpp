/*
 * Opens loopback TCP sockets and provides waits that another thread can end. The listener class
 * joins a listening socket to a pipe: waits poll both, and a byte written to the pipe ends them.
 * Failure to get a socket is reported as -1 for the caller to handle, whereas failure to get the
 * pipe aborts the program.
 */
#include "LoopbackSockets.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int TestSockets::listenOnLoopback(std::uint16_t& port, ListenOptions options) {
    const int fd = ::socket(options.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (options.receiveBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBufferBytes,
                     sizeof options.receiveBufferBytes);
    // Large enough for either address family; `length` carries the size of the one filled in,
    // which bind() needs.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (options.ipv6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(port);
        length = sizeof v6;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.sin_port = htons(port);
        length = sizeof v4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = options.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    return fd;
}

// As the socket never listens, a connection attempt to its port is refused while the port stays
// taken.
int TestSockets::bindOnLoopback(std::uint16_t& port, bool shared) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    if (shared)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool TestSockets::waitReadable(int fd, int wakeFd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // An interrupted poll() is simply repeated, which loses no time since the wait has no limit.
    while (::poll(entries, 2, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A wake wins even when `fd` is ready too. An error or hang-up on `fd` also counts as ready,
    // so the caller learns of it from its next accept or read.
    return entries[1].revents == 0 && entries[0].revents != 0;
}

TestSockets::WakeableListener::WakeableListener(std::uint16_t port, ListenOptions options)
    : m_port(port) {
    // Replaces a port of 0 with the chosen one; on failure m_port keeps the requested value and
    // m_fd is -1. The pipe is made either way, so wake() and the destructor need no special case.
    m_fd = listenOnLoopback(m_port, options);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        qFatal("WakeableListener: no pipe: %s", std::strerror(errno));
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
}

// Neither wakes nor joins a thread: the owner calls wake() and joins its thread first, or that
// thread would go on polling closed descriptors.
TestSockets::WakeableListener::~WakeableListener() {
    if (m_fd >= 0)
        ::close(m_fd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void TestSockets::WakeableListener::wake() {
    const char wake = 1;
    // The waits only poll the pipe and leave the byte in it, so a single wake also ends later
    // waits.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &wake, 1);
}
