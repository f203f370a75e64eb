#pragma once

#include <QList>
#include <QString>

#include <functional>

// The files an update leaves beside the agent's program file P while it runs, and how the next
// start of the agent or the updater resolves them when the update was interrupted:
//
//   P.new   the new program staged whole beside P (same file system, executable); removed.
//   P.old   the old program, kept from just before the new one is renamed over P until the new
//           one is confirmed (it runs, past its own start-up recovery, and its ID is in the
//           agent's lock file); put back over P, unless an agent that runs from P holds the
//           lock (the new program was confirmed: it stays).
//
// A running updater holds "zeb-updater.lock" in the runtime folder for its whole run; nothing
// is resolved while it does, since the files are then its work in progress.
namespace UpdateRecovery {

// For tests only: the environment variable that names a delay (milliseconds, at most 10 s) the
// agent waits at its start just before it resolves what an update left, to show that nothing
// takes the agent for started before it has done so.
inline constexpr char kTestRecoveryDelayVariable[] = "ZEB_TEST_RECOVERY_DELAY_MS";

// The agent hands the updater, in its environment, the lower-case hex SHA-256 of the new
// program it verified; the updater installs only a staged copy with exactly that hash (the
// updater's two arguments stay the update server's contract).
inline constexpr char kVerifiedSha256Variable[] = "ZEB_UPDATE_SHA256";

[[nodiscard]] QString stagedPath(const QString& program);
[[nodiscard]] QString backupPath(const QString& program);

// The updater's lock, held for the life of the object when it could be taken at once.
class UpdaterLock final {
public:
    // `folder`: where the lock file lies (empty: the runtime folder, as the agent's lock).
    explicit UpdaterLock(const QString& folder = QString());
    ~UpdaterLock();
    UpdaterLock(const UpdaterLock&) = delete;
    UpdaterLock& operator=(const UpdaterLock&) = delete;

    // False when another updater holds it (or the file cannot be opened: see error()).
    [[nodiscard]] bool acquired() const { return m_fd >= 0; }
    [[nodiscard]] const QString& error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

enum class Outcome {
    Nothing,     // no update was interrupted
    Cleaned,     // only a staged file was left, or the confirmed new program keeps its place
    RestoredOld, // the old program is back in place of an unconfirmed new one
    Failed,      // a file could not be put back or removed (reported)
};

// Resolves what an interrupted update left beside `program`: the staged file goes (a link at its
// name too, never followed); a backup that is no regular file is never put back (a link at its
// name is removed). With `runningAgentConfirms`, an
// agent that holds the lock in `lockFolder` and runs from `program` confirms the new program;
// the agent itself passes false (it holds the lock, and is the program to be judged).
// Every change is reported through `report`.
Outcome recover(const QString& program, const QString& lockFolder, bool runningAgentConfirms,
                const std::function<void(const QString&)>& report);

// For a start that finds the agent already running: the staged file beside `program` is
// removed when no updater holds its lock (one that was killed left it). Cleaned when one went.
Outcome removeStaleStaged(const QString& program, const QString& lockFolder,
                          const std::function<void(const QString&)>& report);
// For the agent past its start-up: when no updater runs and this process runs from `program`
// itself, a backup beside it is that of an update whose new program is this one, and this
// one is confirmed (it runs, past its recovery): the backup goes, so that no later start puts
// the old program back (an updater killed just before it confirmed left it). True when nothing
// is left to do; false while an updater runs (ask again later). Every change is reported.
bool keepTheRunningProgram(const QString& program,
                           const std::function<void(const QString&)>& report);

// True when `pid` is alive and not a zombie waiting for its parent.
[[nodiscard]] bool isAlive(qint64 pid);
// The program file process `pid` runs from ("" when it cannot be told).
[[nodiscard]] QString executableOf(qint64 pid);
// The processes that run from `program`, or from a file that `program` has since replaced.
[[nodiscard]] QList<qint64> processesRunningFrom(const QString& program);
// True when an agent that holds the lock in `lockFolder` runs from `program`; its ID in `pid`.
// With `orReplaced`, also one that runs from a file that `program` has since replaced.
[[nodiscard]] bool agentRunsFrom(const QString& program, const QString& lockFolder,
                                 qint64* pid = nullptr, bool orReplaced = false);

} // namespace UpdateRecovery
