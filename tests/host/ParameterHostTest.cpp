// Parameter texts, switch mirroring, non-finite repair and audio, all through the VST3 host.

#include "TestHost.h"

#include <cmath>

namespace
{
struct HostedPlugin : testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin = TestHost::load();

    juce::AudioProcessorParameter& param (const char* name) { return *TestHost::parameter (*plugin, name); }

    void setFromHost (juce::AudioProcessorParameter& p, float normalised)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
        TestHost::pump (100);
    }

    // Sets a switch and waits until it reads back and In/Out and Bypass agree again (the partner
    // follows from the plug-in's message thread, later on a loaded machine).
    void setSwitchAndSettle (const char* name, float normalised)
    {
        auto& p = param (name);
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
        auto& inOut = param ("In/Out");
        auto& bypass = param ("Bypass");
        EXPECT_TRUE (TestHost::pumpUntil (
            [&] { return p.getValue() == normalised && inOut.getValue() == 1.0f - bypass.getValue(); }, 10000))
            << name << " = " << normalised << ": reads " << p.getValue() << ", In/Out " << inOut.getValue()
            << ", Bypass " << bypass.getValue();
    }
};
} // namespace

TEST_F (HostedPlugin, ValueToTextTable)
{
    ASSERT_NE (plugin, nullptr);
    struct Case
    {
        const char* name;
        float normalised;
        const char* text;
    } cases[] = {
        { "Bass", 0.0f, "-1.000" },
        { "Bass", 0.4998f, "0.000" }, // -0.0004 rounds to zero and never shows a minus sign
        { "Bass", 1.0f, "1.000" },
        { "Treble", 0.5625f, "0.125" },
        { "Shelf", 0.25f, "0.250" },
        { "Input dB", 0.0f, "-12.00" },
        { "Input dB", (11.999f + 12.0f) / 24.0f, "12.00" },
        { "Output dB", 0.0f, "-24.00" },
        { "Output dB", 0.5f, "0.00" },
        { "Source Ohms", 0.0f, "0 ohm" },
        { "Source Ohms", 2.0f / 9.0f, "600 ohm" },
        { "Source Ohms", 4.0f / 9.0f, "2.50k ohm" },
        { "Source Ohms", 7.0f / 9.0f, "39.0k ohm" },
        { "Source Ohms", 1.0f, "250.0k ohm" },
        { "In/Out", 1.0f, "ON" },
        { "In/Out", 0.0f, "OFF" },
        { "Bypass", 1.0f, "BYPASSED" },
        { "Bypass", 0.0f, "ON" },
        { "Match", 1.0f, "ON" },
        { "Amp", 0.0f, "OFF" },
        { "Load", 0.0f, "OFF" },
        { "Load", 1.0f, "7.0" },
        { "Circuit", 0.5f, "1957" },
        { "Circuit", 1.0f, "1957 ALT" },
        { "Channel Mode", 0.0f, "STEREO" },
        { "Channel Mode", 1.0f, "R" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (param (c.name).getText (c.normalised, 64), c.text) << c.name << " at " << c.normalised;
}

TEST_F (HostedPlugin, TextToValueTable)
{
    ASSERT_NE (plugin, nullptr);
    struct Case
    {
        const char* name;
        const char* text;
        float normalised;
    } cases[] = {
        { "Bass", "-1", 0.0f },
        { "Bass", "0.5", 0.75f },
        { "Bass", "garbage", 0.5f },
        { "Input dB", "6", 0.75f },
        { "Source Ohms", "2.5k", 4.0f / 9.0f },
        { "Source Ohms", "2.5 kohm", 4.0f / 9.0f },
        { "Source Ohms", "2500 ohms", 4.0f / 9.0f },
        { "Source Ohms", "2500\xce\xa9", 4.0f / 9.0f },     // capital omega
        { "Source Ohms", "2.5k\xe2\x84\xa6", 4.0f / 9.0f }, // ohm sign
        { "Source Ohms", "600", 2.0f / 9.0f },
        { "Source Ohms", "300000", 1.0f },
        { "Source Ohms", "-5", 0.0f },
        { "Source Ohms", "no number", 0.0f },
        { "In/Out", "on", 1.0f },
        { "In/Out", "TRUE", 1.0f },
        { "In/Out", "1", 1.0f },
        { "In/Out", "OFF", 0.0f },
        { "In/Out", "no", 0.0f },
        { "In/Out", "0", 0.0f },
        { "Bypass", "BYPASSED", 1.0f },
        { "Bypass", "on", 0.0f }, // "ON" is Bypass's own text for not bypassed
        { "Bypass", "yes", 1.0f },
        { "Bypass", "true", 1.0f },
        { "Bypass", "off", 0.0f },
        { "Load", "2.5", 0.6f },
        { "Circuit", "1957 ALT", 1.0f },
        { "Channel Mode", "SIDE", 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (param (c.name).getValueForText (juce::String::fromUTF8 (c.text)), c.normalised, 1e-5)
            << c.name << " <- " << c.text;
}

TEST_F (HostedPlugin, InOutAndBypassMirrorEachOther)
{
    ASSERT_NE (plugin, nullptr);
    const TestHost::ShownInWindow shown (*plugin); // the partner is written right after it follows
    auto& inOut = param ("In/Out");
    auto& bypass = param ("Bypass");

    setFromHost (inOut, 0.0f);
    EXPECT_TRUE (TestHost::pumpUntil ([&] { return bypass.getValue() == 1.0f; }));
    EXPECT_EQ (inOut.getValue(), 0.0f);

    setFromHost (bypass, 0.0f);
    EXPECT_TRUE (TestHost::pumpUntil ([&] { return inOut.getValue() == 1.0f; }));

    // Setting a value the pair already agrees with sends nothing back.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    } counter;
    bypass.addListener (&counter);
    setFromHost (inOut, 1.0f);
    TestHost::pump (200);
    bypass.removeListener (&counter);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (bypass.getValue(), 0.0f);
}

TEST_F (HostedPlugin, NonFiniteValueIsRepairedToTheDefault)
{
    ASSERT_NE (plugin, nullptr);
    auto& bass = param ("Bass");
    setFromHost (bass, 0.9f);
    ASSERT_NEAR (bass.getValue(), 0.9f, 1e-3);

    bass.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    // Repaired by the plug-in's housekeeping timer within a few ticks.
    EXPECT_TRUE (TestHost::pumpUntil ([&] { return std::abs (bass.getValue() - 0.5f) < 1e-6f; }));
}

// With In/Out off, or Bypass on, the engine still runs but its output, once the 30 ms mix ramp is
// over, is the input delayed by the latency the plug-in reports, bit for bit, in both precisions.
template <typename Sample>
static void expectLatencyDelayedInput (juce::AudioPluginInstance& plugin)
{
    constexpr int block = 512;
    plugin.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                  : juce::AudioProcessor::singlePrecision);
    plugin.prepareToPlay (48000.0, block);
    // Released however the checks below end, so that the next preparation starts from a stop.
    struct Release
    {
        juce::AudioPluginInstance& p;
        ~Release() { p.releaseResources(); }
    } release { plugin };
    // The new latency reaches the host through its message loop, later on a loaded machine.
    TestHost::pumpUntil ([&plugin] { return plugin.getLatencySamples() == 182; });
    const int latency = plugin.getLatencySamples();
    EXPECT_EQ (latency, 182);

    juce::Random random (46);
    constexpr int rounds = 24;
    juce::AudioBuffer<Sample> input (2, rounds * block), buffer (2, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, static_cast<Sample> (static_cast<float> (random.nextDouble() * 2.0 - 1.0)));

    juce::MidiBuffer midi;
    const int settled = 4 * block; // well past the 30 ms ramp
    for (int round = 0; round < rounds; ++round)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, round * block, block);
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const int at = round * block + i;
                if (at >= settled)
                {
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, at - latency)) << ch << ":" << at;
                }
            }
    }
}

TEST_F (HostedPlugin, InOutOffAndBypassGiveTheLatencyDelayedInput)
{
    ASSERT_NE (plugin, nullptr);
    const TestHost::ShownInWindow shown (*plugin); // the partner is written right after it follows
    setFromHost (param ("Bass"), 0.9f);            // a circuit setting that would be heard
    for (const bool useBypass : { false, true })
    {
        setSwitchAndSettle ("In/Out", 1.0f);
        setSwitchAndSettle (useBypass ? "Bypass" : "In/Out", useBypass ? 1.0f : 0.0f);
        expectLatencyDelayedInput<float> (*plugin);
        if (plugin->supportsDoublePrecisionProcessing())
            expectLatencyDelayedInput<double> (*plugin);
    }
}

TEST_F (HostedPlugin, StateRoundTripRestoresParameters)
{
    ASSERT_NE (plugin, nullptr);
    setFromHost (param ("Bass"), 0.8f);
    setFromHost (param ("Circuit"), 1.0f);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto other = TestHost::load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    TestHost::pumpUntil ([&] { return TestHost::parameter (*other, "Circuit")->getValue() == 1.0f; });
    EXPECT_NEAR (TestHost::parameter (*other, "Bass")->getValue(), 0.8f, 1e-3);
    EXPECT_EQ (TestHost::parameter (*other, "Circuit")->getValue(), 1.0f);
}
