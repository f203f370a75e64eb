#pragma once

#include <QString>

#include <algorithm>

// When to connect again after a connection ended (the billing link, the IM link). After one that
// lasted, at once, as usual. After one that ended soon (a server that takes the login and hangs
// up, or one still away), after a pause that doubles from `firstPauseMs` up to `maxPauseMs`, so
// such a server is not reconnected to without end. A connection that lasts or the operator's
// request ends the run.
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

    // Milliseconds as seconds for a log line: "1", "0.5".
    [[nodiscard]] static QString secondsText(int ms) {
        return QString::number(ms / 1000.0, 'g', 6);
    }

private:
    int m_firstPauseMs;
    int m_maxPauseMs;
    int m_pauseMs = 0;
};
