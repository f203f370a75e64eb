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
    const struct {
        const char* name;
        QString line;
        qsizetype limit;
        QString expected;
    } cases[] = {
        {"shorter", QStringLiteral("abc"), 4, QStringLiteral("abc")},
        {"exactly the limit", QStringLiteral("abcd"), 4, QStringLiteral("abcd")},
        {"one more", QStringLiteral("abcde"), 4, QStringLiteral("abcd") + note(1)},
        {"Chinese", QStringLiteral("一二三四五六"), 2, QStringLiteral("一二") + note(4)},
        {"a pair is not split", QStringLiteral("ab") + clef + QStringLiteral("cd"), 3,
         QStringLiteral("ab") + note(4)},
        {"a pair before the cut stays", QStringLiteral("a") + clef + QStringLiteral("cd"), 3,
         QStringLiteral("a") + clef + note(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Log::cutLine(c.line, c.limit), c.expected);
    }
}

TEST(LogLine, CutsEachLineOfATextAndKeepsItsLineBreaks) {
    EXPECT_EQ(Log::cutLines(QStringLiteral("abcdef\r\nxy\rabcde\nabc"), 3),
              QStringLiteral("abc") + note(3) + QStringLiteral("\r\nxy\rabc") + note(2) +
                  QStringLiteral("\nabc"));
    EXPECT_EQ(Log::cutLines(QStringLiteral("ab\r\n\r\nabcdef"), 3),
              QStringLiteral("ab\r\n\r\nabc") + note(3));
    // A text without a long line comes back as it is, without a copy.
    const QString fine = QString::fromUtf8("abc\nabc\rabc");
    EXPECT_EQ(Log::cutLines(fine, 3).constData(), fine.constData());
    EXPECT_EQ(Log::cutLine(fine, 100).constData(), fine.constData());
}

// The main log, a runtime log file and the monitor hold no line longer than the limit, whatever
// a frame carried; the operator's own edit of the main log is cut too.
TEST(LogLine, TheLogsHoldTheStartOfAHugeLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("runtimeinfo")));
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5))};
    const QString huge = QString(5'000'000, u'字');
    const QString expected =
        huge.first(Log::kMaxLineLength) + note(5'000'000 - Log::kMaxLineLength);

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
}

} // namespace
