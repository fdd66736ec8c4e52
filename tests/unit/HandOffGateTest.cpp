// When a block is worth the second thread: the gate is fed measured times (here made up, so the
// decisions do not depend on the machine) and must hand off heavy passages only, ignore one
// stalled block, let go after the passage, see one figure whatever the block size, and stop
// handing off when the two threads do not finish sooner than one.

#include "engine/HandOffGate.h"
#include "support/PreparedProcessor.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Work in nanoseconds that takes `share` of the real-time period of n samples.
double workFor (double share, int n) { return share * n / kRate * 1.0e9; }

// Feeds one-thread blocks of n samples at the given shares; returns the decision after each.
std::vector<bool> feed (HandOffGate& gate, const std::vector<double>& shares, int n)
{
    std::vector<bool> decisions;
    for (double s : shares)
    {
        gate.noteBlock (workFor (s, n), n, kRate);
        decisions.push_back (gate.handOffPays());
    }
    return decisions;
}

std::vector<double> repeat (double share, int count)
{
    return std::vector<double> (static_cast<size_t> (count), share);
}

std::vector<double> join (std::vector<double> a, const std::vector<double>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (HandOffGate, HandsOffHeavyPassagesOnlyAndLetsGoAfterThem)
{
    struct Case
    {
        const char* name;
        int blockSize;
        std::vector<double> shares;
        bool expectedAfterLast;
    };
    const int second256 = static_cast<int> (kRate / 256); // blocks of 256 in one second
    const std::vector<Case> cases = {
        { "fresh gate", 256, {}, false },
        { "light blocks", 256, repeat (0.3, 400), false },
        { "just below the share", 256, repeat (0.49, 400), false },
        { "one heavy block", 256, repeat (0.6, 1), false },
        { "two heavy blocks", 256, repeat (0.6, 2), true },
        { "one stalled block among light ones", 256, join (join (repeat (0.2, 10), { 5.0 }), repeat (0.2, 2)), false },
        { "stalls every other block", 256, join (repeat (0.2, 10), { 5.0, 0.2, 5.0 }), true },
        // 0.6 falls below 0.5 after 2 s x ln (1.2) = 0.36 s.
        { "0.3 s after a heavy passage", 256, join (repeat (0.6, 20), repeat (0.1, second256 * 3 / 10)), true },
        { "0.5 s after a heavy passage", 256, join (repeat (0.6, 20), repeat (0.1, second256 / 2)), false },
        // The same work per sample in blocks of another size.
        { "two heavy blocks of 64", 64, repeat (0.6, 2), true },
        { "light blocks of 1024", 1024, repeat (0.3, 100), false },
        { "0.5 s after heavy blocks of 64", 64, join (repeat (0.6, 80), repeat (0.1, 375)), false },
        { "0.3 s after heavy blocks of 64", 64, join (repeat (0.6, 80), repeat (0.1, 225)), true },
    };

    for (const auto& c : cases)
    {
        HandOffGate gate;
        const auto decisions = feed (gate, c.shares, c.blockSize);
        EXPECT_EQ (decisions.empty() ? gate.handOffPays() : decisions.back(), c.expectedAfterLast) << c.name;
    }
}

TEST (HandOffGate, MeaninglessMeasurementsChangeNothing)
{
    HandOffGate gate;
    feed (gate, repeat (0.6, 3), 256);
    ASSERT_TRUE (gate.handOffPays());
    const double load = gate.getLoad();
    gate.noteBlock (workFor (0.1, 256), 0, kRate);
    gate.noteBlock (workFor (0.1, 256), 256, 0.0);
    gate.noteBlock (std::numeric_limits<double>::quiet_NaN(), 256, kRate);
    gate.noteBlock (-1.0, 256, kRate);
    EXPECT_EQ (gate.getLoad(), load);

    gate.reset();
    EXPECT_FALSE (gate.handOffPays()) << "a new preparation starts on one thread";
}

TEST (HandOffGate, StopsHandingOffWhenTwoThreadsAreNoFasterAndTriesAgainLater)
{
    struct Case
    {
        const char* name;
        double wallPerWork; // the hand-off's time over the one-thread work
        int missedEvery;    // every so many blocks the worker misses (wall 3x the work); 0 never
        bool keepsHandingOff;
    };
    const Case cases[] = {
        { "halves the time", 0.55, 0, true },
        { "saves a quarter", 0.75, 0, true },
        { "an occasional miss among paying blocks", 0.6, 50, true },
        { "saves nothing", 1.0, 0, false },
        { "slower than one thread", 1.3, 0, false },
        { "a miss every other block", 0.6, 2, false },
    };
    constexpr int n = 256;
    const int tenSeconds = static_cast<int> (HandOffGate::kRetrySeconds * kRate / n);

    for (const auto& c : cases)
    {
        HandOffGate gate;
        feed (gate, repeat (0.7, 3), n);
        ASSERT_TRUE (gate.handOffPays()) << c.name;

        int handedOff = 0;
        int firstRefusal = -1;
        int retriedAfter = -1; // blocks on one thread before the next hand-off
        for (int block = 0; block < 3 * tenSeconds && retriedAfter < 0; ++block)
        {
            if (!gate.handOffPays())
            {
                if (firstRefusal < 0)
                    firstRefusal = block;
                gate.noteBlock (workFor (0.7, n), n, kRate);
                continue;
            }
            if (firstRefusal >= 0)
            {
                retriedAfter = block - firstRefusal;
                break;
            }
            ++handedOff;
            const bool missed = c.missedEvery > 0 && block % c.missedEvery == c.missedEvery - 1;
            const double work = workFor (0.7, n);
            gate.noteHandOff (work, work * (missed ? 3.0 : c.wallPerWork), n, kRate);
        }

        if (c.keepsHandingOff)
        {
            EXPECT_EQ (firstRefusal, -1) << c.name << ": refused after " << handedOff << " blocks";
            continue;
        }
        // Refused soon, then ten seconds of audio on one thread, then tried again while the
        // blocks stay heavy.
        EXPECT_GE (firstRefusal, 1) << c.name;
        EXPECT_LT (firstRefusal, 100) << c.name << ": the refusal came late";
        EXPECT_NEAR (retriedAfter, tenSeconds, 2) << c.name;
    }
}

TEST (HandOffGate, PayoffCheckCanBeSwitchedOffForTheTwoThreadRoad)
{
    HandOffGate gate;
    gate.threshold = 0.0;
    gate.checkPayoff = false;
    EXPECT_TRUE (gate.handOffPays()) << "threshold 0: even the first block";
    for (int block = 0; block < 1000; ++block)
        gate.noteHandOff (workFor (0.01, 64), workFor (0.05, 64), 64, kRate);
    EXPECT_TRUE (gate.handOffPays());
}

// The block road feeds the gate with what its blocks cost and follows its decision: with the
// default gate a fresh processor starts on one thread, and a threshold just above zero brings the
// worker in from the second timed block on.
TEST (HandOffGate, TheBlockRoadMeasuresItsBlocksAndFollowsTheDecision)
{
    using namespace TestEngine;
    auto p = makePrepared (kRate, 128, { { ParamIDs::amp, 1.0f }, { ParamIDs::load, 3.0f } });
    p->wetWorker.extraWaitNs = 2'000'000'000; // slow instrumented builds still finish in time
    p->wetWorker.gate.threshold = 1.0e9;      // never, until the threshold below
    ASSERT_TRUE (testwait::waitUntil ([&p] { return p->wetWorker.threadId.load() != 0; }));

    const auto input = stereoSignal (kRate, 128 * 40, 0.3f);
    juce::MidiBuffer midi;
    auto runBlocks = [&] (int first, int count)
    {
        for (int b = first; b < first + count; ++b)
        {
            juce::AudioBuffer<float> block (2, 128);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, b * 128, 128);
            p->processBlock (block, midi);
            if (b == 0)
                p->trySyncWorkerPriority(); // the worker learns the audio thread and aligns
        }
    };

    runBlocks (0, 10);
    EXPECT_EQ (p->wetWorker.handOffBlocks.load(), 0);
    EXPECT_GT (p->wetWorker.gate.getLoad(), 0.0) << "the one-thread blocks were measured";

    p->wetWorker.gate.threshold = 1.0e-9;
    p->wetWorker.gate.checkPayoff = false;
    runBlocks (10, 10);
    EXPECT_EQ (p->wetWorker.handOffBlocks.load(), 10);
}
