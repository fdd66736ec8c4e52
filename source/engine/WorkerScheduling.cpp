/*
 * Implements the scheduling side of the worker: the real SchedulingSystem passes straight through
 * to the Linux sched_* calls, the framework's millisecond counter and RealtimeKit, and
 * WorkerScheduling::sync copies the audio thread's realtime policy and priority onto the worker.
 * The last applied pair and the last refused pair, with its time, are remembered, so an unchanged
 * pair or a recently refused one costs no change request. On EPERM, sync asks RealtimeKit, whose
 * grants are counted across every instance through one shared counter. resetForRestart and
 * releaseRealtimeKitGrant clear that state before a new worker thread.
 */
#include "WorkerScheduling.h"

#include "RealtimeKit.h"

#include <cerrno>
#include <sched.h>

#ifndef SCHED_RESET_ON_FORK
#define SCHED_RESET_ON_FORK 0x40000000
#endif

namespace
{
class LinuxScheduling final : public SchedulingSystem
{
public:
    int getScheduler (int threadId) override { return sched_getscheduler (static_cast<pid_t> (threadId)); }

    bool getPriority (int threadId, int& priority) override
    {
        sched_param param {};
        if (sched_getparam (static_cast<pid_t> (threadId), &param) != 0)
            return false;
        priority = param.sched_priority;
        return true;
    }

    int setScheduler (int threadId, int policy, int priority) override
    {
        sched_param param {};
        param.sched_priority = priority;
        if (sched_setscheduler (static_cast<pid_t> (threadId), policy, &param) == 0)
            return 0;
        // A failing call that left errno at 0 still returns a nonzero code, so the caller never
        // reads the failure as success.
        return errno != 0 ? errno : EINVAL;
    }

    juce::uint32 millisecondCounter() override { return juce::Time::getMillisecondCounter(); }

    bool makeThreadRealtime (int threadId, int priority) override
    {
        return RealtimeKit::makeThreadRealtime (threadId, priority);
    }
};
} // namespace

SchedulingSystem& SchedulingSystem::real()
{
    // Made on first call and shared by every caller in the process.
    static LinuxScheduling system;
    return system;
}

std::atomic<int>& WorkerScheduling::processGrantCounter() noexcept
{
    // The default counter for every instance, so kMaxRealtimeKitGrants caps grants across the
    // whole process, not per worker.
    static std::atomic<int> counter { 0 };
    return counter;
}

WorkerScheduling::WorkerScheduling (SchedulingSystem& s, std::atomic<int>& grantCounter) noexcept
    : system (s), grants (grantCounter)
{
}

void WorkerScheduling::resetForRestart() noexcept
{
    // -1 matches no real policy, so the next sync asks again. realtimeKitGranted is left as it is,
    // which is why a held grant must be released first.
    appliedPolicy = appliedPriority = -1;
    failedPolicy = failedPriority = -1;
    failedTimeMs = 0;
    realtimeKitFailed = false;
    workerAligned = false;
}

void WorkerScheduling::releaseRealtimeKitGrant() noexcept
{
    if (!realtimeKitGranted)
        return;
    // Cleared before the decrement, so a second call gives nothing back twice.
    realtimeKitGranted = false;
    grants.fetch_sub (1);
}

void WorkerScheduling::markApplied (int policy, int priority) noexcept
{
    appliedPolicy = policy;
    appliedPriority = priority;
    workerAligned = true;
}

void WorkerScheduling::sync (int audioThreadId, int workerThreadId)
{
    if (workerThreadId <= 0 || audioThreadId <= 0)
        return;

    const int reported = system.getScheduler (audioThreadId);
    if (reported < 0)
        return;
    // The flag is stripped so the comparisons with SCHED_FIFO, SCHED_RR and the remembered pairs
    // see the bare policy.
    const int policy = reported & ~SCHED_RESET_ON_FORK;

    // A time-sharing audio thread gains nothing from a realtime worker: the hand-off is as fair
    // as the audio thread's own scheduling.
    if (policy != SCHED_FIFO && policy != SCHED_RR)
    {
        workerAligned = true;
        return;
    }

    int priority = 0;
    if (!system.getPriority (audioThreadId, priority))
        return;

    if (policy == appliedPolicy && priority == appliedPriority)
    {
        workerAligned = true;
        return;
    }

    const auto now = system.millisecondCounter();
    // Unsigned subtraction survives wrap: failed at 4294967000 and now 500 gives 796, still under
    // 10000, so the pair keeps waiting.
    if (policy == failedPolicy && priority == failedPriority && now - failedTimeMs < kRetryAfterMs)
    {
        workerAligned = false;
        return;
    }

    // Reset-on-fork keeps any child the worker forks from inheriting realtime scheduling.
    const int error = system.setScheduler (workerThreadId, policy | SCHED_RESET_ON_FORK, priority);
    if (error == 0)
    {
        markApplied (policy, priority);
        return;
    }

    if (error == EPERM)
    {
        // A grant already held covers every later change: RealtimeKit made the worker realtime
        // once, and the kernel keeps refusing this process the direct call.
        if (realtimeKitGranted)
        {
            markApplied (policy, priority);
            return;
        }

        if (!realtimeKitFailed)
        {
            // The slot is reserved before the check, so two instances cannot both pass on the same
            // count. With 4 already held, no request is made.
            const int heldBefore = grants.fetch_add (1);
            bool granted = false;
            if (heldBefore < kMaxRealtimeKitGrants)
            {
                // The service only hands out positive realtime priorities; asking for less
                // would be refused after a pointless round trip.
                granted = priority > 0 && system.makeThreadRealtime (workerThreadId, priority);
                realtimeKitGranted = granted;
                realtimeKitFailed = !granted;
            }

            if (granted)
            {
                markApplied (policy, priority);
                return;
            }
            // Returns the reserved slot whenever no grant came of it.
            grants.fetch_sub (1);
        }
    }

    // Remembered so this same pair is not tried again for kRetryAfterMs.
    failedPolicy = policy;
    failedPriority = priority;
    failedTimeMs = now;
    workerAligned = false;
}
