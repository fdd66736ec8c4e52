#pragma once

// The one way processor tests get a processor: built, its parameters set in real-world units,
// prepared for a rate and block size, and fed audio in host blocks of any size.

#include "processor/PluginProcessor.h"
#include "unit/StateTestSupport.h"

#include <memory>
#include <utility>
#include <vector>

namespace TestEngine
{
struct Setting
{
    const juce::String& id;
    float value; // real-world units (choices as their index)
};

inline void set (PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Settings are applied after preparation: the first block takes every control, LOAD step and
// channel mode at once, without fades.
inline std::unique_ptr<PluginProcessor> makePrepared (double rate = 48000.0, int maxBlock = 512,
                                                      std::initializer_list<Setting> settings = {})
{
    auto p = statetest::makePreparedProcessor (rate, maxBlock);
    for (const auto& s : settings)
        set (*p, s.id, s.value);
    return p;
}

enum class Entry
{
    singlePrecision,
    doublePrecision,
    bypassed
};

// Runs `input` through the processor in host blocks of `hostBlock` samples; returns the output.
inline juce::AudioBuffer<float> render (PluginProcessor& p, const juce::AudioBuffer<float>& input, int hostBlock,
                                        Entry entry = Entry::singlePrecision)
{
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    juce::MidiBuffer midi;
    const int total = input.getNumSamples();
    for (int start = 0; start < total; start += hostBlock)
    {
        const int n = juce::jmin (hostBlock, total - start);
        if (entry == Entry::doublePrecision)
        {
            juce::AudioBuffer<double> block (input.getNumChannels(), n);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, static_cast<double> (input.getSample (ch, start + i)));
            p.processBlock (block, midi);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    out.setSample (ch, start + i, static_cast<float> (block.getSample (ch, i)));
        }
        else
        {
            juce::AudioBuffer<float> block (input.getNumChannels(), n);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);
            if (entry == Entry::bypassed)
                p.processBlockBypassed (block, midi);
            else
                p.processBlock (block, midi);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }
    }
    return out;
}

// A stereo test signal: a different sine on each side plus a little noise, at `level` peak.
inline juce::AudioBuffer<float> stereoSignal (double rate, int samples, float level = 0.25f, int seed = 46)
{
    juce::AudioBuffer<float> b (2, samples);
    juce::Random random (seed);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double noise = (random.nextDouble() * 2.0 - 1.0) * 0.1;
        b.setSample (0, i, static_cast<float> (level * (0.8 * std::sin (2.0 * M_PI * 220.0 * t) + noise)));
        b.setSample (1, i, static_cast<float> (level * (0.8 * std::sin (2.0 * M_PI * 1370.0 * t + 0.3) - noise)));
    }
    return b;
}

// The largest sample-to-sample step of a channel from `from` on.
inline double largestStep (const juce::AudioBuffer<float>& b, int channel, int from = 1)
{
    double largest = 0.0;
    for (int i = juce::jmax (1, from); i < b.getNumSamples(); ++i)
        largest = juce::jmax (largest,
                              std::abs (static_cast<double> (b.getSample (channel, i)) - b.getSample (channel, i - 1)));
    return largest;
}
} // namespace TestEngine
