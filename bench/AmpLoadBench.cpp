// Cost of the AMP power stage (with the loudspeaker network it drives) and of the LOAD stage,
// per host sample and channel at 48 kHz. Goal: AMP plus LOAD under 2 us per sample on average at
// moderate drive.
//
// Counters: us_per_sample is the average; worst_us the slowest single sample of one second of the
// signal, taken as the per-sample minimum over several identical passes (so that a pre-emption
// of the benchmark thread does not count as the model's cost), then the maximum over samples.

#include "engine/AmpPath.h"
#include "engine/LoadStage.h"
#include "engine/NetworkModel.h"
#include "engine/ValveStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;
constexpr int kWorstPasses = 5;
constexpr double kPi = 3.14159265358979323846;

// A chord of three partials with the given peak level (tone-stage volts): moderate 0.5, heavy 4
// (+18 dB: grid current and cut-off on most peaks).
std::vector<double> makeSignal (double peak)
{
    std::vector<double> s ((size_t)kRate);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = (double)i / kRate;
        s[i] =
            peak / 2.2 *
            (std::sin (2 * kPi * 110 * t) + 0.8 * std::sin (2 * kPi * 440 * t) + 0.4 * std::sin (2 * kPi * 1700 * t));
    }
    return s;
}

enum class Part
{
    amp,
    load,
    loadUnheard, // the LOAD stage while the power stage plays alone: its network in its shadow
    both
};

struct Channel
{
    ValveStage stage;
    NetworkModel network;
    LoadStage load { kRate, 4, 1 };

    Channel()
    {
        stage.prepare (kRate);
        stage.feedbackGain = ampFeedbackGainForStep (1);
        network.setSampleRate (kRate);
        network.design();
        network.requestStep (1);
        network.applyPendingChange();
        network.ramp = 1.0;
        load.reset();
    }

    template <Part part>
    double process (double y) noexcept
    {
        if constexpr (part == Part::amp)
            return processAmpSample (network, stage, y, 1);
        else if constexpr (part == Part::load)
            return load.process (y);
        else if constexpr (part == Part::loadUnheard)
        {
            load.advance (y);
            return load.delayedInput();
        }
        else
        {
            // As the wet job runs them: LOAD first, the AMP path on its delayed input.
            const double c = load.process (y);
            return c + processAmpSample (network, stage, load.delayedInput(), 1);
        }
    }
};

template <Part part>
double worstSampleMicros (const std::vector<double>& signal)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> best (signal.size(), std::numeric_limits<double>::max());
    double sink = 0.0;
    for (int pass = 0; pass < kWorstPasses; ++pass)
    {
        auto ch = std::make_unique<Channel>();
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const auto t0 = clock::now();
            sink += ch->process<part> (signal[i]);
            const auto t1 = clock::now();
            best[i] = std::min (best[i], std::chrono::duration<double, std::micro> (t1 - t0).count());
        }
    }
    benchmark::DoNotOptimize (sink);
    return *std::max_element (best.begin(), best.end());
}

template <Part part>
void run (benchmark::State& state)
{
    const auto signal = makeSignal (state.range (0) == 0 ? 0.5 : 4.0);
    auto ch = std::make_unique<Channel>();
    size_t pos = 0;
    double sink = 0.0;

    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            sink += ch->process<part> (signal[pos]);
            pos = pos + 1 == signal.size() ? 0 : pos + 1;
        }
        benchmark::DoNotOptimize (sink);
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
    state.counters["us_per_sample"] = benchmark::Counter ((double)state.iterations() * kBlock * 1e-6,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_us"] = worstSampleMicros<part> (signal);
}

// The first heard sample after a stretch unheard: the network restored and replayed into the
// down-samplers. Each iteration is one such sample after 1,000 to 1,127 unheard ones, so that the
// replay's length (it depends on where the shadow's blocks end) takes all its values and worst_us
// holds the longest.
void loadHeardAgain (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const auto signal = makeSignal (0.5);
    auto ch = std::make_unique<Channel>();
    size_t pos = 0;
    double sink = 0.0, total = 0.0, worst = 0.0;
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 1000 + round % LoadStage::kShadowBlock; ++i)
        {
            ch->load.advance (signal[pos]);
            pos = pos + 1 == signal.size() ? 0 : pos + 1;
        }
        ++round;
        state.ResumeTiming();
        const auto t0 = clock::now();
        sink += ch->load.process (signal[pos]);
        const double us = std::chrono::duration<double, std::micro> (clock::now() - t0).count();
        total += us;
        worst = std::max (worst, us);
        pos = pos + 1 == signal.size() ? 0 : pos + 1;
    }
    benchmark::DoNotOptimize (sink);
    state.counters["us_per_replay"] = total / (double)std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["worst_us"] = worst;
}

// The unheard sample that starts the shadow with a LOAD design it has no transition for: the block
// transition built from the network (about one impulse run through the up-sampler and the network).
// Each iteration changes the LOAD step under the AMP, as the knob does, and times that sample.
void loadShadowBuild (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const auto signal = makeSignal (0.5);
    auto ch = std::make_unique<Channel>();
    size_t pos = 0;
    const auto next = [&]
    {
        const double x = signal[pos];
        pos = pos + 1 == signal.size() ? 0 : pos + 1;
        return x;
    };
    double total = 0.0, worst = 0.0;
    int step = 1;
    for (auto _ : state)
    {
        step = step == 1 ? 2 : 1;
        ch->load.setLoadStep (step);
        ch->load.advance (next());
        ch->load.takeLoadChangeAtOnce(); // ends the shadow; the real network runs a while first
        for (;;)
        {
            const auto t0 = clock::now();
            ch->load.advance (next());
            const double us = std::chrono::duration<double, std::micro> (clock::now() - t0).count();
            if (ch->load.isShadowing())
            {
                total += us;
                worst = std::max (worst, us);
                break;
            }
        }
    }
    state.counters["us_per_build"] = total / (double)std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["worst_us"] = worst;
}
} // namespace

// Argument 0: moderate drive, 1: heavy drive.
BENCHMARK (run<Part::amp>)->Name ("AmpStagePerSample")->Arg (0)->Arg (1);
BENCHMARK (run<Part::load>)->Name ("LoadStagePerSample")->Arg (0)->Arg (1);
BENCHMARK (run<Part::loadUnheard>)->Name ("LoadStageUnheardPerSample")->Arg (0);
BENCHMARK (loadHeardAgain)->Name ("LoadStageHeardAgain");
BENCHMARK (loadShadowBuild)->Name ("LoadStageShadowBuild");
BENCHMARK (run<Part::both>)->Name ("AmpPlusLoadPerSample")->Arg (0)->Arg (1);
