#pragma once

#include <QString>

// Makes sure the agent runs once per user session: a lock file "TORVEK_Net_Print.lock" in the
// user's runtime folder ($XDG_RUNTIME_DIR, else the temp folder), held with flock for the life
// of the process. The kernel drops the lock when the process ends, however it ends.
class SingleInstanceLock final {
public:
    // Tries to take the lock in `folder` (empty: the runtime folder) without waiting.
    explicit SingleInstanceLock(const QString& folder = QString());
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another process holds the lock.
    [[nodiscard]] bool acquired() const { return m_fd >= 0; }
    [[nodiscard]] QString path() const { return m_path; }

    [[nodiscard]] static QString defaultFolder();

private:
    QString m_path;
    int m_fd = -1;
};
