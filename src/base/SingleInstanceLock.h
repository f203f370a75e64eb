#pragma once

#include <QString>

#include <optional>

// Opens (creating it 0600) the file `path` and takes its flock without waiting: the descriptor
// that holds the lock until it is closed, or -1 with errno set (EWOULDBLOCK: another holds it).
namespace Platform {
[[nodiscard]] int takeFileLock(const QString& path);
} // namespace Platform

// Makes sure the agent runs once per user session: a lock file "TORVEK_Net_Print.lock" in the
// user's runtime folder ($XDG_RUNTIME_DIR, else the temp folder), held with flock for the life
// of the process. The kernel drops the lock when the process ends, however it ends. Once past
// its start-up (the recovery of an interrupted update) the holder writes its process ID into the
// file, so that the updater can find the agent it must close and knows that a program it
// started runs: until then the file names nobody.
class SingleInstanceLock final {
public:
    // Tries to take the lock in `folder` (empty: the runtime folder) without waiting.
    explicit SingleInstanceLock(const QString& folder = QString());
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    enum class State {
        Acquired,      // this process holds the lock
        HeldByAnother, // another process holds it: the agent already runs
        Failed,        // the lock file could not be opened or locked (see error())
    };

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool acquired() const { return m_state == State::Acquired; }
    [[nodiscard]] QString path() const { return m_path; }
    // With Failed: the lock file's path and the operating system's reason.
    [[nodiscard]] QString error() const { return m_error; }

    [[nodiscard]] static QString defaultFolder();

    // Writes this process's ID into the held lock file: the sign that the agent is past its
    // start-up recovery (the updater takes it as the confirmation of a new program). False
    // when the lock is not held or the ID could not be written.
    bool recordHolder();

    // The process ID that the last holder of the lock in `folder` (empty: the runtime folder)
    // wrote into it; nullopt when there is no file or no ID in it. The process may have ended
    // since and its ID been reused: the caller checks that it is the agent. The lock itself
    // is not probed: a probe would, for a moment, make a starting agent think another runs.
    [[nodiscard]] static std::optional<qint64> recordedHolder(const QString& folder = QString());

private:
    QString m_path;
    int m_fd = -1;
    State m_state = State::Failed;
    QString m_error;
};
