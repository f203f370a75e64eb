#include "base/UpdateRecovery.h"

#include "base/SingleInstanceLock.h"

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
    return QString::fromLocal8Bit(std::strerror(errno));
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
        m_error = path + (errno == EWOULDBLOCK ? QStringLiteral(": held by another updater")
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

bool UpdateRecovery::keepTheRunningProgram(const QString& program,
                                           const std::function<void(const QString&)>& report) {
    const QString backup = backupPath(program);
    struct stat info {};
    if (::lstat(QFile::encodeName(backup).constData(), &info) != 0)
        return true;
    const UpdaterLock updater;
    if (!updater.acquired())
        return false; // the backup is an updater's work in progress
    // Only a process that runs from the file now in place is the program to keep.
    if (executableOf(::getpid()) != QFileInfo(program).canonicalFilePath())
        return true;
    if (!QFile::remove(backup)) {
        report(backup + QStringLiteral(": cannot remove the backup of a confirmed update"));
        return true;
    }
    report(program + QStringLiteral(": the new program runs and stays; its backup is removed"));
    return true;
}

UpdateRecovery::Outcome UpdateRecovery::recover(const QString& program, const QString& lockFolder,
                                                bool runningAgentConfirms,
                                                const std::function<void(const QString&)>& report) {
    Outcome outcome = Outcome::Nothing;
    const QString staged = stagedPath(program);
    if (QFileInfo::exists(staged)) {
        if (!QFile::remove(staged)) {
            report(staged + QStringLiteral(": cannot remove the staged file of an interrupted "
                                           "update"));
            return Outcome::Failed;
        }
        report(staged + QStringLiteral(": removed, left by an interrupted update"));
        outcome = Outcome::Cleaned;
    }
    const QString backup = backupPath(program);
    if (!QFileInfo::exists(backup))
        return outcome;
    if (runningAgentConfirms && agentRunsFrom(program, lockFolder)) {
        if (!QFile::remove(backup)) {
            report(backup + QStringLiteral(": cannot remove the backup of a confirmed update"));
            return Outcome::Failed;
        }
        report(program + QStringLiteral(": the new program runs and stays; its backup is removed"));
        return Outcome::Cleaned;
    }
    // The backup is a hard link made before the rename: when the update stopped before it, P.old
    // and P are one file, and a rename of one link over the other does nothing and succeeds.
    if (sameFile(backup, program)) {
        if (!QFile::remove(backup)) {
            report(backup + QStringLiteral(": cannot remove the backup of an interrupted update"));
            return Outcome::Failed;
        }
        report(program + QStringLiteral(": the old program never left its place (an update was "
                                        "interrupted before the rename); its backup is removed"));
        return Outcome::Cleaned;
    }
    if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(program).constData()) !=
        0) {
        report(backup + QStringLiteral(": cannot put the old program back: ") + systemError());
        return Outcome::Failed;
    }
    report(program + QStringLiteral(": the old program is back in place (an update was "
                                    "interrupted before the new one was confirmed)"));
    return Outcome::RestoredOld;
}
