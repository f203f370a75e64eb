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

namespace {

// A TCP socket bound to 127.0.0.1:`port` (0: any, the chosen one written back); -1 on failure.
int bindLoopback(std::uint16_t& port, bool reuseAddress) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (reuseAddress) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

int TestSockets::listenOnLoopback(std::uint16_t& port) {
    std::uint16_t bound = port;
    const int fd = bindLoopback(bound, true);
    if (fd < 0)
        return -1;
    if (::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    port = bound;
    return fd;
}

int TestSockets::bindOnLoopback(std::uint16_t& port) {
    port = 0;
    return bindLoopback(port, false);
}

bool TestSockets::waitReadable(int fd, int wakeFd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (::poll(entries, 2, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return entries[1].revents == 0 && entries[0].revents != 0;
}

TestSockets::WakeableListener::WakeableListener(std::uint16_t port)
    : m_port(port) {
    m_fd = listenOnLoopback(m_port);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        qFatal("WakeableListener: no pipe: %s", std::strerror(errno));
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
}

TestSockets::WakeableListener::~WakeableListener() {
    if (m_fd >= 0)
        ::close(m_fd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void TestSockets::WakeableListener::wake() {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &wake, 1);
}
