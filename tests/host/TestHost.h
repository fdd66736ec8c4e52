#pragma once

// A small headless host: loads the built VST3 bundle through JUCE's own VST3 hosting, the way a
// DAW does, so tests see exactly what a host sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace TestHost
{
inline juce::File bundle() { return juce::File (T46_VST3_BUNDLE); }

inline juce::File moduleFile()
{
    return bundle()
        .getChildFile ("Contents/x86_64-linux")
        .getChildFile (bundle().getFileNameWithoutExtension() + ".so");
}

// The description a host's plug-in scan records for a bundle (the built one unless named).
inline juce::PluginDescription describe (const juce::File& bundleToScan = bundle())
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleToScan.getFullPathName());
    if (found.isEmpty())
        return {};
    return *found[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512,
                                                        const juce::File& bundleToLoad = bundle())
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describe (bundleToLoad), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Lets timers and posted messages of the plug-in run, as a host's message loop would.
inline void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Runs the message loop until the condition holds or the time is up; true when it held. Values
// the plug-in announces from its message thread reach the host a few loop turns later, and a
// loaded machine needs more turns than an idle one.
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = testwait::kGenerousMs)
{
    return testwait::pumpUntil (condition, timeoutMs);
}

// The plug-in's window open in a host window, as a DAW shows it. The window hands the plug-in the
// host's run loop, so the plug-in's message thread becomes the host's, as in a DAW once the window
// has been opened. Until then the plug-in runs a message thread of its own, and the values it
// announces from there (a switch's partner following) reach this host off its message thread: the
// host queues its echo of such a value back to the plug-in's controller and delivers it up to a
// timer tick later, after, and over, any newer value the host writes meanwhile. A DAW that keeps
// its audio engine running re-sends its own value with the next block; this host, idle between
// checks, would keep the stale one. Tests that write a switch and then its partner open the window.
struct ShownInWindow
{
    explicit ShownInWindow (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return;
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~ShownInWindow() { window.clearContentComponent(); }

    juce::DocumentWindow window { "host", juce::Colours::black, 0, true };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The VST3 host keeps the plug-in's own bytes base64-encoded in the "IComponent" child of its
// state. The plug-in's bytes are its state blob followed by a trailer of the framework's own.
struct ComponentState
{
    std::unique_ptr<juce::XmlElement> hostXml;
    juce::MemoryBlock blob, trailer;
};

inline ComponentState splitHostState (const juce::MemoryBlock& hostState)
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

// The host state with the plug-in's blob replaced (its framework trailer kept).
inline juce::MemoryBlock joinHostState (const ComponentState& s, const juce::MemoryBlock& newBlob)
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

// Our XML wrapped as the plug-in's state blob.
inline juce::MemoryBlock packStateXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

// The plug-in's own state, as XML, out of what the host saves in a project.
inline std::unique_ptr<juce::XmlElement> savedXml (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto parts = splitHostState (state);
    return juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), static_cast<int> (parts.blob.getSize()));
}

// The "value" of the PARAM with the given ID in a saved state; NaN when there is none.
inline double savedValue (const juce::XmlElement& state, const juce::String& parameterId)
{
    for (auto* child : state.getChildIterator())
        if (child->getStringAttribute ("id") == parameterId && child->hasAttribute ("value"))
            return child->getDoubleAttribute ("value");
    return std::nan ("");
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
