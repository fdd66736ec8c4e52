// Preparation: the parameters' atomics brought up to date, model data loaded once, the worker
// thread (re)started for a new rate or block size, then the engine sized and settled.

#include "PluginProcessor.h"

namespace
{
constexpr double kFallbackRate = 48000.0;
} // namespace

double PluginProcessor::sampleRateOr48k() const noexcept
{
    const double rate = getSampleRate();
    return rate > 0.0 ? rate : kFallbackRate;
}

bool PluginProcessor::loadModelConstantTable (const void* data, size_t numBytes)
{
    return engine.loadModelConstantTable (data, numBytes);
}

void PluginProcessor::releaseResources() {}

void PluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    while (!wetWorker.done.isSet())
        juce::Thread::sleep (1);
    wetWorker.audioThreadKnown = false;

    // Every atomic takes the tree's value, in case a change arrived while no listener was called.
    for (const auto& id : parameterIds)
        if (auto* raw = parameters.getRawParameterValue (id))
            parameterChanged (id, raw->load());

    if (!engine.getModelData().accepted.load())
        loadModelConstantTable (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize());

    {
        const juce::ScopedLock sl (priorityLock);
        startWorkerFor (sampleRate, samplesPerBlock);
    }

    const int busChannels = getTotalNumOutputChannels();
    engine.setWorker (&wetWorker);
    engine.prepare (sampleRate, samplesPerBlock, busChannels, makeEngineSettings());
    setLatencySamples (engine.getLatencySamples());

    const int channels = engine.getNumChannels();
    const int maxBlock = engine.getMaxBlockSize();
    if (doubleScratch.getNumChannels() != channels || doubleScratch.getNumSamples() != maxBlock)
        doubleScratch.setSize (channels, maxBlock);

    busChannelCount = busChannels;
}
