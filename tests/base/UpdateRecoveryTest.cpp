#include "base/UpdateRecovery.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
