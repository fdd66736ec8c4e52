// A controller mapped in the user's current map file drives its parameter, as a host sees it.

#include "TestHost.h"

#include <thread>

namespace
{
// Bass moves in steps of 0.001 over -1..1: a normalised value lands within half a step of what
// was asked, far below the 1/127 between two controller values.
constexpr float kBassHalfStepNormalised = 0.5f * 0.001f / 2.0f;

// Where every instance of the user keeps its MIDI map; HOME is the test run's own folder.
juce::File midiMapFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Korvane MIDI")
        .getChildFile ("T46 Vuzuzazed");
}

// Runs one block on a thread of its own, as a host's audio thread would.
void processOnAudioThread (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    std::thread ([&] { plugin.processBlock (buffer, midi); }).join();
}

// Changes a plug-in makes on the audio thread reach the host as VST3 output parameter changes.
// JUCE 7.0.5's host hands those to the plug-in's edit controller but leaves its own parameter
// objects alone until it re-reads them from the controller, which it does on a state load; so
// the host's view is refreshed that way before it is read.
void refreshHostView (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

struct ScopedCurrentMap
{
    explicit ScopedCurrentMap (const char* xml)
    {
        EXPECT_TRUE (midiMapFolder().getFullPathName().contains ("t46-test-home-"));
        EXPECT_TRUE (midiMapFolder().createDirectory().wasOk());
        EXPECT_TRUE (midiMapFolder().getChildFile ("Current.t46midi").replaceWithText (xml));
    }
    ~ScopedCurrentMap() { midiMapFolder().getParentDirectory().deleteRecursively(); }
};
} // namespace

TEST (MidiMapHost, ControllerMappedInTheCurrentFileSetsBass)
{
    const ScopedCurrentMap map (R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                R"(<T46MIDIMAP><map cc="20" param="kv_t46_bass_s"/></T46MIDIMAP>)");

    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);
    auto* bass = TestHost::parameter (*plugin, "Bass");
    auto* treble = TestHost::parameter (*plugin, "Treble");
    ASSERT_NE (bass, nullptr);
    ASSERT_NE (treble, nullptr);
    const float trebleBefore = treble->getValue();

    constexpr int kBlock = 512;
    plugin->prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);

    struct Step
    {
        int channel, controller, value;
        float expectedBass;
    };
    const Step steps[] = {
        { 1, 20, 64, 64.0f / 127.0f },
        { 16, 20, 127, 1.0f },
        { 1, 21, 0, 1.0f }, // an unmapped controller moves nothing
        { 5, 20, 0, 0.0f },
    };

    for (const auto& step : steps)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (step.channel, step.controller, step.value), 0);
        processOnAudioThread (*plugin, buffer, midi);
        TestHost::pump (100);
        refreshHostView (*plugin);

        EXPECT_NEAR (bass->getValue(), step.expectedBass, kBassHalfStepNormalised)
            << "CC " << step.controller << " value " << step.value << " on channel " << step.channel;
    }
    EXPECT_EQ (treble->getValue(), trebleBefore);

    plugin->releaseResources();
    plugin.reset();
}
