#include "Updater.h"

#include "base/ProgramStarter.h"
#include "base/SingleInstanceLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 20;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A plain file name in the program folder: no folder part, nothing that leaves the folder.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != QStringLiteral(".") &&
           name != QStringLiteral("..");
}

// Alive and not a zombie that its parent has yet to reap.
bool isAlive(qint64 pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

QString executableOf(qint64 pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

} // namespace

Updater::Updater(UpdaterOptions options, Report report)
    : m_options(std::move(options))
    , m_report(std::move(report)) {}

// The update server's contract names the Windows program "ZEBPrinter.exe" (and the agent passes
// that name on unchanged); on Linux the agent's program file is "zebprinter". The agent starts
// the updater in its own program folder, so the file it runs from is that folder's
// "zebprinter"; closeAgent() checks the running agent's executable against it.
QString Updater::programFileFor(const QString& programArgument) {
    if (programArgument.compare(QStringLiteral("ZEBPrinter.exe"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("zebprinter");
    return programArgument;
}

bool Updater::run() {
    const QString programName = programFileFor(m_options.programArgument);
    if (!isPlainName(programName) || !isPlainName(m_options.newProgramName)) {
        m_report(QStringLiteral("the program names must be file names in the program folder; "
                                "nothing changed"));
        return false;
    }
    const QDir folder(m_options.folder);
    const QString program = folder.filePath(programName);
    const QString fresh = folder.filePath(m_options.newProgramName);
    const QString backup = program + QStringLiteral(".old");
    const QFileInfo programInfo(program);
    const QFileInfo freshInfo(fresh);
    if (!programInfo.isFile()) {
        m_report(program + QStringLiteral(": no such program file; nothing changed"));
        return false;
    }
    if (!freshInfo.isFile() || freshInfo.size() == 0) {
        m_report(fresh + QStringLiteral(": the new program is missing or empty; nothing changed"));
        return false;
    }
    if (!closeAgent(program))
        return false;
    if (!replace(program, fresh, backup)) {
        if (m_closedAgent)
            restore(program, QString());
        return false;
    }
    if (!startAndWait(program)) {
        restore(program, backup);
        return false;
    }
    QFile::remove(backup);
    m_report(program + QStringLiteral(": updated from ") + m_options.newProgramName);
    return true;
}

bool Updater::closeAgent(const QString& program) {
    const std::optional<qint64> pid = SingleInstanceLock::recordedHolder(m_options.lockFolder);
    // Only the agent that runs from this program file is closed: a recorded ID may be stale
    // and belong to some other process by now.
    if (!pid || !isAlive(*pid) || executableOf(*pid) != QFileInfo(program).canonicalFilePath()) {
        m_report(QStringLiteral("no agent runs from ") + program);
        return true;
    }
    m_report(QStringLiteral("closing the agent, process %1").arg(*pid));
    if (::kill(static_cast<pid_t>(*pid), SIGTERM) != 0) {
        m_report(QStringLiteral("cannot close process %1: ").arg(*pid) + systemError(errno) +
                 QStringLiteral("; nothing changed"));
        return false;
    }
    if (!waitUntil([&] { return !isAlive(*pid); }, m_options.exitTimeoutMs)) {
        m_report(QStringLiteral("process %1 did not end; nothing changed").arg(*pid));
        return false;
    }
    m_closedAgent = true;
    return true;
}

bool Updater::replace(const QString& program, const QString& fresh, const QString& backup) {
    // The new file is staged beside the program, so that the rename below stays in one file
    // system and is atomic: the program file is always either the old or the new one.
    const QString staged = program + QStringLiteral(".new");
    QFile::remove(staged);
    QFile::remove(backup);
    const auto fail = [&](const QString& reason) {
        QFile::remove(staged);
        QFile::remove(backup);
        m_report(reason + QStringLiteral("; the old program stays"));
        return false;
    };
    QFile source(fresh);
    if (!source.copy(staged))
        return fail(staged + QStringLiteral(": ") + source.errorString());
    QFile stagedFile(staged);
    if (!stagedFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther))
        return fail(staged + QStringLiteral(": ") + stagedFile.errorString());
    if (stagedFile.open(QIODevice::ReadOnly)) {
        ::fsync(stagedFile.handle());
        stagedFile.close();
    }
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray backupPath = QFile::encodeName(backup);
    if (::link(programPath.constData(), backupPath.constData()) != 0 &&
        !QFile::copy(program, backup))
        return fail(backup + QStringLiteral(": cannot keep the old program"));
    if (::rename(QFile::encodeName(staged).constData(), programPath.constData()) != 0)
        return fail(program + QStringLiteral(": ") + systemError(errno));
    return true;
}

bool Updater::startAndWait(const QString& program) {
    qint64 pid = 0;
    QString error;
    if (!Platform::startDetached(program, {}, m_options.folder, &error, &pid,
                                 m_options.outputFile)) {
        m_report(QStringLiteral("cannot start ") + error);
        return false;
    }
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
    if (!backup.isEmpty() && QFileInfo::exists(backup)) {
        if (::rename(QFile::encodeName(backup).constData(),
                     QFile::encodeName(program).constData()) != 0) {
            m_report(backup + QStringLiteral(": cannot put the old program back: ") +
                     systemError(errno));
            return;
        }
        m_report(QStringLiteral("the old program is back in place"));
    }
    if (m_closedAgent && startAndWait(program))
        m_report(QStringLiteral("the old program runs again"));
}
