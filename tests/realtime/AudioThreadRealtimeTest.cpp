// The audio thread neither allocates nor locks: every processing entry runs under a counting
// scope while all parameters move between blocks, and the count must stay at zero. In real time
// the worker takes channel 0 of most blocks, so waking it and waiting for it are counted too.

#include "CountingHooks.h"
#include "processor/ProcessorView.h"
#include "support/Waiting.h"
#include "unit/StateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;

// A play head that reports a position advancing by each block, with a jump now and then when asked.
struct MovingPlayHead : juce::AudioPlayHead
{
    juce::int64 samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / kRate);
        info.setIsPlaying (true);
        return info;
    }
};

// Pink-ish noise (a sum of three one-pole filtered noises) plus a low sine, stereo, different per side.
juce::AudioBuffer<float> makeInput (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
    {
        double a = 0.0, c = 0.0, d = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            const double w = random.nextDouble() * 2.0 - 1.0;
            a = 0.997 * a + 0.03 * w;
            c = 0.95 * c + 0.1 * w;
            d = 0.3 * w;
            const double sine = 0.2 * std::sin (2.0 * M_PI * (110.0 + 50.0 * ch) * i / kRate);
            b.setSample (ch, i, static_cast<float> (0.5 * (a + c + d) + sine));
        }
    }
    return b;
}

// Moves every control of the processor for block number `block` (about 5 ms each): continuous
// controls sweep, switches and steps change every few hundred milliseconds at co-prime periods.
void automate (PluginProcessor& p, int block)
{
    const double t = block * 256.0 / kRate;
    auto sweep = [t] (double periodSeconds) { return 0.5 + 0.5 * std::sin (2.0 * M_PI * t / periodSeconds); };
    auto every = [block] (int blocks, int states) { return static_cast<float> ((block / blocks) % states); };

    using statetest::setReal;
    setReal (p, ParamIDs::bass, static_cast<float> (-1.0 + 2.0 * sweep (1.3)));
    setReal (p, ParamIDs::treble, static_cast<float> (-1.0 + 2.0 * sweep (0.7)));
    setReal (p, ParamIDs::source, static_cast<float> (sweep (2.1)));
    setReal (p, ParamIDs::shelf, static_cast<float> (sweep (1.7)));
    setReal (p, ParamIDs::inputDb, static_cast<float> (-12.0 + 24.0 * sweep (0.9)));
    setReal (p, ParamIDs::outputDb, static_cast<float> (-24.0 + 48.0 * sweep (3.1)));
    setReal (p, ParamIDs::inOut, block % 173 < 150 ? 1.0f : 0.0f);
    setReal (p, ParamIDs::bypass, block % 211 > 190 ? 1.0f : 0.0f);
    setReal (p, ParamIDs::match, every (67, 2));
    setReal (p, ParamIDs::amp, every (41, 2) > 0.0f || block % 300 < 150 ? 1.0f : 0.0f);
    setReal (p, ParamIDs::load, every (29, 6));
    setReal (p, ParamIDs::circuit, every (53, 3));
    setReal (p, ParamIDs::channelMode, every (97, 5));
    p.isolEnabled = (block / 131) % 2 == 1;
    if (block % 149 == 148)
        ProcessorView (p).setMatchCommitRequest (true); // the editor's MATCH button
}

struct RealtimeCase
{
    const char* name;
    bool offline;
    double seconds;
};

void PrintTo (const RealtimeCase& c, std::ostream* os) { *os << c.name; }

class AudioThread : public testing::TestWithParam<RealtimeCase>
{
};

TEST (AudioThreadCounting, SeesAllocationsAndLocksInsideTheScopeOnly)
{
    std::mutex mutex;
    CountingHooks::reset();
    {
        std::vector<int> outside (100);
        asm volatile("" : : "g"(outside.data()) : "memory");
        const std::lock_guard<std::mutex> guard (mutex);
    }
    EXPECT_EQ (CountingHooks::current().allocations, 0u);
    EXPECT_EQ (CountingHooks::current().locks, 0u);
    {
        const CountingHooks::CountingScope scope;
        std::vector<int> inside (100);
        asm volatile("" : : "g"(inside.data()) : "memory");
        void* raw = std::malloc (10);
        asm volatile("" : : "g"(raw) : "memory");
        std::free (raw);
        const std::lock_guard<std::mutex> guard (mutex);
        const juce::CriticalSection section;
        const juce::ScopedLock juceGuard (section);
    }
    const auto counts = CountingHooks::current();
    EXPECT_EQ (counts.allocations, 2u);
    EXPECT_EQ (counts.frees, 2u);
    EXPECT_EQ (counts.locks, 2u);
}

TEST_P (AudioThread, NeitherAllocatesNorLocksWhileEveryControlMoves)
{
    const auto& c = GetParam();
    auto p = statetest::makePreparedProcessor (kRate, kMaxBlock);
    MovingPlayHead head;
    p->setPlayHead (&head);
    p->setNonRealtime (c.offline);

    // Host blocks of many sizes, all within the prepared size; every fifth one in double precision
    // and every seventh through the bypassed entry.
    const int sizes[] = { 256, 256, 1, 63, 256, 512, 200, 256, 64, 511 };
    const int total = static_cast<int> (c.seconds * kRate);
    const auto input = makeInput (total);
    juce::AudioBuffer<float> block (2, kMaxBlock);
    juce::AudioBuffer<double> doubleBlock (2, kMaxBlock);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);

    // A realtime run takes the two-thread road: one block lets the worker learn the audio thread,
    // and the timer's step aligns its scheduling, so later blocks hand channel 0 over.
    if (!c.offline)
    {
        // The worker reports its thread id once it runs; until then it cannot be aligned.
        ASSERT_TRUE (testwait::waitUntil ([&p] { return p->wetWorker.threadId.load() != 0; }));
        // Only the AMP path with a LOAD step is worth a second thread; here every block of it
        // takes the second thread, however light, so that its road is the one counted.
        p->wetWorker.gate.threshold = 0.0;
        p->wetWorker.gate.checkPayoff = false;
        statetest::setReal (*p, ParamIDs::amp, 1.0f);
        statetest::setReal (*p, ParamIDs::load, 3.0f);
        juce::AudioBuffer<float> first (2, 256);
        const auto warm = makeInput (256);
        for (int ch = 0; ch < 2; ++ch)
            first.copyFrom (ch, 0, warm, ch, 0, 256);
        p->processBlock (first, midi);
        p->trySyncWorkerPriority();
        ASSERT_TRUE (p->wetWorker.scheduling.isAligned());
    }
    const int handOffsBefore = p->wetWorker.handOffBlocks.load();

    CountingHooks::reset();
    double outputEnergy = 0.0;
    int index = 0;
    for (int start = 0; start < total; ++index)
    {
        const int n = juce::jmin (sizes[index % 10], total - start);
        automate (*p, index);
        if (c.offline && index % 97 == 96)
            head.samples += 4800; // a loop or seek in the render

        block.setSize (2, n, false, false, true);
        doubleBlock.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            block.copyFrom (ch, 0, input, ch, start, n);
            for (int i = 0; i < n; ++i)
                doubleBlock.setSample (ch, i, input.getSample (ch, start + i));
        }

        {
            const CountingHooks::CountingScope scope;
            if (index % 5 == 4)
                p->processBlock (doubleBlock, midi);
            else if (index % 7 == 6)
                p->processBlockBypassed (block, midi);
            else
                p->processBlock (block, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const double y = index % 5 == 4 ? doubleBlock.getSample (ch, i) : block.getSample (ch, i);
                outputEnergy += y * y;
            }
        start += n;
        head.samples += n;
    }

    const auto counts = CountingHooks::current();
    EXPECT_EQ (counts.allocations, 0u) << c.name << ": heap allocations";
    EXPECT_EQ (counts.frees, 0u) << c.name << ": heap frees";
    EXPECT_EQ (counts.locks, 0u) << c.name << ": mutex locks";
    if (!c.offline)
    {
        EXPECT_GT (p->wetWorker.handOffBlocks.load() - handOffsBefore, 100) << "the worker took part";
    }
    // The run really processed audio.
    EXPECT_TRUE (std::isfinite (outputEnergy));
    EXPECT_GT (outputEnergy, 1.0);
    p->setPlayHead (nullptr);
}

// A switch written with the audio, inside a host's process call that takes reports: the partner,
// the audio path's atomics and the report back to the host take no allocation and no lock.
TEST (AudioThreadSwitches, AWriteWithTheAudioNeitherAllocatesNorLocks)
{
    auto p = statetest::makePreparedProcessor (kRate, kMaxBlock);
    const struct
    {
        bool inOutWritten;
        float value;
    } writes[] = { { false, 1.0f }, { true, 1.0f }, { true, 0.0f }, { false, 0.0f } };

    int reported = 0;
    std::thread audio (
        [&]
        {
            CountingHooks::reset();
            for (const auto& w : writes)
            {
                p->beginProcessCall();
                {
                    const CountingHooks::CountingScope scope;
                    p->switches.noteWrite (w.inOutWritten, w.value); // as the parameter's listener does
                }
                p->endProcessCall ([&] (int, float) { ++reported; });
            }
        });
    audio.join();

    const auto counts = CountingHooks::current();
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
    EXPECT_EQ (reported, 4) << "each partner went back with its call";
    EXPECT_EQ (p->inOutValue.load(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (EveryEntry, AudioThread,
                          testing::Values (RealtimeCase { "RealTime", false, 10.0 },
                                           RealtimeCase { "OfflineRender", true, 10.0 }),
                          [] (const testing::TestParamInfo<RealtimeCase>& caseInfo) { return caseInfo.param.name; });
} // namespace
