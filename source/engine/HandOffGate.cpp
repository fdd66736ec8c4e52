/*
 * Each block's measured work becomes a per-sample load estimate that rises at once with the median
 * of the last three blocks and decays over time. Each handed-off block also updates a smoothed
 * wall-to-work ratio, and when it exceeds kPayingRatio, hand-offs pause for a sample countdown.
 */
#include "engine/HandOffGate.h"

#include <algorithm>
#include <cmath>

void HandOffGate::noteBlock (double workNs, int numSamples, double rate) noexcept
{
    if (numSamples < 1 || !(rate > 0.0) || !(workNs >= 0.0))
        return;
    const double samples = static_cast<double> (numSamples);
    // For example, 1 ms of work on 480 samples at 48 kHz gives 1e6 * 48000 / (480 * 1e9) = 0.1 of
    // the period.
    const double share = workNs * rate / (samples * 1.0e9);
    // This is the median of share, previous and beforePrevious.
    const double median = std::max (std::min (share, previous), std::min (std::max (share, previous), beforePrevious));
    beforePrevious = previous;
    previous = share;
    const double decay = std::exp (-samples / (kReleaseSeconds * rate));
    load = std::max (median, load * decay);
    retrySamples = std::max (0.0, retrySamples - samples);
}

void HandOffGate::noteHandOff (double workNs, double wallNs, int numSamples, double rate) noexcept
{
    noteBlock (workNs, numSamples, rate);
    if (!(workNs > 0.0) || !(wallNs >= 0.0) || !checkPayoff.load (std::memory_order_relaxed))
        return;
    // Capping at kWorstRatio keeps one stalled block from weighing more than 1.25 in the average.
    ratio += (std::min (wallNs / workNs, kWorstRatio) - ratio) * kRatioWeight;
    if (ratio > kPayingRatio)
    {
        retrySamples = kRetrySeconds * rate;
        ratio = kStartRatio;
    }
}

void HandOffGate::reset() noexcept
{
    load = previous = beforePrevious = 0.0;
    ratio = kStartRatio;
    retrySamples = 0.0;
}
