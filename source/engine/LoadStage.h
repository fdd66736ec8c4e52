#pragma once

#include "engine/HalfBandFir.h"
#include "engine/NetworkModel.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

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
    void advance (double y) noexcept
    {
        // The shadow's steady run. Everything that could end it (a LOAD change, switching the
        // shadow off, the real network asked for) leaves it at once, except a LOAD step requested by
        // the block road, which only marks the change pending.
        if (shadowActive && !network.changePending && std::abs (y) <= kShadowInputLimit)
            shadowStep (y);
        else
            step<false> (y);
    }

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
    // Host samples one block transition covers (a power of two).
    static constexpr int kShadowBlock = 128;
    // Host inputs before a block that its up-sampled inputs still depend on, at most (90 at 4x: the
    // first stage's 72 taps behind the second stage's 20 host samples; 71 at 2x; 0 at 1x).
    static constexpr int kMaxShadowHistory = 96;

private:
    // Only the five real steps switch the network in; any other step is LOAD OFF.
    bool loadSelected() const noexcept { return network.loadStep >= 1 && network.loadStep <= 5; }

    template <bool outputNeeded>
    double step (double y) noexcept;

    // --- the network's shadow ---
    // While the output is not heard the network still has to move on: it remembers its input for
    // ever (its slowest mode, the woofer's resonance, rings for tens of milliseconds). Between LOAD
    // changes the network is linear and time-invariant, and so is the up-sampler in front of it (a
    // fixed FIR), so the two together map the host inputs straight to the network's state: over a
    // block of kShadowBlock host samples the state at its end is a 14 x 14 transition of the state
    // at its start plus one column per host input of the block and of the up-sampler's memory
    // before it (kShadowStates + history + block columns, about 25 products per host sample at 4x).
    // Neither the up-sampler nor the down-samplers run. By shift-invariance the input columns are
    // samples of one impulse response, so the transition costs about one impulse run to build and
    // is kept for the LOAD design it was built for.
    //
    // The host inputs are kept anyway (history) and a state every block; the first sample that is
    // heard again takes the state from a block start at least outputMemory host samples back,
    // rebuilds the up-sampler from the inputs before that point (a FIR: its state is a function of
    // its last inputs alone), moves the state on by host-rate products to outputMemory samples back
    // and from there replays the real network into the down-samplers, so the chain goes on as if
    // it had run all along, differing only by the rounding of the sums. The replay is never longer
    // than the shadow was: at most kShadowBlock - 1 host samples of products and outputMemory (92
    // at 4x) of the real network. The stage stays a plain value: copies carry their shadow.
    using ShadowState = std::array<double, kShadowStates>;
    // The shadow carries inputs up to this size (V): the network's gain is far too small for its
    // state to overflow below it. A larger finite input makes the real network run, so that an
    // overflowing output clears the state on exactly the sample it would.
    static constexpr double kShadowInputLimit = 1e100;
    static constexpr int kShadowColumns = kShadowStates + kMaxShadowHistory + kShadowBlock;
    static constexpr int kShadowCheckpoints = 4; // the replay reaches back at most one block start
    // Unheard host samples the real network must have run before the shadow starts again: leaving
    // the shadow costs a replay of at most the shadow's length, so flipping in and out on every
    // sample cannot cost more than about twice the real network.
    static constexpr int kShadowEntryRun = 128;

    bool shadowAllowed() const noexcept;
    bool enterShadow (int position) noexcept;
    // False (nothing done) for an input the shadow does not carry: the real network takes it.
    // Non-finite and huge inputs go to the real network, which reads the first as 0 (as do the
    // up-sampled inputs they spread to: a different linear map) and may overflow on the second.
    bool shadowSample (double y) noexcept
    {
        if (!(std::abs (y) <= kShadowInputLimit))
            return false;
        if ((++shadowSamples & (kShadowBlock - 1)) == 0)
            shadowBlockEnd();
        return true;
    }
    // A whole host sample of the shadow's steady run (advance has checked the input): the dry
    // delay and the kept input as in step, and the outer ramp, open as the LOAD stays selected.
    void shadowStep (double y) noexcept
    {
        assert (shadowAllowed());
        delayInput (y);
        keepInput (y);
        shadowSample (y);
        idleSamples = 0;
        outerRamp = std::min (1.0, outerRamp + outerStep);
    }
    // The block transition, from the state at the block's start and the inputs it reads.
    void shadowBlockEnd() noexcept;
    void leaveShadow() noexcept;
    void buildShadowTransition() noexcept;

    // Column-major: column k < 14 is the block's state transition for state value k, column 14 + j
    // what the j-th host input counted from shadowHistory samples before the block's start adds.
    alignas (16) std::array<double, kShadowStates * kShadowColumns> shadowTransition {};
    // One host sample in the same form: the network's `factor` steps on the state, then what each
    // up-sampled input adds (the replay's fast part).
    alignas (16) std::array<double, kShadowStates*(kShadowStates + 4)> shadowHostStep {};
    std::array<ShadowState, kShadowCheckpoints> shadowCheckpoints {}; // state at each block start
    long long shadowSamples = 0;                                      // host samples since the entry
    int shadowEntry = 0;                                              // history position of the entry's sample
    int shadowHistory = 0;          // host inputs before a block that the transition reads
    double shadowDesignOhms = -1.0; // the LOAD resistance the transition was built for (< 0: none)
    int liveRun = 0; // unheard host samples the real network has run since the shadow last stopped
    bool shadowActive = false;
    bool shadowing = true;

    // The dry delay: stores y, returns (and keeps as delayed) the input dryDelay samples back.
    double delayInput (double y) noexcept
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
        return d;
    }
    // Keeps y in the history; returns its position there.
    int keepInput (double y) noexcept
    {
        const int position = historyPosition;
        history[(size_t)position] = y;
        historyPosition = (position + 1) & kHistoryMask;
        return position;
    }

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
    // Every host input is kept, for the idle rebuild and the shadow: a block with the up-sampler's
    // memory before it (128 + 90), or a replay with the inputs that rebuild the up-sampler before
    // it (92 + 127 + 92).
    static constexpr int kHistory = 512;
    static constexpr int kHistoryMask = kHistory - 1;
    std::array<double, kHistory> history {};
    int historyPosition = 0;
    int idleSamples = 0;
    bool idleSkipping = true;
};
