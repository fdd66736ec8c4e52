// Cost of the tone circuit per host sample and channel: steady controls and controls gliding, at
// 48 kHz (4x oversampling) and 96 kHz (2x), for each circuit type. Goal: steady state under
// 1.5 microseconds per sample per channel. Run: build/bench/t46_bench --benchmark_filter=Tone
#include "engine/ModelConstantTable.h"
#include "engine/ToneCircuit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kBlock = 512;

std::vector<double> testSignal (double rate)
{
    // Music-like level: a few partials, peaks around -12 dBFS.
    std::vector<double> x (static_cast<size_t> (rate)); // one second, looped
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        x[i] = 0.15 * std::sin (2 * M_PI * 110 * t) + 0.08 * std::sin (2 * M_PI * 440 * t) +
               0.03 * std::sin (2 * M_PI * 3100 * t);
    }
    return x;
}

ModelSettings knobs (double bass, double treble)
{
    ModelSettings s;
    s.bass = bass;
    s.treble = treble;
    return s;
}

ToneCircuit makeCircuit (int type, double rate)
{
    static const auto table = ModelConstantTable::fromEmbedded();
    ToneCircuit c;
    c.setParameters (table.constants.data());
    c.setValveType (type);
    c.prepare (rate);
    c.setControls (knobs (0.4, -0.3));
    return c;
}

// Arguments: valve type, host rate, gliding (0/1). Reports ns per host sample.
void toneCircuit (benchmark::State& state)
{
    const int type = static_cast<int> (state.range (0));
    const double rate = static_cast<double> (state.range (1));
    const bool gliding = state.range (2) != 0;
    auto circuit = makeCircuit (type, rate);
    const auto signal = testSignal (rate);
    size_t pos = 0;
    int block = 0;
    double sink = 0.0;
    for (auto _ : state)
    {
        if (gliding)
        {
            // A knob turned continuously: a new 5 ms glide starts every block, so every sample
            // of the block rebuilds the network.
            const double v = std::sin (0.01 * ++block);
            circuit.setControlsRamped (knobs (v, -v), 0.0);
        }
        for (int i = 0; i < kBlock; ++i)
        {
            sink += circuit.processSample (signal[pos]);
            pos = pos + 1 == signal.size() ? 0 : pos + 1;
        }
    }
    benchmark::DoNotOptimize (sink);
    state.SetItemsProcessed (state.iterations() * kBlock);
    // Seconds per host sample (shown with an SI prefix, e.g. "420n").
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (state.iterations() * kBlock),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void toneArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({"type", "rate", "glide"});
    for (int glide : {0, 1})
        for (int rate : {48000, 96000})
            for (int type : {0, 1, 2})
                b->Args ({type, rate, glide});
}
} // namespace

BENCHMARK (toneCircuit)->Apply (toneArguments)->Unit (benchmark::kMicrosecond);
