#include "base/UpdateRecovery.h"
#include "base/RegularFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What an interrupted update left beside the program, and how the next start resolves it: the
// program file ends up holding the old program, no leftover stays, and a second pass finds
// nothing to do. No agent runs, so nothing confirms a new program.
TEST(UpdateRecovery, AnInterruptedUpdateLeavesTheOldProgramAndNoLeftovers) {
    enum class Left { Staged, BackupLink, BackupAfterRename };
    const struct {
        const char* name;
        Left left;
        UpdateRecovery::Outcome outcome;
    } cases[] = {
        {"a staged file", Left::Staged, UpdateRecovery::Outcome::Cleaned},
        {"a backup link made before the rename", Left::BackupLink,
         UpdateRecovery::Outcome::Cleaned},
        {"a backup of the old program after the rename", Left::BackupAfterRename,
         UpdateRecovery::Outcome::RestoredOld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("zebprinter"));
        const QString staged = UpdateRecovery::stagedPath(program);
        const QString backup = UpdateRecovery::backupPath(program);
        switch (c.left) {
        case Left::Staged:
            ASSERT_TRUE(writeAll(program, "old"));
            ASSERT_TRUE(writeAll(staged, "new"));
            break;
        case Left::BackupLink:
            ASSERT_TRUE(writeAll(program, "old"));
            ASSERT_EQ(::link(QFile::encodeName(program).constData(),
                             QFile::encodeName(backup).constData()),
                      0);
            break;
        case Left::BackupAfterRename:
            ASSERT_TRUE(writeAll(program, "new"));
            ASSERT_TRUE(writeAll(backup, "old"));
            break;
        }
        QStringList lines;
        const auto report = [&](const QString& line) { lines << line; };
        EXPECT_EQ(UpdateRecovery::recover(program, dir.path(), false, report), c.outcome);
        EXPECT_EQ(readAll(program), QByteArray("old"));
        EXPECT_FALSE(QFile::exists(staged));
        EXPECT_FALSE(QFile::exists(backup));
        EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(UpdateRecovery::recover(program, dir.path(), false, report),
                  UpdateRecovery::Outcome::Nothing);
        EXPECT_EQ(lines.size(), 1);
    }
}

// A link planted at the staged or the backup name is removed, never followed: the file it leads
// to (an outside script) is neither put over the program nor changed, and the line names it.
TEST(UpdateRecovery, ALinkAtALeftoverNameIsRemovedAndNeverPutBack) {
    for (const bool atBackup : {false, true}) {
        SCOPED_TRACE(atBackup ? "zebprinter.old" : "zebprinter.new");
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString program = dir.filePath(QStringLiteral("zebprinter"));
        const QString planted =
            atBackup ? UpdateRecovery::backupPath(program) : UpdateRecovery::stagedPath(program);
        const QString script = elsewhere.filePath(QStringLiteral("script"));
        ASSERT_TRUE(writeAll(program, "old"));
        ASSERT_TRUE(writeAll(script, "#!/bin/sh\n"));
        ASSERT_TRUE(QFile::link(script, planted));
        QStringList lines;
        const auto report = [&](const QString& line) { lines << line; };
        EXPECT_EQ(UpdateRecovery::recover(program, dir.path(), false, report),
                  UpdateRecovery::Outcome::Cleaned);
        EXPECT_EQ(Files::entryAt(planted), Files::Entry::Missing);
        EXPECT_EQ(Files::entryAt(program), Files::Entry::Regular);
        EXPECT_EQ(readAll(program), QByteArray("old"));
        EXPECT_EQ(readAll(script), QByteArray("#!/bin/sh\n"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().startsWith(planted + QStringLiteral(": 是符号链接")))
            << lines.first().toStdString();
    }
}

// A start that finds the agent running removes the staged file a killed updater left, and
// leaves the one an updater that holds its lock is writing.
TEST(UpdateRecovery, AStaleStagedFileGoesUnlessAnUpdaterHoldsItsLock) {
    for (const bool updaterRuns : {false, true}) {
        SCOPED_TRACE(updaterRuns ? "an updater runs" : "no updater runs");
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("zebprinter"));
        const QString staged = UpdateRecovery::stagedPath(program);
        ASSERT_TRUE(writeAll(program, "old"));
        ASSERT_TRUE(writeAll(staged, "half a new program"));
        std::optional<UpdateRecovery::UpdaterLock> updater;
        if (updaterRuns) {
            updater.emplace(dir.path());
            ASSERT_TRUE(updater->acquired());
        }
        QStringList lines;
        const auto report = [&](const QString& line) { lines << line; };
        EXPECT_EQ(UpdateRecovery::removeStaleStaged(program, dir.path(), report),
                  updaterRuns ? UpdateRecovery::Outcome::Nothing
                              : UpdateRecovery::Outcome::Cleaned);
        EXPECT_EQ(QFile::exists(staged), updaterRuns);
        EXPECT_EQ(readAll(program), QByteArray("old"));
        EXPECT_EQ(lines.size(), updaterRuns ? 0 : 1) << lines.join(u'\n').toStdString();
    }
}

} // namespace
