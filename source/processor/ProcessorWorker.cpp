// The worker thread's life: started at preparation (afresh for a new rate or block size), its
// scheduling kept in line with the audio thread's from the timer, stopped at destruction, or before
// the module's statics go when the process ends with this instance alive. The engine hands it jobs.

#include "PluginProcessor.h"

void PluginProcessor::trySyncWorkerPriority()
{
    const juce::ScopedTryLock tryLock (priorityLock);
    if (tryLock.isLocked() && wetWorker.threadId.load() != 0)
        syncWorkerPriority();
}

void PluginProcessor::syncWorkerPriority()
{
    wetWorker.scheduling.sync (wetWorker.audioThreadId.load(), wetWorker.threadId.load());
}

void PluginProcessor::releaseRealtimeKitGrant() noexcept { wetWorker.scheduling.releaseRealtimeKitGrant(); }

void PluginProcessor::stopWorker()
{
    wetWorker.signalThreadShouldExit();
    wetWorker.wake.set(); // the body waits for it without a time limit
    wetWorker.stopThread (-1);
    wetWorker.started = false;
    releaseRealtimeKitGrant();
}

void PluginProcessor::stopWorkerForGood()
{
    // The process is ending; on its thread, without the priority lock (which a host thread may
    // hold while it starts the worker, waiting for the registry's lock). The scheduling grant goes
    // with the process.
    wetWorker.started = false;
    wetWorker.signalThreadShouldExit();
    wetWorker.wake.set(); // the body waits for it without a time limit
    PluginThreads::endForGood (wetWorker, wetWorker.lastThreadId.load());
}

void PluginProcessor::startWorkerFor (double sampleRate, int samplesPerBlock)
{
    // A new rate or block size gets a fresh worker; the same preparation again keeps it.
    if (wetWorker.started.load() && (sampleRate != workerStartRate || samplesPerBlock != workerStartBlockSize))
        stopWorker();
    if (!wetWorker.isThreadRunning())
    {
        workerStartRate = sampleRate;
        workerStartBlockSize = samplesPerBlock;
        wetWorker.done.set();
        wetWorker.jobSlot = nullptr;
        wetWorker.scheduling.resetForRestart();
        workerThreads.start ([this] { wetWorker.started = wetWorker.startThread (juce::Thread::Priority::highest); });
    }
}
