#pragma once

#include "base/SingleInstanceLock.h"
#include "base/UpdateRecovery.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "support/EventLoop.h"

#include <functional>
#include <initializer_list>

#include <csignal>

// What the two update tests share: the folder of the built programs, a wait on the event loop,
// whole-file reads and writes, and the environment the agent runs in.
namespace UpdateTestHelpers {

inline const QString kBinDir = QStringLiteral(ZEB_BIN_DIR);

// The agent and the updater take their time: the guard against a hang is generous.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30'000) {
    return spinEventLoopUntil(done, timeoutMs);
}

// The whole file; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file with `bytes`; false when it cannot be written whole.
inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// This process's environment without a display, for a started agent: it draws offscreen, with
// `runtimeDir` as its XDG runtime folder.
inline QProcessEnvironment agentEnvironment(const QString& runtimeDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return env;
}

// agentEnvironment() with `runtimeDir` as the home folder too: nothing the agent or the updater
// keeps under HOME lands outside the test's folders.
inline QProcessEnvironment agentEnvironmentAtHome(const QString& runtimeDir) {
    QProcessEnvironment env = agentEnvironment(runtimeDir);
    env.insert(QStringLiteral("HOME"), runtimeDir);
    return env;
}

// What the agent hands the updater it starts: the SHA-256 of the new program it verified.
inline void handOverVerified(QProcessEnvironment& env, const QByteArray& newProgram) {
    env.insert(QString::fromLatin1(UpdateRecovery::kVerifiedSha256Variable),
               QString::fromLatin1(
                   QCryptographicHash::hash(newProgram, QCryptographicHash::Sha256).toHex()));
}

// Kills every process whose program file lies in `folder` and waits for them to go: an agent
// that an updater started just before it was killed may not hold its lock yet, so the lock
// alone does not find it, and it would outlive the test.
inline void killProgramsRunningFrom(const QString& folder) {
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    const auto runningThere = [&] {
        QList<pid_t> found;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool number = false;
            const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
            if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry))
                              .symLinkTarget()
                              .startsWith(prefix))
                found << pid;
        }
        return found;
    };
    (void)spinEventLoopUntil(
        [&] {
            const QList<pid_t> pids = runningThere();
            for (const pid_t pid : pids)
                ::kill(pid, SIGKILL);
            return pids.isEmpty();
        },
        5000);
}

// Ends what a test of a program folder left running: the agent whose ID is in the lock of
// `lockFolder`, the `processes` the test started itself, and whatever still runs from
// `programFolder`.
inline void endProgramsOf(const QString& lockFolder, std::initializer_list<QProcess*> processes,
                          const QString& programFolder) {
    if (const auto holder = SingleInstanceLock::recordedHolder(lockFolder))
        ::kill(static_cast<pid_t>(*holder), SIGKILL);
    for (QProcess* process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    killProgramsRunningFrom(programFolder);
}

} // namespace UpdateTestHelpers
