#include "gui/GuardedApplication.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// An exception out of a queued call or a timer is one line naming what failed; the events after
// it are still delivered.
TEST(GuardedApplication, AnEscapingExceptionIsReportedAndTheLoopGoesOn) {
    auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    QStringList lines;
    app->setReporter([&](const QString& line) { lines << line; });

    QObject target;
    target.setObjectName(QStringLiteral("Timer1"));
    bool after = false;
    QMetaObject::invokeMethod(
        &target, [] { throw std::runtime_error("磁盘已满"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &target, [] { throw 42; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &target, [&] { after = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    app->setReporter(nullptr);

    EXPECT_TRUE(after);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("处理事件出错 : Timer1 (事件 %1) : 磁盘已满")
                            .arg(static_cast<int>(QEvent::MetaCall)));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" : 未知的异常")));
}

} // namespace
