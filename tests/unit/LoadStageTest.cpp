#include "engine/LoadStage.h"
#include "engine/HalfBandFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct RateCase
{
    double rate;
    int factor;
    int dryDelay;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

std::string rateName (const testing::TestParamInfo<RateCase>& p) { return std::to_string ((int)p.param.rate) + "Hz"; }

// Level of a 1 kHz tone through the stage, in dB, after the network has faded in and settled.
double toneLevelDb (LoadStage& stage, double rate, double hz)
{
    const int settle = (int)(0.2 * rate);
    const int cycles = (int)std::lround (0.1 * hz);
    const int n = (int)std::lround (cycles * rate / hz);
    double re = 0, im = 0;
    for (int i = 0; i < settle + n; ++i)
    {
        const double ph = 2 * kPi * hz * i / rate;
        const double y = stage.process (0.5 * std::sin (ph));
        if (i >= settle)
        {
            re += y * std::sin (ph);
            im += y * std::cos (ph);
        }
    }
    const double outAmp = 2.0 * std::hypot (re, im) / n;
    return 20 * std::log10 (outAmp / 0.5);
}
} // namespace

class LoadStageAtRate : public testing::TestWithParam<RateCase>
{
};

TEST_P (LoadStageAtRate, ChainMatchesTheToneCircuitsOversampling)
{
    const auto& c = GetParam();
    LoadStage stage (c.rate, HalfBandOversampler::factorForRate (c.rate), 0);
    EXPECT_EQ (stage.getFactor(), c.factor);
    EXPECT_EQ (stage.getDryDelay(), c.dryDelay);
    EXPECT_EQ (stage.getDryDelay(), HalfBandOversampler::latencySamples (c.factor));
}

TEST_P (LoadStageAtRate, EveryStepKeepsAOneKilohertzToneAtItsLevel)
{
    const auto& c = GetParam();
    for (int step = 1; step <= 5; ++step)
    {
        auto stage = std::make_unique<LoadStage> (c.rate, c.factor, step);
        EXPECT_NEAR (toneLevelDb (*stage, c.rate, 1000.0), 0.0, 0.05) << "step " << step;
    }
}

TEST_P (LoadStageAtRate, OffIsTheExactlyDelayedInput)
{
    const auto& c = GetParam();
    std::mt19937 rng (3);
    std::normal_distribution<double> g (0.0, 0.3);
    for (int step : { 0, -1, 6, 17 }) // a step outside 1..5 acts as OFF
    {
        LoadStage stage (c.rate, c.factor, step);
        std::vector<double> in (4000);
        for (auto& v : in)
            v = g (rng);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double y = stage.process (in[i]);
            const double expected = i >= (size_t)c.dryDelay ? in[i - (size_t)c.dryDelay] : 0.0;
            ASSERT_EQ (0, std::memcmp (&y, &expected, sizeof y)) << "step " << step << " sample " << i;
            ASSERT_EQ (stage.delayedInput(), expected);
        }
    }
}

TEST_P (LoadStageAtRate, SwitchingOffFadesThroughAPhaseAlignedChainToTheDelayedInput)
{
    // With LOAD going off the network fades out first (its own ramp), then the outer ramp mixes
    // the resampled signal into the delayed input. Both are the same signal only if the dry
    // delay matches the filters' latency, so the mix stays within the filters' ripple of d
    // (a one-sample misalignment would show as an error near 0.07 at 1 kHz).
    const auto& c = GetParam();
    LoadStage stage (c.rate, c.factor, 2);
    int i = 0;
    auto tone = [&] { return 0.5 * std::sin (2 * kPi * 1000.0 * i / c.rate); };
    for (; i < (int)(0.1 * c.rate); ++i)
        stage.process (tone());

    stage.setLoadStep (0);
    const int fade = (int)std::lround (0.015 * c.rate);
    int outerStartsFalling = -1, outerAtZero = -1;
    for (int k = 0; k < 3 * fade; ++k, ++i)
    {
        const double y = stage.process (tone());
        if (outerStartsFalling < 0 && stage.getOuterRamp() < 1.0)
            outerStartsFalling = k;
        // Once the decimators have flushed the network's fade (about 92 host samples at 4x),
        // the chain carries the plain input.
        if (outerStartsFalling >= 0 && k > outerStartsFalling + 100)
        {
            EXPECT_NEAR (y, stage.delayedInput(), 2e-4) << "sample " << k;
        }
        if (outerAtZero < 0 && stage.getOuterRamp() <= 0.0)
            outerAtZero = k;
        if (outerAtZero >= 0)
        {
            ASSERT_EQ (y, stage.delayedInput());
        }
    }
    EXPECT_NEAR (outerStartsFalling, fade, 2);
    EXPECT_NEAR (outerAtZero - outerStartsFalling, fade, 2);
}

TEST_P (LoadStageAtRate, StoppedChainComesBackBitIdenticalToOneThatNeverStopped)
{
    // LOAD off for long runs (the chain stops), short runs (it keeps going), and every kind of
    // switch between: the stage that stops its chain while idle must match, bit for bit, one that
    // runs the chain on every sample.
    const auto& c = GetParam();
    LoadStage skipping (c.rate, c.factor, 0), reference (c.rate, c.factor, 0);
    reference.setIdleSkipping (false);
    std::mt19937 rng (11);
    std::normal_distribution<double> g (0.0, 0.3);
    struct Phase
    {
        int step, samples;
    };
    const Phase phases[] = { { 0, 3000 }, { 2, 2500 }, { 0, 1500 }, { 4, 300 },  { 0, 200 },
                             { 5, 2000 }, { 0, 257 },  { 1, 900 },  { 0, 4000 }, { 3, 3000 } };
    int n = 0;
    for (const auto& phase : phases)
    {
        skipping.setLoadStep (phase.step);
        reference.setLoadStep (phase.step);
        for (int i = 0; i < phase.samples; ++i, ++n)
        {
            const double x = g (rng);
            const double a = skipping.process (x);
            const double b = reference.process (x);
            ASSERT_EQ (0, std::memcmp (&a, &b, sizeof a)) << "step " << phase.step << " sample " << n;
        }
    }
}

// Under the AMP the stage's output is not heard (advance) for long stretches, and the network runs
// in its shadow form; heard again (process), the stage must go on as if the real network had run on
// every sample: within rounding of one that never shadows, whether it was silent for a few samples
// or for seconds, across LOAD changes taken at once under the AMP, on any sample of a block, and
// through non-finite input, which both read as silence (a burst in the middle of a shadow: the
// shadow hands over on its first non-finite input and starts again once its inputs are clean).
TEST_P (LoadStageAtRate, HeardAgainAfterItsShadowItMatchesAStageThatNeverShadowed)
{
    const auto& c = GetParam();
    LoadStage shadowed (c.rate, c.factor, 3), reference (c.rate, c.factor, 3);
    shadowed.reset();
    reference.reset();
    reference.setShadowing (false);

    std::mt19937 rng (5);
    std::normal_distribution<double> g (0.0, 0.3);
    int n = 0;
    // Noise with a strong low tone that keeps the woofer's resonance busy; NaN and infinity within
    // a burst.
    auto input = [&] (bool nanBurst)
    {
        const double x = g (rng) + 0.8 * std::sin (2 * kPi * 70.0 * n / c.rate);
        if (!nanBurst || n % 7 != 0)
            return x;
        return n % 3 == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    };

    struct Phase
    {
        const char* name;
        bool heard;
        int samples;
        int loadChange; // a new LOAD step at the phase's start: 0 none, -1 LOAD off
        bool nanBurst;  // in the middle third of the phase
        bool ampAloneBefore = false; // a heard phase's first sample ends the AMP's solo
    };
    const Phase phases[] = {
        { "warm-up", true, 600, 0, false },
        { "long shadow", false, 9001, 0, false },
        { "fade-out", true, 720, 0, false },
        { "shadow shorter than the replay", false, 40, 0, false },
        { "heard", true, 300, 0, false },
        { "LOAD change at a shadow's start", false, 3000, 5, false },
        { "LOAD change within a shadow", false, 2000, 1, false },
        { "heard after the change", true, 500, 0, false },
        { "shadow before LOAD goes off", false, 2000, 0, false },
        { "LOAD off heard at once", true, 1500, -1, false, true },
        { "LOAD back", true, 3000, 4, false },
        { "shadow through NaN", false, 1500, 0, true },
        { "heard after NaN", true, 400, 0, false },
        { "one silent sample past the entry run", false, 129, 0, false },
        { "one heard sample", true, 1, 0, false },
        { "flip", false, 300, 0, false },
        { "flop", true, 130, 0, false },
        { "shadow again", false, 4097, 2, false },
        { "heard to the end", true, 3000, 0, false },
    };

    bool shadowRan = false;
    for (const auto& phase : phases)
    {
        double peak = 0.0, worst = 0.0;
        int worstAt = -1;
        for (int i = 0; i < phase.samples; ++i, ++n)
        {
            if (i == 0 && phase.loadChange != 0)
            {
                shadowed.setLoadStep (std::max (0, phase.loadChange));
                reference.setLoadStep (std::max (0, phase.loadChange));
            }
            const double x = input (phase.nanBurst && i >= phase.samples / 3 && i < 2 * phase.samples / 3);
            if (phase.heard)
            {
                const double a = shadowed.process (x);
                const double b = reference.process (x);
                if (i == 0 && phase.ampAloneBefore)
                {
                    shadowed.takeLoadChangeAtOnce();
                    reference.takeLoadChangeAtOnce();
                }
                peak = std::max (peak, std::abs (b));
                if (std::abs (a - b) > worst)
                {
                    worst = std::abs (a - b);
                    worstAt = n;
                }
            }
            else
            {
                shadowed.advance (x);
                reference.advance (x);
                shadowRan = shadowRan || shadowed.isShadowing();
                // Under the AMP a LOAD change takes hold once the sample is through.
                shadowed.takeLoadChangeAtOnce();
                reference.takeLoadChangeAtOnce();
            }
            const double da = shadowed.delayedInput(), db = reference.delayedInput();
            ASSERT_EQ (0, std::memcmp (&da, &db, sizeof da)) << phase.name << " sample " << n;
        }
        if (phase.nanBurst)
        {
            EXPECT_TRUE (shadowed.isShadowing()) << phase.name << ": the shadow starts again once its inputs are clean";
        }
        if (phase.heard)
        {
            ASSERT_GT (peak, 0.01) << phase.name;
            EXPECT_LE (worst, 1e-12 * peak) << phase.name << ", worst at sample " << worstAt;
        }
    }
    EXPECT_TRUE (shadowRan);
    EXPECT_FALSE (reference.isShadowing());
}

// The shadow moves a block of host samples at a time and keeps the state at each block start; heard
// again, the stage replays from a block start far enough back, rebuilding the up-sampler from the
// inputs before it where that start lies past the entry. Leaving the shadow on every sample of its
// first blocks (before the first block ends, on a block end, with the replay reaching back to the
// entry or to a later block start) must give what a stage that never shadowed gives.
TEST_P (LoadStageAtRate, HeardAgainOnAnySampleOfTheShadowsBlocks)
{
    const auto& c = GetParam();
    LoadStage shadowed (c.rate, c.factor, 2), reference (c.rate, c.factor, 2);
    shadowed.reset();
    reference.reset();
    reference.setShadowing (false);

    std::mt19937 rng (9);
    std::normal_distribution<double> g (0.0, 0.3);
    int n = 0;
    const auto input = [&] { return g (rng) + 0.8 * std::sin (2 * kPi * 70.0 * n++ / c.rate); };
    const auto heard = [&] (int samples, double& worst, double& peak)
    {
        for (int i = 0; i < samples; ++i)
        {
            const double x = input();
            const double a = shadowed.process (x), b = reference.process (x);
            worst = std::max (worst, std::abs (a - b));
            peak = std::max (peak, std::abs (b));
        }
    };
    double worst = 0.0, peak = 0.0;
    heard (1000, worst, peak);

    constexpr int kLongestShadow = 2 * LoadStage::kShadowBlock + 110;
    for (int length = 1; length <= kLongestShadow; ++length)
    {
        // The real network runs unheard for a while before the shadow starts (on the last of these).
        int guard = 0;
        do
        {
            const double x = input();
            shadowed.advance (x);
            reference.advance (x);
            ASSERT_LT (++guard, 1000) << "the shadow never started";
        } while (!shadowed.isShadowing());
        for (int i = 1; i < length; ++i)
        {
            const double x = input();
            shadowed.advance (x);
            reference.advance (x);
        }
        ASSERT_TRUE (shadowed.isShadowing()) << length;
        double w = 0.0, p = 0.0;
        heard (100, w, p);
        ASSERT_LE (w, 1e-12 * p) << "heard again after " << length << " shadowed samples";
        worst = std::max (worst, w);
        peak = std::max (peak, p);
    }
    EXPECT_LE (worst, 1e-12 * peak);
}

// The shadow carries a network that cannot overflow; an input too large for that makes the real
// network run again on that very sample, so an output that overflows clears its state exactly as
// in a stage that never shadowed.
TEST (LoadStageShadow, HugeInputHandsTheSampleToTheRealNetwork)
{
    LoadStage shadowed (48000.0, 4, 2), reference (48000.0, 4, 2);
    shadowed.reset();
    reference.reset();
    reference.setShadowing (false);
    auto tone = [] (int i) { return 0.4 * std::sin (2 * kPi * 110.0 * i / 48000.0); };
    int i = 0;
    for (; i < 1000; ++i)
    {
        shadowed.process (tone (i));
        reference.process (tone (i));
    }
    for (; i < 3000; ++i)
    {
        shadowed.advance (tone (i));
        reference.advance (tone (i));
    }
    ASSERT_TRUE (shadowed.isShadowing());
    shadowed.advance (1e300);
    reference.advance (1e300);
    ++i;
    EXPECT_FALSE (shadowed.isShadowing());

    // Both networks meet the same huge inputs from here on (as long as the up-sampler holds it).
    double worst = 0.0, peak = 0.0;
    for (int k = 0; k < 4000; ++k, ++i)
    {
        const double a = shadowed.process (tone (i));
        const double b = reference.process (tone (i));
        ASSERT_EQ (std::isfinite (a), std::isfinite (b)) << "sample " << i;
        if (k >= 2000)
        {
            worst = std::max (worst, std::abs (a - b));
            peak = std::max (peak, std::abs (b));
        }
    }
    EXPECT_LE (worst, 1e-12 * peak);
}

INSTANTIATE_TEST_SUITE_P (Rates, LoadStageAtRate,
                          testing::Values (RateCase { 44100.0, 4, 91 }, RateCase { 48000.0, 4, 91 },
                                           RateCase { 96000.0, 2, 71 }, RateCase { 192000.0, 1, 0 }),
                          rateName);

TEST (LoadStageFades, StepChangeFadesToDryRedesignsAndFadesBack)
{
    const double rate = 48000.0;
    LoadStage stage (rate, 4, 2);
    int i = 0;
    auto tone = [&] { return 0.5 * std::sin (2 * kPi * 300.0 * i / rate); };
    for (; i < 4800; ++i)
        stage.process (tone());
    ASSERT_DOUBLE_EQ (stage.getNetwork().sourceOhms, 1.5);

    stage.setLoadStep (4);
    const int fade = (int)std::lround (0.015 * rate);
    int atZero = -1, backAtOne = -1;
    for (int k = 0; k < 3 * fade; ++k, ++i)
    {
        stage.process (tone());
        EXPECT_EQ (stage.getOuterRamp(), 1.0) << "a step change keeps LOAD engaged";
        if (atZero < 0 && stage.getNetwork().ramp <= 0.0)
            atZero = k;
        if (atZero < 0)
        {
            EXPECT_DOUBLE_EQ (stage.getNetwork().sourceOhms, 1.5);
        }
        if (atZero >= 0 && backAtOne < 0 && stage.getNetwork().ramp >= 1.0)
            backAtOne = k;
    }
    EXPECT_NEAR (atZero, fade, 2);
    EXPECT_NEAR (backAtOne - atZero, fade, 2);
    EXPECT_DOUBLE_EQ (stage.getNetwork().sourceOhms, 3.5);
}

TEST (LoadStageFades, SwitchingOnFromOffFadesInOverFifteenMilliseconds)
{
    const double rate = 48000.0;
    LoadStage stage (rate, 4, 0);
    for (int i = 0; i < 1000; ++i)
        stage.process (0.1);
    stage.setLoadStep (3);
    const int fade = (int)std::lround (0.015 * rate);
    int outerFull = -1;
    for (int k = 0; k < 2 * fade; ++k)
    {
        stage.process (0.1);
        if (outerFull < 0 && stage.getOuterRamp() >= 1.0)
            outerFull = k;
    }
    EXPECT_NEAR (outerFull, fade, 2);
    EXPECT_EQ (stage.getNetwork().ramp, 1.0);
    EXPECT_DOUBLE_EQ (stage.getNetwork().sourceOhms, 2.5);
}

TEST (LoadStageFades, ConstructionFadesTheNetworkInAndResetSkipsTheFade)
{
    LoadStage fresh (48000.0, 4, 5);
    EXPECT_TRUE (fresh.getNetwork().changePending);
    EXPECT_EQ (fresh.getOuterRamp(), 0.0);

    LoadStage settled (48000.0, 4, 5);
    settled.reset(); // a pending change applies at once
    EXPECT_FALSE (settled.getNetwork().changePending);
    EXPECT_DOUBLE_EQ (settled.getNetwork().sourceOhms, 7.0);
    EXPECT_EQ (settled.getNetwork().ramp, 1.0);
    EXPECT_EQ (settled.getOuterRamp(), 1.0);
}
