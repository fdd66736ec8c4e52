#pragma once

// A small headless host: loads the built VST3 bundle through JUCE's own VST3 hosting, the way a
// DAW does, so tests see exactly what a host sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace TestHost
{
inline juce::File bundle() { return juce::File (T46_VST3_BUNDLE); }

inline juce::File moduleFile()
{
    return bundle()
        .getChildFile ("Contents/x86_64-linux")
        .getChildFile (bundle().getFileNameWithoutExtension() + ".so");
}

// The description a host's plug-in scan records for the bundle.
inline juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.isEmpty())
        return {};
    return *found[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Lets timers and posted messages of the plug-in run, as a host's message loop would.
inline void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Runs the message loop until the condition holds or the time is up; true when it held. Values
// the plug-in announces from its message thread reach the host a few loop turns later, and a
// loaded machine needs more turns than an idle one.
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (10);
    }
    return true;
}

// The host's own state for the instance with the plug-in's bytes inside it replaced, as a project
// file holding crafted plug-in bytes would carry them. (The host keeps those bytes base64-encoded in
// the "IComponent" child of its state; only the host's own, trusted state is parsed here.)
inline juce::MemoryBlock hostStateWithPluginBytes (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (hostXml == nullptr)
    {
        ADD_FAILURE() << "the host wrote no state";
        return {};
    }
    if (auto* component = hostXml->getChildByName ("IComponent"))
    {
        component->deleteAllTextElements();
        component->addTextElement (bytes.toBase64Encoding());
    }
    else
    {
        ADD_FAILURE() << "the host's state has no IComponent part";
    }
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, out);
    return out;
}

// The host-side parameter with the given name among the plug-in's own (not the MIDI-CC ones).
inline juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (128) == name)
            return param;
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}
} // namespace TestHost
