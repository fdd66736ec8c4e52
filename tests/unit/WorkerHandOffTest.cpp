// The two-thread hand-off of a block: the same output as the single-threaded road, used only
// where it pays, a job the worker never took run by the audio thread, and a late worker
// handled without corrupting anything.

#include "support/PreparedProcessor.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <pthread.h>
#include <sched.h>
#include <thread>

#include <cmath>
#include <cstring>
#include <functional>

using namespace TestEngine;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 128;
constexpr int kLatency48k = 182;

void forceHandOff (PluginProcessor& p)
{
    p.wetWorker.gate.threshold = 0.0;
    p.wetWorker.gate.checkPayoff = false;
}

std::unique_ptr<PluginProcessor> makeAmpProcessor()
{
    auto p = makePrepared (kRate, kMaxBlock, { { ParamIDs::amp, 1.0f }, { ParamIDs::load, 3.0f } });
    // Even under slow instrumentation the worker must finish within the block: comparisons
    // below are exact.
    p->wetWorker.extraWaitNs = 2'000'000'000;
    // These tests are about the two-thread road itself: every qualifying block takes it, whatever
    // it costs on the machine running them.
    forceHandOff (*p);
    // The worker reports its thread id once it runs; on a busy machine that can take a while,
    // and until then it cannot be aligned with the audio thread.
    testwait::waitUntil ([&p] { return p->wetWorker.threadId.load() != 0; });
    return p;
}

// One host block of `n` samples from `start` of the input; after the first, the worker learns the
// audio thread and follows its scheduling, as the processor's timer would make it.
juce::AudioBuffer<float> playBlock (PluginProcessor& p, const juce::AudioBuffer<float>& input, int start, int n,
                                    juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> block (2, n);
    for (int ch = 0; ch < 2; ++ch)
        block.copyFrom (ch, 0, input, ch, start, n);
    p.processBlock (block, midi);
    if (start == 0)
        p.trySyncWorkerPriority();
    return block;
}

void stopHandOff (PluginProcessor& p)
{
    const juce::ScopedLock sl (p.priorityLock);
    p.stopWorker();
}

// Runs `input` in blocks whose sizes cycle through `sizes`; `beforeBlock` may automate.
juce::AudioBuffer<float> renderBlocks (PluginProcessor& p, const juce::AudioBuffer<float>& input,
                                       const std::vector<int>& sizes,
                                       const std::function<void (PluginProcessor&, int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    juce::MidiBuffer midi;
    int index = 0;
    for (int start = 0; start < input.getNumSamples(); ++index)
    {
        const int n = juce::jmin (sizes[static_cast<size_t> (index) % sizes.size()], input.getNumSamples() - start);
        if (beforeBlock)
            beforeBlock (p, index);
        juce::AudioBuffer<float> block (input.getNumChannels(), n);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        p.processBlock (block, midi);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
        // The first block tells the processor which thread is the audio thread; the timer then
        // aligns the worker (a time-sharing test thread needs no change).
        if (index == 0)
            p.trySyncWorkerPriority();
        start += n;
    }
    return out;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}

// Moves every control the engine reads per block, on a fixed schedule.
void automate (PluginProcessor& p, int block)
{
    if (block % 37 == 5)
        set (p, ParamIDs::bass, static_cast<float> ((block % 11) - 5) / 5.0f);
    if (block % 41 == 9)
        set (p, ParamIDs::treble, static_cast<float> ((block % 7) - 3) / 3.0f);
    if (block % 53 == 13)
        set (p, ParamIDs::inputDb, static_cast<float> ((block % 5) * 3));
    if (block % 61 == 17)
        set (p, ParamIDs::outputDb, static_cast<float> (-(block % 4) * 2));
    if (block % 97 == 21)
        set (p, ParamIDs::load, static_cast<float> (1 + block % 5));
    if (block % 300 == 150)
        set (p, ParamIDs::inOut, 0.0f);
    if (block % 300 == 170)
        set (p, ParamIDs::inOut, 1.0f);
    if (block % 400 == 250)
        set (p, ParamIDs::circuit, static_cast<float> ((block / 400) % 3));
}
} // namespace

struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};

class HandOffNullTest : public testing::TestWithParam<BlockPattern>
{
};

TEST_P (HandOffNullTest, OutputIsBitIdenticalToTheSingleThreadedRoad)
{
    const auto& pattern = GetParam();
    auto input = stereoSignal (kRate, static_cast<int> (kRate * 2.0), 0.3f);
    // A quiet patch on one side: those blocks stay on the audio thread in both renders.
    for (int i = 30000; i < 36000; ++i)
        input.setSample (1, i, 0.0f);

    auto single = makeAmpProcessor();
    stopHandOff (*single);
    auto threaded = makeAmpProcessor();

    const auto reference = renderBlocks (*single, input, pattern.sizes, automate);
    const auto parallel = renderBlocks (*threaded, input, pattern.sizes, automate);

    EXPECT_EQ (single->wetWorker.handOffBlocks.load(), 0);
    EXPECT_GT (threaded->wetWorker.handOffBlocks.load(), 100);
    EXPECT_EQ (threaded->wetWorker.deadlinesMissed.load(), 0);
    EXPECT_EQ (threaded->wetWorker.entryWaitTimeouts.load(), 0);
    EXPECT_TRUE (identical (reference, parallel)) << pattern.name;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, HandOffNullTest,
                          testing::Values (BlockPattern { "64", { 64 } }, BlockPattern { "128", { 128 } },
                                           BlockPattern { "mixed63to128", { 64, 63, 100, 65, 128, 1, 64 } }),
                          [] (const testing::TestParamInfo<BlockPattern>& i) { return std::string (i.param.name); });

TEST (HandOffConditions, OnlyLoudRealtimeAmpBlocksOfSixtyFourOrMoreAreHandedOff)
{
    struct ConditionCase
    {
        const char* name;
        int blockSize;
        bool silenceLeft, silenceRight, ampOff, loadOff, offline;
        bool handedOff;
    };
    const ConditionCase cases[] = {
        { "64 loud", 64, false, false, false, false, false, true },
        { "63 samples", 63, false, false, false, false, false, false },
        { "silent left", 64, true, false, false, false, false, false },
        { "silent right", 128, false, true, false, false, false, false },
        { "AMP off", 64, false, false, true, false, false, false },
        { "LOAD off", 64, false, false, false, true, false, false },
        { "offline render", 64, false, false, false, false, true, false },
    };

    for (const auto& c : cases)
    {
        auto p = makeAmpProcessor();
        if (c.ampOff)
            set (*p, ParamIDs::amp, 0.0f);
        if (c.loadOff)
            set (*p, ParamIDs::load, 0.0f);
        p->setNonRealtime (c.offline);

        auto input = stereoSignal (kRate, 64 * 40, 0.3f);
        // "Silent" is below the audibility threshold, not necessarily zero.
        if (c.silenceLeft)
            input.applyGain (0, 0, input.getNumSamples(), 1.0e-6f);
        if (c.silenceRight)
            input.applyGain (1, 0, input.getNumSamples(), 1.0e-6f);
        renderBlocks (*p, input, { c.blockSize });
        EXPECT_EQ (p->wetWorker.handOffBlocks.load() > 0, c.handedOff) << c.name;
    }
}

TEST (HandOffConditions, UnalignedWorkerIsNotUsed)
{
    auto p = makeAmpProcessor();
    auto input = stereoSignal (kRate, 64 * 20, 0.3f);
    juce::MidiBuffer midi;
    renderBlocks (*p, input, { 64 },
                  [] (PluginProcessor& processor, int) { processor.wetWorker.scheduling.resetForRestart(); });
    EXPECT_EQ (p->wetWorker.handOffBlocks.load(), 0);
}

TEST (HandOffWorker, JobTheWorkerNeverTookIsRunByTheAudioThread)
{
    auto input = stereoSignal (kRate, 64 * 200, 0.3f);
    auto single = makeAmpProcessor();
    stopHandOff (*single);
    const auto warmUp = stereoSignal (kRate, 64, 0.0f);
    renderBlocks (*single, warmUp, { 64 });
    const auto reference = renderBlocks (*single, input, { 64 }, automate);

    auto p = makeAmpProcessor();
    renderBlocks (*p, warmUp, { 64 }); // records the audio thread, aligns
    ASSERT_TRUE (p->wetWorker.scheduling.isAligned());
    // The thread goes away but the processor still believes in it: every job stays in the slot.
    p->wetWorker.signalThreadShouldExit();
    p->wetWorker.wake.set();
    ASSERT_TRUE (p->wetWorker.stopThread (-1));
    p->wetWorker.started = true;
    p->wetWorker.scheduling.sync (p->wetWorker.audioThreadId.load(), 1); // any live id: the test thread is time-sharing

    const auto out = renderBlocks (*p, input, { 64 }, automate);
    EXPECT_GT (p->wetWorker.handOffBlocks.load(), 100);
    EXPECT_EQ (p->wetWorker.jobsTakenBack.load(), p->wetWorker.handOffBlocks.load());
    EXPECT_TRUE (identical (reference, out));
}

TEST (HandOffWorker, LateWorkerRepeatsChannelOneThenPassesTheAlignedDrySignal)
{
    auto p = makeAmpProcessor();
    // A generous deadline, so that only the held job below can miss it however loaded the
    // machine running the tests is.
    p->wetWorker.extraWaitNs = 200'000'000;
    const int n = 64;
    const int total = n * 400;
    const auto input = stereoSignal (kRate, total, 0.3f);
    juce::MidiBuffer midi;

    int start = 0;
    auto nextBlock = [&]
    {
        auto block = playBlock (*p, input, start, n, midi);
        start += n;
        return block;
    };

    for (int i = 0; i < 10; ++i)
        nextBlock();
    ASSERT_GT (p->wetWorker.handOffBlocks.load(), 0);

    // The worker now keeps every job it takes; within a few blocks one is taken and held.
    p->wetWorker.holdTakenJobs = true;
    juce::AudioBuffer<float> missed;
    while (p->wetWorker.deadlinesMissed.load() == 0 && start < total - 4 * n)
        missed = nextBlock();
    ASSERT_EQ (p->wetWorker.deadlinesMissed.load(), 1);
    EXPECT_EQ (std::memcmp (missed.getReadPointer (0), missed.getReadPointer (1), sizeof (float) * n), 0);

    // Two blocks while the worker still runs: each is the input delayed by the latency.
    for (int round = 0; round < 2; ++round)
    {
        const int blockStart = start;
        const auto passed = nextBlock();
        EXPECT_EQ (p->wetWorker.entryWaitTimeouts.load(), round + 1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (passed.getSample (ch, i), input.getSample (ch, blockStart + i - kLatency48k))
                    << "round " << round << " channel " << ch << " sample " << i;
    }

    p->wetWorker.holdTakenJobs = false;
    ASSERT_TRUE (testwait::waitUntil ([&p] { return p->wetWorker.done.isSet(); }));
    for (int i = 0; i < 20; ++i)
    {
        const auto block = nextBlock();
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < n; ++s)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, s)));
    }
    EXPECT_EQ (p->wetWorker.entryWaitTimeouts.load(), 2);
}

// A host's three threads at once: the audio thread hands blocks to the worker while another
// thread automates every control and the message thread runs the processor's timer (the worker's
// alignment, the switches' partner, the MATCH commit). Run under ThreadSanitizer, this is what
// shows a value the three share without an atomic or a lock.
TEST (HandOffWorker, BlocksAreHandedOffWhileAnotherThreadAutomatesEveryControl)
{
    auto p = makeAmpProcessor();
    const auto input = stereoSignal (kRate, static_cast<int> (kRate * 0.5), 0.3f);

    // The audio runs until the controls have really moved under it, however fast this build is.
    std::atomic<bool> audioDone { false };
    std::atomic<int> writes { 0 };
    juce::AudioBuffer<float> out;
    std::thread audio (
        [&]
        {
            for (int pass = 0; pass < 2 || writes.load() < 300; ++pass)
                out = renderBlocks (*p, input, { 64, 128, 100 });
            audioDone = true;
        });
    std::thread automation (
        [&]
        {
            // Continuous controls sweep; the switches flip now and then and come back, so that most
            // blocks stay on the handed-off AMP road.
            const juce::String* continuous[] = { &ParamIDs::bass,   &ParamIDs::treble,  &ParamIDs::shelf,
                                                 &ParamIDs::source, &ParamIDs::inputDb, &ParamIDs::outputDb };
            for (int i = 0; !audioDone.load(); ++i)
            {
                auto* sweep = p->parameters.getParameter (*continuous[i % 6]);
                sweep->setValueNotifyingHost (static_cast<float> ((i * 7) % 100) / 100.0f);
                if (i % 5 == 0)
                    set (*p, ParamIDs::load, static_cast<float> (1 + (i / 5) % 5));
                if (i % 40 == 10)
                    set (*p, ParamIDs::circuit, static_cast<float> ((i / 40) % 3));
                if (i % 60 == 20 || i % 60 == 25)
                    set (*p, ParamIDs::match, i % 60 == 20 ? 1.0f : 0.0f);
                if (i % 80 == 30 || i % 80 == 33)
                    set (*p, ParamIDs::inOut, i % 80 == 30 ? 0.0f : 1.0f);
                if (i % 90 == 40 || i % 90 == 43)
                    set (*p, ParamIDs::bypass, i % 90 == 40 ? 1.0f : 0.0f);
                writes.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    while (!audioDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();
    automation.join();

    EXPECT_GT (p->wetWorker.handOffBlocks.load(), 100);
    EXPECT_EQ (p->wetWorker.deadlinesMissed.load(), 0);
    double energy = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double y = out.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (y)) << "channel " << ch << " sample " << i;
            energy += y * y;
        }
    EXPECT_GT (energy, 1.0);
}

TEST (HandOffWorker, PreparationRestartsTheWorkerOnlyForANewRateOrBlockSize)
{
    auto p = makeAmpProcessor();
    ASSERT_TRUE (testwait::waitUntil ([&p] { return p->wetWorker.threadId.load() != 0; }));
    const int first = p->wetWorker.threadId.load();

    p->prepareToPlay (kRate, kMaxBlock);
    EXPECT_EQ (p->wetWorker.threadId.load(), first);

    p->prepareToPlay (kRate, 256);
    EXPECT_TRUE (p->wetWorker.isThreadRunning());
    EXPECT_TRUE (testwait::waitUntil ([&p] { return p->wetWorker.threadId.load() != 0; }));
    EXPECT_NE (p->wetWorker.threadId.load(), first);
}

// A host's audio thread runs with realtime scheduling, and the worker follows it there; a
// time-sharing one can be starved by any busy process on the machine, and its worker with it.
// True when this thread got it (the process may lack the right: it then runs time-sharing).
static bool scheduleThisThreadLikeAnAudioThread()
{
    sched_param parameters {};
    parameters.sched_priority = 40;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
}

// A normal run at 48 kHz with 256-sample blocks, paced like a host's audio callback on a thread
// scheduled like one: the worker always makes the block's deadline. Disabled in the general run
// because it measures the machine as much as the code; ctest runs it on its own (RUN_SERIAL) so
// that, where the process may not take realtime scheduling, other tests cannot starve the worker.
// Even a realtime thread on a machine busy on every core (a virtual one above all) now and then
// loses its processor for longer than a block: a run with a missed deadline is run again, up to
// three times in all. A worker that cannot keep up, or does not follow the audio thread's
// scheduling, misses in every run.
TEST (HandOffRealtime, DISABLED_NoMissedDeadlinesAt48kWith256SampleBlocks)
{
    constexpr int n = 256;
    struct Run
    {
        int handedOff = 0, missed = 0, entryWaitTimeouts = 0;
        bool realtime = false;
    };
    const auto pacedRun = []
    {
        Run run;
        auto p = makePrepared (kRate, n, { { ParamIDs::amp, 1.0f }, { ParamIDs::load, 1.0f } });
        forceHandOff (*p);
        // The worker reports its thread id once it runs; until then it cannot follow the audio thread.
        EXPECT_TRUE (testwait::waitUntil ([&p] { return p->wetWorker.threadId.load() != 0; }));
        const auto input = stereoSignal (kRate, n * 375, 0.3f); // two seconds

        std::thread audio (
            [&]
            {
                run.realtime = scheduleThisThreadLikeAnAudioThread();
                juce::MidiBuffer midi;
                const auto period = std::chrono::microseconds (static_cast<long> (n / kRate * 1.0e6));
                auto next = std::chrono::steady_clock::now();
                for (int start = 0; start < input.getNumSamples(); start += n)
                {
                    playBlock (*p, input, start, n, midi);
                    next += period;
                    std::this_thread::sleep_until (next);
                }
            });
        audio.join();
        run.handedOff = p->wetWorker.handOffBlocks.load();
        run.missed = p->wetWorker.deadlinesMissed.load();
        run.entryWaitTimeouts = p->wetWorker.entryWaitTimeouts.load();
        return run;
    };

    constexpr int kRuns = 3;
    Run run;
    for (int attempt = 1; attempt <= kRuns; ++attempt)
    {
        run = pacedRun();
        if (!run.realtime)
            std::cout << "note: the audio thread ran time-sharing (no right to realtime scheduling here)\n";
        if (run.missed == 0 && run.entryWaitTimeouts == 0)
            break;
        std::cout << "run " << attempt << ": " << run.missed << " missed deadline(s), " << run.entryWaitTimeouts
                  << " entry wait timeout(s) in " << run.handedOff << " blocks handed off\n";
    }

    EXPECT_GT (run.handedOff, 300);
    EXPECT_EQ (run.missed, 0);
    EXPECT_EQ (run.entryWaitTimeouts, 0);
}
