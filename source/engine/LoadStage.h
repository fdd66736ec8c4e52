#pragma once

#include "engine/HalfBandFir.h"
#include "engine/NetworkModel.h"

#include <array>

/*
    One channel's LOAD: the loudspeaker network run at the tone circuit's
    oversampled rate through the same half-band stages, with a dry delay equal
    to their latency and an outer enable ramp, so switching LOAD on and off is
    click-free and phase-aligned with the dry signal.
*/
class LoadStage
{
public:
    static constexpr int kMaxDryDelay = 96;
    static constexpr double kRampSeconds = 0.015;

    LoadStage() = default;
    // Builds the stage for the host rate, the live circuits' oversampling factor
    // (2 or 4; anything else runs at the host rate) and the current LOAD step,
    // which is marked pending so the first samples fade the network in.
    LoadStage (double hostRate, int oversamplingFactor, int loadStep)
    {
        prepare (hostRate, oversamplingFactor, loadStep);
    }

    void prepare (double hostRate, int oversamplingFactor, int loadStep);
    // Fresh start: clears rings and network state, applies a pending LOAD change at once.
    void reset() noexcept;
    // One host-rate sample; afterwards delayedInput() holds the input delayed by the dry delay.
    double process (double y) noexcept;

    // The block road's per-block LOAD update (see NetworkModel::requestStep).
    void setLoadStep (int step) noexcept { network.requestStep (step); }

    double delayedInput() const noexcept { return delayed; }
    int getFactor() const noexcept { return factor; }
    int getDryDelay() const noexcept { return dryDelay; }
    double getOuterRamp() const noexcept { return outerRamp; }

    // While LOAD is steadily off the oversampled chain's output is not used; after kIdleHistory
    // such samples the chain stops and is rebuilt from the kept input history when LOAD comes
    // back (see process). Off runs the chain on every sample, as a reference for tests.
    void setIdleSkipping (bool shouldSkip) noexcept { idleSkipping = shouldSkip; }
    NetworkModel& getNetwork() noexcept { return network; }
    const NetworkModel& getNetwork() const noexcept { return network; }

private:
    // Only the five real steps switch the network in; any other step is LOAD OFF.
    bool loadSelected() const noexcept { return network.loadStep >= 1 && network.loadStep <= 5; }

    NetworkModel network;
    HalfBandOversampler oversampler;
    std::array<double, kMaxDryDelay> dryRing {};
    int dryPosition = 0;
    double delayed = 0;
    double outerRamp = 0, outerStep = 0;
    int factor = 1;
    int dryDelay = 0;

    // The half-band chain with LOAD OFF (an exact bypass in the network) is a finite filter: its
    // state depends on fewer than kIdleHistory host inputs (72 + 20 + 20 + 72 at 4x), so replaying
    // the last kIdleHistory inputs through a cleared chain gives it the same state, bit for bit.
    static constexpr int kIdleHistory = 256;
    std::array<double, kIdleHistory> history {};
    int historyPosition = 0;
    int idleSamples = 0;
    bool idleSkipping = true;
};
