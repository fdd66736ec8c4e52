#include "engine/WetWorker.h"

#include "engine/ChannelChain.h"
#include "engine/DenormalGuard.h"

#include <unistd.h>

#include <chrono>

WetWorker::WetWorker() : juce::Thread ("T46 Wet Worker") {}

WetWorker::~WetWorker() = default;

juce::int64 WetWorker::nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WetWorker::run()
{
    threadId.exchange (static_cast<int> (gettid()));
    lastThreadId.exchange (threadId.load());

    while (!threadShouldExit())
    {
        wake.waitUntil (-1);
        wake.clear();
        if (threadShouldExit())
            break;

        // Whoever empties the slot runs the job: a wake-up that finds it empty means the audio
        // thread took the job back and ran it itself.
        if (WetJob* job = jobSlot.exchange (nullptr))
        {
            while (holdTakenJobs.load() && !threadShouldExit())
                juce::Thread::sleep (1);

            {
                const DenormalGuard noDenormals;
                const juce::int64 startNs = nowNs();
                job->chain->runWetJob (*job);
                lastJobNs.store (nowNs() - startNs);
            }
            // Sequentially consistent: whoever sees done may read every output of the job.
            done.set();
        }
    }

    threadId.exchange (0);
}

bool WetWorker::acceptsJobs() noexcept
{
    if (!started.load() || !done.isSet())
        return false;

    // The thread handle is free to read; the kernel id costs a system call, so it is asked only
    // when the host moves processing to another thread.
    const auto handle = juce::Thread::getCurrentThreadId();
    if (!audioThreadKnown.load() || handle != audioThreadHandle)
    {
        audioThreadHandle = handle;
        audioThreadId = static_cast<int> (gettid());
        audioThreadKnown = true;
    }
    return scheduling.isAligned();
}
