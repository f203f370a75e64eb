#include "base/RegularFile.h"
#include "base/TextCodec.h"
#include "base/UpdateRecovery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "UpdateTestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace UpdateTestHelpers;

// Where a planted link leads: nowhere yet, to a file of someone else's, to a copy of the new
// program outside the folder, or to a script that leaves a mark when it runs.
enum class Target { Dangling, File, NewProgram, Script };

struct LinkCase {
    const char* name;
    const char* linkName; // planted in the program folder
    Target target;
    int updaterExit; // 0: the update goes on (the link is removed or not used), 1: refused
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// The real updater in a program folder of the real agent, with a link planted at one of the
// names it reads, writes, renames or starts: the line names the link, nothing outside the folder
// is written or run, and the program stays a regular file (the new one when the update could go
// on without the link, else the old one).
class PlantedLinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        m_old = readAll(kBinDir + QStringLiteral("/zebprinter"));
        ASSERT_FALSE(m_old.isEmpty());
        m_new = m_old + "\nnew build\n";
        ASSERT_TRUE(writeRunnable(program(), m_old));
        ASSERT_TRUE(
            writeAll(m_dir.filePath(QStringLiteral("config.ini")),
                     Text::unicodeToAnsi(QStringLiteral("PrinterID=LINK01\r\n"
                                                        "PrinterInfoURL=http://127.0.0.1:1\r\n"
                                                        "UpdateURL=http://127.0.0.1:1\r\n"))));
    }
    void TearDown() override {
        endProgramsOf(m_runtime.path(), {&m_agent, &m_secondAgent}, m_dir.path());
    }

    static bool writeRunnable(const QString& path, const QByteArray& bytes) {
        return writeAll(path, bytes) &&
               QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner);
    }
    QString program() const { return m_dir.filePath(QStringLiteral("zebprinter")); }
    QString mark() const { return m_elsewhere.filePath(QStringLiteral("script.ran")); }
    bool agentRuns() const { return UpdateRecovery::agentRunsFrom(program(), m_runtime.path()); }
    QProcessEnvironment environment() const { return agentEnvironmentAtHome(m_runtime.path()); }
    // The link `name` in the program folder to a file of `target`'s kind outside it.
    void plant(const QString& name, Target target) {
        const QString outside = m_elsewhere.filePath(QStringLiteral("target"));
        switch (target) {
        case Target::Dangling:
            break;
        case Target::File:
            ASSERT_TRUE(writeAll(outside, "someone else's file"));
            break;
        case Target::NewProgram:
            ASSERT_TRUE(writeRunnable(outside, m_new));
            break;
        case Target::Script:
            ASSERT_TRUE(
                writeRunnable(outside, "#!/bin/sh\ntouch \"" + QFile::encodeName(mark()) + "\"\n"));
            break;
        }
        ASSERT_TRUE(QFile::link(outside, m_dir.filePath(name)));
    }
    // Name and bytes of every file outside the folder.
    QStringList outsideFiles() const {
        QStringList files;
        const QDir dir(m_elsewhere.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::System))
            files << name + u' ' + QString::number(qHash(readAll(dir.filePath(name))));
        return files;
    }
    void start(QProcess& process, const QString& binary, const QStringList& arguments,
               const QProcessEnvironment& env) {
        process.setProgram(binary);
        process.setArguments(arguments);
        process.setWorkingDirectory(m_dir.path());
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start();
        ASSERT_TRUE(process.waitForStarted(10'000));
    }
    // The updater as the agent starts it; its exit code, its standard error in `errors`.
    int runUpdater(QString& errors) {
        QProcess updater;
        QProcessEnvironment env = environment();
        handOverVerified(env, m_new);
        start(updater, kBinDir + QStringLiteral("/zeb-updater"),
              {QStringLiteral("ZEBPrinter.exe"), QStringLiteral("ZEBPrinter_1.exe")}, env);
        EXPECT_TRUE(waitUntil([&] { return updater.state() == QProcess::NotRunning; }, 90'000));
        errors = QString::fromUtf8(updater.readAllStandardError());
        return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_runtime; // the locks, and the agent's HOME
    QTemporaryDir m_elsewhere;
    QByteArray m_old;
    QByteArray m_new;
    QProcess m_agent;
    QProcess m_secondAgent;
};

TEST_P(PlantedLinkTest, TheUpdaterRefusesTheLinkAndWritesNothingElsewhere) {
    const LinkCase& c = GetParam();
    const QString link = m_dir.filePath(QString::fromLatin1(c.linkName));
    if (c.target != Target::NewProgram) {
        ASSERT_TRUE(writeRunnable(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe")), m_new));
    }
    plant(QString::fromLatin1(c.linkName), c.target);
    const QStringList before = outsideFiles();

    QString errors;
    EXPECT_EQ(runUpdater(errors), c.updaterExit) << errors.toStdString();
    EXPECT_TRUE(errors.contains(link + QStringLiteral(": 是符号链接"))) << errors.toStdString();
    EXPECT_EQ(outsideFiles(), before) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(mark())) << "the script the link led to ran";
    EXPECT_EQ(Files::entryAt(program()), Files::Entry::Regular);
    EXPECT_TRUE(readAll(program()) == (c.updaterExit == 0 ? m_new : m_old)) << errors.toStdString();
    if (c.updaterExit == 0) {
        EXPECT_TRUE(waitUntil([&] { return agentRuns(); })) << errors.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryName, PlantedLinkTest,
    ::testing::Values(LinkCase{"StagedNameLeadingNowhere", "zebprinter.new", Target::Dangling, 0},
                      LinkCase{"StagedNameLeadingToAFile", "zebprinter.new", Target::File, 0},
                      LinkCase{"NewProgramOutsideTheFolder", "ZEBPrinter_1.exe", Target::NewProgram,
                               1},
                      LinkCase{"UpdaterLog", "zeb-updater.log", Target::File, 0},
                      LinkCase{"UpdaterLogLeadingNowhere", "zeb-updater.log", Target::Dangling, 0},
                      LinkCase{"BackupLeadingToAScript", "zebprinter.old", Target::Script, 0}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// The start of the agent after a link to a script was planted as the backup: the link goes, with
// a line naming it, and the agent runs from its own program; the script is never put in place
// nor run.
TEST_F(PlantedLinkTest, TheAgentNeverPutsBackABackupThatIsALink) {
    const QString backup = UpdateRecovery::backupPath(program());
    plant(QStringLiteral("zebprinter.old"), Target::Script);
    m_agent.setProcessChannelMode(QProcess::SeparateChannels);
    start(m_agent, program(), {}, environment());
    QString errors;
    ASSERT_TRUE(waitUntil([&] {
        errors += QString::fromUtf8(m_agent.readAllStandardError());
        return agentRuns() && errors.contains(backup + QStringLiteral(": 是符号链接"));
    })) << errors.toStdString();
    EXPECT_EQ(Files::entryAt(backup), Files::Entry::Missing);
    EXPECT_TRUE(readAll(program()) == m_old);
    EXPECT_FALSE(QFile::exists(mark()));
}

// A start that finds the agent running removes the staged program a killed updater left, and
// leaves the one an updater that holds its lock is still writing.
TEST_F(PlantedLinkTest, ASecondStartRemovesAStagedFileNoUpdaterHolds) {
    const QString staged = UpdateRecovery::stagedPath(program());
    start(m_agent, program(), {}, environment());
    ASSERT_TRUE(waitUntil([&] { return agentRuns(); }));
    for (const bool updaterRuns : {true, false}) {
        SCOPED_TRACE(updaterRuns ? "an updater holds its lock" : "no updater runs");
        ASSERT_TRUE(writeAll(staged, m_new.left(m_new.size() / 2)));
        std::optional<UpdateRecovery::UpdaterLock> updater;
        if (updaterRuns) {
            updater.emplace(m_runtime.path());
            ASSERT_TRUE(updater->acquired());
        }
        start(m_secondAgent, program(), {}, environment());
        ASSERT_TRUE(m_secondAgent.waitForFinished(30'000));
        EXPECT_EQ(m_secondAgent.exitCode(), 1) << "it found the agent running";
        EXPECT_EQ(QFile::exists(staged), updaterRuns)
            << m_secondAgent.readAllStandardError().toStdString();
        EXPECT_TRUE(agentRuns());
    }
}

} // namespace
