// Preparation: sizes every per-channel model, buffer and ramp for the host's rate and largest
// block, and puts the engine into the state from which the first block starts without clicks.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr int kFallbackMaxBlock = 8192;
constexpr double kFallbackRate = 48000.0;

// The valve type a Circuit choice selects: "1952" the 1952 pentode, "1957" the triode,
// "1957 ALT" the 1957 network with the pentode.
int valveTypeForCircuit (float circuitValue) noexcept
{
    const int i = static_cast<int> (circuitValue + 0.5f);
    return i == 1 ? 2 : (i > 1 ? 1 : 0);
}

// Host samples of delay through the tone circuit and the LOAD stage together.
int latencyForFactor (int factor) noexcept
{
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

int currentLoadStep (const PluginProcessor& p) noexcept
{
    if ((p.auditionMask.load() & 8) != 0)
        return 0;
    return static_cast<int> (p.loadValue.load() + 0.5f);
}

void prepareAmpNetwork (NetworkModel& model, double rate) noexcept
{
    model.setSampleRate (rate);
    model.design();
    model.applyPendingChangeAtOnce();
}
} // namespace

double PluginProcessor::sampleRateOr48k() const noexcept
{
    const double rate = getSampleRate();
    return rate > 0.0 ? rate : kFallbackRate;
}

bool PluginProcessor::loadModelConstantTable (const void* data, size_t numBytes)
{
    ModelConstantTable candidate;
    if (!candidate.readFrom (data, numBytes))
        return false;

    const juce::ScopedLock sl (scopeLock);
    modelTable = candidate;
    modelTableAccepted = true;
    ++modelConstantSerial;
    responseRefreshRequest = true;
    return true;
}

void PluginProcessor::waitForWorkerIdle() noexcept
{
    while (!wetWorker.done.load())
        juce::Thread::sleep (1);
}

void PluginProcessor::releaseResources() {}

void PluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    waitForWorkerIdle();
    resetRequested = false;
    audioThreadKnown = false;

    // Every atomic takes the tree's value, in case a change arrived while no listener was called.
    for (const auto& id : parameterIds)
        if (auto* raw = parameters.getRawParameterValue (id))
            parameterChanged (id, raw->load());

    if (!modelTableAccepted.load())
        loadModelConstantTable (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize());

    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    const int numChannels = juce::jmax (1, getTotalNumOutputChannels());
    const auto n = static_cast<size_t> (numChannels);

    liveCircuits.clear();
    liveCircuits.resize (n);
    modelsLoaded = false;
    modelTableLoadedGeneration = -1;
    typeFadeCircuits.clear();
    typeFadeCircuits.resize (n);
    shelfFadeCircuits.clear();
    shelfFadeCircuits.resize (n);
    typeFadeCountdown.assign (n, 0);
    shelfFadeCountdown.assign (n, 0);
    shelfFadeNewer.assign (n, 0);
    lastBass = bassValue.load();
    lastTreble = trebleValue.load();
    lastSource = sourceValue.load();
    lastShelf = shelfValue.load();
    lastAuditionMask = auditionMask.load();

    const int loadStep = currentLoadStep (*this);
    ampNetworks.assign (n, NetworkModel {});
    for (auto& model : ampNetworks)
    {
        prepareAmpNetwork (model, rate);
        model.requestStep (loadStep);
        prepareAmpNetwork (model, rate);
    }

    valveStages.assign (n, ValveStage {});
    ampRateAllowed = sampleRate > 0.0 && sampleRate < 100000.0;
    for (auto& stage : valveStages)
        stage.prepare (rate);

    ampNetworkSnapshots.assign (n, NetworkModel {});
    for (auto& model : ampNetworkSnapshots)
        prepareAmpNetwork (model, rate);

    overloadCountSeen.resize (n);
    for (size_t ch = 0; ch < n; ++ch)
        overloadCountSeen[ch] = static_cast<double> (valveStages[ch].overloadCount);
    ampFadeCountdown.assign (n, 0);
    ampStepInUse.assign (n, 1);
    overloadHold.assign (n, 0);
    overloadHoldLength = static_cast<int> (0.15 * rate);
    ampOverload = false;
    ampActive.assign (n, 0);
    ampStateKnown.assign (n, 0);
    channelAsleep.assign (n, 0);
    quietRun.assign (n, 0);
    sleepAfter = static_cast<int> (rate);
    crossfadeLength = juce::jmax (1, static_cast<int> (0.015 * rate));

    {
        // A new rate or block size gets a fresh worker; the same preparation again keeps it.
        const juce::ScopedLock sl (priorityLock);
        if (workerStarted.load() && (sampleRate != workerStartRate || samplesPerBlock != workerStartBlockSize))
            stopWorker();
        if (!wetWorker.isThreadRunning())
        {
            workerStartRate = sampleRate;
            workerStartBlockSize = samplesPerBlock;
            wetWorker.done = true;
            wetWorker.jobSlot = nullptr;
            workerScheduling.resetForRestart();
            workerStarted = wetWorker.startThread (juce::Thread::Priority::highest);
        }
    }

    maxBlockSize = samplesPerBlock < 1 ? kFallbackMaxBlock : samplesPerBlock;
    const auto maxBlock = static_cast<size_t> (maxBlockSize);
    handOffInput.assign (maxBlock, 0.0f);
    handOffOutput.assign (maxBlock, 0.0f);
    modelSettings = makeModelSettings();
    const int valveType = valveTypeForCircuit (circuitValue.load());
    for (auto& circuit : liveCircuits)
    {
        circuit.prepare (rate);
        circuit.setValveType (valveType);
        circuit.setControls (modelSettings);
        circuit.reset();
    }

    const int factor = liveCircuits.front().getOversamplingFactor();
    loadStages.clear();
    loadStages.reserve (n);
    for (size_t ch = 0; ch < n; ++ch)
        loadStages.emplace_back (rate, factor, loadStep);

    forcingReset = true;
    updateCircuitControls (true);
    forcingReset = false;

    if (dryCopy.getNumChannels() != numChannels || dryCopy.getNumSamples() != maxBlockSize)
        dryCopy.setSize (numChannels, maxBlockSize);
    if (doubleScratch.getNumChannels() != numChannels || doubleScratch.getNumSamples() != maxBlockSize)
        doubleScratch.setSize (numChannels, maxBlockSize);
    const int latency = latencyForFactor (factor);
    setLatencySamples (latency);
    dryRings.assign (n, std::vector<float> (static_cast<size_t> (juce::jmax (1, latency)), 0.0f));
    busyDryLines.assign (2, std::vector<float> (static_cast<size_t> (juce::jmax (1, latency)), 0.0f));
    busyDryIndex = 0;
    busyDryValid = false;
    dryRingIndex = 0;
    if (componentBuffer.getNumChannels() != 2 || componentBuffer.getNumSamples() != maxBlockSize)
        componentBuffer.setSize (2, maxBlockSize);
    otherDelay.assign (static_cast<size_t> (juce::jmax (1, latency)), 0.0);
    otherDelayLength = latency;
    otherDelayIndex = 0;

    currentChannelMode = requestedChannelMode (getTotalNumOutputChannels());
    effectiveChannelMode = currentChannelMode;
    modeFadeState = 0;
    modeFade = 1.0;
    modeFadeStep = (0.012 * rate < 1.0) ? 1.0 : 1.0 / (0.012 * rate);
    modeFlushLength = latency + 1;
    modeFlushCountdown = 0;
    modeSwitchImmediate = true;
    forceReconfigure = true;
    wetMix = inOutValue.load() > 0.5f ? 1.0 : 0.0;
    wetMixStep = 1.0 / (0.03 * rate);

    // A MATCH switched off with the editor's button just before this preparation is committed into
    // the Output parameter now, so its gain is not lost with the analyser's state.
    const bool commit = matchValue.load() <= 0.5f && matchCommitRequest.exchange (false) && matchAnalyser.prepared;
    if (commit)
    {
        commitMatch (rate);
    }
    else
    {
        matchHandover = false;
        handoverGain = 1.0;
        handoverStep = 0.0;
        handoverCountdown = 0;
    }

    {
        const juce::ScopedLock sl (scopeLock);
        matchAnalyser.prepare (numChannels, rate);
        responseRefreshRequest = true;
        matchResponse.valid = false;
        updateMatchResponse();
        offlineRefreshCount = 0;
    }

    analyserInputs.assign (n, nullptr);
    inputGainRamp.assign (maxBlock, 1.0);
    outputGainRamp.assign (maxBlock, 1.0);
    modeFadeRamp.assign (maxBlock, 1.0);
    isolRamp.assign (maxBlock, 0.0);
    isolValue = 0.0;
    isolTarget = 0.0;
    isolStep = 1.0 / (0.01 * rate);
    matchLatched = false;
    inputGainSmoothed = inputGainTarget;
    outputGainSmoothed = outputGainTarget;
    firstBlock = true;
    gainSmoothing = 1.0 - std::exp (-1.0 / (0.015 * rate));
    dcBlockerY.assign (n, 0.0);
    dcBlockerX.assign (n, 0.0);
    dcBlockerCoeff = 1.0 / (1.0 + 6.0 * juce::MathConstants<double>::pi / rate);

    busChannelCount = getTotalNumOutputChannels();
    preparedChannels = numChannels;
    preparedRate = rate;
}

void PluginProcessor::commitMatch (double rate) noexcept
{
    const double g = matchAnalyser.gainCurrent;
    matchAnalyser.resetGainRamp();
    matchAnalyser.matchOn = false;
    matchAnalyser.commitPending = true;
    double d = 20.0 * std::log10 (juce::jmax (1e-12, g * outputGainTarget));
    d = juce::jlimit (outputRangeStart, outputRangeEnd, d);
    matchResultDb = static_cast<float> (d);
    matchResultApplied = false;
    matchResultReady = true;
    handoverGain = g;
    handoverStep = 0.0;
    handoverCountdown = 0;
    matchHandover = true;
    handoverOutputGain = outputGainTarget;
    handoverWait = static_cast<int> (0.5 * (rate > 0.0 ? rate : kFallbackRate));
}
