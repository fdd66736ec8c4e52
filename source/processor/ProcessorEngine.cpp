// The block road: brings the circuits up to date with the parameters once per block, runs every
// channel's wet job (or the component path in the channel modes), drives MATCH and the gains and
// publishes the meters. Never blocks on a lock; allocates only for a block beyond the prepared size.

#include "PluginProcessor.h"

#include "engine/AmpPath.h"

#include <sched.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double kFallbackRate = 48000.0;
constexpr double kMeterFloorPower = 1e-10; // -100 dB

// Reads the steady clock, so the worker wait's deadline is unaffected by changes to the wall
// clock.
juce::int64 monotonicNanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Converts a mean square to decibels as 10·log10. The floor keeps silence at -100 dB instead of
// minus infinity; for example, a mean square of 0.01 gives -20 dB.
float powerToDb (double meanSquare) noexcept
{
    return static_cast<float> (10.0 * std::log10 (juce::jmax (kMeterFloorPower, meanSquare)));
}

// Only ever enlarges the vector, filling new entries with fill. Existing values and a larger size
// are left as they are.
void growTo (std::vector<double>& v, size_t n, double fill)
{
    if (v.size() < n)
        v.resize (n, fill);
}
} // namespace

// Returns true when the worker is still running the previous block's job after the limit, and
// false once it is done. The limit is max(numSamples, 64) samples of time: 512 samples at 48 kHz
// gives about 10.7 ms, and a 16-sample block still waits up to 64 samples, about 1.3 ms.
bool PluginProcessor::waitForWorker (int numSamples) noexcept
{
    if (wetWorker.done.load())
        return false;

    const double rate = sampleRateOr48k();
    const auto limitNs = static_cast<juce::int64> (juce::jmax (numSamples, 64) / rate * 1.0e9);
    const auto start = monotonicNanoseconds();
    while (!wetWorker.done.load())
    {
        if (monotonicNanoseconds() - start > limitNs)
            return true;
        // Polls with a yield rather than blocking on a lock, so the audio thread never sleeps on
        // the worker.
        sched_yield();
    }
    return false;
}

// Adding 0.5 rounds LOAD to its nearest step, so 0.4 plays nothing and 0.6 is step 1. Audition bit
// 8 silences the AMP path here just as it forces step 0 in processAudio.
bool PluginProcessor::isAmpActive() const noexcept
{
    return ampOn.load() && static_cast<int> (loadValue.load() + 0.5f) > 0 && (auditionMask.load() & 8) == 0 &&
           effectiveChannelMode.load() == stereoMode && (ampRateAllowed.load() || isNonRealtime());
}

// Every LOAD network takes its pending step at once, without the fades: for resets, mode
// switches and forced blocks, where the fades would only smear a discontinuity already there.
void PluginProcessor::snapLoadNetworks() noexcept
{
    for (auto& model : ampNetworks)
        model.applyPendingChangeAtOnce();
    for (auto& stage : loadStages)
        stage.reset();
}

// A full reset also empties the dry latency rings and the MATCH analyser's running state. Without
// full, both survive while the circuits, fades and AMP state return to rest.
void PluginProcessor::resetModelState (bool full) noexcept
{
    for (auto& circuit : liveCircuits)
        circuit.reset();
    std::fill (typeFadeCountdown.begin(), typeFadeCountdown.end(), 0);
    std::fill (shelfFadeCountdown.begin(), shelfFadeCountdown.end(), 0);
    std::fill (shelfFadeNewer.begin(), shelfFadeNewer.end(), char (0));
    for (auto& model : ampNetworkSnapshots)
        model.applyPendingChangeAtOnce();
    snapLoadNetworks();
    // Recording the overload count after loading the quiescent state means later comparisons start
    // from the count as it stands at the reset.
    for (size_t ch = 0; ch < valveStages.size(); ++ch)
    {
        valveStages[ch].loadQuiescentState();
        overloadCountSeen[ch] = static_cast<double> (valveStages[ch].overloadCount);
    }
    std::fill (ampFadeCountdown.begin(), ampFadeCountdown.end(), 0);
    std::fill (ampStepInUse.begin(), ampStepInUse.end(), 1);
    std::fill (overloadHold.begin(), overloadHold.end(), 0);
    ampOverload = false;
    std::fill (ampActive.begin(), ampActive.end(), char (0));
    std::fill (ampStateKnown.begin(), ampStateKnown.end(), char (0));
    std::fill (quietRun.begin(), quietRun.end(), 0);
    std::fill (channelAsleep.begin(), channelAsleep.end(), char (0));
    if (full)
    {
        for (auto& ring : dryRings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        dryRingIndex = 0;
    }
    std::fill (otherDelay.begin(), otherDelay.end(), 0.0);
    otherDelayIndex = 0;
    // Makes the next block reconfigure the circuits with changed set and snap the LOAD networks,
    // as the forced branch of processAudio does.
    modeSwitchImmediate = true;
    forceReconfigure = true;
    // The mix jumps straight to the In/Out position, with no fade.
    wetMix = inOutValue.load() > 0.5f ? 1.0 : 0.0;
    if (!matchHandover)
        inputGainSmoothed = inputGainTarget;
    if (full)
        matchAnalyser.resetRunningState();
    // Clears the output meter's DC-blocker history so a reset does not carry an old offset into
    // the next reading.
    std::fill (dcBlockerY.begin(), dcBlockerY.end(), 0.0);
    std::fill (dcBlockerX.begin(), dcBlockerX.end(), 0.0);
}

// While the circuits have no model data the block still keeps its promise to the host: sanitised
// and delayed by the latency it reported.
void PluginProcessor::passDryAligned (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept
{
    // Each sample is swapped with its ring slot, so the output is the input delayed by the ring's
    // length. With 64 slots, a sample written now comes out 64 samples later. Every channel starts
    // at the shared dryRingIndex, and channels whose ring has one slot or none pass through
    // unchanged.
    int index = dryRingIndex;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& ring = dryRings[static_cast<size_t> (ch)];
        const int length = static_cast<int> (ring.size());
        if (length <= 1)
            continue;
        float* data = buffer.getWritePointer (ch);
        index = dryRingIndex;
        for (int i = 0; i < numSamples; ++i)
        {
            std::swap (data[i], ring[static_cast<size_t> (index)]);
            if (++index >= length)
                index = 0;
        }
    }
    dryRingIndex = index;
}

// Runs one engine block in this order: wait for the worker, take pending resets, load model data,
// reconfigure the circuits, settle the gains and MATCH, build the per-sample ramps, run the stereo
// or component path, then publish the meters and lamps.
void PluginProcessor::processAudio (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    // Only channels that have a live circuit are processed.
    const int channels = juce::jmin (buffer.getNumChannels(), static_cast<int> (liveCircuits.size()));
    const double rate = sampleRateOr48k();
    const bool offline = isNonRealtime();

    blockStartNs = monotonicNanoseconds();

    // When the worker times out, the block returns before any engine state is touched and only
    // counts the timeout.
    if (waitForWorker (n))
    {
        // Nothing of the engine may change while the worker still runs the last block's job.
        sanitiseNonFinite (buffer);
        passDryWhileWorkerBusy (buffer, n);
        ++entryWaitTimeouts;
        return;
    }
    busyDryValid = false;

    // exchange consumes each request, so a reset or MATCH restart runs exactly once per request.
    if (resetRequested.exchange (false))
        resetModelState (true);
    if (matchRestartRequest.exchange (false))
        matchAnalyser.resetRunningState();

    sanitiseNonFinite (buffer);
    if (channels < 1)
        return;

    // The try-lock keeps the audio thread from waiting. If the lock is held, the table is retried
    // next block, and until a first table loads the block passes dry.
    if (modelTableAccepted.load() && modelTableLoadedGeneration != modelConstantSerial.load())
    {
        const juce::ScopedTryLock tryLock (scopeLock);
        if (tryLock.isLocked())
        {
            for (auto& circuit : liveCircuits)
                circuit.setParameters (modelTable.constants.data());
            modelTableLoadedGeneration = modelConstantSerial.load();
            modelsLoaded = true;
        }
    }
    if (!modelsLoaded)
    {
        passDryAligned (buffer, channels, n);
        return;
    }

    meterTimeMs = juce::Time::getMillisecondCounter();

    // Each link of the chain may be empty; without a host time the drift clock is simply not moved
    // this block. subBlockOffset gives each piece of a cut host block its own time: an offset of
    // 512 at 48 kHz adds about 10.7 ms.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto seconds = position->getTimeInSeconds())
                for (auto& circuit : liveCircuits)
                    circuit.setDriftClock (*seconds + subBlockOffset / rate);

    const int k = circuitChangeCount.load();
    bool changed;
    const bool forced = forceReconfigure;
    // A forced block counts as changed and marks the change count as seen, so the warm-up below is
    // skipped for it.
    if (forced)
    {
        forceReconfigure = false;
        circuitChangeSeen = k;
        changed = true;
    }
    else
    {
        changed = k != circuitChangeSeen;
    }

    // The audition bit forces step 0; otherwise LOAD is rounded to the nearest step as in
    // isAmpActive.
    const int loadStep = (auditionMask.load() & 8) != 0 ? 0 : static_cast<int> (loadValue.load() + 0.5f);
    for (auto& model : ampNetworks)
        model.requestStep (loadStep);
    for (auto& stage : loadStages)
        stage.setLoadStep (loadStep);
    // Snapping after the step is requested makes a forced block take the new step at once.
    if (forced)
    {
        snapLoadNetworks();
    }

    // forcingReset is raised only for the duration of updateCircuitControls.
    forcingReset = forced;
    updateCircuitControls (changed);
    forcingReset = false;

    // Reached only for an unforced change to the circuit count, after which the circuits warm up
    // from their history.
    if (k != circuitChangeSeen)
    {
        circuitChangeSeen = k;
        for (auto& circuit : liveCircuits)
            circuit.warmUpFromHistory();
    }

    const double wetTarget = (inOutValue.load() > 0.5f && !hostBypassed.load()) ? 1.0 : 0.0;
    const bool matchParameterOn = matchValue.load() > 0.5f;

    // The first block starts the gains and the mix at their targets rather than fading in from the
    // reset values.
    if (firstBlock)
    {
        inputGainSmoothed = inputGainTarget;
        outputGainSmoothed = matchHandover ? handoverOutputGain : outputGainTarget;
        wetMix = wetTarget;
        if (matchParameterOn && !matchHandover && matchAnalyser.prepared)
        {
            {
                const juce::ScopedTryLock tryLock (scopeLock);
                if (tryLock.isLocked())
                    updateMatchResponse();
            }
            matchAnalyser.latchedInputDb = inputDbValue.load();
            matchAnalyser.latchedOutputDb = outputDbValue.load();
            if (!matchAnalyser.commitPending)
                matchAnalyser.matchOn = true;
            matchAnalyser.update();

            // A finished analyser frame supplies the gain directly. Otherwise the gain is
            // estimated as -(input dB + output dB + peak response dB), with the peak response
            // floored at 0 dB and the result clamped to ±24 dB. For example, input +6, output -2
            // and a peak of 2 (3.01 dB) give -7.01 dB, a linear gain of about 0.446.
            double gain = 1.0;
            if (matchAnalyser.firstFrameDone)
            {
                gain = matchAnalyser.gainTarget;
            }
            else if (matchAnalyser.matchOn)
            {
                double largest = 1.0;
                for (double v : matchAnalyser.currentResponse())
                    if (std::isfinite (v))
                        largest = juce::jmax (largest, v);
                double g =
                    -(matchAnalyser.latchedInputDb + matchAnalyser.latchedOutputDb + 10.0 * std::log10 (largest));
                if (!std::isfinite (g))
                    g = 0.0;
                gain = std::pow (10.0, juce::jlimit (-24.0, 24.0, g) / 20.0);
            }
            // Zeroing the ramp applies the gain at once instead of gliding to it.
            matchAnalyser.gainCurrent = matchAnalyser.gainTarget = gain;
            matchAnalyser.rampCount = 0;
            matchAnalyser.gainStep = 0.0;
            matchAnalyser.gainDb = 20.0 * std::log10 (juce::jmax (1e-12, gain));
        }
        firstBlock = false;
    }

    // Only reached by a block longer than the prepared size, which the entries never pass on.
    if (n > maxBlockSize || dryCopy.getNumChannels() < channels)
    {
        // setSize keeps the existing content and avoids reallocating where it can. New ramp
        // entries start at unity, and new ISOL entries start at 0.
        dryCopy.setSize (juce::jmax (channels, dryCopy.getNumChannels()), juce::jmax (n, dryCopy.getNumSamples()), true,
                         false, true);
        const auto size = static_cast<size_t> (n);
        growTo (outputGainRamp, size, 1.0);
        growTo (inputGainRamp, size, 1.0);
        growTo (modeFadeRamp, size, 1.0);
        growTo (isolRamp, size, 0.0);
        componentBuffer.setSize (2, juce::jmax (n, componentBuffer.getNumSamples()), true, false, true);
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        // A buffer flagged as cleared is copied as silence without reading its samples.
        if (buffer.hasBeenCleared())
            dryCopy.clear (ch, 0, n);
        else
            dryCopy.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    channelModeStep (channels);
    // Publishes the mode that isAmpActive reads from other threads.
    effectiveChannelMode = currentChannelMode;

    // Component processing needs exactly two channels; a mono block stays on the per-channel path
    // with ISOL at 0.
    const bool componentMode = currentChannelMode != stereoMode && channels == 2;
    if (componentMode)
        encodeComponents (n);
    else
        isolTarget = 0.0;

    if (!matchParameterOn && matchCommitRequest.exchange (false))
        commitMatch (rate);

    // During a handover the output gain waits for the MATCH result. Once OUTPUT reaches it (within
    // 0.01%) or the result is marked applied, handoverGain absorbs the jump: smoothed 0.5, target
    // 1.0 and handover 1.0 become handover 0.5 and smoothed 1.0, so the product is unchanged.
    if (matchHandover)
    {
        const double target = std::pow (10.0, matchResultDb.load() / 20.0);
        const double o = outputGainTarget;
        bool waitEnded = false;
        if (std::abs (o - target) <= 0.0001 * target || matchResultApplied.load())
        {
            handoverGain = handoverGain * outputGainSmoothed / o;
            outputGainSmoothed = o;
            waitEnded = true;
        }
        else if (!offline)
        {
            // Realtime blocks give up after handoverWait samples; offline rendering waits for the
            // result however long it takes.
            handoverWait -= n;
            waitEnded = handoverWait <= 0;
        }
        if (waitEnded)
        {
            matchHandover = false;
            if (std::abs (handoverGain - 1.0) <= 1e-12)
            {
                handoverGain = 1.0;
            }
            else
            {
                // The leftover handover gain glides back to unity over half a second, which is
                // 24000 samples at 48 kHz.
                handoverCountdown = static_cast<int> (0.5 * rate);
                handoverStep = (1.0 - handoverGain) / handoverCountdown;
            }
        }
    }

    // The input dB is latched every block, but the output dB only when MATCH turns on, and it is
    // held while MATCH stays on.
    matchAnalyser.latchedInputDb = inputDbValue.load();
    if (matchParameterOn)
    {
        if (!matchLatched)
        {
            matchAnalyser.latchedOutputDb = outputDbValue.load();
            matchLatched = true;
        }
        if (!matchAnalyser.commitPending)
            matchAnalyser.matchOn = true;
    }
    else
    {
        matchLatched = false;
        matchAnalyser.matchOn = false;
        matchAnalyser.commitPending = false;
    }

    if (matchAnalyser.prepared)
    {
        // In component mode every channel feeds the analyser the same component: 0 for mid or
        // left, 1 otherwise.
        for (int ch = 0; ch < channels; ++ch)
            analyserInputs[static_cast<size_t> (ch)] =
                componentMode ? componentBuffer.getReadPointer (
                                    (currentChannelMode == midMode || currentChannelMode == leftMode) ? 0 : 1)
                              : dryCopy.getReadPointer (ch);
        matchAnalyser.push (analyserInputs.data(), channels, n);
    }

    if (offline)
    {
        // Offline, the MATCH response is refreshed about 30 times per second of audio. At 48 kHz
        // the period is 1600 samples, so with 512-sample blocks it runs on every fourth block and
        // leaves 448 samples counted. The || short-circuits, so a pending request outlives a
        // periodic refresh and triggers another refresh on the next block.
        const int period = juce::jmax (1, static_cast<int> (rate / 30.0));
        offlineRefreshCount += n;
        if (offlineRefreshCount >= period || responseRefreshRequest.exchange (false))
        {
            offlineRefreshCount %= period;
            const juce::ScopedTryLock tryLock (scopeLock);
            if (tryLock.isLocked() && matchAnalyser.prepared)
                updateMatchResponse();
        }
    }

    if (matchAnalyser.prepared)
    {
        matchAnalyser.update();
        matchAmountDb = matchAnalyser.amountDb;
    }

    // Builds per-sample ramps. The gains follow their targets through one-pole smoothing, and the
    // output ramp multiplies the MATCH, handover and OUTPUT gains. The handover gain is set to
    // exactly 1.0 on its last step, so its accumulated steps leave no residue.
    for (int i = 0; i < n; ++i)
    {
        const auto is = static_cast<size_t> (i);
        if (handoverCountdown > 0)
        {
            --handoverCountdown;
            handoverGain = handoverCountdown == 0 ? 1.0 : handoverGain + handoverStep;
        }
        inputGainSmoothed += (inputGainTarget - inputGainSmoothed) * gainSmoothing;
        inputGainRamp[is] = inputGainSmoothed;
        outputGainSmoothed += (outputGainTarget - outputGainSmoothed) * gainSmoothing;
        const double matchGain = matchAnalyser.advanceGain();
        outputGainRamp[is] = matchGain * handoverGain * outputGainSmoothed;
        advanceModeFade();
        modeFadeRamp[is] = modeFade;
        advanceIsol();
        isolRamp[is] = isolValue;
    }

    {
        // The dry meter is the mean square over every channel and sample of the unprocessed copy.
        double dry = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* data = dryCopy.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                dry += static_cast<double> (data[i]) * data[i];
        }
        dryLevelDb = powerToDb (dry / juce::jmax (1, channels * n));
    }

    double sumSquares = 0.0;
    int meterCount = 1;
    std::array<double, 2> drivePeaks { 0.0, 0.0 };
    if (componentMode)
    {
        const int b = (currentChannelMode == midMode || currentChannelMode == leftMode) ? 0 : 1;
        sumSquares = processComponentPath (buffer, n, wetTarget, drivePeaks[static_cast<size_t> (b)]);
        meterCount = juce::jmax (1, n);
    }
    else
    {
        sumSquares = processStereoPath (buffer, channels, n, wetTarget, drivePeaks, meterCount);
    }

    inputLevelDb = powerToDb (sumSquares / meterCount);

    {
        // The output meter measures through a one-pole DC blocker whose state persists per
        // channel, so an offset does not raise the reading. The buffer itself is left unchanged.
        double out = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* data = buffer.getReadPointer (ch);
            auto& y = dcBlockerY[static_cast<size_t> (ch)];
            auto& xPrevious = dcBlockerX[static_cast<size_t> (ch)];
            for (int i = 0; i < n; ++i)
            {
                const double x = data[i];
                y = dcBlockerCoeff * (y + x - xPrevious);
                xPrevious = x;
                out += y * y;
            }
        }
        outputLevelDb = powerToDb (out / juce::jmax (1, channels * n));
    }

    // The drive lamps decay with a 60 ms time constant; a 512-sample block at 48 kHz multiplies
    // them by about 0.837.
    const double decay = std::exp (-n / (0.06 * rate));
    const double w = juce::jlimit (0.0, 1.0, wetMix);
    for (size_t lamp = 0; lamp < 2; ++lamp)
    {
        // Scaling by the wet mix darkens the lamps when the output is dry. A higher peak shows at
        // once, while a lower one only decays.
        const auto v = static_cast<float> (juce::jlimit (0.0, 1.0, drivePeaks[lamp]) * w);
        const float previous = driveLamps[lamp].load();
        driveLamps[lamp] = v > previous ? v : static_cast<float> (previous * decay);
    }
}

// Runs the per-channel path and returns its sum of squares. It also sets meterCount and
// ampOverload for the caller.
double PluginProcessor::processStereoPath (juce::AudioBuffer<float>& buffer, int channels, int numSamples,
                                           double wetTarget, std::array<double, 2>& drivePeaks,
                                           int& meterCount) noexcept
{
    // Unlike isAmpActive, this test ignores the audition mask and the channel mode. LOAD enters
    // through the first network's step below.
    const bool ampForBlock = ampOn.load() && (ampRateAllowed.load() || isNonRealtime());

    // The feedback gain for the first network's step is written to every valve stage, and only
    // when a step is playing.
    if (ampForBlock && !ampNetworks.empty() && ampNetworks.front().loadStep > 0)
    {
        const double feedback = ampFeedbackGainForStep (ampNetworks.front().loadStep);
        for (auto& stage : valveStages)
            stage.feedbackGain = feedback;
    }

    if (ampForBlock && !ampNetworks.empty() && ampNetworks.front().loadStep > 0 &&
        handOffAllowed (buffer, channels, numSamples))
    {
        bool deadlineMissed = false;
        const double handedOffSum =
            processHandOff (buffer, numSamples, wetTarget, drivePeaks, meterCount, deadlineMissed);
        bool overload = false;
        // When channel 0's deadline was missed, its overload hold is left out of the indicator.
        for (int ch = deadlineMissed ? 1 : 0; ch < channels; ++ch)
            overload = overload || overloadHold[static_cast<size_t> (ch)] > 0;
        ampOverload = overload;
        return handedOffSum;
    }

    double sum = 0.0;
    double mixEnd = wetMix;
    int ringOut = dryRingIndex;
    for (int ch = 0; ch < channels; ++ch)
    {
        // Each channel's job runs on this thread, and all of them start from the same wet mix and
        // ring index. The mix and ring position the block ends with are taken from the last
        // channel.
        WetJob job;
        job.owner = this;
        job.input = buffer.getReadPointer (ch);
        job.output = buffer.getWritePointer (ch);
        job.channel = ch;
        job.numSamples = numSamples;
        job.ampOn = ampForBlock;
        job.mixTarget = wetTarget;
        job.mixStart = wetMix;
        job.dryRingIndexIn = dryRingIndex;
        job.sumSquares = processWetJob (job);
        sum += job.sumSquares;
        // Even channels drive lamp 0 and odd channels lamp 1.
        auto& peak = drivePeaks[static_cast<size_t> (ch % 2)];
        peak = juce::jmax (peak, job.driveLevel);
        mixEnd = job.mixEnd;
        ringOut = job.dryRingIndexOut;
    }
    wetMix = mixEnd;
    dryRingIndex = ringOut;
    meterCount = juce::jmax (1, channels * numSamples);

    bool overload = false;
    for (int ch = 0; ch < channels; ++ch)
        overload = overload || overloadHold[static_cast<size_t> (ch)] > 0;
    ampOverload = overload;
    return sum;
}
