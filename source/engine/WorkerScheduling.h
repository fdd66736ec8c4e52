#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// What the worker's scheduling logic needs of the system, behind one interface so that tests can
// play the kernel, the clock and the RealtimeKit service.
class SchedulingSystem
{
public:
    virtual ~SchedulingSystem() = default;

    // The thread's policy as sched_getscheduler reports it (SCHED_RESET_ON_FORK may be set), or -1.
    virtual int getScheduler (int threadId) = 0;
    // The thread's static priority as sched_getparam reports it; false when the call failed.
    virtual bool getPriority (int threadId, int& priority) = 0;
    // sched_setscheduler; 0 on success, else the errno of the failure.
    virtual int setScheduler (int threadId, int policy, int priority) = 0;
    // A monotonic millisecond counter that may wrap.
    virtual juce::uint32 millisecondCounter() = 0;
    // Asks the RealtimeKit service to make the thread realtime at this priority.
    virtual bool makeThreadRealtime (int threadId, int priority) = 0;

    // The real kernel, the framework's millisecond counter and RealtimeKit over the system bus.
    static SchedulingSystem& real();
};

// Keeps the worker thread scheduled like the audio thread: copies a realtime policy and priority
// onto it with sched_setscheduler, or asks RealtimeKit when the process may not do so itself.
// A refused pair is not tried again for 10 s, so a host without the privilege does not pay a
// system call (or two D-Bus round trips) every timer tick.
//
// Everything except isAligned() is called with the owner's priority lock held; isAligned() is
// read by the audio thread without it.
class WorkerScheduling
{
public:
    static constexpr int kMaxRealtimeKitGrants = 4;          // held by all instances of a process
    static constexpr juce::uint32 kRetryAfterMs = 10000;     // a refused pair waits this long
    static std::atomic<int>& processGrantCounter() noexcept; // RealtimeKit grants held in this process

    explicit WorkerScheduling (SchedulingSystem& system = SchedulingSystem::real(),
                               std::atomic<int>& grantCounter = processGrantCounter()) noexcept;

    // Brings the worker in line with the audio thread; thread ids of 0 or less change nothing.
    void sync (int audioThreadId, int workerThreadId);

    // Forgets everything learnt about the previous worker thread; a held grant is given back first
    // with releaseRealtimeKitGrant().
    void resetForRestart() noexcept;

    // Gives back this instance's RealtimeKit grant, if it holds one.
    void releaseRealtimeKitGrant() noexcept;

    // True while the worker runs with the audio thread's scheduling, or the audio thread is not
    // realtime at all: only then does a hand-off to the worker pay.
    bool isAligned() const noexcept { return workerAligned.load(); }
    bool holdsRealtimeKitGrant() const noexcept { return realtimeKitGranted; }

private:
    void markApplied (int policy, int priority) noexcept;

    SchedulingSystem& system;
    std::atomic<int>& grants;

    int appliedPolicy = -1, appliedPriority = -1;
    int failedPolicy = -1, failedPriority = -1;
    juce::uint32 failedTimeMs = 0;
    bool realtimeKitGranted = false;
    bool realtimeKitFailed = false;
    std::atomic<bool> workerAligned { false };
};
