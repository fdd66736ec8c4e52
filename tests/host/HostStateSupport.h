#pragma once

// The plug-in's own bytes inside the state a VST3 host saves, so tests can read and craft them.
// The VST3 host keeps them base64-encoded in the "IComponent" child of its own state; they are
// our blob (the framework's binary wrapper around our XML) followed by a trailer of the
// framework's own.

#include "TestHost.h"

namespace HostState
{
using TestHost::ComponentState;

inline ComponentState split (const juce::MemoryBlock& hostState) { return TestHost::splitHostState (hostState); }

// The host state with the plug-in's blob replaced.
inline juce::MemoryBlock join (const ComponentState& s, const juce::MemoryBlock& newBlob)
{
    return TestHost::joinHostState (s, newBlob);
}

inline juce::MemoryBlock pack (const juce::XmlElement& xml) { return TestHost::packStateXml (xml); }

inline juce::MemoryBlock save (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

inline void load (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// The plug-in's XML inside a saved host state.
inline std::unique_ptr<juce::XmlElement> pluginXml (const juce::MemoryBlock& hostState)
{
    const auto parts = split (hostState);
    return juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), static_cast<int> (parts.blob.getSize()));
}
} // namespace HostState
