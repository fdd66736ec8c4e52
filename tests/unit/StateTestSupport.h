#pragma once

// Helpers shared by the snapshot, A/B slot, host state and startup tests.

#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace statetest
{
// Every parameter's default in real-world units, as the product defines them: all zero except
// In/Out, which starts on.
inline float expectedDefault (const juce::String& id) { return id == ParamIDs::inOut ? 1.0f : 0.0f; }

// Removes whatever startup Default the bank holds, so the next processor writes a neutral one.
inline void resetStartupDefault()
{
    auto file = PresetStore::getDefaultPresetFile();
    if (file.isDirectory())
        file.deleteRecursively();
    else
        file.deleteFile();
}

// A processor prepared for stereo audio, made from a bank with a fresh neutral Default.
inline std::unique_ptr<PluginProcessor> makePreparedProcessor (double sampleRate = 48000.0, int blockSize = 512)
{
    resetStartupDefault();
    auto processor = std::make_unique<PluginProcessor>();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

inline float real (PluginProcessor& p, const juce::String& id)
{
    auto* raw = p.parameters.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : std::nanf ("");
}

// Sets a parameter as the host or the window would, then lets a timer tick pass for the switch
// pair (the partner of In/Out or Bypass follows on the message thread).
inline void setReal (PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    p.switches.settle();
}

// Every parameter value, normalised and real, is a finite number.
inline void expectAllFinite (PluginProcessor& p, const char* context)
{
    for (const auto& id : p.parameterIds)
    {
        EXPECT_TRUE (std::isfinite (real (p, id))) << context << ": " << id;
        if (auto* parameter = p.parameters.getParameter (id))
        {
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << context << ": " << id;
        }
    }
}

// Counts the change gestures and value changes the host would see.
struct HostObserver : juce::AudioProcessorListener
{
    int gestures = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
};

// The framework's binary wrapper around an XML text, written by hand so tests can damage it.
inline juce::MemoryBlock wrapXmlText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    const auto utf8 = text.toRawUTF8();
    const auto length = static_cast<int> (std::strlen (utf8));
    out.writeInt (length);
    out.write (utf8, static_cast<size_t> (length));
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline void loadState (PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}
} // namespace statetest
