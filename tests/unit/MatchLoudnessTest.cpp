// MATCH through the whole processor: with MATCH on, pink noise comes out as loud as it went in,
// whatever the controls do to it, as a loudness meter of the broadcast kind (K-weighted, gated)
// hears it. The correction stops at 24 dB and glides in over half a second.

#include "support/LoudnessMeter.h"
#include "support/PreparedProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace TestEngine;

namespace
{
constexpr double kRate = 48000.0;

// Independent pink noise on each side, about -20 LUFS, limited to the audio band: MATCH, like a
// listener, weighs 20 Hz to 20 kHz. (The K-weighting does not fall above 20 kHz, so noise reaching
// 24 kHz with TREBLE fully up reads some 1.2 dB louder than MATCH hears it.)
juce::AudioBuffer<float> pinkNoise (int samples, int seed) { return TestSignals::pinkNoise (kRate, samples, seed); }

using LoudnessMeter::integratedLoudness;

struct LoudnessCase
{
    const char* name;
    float bass, treble, shelf, source, inputDb, outputDb, load, amp, circuit;
};

void PrintTo (const LoudnessCase& c, std::ostream* os) { *os << c.name; }

class MatchLoudness : public testing::TestWithParam<LoudnessCase>
{
};

// Ten seconds of noise with MATCH on from the start; the last four seconds are measured, once the
// analyser's smoothing has settled.
TEST_P (MatchLoudness, PinkNoiseKeepsItsLoudness)
{
    const auto& c = GetParam();
    const auto input = pinkNoise (static_cast<int> (10.0 * kRate), 1770);
    auto measureRise = [&] (bool match)
    {
        auto p = makePrepared (kRate, 512,
                               { { ParamIDs::bass, c.bass },
                                 { ParamIDs::treble, c.treble },
                                 { ParamIDs::shelf, c.shelf },
                                 { ParamIDs::source, c.source },
                                 { ParamIDs::inputDb, c.inputDb },
                                 { ParamIDs::outputDb, c.outputDb },
                                 { ParamIDs::load, c.load },
                                 { ParamIDs::amp, c.amp },
                                 { ParamIDs::circuit, c.circuit },
                                 { ParamIDs::match, match ? 1.0f : 0.0f } });
        const auto output = render (*p, input, 256);
        const int start = static_cast<int> (6.0 * kRate), length = static_cast<int> (4.0 * kRate);
        const int latency = p->getLatencySamples();
        return integratedLoudness (output, start, length) - integratedLoudness (input, start - latency, length);
    };

    const double without = measureRise (false);
    const double with = measureRise (true);
    // The setting really changes the loudness, so MATCH has something to undo.
    EXPECT_GT (std::abs (without), 2.0) << c.name;
    EXPECT_LT (std::abs (with), 1.0) << c.name << " (without MATCH " << without << " dB)";
}

INSTANTIATE_TEST_SUITE_P (
    FiveSettings, MatchLoudness,
    testing::Values (LoudnessCase { "all_up_1952", 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                     LoudnessCase { "all_down_1957", -1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },
                     LoudnessCase { "shelf_and_source_alt", 0.4f, -0.8f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f },
                     LoudnessCase { "input_up_output_down_load_7", -0.5f, 0.7f, 0.3f, 0.5f, 12.0f, -6.0f, 5.0f, 0.0f,
                                    0.0f },
                     LoudnessCase { "amp_on_load_0_7", 0.3f, 0.2f, 0.0f, 0.2f, -6.0f, 9.0f, 1.0f, 1.0f, 1.0f }),
    [] (const testing::TestParamInfo<LoudnessCase>& caseInfo) { return std::string (caseInfo.param.name); });

// More than 24 dB of compensation is asked for (INPUT +12, OUTPUT +24): the amount stops at
// -24 dB. Switching MATCH on glides the gain there over 0.5 s, linearly in amplitude.
TEST (MatchLoudnessLimits, AmountClampedAndGlidesInOverHalfASecond)
{
    auto p = makePrepared (kRate, 512, { { ParamIDs::inputDb, 12.0f }, { ParamIDs::outputDb, 24.0f } });
    const auto input = pinkNoise (static_cast<int> (6.0 * kRate), 3);
    render (*p, input, 256); // MATCH off: the analyser listens all the same
    EXPECT_NEAR (engineOf (*p).getMatch().getAnalyser().gainCurrent, 1.0, 1e-12);

    set (*p, ParamIDs::match, 1.0f);
    const double target = std::pow (10.0, -24.0 / 20.0);
    juce::AudioBuffer<float> block (2, 100);
    std::vector<double> gains;
    for (int k = 0; k < 260; ++k) // 0.54 s in blocks of 100 samples
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, k * 100, 100);
        juce::MidiBuffer midi;
        p->processBlock (block, midi);
        gains.push_back (engineOf (*p).getMatch().getAnalyser().gainCurrent);
    }
    EXPECT_NEAR (engineOf (*p).getMatch().getAnalyser().amountDb, -24.0, 1e-9);
    EXPECT_NEAR (engineOf (*p).getMatch().getAnalyser().gainDb, -24.0, 1e-6);

    // 24,000 samples of glide: still short of the target after 239 blocks, on it from block 240.
    EXPECT_GT (gains[238] - target, 1e-4);
    EXPECT_NEAR (gains[239], target, 1e-12);
    EXPECT_NEAR (gains.back(), target, 1e-12);
    // Half-way in time is half-way in amplitude.
    EXPECT_NEAR (gains[119], 1.0 + (target - 1.0) * 0.5, 1e-3);
    for (size_t k = 1; k < 240; ++k)
        EXPECT_LT (gains[k], gains[k - 1]) << k;
}
} // namespace
