/*
 * Feeds lines to a MainLog that writes into a temporary folder and reads its time from a
 * ManualClock, then compares the saved files byte for byte with what was added. Lines gather in
 * memory until the thousandth, or an explicit save, moves them to a file named after the clock's
 * time. Signals are counted through lambdas that run inside the emitting call, so their results
 * can be checked right after add() returns. The LogTime cases check the time formats on their own,
 * with fixed dates.
 */
#include "base/MainLog.h"
#include "base/LogTime.h"
#include "base/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

class MainLogTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so m_log exists before its folder does; the
    // folder has to be there only when a save happens.
    MainLogTest() { QDir(m_dir.path()).mkpath(QStringLiteral("runtimeinfo")); }

    QStringList files() const {
        return QDir(m_dir.filePath(QStringLiteral("runtimeinfo")))
            .entryList(QDir::Files, QDir::Name);
    }
    QByteArray content(const QString& name) const {
        QFile file(m_dir.filePath(QStringLiteral("runtimeinfo/") + name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Order matters: m_log is built from the two members above it, so it must stay last.
    QTemporaryDir m_dir;
    // The fixture's tests never move this clock, so a save's file name is known beforehand:
    // 14:30:05 gives "143005".
    ManualClock m_clock{QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5))};
    MainLog m_log{m_dir.path(), m_clock};
};

TEST_F(MainLogTest, TheThousandthLineSavesAndEmptiesTheLog) {
    // One line short of the limit: no file may exist yet and all 999 lines must still be held.
    for (int i = 1; i <= 999; ++i)
        m_log.add(QStringLiteral("line %1").arg(i));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(m_log.lineCount(), 999);

    int cleared = 0;
    QObject::connect(&m_log, &MainLog::cleared, [&] { ++cleared; });
    m_log.add(QStringLiteral("中文 1000"));
    EXPECT_EQ(m_log.lineCount(), 0);
    EXPECT_EQ(cleared, 1);
    ASSERT_EQ(files(), QStringList{QStringLiteral("2019-10-26 143005.txt")});
    const QByteArray bytes = content(files().first());
    // A thousand breaks for a thousand lines means that the last line is ended too.
    EXPECT_EQ(bytes.count("\r\n"), 1000);
    EXPECT_TRUE(bytes.startsWith("line 1\r\nline 2\r\n"));
    EXPECT_TRUE(bytes.endsWith("\xD6\xD0\xCE\xC4 1000\r\n")); // GBK, no byte-order mark
}

TEST_F(MainLogTest, SavesWithinTheSameSecondAppendInsteadOfReplacing) {
    m_log.add(QStringLiteral("first"));
    EXPECT_TRUE(m_log.SaveMemo1ToFile(true));
    // The clock stands still, so both saves get the same file name. "first" appears once in the
    // result, so the first save left it out of what the second one writes.
    m_log.add(QStringLiteral("second"));
    EXPECT_TRUE(m_log.SaveMemo1ToFile(true));
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(content(files().first()), QByteArray("first\r\nsecond\r\n"));
}

TEST_F(MainLogTest, AFailedSaveKeepsTheLinesAndIsTriedAgain) {
    QDir(m_dir.filePath(QStringLiteral("runtimeinfo"))).removeRecursively();
    QStringList failures;
    QObject::connect(&m_log, &MainLog::saveFailed, [&](const QString& e) { failures << e; });
    for (int i = 0; i < 1001; ++i)
        m_log.add(QStringLiteral("x"));
    EXPECT_EQ(m_log.lineCount(), 1001);
    EXPECT_EQ(failures.size(), 1); // reported once, not at every line
    QDir(m_dir.path()).mkpath(QStringLiteral("runtimeinfo"));
    m_log.add(QStringLiteral("y"));
    EXPECT_EQ(m_log.lineCount(), 0);
    EXPECT_EQ(content(files().first()).count("\r\n"), 1002);
}

TEST_F(MainLogTest, LinesAndTimedLines) {
    // Both kinds of break split one call into several lines. The timed line's single space after
    // the time is the one its text brings along.
    m_log.add(QStringLiteral("a\r\nb\nc"));
    m_log.addTimed(QStringLiteral(" 收到消息:"));
    EXPECT_EQ(m_log.lines(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("2019/10/26 14:30:05 收到消息:")}));
    // setText() replaces what was there; the closing break makes no third, empty line, and text()
    // does not give it back.
    m_log.setText(QStringLiteral("x\r\ny\r\n"));
    EXPECT_EQ(m_log.lines(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(m_log.text(), QStringLiteral("x\r\ny"));
}

TEST(LogTime, FormatsAsTheChineseWindowsDefaults) {
    // An hour below ten tells the formats apart: the main log writes 8:05:09, the status clock
    // 08:05:09. In the main log's form midnight exactly drops the time, while one second later it
    // reads 0:00:01.
    const QDateTime morning(QDate(2019, 10, 26), QTime(8, 5, 9));
    EXPECT_EQ(Log::mainLogDateTime(morning), QStringLiteral("2019/10/26 8:05:09"));
    EXPECT_EQ(Log::mainLogDateTime(QDateTime(QDate(2020, 1, 2), QTime(0, 0))),
              QStringLiteral("2020/1/2"));
    EXPECT_EQ(Log::mainLogDateTime(QDateTime(QDate(2020, 1, 2), QTime(0, 0, 1))),
              QStringLiteral("2020/1/2 0:00:01"));
    EXPECT_EQ(Log::statusClockText(morning), QStringLiteral("2019 年 10 月 26 日  08:05:09"));
    EXPECT_EQ(Log::monitorTimeStamp(QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5, 7))),
              QStringLiteral("2019-10-26 14:30:05:007"));
    EXPECT_EQ(Log::runtimeLogBaseName(QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5))),
              QStringLiteral("2019-10-26 143005"));
}

} // namespace

namespace {

// The closing save comes once, from whichever thread is first: the user-interface thread's own
// close, or the close deadline's thread when that close did not come in time. Either way the
// file holds every line, then the closing line; a later call saves nothing more.
TEST_F(MainLogTest, TheClosingSaveComesOnceFromAnyThread) {
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "another thread" : "the log's thread");
        // Each pass needs its own folder and log, because a log makes its closing save once.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("runtimeinfo"));
        MainLog log(dir.path(), m_clock);
        log.add(QStringLiteral("a"));
        log.add(QStringLiteral("b"));
        QStringList shown;
        QObject::connect(&log, &MainLog::lineAdded, [&](const QString& line) { shown << line; });
        bool saved = false;
        // join() comes at once, so the thread has ended before saved and shown are read.
        if (fromAnotherThread)
            std::thread([&] { saved = log.saveClosing(QStringLiteral("服务关闭 : x")); }).join();
        else
            saved = log.saveClosing(QStringLiteral("服务关闭 : x"));
        EXPECT_TRUE(saved);
        // A repeated call still returns true, though its line reaches neither the file nor the
        // listeners.
        EXPECT_TRUE(log.saveClosing(QStringLiteral("服务关闭 : y")));
        log.add(QStringLiteral("after"));
        EXPECT_TRUE(log.saveClosing(QStringLiteral("服务关闭 : z")));

        const QDir folder(dir.filePath(QStringLiteral("runtimeinfo")));
        const QStringList names = folder.entryList(QDir::Files);
        ASSERT_EQ(names.size(), 1);
        QFile file(folder.filePath(names.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The clock has not moved, so a second save would be appended to the same file; comparing
        // the whole content, not the number of files, is what shows there was none.
        EXPECT_EQ(file.readAll(),
                  Text::unicodeToAnsi(QStringLiteral("a\r\nb\r\n服务关闭 : x\r\n")));
        // Off its own thread the log tells no window.
        EXPECT_EQ(shown, fromAnotherThread ? (QStringList{QStringLiteral("after")})
                                           : (QStringList{QStringLiteral("服务关闭 : x"),
                                                          QStringLiteral("after")}));
    }
}

} // namespace
