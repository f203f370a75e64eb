/*
 * Writes two runtime logs into a temporary folder that already holds two world-readable ones, then
 * checks that the three resulting files have mode 0600 and that the appended text ends its file.
 */
#include "base/RuntimeLogFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A failed stat is recorded without ending the test, and the zeroed struct then gives mode 0,
// which can't pass for 0600.
mode_t modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 0777;
}

} // namespace

// Runtime logs hold whole receipts (names, telephone numbers, orders): readable by their owner
// only, whatever the umask, and so are the ones an older version left readable to all.
TEST(RuntimeLogFileTest, LogsAreReadableByTheirOwnerOnly) {
    QTemporaryDir dir;
    const QString folder = Log::runtimeLogFolder(dir.path());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString older = QDir(folder).filePath(QStringLiteral("2019-10-25 090000.txt"));
    const QString appended = QDir(folder).filePath(QStringLiteral("2019-10-26 143005.txt"));
    for (const QString& path : {older, appended}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("13800138000 张三\r\n");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    // Under 022 a plainly created file would get 0644, so 0600 can't come from the umask. The
    // writes below use EXPECT, so a failure still reaches the line that restores this process-wide
    // setting.
    const mode_t umaskBefore = ::umask(022);
    const QDateTime first(QDate(2019, 10, 26), QTime(14, 30, 5));
    const QDateTime second(QDate(2019, 10, 26), QTime(14, 30, 6));
    EXPECT_TRUE(Log::writeRuntimeLog(dir.path(), first, {QStringLiteral("appended")}));
    EXPECT_TRUE(Log::writeRuntimeLog(dir.path(), second, {QStringLiteral("new")}));
    ::umask(umaskBefore);
    const QString created = QDir(folder).filePath(QStringLiteral("2019-10-26 143006.txt"));
    // Neither write names the 090000 file, so its mode changes only if writing also tightens other
    // logs in the folder.
    for (const QString& path : {older, appended, created}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(modeOf(path), mode_t(0600));
    }
    QFile file(appended);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("appended\r\n"));
}
