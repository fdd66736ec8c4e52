/*
 * Drives ToneCircuit one sample at a time and checks exact silence, non-finite, huge and
 * solver-breaking input, the drive meter's peak hold, block-wise supply drift, control glides, the
 * shelf tap's move to and from its upper end, state kept across copies, valve changes and warm-up,
 * and the alias level under hard drive. Most tests build a circuit with makePrepared and compare
 * it against a copy, a recomputed expectation or a fixed bound, often with exact equality.
 * driftFraction recomputes the expected drift independently of the circuit. fft with a Kaiser
 * window turns a driven sine into a spectrum whose bins between harmonics are measured.
 */
#include "engine/ModelConstantTable.h"
#include "engine/ToneCircuit.h"

#include "support/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
using tonetest::embeddedTable;
using tonetest::knobs;

// Loads the embedded constants first, then valve type, rate and controls. Tests that need a
// circuit with no constants loaded construct ToneCircuit directly instead. The result is returned
// by value, and several tests copy it to get twin circuits.
ToneCircuit makePrepared (int valveType, double rate, const ModelSettings& s = {})
{
    ToneCircuit c;
    c.setParameters (embeddedTable().constants.data());
    c.setValveType (valveType);
    c.prepare (rate);
    c.setControls (s);
    return c;
}

// Supply drift as a fraction of the supply at time t, written out afresh.
double driftFraction (double t)
{
    // Five slow sines, from 0.0071 Hz to 0.0877 Hz, so the drift takes minutes to move. At t = 0
    // the sum is about 0.0098 × 0.711 + 0.005 × 0.108 ≈ 0.0075, a supply about 0.75 % above its
    // base.
    auto s = [t] (double hz, double ph) { return std::sin (2.0 * M_PI * hz * t + ph); };
    const double d =
        0.0098 * (s (0.0071, 0.9) + s (0.0113, 2.3) + s (0.0203, 4.1)) + 0.005 * (s (0.0433, 1.7) + s (0.0877, 5.2));
    // The result is clamped to the +4 %/-8 % range that the supply-range checks below also use.
    return d > 0.04 ? 0.04 : std::max (d, -0.08);
}

// In-place, unnormalised forward radix-2 transform. The size must be a power of two, as the
// 65536-point analysis below is.
void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Bit-reversal permutation: j is incremented in reversed bit order. For n = 8, i = 1, 2, 3
    // give j = 4, 2, 6, so a[1]↔a[4] and a[3]↔a[6] are swapped.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j moves each pair once; a second swap would undo the first.
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Butterflies over blocks of len = 2, 4, … n, each combining two half-blocks that have already
    // been transformed.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double ang = -2.0 * M_PI / static_cast<double> (len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                // The twiddle factor e^(−2πik/len) is computed directly for each k.
                const std::complex<double> w (std::cos (ang * static_cast<double> (k)),
                                              std::sin (ang * static_cast<double> (k)));
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}
} // namespace

//==============================================================================
TEST (ToneProcessing, SilenceStaysExactSilence)
{
    // All three valve types and three rates must give exactly 0.0, not merely a tiny value, so no
    // offset or drift term may leak into the output at rest.
    for (int type : { 0, 1, 2 })
        for (double rate : { 44100.0, 96000.0, 192000.0 })
        {
            auto c = makePrepared (type, rate, knobs (0.8, -0.5, 0, 30.0e3, 600.0));
            c.setDriftClock (1234.5); // wherever the drift has moved the supply, rest stays rest
            for (int n = 0; n < 20000; ++n)
                ASSERT_EQ (c.processSample (0.0), 0.0) << type << " " << rate << " n=" << n;
            EXPECT_EQ (c.peekDriveLevel(), 0.0f);
        }
}

TEST (ToneProcessing, UnloadedCircuitIsSilentAndHoldsItsGlide)
{
    // No setParameters call: constants were never loaded.
    ToneCircuit c;
    c.prepare (48000.0);
    c.setControlsRamped (knobs (1, 1), 1.0);
    const int before = c.getGlideSamplesLeft();
    ASSERT_GT (before, 1);
    // While unloaded, output is exactly zero and the glide counter does not advance, so the
    // pending glide is kept for later rather than used up.
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ (c.processSample (0.5), 0.0);
    EXPECT_EQ (c.getGlideSamplesLeft(), before);
}

TEST (ToneProcessing, NonFiniteInputCountsAsSilence)
{
    for (int type : { 0, 2 })
    {
        auto clean = makePrepared (type, 48000.0, knobs (0.5, 0.5));
        // A twin of the same circuit. It gets the corrupted input, while the original gets zero
        // wherever the twin gets a bad value.
        auto dirty = clean;
        for (int n = 0; n < 4000; ++n)
        {
            const double x = 0.3 * std::sin (0.05 * n);
            double bad = x;
            // NaN at n = 5, 102, …; infinities at n = 7, 96, … Odd n gives +inf and even n gives
            // −inf, so both signs are covered.
            if (n % 97 == 5)
                bad = std::numeric_limits<double>::quiet_NaN();
            else if (n % 89 == 7)
                bad = (n & 1) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
            // bad == x is false for NaN and for either infinity because x is always finite, so
            // exactly the corrupted samples map to 0.0.
            const double good = bad == x ? x : 0.0;
            ASSERT_EQ (dirty.processSample (bad), clean.processSample (good)) << type << " n=" << n;
        }
    }
}

TEST (ToneProcessing, HugeInputNeverYieldsNonFiniteOutputOrAStuckState)
{
    for (int type : { 0, 1, 2 })
    {
        auto c = makePrepared (type, 44100.0, knobs (1, 1));
        for (int n = 0; n < 2000; ++n)
        {
            // Inputs cycle through 1e300, −1e12 and 4e3, each far beyond any audio level.
            const double x = (n % 3 == 0) ? 1.0e300 : (n % 3 == 1 ? -1.0e12 : 4.0e3);
            ASSERT_TRUE (std::isfinite (c.processSample (x))) << type;
        }
        // Back to ordinary audio, then silence: the charge the burst left on the coupling capacitors
        // drains away instead of holding the output anywhere.
        for (int n = 0; n < 44100; ++n)
            ASSERT_TRUE (std::isfinite (c.processSample (0.1 * std::sin (0.07 * n))));
        auto peakOver = [&c] (int samples)
        {
            double peak = 0.0;
            for (int n = 0; n < samples; ++n)
                peak = std::max (peak, std::abs (c.processSample (0.0)));
            return peak;
        };
        // After 3 s of silence the peak over the next second is taken. Four seconds later it must
        // have fallen by more than 40 dB (a factor of 100).
        peakOver (3 * 44100);
        const double early = peakOver (44100);
        peakOver (3 * 44100);
        const double late = peakOver (44100);
        EXPECT_LT (late, early / 100.0) << type;
    }
}

TEST (ToneProcessing, NonFiniteSolverResultRestartsFromRest)
{
    for (int type : { 0, 2 })
    {
        auto c = makePrepared (type, 48000.0, knobs (0.5, 0.5));
        for (int n = 0; n < 2000; ++n)
            c.processSample (0.5 * std::sin (0.05 * n));
        // The circuit has been charged by the sine, so a zero result later can only come from a
        // restart.
        ASSERT_NE (c.stepCircuit (0.0), 0.0) << "charged";

        // Finite constants whose network solution is not: an absurd bypass capacitor makes the
        // companion conductance infinite. Every step then yields 0, never a non-finite value.
        auto absurd = embeddedTable().constants;
        absurd[15] = 1.0e305;
        c.setParameters (absurd.data());
        // Every step gives exactly zero, never NaN or infinity.
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ (c.stepCircuit (0.3), 0.0);
        for (int n = 0; n < 100; ++n)
            ASSERT_TRUE (std::isfinite (c.processSample (0.3)));

        // With sound constants again the circuit runs on from rest: silence in is silence out.
        c.setParameters (embeddedTable().constants.data());
        // Back on the normal constants, zero input gives exactly zero output, so the failed steps
        // left the stored state at rest rather than partly charged.
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ (c.stepCircuit (0.0), 0.0) << type;
    }
}

TEST (ToneProcessing, DriveLevelRisesUntilReadAndNeverExceedsOne)
{
    auto c = makePrepared (0, 48000.0, knobs (1, 1));
    float last = 0.0f;
    for (int n = 0; n < 4800; ++n)
    {
        // A 100 Hz sine with amplitude 8.0 for 0.1 s. The peak-held reading may only rise and is
        // capped at 1.
        c.processSample (8.0 * std::sin (2.0 * M_PI * 100.0 * n / 48000.0));
        const float now = c.peekDriveLevel();
        ASSERT_GE (now, last);
        ASSERT_LE (now, 1.0f);
        last = now;
    }
    EXPECT_EQ (last, 1.0f) << "a grossly overdriven plate reads as full";
    // readDriveLevel returns the held peak and clears it, while peekDriveLevel leaves it; the
    // reading right after is 0.
    EXPECT_EQ (c.readDriveLevel(), 1.0f);
    EXPECT_EQ (c.peekDriveLevel(), 0.0f);
    // Default controls and a 1e-3 sine give a reading that is small but not zero, so the meter
    // does not round low levels away.
    auto quiet = makePrepared (0, 48000.0);
    for (int n = 0; n < 480; ++n)
        quiet.processSample (1.0e-3 * std::sin (2.0 * M_PI * 1000.0 * n / 48000.0));
    EXPECT_GT (quiet.peekDriveLevel(), 0.0f);
    EXPECT_LT (quiet.peekDriveLevel(), 0.01f);
}

TEST (ToneProcessing, SupplyDriftFollowsTheClockEvery256Steps)
{
    for (int type : { 0, 2 })
    {
        auto c = makePrepared (type, 48000.0);
        const double fs = c.getOversampledRate();
        // The base supply is read from the table at a different index for each of the two valve
        // types.
        const double base = embeddedTable().constants[type == 0 ? 43 : 27];
        c.setDriftClock (500.0);
        // The drift clock's 500 s expressed in oversampled steps, so step counting continues from
        // that point.
        const long long offset = std::llround (500.0 * fs);
        for (long long step = 1; step <= 1024; ++step)
        {
            c.stepCircuit (0.0);
            // The supply changes only at 256-step block boundaries and is evaluated at the block's
            // start time. If step + offset = 600, then block = 2 and t = 512 / fs. The value holds
            // until step + offset reaches 768.
            const long long block = (step + offset) / 256;
            const double t = static_cast<double> (block) * 256.0 / fs;
            ASSERT_NEAR (c.getOperatingPoint().supply, base * (1.0 + driftFraction (t)), 1e-12 * base) << step;
        }
        // Over minutes the supply wanders by a few per cent, within the +4 %/-8 % clamps.
        double lo = 1.0e9, hi = -1.0e9;
        // One sample per second over ten minutes. The supply must wander by more than 2 % overall
        // and stay within 0.92–1.04 of its base.
        for (double t = 0.0; t < 600.0; t += 1.0)
        {
            c.applySupplyDrift (t);
            lo = std::min (lo, c.getOperatingPoint().supply / base);
            hi = std::max (hi, c.getOperatingPoint().supply / base);
        }
        EXPECT_GT (hi - lo, 0.02);
        EXPECT_LE (hi, 1.04);
        EXPECT_GE (lo, 0.92);
    }
}

//==============================================================================
struct GlideCase
{
    double amount;
    // Length of the glide triggered by amount, counted in samples at 48 kHz.
    int expectedSamples; // at 48 kHz
};

class ToneGlide : public testing::TestWithParam<GlideCase>
{
};

TEST_P (ToneGlide, LengthFollowsTheSizeOfTheChange)
{
    // The fourth and fifth knobs values are read back as shelfTapOhms and sourceOhms in the checks
    // below.
    auto c = makePrepared (0, 48000.0, knobs (0, 0, 0, -1, 0));
    const auto target = knobs (1, -1, 0, 80.0e3, 10.0e3);
    c.setControlsRamped (target, GetParam().amount);
    EXPECT_EQ (c.getGlideSamplesLeft(), GetParam().expectedSamples);
    // The glide lasts exactly the reported number of samples. It is still active before the last
    // one and ends on it, landing exactly on the target.
    for (int n = 0; n < GetParam().expectedSamples - 1; ++n)
    {
        c.processSample (0.0);
        ASSERT_TRUE (c.isGliding());
    }
    c.processSample (0.0);
    EXPECT_FALSE (c.isGliding());
    const auto now = c.getCurrentControls();
    EXPECT_EQ (now.bass, 1.0);
    EXPECT_EQ (now.treble, -1.0);
    EXPECT_EQ (now.sourceOhms, 10.0e3);
    EXPECT_EQ (now.shelfTapOhms, 80.0e3);
}

// The cases fit a length of 3840 × amount samples (1920 for 0.5), held between a 240-sample floor
// and a 3840-sample ceiling. Zero, negative and tiny amounts all take the floor, and 7.0 takes the
// ceiling.
INSTANTIATE_TEST_SUITE_P (Amounts, ToneGlide,
                          testing::Values (GlideCase { 0.0, 240 }, GlideCase { -1.0, 240 }, GlideCase { 0.01, 240 },
                                           GlideCase { 0.5, 1920 }, GlideCase { 1.0, 3840 }, GlideCase { 7.0, 3840 }));

TEST (ToneGlideShelf, LeavingTheUpperEndGlidesFromAnOpenTap)
{
    // shelfEnd 1 with a tap of −1 is the upper end. The ramp moves to shelfEnd 0 with a 50 kΩ tap.
    auto c = makePrepared (1, 48000.0, knobs (0, 0.5, 1, -1));
    c.setControlsRamped (knobs (0, 0.5, 0, 50.0e3), 1.0);
    // At once: the tap-resistor form with the open tap the upper end stands for.
    auto now = c.getCurrentControls();
    EXPECT_EQ (now.shelfEnd, 0);
    EXPECT_EQ (now.shelfTapOhms, 12.0e6);
    ToneCircuit::Netlist net;
    c.buildNetlist (net);
    // While the glide runs, no resistor may join node 3 to node 0 in that order.
    for (int i = 0; i < net.numResistors; ++i)
        EXPECT_NE (net.resistors[static_cast<size_t> (i)].b == 0 && net.resistors[static_cast<size_t> (i)].a == 3, true)
            << "no upper-end resistor pair while gliding";

    // Half-way the tap is the geometric mean in 600 + ohms.
    const int n = c.getGlideSamplesLeft();
    for (int i = 0; i < n / 2; ++i)
        c.processSample (0.0);
    // The glide is geometric in (600 + ohms). Halfway it gives √(12,000,600 × 50,600) − 600 ≈
    // 778.6 kΩ, far below the arithmetic midpoint of about 6 MΩ.
    const double expected = std::exp (0.5 * (std::log (600.0 + 12.0e6) + std::log (600.0 + 50.0e3))) - 600.0;
    EXPECT_NEAR (c.getCurrentControls().shelfTapOhms, expected, expected * 1e-9);
    // The response mid-glide is that of the controls the glide has reached.
    ToneCircuit same = c;
    // A copy set directly to the reached controls must match exactly at 5 kHz, so the glide does
    // not use a response of its own.
    same.setControls (c.getCurrentControls());
    EXPECT_EQ (same.frequencyResponse (5000.0), c.frequencyResponse (5000.0));
}

TEST (ToneGlideShelf, ReachingTheUpperEndSwitchesOnTheLastSample)
{
    auto c = makePrepared (0, 48000.0, knobs (0, -0.4, 0, 20.0e3));
    c.setControlsRamped (knobs (0, -0.4, 1, -1), 0.5);
    const int n = c.getGlideSamplesLeft();
    // Throughout the glide the circuit keeps the tap-resistor form with the tap at or above its 20
    // kΩ start. Only the final sample switches to the upper end.
    for (int i = 0; i < n - 1; ++i)
    {
        c.processSample (0.0);
        ASSERT_EQ (c.getCurrentControls().shelfEnd, 0);
        ASSERT_GE (c.getCurrentControls().shelfTapOhms, 20.0e3);
    }
    c.processSample (0.0);
    EXPECT_EQ (c.getCurrentControls().shelfEnd, 1);
    EXPECT_EQ (c.getCurrentControls().shelfTapOhms, -1.0);

    // Staying at the upper end: the tap does not glide at all.
    c.setControlsRamped (knobs (0.5, -0.4, 1, -1), 1.0);
    EXPECT_EQ (c.getCurrentControls().shelfEnd, 1);
    EXPECT_EQ (c.getCurrentControls().shelfTapOhms, -1.0);
}

TEST (ToneCircuitState, SetValveTypeWithTheSameTypeChangesNothing)
{
    auto c = makePrepared (2, 48000.0, knobs (0.3, 0.3));
    for (int n = 0; n < 500; ++n)
        c.processSample (0.2 * std::sin (0.03 * n));
    ToneCircuit copy = c;
    // Setting the same valve type again must not disturb the stored state; the copy taken before
    // it stays sample-identical.
    c.setValveType (2);
    for (int n = 0; n < 500; ++n)
        ASSERT_EQ (c.processSample (0.1), copy.processSample (0.1));
}

TEST (ToneCircuitState, WarmUpReplaysHistoryAndLeavesClockAndDriveAlone)
{
    // Factor 1 keeps no history and warm-up does nothing.
    auto plain = makePrepared (0, 192000.0);
    for (int n = 0; n < 300; ++n)
        plain.processSample (0.3 * std::sin (0.01 * n));
    ToneCircuit untouched = plain;
    plain.warmUpFromHistory();
    for (int n = 0; n < 50; ++n)
        ASSERT_EQ (plain.processSample (0.1), untouched.processSample (0.1));

    for (double rate : { 48000.0, 96000.0 })
    {
        // Right after a reset the history is silence: a warm-up leaves the circuit at rest.
        auto rest = makePrepared (0, rate);
        // Reset clears the history, so warming up from it replays silence.
        rest.reset();
        rest.warmUpFromHistory();
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ (rest.processSample (0.0), 0.0);

        // A circuit that lost its state mid-signal and warmed up from its history is far closer to
        // one that never lost it than a cold one.
        auto running = makePrepared (0, rate, knobs (0, 0.5));
        for (int n = 0; n < 20000; ++n)
            running.processSample (0.3 * std::sin (2.0 * M_PI * 1000.0 * n / rate));
        auto warm = running;
        warm.reset();
        // The reset cleared the history too, so feed the last stretch of signal again.
        for (int n = 20000 - 256; n < 20000; ++n)
            warm.processSample (0.3 * std::sin (2.0 * M_PI * 1000.0 * n / rate));
        // reference never lost its state. cold is the warm circuit reset again without a warm-up.
        ToneCircuit reference = running;
        auto cold = warm;
        cold.reset();
        const float driveBefore = warm.peekDriveLevel();
        ASSERT_GT (driveBefore, 0.0f);
        // A copy taken before the warm-up, used to show the warm-up moved neither the drift clock
        // nor the drive level.
        ToneCircuit clockReference = warm;
        warm.warmUpFromHistory();
        EXPECT_EQ (warm.peekDriveLevel(), driveBefore) << "warm-up leaves the drive level as it was";
        {
            // ...and the drift clock where it was: both reach the next drift block on the same step.
            ToneCircuit a = warm, b = clockReference;
            // 300 steps are enough to cross a 256-step drift block, so a shifted clock would
            // change supply on a different step.
            for (int step = 0; step < 300; ++step)
            {
                a.stepCircuit (0.0);
                b.stepCircuit (0.0);
                ASSERT_EQ (a.getOperatingPoint().supply, b.getOperatingPoint().supply) << step;
            }
        }
        double warmErr = 0.0, coldErr = 0.0;
        for (int n = 20000; n < 20000 + 32; ++n)
        {
            const double x = 0.3 * std::sin (2.0 * M_PI * 1000.0 * n / rate);
            const double r = reference.processSample (x);
            warmErr = std::max (warmErr, std::abs (warm.processSample (x) - r));
            coldErr = std::max (coldErr, std::abs (cold.processSample (x) - r));
        }
        // Over the first 32 samples, the warmed-up circuit's worst error must be under a fifth of
        // the cold circuit's.
        EXPECT_LT (warmErr, 0.2 * coldErr) << rate;
    }
}

TEST (ToneCircuitState, CapacitorsKeepChargeAndCurrentAcrossANetworkChange)
{
    // Netlist order: the output coupling capacitor (14 to 15) is the last; node 15 has nothing but
    // it and the output load, so its current is the output voltage over the load.
    constexpr int kOutputCoupling = ToneCircuit::kNumCapacitors - 1;
    const auto& k = embeddedTable().constants;
    ASSERT_NE (k[12], k[22]) << "the networks must differ in a capacitance for this to test anything";

    // Changes in both directions between types 0 and 1, plus 2 to 0.
    for (auto [from, to] : { std::pair { 0, 1 }, std::pair { 1, 0 }, std::pair { 2, 0 } })
    {
        auto c = makePrepared (from, 48000.0, knobs (0.4, -0.6));
        for (int n = 0; n < 3000; ++n)
            c.processSample (0.4 * std::sin (2.0 * M_PI * 180.0 * n / 48000.0));
        // Good to the network's conditioning (bypass and load conductances lie seven decades
        // apart), far tighter than any mix-up of capacitors, signs or halves.
        for (double x : { 3.0, -2.0, 0.5 })
        {
            const double y = c.stepCircuit (x);
            ASSERT_GT (std::abs (y), 1e-3);
            // The output voltage divided by the load constant gives the coupling current. The
            // relative tolerance is 1e-6 because of the network's conditioning.
            const double expected = y / c.getConstant (16);
            EXPECT_NEAR (c.getCapacitorState (kOutputCoupling).amperes, expected, 1e-6 * std::abs (expected))
                << from << " x=" << x;
        }

        ToneCircuit::CapacitorState before[ToneCircuit::kNumCapacitors];
        for (int i = 0; i < ToneCircuit::kNumCapacitors; ++i)
            before[i] = c.getCapacitorState (i);
        // A charged first capacitor means matching values after the switch is a real check, not
        // zeros compared with zeros.
        ASSERT_NE (before[0].volts, 0.0);
        c.setValveType (to);
        for (int i = 0; i < ToneCircuit::kNumCapacitors; ++i)
        {
            const auto after = c.getCapacitorState (i);
            // The 1e-15 absolute term lets a capacitor that holds exactly zero still pass.
            EXPECT_NEAR (after.volts, before[i].volts, 1e-12 * std::abs (before[i].volts) + 1e-15)
                << from << "->" << to << " capacitor " << i;
            EXPECT_NEAR (after.amperes, before[i].amperes, 1e-12 * std::abs (before[i].amperes) + 1e-15)
                << from << "->" << to << " capacitor " << i;
        }
    }
}

TEST (ToneCircuitState, CopyIsIndependent)
{
    auto a = makePrepared (1, 44100.0, knobs (0.2, 0.7));
    for (int n = 0; n < 1000; ++n)
        a.processSample (0.2 * std::sin (0.02 * n));
    ToneCircuit b = a;
    for (int n = 0; n < 1000; ++n)
    {
        const double x = 0.2 * std::sin (0.02 * (n + 1000));
        // The copy is sample-identical while both are fed the same input.
        ASSERT_EQ (a.processSample (x), b.processSample (x));
    }
    b.setControls (knobs (-1, -1));
    // Changing only b's controls must leave the two responses different, so the copy shares no
    // controls with the original.
    EXPECT_NE (a.frequencyResponse (100.0), b.frequencyResponse (100.0));
}

//==============================================================================
TEST (ToneAliasing, HardDrivenSineLeavesNoAliasAboveMinus90dB)
{
    // 1 kHz (on an exact bin) at -6 dBFS with INPUT at +12 dB, at 44.1 kHz: harmonics that fold
    // back land between the harmonics, 100 Hz off the 1 kHz grid.
    const double rate = 44100.0;
    // 65536 is a power of two, as fft requires.
    const int n = 65536;
    const int bin = 1486; // 999.95 Hz
    for (int type : { 0, 2 })
    {
        auto c = makePrepared (type, rate, knobs (0.5, 0.5));
        // 0.5 is −6 dBFS; 4.0 is the +12 dB input gain (about 3.98).
        const double amplitude = 0.5 * 4.0;
        // Two seconds (88200 samples) are discarded so the capacitors reach steady state. The
        // phase uses i % n, so the captured block holds a whole number of cycles.
        const int settle = static_cast<int> (2.0 * rate);
        std::vector<std::complex<double>> y (static_cast<size_t> (n));
        for (int i = 0; i < settle + n; ++i)
        {
            const double out = c.processSample (amplitude * std::sin (2.0 * M_PI * bin * (i % n) / n));
            if (i >= settle)
                y[static_cast<size_t> (i - settle)] = out;
        }
        // Kaiser window with a very deep side-lobe floor, so only real components show.
        auto i0 = [] (double v)
        {
            // Power series for the modified Bessel function I0; each term is the last times
            // (v²/4)/k².
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 300; ++k)
            {
                term *= (v * v / 4.0) / (static_cast<double> (k) * k);
                sum += term;
            }
            return sum;
        };
        const double beta = 20.0;
        for (int i = 0; i < n; ++i)
        {
            // v runs from −1 to 1 across the window, so the window peaks at the centre and falls
            // to 1/I0(20) at the edges.
            const double v = 2.0 * i / (n - 1) - 1.0;
            y[static_cast<size_t> (i)] *= i0 (beta * std::sqrt (std::max (0.0, 1.0 - v * v))) / i0 (beta);
        }
        fft (y);
        const double fundamental = std::abs (y[static_cast<size_t> (bin)]);
        double worst = 0.0;
        int worstBin = 0;
        // Bins below 40 (about 27 Hz) are skipped, which leaves out DC and the window's
        // low-frequency spread.
        for (int k = 40; k < n / 2; ++k)
        {
            // Bins within 16 (about 10.8 Hz) of a multiple of 1486 are skipped. For example, k =
            // 2980 is 8 from 2972 and is skipped, while k = 3120 is 148 away and is counted.
            const int nearest = static_cast<int> (std::lround (static_cast<double> (k) / bin)) * bin;
            if (std::abs (k - nearest) <= 16)
                continue; // a harmonic (or the fundamental) and its window lobe
            // Levels are relative to the fundamental's magnitude, so −90 dB means any remaining
            // component is below about 3.2e-5 of it.
            const double level = std::abs (y[static_cast<size_t> (k)]) / fundamental;
            if (level > worst)
            {
                worst = level;
                worstBin = k;
            }
        }
        EXPECT_LT (20.0 * std::log10 (worst), -90.0)
            << "type " << type << ", worst at " << worstBin * rate / n << " Hz";
    }
}
