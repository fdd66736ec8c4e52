// The four processing entries the framework calls, the offline transport check, the cutting of
// long host blocks into prepared-size pieces and the double-precision conversion. The engine
// itself always runs in single precision.

#include "PluginProcessor.h"

#include <cmath>

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midiMap.handleControlChanges (midi);

    int countdown = lv2AnnounceCountdown.load();
    if (countdown > 0 && lv2AnnounceCountdown.compare_exchange_strong (countdown, countdown - 1) && countdown == 1)
        lv2AnnounceDue = true;

    checkTransportJump (buffer.getNumSamples());
    processSubBlocks (buffer);
}

void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    midiMap.handleControlChanges (midi);
    checkTransportJump (buffer.getNumSamples());
    processSubBlocks (buffer);
}

// A bypassed block runs the whole normal entry with the wet target at zero: controllers keep
// driving their parameters, the output glides to the delayed dry signal and the latency stays.
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed.store (false, std::memory_order_release);
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed.store (false, std::memory_order_release);
}

void PluginProcessor::checkTransportJump (int numSamples) noexcept
{
    if (!isNonRealtime())
    {
        transportTracking = hasSamplePosition = hasPpqPosition = false;
        return;
    }

    const bool wasTracking = transportTracking;
    auto finish = [&]
    {
        transportTracking = true;
        if (!wasTracking)
            engine.requests.reset = true; // an offline render starts from a fresh engine
    };

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* head = getPlayHead())
        position = head->getPosition();
    if (!position.hasValue())
    {
        hasSamplePosition = hasPpqPosition = false;
        finish();
        return;
    }

    // A position that has not moved since the last block is no jump: the host renders with its
    // transport stopped, has no transport, or feeds the start of the render (a latency pre-roll)
    // before it moves on. Resetting there would throw away the audio the host just gave us.
    if (auto samples = position->getTimeInSamples())
    {
        const auto t = *samples;
        const bool jump = hasSamplePosition && t != lastSamplePosition && std::abs (t - expectedSamplePosition) > 1;
        lastSamplePosition = t;
        expectedSamplePosition = t + numSamples;
        hasSamplePosition = true;
        hasPpqPosition = false;
        if (jump)
        {
            transportTracking = true;
            engine.requests.reset = true;
            return;
        }
        finish();
        return;
    }

    if (auto ppq = position->getPpqPosition())
    {
        const auto bpm = position->getBpm();
        const double tempo = bpm.hasValue() ? *bpm : 120.0;
        if (!(tempo > 0.0))
        {
            hasSamplePosition = hasPpqPosition = false;
            finish();
            return;
        }
        const double q = *ppq;
        const double expectedNext = q + numSamples / juce::jmax (getSampleRate(), 1.0) * tempo / 60.0;
        const bool jump = hasPpqPosition && q != lastPpqPosition && std::abs (q - expectedPpqPosition) > 0.001;
        lastPpqPosition = q;
        expectedPpqPosition = expectedNext;
        hasPpqPosition = true;
        hasSamplePosition = false;
        if (jump)
        {
            transportTracking = true;
            engine.requests.reset = true;
            return;
        }
        finish();
        return;
    }

    hasSamplePosition = hasPpqPosition = false;
    finish();
}

template <typename Sample>
void PluginProcessor::processSubBlocks (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int prepared = engine.getMaxBlockSize();
    int m = prepared;
    if (m <= 0 || m >= n)
    {
        processPreparedBlock (buffer);
        return;
    }

    // Views refer to the host's channels; up to 31 channel pointers live inside the view itself.
    for (int offset = 0; offset < n;)
    {
        const int length = juce::jmin (m, n - offset);
        juce::AudioBuffer<Sample> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);
        subBlockOffset = offset;
        processPreparedBlock (view);
        offset += length;
        m = juce::jmax (1, prepared);
    }
    subBlockOffset = 0;
}

void PluginProcessor::processPreparedBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    auto settings = makeEngineSettings();
    readSongTime (settings);
    engine.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), settings);
}

void PluginProcessor::processPreparedBlock (juce::AudioBuffer<double>& buffer) noexcept
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (doubleScratch.getNumChannels() != channels || doubleScratch.getNumSamples() != n)
        doubleScratch.setSize (channels, n, false, false, true);

    if (!buffer.hasBeenCleared())
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const double* source = buffer.getReadPointer (ch);
            float* destination = doubleScratch.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                destination[i] = static_cast<float> (source[i]);
        }
    }
    else if (!doubleScratch.hasBeenCleared())
    {
        doubleScratch.clear();
    }

    processPreparedBlock (doubleScratch);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = doubleScratch.getReadPointer (ch);
        double* destination = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            destination[i] = static_cast<double> (source[i]);
    }
}
