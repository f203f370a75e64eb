/*
 * Keeps a bounded first-in, first-out queue under one mutex, filled by add() and emptied by
 * take().
 */
#include "wanxiang/PendingFrames.h"

bool PendingFrames::add(Frame frame, std::optional<Frame>& dropped) {
    std::lock_guard lock(m_mutex);
    dropped.reset();
    const bool full = qsizetype(m_frames.size()) >= m_capacity;
    if (full) {
        dropped = m_frames.front();
        m_frames.pop_front();
    }
    // With capacity 2 and A, B waiting, adding C leaves B, C for the two messages already posted.
    m_frames.push_back(frame);
    return !full;
}

PendingFrames::Frame PendingFrames::take(Frame announced) {
    std::lock_guard lock(m_mutex);
    if (m_frames.empty())
        return announced;
    const Frame oldest = m_frames.front();
    m_frames.pop_front();
    return oldest;
}

qsizetype PendingFrames::size() const {
    std::lock_guard lock(m_mutex);
    return qsizetype(m_frames.size());
}
