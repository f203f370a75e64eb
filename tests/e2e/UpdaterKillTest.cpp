#include "base/SingleInstanceLock.h"
#include "base/TextCodec.h"
#include "base/UpdateRecovery.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "UpdateTestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace UpdateTestHelpers;

// writeAll(), then read and run for everybody, written by the owner only.
bool writeRunnable(const QString& path, const QByteArray& bytes) {
    return writeAll(path, bytes) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
}

// What is started once more after the updater was killed or failed. AgentThenRestart: an agent
// is started, then the running one is closed with SIGTERM and the agent started again.
enum class Then { Agent, Updater, AgentThenRestart, Nothing };
// What must be in place afterwards.
enum class Expect { Old, New, Either };

struct KillCase {
    const char* name;
    const char* killAt; // the updater's step at which it is killed; "" for none
    Then then;
    Expect expect;
    // SlowRecovery: every agent the updater starts waits a while before its start-up recovery.
    enum Setup {
        Plain,
        ReadOnlyFolder,
        FileSizeLimit,
        NewFailsAtStart,
        SlowRecovery
    } setup = Plain;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

// The real agent runs from a program folder of its own; the real updater is killed at one of
// its steps (or meets a folder it cannot write, a file-size limit, a new program that cannot
// run); after at most one more start of the updater or the agent, an agent runs from the
// program file, and that file is the old program or the new one it confirmed.
class UpdaterKillTest : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override {
        m_old = readAll(kBinDir + QStringLiteral("/zebprinter"));
        ASSERT_FALSE(m_old.isEmpty());
        m_new = m_old + "\nnew build\n"; // the same runnable program, other bytes
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) |
                                                            QFileDevice::ReadOther |
                                                            QFileDevice::ExeOther));
        ASSERT_TRUE(writeRunnable(program(), m_old));
        const QByteArray fresh = GetParam().setup == KillCase::NewFailsAtStart
                                     ? QByteArray("#!/bin/sh\nexit 1\n")
                                     : m_new;
        ASSERT_TRUE(writeRunnable(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe")), fresh));
        // Nothing answers on port 1: the agent runs without its servers. With a slow recovery
        // the printer-parameter request, which an agent makes once past its start-up, goes to
        // a server that counts it.
        const QString info = GetParam().setup == KillCase::SlowRecovery
                                 ? m_printerInfo.baseUrl()
                                 : QStringLiteral("http://127.0.0.1:1");
        ASSERT_TRUE(
            writeRunnable(m_dir.filePath(QStringLiteral("config.ini")),
                          Text::unicodeToAnsi(QStringLiteral("PrinterID=KILL01\r\n"
                                                             "PrinterInfoURL=%1\r\n"
                                                             "UpdateURL=http://127.0.0.1:1\r\n")
                                                  .arg(info))));
    }
    void TearDown() override {
        qint64 pid = 0;
        for (int i = 0; i < 3 && UpdateRecovery::agentRunsFrom(program(), m_runtime.path(), &pid);
             ++i) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            EXPECT_TRUE(waitUntil([&] { return !UpdateRecovery::isAlive(pid); }));
        }
        endProgramsOf(m_runtime.path(), {&m_agent, &m_secondAgent}, m_dir.path());
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    }

    QString program() const { return m_dir.filePath(QStringLiteral("zebprinter")); }
    QProcessEnvironment environment() const { return agentEnvironmentAtHome(m_runtime.path()); }
    bool agentRuns() const { return UpdateRecovery::agentRunsFrom(program(), m_runtime.path()); }
    void startAgent(QProcess& agent) {
        agent.setProgram(program());
        agent.setWorkingDirectory(m_runtime.path());
        agent.setProcessEnvironment(environment());
        agent.setStandardOutputFile(QProcess::nullDevice());
        agent.setStandardErrorFile(QProcess::nullDevice());
        agent.start();
    }
    // The updater as the agent starts it; `killAt` names its step to die at.
    QProcess::ExitStatus runUpdater(const char* killAt, KillCase::Setup setup, QString& errors) {
        QProcess updater;
        QProcessEnvironment env = environment();
        if (*killAt)
            env.insert(QStringLiteral("ZEB_UPDATER_TEST_KILL_AT"), QString::fromLatin1(killAt));
        handOverVerified(env, readAll(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe"))));
        if (setup == KillCase::SlowRecovery)
            env.insert(QString::fromLatin1(UpdateRecovery::kTestRecoveryDelayVariable),
                       QStringLiteral("1000"));
        updater.setProcessEnvironment(env);
        updater.setWorkingDirectory(m_dir.path());
        const QString binary = kBinDir + QStringLiteral("/zeb-updater");
        const QStringList arguments{QStringLiteral("ZEBPrinter.exe"),
                                    QStringLiteral("ZEBPrinter_1.exe")};
        if (setup == KillCase::ReadOnlyFolder && ::geteuid() == 0) {
            // Root writes any folder whatever its mode: the folder is mounted read-only in a
            // mount namespace of the updater's own.
            updater.setProgram(QStringLiteral("unshare"));
            updater.setArguments(QStringList{QStringLiteral("-m"), QStringLiteral("sh"),
                                             QStringLiteral("-c"),
                                             QStringLiteral("mount --bind \"$0\" \"$0\" && "
                                                            "mount -o remount,ro,bind \"$0\" && "
                                                            "exec \"$1\" \"$2\" \"$3\" || exit 99"),
                                             m_dir.path(), binary} +
                                 arguments);
        } else {
            updater.setProgram(binary);
            updater.setArguments(arguments);
        }
        if (setup == KillCase::FileSizeLimit) {
            // Smaller than the program: staging it goes beyond the limit (SIGXFSZ is left at
            // its default here; what the updater makes of it is its own affair).
            updater.setChildProcessModifier([] {
                const rlimit limit{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_DFL);
            });
        }
        updater.start();
        EXPECT_TRUE(updater.waitForStarted(10'000));
        EXPECT_TRUE(waitUntil([&] { return updater.state() == QProcess::NotRunning; }, 90'000));
        errors = QString::fromUtf8(updater.readAllStandardError());
        m_updaterExit = updater.exitCode();
        return updater.exitStatus();
    }

    // A second start ends at once (an agent runs); the running agent is closed, and the next
    // start is the only agent.
    void restartAfterASecondStart() {
        startAgent(m_secondAgent);
        ASSERT_TRUE(waitUntil([&] { return m_secondAgent.state() == QProcess::NotRunning; }));
        qint64 pid = 0;
        ASSERT_TRUE(UpdateRecovery::agentRunsFrom(program(), m_runtime.path(), &pid));
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return !UpdateRecovery::isAlive(pid); }));
        startAgent(m_secondAgent);
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_runtime; // the locks, and the agent's HOME
    LocalHttpServer m_printerInfo;
    QByteArray m_old;
    QByteArray m_new;
    QProcess m_agent;
    QProcess m_secondAgent;
    int m_updaterExit = 0;
};

TEST_P(UpdaterKillTest, AnAgentRunsFromTheOldOrTheConfirmedNewProgram) {
    const KillCase& c = GetParam();
    if (c.setup == KillCase::ReadOnlyFolder && ::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther));
    }
    startAgent(m_agent);
    ASSERT_TRUE(waitUntil([&] { return agentRuns(); }));
    const auto agentsPastTheirStart = [&] { return m_printerInfo.requestTargets().size(); };
    qsizetype firstAgents = 0;
    if (c.setup == KillCase::SlowRecovery) {
        ASSERT_TRUE(waitUntil([&] { return (firstAgents = agentsPastTheirStart()) >= 1; }));
    }

    QString errors;
    const QProcess::ExitStatus status = runUpdater(c.killAt, c.setup, errors);
    if (c.setup == KillCase::ReadOnlyFolder && m_updaterExit == 99)
        GTEST_SKIP() << "no read-only bind mount here: " << errors.toStdString();
    if (*c.killAt) {
        ASSERT_EQ(status, QProcess::CrashExit) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("test: killed at step ") +
                                    QString::fromLatin1(c.killAt)))
            << errors.toStdString();
    }
    if (c.setup == KillCase::SlowRecovery) {
        // The program the updater took for confirmed has finished its start-up: it still runs
        // from the new program, not from an old one its recovery put back.
        ASSERT_TRUE(waitUntil([&] { return agentsPastTheirStart() > firstAgents; }))
            << m_printerInfo.requestTargets().join(u'\n').toStdString();
        EXPECT_TRUE(readAll(program()) == m_new)
            << "the old program was put back over the confirmed new one\n"
            << errors.toStdString();
    }
    const auto settled = [&] {
        return agentRuns() && !QFile::exists(UpdateRecovery::backupPath(program()));
    };
    switch (c.then) {
    case Then::Agent:
        startAgent(m_secondAgent);
        // It runs once it has resolved what the update left, or ends at once because an
        // agent already runs.
        (void)waitUntil(settled, 5000);
        break;
    case Then::Updater:
        // A program the killed updater had just started takes its lock first.
        (void)waitUntil(
            [&] {
                const auto holder = SingleInstanceLock::recordedHolder(m_runtime.path());
                return holder && UpdateRecovery::isAlive(*holder);
            },
            3000);
        runUpdater("", KillCase::Plain, errors);
        break;
    case Then::AgentThenRestart:
        restartAfterASecondStart();
        break;
    case Then::Nothing:
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return agentRuns(); })) << "no agent runs from the program file\n"
                                                        << errors.toStdString();
    const QByteArray inPlace = readAll(program());
    const bool isOld = inPlace == m_old;
    const bool isNew = inPlace == m_new;
    EXPECT_TRUE(isOld || isNew) << "the program file is neither version";
    if (c.expect == Expect::Old) {
        EXPECT_TRUE(isOld) << errors.toStdString();
    } else if (c.expect == Expect::New) {
        EXPECT_TRUE(isNew) << errors.toStdString();
    }
    if (isNew && c.then != Then::Agent && c.then != Then::AgentThenRestart) {
        // Confirmed: no backup left to put back over it.
        EXPECT_FALSE(QFile::exists(UpdateRecovery::backupPath(program())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, UpdaterKillTest,
    ::testing::Values(
        KillCase{"KilledWhileStaging_ThenAgent", "staging", Then::Agent, Expect::Old},
        KillCase{"KilledWhileStaging_ThenUpdater", "staging", Then::Updater, Expect::New},
        KillCase{"KilledWhenStaged_ThenAgent", "staged", Then::Agent, Expect::Old},
        KillCase{"KilledWhenStaged_ThenUpdater", "staged", Then::Updater, Expect::New},
        KillCase{"KilledAfterClosing_ThenAgent", "closed", Then::Agent, Expect::Old},
        KillCase{"KilledAfterClosing_ThenUpdater", "closed", Then::Updater, Expect::New},
        KillCase{"KilledAfterTheBackup_ThenAgent", "backed-up", Then::Agent, Expect::Old},
        KillCase{"KilledAfterTheBackup_ThenUpdater", "backed-up", Then::Updater, Expect::New},
        KillCase{"KilledAfterTheRename_ThenAgent", "renamed", Then::Agent, Expect::Old},
        KillCase{"KilledAfterTheRename_ThenUpdater", "renamed", Then::Updater, Expect::New},
        KillCase{"KilledWhileTheNewStarts_ThenAgent", "started", Then::Agent, Expect::Either},
        KillCase{"KilledWhileTheNewStarts_ThenUpdater", "started", Then::Updater, Expect::Either},
        KillCase{"KilledBeforeConfirming_ThenAgent", "confirming", Then::Agent, Expect::New},
        KillCase{"KilledBeforeConfirming_ThenUpdater", "confirming", Then::Updater, Expect::New},
        KillCase{"KilledBeforeConfirming_ThenAgentThenRestart", "confirming",
                 Then::AgentThenRestart, Expect::New},
        KillCase{"KilledBeforeConfirmingASlowStart_ThenUpdater", "confirming", Then::Updater,
                 Expect::New, KillCase::SlowRecovery},
        KillCase{"ReadOnlyProgramFolder", "", Then::Nothing, Expect::Old, KillCase::ReadOnlyFolder},
        KillCase{"FileSizeLimit", "", Then::Nothing, Expect::Old, KillCase::FileSizeLimit},
        KillCase{"NewProgramFailsAtStart", "", Then::Nothing, Expect::Old,
                 KillCase::NewFailsAtStart}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

} // namespace
