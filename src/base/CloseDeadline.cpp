#include "base/CloseDeadline.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Made once and never freed: the deadline's thread may still run while main() returns.
struct DeadlineState {
    std::chrono::milliseconds grace{};
    int armRead = -1;
    std::mutex mutex; // guards lastWords
    CloseDeadline::LastWords lastWords;
};

DeadlineState* state = nullptr;
// The write end of the arming pipe, read by the signal handler (a lock-free atomic is safe
// there).
std::atomic<int> armWrite = -1;
static_assert(std::atomic<int>::is_always_lock_free);

[[nodiscard]] bool waitForArming(int fd) {
    char byte = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false; // the pipe is gone: no deadline
    }
}

void watch(DeadlineState* deadline) {
    if (!waitForArming(deadline->armRead))
        return;
    std::this_thread::sleep_for(deadline->grace);
    {
        const std::lock_guard lock(deadline->mutex);
        if (deadline->lastWords)
            deadline->lastWords();
    }
    std::fputs("zebprinter: closing did not end in time; the process ends now\n", stderr);
    ::_exit(0);
}

} // namespace

CloseDeadline::CloseDeadline(std::chrono::milliseconds grace) {
    if (state)
        return; // one per process
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // A signal handler must never wait on a full pipe; the first byte is all that counts.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    state = new DeadlineState;
    state->grace = grace;
    state->armRead = fds[0];
    armWrite = fds[1];
    std::thread(watch, state).detach();
}

CloseDeadline::~CloseDeadline() {
    setLastWords({});
}

void CloseDeadline::setLastWords(LastWords lastWords) {
    if (!state)
        return;
    const std::lock_guard lock(state->mutex);
    state->lastWords = std::move(lastWords);
}

void CloseDeadline::arm() noexcept {
    const int fd = armWrite;
    if (fd < 0)
        return;
    const char byte = 1;
    const int saved = errno; // a signal handler leaves errno as it found it
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    errno = saved;
}
