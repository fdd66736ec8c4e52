// The engine as a host sees it: the reported latency by rate, and a circuit that is heard.

#include "TestHost.h"

#include <cmath>

TEST (EngineHost, ReportsTheLatencyOfTheRate)
{
    const struct
    {
        double rate;
        int latency;
    } cases[] = { { 44100, 182 }, { 96000, 142 }, { 192000, 0 } };
    for (const auto& c : cases)
    {
        auto plugin = TestHost::load (c.rate, 256);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (c.rate, 256);
        // The new latency reaches the host through its message loop, later on a loaded machine.
        TestHost::pumpUntil ([&] { return plugin->getLatencySamples() == c.latency; });
        EXPECT_EQ (plugin->getLatencySamples(), c.latency) << c.rate;
        plugin->releaseResources();
    }
}

// With the circuit in, the output is no longer the delayed input, stays finite and carries the
// signal at a sensible level.
TEST (EngineHost, CircuitInShapesTheSound)
{
    auto plugin = TestHost::load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto* bass = TestHost::parameter (*plugin, "Bass");
    bass->beginChangeGesture();
    bass->setValueNotifyingHost (1.0f);
    bass->endChangeGesture();
    TestHost::pump (100);

    plugin->prepareToPlay (48000.0, 512);
    TestHost::pump (50);
    const int latency = plugin->getLatencySamples();

    constexpr int block = 512, rounds = 40;
    juce::AudioBuffer<float> input (2, block * rounds), output (2, block * rounds), buffer (2, block);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, static_cast<float> (0.1 * std::sin (2.0 * M_PI * 80.0 * i / 48000.0)));
    juce::MidiBuffer midi;
    for (int round = 0; round < rounds; ++round)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, round * block, block);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, round * block, buffer, ch, 0, block);
    }

    double difference = 0.0;
    for (int i = input.getNumSamples() / 2; i < input.getNumSamples(); ++i)
    {
        const float y = output.getSample (0, i);
        ASSERT_TRUE (std::isfinite (y));
        difference = juce::jmax (difference, std::abs (static_cast<double> (y) - input.getSample (0, i - latency)));
    }
    EXPECT_GT (difference, 0.01); // full BASS changes an 80 Hz tone audibly
    const float peak = output.getMagnitude (0, input.getNumSamples() / 2, input.getNumSamples() / 2);
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (peak, 2.0f);
    plugin->releaseResources();
}
