// The AMP path as a host runs it: 48 kHz stereo in blocks of 256 samples on one thread, each block
// started at its real-time deadline (paced), over 60 s of pink noise at -18 dBFS RMS and of a
// 0 dBFS-peak plucked-string signal, with the AMP on at every LOAD step. Records each block's
// processing time as a fraction of the block period and the power stage's work (model evaluations
// and valve-law calls per solve and per block).
//
//   build/bench/t46_amp_paced                 paced, 60 s per run, both signals, steps 1..5
//   build/bench/t46_amp_paced --unpaced --seconds 10 --steps 1,3 --signals pluck
//   taskset -c 5 build/bench/t46_amp_paced    pinned to one core, as the README's figures were taken
//   build/bench/t46_amp_paced --cpu-time      the thread's own CPU time per block instead of the wall
//                                             clock: on a machine shared with other work, time spent
//                                             waiting for the core does not count
//
// Goal: the longest block under half the period. Options: --seconds N, --steps a,b,..,
// --signals noise,pluck, --no-match (MATCH is on by default), --unpaced, --cpu-time, --worst N (prints
// the N slowest blocks of each run with their work).

#include "PacedSignals.h"
#include "engine/ModelConstantTable.h"
#include "engine/ValveEngine.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using PacedSignals::kRate;
using PacedSignals::pinkNoise;
using PacedSignals::pluckedNotes;
using PacedSignals::Signal;
constexpr int kBlock = 256;

struct Options
{
    double seconds = 60.0;
    std::vector<int> steps { 1, 2, 3, 4, 5 };
    std::vector<std::string> signals { "noise", "pluck" };
    bool match = true;
    bool paced = true;
    bool cpuTime = false;
    int worst = 0;
};

std::vector<std::string> splitList (const char* text)
{
    std::vector<std::string> items;
    std::string current;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == ',')
        {
            items.push_back (current);
            current.clear();
        }
        else
        {
            current += *c;
        }
    }
    if (!current.empty())
        items.push_back (current);
    return items;
}

Options parseOptions (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seconds" && hasValue)
            o.seconds = std::max (1.0, std::atof (argv[++i]));
        else if (a == "--steps" && hasValue)
        {
            o.steps.clear();
            for (const auto& s : splitList (argv[++i]))
                o.steps.push_back (std::clamp (std::atoi (s.c_str()), 1, 5));
        }
        else if (a == "--signals" && hasValue)
            o.signals = splitList (argv[++i]);
        else if (a == "--no-match")
            o.match = false;
        else if (a == "--unpaced")
            o.paced = false;
        else if (a == "--cpu-time")
            o.cpuTime = true;
        else if (a == "--worst" && hasValue)
            o.worst = std::max (0, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            std::exit (2);
        }
    }
    return o;
}

struct BlockRecord
{
    double fraction = 0; // processing time / block period
    long long evaluations = 0;
    long long lawCalls = 0;
    long long searches = 0;
    int index = 0;
};

struct Totals
{
    long long solves = 0, evaluations = 0, lawCalls = 0, searches = 0, unconverged = 0;
    int peakEvaluations = 0, peakLawCalls = 0;
    long long atStart = 0, atFirstStep = 0, atLaterStep = 0, afterCutBack = 0;
    std::array<long long, ValveStage::SolverWork::kStartErrorDecades> startError {};
};

Totals workOf (const ValveEngine& engine)
{
    Totals t;
    for (int ch = 0; ch < engine.getNumChannels(); ++ch)
    {
        const auto& w = engine.getChain (ch).getValveStage().getSolverWork();
        t.solves += w.solves;
        t.evaluations += w.evaluations;
        t.lawCalls += w.lawCalls;
        t.searches += w.searches;
        t.unconverged += w.unconverged;
        t.peakEvaluations = std::max (t.peakEvaluations, w.peakEvaluations);
        t.peakLawCalls = std::max (t.peakLawCalls, w.peakLawCalls);
        t.atStart += w.atStart;
        t.atFirstStep += w.atFirstStep;
        t.atLaterStep += w.atLaterStep;
        t.afterCutBack += w.afterCutBack;
        for (size_t d = 0; d < t.startError.size(); ++d)
            t.startError[d] += w.startError[d];
    }
    return t;
}

void sleepUntil (const timespec& deadline)
{
    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0)
    {
    }
}

// Nanoseconds on the chosen clock: the wall (monotonic) clock, or the CPU time this thread has used.
long long clockNanos (bool cpuTime)
{
    timespec t {};
    clock_gettime (cpuTime ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
    return static_cast<long long> (t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec addNanos (timespec t, long long nanos)
{
    const long long total = t.tv_nsec + nanos;
    t.tv_sec += static_cast<time_t> (total / 1000000000LL);
    t.tv_nsec = static_cast<long> (total % 1000000000LL);
    return t;
}

void runOne (const Options& o, const std::string& signalName, const Signal& signal, int step)
{
    EngineSettings settings;
    settings.ampOn = true;
    settings.loadStep = step;
    settings.matchOn = o.match;

    auto engine = std::make_unique<ValveEngine>();
    engine->loadModelConstantTable (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize());
    engine->prepare (kRate, kBlock, 2, settings);

    const int frames = static_cast<int> (signal[0].size()) / kBlock * kBlock;
    std::array<std::vector<float>, 2> io { std::vector<float> (kBlock), std::vector<float> (kBlock) };
    float* channels[2] = { io[0].data(), io[1].data() };
    auto feed = [&] (int start)
    {
        for (size_t ch = 0; ch < 2; ++ch)
            std::copy_n (signal[ch].begin() + start, kBlock, io[ch].begin());
    };

    // A quarter of a second of silence first, so that the switches settle without the signal.
    std::fill (io[0].begin(), io[0].end(), 0.0f);
    std::fill (io[1].begin(), io[1].end(), 0.0f);
    for (int i = 0; i < static_cast<int> (0.25 * kRate) / kBlock; ++i)
        engine->process (channels, 2, kBlock, settings);

    const long long periodNs = static_cast<long long> (kBlock / kRate * 1e9);
    std::vector<BlockRecord> blocks;
    blocks.reserve (static_cast<size_t> (frames / kBlock));
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    double sink = 0.0;
    Totals before = workOf (*engine);

    for (int start = 0, index = 0; start < frames; start += kBlock, ++index)
    {
        feed (start);
        if (o.paced)
        {
            deadline = addNanos (deadline, periodNs);
            sleepUntil (deadline);
        }
        const long long t0 = clockNanos (o.cpuTime);
        engine->process (channels, 2, kBlock, settings);
        const long long t1 = clockNanos (o.cpuTime);
        sink += io[0][kBlock - 1];

        const Totals after = workOf (*engine);
        BlockRecord r;
        r.fraction = static_cast<double> (t1 - t0) / static_cast<double> (periodNs);
        r.evaluations = after.evaluations - before.evaluations;
        r.lawCalls = after.lawCalls - before.lawCalls;
        r.searches = after.searches - before.searches;
        r.index = index;
        blocks.push_back (r);
        before = after;
    }

    const Totals total = workOf (*engine);
    std::vector<double> fractions;
    double sum = 0.0;
    long long peakBlockEvaluations = 0, peakBlockLaws = 0;
    int over = 0, overHalf = 0;
    for (const auto& b : blocks)
    {
        fractions.push_back (b.fraction);
        sum += b.fraction;
        peakBlockEvaluations = std::max (peakBlockEvaluations, b.evaluations);
        peakBlockLaws = std::max (peakBlockLaws, b.lawCalls);
        over += b.fraction > 1.0 ? 1 : 0;
        overHalf += b.fraction > 0.5 ? 1 : 0;
    }
    std::sort (fractions.begin(), fractions.end());
    auto at = [&] (double q)
    {
        return fractions[std::min (fractions.size() - 1,
                                   static_cast<size_t> (q * static_cast<double> (fractions.size())))];
    };
    const double solves = static_cast<double> (std::max (1LL, total.solves));

    std::printf ("%-6s LOAD %d  mean %.3f  median %.3f  p99 %.3f  p99.9 %.3f  max %.3f  >0.5: %d  >1: %d | "
                 "eval/solve %.2f (peak %d, block peak %lld)  laws/solve %.1f (peak %d, block peak %lld)  "
                 "searches %.4f%% unconverged %lld%s\n",
                 signalName.c_str(), step, sum / static_cast<double> (blocks.size()), at (0.5), at (0.99), at (0.999),
                 fractions.back(), overHalf, over, static_cast<double> (total.evaluations) / solves,
                 total.peakEvaluations, peakBlockEvaluations, static_cast<double> (total.lawCalls) / solves,
                 total.peakLawCalls, peakBlockLaws, 100.0 * static_cast<double> (total.searches) / solves,
                 total.unconverged, sink == 12345.678 ? " " : "");

    // Where the solves ended and how far their starts lay from the solution, for the whole run
    // including its quarter second of settling.
    auto share = [&] (long long n) { return 100.0 * static_cast<double> (n) / solves; };
    std::printf (
        "       Newton ended: at start %.1f%%  first step %.1f%%  later steps %.1f%%  after a cut-back %.1f%%  "
        "search %.2f%%\n       start's scaled error by decade (<1, 1-10, ..., >=1e6):",
        share (total.atStart), share (total.atFirstStep), share (total.atLaterStep), share (total.afterCutBack),
        share (total.searches));
    for (const auto n : total.startError)
        std::printf (" %.1f%%", share (n));
    std::printf ("\n");

    if (o.worst > 0)
    {
        auto sorted = blocks;
        std::sort (sorted.begin(), sorted.end(),
                   [] (const BlockRecord& a, const BlockRecord& b) { return a.fraction > b.fraction; });
        for (int i = 0; i < std::min (o.worst, static_cast<int> (sorted.size())); ++i)
            std::printf (
                "    block %5d at %6.2f s: %.3f of the period, %lld evaluations, %lld law calls, %lld searches\n",
                sorted[static_cast<size_t> (i)].index, sorted[static_cast<size_t> (i)].index * kBlock / kRate,
                sorted[static_cast<size_t> (i)].fraction, sorted[static_cast<size_t> (i)].evaluations,
                sorted[static_cast<size_t> (i)].lawCalls, sorted[static_cast<size_t> (i)].searches);
    }
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    const Options o = parseOptions (argc, argv);

    sched_param param {};
    param.sched_priority = 70;
    const bool realtime = sched_setscheduler (0, SCHED_FIFO, &param) == 0;
    std::printf ("48 kHz stereo, block %d, %s, %.0f s per run, MATCH %s, %s scheduling, %s\n", kBlock,
                 o.paced ? "paced" : "unpaced", o.seconds, o.match ? "on" : "off", realtime ? "SCHED_FIFO" : "normal",
                 o.cpuTime ? "thread CPU time" : "wall clock");

    const int frames = static_cast<int> (o.seconds * kRate);
    for (const auto& name : o.signals)
    {
        const Signal signal = name == "noise" ? pinkNoise (frames) : pluckedNotes (frames);
        for (int step : o.steps)
            runOne (o, name, signal, step);
    }
    return 0;
}
