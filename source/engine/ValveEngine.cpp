/*
 * Each host block runs through one ChannelChain per channel and is mixed with a dry signal delayed
 * to match the reported latency. prepare sizes every buffer, rebuilds the chains and snaps
 * controls and gains. It must finish before process runs, and it waits for the worker to go idle.
 * process then takes pending requests, sanitises the input, loads model constants, follows the
 * controls and copies the dry input. Next come the channel mode, MATCH and the per-sample ramps.
 * The block then takes either the component path or the per-channel path, which may hand channel 0
 * to the worker. The engine-wide wetMix and dryRingIndex carry the crossfade and the dry delay
 * from one block to the next.
 */
#include "engine/ValveEngine.h"

#include "engine/AmpPath.h"
#include "engine/DenormalGuard.h"
#include "engine/WetWorker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// Used whenever prepare is given a maximum block below 1.
constexpr int kFallbackMaxBlock = 8192;
// Used whenever prepare is given a rate of 0 or below.
constexpr double kFallbackRate = 48000.0;
// ampRateAllowed tests the raw host rate, so the fallback rate never enables the AMP path.
constexpr double kAmpRateLimitHz = 100000.0;      // the AMP path runs in real time only below this rate
constexpr double kHighRateTableAboveHz = 50000.0; // the AMP's response measured at high rates applies
// powerToDb clamps to this, so silence reads 10 * log10 (1e-10) = -100 dB rather than minus
// infinity.
constexpr double kMeterFloorPower = 1e-10;        // -100 dB
// At 48 kHz this gives a crossfade of 0.015 * 48000 = 720 samples.
constexpr double kCrossfadeSeconds = 0.015;
// At 48 kHz an overload is held for 7200 samples.
constexpr double kOverloadHoldSeconds = 0.15;
// mixStep is 1 / (0.03 * rate). At 48 kHz that is 1/1440, so a full dry-to-wet swing takes 1440
// samples.
constexpr double kMixSeconds = 0.03;
// The per-sample one-pole coefficient is 1 - exp (-1 / (0.015 * rate)), about 0.00139 at 48 kHz.
constexpr double kGainSmoothingSeconds = 0.015;
constexpr double kLampDecaySeconds = 0.06;
// meterCoefficient is 1 / (1 + 2 pi 3 / rate), about 0.99961 at 48 kHz.
constexpr double kMeterDcHz = 3.0; // the output meter ignores what lies below

// Host samples of delay through the tone circuit and the LOAD stage together.
int latencyForFactor (int factor) noexcept
{
    // Any factor other than 4 or 2, including 1, reports no latency.
    switch (factor)
    {
    case 4:
        return 182;
    case 2:
        return 142;
    default:
        return 0;
    }
}

float powerToDb (double meanSquare) noexcept
{
    return static_cast<float> (10.0 * std::log10 (juce::jmax (kMeterFloorPower, meanSquare)));
}

// A NaN on either side counts as a difference, even NaN against NaN. A NaN control therefore reads
// as changed on every block.
bool differs (double a, double b) noexcept { return std::isnan (a) || std::isnan (b) || a != b; }

// Only the tone fields are compared; gm and rp never count as a change.
bool settingsDiffer (const ModelSettings& a, const ModelSettings& b) noexcept
{
    return differs (a.bass, b.bass) || differs (a.treble, b.treble) || a.shelfEnd != b.shelfEnd ||
           differs (a.shelfTapOhms, b.shelfTapOhms) || differs (a.sourceOhms, b.sourceOhms);
}

// True while SHELF rests at end 1 with no centre tap, the case applyControls fades out of when it
// is left.
bool shelfAtUpperEnd (const ModelSettings& s) noexcept { return s.shelfTapOhms < 0.0 && s.shelfEnd == 1; }

} // namespace

// Any NaN or infinity makes the whole sum non-finite, so a finite block costs one pass.
void sanitiseNonFinite (float* const* io, int channels, int numSamples) noexcept
{
    // An empty block or no channels leaves the buffers untouched.
    if (channels < 1 || numSamples < 1)
        return;

    // A finite sample times 0 adds 0, while an infinity or a NaN times 0 gives NaN.
    double probe = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            probe += static_cast<double> (io[ch][i]) * 0.0;
    if (std::isfinite (probe))
        return;

    // The negated test is also true for NaN, because every comparison with NaN is false. So only
    // NaN and plus or minus infinity become zero.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (!(std::abs (io[ch][i]) <= FLT_MAX))
                io[ch][i] = 0.0f;
}

//==================================================================================================
void ValveEngine::Scratch::setSize (int numChannels, int numSamples)
{
    channels = numChannels;
    length = numSamples;
    // The buffer is zero-filled and holds numChannels * numSamples floats.
    data.assign (static_cast<size_t> (numChannels) * static_cast<size_t> (numSamples), 0.0f);
}

void ValveEngine::Ramps::setSize (size_t n)
{
    // Unity gains, full mode fade and no isolation, so an entry fillRamps has not written passes
    // the signal unchanged.
    inputGain.assign (n, 1.0);
    outputGain.assign (n, 1.0);
    modeFade.assign (n, 1.0);
    isol.assign (n, 0.0);
}

ValveEngine::ValveEngine() = default;
ValveEngine::~ValveEngine() = default;

bool ValveEngine::loadModelConstantTable (const void* data, size_t numBytes)
{
    // On a failed load MATCH is not asked to refresh.
    if (!model.load (data, numBytes))
        return false;
    match.requestRefresh();
    return true;
}

//==================================================================================================
void ValveEngine::prepare (double sampleRate, int maxBlock, int numChannels, const EngineSettings& settings)
{
    // Polls in 1 ms sleeps until the worker's last job is done, so no job touches the chains or
    // buffers rebuilt below.
    if (worker != nullptr)
        while (!worker->done.isSet())
            juce::Thread::sleep (1);
    // A pending reset request is dropped, since the chains are prepared afresh below.
    requests.reset = false;

    rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    maxBlockSize = maxBlock < 1 ? kFallbackMaxBlock : maxBlock;
    const int channels = juce::jmax (1, numChannels);
    const auto maxSamples = static_cast<size_t> (maxBlockSize);

    // One second's worth of samples at the working rate.
    timing.sleepAfter = static_cast<int> (rate);
    // Kept at least 1 sample, however low the rate.
    timing.crossfadeLength = juce::jmax (1, static_cast<int> (kCrossfadeSeconds * rate));
    timing.overloadHoldLength = static_cast<int> (kOverloadHoldSeconds * rate);
    timing.mixStep = 1.0 / (kMixSeconds * rate);

    // The circuits' oversampling, and so the latency, follows from the rate alone.
    latency = latencyForFactor (HalfBandOversampler::factorForRate (rate));

    // Clearing before resizing makes every chain a fresh default object before it is prepared.
    chains.clear();
    chains.resize (static_cast<size_t> (channels));
    for (auto& chain : chains)
    {
        chain.prepare (rate, timing, settings.valveType, settings.tone, settings.loadStep, latency);
        chain.setLoadShadowing (loadShadowing);
    }
    // -1 makes the next loadModelDataIntoCircuits load the current table into the new chains,
    // whatever serial the model reports other than -1.
    modelSerialLoaded = -1;
    modelsLoaded = false;

    readings.ampOverload = false;
    // Tested on the raw sampleRate, so a non-positive rate disables the AMP path even though rate
    // fell back to 48 kHz.
    readings.ampRateAllowed = sampleRate > 0.0 && sampleRate < kAmpRateLimitHz;

    // Recording the knobs and audition first means applyControls sees no move, and the forced call
    // sets every chain's controls and valve type outright.
    lastKnobs = settings.knobs;
    lastAudition = settings.audition;
    applyControls (settings, true, true);

    // Every preparation starts on one thread; the first heavy blocks bring the worker in.
    if (worker != nullptr)
        worker->gate.reset();
    // The hand-off buffers hold one channel of up to maxBlockSize samples.
    handOffInput.assign (maxSamples, 0.0f);
    handOffOutput.assign (maxSamples, 0.0f);
    dryCopy.setSize (channels, maxBlockSize);
    components.setSize (2, maxBlockSize);
    // Each busy-path dry line holds max (1, latency) samples.
    for (auto& line : busyDryLines)
        line.assign (static_cast<size_t> (juce::jmax (1, latency)), 0.0f);
    busyDryIndex = 0;
    busyDryValid = false;
    dryRingIndex = 0;

    // Channel modes apply only to exactly two channels; anything else runs as stereo.
    const auto mode = numChannels == 2 ? settings.channelMode : ChannelMode::stereo;
    modes.prepare (rate, latency, mode);
    readings.effectiveChannelMode = static_cast<int> (mode);
    // Makes the first followControls snap the LOAD networks and controls instead of gliding.
    forceReconfigure = true;
    inOut = settings.inOut;
    // The mix starts fully at the end inOut selects, with no fade on the first block.
    wetMix = inOut ? 1.0 : 0.0;

    // A MATCH switched off with the window's button just before this preparation is committed
    // into OUTPUT now, so its gain is not lost with the analyser's state.
    if (!settings.matchOn && requests.matchCommit.exchange (false) && match.isPrepared())
        commitMatch();
    else
        match.clearHandOver();

    {
        // The message thread's MATCH refresh reads the host's rate under this lock, and a host may
        // prepare from a thread of its own.
        const juce::ScopedLock sl (model.lock);
        // Unlike rate, hostRate keeps the raw value, which may be 0. refreshMatchResponseLocked
        // tests it against the AMP and high-rate limits.
        hostRate = sampleRate;
        match.prepare (channels, rate);
        refreshMatchResponseLocked (settings);
    }

    matchInputs.assign (static_cast<size_t> (channels), nullptr);
    ramps.setSize (maxSamples);
    inputGainSmoothed = inputGainTarget;
    outputGainSmoothed = outputGainTarget;
    firstBlock = true;
    // gainSmoothing and meterCoefficient depend on rate, so they are recomputed on every
    // preparation.
    gainSmoothing = 1.0 - std::exp (-1.0 / (kGainSmoothingSeconds * rate));
    meterCoefficient = 1.0 / (1.0 + 2.0 * kMeterDcHz * juce::MathConstants<double>::pi / rate);
}

// Clears the chains' and modes' states without touching model data or gain targets.
void ValveEngine::reset() noexcept
{
    for (auto& chain : chains)
        chain.reset();
    readings.ampOverload = false;
    dryRingIndex = 0;
    modes.reset();
    forceReconfigure = true;
    wetMix = inOut ? 1.0 : 0.0;
    // While MATCH hands over, the input gain keeps its smoothed value instead of jumping to the
    // target.
    if (!match.isHandingOver())
        inputGainSmoothed = inputGainTarget;
    match.restartMeasurement();
}

void ValveEngine::commitMatch() noexcept { match.commit (outputGainTarget, rate); }

void ValveEngine::refreshMatchResponse (const EngineSettings& settings, bool waitForLock) noexcept
{
    // The blocking form is for callers that may wait. Otherwise a held lock skips the refresh, so
    // the audio thread never waits on the message thread.
    if (waitForLock)
    {
        const juce::ScopedLock sl (model.lock);
        refreshMatchResponseLocked (settings);
        return;
    }
    const juce::ScopedTryLock tryLock (model.lock);
    if (tryLock.isLocked())
        refreshMatchResponseLocked (settings);
}

void ValveEngine::refreshMatchResponseLocked (const EngineSettings& settings) noexcept
{
    const auto* table = model.current();
    // Without a model table or a prepared MATCH, the response is left as it was.
    if (table == nullptr || !match.isPrepared())
        return;

    MatchBandResponse::Inputs inputs;
    inputs.tone = settings.tone;
    inputs.loadStep = settings.loadStep;
    inputs.valveType = settings.valveType;
    // The response includes the AMP only when it is on, LOAD is at step 1 or above, and the
    // effective channel mode is 0. The host rate must also lie in (0, 100 kHz), unless the render
    // is offline.
    inputs.ampPath = settings.ampOn && settings.loadStep >= 1 && readings.effectiveChannelMode.load() == 0 &&
                     ((hostRate > 0.0 && hostRate < kAmpRateLimitHz) || settings.offline);
    // The high-rate response table is chosen above 50 kHz host rate.
    inputs.highRateTable = hostRate > kHighRateTableAboveHz;
    match.refreshResponse (*table, inputs);
}

//==================================================================================================
// The block road.

void ValveEngine::process (float* const* io, int numChannels, int numSamples, const EngineSettings& settings) noexcept
{
    const DenormalGuard noDenormals;
    const int n = numSamples;
    // Only as many channels as there are chains are processed. Extra host channels are sanitised
    // but otherwise pass untouched.
    const int channels = juce::jmin (numChannels, static_cast<int> (chains.size()));

    // waitForWorker measures its deadline from this time.
    blockStartNs = WetWorker::nowNs();
    inOut = settings.inOut;
    // On a timeout the block returns before takeRequests, so pending reset and MATCH restart
    // requests wait for a block the engine processes itself.
    if (waitForWorker (n))
    {
        // Nothing of the engine may change while the worker still runs the last block's job.
        sanitiseNonFinite (io, numChannels, n);
        passDryWhileWorkerBusy (io, numChannels, n);
        ++worker->entryWaitTimeouts;
        return;
    }
    busyDryValid = false;

    // A requested reset runs before anything of this block is processed.
    takeRequests();
    sanitiseNonFinite (io, numChannels, n);
    // No prepared chains: the block is sanitised and left as it is.
    if (channels < 1)
        return;

    // Until the circuits have model data the block still keeps its promise to the host:
    // sanitised and delayed by the latency it reported.
    if (!loadModelDataIntoCircuits())
    {
        passDryAligned (io, channels, n);
        return;
    }

    readings.meterTimeMs = juce::Time::getMillisecondCounter();
    if (settings.hasSongTime)
        for (auto& chain : chains)
            chain.setSongTime (settings.songTimeSeconds);

    // Controls are followed before startFirstBlock, so the first block snaps its gains to this
    // block's targets.
    followControls (settings);
    const double wetTarget = settings.wetTarget();
    if (firstBlock)
        startFirstBlock (settings, wetTarget);

    growBeyondPreparedSize (channels, n);
    // The dry copy must exist before stepChannelMode encodes from it and runMatch reads it.
    copyDry (io, channels, n);
    const bool componentMode = stepChannelMode (settings, channels, n);
    // MATCH runs before fillRamps, because fillRamps draws MATCH's gain once per sample.
    runMatch (settings, componentMode, channels, n);
    fillRamps (n);

    double inputSquares = 0.0;
    // Divisors for the input meter: the component path counts n samples and the stereo path
    // reports its own count. Both stay at least 1.
    int inputCount = 1;
    std::array<double, 2> drivePeaks { 0.0, 0.0 };
    if (componentMode)
    {
        // The component's drive peak goes to the lamp indexed by the processed component.
        const auto b = static_cast<size_t> (modes.processedComponent());
        inputSquares = processComponentPath (io, n, wetTarget, drivePeaks[b]);
        inputCount = juce::jmax (1, n);
    }
    else
    {
        inputSquares = processStereoPath (io, channels, n, settings, wetTarget, drivePeaks, inputCount);
    }

    publishMeters (io, channels, n, inputSquares, inputCount, drivePeaks);
}

// True when the worker still runs the last block's job after a block's time: this block must
// not touch the engine.
bool ValveEngine::waitForWorker (int numSamples) noexcept
{
    if (worker == nullptr || worker->done.isSet())
        return false;
    // Waits at most max (n, 64) samples from the block's start. For example, 512 samples at 48 kHz
    // gives about 10.67 ms.
    const auto limitNs = static_cast<juce::int64> (juce::jmax (numSamples, 64) / rate * 1.0e9);
    return !worker->waitUntilDone (blockStartNs + limitNs);
}

void ValveEngine::takeRequests() noexcept
{
    // exchange clears each flag as it reads it, so one request acts once.
    if (requests.reset.exchange (false))
        reset();
    if (requests.matchRestart.exchange (false))
        match.restartMeasurement();
}

bool ValveEngine::loadModelDataIntoCircuits() noexcept
{
    // The serial is read before the table: a table newer than the serial is loaded again next
    // time, never an older one kept.
    const int serial = model.serial.load();
    // If the serial moved but no table is present, the circuits keep what they had, and
    // modelsLoaded stays as it was.
    if (serial != modelSerialLoaded)
        if (const auto* table = model.current())
        {
            for (auto& chain : chains)
                chain.loadModelConstants (table->constants.data());
            modelSerialLoaded = serial;
            modelsLoaded = true;
        }
    return modelsLoaded;
}

void ValveEngine::passDryAligned (float* const* io, int channels, int numSamples) noexcept
{
    // Every channel starts at the same dryRingIndex. A channel whose ring is 0 or 1 samples long
    // is skipped and passes undelayed.
    int index = dryRingIndex;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& ring = chains[static_cast<size_t> (ch)].dryLine();
        const int length = static_cast<int> (ring.size());
        if (length <= 1)
            continue;
        float* data = io[ch];
        index = dryRingIndex;
        for (int i = 0; i < numSamples; ++i)
        {
            // Swapping puts the sample stored ring-length samples ago into the output and stores
            // the new one. Each output is thus the input delayed by the ring's length.
            std::swap (data[i], ring[static_cast<size_t> (index)]);
            if (++index >= length)
                index = 0;
        }
    }
    dryRingIndex = index;
}

// The circuits, LOAD and the gains take the block's settings. A forced block (after preparation,
// a reset or a mode switch) snaps everything; a jump of the sound (the processor's change count)
// has the circuits warm up from their history; otherwise the controls glide.
void ValveEngine::followControls (const EngineSettings& settings) noexcept
{
    const int k = settings.circuitChangeCount;
    const bool forced = forceReconfigure;
    bool changed;
    if (forced)
    {
        forceReconfigure = false;
        circuitChangeSeen = k;
        changed = true;
    }
    else
    {
        // Without a force, only a changed count marks the sound as changed.
        changed = k != circuitChangeSeen;
    }

    for (auto& chain : chains)
    {
        // LOAD's step is requested on every block, but its networks snap only on a forced block.
        chain.requestLoadStep (settings.loadStep);
        if (forced)
            chain.snapLoadNetworks();
    }

    // A changed count makes applyControls set the controls outright instead of gliding. The valve
    // type snaps only on a forced block.
    applyControls (settings, changed, forced);

    // A forced block has already set circuitChangeSeen to k, so it snaps without warming up; only
    // an unforced jump warms up.
    if (k != circuitChangeSeen)
    {
        circuitChangeSeen = k;
        for (auto& chain : chains)
            chain.warmUpCircuit();
    }
}

void ValveEngine::applyControls (const EngineSettings& settings, bool force, bool snapValveType) noexcept
{
    for (auto& chain : chains)
        chain.setValveType (settings.valveType, snapValveType);

    const ModelSettings& tone = settings.tone;
    const bool changed = settingsDiffer (tone, lastTone);

    // The glide lasts as long as the largest move asks for; a change of the audition mask snaps.
    double glide = 0.0;
    const auto& knobs = settings.knobs;
    // Shelf and source moves count in full, treble and bass moves at half. For example, bass moved
    // by 1.0 and shelf by 0.2 gives a glide of 0.5. A changed audition leaves the glide at 0.
    if (settings.audition == lastAudition)
        glide = juce::jmax (std::abs (static_cast<double> (knobs.shelf - lastKnobs.shelf)),
                            std::abs (static_cast<double> (knobs.source - lastKnobs.source)),
                            std::abs (static_cast<double> (knobs.treble - lastKnobs.treble)) * 0.5,
                            std::abs (static_cast<double> (knobs.bass - lastKnobs.bass)) * 0.5);
    lastAudition = settings.audition;
    lastKnobs = knobs;

    // A forced call sets every chain even when the tone matches lastTone.
    if (force)
    {
        for (auto& chain : chains)
            chain.setControls (tone);
    }
    else if (changed)
    {
        // Leaving SHELF's upper end changes the network's topology, so the chains start a shelf
        // fade before gliding.
        if (shelfAtUpperEnd (lastTone) && !shelfAtUpperEnd (tone))
            for (auto& chain : chains)
                chain.startShelfFade();
        for (auto& chain : chains)
            chain.glideControls (tone, glide);
    }
    lastTone = tone;

    // Only the targets are taken here; fillRamps smooths toward them sample by sample.
    inputGainTarget = settings.inputGain;
    outputGainTarget = settings.outputGain;
}

// The first block after preparation starts every gain where it belongs, without a glide.
void ValveEngine::startFirstBlock (const EngineSettings& settings, double wetTarget) noexcept
{
    inputGainSmoothed = inputGainTarget;
    // During a MATCH hand-over the output gain starts from the hand-over's value rather than the
    // target.
    outputGainSmoothed = match.isHandingOver() ? match.handOverOutputGain() : outputGainTarget;
    wetMix = wetTarget;
    if (settings.matchOn && !match.isHandingOver() && match.isPrepared())
    {
        // A try-lock refresh, so a held lock leaves MATCH's response as it was before its gain
        // snaps.
        refreshMatchResponse (settings, false);
        match.snapGain (settings);
    }
    firstBlock = false;
}

// Only reached by a block longer than the prepared size, which the processor never passes on.
void ValveEngine::growBeyondPreparedSize (int channels, int numSamples)
{
    // The buffers only grow, and ramps are reallocated only when too short.
    if (numSamples <= dryCopy.length && channels <= dryCopy.channels)
        return;
    const int length = juce::jmax (numSamples, dryCopy.length);
    dryCopy.setSize (juce::jmax (channels, dryCopy.channels), length);
    components.setSize (2, juce::jmax (numSamples, components.length));
    if (ramps.inputGain.size() < static_cast<size_t> (numSamples))
        ramps.setSize (static_cast<size_t> (numSamples));
}

void ValveEngine::copyDry (float* const* io, int channels, int numSamples) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        std::copy (io[ch], io[ch] + numSamples, dryCopy.channel (ch));
}

// Returns whether a component mode is in force for the block.
bool ValveEngine::stepChannelMode (const EngineSettings& settings, int channels, int numSamples) noexcept
{
    // A mode switch resets the chains and restarts MATCH's measurement.
    if (modes.step (channels == 2 ? settings.channelMode : ChannelMode::stereo))
    {
        for (auto& chain : chains)
            chain.resetForModeSwitch();
        match.restartMeasurement();
    }
    readings.effectiveChannelMode = static_cast<int> (modes.current());

    const bool componentMode = modes.isComponentMode() && channels == 2;
    if (componentMode)
    {
        modes.setIsol (settings.isol);
        // Encodes the dry left and right into components 0 and 1 for the processed and the other
        // path.
        modes.encode (dryCopy.channel (0), dryCopy.channel (1), components.channel (0), components.channel (1),
                      numSamples);
    }
    else
    {
        // Outside a component mode ISOL is forced off.
        modes.setIsol (false);
    }
    return componentMode;
}

// MATCH's requests, hand-over, levels and measurement for the block.
void ValveEngine::runMatch (const EngineSettings& settings, bool componentMode, int channels, int numSamples) noexcept
{
    // A commit requested while MATCH is off goes into OUTPUT before the hand-over advances.
    if (!settings.matchOn && requests.matchCommit.exchange (false))
        commitMatch();
    match.advanceHandOver (outputGainTarget, outputGainSmoothed, numSamples, settings.offline, rate);
    match.follow (settings);

    if (match.isPrepared())
    {
        // In a channel mode MATCH hears the component the circuit processes.
        const float* component = components.channel (modes.processedComponent());
        for (int ch = 0; ch < channels; ++ch)
            matchInputs[static_cast<size_t> (ch)] = componentMode ? component : dryCopy.channel (ch);
        match.push (matchInputs.data(), channels, numSamples);
    }

    // Offline, the response is refreshed as MATCH schedules it, with a try-lock so a held lock
    // skips it.
    if (settings.offline && match.offlineRefreshDue (numSamples, rate))
    {
        const juce::ScopedTryLock tryLock (model.lock);
        if (tryLock.isLocked())
            refreshMatchResponseLocked (settings);
    }

    if (match.isPrepared())
        readings.matchAmountDb = match.update();
}

void ValveEngine::fillRamps (int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto is = static_cast<size_t> (i);
        // MATCH's gain is drawn exactly once per sample, in step with its own smoothing.
        const double matchGain = match.nextGain();
        // One-pole smoothing: a target jump from 1 to 2 at 48 kHz reaches about 1.63 after 720
        // samples, since 1 - e^-1 is 0.632.
        inputGainSmoothed += (inputGainTarget - inputGainSmoothed) * gainSmoothing;
        ramps.inputGain[is] = inputGainSmoothed;
        outputGainSmoothed += (outputGainTarget - outputGainSmoothed) * gainSmoothing;
        // The output ramp carries MATCH's gain on top of the smoothed OUTPUT gain.
        ramps.outputGain[is] = matchGain * outputGainSmoothed;
        ramps.modeFade[is] = modes.nextFade();
        ramps.isol[is] = modes.nextIsol();
    }
}

// One component through the circuit, the other through a delay; both decoded back to left and
// right, with ISOL muting the other one.
double ValveEngine::processComponentPath (float* const* io, int numSamples, double wetTarget,
                                          double& drivePeak) noexcept
{
    const auto mode = modes.current();
    const int b = modes.processedComponent();
    const float* left = dryCopy.channel (0);
    const float* right = dryCopy.channel (1);
    float* out0 = io[0];
    float* out1 = io[1];
    auto& ring0 = chains[0].dryLine();
    auto& ring1 = chains[1].dryLine();
    // ring0's length serves both rings.
    const int ringLength = static_cast<int> (ring0.size());
    auto& chain = chains[static_cast<size_t> (b)];
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto is = static_cast<size_t> (i);
        const double l = left[i], r = right[i];
        const double v = ramps.isol[is], f = ramps.modeFade[is];

        double a, o;
        switch (mode)
        {
        case ChannelMode::mid:
            // Mid and side take half sums and differences, so the decode below restores them. For
            // l = 1 and r = 0.5: a = 0.75, o = 0.25, then u0 = 1 and u1 = 0.5.
            a = (l + r) * 0.5;
            o = (l - r) * 0.5;
            break;
        case ChannelMode::side:
            a = (l - r) * 0.5;
            o = (l + r) * 0.5;
            break;
        case ChannelMode::left:
            a = l;
            o = r;
            break;
        default:
            a = r;
            o = l;
            break;
        }

        a *= ramps.inputGain[is];
        sum += a * a;

        // The circuit inverts polarity; the minus restores it.
        const double w = -chain.processLoad (chain.processCircuit (a)) * ramps.outputGain[is];
        // The unprocessed component goes through the modes' delay, keeping it aligned with the
        // circuit's latency.
        o = modes.delayOther (o);

        double u0, u1;
        switch (mode)
        {
        case ChannelMode::mid:
            u0 = w + o;
            u1 = w - o;
            break;
        case ChannelMode::side:
            u0 = o + w;
            u1 = o - w;
            break;
        case ChannelMode::left:
            u0 = w;
            u1 = o;
            break;
        default:
            u0 = o;
            u1 = w;
            break;
        }

        // With isol 0 the decoded channel passes. With isol 1 the processed component alone feeds
        // both outputs, muting the other. modeFade scales the result.
        const double e0 = ((w - u0) * v + u0) * f;
        const double e1 = ((w - u1) * v + u1) * f;

        double d0 = l, d1 = r;
        // Dry comes from the ring, delayed by its length. A ring of 1 sample or less gives the
        // undelayed dry.
        if (ringLength > 1)
        {
            const auto k = static_cast<size_t> (dryRingIndex);
            d0 = ring0[k];
            d1 = ring1[k];
            ring0[k] = left[i];
            ring1[k] = right[i];
            if (++dryRingIndex >= ringLength)
                dryRingIndex = 0;
        }

        // wetMix moves toward the target by at most mixStep per sample, a linear crossfade.
        const double e = juce::jlimit (-timing.mixStep, timing.mixStep, wetTarget - wetMix);
        wetMix += e;
        out0[i] = static_cast<float> (d0 * (1.0 - wetMix) + e0 * wetMix);
        out1[i] = static_cast<float> (d1 * (1.0 - wetMix) + e1 * wetMix);
    }

    // Reading the drive level clears it in the chain.
    drivePeak = chain.readDriveLevel();
    return sum;
}

void ValveEngine::fillJob (WetJob& job, ChannelChain& chain, const float* input, float* output, const float* dry,
                           int numSamples, bool ampOn, double wetTarget) noexcept
{
    // The job is reset first, so no field of the last job carries over.
    job = WetJob {};
    job.chain = &chain;
    job.input = input;
    job.output = output;
    job.dry = dry;
    job.inputGain = ramps.inputGain.data();
    job.outputGain = ramps.outputGain.data();
    job.modeFade = ramps.modeFade.data();
    job.numSamples = numSamples;
    job.ampOn = ampOn;
    job.mixTarget = wetTarget;
    // Every job starts from the engine's mix and dry-ring position at the block's start.
    job.mixStart = wetMix;
    job.dryRingIndexIn = dryRingIndex;
}

// Every channel through its own chain; with the AMP on, channel 0 may go to the worker.
double ValveEngine::processStereoPath (float* const* io, int channels, int numSamples, const EngineSettings& settings,
                                       double wetTarget, std::array<double, 2>& drivePeaks, int& meterCount) noexcept
{
    // The AMP runs when it is on and either the host rate allows it or the render is offline.
    const bool ampForBlock = settings.ampOn && (readings.ampRateAllowed.load() || settings.offline);
    // The first chain's LOAD step stands for all channels.
    const int loadStep = chains.front().getAmpNetwork().loadStep;

    if (ampForBlock && loadStep > 0)
    {
        // Every chain gets the feedback gain for that step.
        const double feedback = ampFeedbackGainForStep (loadStep);
        for (auto& chain : chains)
            chain.setAmpFeedback (feedback);
    }

    auto anyOverloadFrom = [this, channels] (int first) noexcept
    {
        bool overload = false;
        for (int ch = first; ch < channels; ++ch)
            overload = overload || chains[static_cast<size_t> (ch)].isOverloadHeld();
        return overload;
    };

    // The hand-off path returns its own input sum and meter count.
    if (ampForBlock && loadStep > 0 && handOffAllowed (io, channels, numSamples, settings.offline))
    {
        bool deadlineMissed = false;
        const double handedOffSum = processHandOff (io, numSamples, wetTarget, drivePeaks, meterCount, deadlineMissed);
        // A late worker still owns channel 0: its hold is not ours to read.
        readings.ampOverload = anyOverloadFrom (deadlineMissed ? 1 : 0);
        return handedOffSum;
    }

    // A block the worker could have taken is timed: whether the next ones are worth two threads
    // follows from what this one cost on one.
    const bool timed = worker != nullptr && ampForBlock && loadStep > 0 && channels == 2;
    const juce::int64 startNs = timed ? WetWorker::nowNs() : 0;

    double sum = 0.0;
    double mixEnd = wetMix;
    int ringOut = dryRingIndex;
    // The engine keeps the last channel's end values for mixEnd and ringOut.
    for (int ch = 0; ch < channels; ++ch)
    {
        WetJob job;
        fillJob (job, chains[static_cast<size_t> (ch)], io[ch], io[ch], dryCopy.channel (ch), numSamples, ampForBlock,
                 wetTarget);
        job.chain->runWetJob (job);
        sum += job.sumSquares;
        // Channels fold onto the two lamps by parity, so channel 2 joins lamp 0.
        auto& peak = drivePeaks[static_cast<size_t> (ch % 2)];
        peak = juce::jmax (peak, job.driveLevel);
        mixEnd = job.mixEnd;
        ringOut = job.dryRingIndexOut;
    }
    wetMix = mixEnd;
    dryRingIndex = ringOut;
    // The input meter averages over every channel's samples.
    meterCount = juce::jmax (1, channels * numSamples);
    if (timed)
        worker->gate.noteBlock (static_cast<double> (WetWorker::nowNs() - startNs), numSamples, rate);

    readings.ampOverload = anyOverloadFrom (0);
    return sum;
}

void ValveEngine::publishMeters (float* const* io, int channels, int numSamples, double inputSquares, int inputCount,
                                 const std::array<double, 2>& drivePeaks) noexcept
{
    const int count = juce::jmax (1, channels * numSamples);

    double dry = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = dryCopy.channel (ch);
        for (int i = 0; i < numSamples; ++i)
            dry += static_cast<double> (data[i]) * data[i];
    }
    // The dry meter reads the input before any gain.
    readings.dryDb = powerToDb (dry / count);
    // The input meter reads the signal after the input gain ramp.
    readings.inputDb = powerToDb (inputSquares / inputCount);

    double out = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        chains[static_cast<size_t> (ch)].addOutputPower (io[ch], numSamples, meterCoefficient, out);
    readings.outputDb = powerToDb (out / count);

    // The lamps follow a rising drive at once and fall back over 60 ms; dry, they go dark.
    const double decay = std::exp (-numSamples / (kLampDecaySeconds * rate));
    // Lamps scale with the wet mix, so fully dry they go to zero.
    const double w = juce::jlimit (0.0, 1.0, wetMix);
    for (size_t lamp = 0; lamp < 2; ++lamp)
    {
        const auto v = static_cast<float> (juce::jlimit (0.0, 1.0, drivePeaks[lamp]) * w);
        const float previous = readings.driveLamps[lamp].load();
        // A higher reading replaces the lamp at once; otherwise the previous value decays by the
        // block's factor.
        readings.driveLamps[lamp] = v > previous ? v : static_cast<float> (previous * decay);
    }
}
