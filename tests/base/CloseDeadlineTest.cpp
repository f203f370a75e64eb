#include "base/CloseDeadline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The deadline ends a process whose main thread never gets to its close (it is stuck here
// for good): the last words run, then the process ends with status 0. Arming it again (a
// second SIGTERM) changes nothing. Each case runs in a fresh child process: one deadline per
// process.
TEST(CloseDeadlineDeathTest, AnArmedDeadlineSaysItsLastWordsAndEndsTheProcessWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CloseDeadline deadline(50ms);
            deadline.setLastWords([] { std::fputs("last words\n", stderr); });
            CloseDeadline::arm();
            CloseDeadline::arm();
            for (;;)
                ::pause();
        },
        ::testing::ExitedWithCode(0), "last words");
    // Without last words (they were dropped: what they use is gone) it still ends.
    EXPECT_EXIT(
        {
            CloseDeadline deadline(50ms);
            deadline.setLastWords([] { std::fputs("last words\n", stderr); });
            deadline.setLastWords({});
            CloseDeadline::arm();
            std::this_thread::sleep_for(10s);
            std::fputs("still running\n", stderr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "^zebprinter: closing did not end in time");
}

} // namespace
