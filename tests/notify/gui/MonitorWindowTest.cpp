/*
 * Checks that the monitor window mirrors its model: switching the monitor shows or hides the
 * window, and the lines added to the monitor appear in the memo. The tests act almost only on the
 * monitor and read the result from the widgets; the close box is the one path back, from the
 * window to the model. A clock set by hand makes the time stamps exact.
 */
#include "notify/gui/MonitorWindow.h"

#include "base/Clock.h"
#include "base/Monitor.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>

namespace {

// The order of the members matters: each is built from the one before it, and they are destroyed
// in reverse, so the window goes before the monitor it refers to.
struct MonitorWindowFixture : ::testing::Test {
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5, 7))};
    Monitor monitor{clock};
    TJK_Form window{monitor};
    QPlainTextEdit* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));

    // A fatal failure here keeps the test body from running with a null memo.
    void SetUp() override { ASSERT_NE(memo, nullptr); }
    [[nodiscard]] QString text() const { return memo->toPlainText(); }
};

TEST_F(MonitorWindowFixture, FollowsTheSwitch) {
    EXPECT_FALSE(window.isVisible());
    monitor.setOn(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    monitor.setOn(false);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MonitorWindowFixture, ShowsTheLinesAsTheyArrive) {
    monitor.setOn(true);
    monitor.JK_Accept_ADD(QStringLiteral("127.0.0.1:9101   <c>8<c>"));
    // The title and the strings get no time stamp, and the empty string still takes a line of its
    // own, which makes five lines in all.
    monitor.JK_Write_ADDStrings(QStringLiteral("GIS"), {QStringLiteral("a"), QString()});
    monitor.JK_Send_ADD(QStringLiteral("IM : Heart_Message"));
    EXPECT_EQ(text(), QStringLiteral("Accept 2019-10-26 14:30:05:007   127.0.0.1:9101   <c>8<c>\n"
                                     "GIS\na\n\n"
                                     "Send 2019-10-26 14:30:05:007   IM : Heart_Message"));
    EXPECT_EQ(memo->document()->blockCount(), monitor.lines().size());
}

TEST_F(MonitorWindowFixture, EmptiesWhenTheModelEmpties) {
    monitor.setOn(true);
    QStringList block;
    // Counting from 0 up to and including the limit gives one number more than the limit, and the
    // title adds another line.
    for (int i = 0; i <= Monitor::kLineLimit; ++i)
        block << QString::number(i);
    monitor.JK_Write_ADDStrings(QStringLiteral("C"), block);
    monitor.JK_Send_ADD(QStringLiteral("alone"));
    EXPECT_EQ(text(), QStringLiteral("Send 2019-10-26 14:30:05:007   alone"));
}

TEST_F(MonitorWindowFixture, CloseBoxSwitchesOffAndSwitchingOnAgainStartsEmpty) {
    monitor.setOn(true);
    monitor.JK_Send_ADD(QStringLiteral("x"));
    bool reportedOff = false;
    QObject::connect(&monitor, &Monitor::switched, [&](bool on) { reportedOff = !on; });

    EXPECT_TRUE(window.close());
    EXPECT_FALSE(monitor.isOn());
    EXPECT_TRUE(reportedOff);
    EXPECT_FALSE(window.isVisible());
    // Closing leaves the old text in place; it is switching on again that empties it.
    EXPECT_FALSE(text().isEmpty());

    monitor.setOn(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(text().isEmpty());
}

TEST(MonitorWindow, StartsWithTheLinesTheModelAlreadyHolds) {
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    Monitor monitor{clock};
    monitor.setOn(true);
    monitor.JK_Write_ADDStrings(QStringLiteral("C"), {QStringLiteral("1")});
    TJK_Form window{monitor};
    EXPECT_EQ(window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText(),
              QStringLiteral("C\n1"));
}

} // namespace
