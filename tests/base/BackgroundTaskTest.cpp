/*
 * Runs work on BackgroundTask's worker thread and checks its whole life: start, refusal of a
 * second start, cooperative stop, joining and reuse after the end. Work notices a stop only by
 * polling its Control, and it reports to the main thread by posting window messages, which a
 * collector records once events are processed. Atomics declared outside the task let the test and
 * the worker see each other's progress. The last test checks that the main log notices a call from
 * a foreign thread.
 */
#include "base/BackgroundTask.h"
#include "base/Clock.h"
#include "base/MainLog.h"
#include "base/ThreadCheck.h"
#include "base/WindowMessage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Collects the window messages that reach the hook.
class MessageCollector {
public:
    MessageCollector() {
        QCoreApplication::instance()->installEventFilter(&m_hook);
        WindowMessages::setMainWindow(&m_window);
    }
    // Undoes the constructor before the members die: the window is withdrawn first so that no
    // message can be addressed to it, then the hook leaves the application object, which outlives
    // this collector.
    ~MessageCollector() {
        WindowMessages::setMainWindow(nullptr);
        QCoreApplication::instance()->removeEventFilter(&m_hook);
    }
    std::vector<int> numbers;

private:
    // Serves only as the address for posted messages; the hook sees them on the application object
    // before they reach it.
    QObject m_window;
    WindowMessageHook m_hook{
        [this](const WindowMessageEvent& e) { numbers.push_back(e.number()); }};
};

TEST(BackgroundTask, AOneShotTaskReportsThroughWindowMessages) {
    MessageCollector messages;
    BackgroundTask task;
    ASSERT_TRUE(task.start(QStringLiteral("download"), [](const BackgroundTask::Control&) {
        WindowMessages::post(2019);
        WindowMessages::post(2021);
    }));
    // After the join both posts have been made, so a single round of event processing is enough to
    // deliver them, in the order 2019, 2021.
    task.stop(); // joins
    EXPECT_FALSE(task.isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.numbers, (std::vector<int>{2019, 2021}));
    // Once it has ended, the task may run again.
    EXPECT_TRUE(task.start(QStringLiteral("again"), [](const BackgroundTask::Control&) {}));
}

TEST(BackgroundTask, ALoopRunsUntilStoppedAndASecondStartIsRefused) {
    std::atomic<int> rounds = 0;
    BackgroundTask task;
    ASSERT_TRUE(task.start(QStringLiteral("reader"), [&](const BackgroundTask::Control& control) {
        while (!control.stopRequested()) {
            ++rounds;
            QThread::msleep(1);
        }
    }));
    // Waits until the loop has really begun; otherwise the stop below could come before the first
    // round and prove nothing about a running loop.
    while (rounds == 0)
        QThread::yieldCurrentThread();
    EXPECT_TRUE(task.isRunning());
    EXPECT_FALSE(task.start(QStringLiteral("second"), [](const BackgroundTask::Control&) {}));
    task.stop();
    EXPECT_FALSE(task.isRunning());
}

TEST(BackgroundTask, DestroyingARunningTaskJoinsIt) {
    // Lives outside the inner scope because the worker still writes it while the task's destructor
    // is waiting.
    std::atomic<bool> ended = false;
    {
        BackgroundTask task;
        ASSERT_TRUE(task.start(QStringLiteral("reader"), [&](const BackgroundTask::Control& c) {
            while (!c.stopRequested())
                QThread::msleep(1);
            ended = true;
        }));
    }
    EXPECT_TRUE(ended);
}

TEST(BackgroundTask, AStopRequestReturnsAtOnceAndTheWorkEndsOnItsOwn) {
    // Declared before the task so that it is destroyed after it: the worker reads this flag until
    // the task has joined.
    std::atomic<bool> release = false;
    BackgroundTask task;
    ASSERT_TRUE(task.start(QStringLiteral("reader"), [&](const BackgroundTask::Control& c) {
        // Still busy with a step when the request comes.
        while (!release)
            QThread::msleep(1);
        while (!c.stopRequested())
            QThread::msleep(1);
    }));
    task.requestStop(); // would hang here if it waited for the step
    EXPECT_TRUE(task.isRunning());
    release = true;
    // Polls instead of calling stop(), so the task has to report its own end and accept a new
    // start without an explicit join in between.
    while (task.isRunning())
        QThread::msleep(1);
    EXPECT_TRUE(task.start(QStringLiteral("next"), [](const BackgroundTask::Control&) {}));
}

// A worker that writes into the main log by mistake is caught: a debug build stops, a release
// build reports it and goes on.
TEST(ThreadCheck, TheMainLogRefusesAnotherThread) {
    QTemporaryDir dir;
    SystemClock clock;
    MainLog log(dir.path() + u'/', clock);
    log.add(QStringLiteral("own thread")); // fine
#ifdef QT_NO_DEBUG
    // Static because a message handler is a plain function pointer: its lambda can't capture, so
    // it can only reach static storage. It is cleared for the case that the test is repeated in
    // one process.
    static QStringList reported;
    reported.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                reported << text;
        });
    std::unique_ptr<QThread> worker(QThread::create([&] { log.add(QStringLiteral("wrong")); }));
    worker->start();
    // The worker must have finished before the old handler returns and the list is read; this also
    // keeps the two threads from using the list at once.
    worker->wait();
    qInstallMessageHandler(previous);
    EXPECT_EQ(reported,
              QStringList{QStringLiteral("MainLog::add called from a thread that is not its own")});
#else
    // The worker is created inside the statement because that part runs in the child process,
    // where the abort is expected.
    EXPECT_DEATH(
        {
            std::unique_ptr<QThread> worker(
                QThread::create([&] { log.add(QStringLiteral("wrong")); }));
            worker->start();
            worker->wait();
        },
        "MainLog::add called from a thread that is not its own");
#endif
}

} // namespace
