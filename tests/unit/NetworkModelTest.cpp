/*
 * Tests the loudspeaker network model in five ways. Its closed-form impedance is checked against a
 * nodal solve written here. Its design values are checked for each step, as are its time-domain
 * response against the impedance divider, its bit-exact bypass, its fade on a step change, and its
 * recovery from non-finite values. makeNetwork yields a model ready to run: sample rate, design,
 * step and change applied, ramp set fully in or out, state cleared. sineGain measures steady-state
 * gain by correlating over whole cycles after a settling time.
 */
#include "engine/NetworkModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Test-only AC nodal solve of the loudspeaker: every one of the twenty components stamped
// into a complex admittance matrix, a 1 A current injected at node 1, node 1's voltage read
// back. An independent route to the driving-point impedance.
cd nodalImpedance (double hz)
{
    const auto& p = NetworkModel::defaultParameters();
    const double w = 2 * kPi * hz;
    // p[13] squared scales every element stamped between nodes 6 and 9 and ground: resistances and
    // inductances are multiplied by it, capacitances divided by it.
    const double n2 = p[13] * p[13];
    // Inductance that resonates with p[11] at the frequency p[9], from L = 1 / ((2 pi f)^2 C).
    const double lres = 1.0 / (std::pow (2 * kPi * p[9], 2) * p[11]);

    // One row and column per node 1 to 9; node 0 is ground and gets no row, so the matrix is 9 by
    // 9 and index = node - 1.
    std::array<std::array<cd, 9>, 9> y {};
    // Adds the admittance on both diagonals and subtracts it off the diagonal; a terminal of 0 is
    // skipped, so r (5, 0, R) only adds 1/R to y[4][4].
    auto stamp = [&] (int a, int b, cd adm)
    {
        if (a > 0)
            y[(size_t)a - 1][(size_t)a - 1] += adm;
        if (b > 0)
            y[(size_t)b - 1][(size_t)b - 1] += adm;
        if (a > 0 && b > 0)
        {
            y[(size_t)a - 1][(size_t)b - 1] -= adm;
            y[(size_t)b - 1][(size_t)a - 1] -= adm;
        }
    };
    auto r = [&] (int a, int b, double ohm) { stamp (a, b, 1.0 / ohm); };
    // Inductor admittance 1/(j w L) and, below, capacitor admittance j w C, both at the frequency
    // passed in.
    auto l = [&] (int a, int b, double h) { stamp (a, b, 1.0 / cd (0, w * h)); };
    auto c = [&] (int a, int b, double f) { stamp (a, b, cd (0, w * f)); };

    r (1, 2, p[1]);
    l (1, 2, p[0]);
    c (2, 0, p[2]);
    r (2, 3, p[5]);
    l (2, 3, p[3]);
    c (2, 3, p[4]);
    c (3, 0, p[6]);
    r (3, 4, p[7]);
    l (4, 5, p[8]);
    r (5, 0, p[10]);
    l (5, 0, lres);
    c (5, 0, p[11]);
    c (1, 6, p[12]);
    l (6, 0, p[14] * n2);
    r (6, 0, p[15] * n2);
    c (6, 7, p[16] / n2);
    r (7, 8, p[17] * n2);
    l (8, 0, p[18] * n2);
    r (7, 9, p[19] * n2);
    c (9, 0, p[20] / n2);

    // A 1 A injection at node 1 makes node 1's voltage equal the driving-point impedance V1 / I.
    std::array<cd, 9> rhs {};
    rhs[0] = 1.0;
    // Gaussian elimination with partial pivoting: the row with the largest magnitude in the column
    // becomes the pivot. Its rhs entry is swapped with it so the system stays the same.
    for (size_t col = 0; col < 9; ++col)
    {
        size_t piv = col;
        for (size_t row = col + 1; row < 9; ++row)
            if (std::abs (y[row][col]) > std::abs (y[piv][col]))
                piv = row;
        std::swap (y[piv], y[col]);
        std::swap (rhs[piv], rhs[col]);
        for (size_t row = col + 1; row < 9; ++row)
        {
            const cd f = y[row][col] / y[col][col];
            for (size_t k = col; k < 9; ++k)
                y[row][k] -= f * y[col][k];
            rhs[row] -= f * rhs[col];
        }
    }
    std::array<cd, 9> v {};
    // Back substitution from row 8 down to row 0; the test `i-- > 0` stops before the unsigned
    // index wraps.
    for (size_t i = 9; i-- > 0;)
    {
        cd s = rhs[i];
        for (size_t k = i + 1; k < 9; ++k)
            s -= y[i][k] * v[k];
        v[i] = s / y[i][i];
    }
    return v[0];
}

NetworkModel makeNetwork (double rate, int step)
{
    NetworkModel n;
    n.setSampleRate (rate);
    n.design();
    n.requestStep (step);
    n.applyPendingChange();
    // Sets the ramp to its end value so the tests start fully faded in (or out) rather than
    // mid-fade. clearState then zeroes the history the design may have left.
    n.ramp = n.enabled ? 1.0 : 0.0;
    n.clearState();
    return n;
}

// Amplitude ratio of a sine through `step` after the transient has died away.
template <typename Step>
double sineGain (double rate, double hz, Step&& step)
{
    // The first 0.3 s is discarded as settling time.
    const int settle = (int)(0.3 * rate);
    // About 0.1 * hz whole cycles, at least one. At 60 Hz and 192 kHz that is 6 cycles, n = 6 *
    // 192000 / 60 = 19200 samples.
    const int cycles = std::max (1, (int)std::lround (0.1 * hz));
    const int n = (int)std::lround (cycles * rate / hz);
    double re = 0, im = 0;
    for (int i = 0; i < settle + n; ++i)
    {
        const double ph = 2 * kPi * hz * i / rate;
        const double y = step (std::sin (ph));
        if (i >= settle)
        {
            re += y * std::sin (ph);
            im += y * std::cos (ph);
        }
    }
    // For y = A sin(ph + f) over whole cycles, the sine sum is A n/2 cos f and the cosine sum is A
    // n/2 sin f. Their hypot times 2/n is A, the gain for a unit input.
    return 2.0 * std::hypot (re, im) / n;
}
} // namespace

TEST (NetworkModelImpedance, OneKilohertzValue)
{
    NetworkModel n;
    const cd z = n.speakerImpedance (1000.0);
    // Tolerances are 1e-9 relative to |Z|, about 25.7 ohms here.
    EXPECT_NEAR (z.real(), 18.591062642530837, 1e-9 * 25.7);
    EXPECT_NEAR (z.imag(), -17.718954612292237, 1e-9 * 25.7);
    EXPECT_NEAR (std::abs (z), 25.682464109406986, 1e-9 * 25.7);
}

TEST (NetworkModelImpedance, ClosedFormAgreesWithNodalSolveAcrossTheBand)
{
    NetworkModel n;
    for (double hz : { 10.0, 20.0, 55.0, 76.25, 120.0, 400.0, 1000.0, 2200.0, 3500.0, 7000.0, 12000.0, 20000.0 })
    {
        const cd expected = nodalImpedance (hz);
        const cd got = n.speakerImpedance (hz);
        // Agreement to 1e-9 of |Z| at each frequency, from 10 Hz to 20 kHz.
        EXPECT_NEAR (std::abs (got - expected), 0.0, 1e-9 * std::abs (expected)) << hz << " Hz";
    }
}

TEST (NetworkModelDesign, NormalisationGainPerStep)
{
    const std::array<double, 5> expected { 1.0035156927264277, 1.027039143684049, 1.0569983189839685,
                                           1.0875264049394069, 1.1982199346612195 };
    for (int step = 1; step <= 5; ++step)
    {
        const auto n = makeNetwork (192000.0, step);
        EXPECT_NEAR (n.normalisationGain, expected[(size_t)step - 1], 1e-9 * expected[(size_t)step - 1])
            << "step " << step;
        EXPECT_DOUBLE_EQ (n.sourceOhms, loadOhmsForStep (step));
        EXPECT_DOUBLE_EQ (n.sourceInductance, 1e-4);
    }
    // Step 0 leaves the network off: unity gain and no source conductance.
    const auto off = makeNetwork (192000.0, 0);
    EXPECT_EQ (off.normalisationGain, 1.0);
    EXPECT_EQ (off.sourceConductance, 0.0);
}

TEST (NetworkModelDesign, LoadOhmsTable)
{
    const std::array<double, 5> ohms { 0.7, 1.5, 2.5, 3.5, 7.0 };
    for (int step = 1; step <= 5; ++step)
        EXPECT_EQ (loadOhmsForStep (step), ohms[(size_t)step - 1]);
    // Any step outside 1..5 maps to 0 ohms.
    for (int step : { 0, -1, 6, 100 })
        EXPECT_EQ (loadOhmsForStep (step), 0.0);
}

TEST (NetworkModelDesign, TheTwoInversesDifferByTheSourceConductanceAlone)
{
    // Adding Gs at node 1 is a rank-one update, so the source-driven inverse must equal
    // Z - Gs Z e1 e1' Z / (1 + Gs Z11) (Sherman-Morrison) built from the passive inverse.
    for (int step : { 1, 5 })
    {
        const auto n = makeNetwork (192000.0, step);
        const double gs = n.sourceConductance;
        ASSERT_GT (gs, 0.0);
        // Sherman-Morrison denominator 1 + Gs Z11 for the rank-one update at node 1.
        const double denom = 1.0 + gs * n.passive[0][0];
        for (size_t i = 0; i < 9; ++i)
            for (size_t j = 0; j < 9; ++j)
            {
                const double expected = n.passive[i][j] - gs * n.passive[i][0] * n.passive[0][j] / denom;
                EXPECT_NEAR (n.driven[i][j], expected, 1e-9 * std::abs (n.passive[0][0])) << i << "," << j;
                // The passive inverse must also be symmetric, which the symmetric stamps in
                // nodalImpedance produce.
                EXPECT_NEAR (n.passive[i][j], n.passive[j][i], 1e-9 * std::abs (n.passive[0][0]));
            }
    }
}

struct DividerCase
{
    int step;
    double rate;
    double hz;
    double tolDb;
};

void PrintTo (const DividerCase& c, std::ostream* os)
{
    *os << "step " << c.step << " at " << c.rate << " Hz, " << c.hz << " Hz";
}

class NetworkModelResponse : public testing::TestWithParam<DividerCase>
{
};

// The time-domain network against the closed-form divider it discretises:
// |Z / (Z + R + j w Ls)| times the normalisation gain.
TEST_P (NetworkModelResponse, MatchesTheImpedanceDivider)
{
    const auto& c = GetParam();
    auto n = makeNetwork (c.rate, c.step);
    const double r = loadOhmsForStep (c.step);
    const cd z = nodalImpedance (c.hz);
    const cd z1k = nodalImpedance (1000.0);
    // Normalisation makes the divider unity at 1 kHz: |R + Z(1k) + j w 1e-4| / |Z(1k)|, with 1e-4
    // H the source inductance checked above.
    const double norm = std::abs (r + z1k + cd (0, 2 * kPi * 1000.0 * 1e-4)) / std::abs (z1k);
    // Expected gain is the divider Z / (Z + R + j w Ls) at the test frequency, times that
    // normalisation.
    const double expected = norm * std::abs (z / (z + r + cd (0, 2 * kPi * c.hz * 1e-4)));
    const double got = sineGain (c.rate, c.hz, [&] (double x) { return n.processSample (x); });
    EXPECT_NEAR (20 * std::log10 (got), 20 * std::log10 (expected), c.tolDb) << c.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (
    Divider, NetworkModelResponse,
    testing::Values (DividerCase { 1, 192000.0, 1000.0, 0.005 }, DividerCase { 5, 192000.0, 1000.0, 0.005 },
                     DividerCase { 5, 192000.0, 60.0, 0.01 }, DividerCase { 5, 192000.0, 250.0, 0.01 },
                     DividerCase { 5, 192000.0, 3000.0, 0.01 }, DividerCase { 5, 192000.0, 9000.0, 0.03 },
                     DividerCase { 3, 96000.0, 150.0, 0.01 }, DividerCase { 3, 96000.0, 2500.0, 0.02 },
                     DividerCase { 4, 48000.0, 1000.0, 0.05 }),
    [] (const testing::TestParamInfo<DividerCase>& p)
    {
        // Names such as step5_192000Hz_60Hz.
        return "step" + std::to_string (p.param.step) + "_" + std::to_string ((int)p.param.rate) + "Hz_" +
               std::to_string ((int)p.param.hz) + "Hz";
    });

TEST (NetworkModelBypass, OffReturnsTheInputBitForBit)
{
    std::mt19937 rng (7);
    std::normal_distribution<double> g (0.0, 1.0);
    // Signed zero, subnormals, a huge value, NaN and infinity. memcmp compares bits, so -0.0 and
    // NaN must pass through unchanged, which EXPECT_EQ could not check.
    const double specials[] = { 0.0,
                                -0.0,
                                1e-310,
                                -3.5e-320,
                                1e300,
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity() };
    // Each of these steps maps to 0 ohms, so the network is off.
    for (int step : { 0, -1, 6, 42 })
    {
        auto n = makeNetwork (192000.0, step);
        for (int i = 0; i < 2000; ++i)
        {
            const double x = i < 7 ? specials[i] : g (rng);
            const double y = n.processSample (x);
            ASSERT_EQ (0, std::memcmp (&x, &y, sizeof x)) << "step " << step << " sample " << i;
        }
    }
}

TEST (NetworkModelRamp, StepChangeFadesOutSwitchesAndFadesIn)
{
    const double rate = 96000.0;
    auto n = makeNetwork (rate, 2);
    for (int i = 0; i < 1000; ++i)
        n.processSample (std::sin (i * 0.05));

    // Switches from step 2 (1.5 ohms) to step 4 (3.5 ohms). fade is 15 ms, 1440 samples at 96 kHz.
    n.requestStep (4);
    const int fade = (int)std::lround (0.015 * rate);
    int reachedZero = -1, backAtOne = -1;
    for (int i = 0; i < 3 * fade; ++i)
    {
        const double x = std::sin ((1000 + i) * 0.05);
        const double y = n.processSample (x);
        // At the first sample with the ramp at zero, the output is the input unchanged. The new
        // resistance is already in place and no change is left pending.
        if (reachedZero < 0 && n.ramp <= 0.0)
        {
            reachedZero = i;
            EXPECT_EQ (y, x) << "at zero the network contributes nothing";
            EXPECT_DOUBLE_EQ (n.sourceOhms, 3.5);
            EXPECT_FALSE (n.changePending);
        }
        // Until the ramp reaches zero, the old 1.5 ohm design stays in use.
        if (reachedZero < 0)
        {
            EXPECT_DOUBLE_EQ (n.sourceOhms, 1.5);
        }
        if (reachedZero >= 0 && backAtOne < 0 && n.ramp >= 1.0)
            backAtOne = i;
    }
    // Zero is reached about one fade after the request, and full level one more fade later.
    EXPECT_NEAR (reachedZero, fade - 1, 1);
    EXPECT_NEAR (backAtOne - reachedZero, fade, 1);
}

TEST (NetworkModelRobustness, NonFiniteOutputClearsTheNetwork)
{
    auto n = makeNetwork (192000.0, 3);
    for (int i = 0; i < 500; ++i)
        n.processSample (std::sin (i * 0.01));
    // An infinite element voltage makes the next output non-finite. That output must come back as
    // 0 with every element state, the source history and the ramp reset.
    n.voltage[3] = std::numeric_limits<double>::infinity();
    EXPECT_EQ (n.processSample (0.5), 0.0);
    for (size_t i = 0; i < (size_t)NetworkModel::kReactive; ++i)
    {
        EXPECT_EQ (n.voltage[i], 0.0);
        EXPECT_EQ (n.current[i], 0.0);
    }
    EXPECT_EQ (n.sourceHistory, 0.0);
    EXPECT_EQ (n.ramp, 1.0);
    // After the reset the network runs on with finite output.
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE (std::isfinite (n.processSample (std::sin (i * 0.01))));
}

TEST (NetworkModelRobustness, NonFiniteInputIsTreatedAsSilence)
{
    // Two networks fed identically. NaN into one must act exactly like 0.0 into the other, then
    // and on every later sample.
    auto a = makeNetwork (192000.0, 2), b = makeNetwork (192000.0, 2);
    for (int i = 0; i < 300; ++i)
    {
        const double x = std::sin (i * 0.02);
        a.processSample (x);
        b.processSample (x);
    }
    EXPECT_EQ (a.processSample (std::numeric_limits<double>::quiet_NaN()), b.processSample (0.0));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (a.processSample (0.1), b.processSample (0.1));
}
