// The worker hand-off as a host's audio thread meets it: 48 kHz stereo, AMP at a LOAD step, each
// block started on its real-time deadline (paced), with several ways of running the block
// compared in ONE run. Each way has its own engine (and its own worker); they take turns in
// segments of a few seconds, round after round, so that what other programs do to the machine
// falls on every way alike. Reports, per way: the CPU time of the audio thread and of the worker
// per block (as a share of the period), the wall time per block (median, p99.9, max), blocks
// handed off, missed deadlines and blocks passed through because the worker was still busy.
//
//   taskset -c 6,7 build/bench/t46_handoff_paced
//   taskset -c 6,7 build/bench/t46_handoff_paced --blocks 64 --amp on --load 5 --signal pluck
//       --ways one,always,spin5,gate0.4 --seconds 3 --rounds 10     (one line)
//
// Ways: "one" (no worker: the single-threaded road), "always" (every qualifying block handed off,
// the worker awaited on the futex at once), "spinN" (as always, watching the done flag for N us
// before sleeping), "gateX" (the gate's load threshold X with its payoff check), "default" (the
// shipped settings). Options: --blocks a,b  --amp on,off  --load 1..5  --signal noise|pluck  --rate Hz
// --seconds S per segment  --rounds R  --ways list.

#include "PacedSignals.h"

#include "engine/ModelConstantTable.h"
#include "engine/ValveEngine.h"
#include "engine/WetWorker.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
double kRate = PacedSignals::kRate; // --rate changes it: a higher rate makes every block heavier
using PacedSignals::Signal;

std::vector<std::string> splitList (const std::string& text)
{
    std::vector<std::string> items;
    std::string current;
    for (char c : text)
    {
        if (c == ',')
        {
            items.push_back (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    if (!current.empty())
        items.push_back (current);
    return items;
}

struct Options
{
    std::vector<int> blocks { 64, 256 };
    std::vector<std::string> amp { "on", "off" };
    int load = 1;
    std::string signal = "noise";
    double seconds = 3.0;
    int rounds = 8;
    std::vector<std::string> ways { "one", "always", "default" };
};

Options parseOptions (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--blocks" && hasValue)
        {
            o.blocks.clear();
            for (const auto& b : splitList (argv[++i]))
                o.blocks.push_back (std::clamp (std::atoi (b.c_str()), 1, 8192));
        }
        else if (a == "--amp" && hasValue)
            o.amp = splitList (argv[++i]);
        else if (a == "--rate" && hasValue)
            kRate = std::clamp (std::atof (argv[++i]), 22050.0, 99000.0);
        else if (a == "--load" && hasValue)
            o.load = std::clamp (std::atoi (argv[++i]), 1, 5);
        else if (a == "--signal" && hasValue)
            o.signal = argv[++i];
        else if (a == "--seconds" && hasValue)
            o.seconds = std::max (0.5, std::atof (argv[++i]));
        else if (a == "--rounds" && hasValue)
            o.rounds = std::max (1, std::atoi (argv[++i]));
        else if (a == "--ways" && hasValue)
            o.ways = splitList (argv[++i]);
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            std::exit (2);
        }
    }
    return o;
}

double threadCpuNs (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return static_cast<double> (t.tv_sec) * 1.0e9 + static_cast<double> (t.tv_nsec);
}

void sleepUntil (const timespec& deadline)
{
    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0)
    {
    }
}

timespec addNanos (timespec t, long long nanos)
{
    const long long total = t.tv_nsec + nanos;
    t.tv_sec += static_cast<time_t> (total / 1000000000LL);
    t.tv_nsec = static_cast<long> (total % 1000000000LL);
    return t;
}

// One way of running the blocks, with its own engine, worker and position in the signal.
struct Way
{
    std::string name;
    std::unique_ptr<WetWorker> worker;
    std::unique_ptr<ValveEngine> engine;
    clockid_t workerClock {};
    int position = 0;

    double audioCpuNs = 0.0, workerCpuNs = 0.0;
    long long blocks = 0;
    std::vector<double> wall; // per block, share of the period

    Way (const std::string& wayName, int blockSize, const EngineSettings& settings) : name (wayName)
    {
        engine = std::make_unique<ValveEngine>();
        engine->loadModelConstantTable (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize());
        if (name != "one")
        {
            worker = std::make_unique<WetWorker>();
            if (name == "always")
            {
                worker->gate.threshold = 0.0;
                worker->gate.checkPayoff = false;
            }
            else if (name.rfind ("spin", 0) == 0)
            {
                worker->gate.threshold = 0.0;
                worker->gate.checkPayoff = false;
                worker->doneSpinNs = static_cast<juce::int64> (std::atof (name.c_str() + 4) * 1000.0);
            }
            else if (name.rfind ("gate", 0) == 0)
                worker->gate.threshold = std::atof (name.c_str() + 4);
            else if (name != "default")
            {
                std::fprintf (stderr, "unknown way %s\n", name.c_str());
                std::exit (2);
            }
            worker->started = worker->startThread (juce::Thread::Priority::highest);
            while (worker->threadId.load() == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            pthread_getcpuclockid (reinterpret_cast<pthread_t> (worker->getThreadId()), &workerClock);
            engine->setWorker (worker.get());
        }
        engine->prepare (kRate, blockSize, 2, settings);
    }

    ~Way()
    {
        if (worker != nullptr)
        {
            worker->signalThreadShouldExit();
            worker->wake.set();
            worker->stopThread (-1);
        }
    }

    // The worker copies the audio thread's scheduling, as the plug-in's timer does.
    void align()
    {
        if (worker != nullptr)
            worker->scheduling.sync (worker->audioThreadId.load(), worker->threadId.load());
    }

    int missed() const { return worker == nullptr ? 0 : worker->deadlinesMissed.load(); }
    int passed() const { return worker == nullptr ? 0 : worker->entryWaitTimeouts.load(); }
    int handedOff() const { return worker == nullptr ? 0 : worker->handOffBlocks.load(); }
};

void runSegment (Way& way, const Signal& signal, int blockSize, int numBlocks, const EngineSettings& settings)
{
    const clockid_t audioClock = []
    {
        clockid_t c {};
        pthread_getcpuclockid (pthread_self(), &c);
        return c;
    }();
    std::array<std::vector<float>, 2> io { std::vector<float> (static_cast<size_t> (blockSize)),
                                           std::vector<float> (static_cast<size_t> (blockSize)) };
    float* channels[2] = { io[0].data(), io[1].data() };
    const int frames = static_cast<int> (signal[0].size());
    const long long periodNs = static_cast<long long> (blockSize / kRate * 1e9);

    const double workerStart = way.worker != nullptr ? threadCpuNs (way.workerClock) : 0.0;
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    for (int b = 0; b < numBlocks; ++b)
    {
        if (way.position + blockSize > frames)
            way.position = 0;
        for (size_t ch = 0; ch < 2; ++ch)
            std::copy_n (signal[ch].begin() + way.position, blockSize, io[ch].begin());
        way.position += blockSize;

        deadline = addNanos (deadline, periodNs);
        sleepUntil (deadline);
        const double cpu0 = threadCpuNs (audioClock);
        const auto t0 = std::chrono::steady_clock::now();
        way.engine->process (channels, 2, blockSize, settings);
        const auto t1 = std::chrono::steady_clock::now();
        way.audioCpuNs += threadCpuNs (audioClock) - cpu0;
        way.wall.push_back (std::chrono::duration<double, std::nano> (t1 - t0).count() /
                            static_cast<double> (periodNs));
        ++way.blocks;
    }
    if (way.worker != nullptr)
        way.workerCpuNs += threadCpuNs (way.workerClock) - workerStart;
}

void runConfiguration (const Options& o, const Signal& signal, int blockSize, bool ampOn)
{
    EngineSettings settings;
    settings.ampOn = ampOn;
    settings.loadStep = o.load;
    settings.matchOn = true;

    std::vector<std::unique_ptr<Way>> ways;
    for (const auto& name : o.ways)
        ways.push_back (std::make_unique<Way> (name, blockSize, settings));

    // A first block tells each worker which thread is the audio thread; then its scheduling
    // follows, and a second of audio settles the switches and fades.
    const int settleBlocks = static_cast<int> (kRate / blockSize);
    for (auto& way : ways)
    {
        runSegment (*way, signal, blockSize, 1, settings);
        way->align();
        runSegment (*way, signal, blockSize, settleBlocks, settings);
    }
    const std::vector<int> handedBefore = [&]
    {
        std::vector<int> v;
        for (auto& w : ways)
            v.push_back (w->handedOff());
        return v;
    }();
    for (auto& way : ways)
    {
        way->audioCpuNs = way->workerCpuNs = 0.0;
        way->blocks = 0;
        way->wall.clear();
    }

    const int segmentBlocks = std::max (1, static_cast<int> (o.seconds * kRate / blockSize));
    for (int round = 0; round < o.rounds; ++round)
        for (size_t k = 0; k < ways.size(); ++k)
            // Each round starts with a different way, so none always follows the same neighbour.
            runSegment (*ways[(k + static_cast<size_t> (round)) % ways.size()], signal, blockSize, segmentBlocks,
                        settings);

    std::printf ("block %d, AMP %s, LOAD %d, %s, %d rounds of %.1f s\n", blockSize, ampOn ? "on" : "off", o.load,
                 o.signal.c_str(), o.rounds, o.seconds);
    std::printf ("  %-10s %9s %9s %9s %9s %9s %9s %9s %7s %6s\n", "way", "cpuAudio", "cpuWorker", "cpuBoth", "median",
                 "p99.9", "max", "handedOff", "missed", "passed");
    for (size_t k = 0; k < ways.size(); ++k)
    {
        auto& w = *ways[k];
        const double periodNs = blockSize / kRate * 1e9;
        const double blocks = static_cast<double> (std::max (1LL, w.blocks));
        std::sort (w.wall.begin(), w.wall.end());
        auto at = [&] (double q)
        { return w.wall[std::min (w.wall.size() - 1, static_cast<size_t> (q * static_cast<double> (w.wall.size())))]; };
        std::printf ("  %-10s %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %8.1f%% %7d %6d\n", w.name.c_str(),
                     w.audioCpuNs / blocks / periodNs, w.workerCpuNs / blocks / periodNs,
                     (w.audioCpuNs + w.workerCpuNs) / blocks / periodNs, at (0.5), at (0.999), w.wall.back(),
                     100.0 * (w.handedOff() - handedBefore[k]) / blocks, w.missed(), w.passed());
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
    std::printf ("%.0f Hz stereo, paced, MATCH on, %s scheduling\n", kRate, realtime ? "SCHED_FIFO" : "normal");

    const int frames = static_cast<int> (std::max (20.0, o.seconds * 2.0) * kRate);
    const Signal signal = o.signal == "pluck" ? PacedSignals::pluckedNotes (frames) : PacedSignals::pinkNoise (frames);
    for (int blockSize : o.blocks)
        for (const auto& amp : o.amp)
            runConfiguration (o, signal, blockSize, amp == "on");
    return 0;
}
