#pragma once

#include <QtGlobal>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

// The frames the reader has announced with message 2015 and the routing has not yet taken, at
// most `capacity` of them, so a server that sends faster than the window routes cannot fill
// the event queue. When a frame comes while it is full, the oldest is dropped and no message is
// posted for the new one: the message already posted for the dropped frame stands for it,
// because the routing always takes the oldest frame waiting. Thread-safe.
class PendingFrames final {
public:
    static constexpr qsizetype kDefaultCapacity = 1024;

    struct Frame {
        std::uint32_t type = 0;
        std::uint32_t number = 0; // the reader's poll counter
        bool operator==(const Frame&) const = default;
    };

    explicit PendingFrames(qsizetype capacity = kDefaultCapacity)
        : m_capacity(capacity > 0 ? capacity : 1) {}

    // Reader: adds `frame`; true when a message is to be posted for it. `dropped` is the frame
    // that made room, when one had to.
    [[nodiscard]] bool add(Frame frame, std::optional<Frame>& dropped);
    // Routing: the frame that a message 2015 stands for: the oldest waiting, or the message's
    // own `announced` values when none waits (a message the reader did not post).
    [[nodiscard]] Frame take(Frame announced);
    [[nodiscard]] qsizetype size() const;

private:
    const qsizetype m_capacity;
    mutable std::mutex m_mutex;
    std::deque<Frame> m_frames;
};
