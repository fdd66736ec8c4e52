// The whole processBlock at 48 kHz stereo in host blocks of 256 samples, over 20 s of pink noise,
// in the set-ups a session uses most. Goals, as a real-time factor (processing time / audio time,
// one core): tone only under 0.08, the full chain (AMP, LOAD, MATCH) under 0.15, the full chain
// with BASS and TREBLE automated every block under 0.25.
//
// Counter rtf: CPU time of the timed passes divided by the audio time they processed.
// Instructions per sample: run one set-up under callgrind, collecting only inside measuredPass:
//   valgrind --tool=callgrind --toggle-collect='*measuredPass*' build/bench/t46_bench
//       --benchmark_filter=Processor/ToneOnly --benchmark_min_time=0.01
// (with T46_BENCH_SECONDS=2 to keep the run short), then divide the total Ir by iterations x
// the frames of one pass (96,000 for 2 s).

#include "processor/PluginProcessor.h"
#include "support/PinkFilter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// 20 s of audio per pass; T46_BENCH_SECONDS shortens it for runs under callgrind.
int passFrames()
{
    static const int frames = []
    {
        const char* text = std::getenv ("T46_BENCH_SECONDS");
        const double seconds = text != nullptr ? std::atof (text) : 20.0;
        return static_cast<int> (juce::jlimit (1.0, 60.0, seconds) * kRate) / kBlock * kBlock;
    }();
    return frames;
}

// Pink noise (a sum of first-order sections approximating -3 dB per octave), about -18 dBFS RMS,
// independent on the two sides.
const juce::AudioBuffer<float>& pinkNoise()
{
    static const juce::AudioBuffer<float> noise = []
    {
        const int frames = passFrames();
        juce::AudioBuffer<float> b (2, frames);
        juce::Random random (1770);
        for (int ch = 0; ch < 2; ++ch)
        {
            PinkFilter filter;
            for (int i = 0; i < frames; ++i)
            {
                const double pink = filter.next (random.nextDouble() * 2.0 - 1.0);
                b.setSample (ch, i, static_cast<float> (pink * 0.045));
            }
        }
        return b;
    }();
    return noise;
}

void set (PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

enum class Setup
{
    toneOnly,
    load15,
    ampMatch,
    ampMatchAutomated,
    midMode
};

std::unique_ptr<PluginProcessor> makeProcessor (Setup setup)
{
    auto p = std::make_unique<PluginProcessor>();
    p->setRateAndBufferSizeDetails (kRate, kBlock);
    p->prepareToPlay (kRate, kBlock);
    set (*p, ParamIDs::bass, 0.2f);
    set (*p, ParamIDs::treble, -0.1f);
    switch (setup)
    {
    case Setup::toneOnly:
        break;
    case Setup::load15:
        set (*p, ParamIDs::load, 2.0f); // "1.5"
        break;
    case Setup::ampMatch:
    case Setup::ampMatchAutomated:
        set (*p, ParamIDs::amp, 1.0f);
        set (*p, ParamIDs::load, 1.0f); // "0.7"
        set (*p, ParamIDs::match, 1.0f);
        break;
    case Setup::midMode:
        set (*p, ParamIDs::channelMode, 1.0f); // MID
        break;
    }
    return p;
}

// One pass over the 20 s of noise. Kept out of line so that callgrind can collect inside it only.
__attribute__ ((noinline)) double measuredPass (PluginProcessor& p, juce::AudioBuffer<float>& block,
                                                juce::MidiBuffer& midi, bool automate)
{
    const auto& noise = pinkNoise();
    double sink = 0.0;
    for (int start = 0, index = 0; start + kBlock <= passFrames(); start += kBlock, ++index)
    {
        if (automate)
        {
            // BASS and TREBLE sweep across their whole ranges, a new value every block.
            const double phase = 2.0 * M_PI * index / 375.0; // one cycle every 2 s
            set (p, ParamIDs::bass, static_cast<float> (std::sin (phase)));
            set (p, ParamIDs::treble, static_cast<float> (std::cos (1.3 * phase)));
        }
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, start, kBlock);
        p.processBlock (block, midi);
        sink += block.getSample (0, kBlock - 1);
    }
    return sink;
}

void processorBench (benchmark::State& state, Setup setup)
{
    auto p = makeProcessor (setup);
    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;

    // Half a second first, so that every switch has settled and MATCH has measured.
    const auto& noise = pinkNoise();
    for (int start = 0; start < static_cast<int> (0.5 * kRate); start += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, start, kBlock);
        p->processBlock (block, midi);
    }

    const bool automate = setup == Setup::ampMatchAutomated;
    for (auto _ : state)
        benchmark::DoNotOptimize (measuredPass (*p, block, midi, automate));

    const double audioSeconds = static_cast<double> (state.iterations()) * passFrames() / kRate;
    state.counters["rtf"] =
        benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (processorBench, ToneOnly, Setup::toneOnly)->Name ("Processor/ToneOnly")->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (processorBench, Load15, Setup::load15)->Name ("Processor/Load15")->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (processorBench, AmpLoad07Match, Setup::ampMatch)
    ->Name ("Processor/AmpLoad07Match")
    ->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (processorBench, AmpLoad07MatchBassTrebleAutomated, Setup::ampMatchAutomated)
    ->Name ("Processor/AmpLoad07MatchBassTrebleAutomated")
    ->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (processorBench, MidMode, Setup::midMode)->Name ("Processor/MidMode")->Unit (benchmark::kSecond);
