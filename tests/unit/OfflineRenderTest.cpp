// Offline renders: the AMP runs at every rate, the engine starts fresh at the start of a render
// and whenever the host's position jumps, and the MATCH response follows the controls every
// 1/30 s of rendered audio without the message thread's timer.

#include "support/PreparedProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace TestEngine;

namespace
{
// A host's play head during a render: the position of the block about to be processed, given as
// samples and seconds, as PPQ with a tempo only, or not at all.
struct RenderPlayHead : juce::AudioPlayHead
{
    enum Mode
    {
        samples,
        ppqOnly,
        noPosition
    } mode = samples;
    double rate = 48000.0, bpm = 120.0;
    juce::int64 position = 0;
    double ppqShift = 0.0; // added to the PPQ position, to make a jump of less than a sample

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (mode == noPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (true);
        if (mode == samples)
        {
            info.setTimeInSamples (position);
            info.setTimeInSeconds (static_cast<double> (position) / rate);
        }
        else
        {
            info.setBpm (bpm);
            info.setPpqPosition (static_cast<double> (position) / rate * bpm / 60.0 + ppqShift);
        }
        return info;
    }
};

// Renders `input` in host blocks, moving the play head on by each block.
juce::AudioBuffer<float> renderWithHead (PluginProcessor& p, RenderPlayHead& head,
                                         const juce::AudioBuffer<float>& input, int hostBlock = 256)
{
    p.setPlayHead (&head);
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += hostBlock)
    {
        const int n = juce::jmin (hostBlock, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (input.getNumChannels(), n);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        p.processBlock (block, midi);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
        head.position += n;
    }
    p.setPlayHead (nullptr);
    return out;
}

// 50 ms of silence, then loud noise to the end: a render that starts afresh is silent at its start,
// one that carries the previous pass's state is not.
juce::AudioBuffer<float> silenceThenNoise (double rate, double seconds)
{
    const int total = static_cast<int> (seconds * rate), quiet = static_cast<int> (0.05 * rate);
    juce::AudioBuffer<float> b (2, total);
    b.clear();
    juce::Random random (115);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = quiet; i < total; ++i)
            b.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

double peak (const juce::AudioBuffer<float>& b, int start, int length)
{
    return juce::jmax (b.getMagnitude (0, start, length), b.getMagnitude (1, start, length));
}

double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (static_cast<double> (a.getSample (ch, i)) - b.getSample (ch, i)));
    return largest;
}

// A render with the whole chain: AMP on, LOAD 1.5, so that the valve stage's state is reset too.
std::unique_ptr<PluginProcessor> makeAmpAndLoad()
{
    return makePrepared (48000.0, 512, { { ParamIDs::amp, 1.0f }, { ParamIDs::load, 2.0f } });
}
} // namespace

//==============================================================================
// Above 100 kHz the AMP is too costly for real time and stays out; a render runs it anyway.
TEST (OfflineRender, RunsTheAmpAtEveryRate)
{
    for (double rate : { 48000.0, 192000.0 })
    {
        const auto input = stereoSignal (rate, static_cast<int> (0.2 * rate), 0.5f);
        auto renderWith = [&] (bool offline, bool amp)
        {
            auto p = makePrepared (rate, 512, { { ParamIDs::load, 2.0f }, { ParamIDs::amp, amp ? 1.0f : 0.0f } });
            p->setNonRealtime (offline);
            EXPECT_EQ (p->isAmpActive(), amp && (offline || rate < 100000.0)) << rate;
            return render (*p, input, 256);
        };
        const double offlineEffect = largestDifference (renderWith (true, true), renderWith (true, false));
        const double realtimeEffect = largestDifference (renderWith (false, true), renderWith (false, false));
        EXPECT_GT (offlineEffect, 0.01) << rate;
        if (rate < 100000.0)
            EXPECT_GT (realtimeEffect, 0.01) << rate;
        else
            EXPECT_EQ (realtimeEffect, 0.0) << rate;
    }
}

// Whatever played in real time before, a render starts from the same fresh engine as a processor
// that was just prepared.
TEST (OfflineRender, StartsFromAFreshEngine)
{
    const auto loud = stereoSignal (48000.0, 24000, 0.8f);
    const auto input = silenceThenNoise (48000.0, 0.3);

    auto fresh = makeAmpAndLoad();
    fresh->setNonRealtime (true);
    RenderPlayHead head;
    head.position = 96000;
    const auto expected = renderWithHead (*fresh, head, input);

    auto used = makeAmpAndLoad();
    render (*used, loud, 256); // real time, no play head
    used->setNonRealtime (true);
    head.position = 96000;
    const auto rendered = renderWithHead (*used, head, input);

    EXPECT_LT (peak (expected, 0, 2000), 1e-3);
    EXPECT_LT (largestDifference (rendered, expected), 1e-5);
}

struct JumpCase
{
    const char* name;
    RenderPlayHead::Mode mode;
    juce::int64 sampleJump; // the second pass starts this far from where the first one ended
    double ppqJump;         // or this many beats off
    bool resets;
    bool sameTimes; // the second pass covers the first one's song positions again
};

void PrintTo (const JumpCase& c, std::ostream* os) { *os << c.name; }

class OfflineRenderJump : public testing::TestWithParam<JumpCase>
{
};

// The same audio rendered twice in a row. Where the position jumps between the passes the
// second starts as fresh as the first (silent at its start); where it runs on, the second
// carries the first's tail.
TEST_P (OfflineRenderJump, ResetsOnlyWhenThePositionJumps)
{
    const auto& c = GetParam();
    const auto input = silenceThenNoise (48000.0, 0.3);
    auto p = makeAmpAndLoad();
    p->setNonRealtime (true);

    RenderPlayHead head;
    head.mode = c.mode;
    head.position = 480000;
    const auto first = renderWithHead (*p, head, input);
    head.position += c.sampleJump;
    head.ppqShift = c.ppqJump;
    const auto second = renderWithHead (*p, head, input);

    const int start = 2000; // 42 ms: within the silence, beyond the latency
    ASSERT_LT (peak (first, 0, start), 1e-3) << c.name;
    if (c.resets)
    {
        EXPECT_LT (peak (second, 0, start), 1e-3) << c.name;
        // Over the same song positions the supply drift repeats too: the same output again.
        if (c.sameTimes)
        {
            EXPECT_LT (largestDifference (first, second), 1e-5) << c.name;
        }
    }
    else
    {
        EXPECT_GT (peak (second, 0, start), 0.05) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Positions, OfflineRenderJump,
    testing::Values (JumpCase { "samples_run_on", RenderPlayHead::samples, 0, 0.0, false, false },
                     JumpCase { "samples_one_off", RenderPlayHead::samples, 1, 0.0, false, false },
                     JumpCase { "samples_two_ahead", RenderPlayHead::samples, 2, 0.0, true, false },
                     JumpCase { "samples_loop_back", RenderPlayHead::samples, -14400, 0.0, true, true },
                     JumpCase { "ppq_run_on", RenderPlayHead::ppqOnly, 0, 0.0, false, false },
                     JumpCase { "ppq_within_tolerance", RenderPlayHead::ppqOnly, 0, 0.0005, false, false },
                     JumpCase { "ppq_jump", RenderPlayHead::ppqOnly, 0, 0.01, true, false },
                     JumpCase { "no_position", RenderPlayHead::noPosition, -14400, 0.0, false, false }),
    [] (const testing::TestParamInfo<JumpCase>& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
struct RefreshCase
{
    double rate;
    int block;
    int blocksPerRefresh; // 1/30 s of audio in blocks
};

void PrintTo (const RefreshCase& c, std::ostream* os) { *os << c.rate << " Hz, blocks of " << c.block; }

class OfflineMatchRefresh : public testing::TestWithParam<RefreshCase>
{
};

// BASS moves every block. In a render the MATCH response takes up the new setting once per 1/30 s
// of audio, counted in samples; in real time (with the timer not running) the audio path leaves it.
TEST_P (OfflineMatchRefresh, FollowsTheControlsEveryThirtiethOfASecondOfAudio)
{
    const auto& c = GetParam();
    for (bool offline : { true, false })
    {
        auto p = makePrepared (c.rate, 512, { { ParamIDs::match, 1.0f } });
        p->setNonRealtime (offline);
        RenderPlayHead head;
        head.rate = c.rate;
        p->setPlayHead (&head);

        juce::AudioBuffer<float> block (2, c.block);
        juce::MidiBuffer midi;
        std::vector<int> refreshedAt;
        std::array<double, MatchAnalyser::kBands> previous {};
        const int blocks = 5 * c.blocksPerRefresh + 3;
        for (int b = 0; b < blocks; ++b)
        {
            set (*p, ParamIDs::bass, static_cast<float> (-0.9 + 0.005 * b));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                    block.setSample (ch, i, 0.1f * std::sin (0.05f * static_cast<float> (i + ch)));
            p->processBlock (block, midi);
            head.position += c.block;

            std::array<double, MatchAnalyser::kBands> bank {};
            std::copy (engineOf (*p).getMatch().getAnalyser().currentResponse().begin(), engineOf (*p).getMatch().getAnalyser().currentResponse().end(),
                       bank.begin());
            if (b > 0 && bank != previous)
                refreshedAt.push_back (b);
            previous = bank;
        }
        p->setPlayHead (nullptr);

        if (!offline)
        {
            EXPECT_TRUE (refreshedAt.empty()) << c.rate;
            continue;
        }
        ASSERT_EQ (static_cast<int> (refreshedAt.size()), 5) << c.rate;
        for (size_t k = 1; k < refreshedAt.size(); ++k)
            EXPECT_EQ (refreshedAt[k] - refreshedAt[k - 1], c.blocksPerRefresh) << c.rate;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, OfflineMatchRefresh,
                          testing::Values (RefreshCase { 48000.0, 100, 16 }, RefreshCase { 44100.0, 147, 10 },
                                           RefreshCase { 96000.0, 64, 50 }),
                          [] (const testing::TestParamInfo<RefreshCase>& caseInfo)
                          { return std::to_string (static_cast<int> (caseInfo.param.rate)); });
