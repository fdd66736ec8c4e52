// The flag the audio thread and the worker wake each other with: a waiter sees a set from another
// thread, a deadline ends a wait on a flag nobody sets (spinning or asleep), and a set before the
// wait is not lost.

#include "engine/FutexFlag.h"
#include "engine/WetWorker.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <thread>

TEST (FutexFlag, WaitEndsOnASetFromAnotherThreadOrAtTheDeadline)
{
    FutexFlag flag (false);
    EXPECT_FALSE (flag.waitUntil (WetWorker::nowNs() + 2'000'000)) << "nobody sets it: the deadline ends the wait";
    EXPECT_FALSE (flag.waitUntil (WetWorker::nowNs() - 1)) << "a deadline already passed";

    // A spin far longer than the deadline, so that one which ran past the deadline shows however
    // busy or paused the machine is: the bound is as generous as any wait of the tests, the spin
    // four times that.
    constexpr std::int64_t kGenerousNs = std::int64_t (testwait::kGenerousMs) * 1'000'000;
    const auto start = WetWorker::nowNs();
    EXPECT_FALSE (flag.waitUntil (start + 2'000'000, 4 * kGenerousNs)) << "a spin ends at the deadline too";
    EXPECT_LT (WetWorker::nowNs() - start, kGenerousNs);

    flag.set();
    EXPECT_TRUE (flag.waitUntil (WetWorker::nowNs() - 1)) << "a set before the wait is kept";
    EXPECT_TRUE (flag.take());
    EXPECT_FALSE (flag.isSet());

    // Many rounds, so that the set lands both before and after the waiter goes to sleep.
    for (int round = 0; round < 2000; ++round)
    {
        flag.clear();
        std::thread setter (
            [&flag, round]
            {
                if (round % 2 == 0)
                    std::this_thread::yield();
                flag.set();
            });
        // Without a spin, with one shorter than the setter takes to start, and with one longer.
        const std::int64_t spinNs = round % 4 == 1 ? 2'000 : round % 4 == 3 ? 200'000 : 0;
        const bool seen = flag.waitUntil (round % 3 == 0 ? -1 : WetWorker::nowNs() + 10'000'000'000, spinNs);
        setter.join();
        ASSERT_TRUE (seen) << "round " << round;
    }
}
