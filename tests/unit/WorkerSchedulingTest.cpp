// The worker's scheduling logic driven through a fake kernel, clock and RealtimeKit service.

#include "engine/WorkerScheduling.h"
#include "engine/RealtimeKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sched.h>
#include <unistd.h>
#include <vector>

#ifndef SCHED_RESET_ON_FORK
// Used only where the system header lacks the flag; the tests OR it into policies to check it is
// kept apart from the policy itself.
#define SCHED_RESET_ON_FORK 0x40000000
#endif

namespace
{
// Fixed thread ids: the fake checks that the code under test queries only the audio id, while
// every set call should name the worker id.
constexpr int kAudioTid = 4100;
constexpr int kWorkerTid = 4200;

// One record per setScheduler call, so a test can count attempts and check which policy and
// priority were copied.
struct SetCall
{
    int tid, policy, priority;
};

struct RealtimeKitCall
{
    int tid, priority;
};

// Plays the kernel (one audio thread whose scheduling the test sets), the clock and RealtimeKit.
class FakeSystem : public SchedulingSystem
{
public:
    int audioPolicy = SCHED_OTHER;
    int audioPriority = 0;
    // When true, getScheduler answers -1, as a failed query would.
    bool getSchedulerFails = false;
    int setSchedulerError = 0; // errno that sched_setscheduler answers with
    // What makeThreadRealtime answers; each request is logged whatever the answer.
    bool realtimeKitGrants = false;
    // Time moves only when a test changes this field, so the retry wait is checked exactly without
    // sleeping.
    juce::uint32 nowMs = 1000;

    std::vector<SetCall> setCalls;
    std::vector<RealtimeKitCall> realtimeKitCalls;

    // Both EXPECT_EQ checks on the id catch the code under test reading the worker's own
    // scheduling instead of the audio thread's.
    int getScheduler (int tid) override
    {
        EXPECT_EQ (tid, kAudioTid);
        return getSchedulerFails ? -1 : audioPolicy;
    }
    bool getPriority (int tid, int& priority) override
    {
        EXPECT_EQ (tid, kAudioTid);
        priority = audioPriority;
        return true;
    }
    // Answers setSchedulerError as is: 0 means the kernel accepted, any other value is the errno
    // of the refusal.
    int setScheduler (int tid, int policy, int priority) override
    {
        setCalls.push_back ({ tid, policy, priority });
        return setSchedulerError;
    }
    juce::uint32 millisecondCounter() override { return nowMs; }
    bool makeThreadRealtime (int tid, int priority) override
    {
        realtimeKitCalls.push_back ({ tid, priority });
        return realtimeKitGrants;
    }
};

class WorkerSchedulingTest : public testing::Test
{
protected:
    FakeSystem system;
    // One counter shared by every WorkerScheduling built on it, so several instances compete for
    // the same grant limit.
    std::atomic<int> grants { 0 };
    WorkerScheduling scheduling { system, grants };

    void sync() { scheduling.sync (kAudioTid, kWorkerTid); }
};
} // namespace

TEST_F (WorkerSchedulingTest, TimeSharingAudioThreadIsAlignedWithoutAnyCall)
{
    // Each policy here is time-sharing, even with the reset flag OR-ed in, so alignment needs no
    // call.
    for (const int policy : { SCHED_OTHER, SCHED_BATCH, SCHED_IDLE, SCHED_OTHER | SCHED_RESET_ON_FORK })
    {
        system.audioPolicy = policy;
        // Clears the previous iteration's state so each policy is judged from a fresh start.
        scheduling.resetForRestart();
        sync();
        EXPECT_TRUE (scheduling.isAligned()) << policy;
    }
    EXPECT_TRUE (system.setCalls.empty());
    EXPECT_TRUE (system.realtimeKitCalls.empty());
}

TEST_F (WorkerSchedulingTest, UnknownThreadsOrFailedQueriesChangeNothing)
{
    system.audioPolicy = SCHED_FIFO;
    system.audioPriority = 70;
    // A zero or negative id on either side, or a failed policy query, leaves the worker unaligned
    // and sets nothing.
    scheduling.sync (0, kWorkerTid);
    scheduling.sync (kAudioTid, 0);
    scheduling.sync (-1, -1);
    system.getSchedulerFails = true;
    sync();
    EXPECT_FALSE (scheduling.isAligned());
    EXPECT_TRUE (system.setCalls.empty());
}

TEST_F (WorkerSchedulingTest, RealtimePolicyIsCopiedOnceWithResetOnFork)
{
    for (const int policy : { SCHED_FIFO, SCHED_RR })
    {
        system.setCalls.clear();
        system.audioPolicy = policy | SCHED_RESET_ON_FORK; // the audio thread's own flag is not a policy
        system.audioPriority = 70;
        scheduling.resetForRestart();
        // Three syncs but one set call: once the pair is applied, the same policy and priority are
        // not written again.
        sync();
        sync();
        sync();
        ASSERT_EQ (system.setCalls.size(), 1u) << policy;
        EXPECT_EQ (system.setCalls[0].tid, kWorkerTid);
        EXPECT_EQ (system.setCalls[0].policy, policy | SCHED_RESET_ON_FORK);
        EXPECT_EQ (system.setCalls[0].priority, 70);
        EXPECT_TRUE (scheduling.isAligned());

        // The host raising its audio thread's priority is followed on the next tick.
        system.audioPriority = 80;
        // Only the priority changed, and that alone is enough for a second set call.
        sync();
        ASSERT_EQ (system.setCalls.size(), 2u);
        EXPECT_EQ (system.setCalls[1].priority, 80);
    }
    EXPECT_TRUE (system.realtimeKitCalls.empty());
}

TEST_F (WorkerSchedulingTest, RefusedPairIsRetriedOnlyAfterTenSeconds)
{
    struct RetryCase
    {
        const char* name;
        int error;
        juce::uint32 failedAtMs;
    };
    // The third case fails 3000 ms before the 32-bit counter wraps: 0xffffffff - 3000 + 10000
    // wraps to 6999, and unsigned subtraction still yields an elapsed 10000.
    const RetryCase cases[] = {
        { "EPERM without RealtimeKit", EPERM, 1000 },
        { "EINVAL", EINVAL, 1000 },
        { "EPERM across the counter's wrap", EPERM, 0xffffffffu - 3000u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeSystem fake;
        std::atomic<int> counter { 0 };
        WorkerScheduling s { fake, counter };
        fake.audioPolicy = SCHED_FIFO;
        fake.audioPriority = 70;
        fake.setSchedulerError = c.error;
        fake.nowMs = c.failedAtMs;

        s.sync (kAudioTid, kWorkerTid);
        EXPECT_FALSE (s.isAligned());
        EXPECT_EQ (fake.setCalls.size(), 1u);

        // 9999 ms is the last moment still inside the wait; no set call is made.
        for (const juce::uint32 later : { 30u, 5000u, 9999u })
        {
            fake.nowMs = c.failedAtMs + later;
            s.sync (kAudioTid, kWorkerTid);
            EXPECT_EQ (fake.setCalls.size(), 1u) << later;
            EXPECT_FALSE (s.isAligned());
        }

        // At exactly 10000 ms the same refused pair is tried again.
        fake.nowMs = c.failedAtMs + 10000u;
        s.sync (kAudioTid, kWorkerTid);
        EXPECT_EQ (fake.setCalls.size(), 2u);

        // A different pair is not held back by the last refusal.
        fake.audioPriority = 60;
        fake.nowMs += 1;
        s.sync (kAudioTid, kWorkerTid);
        EXPECT_EQ (fake.setCalls.size(), 3u);

        // A failed RealtimeKit request is never repeated; EINVAL never asks it at all.
        EXPECT_EQ (fake.realtimeKitCalls.size(), c.error == EPERM ? 1u : 0u);
        // No grant was ever given, so the shared counter stays at zero.
        EXPECT_EQ (counter.load(), 0);
    }
}

TEST_F (WorkerSchedulingTest, RealtimeKitGrantCoversLaterRefusalsUntilGivenBack)
{
    system.audioPolicy = SCHED_RR;
    system.audioPriority = 70;
    system.setSchedulerError = EPERM;
    system.realtimeKitGrants = true;

    // The kernel refuses with EPERM, so the worker id is sent to RealtimeKit with the audio
    // thread's priority, and the grant aligns it.
    sync();
    EXPECT_TRUE (scheduling.isAligned());
    ASSERT_EQ (system.realtimeKitCalls.size(), 1u);
    EXPECT_EQ (system.realtimeKitCalls[0].tid, kWorkerTid);
    EXPECT_EQ (system.realtimeKitCalls[0].priority, 70);
    EXPECT_EQ (grants.load(), 1);
    EXPECT_TRUE (scheduling.holdsRealtimeKitGrant());

    // With a grant held, a new priority is taken as aligned without another request or a second
    // count.
    system.audioPriority = 75;
    sync();
    EXPECT_TRUE (scheduling.isAligned());
    EXPECT_EQ (system.realtimeKitCalls.size(), 1u);
    EXPECT_EQ (grants.load(), 1);

    scheduling.releaseRealtimeKitGrant();
    scheduling.releaseRealtimeKitGrant(); // a second release gives back nothing
    EXPECT_EQ (grants.load(), 0);
    EXPECT_FALSE (scheduling.holdsRealtimeKitGrant());
}

TEST_F (WorkerSchedulingTest, FifthInstanceMakesNoRequestWhileFourGrantsAreHeld)
{
    std::vector<std::unique_ptr<WorkerScheduling>> instances;
    system.audioPolicy = SCHED_FIFO;
    system.audioPriority = 70;
    system.setSchedulerError = EPERM;
    system.realtimeKitGrants = true;

    // Fills the shared counter up to the limit; the assertions below fix it at four.
    for (int i = 0; i < WorkerScheduling::kMaxRealtimeKitGrants; ++i)
    {
        instances.push_back (std::make_unique<WorkerScheduling> (system, grants));
        instances.back()->sync (kAudioTid, kWorkerTid);
        EXPECT_TRUE (instances.back()->isAligned());
    }
    EXPECT_EQ (grants.load(), 4);
    EXPECT_EQ (system.realtimeKitCalls.size(), 4u);

    // With the limit reached the fifth instance makes no request at all and stays unaligned.
    WorkerScheduling fifth { system, grants };
    fifth.sync (kAudioTid, kWorkerTid);
    EXPECT_FALSE (fifth.isAligned());
    EXPECT_EQ (system.realtimeKitCalls.size(), 4u);
    EXPECT_EQ (grants.load(), 4);

    // Not a RealtimeKit failure: once a grant is given back the fifth asks after its wait.
    instances.front()->releaseRealtimeKitGrant();
    // The wait started at the fifth's first refusal, so 9999 ms later nothing is asked; one more
    // millisecond reaches 10000.
    system.nowMs += 9999;
    fifth.sync (kAudioTid, kWorkerTid);
    EXPECT_EQ (system.realtimeKitCalls.size(), 4u);
    system.nowMs += 1;
    fifth.sync (kAudioTid, kWorkerTid);
    EXPECT_EQ (system.realtimeKitCalls.size(), 5u);
    EXPECT_TRUE (fifth.isAligned());
    // Three earlier grants plus the fifth's bring the count back to four.
    EXPECT_EQ (grants.load(), 4);
}

TEST_F (WorkerSchedulingTest, PriorityAtOrBelowZeroNeverAsksRealtimeKit)
{
    system.audioPolicy = SCHED_FIFO;
    system.setSchedulerError = EPERM;
    system.realtimeKitGrants = true;
    // Each round moves the clock 20000 ms ahead so the retry wait never blocks; the priority alone
    // keeps RealtimeKit from being asked.
    for (const int priority : { 0, -5 })
    {
        system.audioPriority = priority;
        system.nowMs += 20000;
        sync();
        EXPECT_FALSE (scheduling.isAligned());
    }
    EXPECT_TRUE (system.realtimeKitCalls.empty());
    EXPECT_EQ (grants.load(), 0);
    // The direct call refuses priority 0 as well.
    EXPECT_FALSE (RealtimeKit::makeThreadRealtime (kWorkerTid, 0));
}

TEST_F (WorkerSchedulingTest, RestartForgetsTheRefusalButNotTheGrant)
{
    system.audioPolicy = SCHED_FIFO;
    system.audioPriority = 70;
    system.setSchedulerError = EPERM;
    sync();
    EXPECT_EQ (system.realtimeKitCalls.size(), 1u);

    // The refusal time is forgotten, so the next sync tries at once; the second RealtimeKit
    // request shows the earlier failed one is forgotten too.
    scheduling.resetForRestart();
    system.nowMs += 1; // well inside the retry wait of the old thread
    system.realtimeKitGrants = true;
    sync();
    EXPECT_EQ (system.setCalls.size(), 2u);
    EXPECT_EQ (system.realtimeKitCalls.size(), 2u);
    EXPECT_TRUE (scheduling.isAligned());
    scheduling.releaseRealtimeKitGrant();
    EXPECT_EQ (grants.load(), 0);
}

TEST (WorkerSchedulingSystem, ThisTimeSharingThreadAlignsThroughTheRealKernel)
{
    std::atomic<int> counter { 0 };
    WorkerScheduling scheduling { SchedulingSystem::real(), counter };
    // The same thread is passed as both audio thread and worker, which is only possible against
    // the real kernel.
    const int self = static_cast<int> (gettid());
    scheduling.sync (self, self);
    // Asserted only for a time-sharing process; under realtime scheduling the outcome depends on
    // the process's rights.
    if (sched_getscheduler (0) == SCHED_OTHER)
    {
        EXPECT_TRUE (scheduling.isAligned());
    }
    EXPECT_EQ (counter.load(), 0);
}

TEST (WorkerSchedulingSystem, MissingDBusLibraryIsSurvived)
{
    // A library that cannot be loaded must give false, not end the process.
    EXPECT_FALSE (RealtimeKit::makeThreadRealtimeUsing ("libt46-no-such-dbus.so.3", static_cast<int> (gettid()), 20));
}
