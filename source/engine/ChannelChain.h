#pragma once

#include "engine/LoadStage.h"
#include "engine/NetworkModel.h"
#include "engine/ToneCircuit.h"
#include "engine/ValveStage.h"
#include "engine/WetJob.h"

#include <cstdint>
#include <vector>

// One channel of the block road and everything it keeps from block to block: the tone circuit with
// its two crossfade copies (a Circuit change, SHELF leaving its upper end), the LOAD stage, the AMP
// path (the power stage, its live loudspeaker network and the frozen copy a fade-out plays from),
// the dry delay line that keeps the dry signal in line with the latency, the output meter's DC
// blocker and the channel's counters.
//
// Threads: the audio thread; in a handed-off block the worker thread runs channel 0's chain while
// the audio thread runs channel 1's and then waits for it. Never two threads on one chain at once.
// Aligned to a cache line, so the two threads never write the same line.
class alignas (64) ChannelChain
{
public:
    // Lengths shared by every chain, in host samples.
    struct Timing
    {
        int crossfadeLength = 720;   // circuit and AMP switches
        int sleepAfter = 48000;      // a quiet run this long parks the AMP path
        int overloadHoldLength = 0;  // the AMP overload lamp stays lit this long after the last overload
        double mixStep = 1.0 / 1440; // wet/dry slew per sample
    };

    // Builds every model for the rate (may allocate): the circuit with its valve type and controls,
    // LOAD and the AMP path at loadStep, the dry line of dryDelay samples (at least 1).
    void prepare (double rate, const Timing& timing, int valveType, const ModelSettings& controls, int loadStep,
                  int dryDelay);

    //==============================================================================================
    // Resets.

    // A fresh start: circuit, fades, LOAD, AMP path, dry line and counters.
    void reset() noexcept;
    // What a channel-mode switch clears while the output is faded out: the circuit, its fades and
    // the LOAD networks.
    void resetForModeSwitch() noexcept;
    // Every LOAD network takes its pending step at once, without the fades: for resets, mode
    // switches and forced blocks, where the fades would only smear a discontinuity already there.
    void snapLoadNetworks() noexcept;

    //==============================================================================================
    // Block updates, before the block's samples.

    void loadModelConstants (const double* constants) noexcept { live.setParameters (constants); }
    void setSongTime (double seconds) noexcept { live.setDriftClock (seconds); }
    void requestLoadStep (int step) noexcept;
    // A new valve type; unless snapping, the old circuit fades out against the new one.
    void setValveType (int type, bool snap) noexcept;
    void setControls (const ModelSettings& controls) noexcept { live.setControls (controls); }
    void glideControls (const ModelSettings& controls, double amount) noexcept
    {
        live.setControlsRamped (controls, amount);
    }
    // SHELF leaves its upper end, which changes the network's topology: the circuit as it was
    // fades out against the new one (unless such a fade already runs).
    void startShelfFade() noexcept;
    // After the sound jumped (state restore, Circuit change): the circuit settles from its input
    // history instead of ringing from the old state.
    void warmUpCircuit() noexcept { live.warmUpFromHistory(); }
    void setAmpFeedback (double gain) noexcept { valve.feedbackGain = gain; }

    //==============================================================================================
    // Audio.

    // One sample through the circuit and its crossfades.
    double processCircuit (double x) noexcept;
    // One sample of the circuit's output through the LOAD stage.
    double processLoad (double y) noexcept { return load.process (y); }
    // The whole wet job; stores its results in the job.
    void runWetJob (WetJob& job) noexcept;

    // The highest drive of the circuit since the last read, 0..1; reading clears it.
    float readDriveLevel() noexcept { return live.readDriveLevel(); }
    // The power stage was overloaded within the hold time.
    bool isOverloadHeld() const noexcept { return overloadHold > 0; }
    // Adds the block's squares after a DC blocker to sum, for the output meter.
    void addOutputPower (const float* data, int numSamples, double coefficient, double& sum) noexcept;

    std::vector<float>& dryLine() noexcept { return dryRing; }
    const std::vector<float>& dryLine() const noexcept { return dryRing; }

    //==============================================================================================
    // For tests and diagnostics.
    bool isAmpActive() const noexcept { return ampActive; }
    bool isAsleep() const noexcept { return asleep; }
    int getAmpFadeCountdown() const noexcept { return ampFadeCountdown; }
    const NetworkModel& getAmpNetwork() const noexcept { return ampNetwork; }
    const LoadStage& getLoadStage() const noexcept { return load; }
    // Off runs the LOAD stage's real network on every sample, also while the power stage plays
    // alone: the reference road for tests.
    void setLoadShadowing (bool shouldShadow) noexcept { load.setShadowing (shouldShadow); }
    const ValveStage& getValveStage() const noexcept { return valve; }
    const ToneCircuit& getCircuit() const noexcept { return live; }

private:
    double liveAmpSample (double d) noexcept;
    void beginFade (ToneCircuit& copy, int& countdown) noexcept;

    Timing timing;

    // The tone circuit and its crossfade copies.
    ToneCircuit live, typeFade, shelfFade;
    int typeFadeCountdown = 0, shelfFadeCountdown = 0;
    bool shelfFadeNewer = false; // the SHELF fade started after the type fade: it blends first

    LoadStage load;

    // The AMP path.
    NetworkModel ampNetwork;  // the loudspeaker the power stage drives
    NetworkModel ampSnapshot; // the network as it was when the AMP path switched off; the fade plays it
    ValveStage valve;
    int ampFadeCountdown = 0;
    int ampStepInUse = 1; // the LOAD step whose output trim the frozen copy plays with
    int overloadHold = 0;
    int quietRun = 0;
    double overloadCountSeen = 0.0;
    bool ampActive = false, ampStateKnown = false, asleep = false;

    std::vector<float> dryRing; // the dry signal, delayed by the latency; the index is the engine's

    double meterX = 0.0, meterY = 0.0; // the output meter's DC blocker
};
