#pragma once

#include "engine/FutexFlag.h"
#include "engine/HandOffGate.h"
#include "engine/WetJob.h"
#include "engine/WorkerScheduling.h"

#include <juce_core/juce_core.h>

#include <atomic>

// The block road's second thread: in a qualifying block the audio thread hands channel 0's wet job
// to it and runs channel 1's itself. It also keeps what pairs it with the audio thread (the audio
// thread's identity, the scheduling that copies its priority) and counts what became of hand-offs.
//
// Threads: its owner (the processor) starts it at preparation and stops it at destruction on the
// message thread and aligns its scheduling from the timer under the owner's priority lock; the
// engine hands it jobs on the audio thread; the thread itself runs them.
class WetWorker : public juce::Thread
{
public:
    WetWorker();
    ~WetWorker() override; // the owner has stopped the thread before
    void run() override;

    // Whether a job may be handed over now: the thread runs, has finished the last job, and its
    // scheduling matches the audio thread's. Audio thread only: it also notes that thread.
    bool acceptsJobs() noexcept;
    // Sleeps until the last handed-over job has finished; false once deadlineNs (a steady-clock
    // time, see nowNs) has passed first. Watches the flag for doneSpinNs before it sleeps.
    bool waitUntilDone (juce::int64 deadlineNs) noexcept
    {
        return done.waitUntil (deadlineNs, doneSpinNs.load (std::memory_order_relaxed));
    }
    static juce::int64 nowNs() noexcept;

    std::atomic<WetJob*> jobSlot { nullptr }; // published by the audio side, taken by one party
    // Neither flag takes a lock, so the audio thread may raise and wait on them.
    FutexFlag done { true };             // the last handed-over job has finished
    FutexFlag wake { false };            // raised to wake the worker; the worker clears it
    std::atomic<int> threadId { 0 };     // kernel thread id while the body runs
    std::atomic<int> lastThreadId { 0 }; // kernel thread id of the body that ran last, kept after
    // How long the worker took over its last job, in steady-clock nanoseconds; written before done.
    std::atomic<juce::int64> lastJobNs { 0 };
    std::atomic<bool> started { false }; // the owner started the thread and has not stopped it

    // Scheduling, aligned by the owner's timer with the audio thread's.
    WorkerScheduling scheduling;
    std::atomic<int> audioThreadId { 0 }; // kernel id of the thread that last handed over a job
    std::atomic<bool> audioThreadKnown { false };

    // When a block is worth two threads; kept by the audio thread.
    HandOffGate gate;
    // How long the audio thread watches the done flag before it sleeps on it; 0 sleeps at once.
    // Measured paced on a virtual machine, spins of 5-20 us changed neither thread's CPU time: the
    // worker, woken on an idle core, finishes its half well after the audio thread. Kept as a
    // setting for the paced bench and for machines where that differs.
    std::atomic<juce::int64> doneSpinNs { 0 };

    // What became of hand-offs, for tests and diagnostics.
    std::atomic<int> handOffBlocks { 0 };     // blocks whose channel 0 was handed to the worker
    std::atomic<int> jobsTakenBack { 0 };     // handed-off jobs the worker had not taken yet
    std::atomic<int> deadlinesMissed { 0 };   // blocks whose channel 0 repeated channel 1
    std::atomic<int> entryWaitTimeouts { 0 }; // blocks passed dry because the worker still ran

    // Tests only: keeps a job the worker has taken unfinished, to play a late worker.
    std::atomic<bool> holdTakenJobs { false };
    // Tests only: lengthens the wait for the worker after a hand-off (0 in use), so that slow
    // instrumented builds still compare outputs exactly.
    std::atomic<juce::int64> extraWaitNs { 0 };

private:
    juce::Thread::ThreadID audioThreadHandle = nullptr; // audio thread only

    JUCE_DECLARE_NON_COPYABLE (WetWorker)
};
