// A thread that takes the message-thread lock may destroy the lock as soon as it has left it (a
// lock on its stack, or a member of an object it deletes, as the VST3 client's component and the
// processor's destructor do). By then the message thread, which hands the lock over, must be done
// with it. The hand-over is raced here many times, with the requesting thread and the message
// thread on one core so that the message thread, woken by the request, often runs its part first:
// the order in which it used to still be signalling the lock when the requester went on. A
// sanitizer tree sees any touch of a lock that is gone (the address sanitizer as a use after free,
// the thread sanitizer as a race with its destruction).

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// Pins the calling thread to one core for the scope, then gives it back the ones it had.
struct OnOneCore
{
    explicit OnOneCore (int core)
    {
        pinned = pthread_getaffinity_np (pthread_self(), sizeof before, &before) == 0;
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (core, &one);
        pinned = pinned && pthread_setaffinity_np (pthread_self(), sizeof one, &one) == 0;
    }
    ~OnOneCore()
    {
        if (pinned)
            pthread_setaffinity_np (pthread_self(), sizeof before, &before);
    }
    cpu_set_t before {};
    bool pinned = false;
};

int firstCoreOfThisThread()
{
    cpu_set_t set;
    if (pthread_getaffinity_np (pthread_self(), sizeof set, &set) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET (core, &set))
                return core;
    return 0;
}
} // namespace

TEST (MessageManagerLockHandOver, ALockLeftAndDestroyedAtOnceIsNotTouchedAgain)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    const int core = firstCoreOfThisThread();
    const OnOneCore messageThreadPinned (core);

    constexpr int kRounds = 400;
    std::atomic<int> rounds { 0 };
    std::atomic<bool> everyOneEntered { true };
    std::thread requester (
        [&]
        {
            const OnOneCore requesterPinned (core);
            for (int i = 0; i < kRounds; ++i)
            {
                auto lock = std::make_unique<juce::MessageManager::Lock>();
                lock->enter();
                everyOneEntered =
                    everyOneEntered && juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager();
                lock->exit();
                lock.reset(); // gone the moment it is left
                ++rounds;
            }
        });

    // The message thread hands the lock over from its loop.
    if (!testwait::pumpUntil ([&] { return rounds.load() == kRounds; }))
    {
        ADD_FAILURE() << "the lock was handed over " << rounds.load() << " times of " << kRounds;
        requester.detach(); // stuck waiting for the lock: it ends with the process
        return;
    }
    requester.join();
    EXPECT_TRUE (everyOneEntered.load());
}
