#pragma once

#include <chrono>
#include <functional>

// The bound on closing. Once armed (by SIGTERM or SIGINT, or by a confirmed close), a thread of
// its own waits `grace`; if the process is still there then, whatever the user-interface thread
// is doing (a print that is still writing, a worker that is still being joined), it runs the
// last words (which save what the closing did not get to save) and ends the process with exit
// status 0. One per process; its thread outlives it, so a close that hangs in the destructors
// that follow main() still ends.
class CloseDeadline final {
public:
    using LastWords = std::function<void()>;

    explicit CloseDeadline(std::chrono::milliseconds grace);
    // Drops the last words; an armed deadline still ends the process.
    ~CloseDeadline();
    CloseDeadline(const CloseDeadline&) = delete;
    CloseDeadline& operator=(const CloseDeadline&) = delete;

    // Runs on the deadline's thread, at most once, just before the process ends; it must be safe
    // to call from any thread. Empty: none (what they used is going away).
    void setLastWords(LastWords lastWords);

    // Starts the count; later calls change nothing. Async-signal-safe, so a signal handler calls
    // it; without a CloseDeadline it does nothing.
    static void arm() noexcept;
};
