#include "base/LogLine.h"
#include "base/MainLog.h"
#include "base/Monitor.h"
#include "base/RuntimeLogFile.h"
#include "base/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString note(qsizetype leftOut) {
    return QStringLiteral("…(省略 %1 个字符)").arg(leftOut);
}

TEST(LogLine, CutsALineBeyondTheLimitAndSaysHowMuchWasLeftOut) {
    const QString clef = QString::fromUcs4(U"\U0001D11E"); // one character, two UTF-16 units
    const QString x20(20, u'x');
    // With a limit of 16 and a note of 12 characters ("…(省略 NN 个字符)"), 4 stay.
    const struct {
        const char* name;
        QString line;
        QString expected;
    } cases[] = {
        {"shorter", QStringLiteral("abc"), QStringLiteral("abc")},
        {"exactly the limit", QString(16, u'a'), QString(16, u'a')},
        {"one more", QString(17, u'a'), QStringLiteral("aaaa") + note(13)},
        {"Chinese", QString(20, u'字'), QString(4, u'字') + note(16)},
        {"a pair is not split", QStringLiteral("abc") + clef + x20,
         QStringLiteral("abc") + note(22)},
        {"a pair before the cut stays", QStringLiteral("ab") + clef + x20,
         QStringLiteral("ab") + clef + note(20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cut = Log::cutLine(c.line, 16);
        EXPECT_EQ(cut, c.expected);
        EXPECT_LE(cut.size(), 16);
        EXPECT_EQ(Log::cutLine(cut, 16), cut); // a cut line is not cut again
    }
}

TEST(LogLine, AnEntryOfTooManyLinesKeepsItsFirstOnes) {
    const QString longLine(5000, u'x');
    EXPECT_EQ(
        Log::cutEntry({QStringLiteral("a"), longLine, QStringLiteral("c"), QStringLiteral("d"),
                       QStringLiteral("e")},
                      3),
        (QStringList{QStringLiteral("a"), Log::cutLine(longLine), QStringLiteral("…(省略 3 行)")}));
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(Log::cutEntry(three, 3), three);
    EXPECT_EQ(Log::cutEntry({}, 3), QStringList{});
}

// The main log, a runtime log file and the monitor hold no line longer than the limit, whatever
// a frame carried; the operator's own edit of the main log is cut too.
TEST(LogLine, TheLogsHoldTheStartOfAHugeLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("runtimeinfo")));
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5))};
    const QString huge = QString(5'000'000, u'字');
    // The start of the line and the note, 4096 characters in all.
    const QString expected =
        huge.first(Log::kMaxLineLength - note(4'995'921).size()) + note(4'995'921);
    ASSERT_EQ(expected.size(), Log::kMaxLineLength);

    MainLog log(dir.path(), clock);
    QStringList shown;
    QObject::connect(&log, &MainLog::lineAdded, [&](const QString& line) { shown << line; });
    log.add(QStringLiteral("短\r\n") + huge);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("短"), expected}));
    EXPECT_EQ(shown, log.lines());
    log.setText(huge + QStringLiteral("\r\n"));
    EXPECT_EQ(log.lines(), QStringList{expected});

    ASSERT_TRUE(Log::writeRuntimeLog(dir.path(), clock.now(), {huge}));
    QFile file(
        QDir(Log::runtimeLogFolder(dir.path())).filePath(QStringLiteral("2019-10-26 143005.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Text::unicodeToAnsi(expected) + "\r\n");

    Monitor monitor(clock);
    monitor.setOn(true);
    monitor.JK_Write_ADDStrings(huge, {QStringLiteral("ok")});
    EXPECT_EQ(monitor.lines(), (QStringList{expected, QStringLiteral("ok")}));

    // An entry of 300,001 lines (the last one empty) shows its first 999 and the note.
    shown.clear();
    log.add(QStringLiteral("第1行\r\n").repeated(300'000)); // 300,001 lines with the empty last
    ASSERT_EQ(shown.size(), Log::kMaxEntryLines);
    EXPECT_EQ(shown.last(), QStringLiteral("…(省略 299002 行)"));
}

} // namespace
