/*
 * Tests two pieces that work across processes and threads. SingleInstanceLock takes a lock file in
 * a given folder, and a forked child and a stale process ID show who counts as its holder.
 * WindowMessages carries numbered messages from a worker thread to an event filter on the
 * application, where they are picked up once the main thread handles its events.
 */
#include "base/SingleInstanceLock.h"
#include "base/WindowMessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SingleInstanceLock, OnlyOneProcessHoldsIt) {
    QTemporaryDir dir;
    SingleInstanceLock first(dir.path());
    ASSERT_TRUE(first.acquired());
    // flock belongs to the open file: a second process is refused while the first lives.
    const pid_t child = fork();
    if (child == 0) {
        // The child opens the file anew; the descriptor it inherited shares the parent's lock and
        // would prove nothing.
        SingleInstanceLock second(dir.path());
        // _exit() skips the destructors, so the child does not delete the temporary folder its
        // parent still uses. Status 0 means the lock was refused.
        _exit(second.state() == SingleInstanceLock::State::HeldByAnother ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The file names its holder only once the holder says it is past its start-up: until then an
// earlier holder's ID is gone, and nobody is named.
TEST(SingleInstanceLock, TheFileNamesTheHolderOnlyOnceItIsRecorded) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("TORVEK_Net_Print.lock")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("999999999\n"); // an ID some earlier agent wrote
    // Closing writes the buffered ID to disk before the lock looks at the file.
    file.close();
    SingleInstanceLock lock(dir.path());
    ASSERT_TRUE(lock.acquired());
    EXPECT_EQ(SingleInstanceLock::recordedHolder(dir.path()), std::nullopt);
    ASSERT_TRUE(lock.recordHolder());
    EXPECT_EQ(SingleInstanceLock::recordedHolder(dir.path()), qint64(::getpid()));
}

TEST(SingleInstanceLock, ALockFileThatCannotBeOpenedIsAFailureThatSaysWhy) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no such folder"));
    SingleInstanceLock lock(missing);
    EXPECT_FALSE(lock.acquired());
    // Failed is kept apart from HeldByAnother: here no other process is involved.
    EXPECT_EQ(lock.state(), SingleInstanceLock::State::Failed);
    EXPECT_EQ(lock.error(),
              missing +
                  QStringLiteral(
                      "/TORVEK_Net_Print.lock: 没有这个文件或文件夹 (No such file or directory)"));
}

TEST(WindowMessages, PostsFromAnyThreadReachTheHookInOrderAndPassOn) {
    QObject window;
    std::vector<std::tuple<int, std::uint32_t, std::uint32_t>> seen;
    WindowMessageHook hook([&](const WindowMessageEvent& e) {
        seen.emplace_back(e.number(), e.wParam(), e.lParam());
    });
    QCoreApplication::instance()->installEventFilter(&hook);
    WindowMessages::setMainWindow(&window);
    std::unique_ptr<QThread> worker(QThread::create([] {
        // Parameters left out arrive as 0.
        WindowMessages::post(2019);
        WindowMessages::post(2021, 1, 0);
        WindowMessages::post(2015, 0x80008001u, 7);
    }));
    worker->start();
    // The worker has finished before any event is handled here, so all three messages are waiting,
    // in the order posted.
    worker->wait();
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&hook);
    // The window is a local object, so it is taken back before it goes out of scope.
    WindowMessages::setMainWindow(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_tuple(2019, 0u, 0u));
    EXPECT_EQ(seen[1], std::make_tuple(2021, 1u, 0u));
    EXPECT_EQ(seen[2], std::make_tuple(2015, 0x80008001u, 7u));
}

} // namespace
