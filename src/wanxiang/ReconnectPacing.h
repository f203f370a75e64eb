#pragma once

#include <algorithm>

// When to log in to the billing server again after a connection ended. After one that lasted,
// at once, as usual. After one that ended soon after its login (a server that takes
// the login and hangs up), after a pause that doubles from `firstPauseMs` up to `maxPauseMs`,
// so such a server is not reconnected to hundreds of times a second. A connection that lasts,
// a failed connect (which has the five-attempt rule) or the operator's request ends the run.
class ReconnectPacing final {
public:
    ReconnectPacing(int firstPauseMs, int maxPauseMs)
        : m_firstPauseMs(firstPauseMs)
        , m_maxPauseMs(maxPauseMs) {}

    // A connection ended; `lasted`: it stayed up long enough to count as working. The pause
    // before the next login, 0 for at once.
    [[nodiscard]] int connectionEnded(bool lasted) {
        if (lasted) {
            m_pauseMs = 0;
            return 0;
        }
        m_pauseMs = m_pauseMs == 0 ? m_firstPauseMs : std::min(m_pauseMs * 2, m_maxPauseMs);
        return m_pauseMs;
    }
    // Back to logging in again at once.
    void reset() { m_pauseMs = 0; }
    // Within a run of connections that end soon after their login.
    [[nodiscard]] bool pacing() const { return m_pauseMs > 0; }
    [[nodiscard]] int pauseMs() const { return m_pauseMs; }

private:
    int m_firstPauseMs;
    int m_maxPauseMs;
    int m_pauseMs = 0;
};
