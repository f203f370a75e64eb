#include "base/Monitor.h"
#include "base/Clock.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The 1000-line rule counts the lines shown, so a print script of many lines counts as many.
TEST(Monitor, TheLineLimitCountsTheLinesShown) {
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    Monitor monitor{clock};
    monitor.setOn(true);
    QStringList script;
    for (int i = 0; i < 600; ++i)
        script << QStringLiteral("D_HX,0,576|%1,2,3$").arg(i);
    const QString entry = script.join(QStringLiteral("\r\n"));

    monitor.JK_Accept_ADD(entry);
    EXPECT_EQ(monitor.lines().size(), 600);
    EXPECT_EQ(monitor.lines().last(), QStringLiteral("D_HX,0,576|599,2,3$"));
    monitor.JK_Accept_ADD(entry); // 1200 lines now: the limit is checked before an addition
    EXPECT_EQ(monitor.lines().size(), 1200);
    monitor.JK_Send_ADD(QStringLiteral("next"));
    EXPECT_EQ(monitor.lines(), QStringList{QStringLiteral("Send 2019-10-26 08:05:09:000   next")});
}

} // namespace
