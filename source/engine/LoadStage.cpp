#include "LoadStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kFallbackRate = 48000.0;
}

void LoadStage::prepare (double hostRate, int oversamplingFactor, int loadStep)
{
    const double rate = (hostRate > 0.0 && std::isfinite (hostRate)) ? hostRate : kFallbackRate;
    factor = (oversamplingFactor == 2 || oversamplingFactor == 4) ? oversamplingFactor : 1;
    dryDelay = HalfBandOversampler::latencySamples (factor);

    network = NetworkModel {};
    oversampler.prepare (factor);
    network.setSampleRate (rate * factor);
    network.design();
    network.ramp = network.enabled ? 1.0 : 0.0;
    network.clearState();
    outerStep = 1.0 / (kRampSeconds * rate);
    reset();

    network.requestStep (loadStep);
}

void LoadStage::reset() noexcept
{
    oversampler.reset();
    dryRing.fill (0.0);
    dryPosition = 0;
    delayed = 0.0;
    history.fill (0.0);
    historyPosition = 0;
    idleSamples = 0;

    network.applyPendingChange();
    network.ramp = network.enabled ? 1.0 : 0.0;
    network.clearState();

    if (loadSelected())
        outerRamp = 1.0;
    else if (network.sourceOhms > 0.0)
        outerRamp = network.enabled ? 1.0 : 0.0;
    else
        outerRamp = 0.0;
}

double LoadStage::process (double y) noexcept
{
    double d = y;
    if (dryDelay > 0)
    {
        d = dryRing[(size_t)dryPosition];
        dryRing[(size_t)dryPosition] = y;
        if (++dryPosition >= dryDelay)
            dryPosition = 0;
    }
    delayed = d;

    // LOAD steadily off: the network is an exact bypass with nothing to ramp, and the outer ramp is
    // closed, so the chain's output is not used. After kIdleHistory such samples only the input
    // history is kept; the first sample that needs the chain again rebuilds its state from it.
    const bool idle = idleSkipping && network.sourceOhms <= 0.0 && !network.changePending && !loadSelected() &&
                      network.ramp == (network.enabled ? 1.0 : 0.0) && outerRamp <= 0.0;
    const bool chainStopped = idleSamples >= kIdleHistory;
    double c = 0.0;
    if (idle && chainStopped)
    {
        // skipped: c is not used below
    }
    else
    {
        if (chainStopped)
        {
            oversampler.reset();
            for (int i = 0; i < kIdleHistory; ++i)
                oversampler.process (history[static_cast<size_t> ((historyPosition + i) % kIdleHistory)],
                                     [] (double s) noexcept { return s; });
        }
        c = oversampler.process (y, [this] (double s) noexcept { return network.processSample (s); });
    }
    idleSamples = idle ? std::min (idleSamples + 1, kIdleHistory) : 0;
    history[static_cast<size_t> (historyPosition)] = y;
    historyPosition = historyPosition + 1 == kIdleHistory ? 0 : historyPosition + 1;

    // A LOAD that is being switched off keeps the outer ramp open until the network has faded out.
    if (loadSelected() || (network.sourceOhms > 0.0 && network.ramp > 0.0))
        outerRamp = std::min (1.0, outerRamp + outerStep);
    else
        outerRamp = std::max (0.0, outerRamp - outerStep);

    if (outerRamp >= 1.0)
        return c;
    if (outerRamp <= 0.0)
        return d;
    return d + (c - d) * outerRamp;
}
