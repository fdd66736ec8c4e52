// Per-block processing time of the full chain (tone circuit, LOAD, AMP) on one thread, with every
// qualifying block handed to the worker, and as the shipped gate decides, as a fraction of the
// block's real-time period: median, 99.9th percentile and worst block, and the CPU time both
// threads spent per block (the hand-off pays only when its waking and waiting cost less than the
// work it moves). Run with realtime scheduling where the process may take it, as hosts do. For
// the same comparison paced like a host and interleaved, see bench/paced/HandOffPacedRun.cpp.
//
//   build/bench/t46_bench --benchmark_filter=HandOff

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// The processor writes its startup preset and settings under the user's folders: the benchmark
// gives it a throw-away home instead of the real one.
void isolateHomeOnce()
{
    static const bool done = []
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("t46-bench-home-", "", false);
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        return true;
    }();
    juce::ignoreUnused (done);
}

// CPU time of the calling thread, in nanoseconds.
double threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1.0e9 + static_cast<double> (t.tv_nsec);
}

// CPU time of another thread of this process by its kernel id, in nanoseconds; 0 without one.
double taskCpuNs (int threadId)
{
    if (threadId <= 0)
        return 0.0;
    std::ifstream stat ("/proc/self/task/" + std::to_string (threadId) + "/schedstat");
    double onCpuNs = 0.0;
    stat >> onCpuNs;
    return onCpuNs;
}

void setParameter (PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void handOffBlocks (benchmark::State& state)
{
    isolateHomeOnce();
    static juce::ScopedJuceInitialiser_GUI juce;

    const int blockSize = static_cast<int> (state.range (0));
    // 0: one thread (no worker); 1: every qualifying block handed off; 2: the shipped gate, which
    // hands off only heavy blocks that two threads finish sooner.
    const auto road = state.range (1);

    // Realtime like a host's audio thread, when allowed; the worker is then aligned to it.
    sched_param param {};
    param.sched_priority = 70;
    const bool realtime = sched_setscheduler (0, SCHED_FIFO, &param) == 0;

    auto p = std::make_unique<PluginProcessor>();
    p->setRateAndBufferSizeDetails (kRate, blockSize);
    p->prepareToPlay (kRate, blockSize);
    setParameter (*p, ParamIDs::amp, 1.0f);
    setParameter (*p, ParamIDs::load, 3.0f);
    if (road == 0)
    {
        const juce::ScopedLock sl (p->priorityLock);
        p->stopWorker();
    }
    else if (road == 1)
    {
        p->wetWorker.gate.threshold = 0.0;
        p->wetWorker.gate.checkPayoff = false;
    }

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    long long sampleClock = 0;
    auto fill = [&]
    {
        for (int i = 0; i < blockSize; ++i, ++sampleClock)
        {
            const double t = static_cast<double> (sampleClock) / kRate;
            block.setSample (0, i, static_cast<float> (0.3 * std::sin (2.0 * M_PI * 220.0 * t)));
            block.setSample (1, i, static_cast<float> (0.3 * std::sin (2.0 * M_PI * 330.0 * t)));
        }
    };

    for (int i = 0; i < 8; ++i)
    {
        fill();
        p->processBlock (block, midi);
        p->trySyncWorkerPriority();
    }

    const double periodNs = blockSize / kRate * 1.0e9;
    std::vector<double> fractions;
    fractions.reserve (1 << 16);
    double audioCpuNs = 0.0;
    const double workerCpuStartNs = taskCpuNs (p->wetWorker.threadId.load());
    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        const double cpuStartNs = threadCpuNs();
        const auto start = std::chrono::steady_clock::now();
        p->processBlock (block, midi);
        const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start);
        audioCpuNs += threadCpuNs() - cpuStartNs;
        fractions.push_back (elapsed.count() / periodNs);
    }
    const double workerCpuNs = taskCpuNs (p->wetWorker.threadId.load()) - workerCpuStartNs;
    const double blocks = static_cast<double> (std::max<size_t> (1, fractions.size()));

    std::sort (fractions.begin(), fractions.end());
    auto at = [&] (double q)
    {
        return fractions[std::min (fractions.size() - 1,
                                   static_cast<size_t> (q * static_cast<double> (fractions.size())))];
    };
    state.counters["median"] = at (0.5);
    state.counters["p99.9"] = at (0.999);
    state.counters["max"] = fractions.back();
    state.counters["handedOff"] = static_cast<double> (p->wetWorker.handOffBlocks.load());
    state.counters["missed"] =
        static_cast<double> (p->wetWorker.deadlinesMissed.load() + p->wetWorker.entryWaitTimeouts.load());
    // CPU per block as a fraction of the block's period: the audio thread's, the worker's, both.
    state.counters["cpuAudio"] = audioCpuNs / blocks / periodNs;
    state.counters["cpuWorker"] = workerCpuNs / blocks / periodNs;
    state.counters["cpuBoth"] = (audioCpuNs + workerCpuNs) / blocks / periodNs;
    state.counters["realtime"] = realtime ? 1.0 : 0.0;

    p.reset();
    param.sched_priority = 0;
    sched_setscheduler (0, SCHED_OTHER, &param);
}
} // namespace

BENCHMARK (handOffBlocks)
    ->Name ("HandOffBlockTime")
    ->ArgNames ({ "block", "road" })
    ->ArgsProduct ({ { 64, 256, 1024 }, { 0, 1, 2 } })
    ->Iterations (5000)
    ->Unit (benchmark::kMicrosecond);
