#include "Updater.h"

#include "base/ProgramStarter.h"
#include "base/RegularFile.h"
#include "base/Signing.h"
#include "base/SingleInstanceLock.h"
#include "base/SystemError.h"
#include "base/UpdateRecovery.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using UpdateRecovery::isAlive;

namespace {

constexpr int kPollMs = 20;
constexpr qint64 kCopyChunk = 1024 * 1024;

const QString kNewProgram = QStringLiteral("ZEBPrinter_1.exe");

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// Makes a rename in `folder` durable (the directory entry itself is on disk).
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// True when `text` is a SHA-256 as the agent writes it: 64 lower-case hex digits.
bool isSha256Hex(const QByteArray& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Opens `path` into `file` with `flags` (O_CREAT makes it 0700), never through a link at its name.
bool openRegular(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode) {
    const int fd = Files::openNoFollow(path, flags, 0700);
    if (fd < 0)
        return false;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Why openRegular() failed, from errno: a link at the name is named as one.
QString openFailure(const QString& path) {
    const int error = errno;
    if (error == ELOOP || error == EEXIST) {
        const QString refusal = Files::notRegularFile(path);
        if (!refusal.isEmpty())
            return refusal;
    }
    return path + QStringLiteral(": ") + SystemError::systemText(error);
}

} // namespace

Updater::Updater(UpdaterOptions options, Report report)
    : m_options(std::move(options))
    , m_report(std::move(report))
    , m_killAt(qgetenv(kTestKillVariable)) {}

// The update server's contract names the Windows program "ZEBPrinter.exe" (and the agent passes
// that name on unchanged); on Linux the agent's program file is "zebprinter". The agent starts
// the updater in its own program folder, so the file it runs from is that folder's
// "zebprinter"; no other file is ever replaced.
QString Updater::programFileFor(const QString& programArgument) {
    if (programArgument.compare(QStringLiteral("ZEBPrinter.exe"), Qt::CaseInsensitive) == 0 ||
        programArgument == QStringLiteral("zebprinter"))
        return QStringLiteral("zebprinter");
    return {};
}

void Updater::step(const char* name) {
    if (m_killAt == name) {
        m_report(QStringLiteral("test: killed at step ") + QString::fromLatin1(name));
        ::raise(SIGKILL);
    }
}

bool Updater::run() {
    const QString programName = programFileFor(m_options.programArgument);
    if (programName.isEmpty() || m_options.newProgramName != kNewProgram) {
        m_report(QStringLiteral("only the agent (ZEBPrinter.exe) is replaced, and only by the "
                                "downloaded ZEBPrinter_1.exe; nothing changed"));
        return false;
    }
    const UpdateRecovery::UpdaterLock lock(m_options.lockFolder);
    if (!lock.acquired()) {
        m_report(lock.error() + QStringLiteral("; nothing changed"));
        return false;
    }
    const QDir folder(m_options.folder);
    const QString program = folder.filePath(programName);
    const QString fresh = folder.filePath(m_options.newProgramName);
    const QString staged = UpdateRecovery::stagedPath(program);
    const QString backup = UpdateRecovery::backupPath(program);
    if (UpdateRecovery::recover(program, m_options.lockFolder, true, m_report) ==
        UpdateRecovery::Outcome::Failed) {
        m_report(QStringLiteral("what an earlier update left cannot be resolved; nothing "
                                "changed"));
        return false;
    }
    if (!QFileInfo(program).isFile()) {
        m_report(program + QStringLiteral(": no such program file; nothing changed"));
        return false;
    }
    if (const QString refusal = Files::notRegularFile(fresh); !refusal.isEmpty()) {
        m_report(refusal + QStringLiteral("; nothing changed"));
        return false;
    }
    const QFileInfo freshInfo(fresh);
    if (!freshInfo.isFile() || freshInfo.size() == 0) {
        m_report(fresh + QStringLiteral(": the new program is missing or empty; nothing changed"));
        return false;
    }
    if (!isSha256Hex(m_options.verifiedSha256)) {
        m_report(fresh + QStringLiteral(": no verified SHA-256 of it was handed over (") +
                 QString::fromLatin1(UpdateRecovery::kVerifiedSha256Variable) +
                 QStringLiteral("); nothing changed"));
        return false;
    }
    if (!onlyTheAgentRunsFrom(program))
        return false;
    if (!stage(fresh, staged))
        return false;
    step("staged");
    if (!closeAgent(program)) {
        QFile::remove(staged);
        return false;
    }
    step("closed");
    if (!replace(program, staged, backup)) {
        QFile::remove(staged);
        QFile::remove(backup); // a hard link to the program, or a copy of it
        if (!startAndWait(program))
            m_report(QStringLiteral("the old program did not start again"));
        return false;
    }
    step("renamed");
    if (!startAndWait(program)) {
        restore(program, backup);
        return false;
    }
    step("confirming");
    // Confirmed: the new program runs and holds the lock.
    QFile::remove(backup);
    syncFolder(m_options.folder);
    m_report(program + QStringLiteral(": updated from ") + m_options.newProgramName);
    return true;
}

bool Updater::stage(const QString& fresh, const QString& staged) {
    // Written whole and checked beside the program before the agent is touched: a folder that
    // cannot be written, a full disk or a file-size limit end the update here, with the old
    // program still running.
    const auto fail = [&](const QString& reason) {
        QFile::remove(staged);
        m_report(reason + QStringLiteral("; nothing changed, the agent keeps running"));
        return false;
    };
    QFile source;
    QFile target;
    if (!openRegular(source, fresh, O_RDONLY, QIODevice::ReadOnly))
        return fail(openFailure(fresh));
    // A new file of our own (whatever had its name went with the recovery): a link planted
    // there since is refused, never written through.
    if (!openRegular(target, staged, O_RDWR | O_CREAT | O_EXCL, QIODevice::ReadWrite))
        return fail(openFailure(staged));
    const qint64 half = source.size() / 2;
    qint64 copied = 0;
    bool halfReported = false;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return fail(fresh + QStringLiteral(": ") + source.errorString());
        if (target.write(chunk) != chunk.size() || !target.flush())
            return fail(staged + QStringLiteral(": ") + target.errorString());
        copied += chunk.size();
        if (!halfReported && copied >= half) {
            halfReported = true;
            step("staging");
        }
    }
    if (::fsync(target.handle()) != 0)
        return fail(staged + QStringLiteral(": ") + SystemError::systemText(errno));
    if (!isTheVerifiedDownload(target.handle(), fresh)) {
        QFile::remove(staged);
        return false;
    }
    if (::fchmod(target.handle(), 0755) != 0)
        return fail(staged + QStringLiteral(": cannot be made executable: ") +
                    SystemError::systemText(errno));
    target.close();
    m_report(staged + QStringLiteral(": staged"));
    return true;
}

bool Updater::isTheVerifiedDownload(int target, const QString& fresh) {
    QString reason;
    const std::optional<QByteArray> sha256 = Signing::sha256OfDescriptor(target, fresh, reason);
    if (!sha256) {
        m_report(reason + QStringLiteral("; nothing changed, the agent keeps running"));
        return false;
    }
    if (*sha256 != m_options.verifiedSha256) {
        m_report(fresh + QStringLiteral(": not the download the agent verified (its SHA-256 is ") +
                 QString::fromLatin1(*sha256) +
                 QStringLiteral("); nothing changed, the agent keeps running"));
        return false;
    }
    return true;
}

bool Updater::onlyTheAgentRunsFrom(const QString& program) {
    QList<qint64> others;
    const bool alone = waitUntil(
        [&] {
            qint64 agent = 0;
            if (!UpdateRecovery::agentRunsFrom(program, m_options.lockFolder, &agent, true))
                agent = 0;
            others = UpdateRecovery::processesRunningFrom(program);
            others.removeAll(agent);
            return others.isEmpty();
        },
        m_options.inUseTimeoutMs);
    if (alone)
        return true;
    m_report(program + QStringLiteral(": in use by process %1, which is not the agent whose lock "
                                      "this updater sees and so cannot be closed; nothing changed")
                           .arg(others.first()));
    return false;
}

bool Updater::closeAgent(const QString& program) {
    qint64 pid = 0;
    // An agent still running from an older file of this program (an interrupted update put
    // another in its place) is this program's agent too.
    if (!UpdateRecovery::agentRunsFrom(program, m_options.lockFolder, &pid, true)) {
        m_report(QStringLiteral("no agent runs from ") + program);
        return true;
    }
    m_report(QStringLiteral("closing the agent, process %1").arg(pid));
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        m_report(QStringLiteral("cannot close process %1: ").arg(pid) +
                 SystemError::systemText(errno) + QStringLiteral("; nothing changed"));
        return false;
    }
    if (!waitUntil([&] { return !isAlive(pid); }, m_options.exitTimeoutMs)) {
        m_report(QStringLiteral("process %1 did not end; nothing changed").arg(pid));
        return false;
    }
    return true;
}

bool Updater::replace(const QString& program, const QString& staged, const QString& backup) {
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray backupPath = QFile::encodeName(backup);
    // A backup that is a hard link to the program outlives the recovery: renaming one link of
    // a file over another leaves both.
    QFile::remove(backup);
    if (::link(programPath.constData(), backupPath.constData()) != 0 &&
        !QFile::copy(program, backup)) {
        m_report(backup + QStringLiteral(": cannot keep the old program; the old program stays"));
        return false;
    }
    syncFolder(m_options.folder);
    step("backed-up");
    if (const QString refusal = Files::notRegularFile(staged); !refusal.isEmpty()) {
        m_report(refusal + QStringLiteral("; the old program stays"));
        return false;
    }
    // One rename in one file system: the program file is always either the old or the new one.
    if (::rename(QFile::encodeName(staged).constData(), programPath.constData()) != 0) {
        m_report(program + QStringLiteral(": ") + SystemError::systemText(errno) +
                 QStringLiteral("; the old program stays"));
        return false;
    }
    syncFolder(m_options.folder);
    return true;
}

bool Updater::startAndWait(const QString& program) {
    qint64 pid = 0;
    QString error;
    // The agent's own output is not the updater's: it goes nowhere, not into the log.
    if (!Platform::startDetached(program, {}, m_options.folder, &error, &pid,
                                 QProcess::nullDevice())) {
        m_report(QStringLiteral("cannot start ") + error);
        return false;
    }
    step("started");
    const bool holds = waitUntil(
        [&] {
            return !isAlive(pid) || SingleInstanceLock::recordedHolder(m_options.lockFolder) == pid;
        },
        m_options.startTimeoutMs);
    if (holds && isAlive(pid)) {
        m_report(program + QStringLiteral(" runs, process %1").arg(pid));
        return true;
    }
    if (isAlive(pid))
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    m_report(program +
             (holds ? QStringLiteral(" ended at once") : QStringLiteral(" did not start")));
    return false;
}

void Updater::restore(const QString& program, const QString& backup) {
    // Only the regular file made as the backup goes back and is started, never a link put at
    // its name since.
    if (const QString refusal = Files::notRegularFile(backup); !refusal.isEmpty()) {
        m_report(refusal + QStringLiteral("; never put back over the program"));
        return;
    }
    if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(program).constData()) !=
        0) {
        m_report(backup + QStringLiteral(": cannot put the old program back: ") +
                 SystemError::systemText(errno));
        return;
    }
    syncFolder(m_options.folder);
    m_report(QStringLiteral("the old program is back in place"));
    if (startAndWait(program))
        m_report(QStringLiteral("the old program runs again"));
}
