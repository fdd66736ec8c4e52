// A DAW's export from the start of the session, call for call as Ardour 7 makes it (logged from
// its process calls at 48 kHz with 1,024-sample periods):
//   1. two real-time blocks, transport stopped at 256;
//   2. processing set up again for the render (offline), about a second of stopped blocks at 256;
//   3. rolling at position 0: a block of silence, then a block of the latency's length holding
//      the session's first samples (the latency pre-roll), then a 256-sample block, all three at
//      position 0; then full blocks from position 256 on. The render keeps what comes out from
//      the 256-sample block on.
// The position that stays at 0 across the pre-roll is no jump: the pre-rolled samples must stay in
// the plug-in, so that with In/Out off the render is the session's audio bit for bit from its
// first sample, and with In/Out on the circuit has heard every sample from the first.

#include "TestHost.h"

#include <cmath>

namespace
{
constexpr int kPeriod = 1024;
constexpr int kFirstRenderBlock = 256; // the block that starts the kept output

struct HostPosition : juce::AudioPlayHead
{
    juce::int64 samples = 0;
    bool playing = false;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setIsPlaying (playing);
        return info;
    }
};

// The session's audio: a 100 Hz sine that starts at full swing speed at sample 0, so that a lost
// first sample shows as a step.
float sessionSample (double rate, juce::int64 i)
{
    return i < 0 ? 0.0f : static_cast<float> (0.5 * std::sin (2.0 * M_PI * 100.0 * static_cast<double> (i) / rate));
}

// Runs one block whose input is the session's audio from `source` (silence when `source` is
// negative), at the play head position given; returns the output's left channel.
std::vector<float> runBlock (juce::AudioPluginInstance& plugin, HostPosition& head, int length, juce::int64 position,
                             juce::int64 source, double rate)
{
    head.samples = position;
    juce::AudioBuffer<float> buffer (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, source < 0 ? 0.0f : sessionSample (rate, source + i));
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + length };
}

// Prepares for the rate; the latency the plug-in then reports reaches this host through its
// message loop, so it is waited for (182 samples up to 48 kHz, 142 at 96 kHz).
int prepareAndGetLatency (juce::AudioPluginInstance& plugin, double rate)
{
    plugin.prepareToPlay (rate, kPeriod);
    const int expected = rate > 50000.0 ? 142 : 182;
    TestHost::pumpUntil ([&] { return plugin.getLatencySamples() == expected; });
    EXPECT_EQ (plugin.getLatencySamples(), expected) << rate;
    return plugin.getLatencySamples();
}

// The render as the host keeps it, `length` samples from the session's position 0.
std::vector<float> renderFromStart (juce::AudioPluginInstance& plugin, double rate, int length)
{
    HostPosition head;
    plugin.setPlayHead (&head);
    plugin.setNonRealtime (false);
    plugin.prepareToPlay (rate, kPeriod);
    head.playing = false;
    for (int b = 0; b < 2; ++b)
        runBlock (plugin, head, kPeriod, 256, -1, rate);

    plugin.releaseResources();
    plugin.setNonRealtime (true);
    const int latency = prepareAndGetLatency (plugin, rate);
    const int stoppedBlocks = static_cast<int> (rate / kPeriod);
    for (int b = 0; b < stoppedBlocks; ++b)
        runBlock (plugin, head, kPeriod, 256, -1, rate);

    head.playing = true;
    runBlock (plugin, head, kPeriod - kFirstRenderBlock - latency, 0, -1, rate);
    runBlock (plugin, head, latency, 0, 0, rate);
    std::vector<float> kept = runBlock (plugin, head, kFirstRenderBlock, 0, latency, rate);
    juce::int64 position = kFirstRenderBlock;
    while (static_cast<int> (kept.size()) < length)
    {
        const auto block = runBlock (plugin, head, kPeriod, position, position + latency, rate);
        kept.insert (kept.end(), block.begin(), block.end());
        position += kPeriod;
    }
    kept.resize (static_cast<size_t> (length));
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return kept;
}

// The same session played through a fresh plug-in that simply rolls from position 0 with the
// latency compensated: what the circuit makes of the session's audio from its first sample.
std::vector<float> plainRender (juce::AudioPluginInstance& plugin, double rate, int length)
{
    HostPosition head;
    head.playing = true;
    plugin.setPlayHead (&head);
    plugin.setNonRealtime (true);
    const int latency = prepareAndGetLatency (plugin, rate);
    std::vector<float> out;
    for (juce::int64 position = 0; static_cast<int> (out.size()) < length + latency; position += kPeriod)
    {
        const auto block = runBlock (plugin, head, kPeriod, position, position, rate);
        out.insert (out.end(), block.begin(), block.end());
    }
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return { out.begin() + latency, out.begin() + latency + length };
}

void setSwitch (juce::AudioPluginInstance& plugin, const char* name, float value)
{
    auto* p = TestHost::parameter (plugin, name);
    p->beginChangeGesture();
    p->setValueNotifyingHost (value);
    p->endChangeGesture();
    TestHost::pump (50);
}

class RenderFromStart : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (RenderFromStart, InOutOffIsTheSessionAudioFromItsFirstSample)
{
    const double rate = GetParam();
    auto plugin = TestHost::load (rate, kPeriod);
    ASSERT_NE (plugin, nullptr);
    setSwitch (*plugin, "In/Out", 0.0f);

    constexpr int kLength = 4096;
    const auto rendered = renderFromStart (*plugin, rate, kLength);
    int differing = 0, first = -1;
    for (int i = 0; i < kLength; ++i)
        if (rendered[static_cast<size_t> (i)] != sessionSample (rate, i))
        {
            ++differing;
            if (first < 0)
                first = i;
        }
    EXPECT_EQ (differing, 0) << rate << " Hz: first differing sample " << first;
}

TEST_P (RenderFromStart, InOutOnHearsEverySampleFromTheFirst)
{
    const double rate = GetParam();
    constexpr int kLength = 4096;
    auto reference = TestHost::load (rate, kPeriod);
    ASSERT_NE (reference, nullptr);
    const auto expected = plainRender (*reference, rate, kLength);

    auto plugin = TestHost::load (rate, kPeriod);
    ASSERT_NE (plugin, nullptr);
    const auto rendered = renderFromStart (*plugin, rate, kLength);

    // The circuit's own drift follows the song position, which the pre-roll holds at 0 for a few
    // hundred samples: a tiny difference is allowed, a missing input sample (a step of the sine's
    // size) is not.
    double largest = 0.0;
    int at = 0;
    for (int i = 0; i < kLength; ++i)
    {
        const double d =
            std::abs (static_cast<double> (rendered[static_cast<size_t> (i)]) - expected[static_cast<size_t> (i)]);
        if (d > largest)
        {
            largest = d;
            at = i;
        }
    }
    EXPECT_LT (largest, 1e-3) << rate << " Hz, at sample " << at;
    EXPECT_GT (std::abs (rendered[100]), 1e-3) << rate << " Hz: the first samples are there";
}

INSTANTIATE_TEST_SUITE_P (Rates, RenderFromStart, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& rate)
                          { return std::to_string (static_cast<int> (rate.param)); });
