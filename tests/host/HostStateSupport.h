#pragma once

// The plug-in's own bytes inside the state a VST3 host saves, so tests can read and craft them.
// The VST3 host keeps them base64-encoded in the "IComponent" child of its own state; they are
// our blob (the framework's binary wrapper around our XML) followed by a trailer of the
// framework's own.

#include <juce_audio_processors/juce_audio_processors.h>

namespace HostState
{
struct ComponentState
{
    std::unique_ptr<juce::XmlElement> hostXml;
    juce::MemoryBlock blob, trailer;
};

inline ComponentState split (const juce::MemoryBlock& hostState)
{
    ComponentState s;
    s.hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (s.hostXml == nullptr)
        return s;

    juce::MemoryBlock component;
    component.fromBase64Encoding (s.hostXml->getChildElementAllSubText ("IComponent", {}));
    if (component.getSize() < 8)
        return s;

    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4));
    const auto blobSize = juce::jmin (component.getSize(), static_cast<size_t> (8 + textLength + 1));
    s.blob.append (component.getData(), blobSize);
    s.trailer.append (juce::addBytesToPointer (component.getData(), blobSize), component.getSize() - blobSize);
    return s;
}

// The host state with the plug-in's blob replaced.
inline juce::MemoryBlock join (const ComponentState& s, const juce::MemoryBlock& newBlob)
{
    juce::MemoryBlock component (newBlob);
    component.append (s.trailer.getData(), s.trailer.getSize());

    juce::XmlElement hostXml (*s.hostXml);
    if (auto* child = hostXml.getChildByName ("IComponent"))
    {
        child->deleteAllTextElements();
        child->addTextElement (component.toBase64Encoding());
    }
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (hostXml, out);
    return out;
}

inline juce::MemoryBlock pack (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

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
