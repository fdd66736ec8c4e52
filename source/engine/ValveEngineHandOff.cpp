// The two-thread hand-off of a block: channel 0's wet job goes to the worker while the audio thread
// runs channel 1's, but only where that pays and the block still finishes in time.

#include "engine/ValveEngine.h"
#include "engine/WetWorker.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMinHandOffSamples = 64;  // below this the hand-off costs more than it saves
constexpr float kAudiblePeak = 1.0e-6f; // a quieter channel is not worth a second thread

float channelPeak (const float* data, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, std::abs (data[i]));
    return peak;
}
} // namespace

bool ValveEngine::handOffAllowed (float* const* io, int channels, int numSamples, bool offline) noexcept
{
    if (worker == nullptr || channels != 2 || offline)
        return false;
    if (numSamples < kMinHandOffSamples || numSamples > maxBlockSize)
        return false;
    if (!worker->acceptsJobs())
        return false;
    // Light blocks stay on this thread: waking the worker would cost more than it saves.
    if (!worker->gate.handOffPays())
        return false;
    return channelPeak (io[0], numSamples) >= kAudiblePeak && channelPeak (io[1], numSamples) >= kAudiblePeak;
}

double ValveEngine::processHandOff (float* const* io, int numSamples, double wetTarget,
                                    std::array<double, 2>& drivePeaks, int& meterCount, bool& deadlineMissed) noexcept
{
    const auto n = static_cast<size_t> (numSamples);
    std::copy_n (io[0], n, handOffInput.data());

    fillJob (jobA, chains[0], handOffInput.data(), handOffOutput.data(), dryCopy.channel (0), numSamples, true,
             wetTarget);
    fillJob (jobB, chains[1], io[1], io[1], dryCopy.channel (1), numSamples, true, wetTarget);
    handedOffSamples = numSamples;
    handedOffRingIndex = dryRingIndex;

    const juce::int64 handOffStartNs = WetWorker::nowNs();
    worker->done.clear();
    worker->jobSlot.exchange (&jobA);
    worker->wake.set();
    ++worker->handOffBlocks;

    const juce::int64 startNs = WetWorker::nowNs();
    chains[1].runWetJob (jobB);
    const juce::int64 jobBNs = WetWorker::nowNs() - startNs;

    bool finished = true;
    juce::int64 jobANs = jobBNs; // the other half, as far as this thread can tell
    if (worker->jobSlot.exchange (nullptr) != nullptr)
    {
        // The worker never took it: running it here costs no more than the single-threaded road.
        chains[0].runWetJob (jobA);
        worker->done.set();
        ++worker->jobsTakenBack;
        jobANs = WetWorker::nowNs() - startNs - jobBNs;
    }
    else
    {
        const auto deadlineNs =
            blockStartNs + static_cast<juce::int64> (numSamples / rate * 1.0e9) + worker->extraWaitNs.load();
        finished = worker->waitUntilDone (deadlineNs);
        if (finished)
            jobANs = worker->lastJobNs.load();
    }
    // What one thread would have spent on the block, and what the two took, decide whether the
    // next one is handed off.
    worker->gate.noteHandOff (static_cast<double> (jobANs + jobBNs),
                              static_cast<double> (WetWorker::nowNs() - handOffStartNs), numSamples, rate);

    double sum = 0.0;
    if (finished)
    {
        std::copy_n (handOffOutput.data(), n, io[0]);
        sum = jobA.sumSquares + jobB.sumSquares;
        drivePeaks[0] = std::max (0.0, jobA.driveLevel);
        drivePeaks[1] = std::max (0.0, jobB.driveLevel);
        meterCount = std::max (1, 2 * numSamples);
    }
    else
    {
        // The worker still owns job A and channel 0's chain; the next block's entry waits for it.
        // This block's channel 0 repeats the processed channel 1.
        std::copy_n (io[1], n, io[0]);
        sum = jobB.sumSquares;
        drivePeaks[1] = std::max (0.0, jobB.driveLevel);
        meterCount = std::max (1, numSamples);
        ++worker->deadlinesMissed;
    }
    deadlineMissed = !finished;

    wetMix = jobB.mixEnd;
    dryRingIndex = jobB.dryRingIndexOut;
    return sum;
}

void ValveEngine::passDryWhileWorkerBusy (float* const* io, int numChannels, int numSamples) noexcept
{
    // Passing the block untouched would move the output forward by the latency and back again:
    // an audible jump. The dry signal delayed by the latency stays in line instead. The worker
    // still writes channel 0's dry line for the block it runs, so the history is rebuilt here from
    // what that block read (the dry copy) and the line positions it does not touch.
    const int channels = std::min ({ numChannels, 2, static_cast<int> (chains.size()) });
    if (channels < 1 || chains[0].dryLine().size() <= 1)
        return; // no latency: the dry signal is the input itself

    const int lineLength = static_cast<int> (chains[0].dryLine().size());
    if (!busyDryValid)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& line = busyDryLines[static_cast<size_t> (c)];
            const auto& ring = chains[static_cast<size_t> (c)].dryLine();
            const float* previous = dryCopy.channel (c);
            for (int i = 0; i < lineLength; ++i)
            {
                const int k = handedOffSamples - lineLength + i; // position in the handed-off block
                line[static_cast<size_t> (i)] =
                    k >= 0 ? previous[k]
                           : ring[static_cast<size_t> ((handedOffRingIndex + handedOffSamples + i) % lineLength)];
            }
        }
        busyDryIndex = 0;
        busyDryValid = true;
    }

    int index = busyDryIndex;
    for (int c = 0; c < channels; ++c)
    {
        auto& line = busyDryLines[static_cast<size_t> (c)];
        float* data = io[c];
        index = busyDryIndex;
        for (int j = 0; j < numSamples; ++j)
        {
            const auto at = static_cast<size_t> (index);
            const float delayed = line[at];
            line[at] = data[j];
            data[j] = delayed;
            if (++index >= lineLength)
                index = 0;
        }
    }
    busyDryIndex = index;
}
