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
// A host's play head through a render, block by block: where each block says it is.
struct HeadSequence
{
    const char* name;
    bool attached;   // false: no play head at all
    bool ppqOnly;    // positions given only as PPQ (120 bpm)
    bool noPosition; // a play head that gives no position
    juce::int64 start;
    int stillBlocks; // this many blocks at `start` before the transport moves
    int jumpBlock;   // from this block on the position is moved by `jump` (0: never)
    juce::int64 jump;
};

void PrintTo (const HeadSequence& c, std::ostream* os) { *os << c.name; }

struct SequencePlayHead : juce::AudioPlayHead
{
    const HeadSequence* sequence = nullptr;
    int block = 0, blockSize = 256;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (sequence->noPosition)
            return {};
        const int moving = juce::jmax (0, block - sequence->stillBlocks);
        juce::int64 samples = sequence->start + static_cast<juce::int64> (moving) * blockSize;
        if (sequence->jumpBlock > 0 && block >= sequence->jumpBlock)
            samples += sequence->jump;
        PositionInfo info;
        info.setIsPlaying (moving > 0 || sequence->stillBlocks == 0);
        if (sequence->ppqOnly)
        {
            info.setBpm (120.0);
            info.setPpqPosition (static_cast<double> (samples) / 48000.0 * 2.0);
        }
        else
        {
            info.setTimeInSamples (samples);
            info.setTimeInSeconds (static_cast<double> (samples) / 48000.0);
        }
        return info;
    }
};

class PlayHeadSequences : public testing::TestWithParam<HeadSequence>
{
};

// The same audio with the same play head, rendered offline and in real time: identical wherever the
// host's position does not really jump (a transport that stands still, no transport at all, or one
// that starts moving after standing still is no jump). From a real jump on, the offline render
// starts afresh and so differs from the real-time one.
TEST_P (PlayHeadSequences, OfflineEqualsRealTimeUnlessThePositionJumps)
{
    const auto& c = GetParam();
    constexpr int kBlock = 256, kBlocks = 60;
    const auto input = stereoSignal (48000.0, kBlock * kBlocks, 0.5f);

    auto renderIn = [&] (bool offline)
    {
        auto p = makePrepared (48000.0, 512);
        p->setNonRealtime (offline);
        SequencePlayHead head;
        head.sequence = &c;
        head.blockSize = kBlock;
        if (c.attached)
            p->setPlayHead (&head);
        juce::AudioBuffer<float> out (2, input.getNumSamples());
        juce::MidiBuffer midi;
        for (int b = 0; b < kBlocks; ++b)
        {
            head.block = b;
            juce::AudioBuffer<float> block (2, kBlock);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, b * kBlock, kBlock);
            p->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * kBlock, block, ch, 0, kBlock);
        }
        p->setPlayHead (nullptr);
        return out;
    };

    const auto offline = renderIn (true);
    const auto realtime = renderIn (false);
    const int sameUntil = c.jumpBlock > 0 ? c.jumpBlock * kBlock : input.getNumSamples();
    double before = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sameUntil; ++i)
            before = juce::jmax (
                before, std::abs (static_cast<double> (offline.getSample (ch, i)) - realtime.getSample (ch, i)));
    EXPECT_EQ (before, 0.0) << c.name;
    EXPECT_GT (peak (offline, 0, sameUntil), 0.05) << c.name;

    if (c.jumpBlock > 0)
    {
        // The reset clears the latency line: the first output samples after the jump are silent.
        EXPECT_LT (peak (offline, sameUntil, 100), 1e-6) << c.name;
        EXPECT_GT (peak (realtime, sameUntil, 100), 0.05) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, PlayHeadSequences,
                          testing::Values (HeadSequence { "no_play_head", false, false, false, 0, 0, 0, 0 },
                                           HeadSequence { "no_position", true, false, true, 0, 0, 0, 0 },
                                           HeadSequence { "stopped", true, false, false, 96000, 1000, 0, 0 },
                                           HeadSequence { "stopped_at_zero", true, false, false, 0, 1000, 0, 0 },
                                           HeadSequence { "rolling", true, false, false, 96000, 0, 0, 0 },
                                           HeadSequence { "still_then_rolling", true, false, false, 0, 3, 0, 0 },
                                           HeadSequence { "ppq_rolling", true, true, false, 96000, 0, 0, 0 },
                                           HeadSequence { "ppq_stopped", true, true, false, 96000, 1000, 0, 0 },
                                           HeadSequence { "looping_back", true, false, false, 96000, 0, 30, -30 * 256 },
                                           HeadSequence { "seeking_back", true, false, false, 96000, 0, 30, -5000 },
                                           HeadSequence { "ppq_seeking_ahead", true, true, false, 96000, 0, 30, 4800 }),
                          [] (const testing::TestParamInfo<HeadSequence>& testCase)
                          { return std::string (testCase.param.name); });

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
            std::copy (engineOf (*p).getMatch().getAnalyser().currentResponse().begin(),
                       engineOf (*p).getMatch().getAnalyser().currentResponse().end(), bank.begin());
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
