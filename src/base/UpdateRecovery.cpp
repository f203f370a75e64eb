#include "base/UpdateRecovery.h"

#include "base/RegularFile.h"
#include "base/SingleInstanceLock.h"
#include "base/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError() {
    return SystemError::text(errno);
}

// True when both paths name one file (two hard links of it).
bool sameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

QString UpdateRecovery::stagedPath(const QString& program) {
    return program + QStringLiteral(".new");
}

QString UpdateRecovery::backupPath(const QString& program) {
    return program + QStringLiteral(".old");
}

UpdateRecovery::UpdaterLock::UpdaterLock(const QString& folder) {
    const QString path = QDir(folder.isEmpty() ? SingleInstanceLock::defaultFolder() : folder)
                             .filePath(QStringLiteral("zeb-updater.lock"));
    m_fd = Platform::takeFileLock(path);
    if (m_fd < 0)
        m_error = path + (errno == EWOULDBLOCK ? QStringLiteral(": 另一个更新程序正在使用")
                                               : QStringLiteral(": ") + systemError());
}

UpdateRecovery::UpdaterLock::~UpdaterLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool UpdateRecovery::isAlive(qint64 pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

QString UpdateRecovery::executableOf(qint64 pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

QList<qint64> UpdateRecovery::processesRunningFrom(const QString& program) {
    QList<qint64> found;
    const QString file = QFileInfo(program).canonicalFilePath();
    if (file.isEmpty())
        return found;
    const QString replaced = file + QStringLiteral(" (deleted)");
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString running = executableOf(pid);
        if ((running == file || running == replaced) && isAlive(pid))
            found << pid;
    }
    return found;
}

bool UpdateRecovery::agentRunsFrom(const QString& program, const QString& lockFolder, qint64* pid,
                                   bool orReplaced) {
    // A recorded ID may be stale and belong to some other process by now: only one that runs
    // from this very file counts.
    const std::optional<qint64> holder = SingleInstanceLock::recordedHolder(lockFolder);
    const QString file = QFileInfo(program).canonicalFilePath();
    if (!holder || !isAlive(*holder) || file.isEmpty())
        return false;
    // The kernel names a program file that was renamed over "<path> (deleted)".
    const QString running = executableOf(*holder);
    if (running != file && !(orReplaced && running == file + QStringLiteral(" (deleted)")))
        return false;
    if (pid)
        *pid = *holder;
    return true;
}

namespace {

// Removes whatever has the name `staged` (a link itself, not what it leads to): the staged file
// of an interrupted update, or a link planted at its name. Failed when it cannot go.
UpdateRecovery::Outcome removeStaged(const QString& staged,
                                     const std::function<void(const QString&)>& report) {
    const Files::Entry entry = Files::entryAt(staged);
    if (entry == Files::Entry::Missing)
        return UpdateRecovery::Outcome::Nothing;
    if (::unlink(QFile::encodeName(staged).constData()) != 0) {
        report(staged + QStringLiteral(": 无法删除中断的更新留下的新程序文件 : ") + systemError());
        return UpdateRecovery::Outcome::Failed;
    }
    if (entry == Files::Entry::Regular)
        report(staged + QStringLiteral(": 已删除，这是中断的更新留下的"));
    else
        report(staged + QStringLiteral(": ") + Files::notRegularReason(entry) +
               QStringLiteral("；已删除，没有经它写入任何文件"));
    return UpdateRecovery::Outcome::Cleaned;
}

// A backup that is no regular file (a link planted at its name, a folder) is never put back
// over the program nor started: a link is removed, anything else stays and fails the recovery.
UpdateRecovery::Outcome refuseBackup(const QString& backup, Files::Entry entry,
                                     const std::function<void(const QString&)>& report) {
    const QString refusal = backup + QStringLiteral(": ") + Files::notRegularReason(entry) +
                            QStringLiteral("；不会放回程序的位置");
    if (entry != Files::Entry::Link || ::unlink(QFile::encodeName(backup).constData()) != 0) {
        report(refusal + QStringLiteral("，也无法删除"));
        return UpdateRecovery::Outcome::Failed;
    }
    report(refusal + QStringLiteral("；链接已删除"));
    return UpdateRecovery::Outcome::Cleaned;
}

// Removes the backup of a confirmed update: the new program in place runs and stays.
bool removeConfirmedBackup(const QString& program, const QString& backup,
                           const std::function<void(const QString&)>& report) {
    if (!QFile::remove(backup)) {
        report(backup + QStringLiteral(": 无法删除已确认的更新的备份"));
        return false;
    }
    report(program + QStringLiteral(": 新程序在运行，保留它；备份已删除"));
    return true;
}

} // namespace

bool UpdateRecovery::keepTheRunningProgram(const QString& program,
                                           const std::function<void(const QString&)>& report) {
    const QString backup = backupPath(program);
    if (Files::entryAt(backup) == Files::Entry::Missing)
        return true;
    const UpdaterLock updater;
    if (!updater.acquired())
        return false; // the backup is an updater's work in progress
    // Only a process that runs from the file now in place is the program to keep.
    if (executableOf(::getpid()) != QFileInfo(program).canonicalFilePath())
        return true;
    (void)removeConfirmedBackup(program, backup, report);
    return true;
}

UpdateRecovery::Outcome UpdateRecovery::recover(const QString& program, const QString& lockFolder,
                                                bool runningAgentConfirms,
                                                const std::function<void(const QString&)>& report) {
    Outcome outcome = removeStaged(stagedPath(program), report);
    if (outcome == Outcome::Failed)
        return outcome;
    const QString backup = backupPath(program);
    const Files::Entry backupEntry = Files::entryAt(backup);
    if (backupEntry == Files::Entry::Missing)
        return outcome;
    if (backupEntry != Files::Entry::Regular)
        return refuseBackup(backup, backupEntry, report);
    if (runningAgentConfirms && agentRunsFrom(program, lockFolder))
        return removeConfirmedBackup(program, backup, report) ? Outcome::Cleaned : Outcome::Failed;
    // The backup is a hard link made before the rename: when the update stopped before it, P.old
    // and P are one file, and a rename of one link over the other does nothing and succeeds.
    if (sameFile(backup, program)) {
        if (!QFile::remove(backup)) {
            report(backup + QStringLiteral(": 无法删除中断的更新的备份"));
            return Outcome::Failed;
        }
        report(program + QStringLiteral(": 旧程序一直在原处 (更新在改名之前中断)；备份已删除"));
        return Outcome::Cleaned;
    }
    if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(program).constData()) !=
        0) {
        report(backup + QStringLiteral(": 无法放回旧程序 : ") + systemError());
        return Outcome::Failed;
    }
    report(program + QStringLiteral(": 旧程序已放回原处 (更新在新程序确认之前中断)"));
    return Outcome::RestoredOld;
}

UpdateRecovery::Outcome
UpdateRecovery::removeStaleStaged(const QString& program, const QString& lockFolder,
                                  const std::function<void(const QString&)>& report) {
    // An updater holds its lock from before it stages until it ends: a staged file while the
    // lock is free was left by one that was killed. Held while the file goes, so that no
    // updater starts staging meanwhile.
    const UpdaterLock updater(lockFolder);
    if (!updater.acquired())
        return Outcome::Nothing;
    return removeStaged(stagedPath(program), report);
}
