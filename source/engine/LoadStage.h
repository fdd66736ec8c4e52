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
    double process (double y) noexcept { return step<true> (y); }
    // One host-rate sample whose output nobody hears (the AMP path plays alone): the dry delay, the
    // ramps and the network's state advance as in process, but the network may advance in its
    // shadow form (see below). The next process() carries on as if every sample had been processed.
    void advance (double y) noexcept { step<false> (y); }

    // The block road's per-block LOAD update (see NetworkModel::requestStep).
    void setLoadStep (int step) noexcept { network.requestStep (step); }
    // A pending LOAD step takes hold at once, without the network's fade and keeping its state (the
    // AMP path's rule while the power stage plays alone).
    void takeLoadChangeAtOnce() noexcept;

    double delayedInput() const noexcept { return delayed; }
    int getFactor() const noexcept { return factor; }
    int getDryDelay() const noexcept { return dryDelay; }
    double getOuterRamp() const noexcept { return outerRamp; }

    // While LOAD is steadily off the oversampled chain's output is not used; after kIdleHistory
    // such samples the chain stops and is rebuilt from the kept input history when LOAD comes
    // back (see process). Off runs the chain on every sample, as a reference for tests.
    void setIdleSkipping (bool shouldSkip) noexcept { idleSkipping = shouldSkip; }
    // Off runs the real network on every sample of advance() as well: the reference for tests.
    void setShadowing (bool shouldShadow) noexcept;
    bool isShadowing() const noexcept { return shadowActive; }
    // The mutable network is always the real one (a running shadow is resolved first). While the
    // shadow runs, the const view's element voltages and currents are those of its last real step.
    NetworkModel& getNetwork() noexcept
    {
        if (shadowActive)
            leaveShadow();
        return network;
    }
    const NetworkModel& getNetwork() const noexcept { return network; }

    // The shadow's state: each reactive element's companion history q = G v + i, then the source
    // branch history (A).
    static constexpr int kShadowStates = NetworkModel::kReactive + 1;
    // Network steps one block transition covers: host samples per block = this / factor.
    static constexpr int kShadowSteps = 32;

private:
    // Only the five real steps switch the network in; any other step is LOAD OFF.
    bool loadSelected() const noexcept { return network.loadStep >= 1 && network.loadStep <= 5; }

    template <bool outputNeeded>
    double step (double y) noexcept;

    // --- the network's shadow ---
    // While the output is not heard the network still has to move on: it remembers its input for
    // ever (its slowest mode, the woofer's resonance, rings for tens of milliseconds). Between LOAD
    // changes it is linear and time-invariant, so kShadowSteps of its steps are one matrix product
    // on its 14 state values and the block's up-sampled inputs (at 4x about 80 products per host
    // sample against four steps of the nine-node model), and the down-samplers are not run at all.
    // The up-sampled inputs and a state every block are kept; the first sample that is heard again
    // restores the real network from a state far enough back and replays it over the kept inputs
    // into the down-samplers (outputMemory host samples and less than a block more), so the chain
    // goes on as if it had run all along, differing only by the rounding of the block sums. The
    // stage stays a plain value: copies carry their shadow with them.
    using ShadowState = std::array<double, kShadowStates>;
    static constexpr int kShadowColumns = kShadowStates + kShadowSteps;
    static constexpr int kShadowRingSamples = 128; // > 92 + 7 at 4x, 72 + 15 at 2x, 31 at 1x
    static constexpr int kShadowCheckpoints = 32;  // > the blocks the replay may reach back, plus one
    // Unheard host samples the real network must have run before the shadow starts again: leaving
    // the shadow costs a replay of about this many samples, so flipping in and out on every sample
    // cannot cost more than about twice the real network.
    static constexpr int kShadowEntryRun = 128;

    bool shadowAllowed() const noexcept;
    bool enterShadow() noexcept;
    void shadowSample (double y) noexcept;
    void leaveShadow() noexcept;
    void buildShadowTransition() noexcept;

    // Column-major: column k < 14 is the block's state transition for state value k, column 14 + j
    // what the j-th network step's input adds.
    alignas (16) std::array<double, kShadowStates * kShadowColumns> shadowTransition {};
    std::array<double, kShadowRingSamples * 4> shadowInputs {};       // factor inputs per host sample
    std::array<ShadowState, kShadowCheckpoints> shadowCheckpoints {}; // state at each block start
    long long shadowSamples = 0;                                      // host samples since the entry
    int shadowBlock = kShadowSteps;                                   // host samples per block
    int liveRun = 0; // unheard host samples the real network has run since the shadow last stopped
    bool shadowActive = false;
    bool shadowing = true;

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
