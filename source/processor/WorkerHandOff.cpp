// The two-thread hand-off of a block and the worker's scheduling: channel 0's wet job goes to the
// worker while the audio thread runs channel 1's, but only where that pays and the block still
// finishes in time.

#include "PluginProcessor.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace
{
constexpr int kMinHandOffSamples = 64;  // below this the hand-off costs more than it saves
constexpr float kAudiblePeak = 1.0e-6f; // a quieter channel is not worth a second thread

juce::int64 monotonicNanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel), numSamples);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}
} // namespace

//==============================================================================
void PluginProcessor::trySyncWorkerPriority()
{
    const juce::ScopedTryLock tryLock (priorityLock);
    if (tryLock.isLocked() && wetWorker.threadId.load() != 0)
        syncWorkerPriority();
}

void PluginProcessor::syncWorkerPriority() { workerScheduling.sync (audioThreadId.load(), wetWorker.threadId.load()); }

void PluginProcessor::releaseRealtimeKitGrant() noexcept { workerScheduling.releaseRealtimeKitGrant(); }

void PluginProcessor::stopWorker()
{
    wetWorker.signalThreadShouldExit();
    wetWorker.wake.signal(); // the body waits on the event without a time limit
    wetWorker.stopThread (-1);
    workerStarted = false;
    releaseRealtimeKitGrant();
}

//==============================================================================
void PluginProcessor::noteAudioThread() noexcept
{
    // The thread handle is free to read; the kernel id costs a system call, so it is asked only
    // when the host moves processing to another thread.
    const auto handle = juce::Thread::getCurrentThreadId();
    if (!audioThreadKnown.load() || handle != audioThreadHandle)
    {
        audioThreadHandle = handle;
        audioThreadId = static_cast<int> (gettid());
        audioThreadKnown = true;
    }
}

bool PluginProcessor::handOffAllowed (const juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept
{
    if (!workerStarted.load() || channels != 2 || isNonRealtime())
        return false;
    if (numSamples < kMinHandOffSamples || numSamples > maxBlockSize)
        return false;
    if (!wetWorker.done.load())
        return false;

    noteAudioThread();
    if (!workerScheduling.isAligned())
        return false;

    return channelPeak (buffer, 0, numSamples) >= kAudiblePeak && channelPeak (buffer, 1, numSamples) >= kAudiblePeak;
}

double PluginProcessor::processHandOff (juce::AudioBuffer<float>& buffer, int numSamples, double wetTarget,
                                        std::array<double, 2>& drivePeaks, int& meterCount,
                                        bool& deadlineMissed) noexcept
{
    const auto n = static_cast<size_t> (numSamples);
    std::copy_n (buffer.getReadPointer (0), n, handOffInput.data());

    auto fill = [&] (WetJob& job, int channel, const float* input, float* output)
    {
        job = WetJob {};
        job.owner = this;
        job.input = input;
        job.output = output;
        job.channel = channel;
        job.numSamples = numSamples;
        job.ampOn = true;
        job.mixTarget = wetTarget;
        job.mixStart = wetMix;
        job.dryRingIndexIn = dryRingIndex;
    };
    fill (jobA, 0, handOffInput.data(), handOffOutput.data());
    fill (jobB, 1, buffer.getReadPointer (1), buffer.getWritePointer (1));
    handedOffSamples = numSamples;
    handedOffRingIndex = dryRingIndex;

    wetWorker.done.exchange (false);
    wetWorker.jobSlot.exchange (&jobA);
    wetWorker.wake.signal();
    ++handOffBlocks;

    jobB.sumSquares = processWetJob (jobB);

    bool finished = true;
    if (wetWorker.jobSlot.exchange (nullptr) != nullptr)
    {
        // The worker never took it: running it here costs no more than the single-threaded road.
        jobA.sumSquares = processWetJob (jobA);
        wetWorker.done.exchange (true);
        ++jobsTakenBack;
    }
    else
    {
        const double rate = sampleRateOr48k();
        const auto deadlineNs =
            blockStartNs + static_cast<juce::int64> (numSamples / rate * 1.0e9) + handOffExtraWaitNs.load();
        while (!wetWorker.done.load())
        {
            if (monotonicNanoseconds() > deadlineNs)
            {
                finished = false;
                break;
            }
            sched_yield();
        }
    }

    double sum = 0.0;
    if (finished)
    {
        std::copy_n (handOffOutput.data(), n, buffer.getWritePointer (0));
        sum = jobA.sumSquares + jobB.sumSquares;
        drivePeaks[0] = std::max (0.0, jobA.driveLevel);
        drivePeaks[1] = std::max (0.0, jobB.driveLevel);
        meterCount = std::max (1, 2 * numSamples);
    }
    else
    {
        // The worker still owns job A and channel 0's state; the next block's entry wait waits
        // for it. This block's channel 0 repeats the processed channel 1.
        std::copy_n (buffer.getReadPointer (1), n, buffer.getWritePointer (0));
        sum = jobB.sumSquares;
        drivePeaks[1] = std::max (0.0, jobB.driveLevel);
        meterCount = std::max (1, numSamples);
        ++deadlinesMissed;
    }
    deadlineMissed = !finished;

    wetMix = jobB.mixEnd;
    dryRingIndex = jobB.dryRingIndexOut;
    return sum;
}

void PluginProcessor::passDryWhileWorkerBusy (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Passing the block untouched would move the output forward by the latency and back again:
    // an audible jump. The dry signal delayed by the latency stays in line instead. The worker
    // still writes channel 0's dry ring for the block it runs, so the history is rebuilt here from
    // what that block read (the dry copy) and the ring positions it does not touch.
    const int channels = std::min (
        { buffer.getNumChannels(), 2, static_cast<int> (dryRings.size()), static_cast<int> (busyDryLines.size()) });
    if (channels < 1 || dryRings[0].size() <= 1)
        return; // no latency: the dry signal is the input itself

    const int latency = static_cast<int> (dryRings[0].size());
    if (!busyDryValid)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& line = busyDryLines[static_cast<size_t> (c)];
            const auto& ring = dryRings[static_cast<size_t> (c)];
            const float* previous = dryCopy.getReadPointer (c);
            for (int i = 0; i < latency; ++i)
            {
                const int k = handedOffSamples - latency + i; // position in the handed-off block
                line[static_cast<size_t> (i)] =
                    k >= 0 ? previous[k]
                           : ring[static_cast<size_t> ((handedOffRingIndex + handedOffSamples + i) % latency)];
            }
        }
        busyDryIndex = 0;
        busyDryValid = true;
    }

    int index = busyDryIndex;
    for (int c = 0; c < channels; ++c)
    {
        auto& line = busyDryLines[static_cast<size_t> (c)];
        float* data = buffer.getWritePointer (c);
        index = busyDryIndex;
        for (int j = 0; j < numSamples; ++j)
        {
            const auto at = static_cast<size_t> (index);
            const float delayed = line[at];
            line[at] = data[j];
            data[j] = delayed;
            if (++index >= latency)
                index = 0;
        }
    }
    busyDryIndex = index;
}
