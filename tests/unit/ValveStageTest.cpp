#include "engine/ValveStage.h"
#include "engine/AmpPath.h"
#include "engine/NetworkModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kMu0 = 1.2566370614359173e-6;

// Test-side copy of the anhysteretic curve: cubic Hermite through the core's knots.
double hermiteFlux (double h)
{
    static const double kh[] = { 0, 8, 40, 79.6, 200, 400, 800, 8000, 80000 };
    static const double kb[] = { 0, 0.025, 0.3, 0.75, 1.1, 1.3, 1.45, 1.58, 1.62 };
    static const double km[] = { 0.003125,
                                 0.004192073170731708,
                                 0.00973865389941835,
                                 0.005142622051563357,
                                 0.0015507788097659696,
                                 0.0005744680851063827,
                                 4.7249617412004803e-05,
                                 1.4497161394971629e-06,
                                 5.55555555555556e-07 };
    if (h >= 80000)
        return 1.62 + kMu0 * (h - 80000);
    int a = 0;
    while (h >= kh[a + 1])
        ++a;
    const double w = kh[a + 1] - kh[a];
    const double s = (h - kh[a]) / w;
    const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
    const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
    return h00 * kb[a] + h10 * w * km[a] + h01 * kb[a + 1] + h11 * w * km[a + 1];
}

std::unique_ptr<ValveStage> makeStage (double rate = 48000.0)
{
    auto stage = std::make_unique<ValveStage>();
    stage->prepare (rate);
    return stage;
}

// A random state of the two driver plates: EA and EB anywhere in [lo, hi], the coupling capacitors'
// far sides within +-swing of them, everything else at rest.
template <typename Draw>
void scatterDriverPlates (ValveStage& stage, Draw& in, double lo, double hi, double swing)
{
    stage.loadQuiescentState();
    stage.EA = in (lo, hi);
    stage.EB = in (lo, hi);
    stage.VCA = stage.EA + in (-swing, swing);
    stage.VCB = stage.EB + in (-swing, swing);
}

// A random operating point over the whole range the solver meets: driver plates and coupling
// capacitors, the inverter's cathode, the screens, the core with its play operators, the feedback
// and the load seen from the secondary (none at all in about a third of the draws).
template <typename Draw>
void scatterOperatingPoint (ValveStage& stage, Draw& in)
{
    scatterDriverPlates (stage, in, 40, 230, 30);
    stage.VKD = in (0.2, 2.0);
    stage.VS = in (200, 300);
    stage.B = in (-1.8, 1.8);
    for (auto& p : stage.P)
        p = stage.B + in (-0.5, 0.5);
    stage.feedbackGain = in (0.0, 1.0);
    stage.loadImpedance = in (0.0, 1.0) < 0.3 ? 0.0 : in (2.0, 40.0);
    stage.loadVoltage = in (-10, 10);
}

// The loudspeaker network at a LOAD step, switched to it at once.
NetworkModel makeLoadNetwork (int step)
{
    NetworkModel network;
    network.setSampleRate (48000.0);
    network.design();
    network.requestStep (step);
    network.applyPendingChangeAtOnce();
    return network;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Core: magnetisation table and hysteresis

TEST (ValveStageCore, InverseTableEndPointsAndSaturatedSlope)
{
    auto stage = makeStage();
    const double top = 80000.0 + 0.04 / kMu0; // where the straight line above 80 kA/m reaches 1.66 T
    EXPECT_NEAR (stage->tableEntry (0), 0.0, 1e-9);
    EXPECT_NEAR (stage->tableEntry (4096), top, 1e-9 * top);

    double slope = 0;
    EXPECT_NEAR (stage->inverseMagnetisation (1.66, slope), top, 1e-9 * top);
    EXPECT_NEAR (slope, 795774.7154594767, 1e-9 * 795774.7154594767);
    EXPECT_NEAR (stage->inverseMagnetisation (1.7, slope), top + 0.04 / kMu0, 1e-9 * top);
    EXPECT_NEAR (slope, 1.0 / kMu0, 1e-9 / kMu0);

    // Just below the top the table's last interval applies.
    stage->inverseMagnetisation (1.66 - 1e-9, slope);
    EXPECT_NEAR (slope, (stage->tableEntry (4096) - stage->tableEntry (4095)) * 4096.0 / 1.66, 1e-6 * slope);
}

TEST (ValveStageCore, TableInvertsTheMagnetisationCurve)
{
    auto stage = makeStage();
    for (int j : { 1, 37, 500, 1851, 2048, 3000, 3900, 4000, 4095, 4096 })
    {
        const double target = j * 1.66 / 4096.0;
        EXPECT_NEAR (hermiteFlux (stage->tableEntry (j)), target, 1e-12) << "entry " << j;
    }
    // Between entries the lookup interpolates linearly.
    double slope = 0;
    const double b = 1000.5 * 1.66 / 4096.0;
    EXPECT_NEAR (stage->inverseMagnetisation (b, slope), 0.5 * (stage->tableEntry (1000) + stage->tableEntry (1001)),
                 1e-9 * stage->tableEntry (1001));
}

TEST (ValveStageCore, PlayOperatorsDraggedOrInside)
{
    auto stage = makeStage();
    const std::array<double, 4> w { 0.04, 0.12, 0.3, 0.6 };
    const std::array<double, 4> c { 3.4935, 3.3195, 3.111, 13.35 };

    // Every operator dragged from below: each adds +2c and no slope.
    const double b = 0.9;
    stage->P.fill (-1.0);
    double slope = 0, anhSlope = 0;
    const double anh = stage->inverseMagnetisation (b, anhSlope);
    EXPECT_NEAR (stage->coreField (b, slope), anh + 2 * (c[0] + c[1] + c[2] + c[3]), 1e-9);
    EXPECT_NEAR (slope, anhSlope, 1e-9 * anhSlope);

    // Dragged from above on a negative flux: -2c each, the curve mirrored.
    stage->P.fill (1.0);
    EXPECT_NEAR (stage->coreField (-b, slope), -anh - 2 * (c[0] + c[1] + c[2] + c[3]), 1e-9);

    // Operators strictly inside their band: the slope matches a central difference.
    stage->P = { 0.01, -0.05, 0.2, -0.3 };
    const double b0 = 0.02, h = 1e-7;
    double s1 = 0, s2 = 0;
    const double numeric = (stage->coreField (b0 + h, s1) - stage->coreField (b0 - h, s2)) / (2 * h);
    stage->coreField (b0, slope);
    EXPECT_NEAR (slope, numeric, 1e-5 * std::abs (numeric));
    double expectedExtra = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const double z = (b0 - stage->P[i]) / w[i];
        expectedExtra += 3 * c[i] * (1 - z * z) / w[i];
    }
    stage->inverseMagnetisation (b0, anhSlope);
    EXPECT_NEAR (slope, anhSlope + expectedExtra, 1e-9 * slope);
}

// ---------------------------------------------------------------------------------------------
// The quiescent operating point

TEST (ValveStageQuiescent, SolvingAtRestReproducesTheOperatingPoint)
{
    auto stage = makeStage();
    stage->feedbackGain = 1.0;
    stage->loadImpedance = 0.0; // the primary sees 9,375 ohm
    stage->process (0.0);
    const auto& e = stage->lastEvaluation();

    EXPECT_NEAR (e.cathode, 17.94186, 1e-3);
    EXPECT_NEAR (e.driverPlateA, 119.27234, 1e-3);
    EXPECT_NEAR (e.driverPlateB, 112.90192, 1e-3);
    EXPECT_NEAR (0.22 * e.inverterCathodeCurrent, 0.7495724339619592, 1e-3); // phase-inverter cathode
    EXPECT_NEAR (300.0 - 6.8 * e.screenCurrent, 260.6944022238118, 1e-3);    // screen supply
    EXPECT_NEAR (stage->V, ValveStage::kQuiescentPrimaryVolts, 1e-5);
    EXPECT_NEAR (stage->G2, -0.034, 2e-3);
}

TEST (ValveStageQuiescent, LoadedStateAndOutput)
{
    auto stage = makeStage();
    EXPECT_EQ (stage->V, -0.00946212953737311);
    EXPECT_EQ (stage->B, 0.019254189103088133);
    EXPECT_EQ (stage->K, 17.941857264777354);
    EXPECT_EQ (stage->VS, 260.6944022238118);
    EXPECT_EQ (stage->G2, 0.0);
    EXPECT_DOUBLE_EQ (stage->V / 25.0, ValveStage::kQuiescentOutputVolts);
}

// ---------------------------------------------------------------------------------------------
// Analytic Jacobian against central differences

TEST (ValveStageJacobian, MatchesCentralDifferencesAtRandomPoints)
{
    auto stage = makeStage();
    std::mt19937 rng (46);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    auto in = [&] (double lo, double hi) { return lo + (hi - lo) * uni (rng); };

    int checked = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        scatterOperatingPoint (*stage, in);

        const std::array<double, 4> at { in (-700, 700), in (-40, 15), in (0, 45), in (-3, 3) }; // V, G2, K, x
        const auto e = stage->evaluate (at[3], stage->B, at[0], at[1], at[2]);

        for (size_t col = 0; col < 4; ++col)
        {
            auto residualsAt = [&] (double h)
            {
                auto p = at;
                p[col] += h;
                return stage->evaluate (p[3], stage->B, p[0], p[1], p[2]).residual;
            };
            const double h = 1e-6 * std::max (1.0, std::abs (at[col]));
            const auto a1 = residualsAt (h), b1 = residualsAt (-h);
            const auto a2 = residualsAt (10 * h), b2 = residualsAt (-10 * h);
            for (size_t row = 0; row < 3; ++row)
            {
                const double fine = (a1[row] - b1[row]) / (2 * h);
                const double coarse = (a2[row] - b2[row]) / (20 * h);
                const double scale = std::max ({ 1e-3, std::abs (fine), std::abs (coarse) });
                if (std::abs (fine - coarse) > 1e-5 * scale)
                    continue; // a branch switch (floor, clamp, cut-off) lies within the step
                const double analytic =
                    col < 3 ? e.jacobian[row][col] : ValveStage::stateSlopes (e).driveDerivative[row];
                // Rounding in the differences is about 1e-16 * |R| / h, below 1e-6 here.
                EXPECT_NEAR (analytic, fine, 2e-5 * scale + 1e-6)
                    << "row " << row << " col " << col << " trial " << trial;
                ++checked;
            }
        }
    }
    EXPECT_GT (checked, 3000); // most points are smooth; the comparison must have happened
}

// The residuals' slopes with respect to the states that step between samples, from which the next
// sample's start is moved: the flux a sample starts from, the driver plates of the last sample, the
// coupling capacitors, the phase inverter's cathode and the output screens.
TEST (ValveStageJacobian, StateSlopesMatchCentralDifferences)
{
    auto stage = makeStage();
    std::mt19937 rng (47);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    auto in = [&] (double lo, double hi) { return lo + (hi - lo) * uni (rng); };
    const double couplingStep = 47.0 / 150.0 - 1.0; // a coupling capacitor's volt at its output grid

    int checked = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        scatterOperatingPoint (*stage, in);
        const double v = in (-700, 700), g2 = in (-40, 15), k = in (0, 45), x = in (-3, 3);
        const auto e = ValveStage::stateSlopes (stage->evaluate (x, stage->B, v, g2, k));

        struct Column
        {
            const char* name;
            double* state;                // nullptr: the starting flux, an argument of evaluate
            std::array<double, 3> slopes; // dR0, dR1, dR2 per unit of the state
        };
        double b0 = stage->B;
        const auto& g = e.gridDerivative;
        const std::array<Column, 7> columns { {
            { "flux", &b0, { e.startFluxDerivative, 0.0, 0.0 } },
            { "EA", &stage->EA, { g[0] * e.inputPlateStep, g[1] * e.inputPlateStep, g[2] * e.inputPlateStep } },
            { "VCA", &stage->VCA, { g[0] * couplingStep, g[1] * couplingStep, g[2] * couplingStep } },
            { "EB", &stage->EB, { 0.0, e.inverterPlateStep, 0.0 } },
            { "VCB", &stage->VCB, { 0.0, couplingStep, 0.0 } },
            { "VKD", &stage->VKD, { 0.0, -e.inverterGain, 0.0 } },
            { "VS", &stage->VS, e.screenDerivative },
        } };
        for (const auto& c : columns)
        {
            const double at = *c.state;
            auto residualsAt = [&] (double h)
            {
                *c.state = at + h;
                const auto r = stage->evaluate (x, b0, v, g2, k).residual;
                *c.state = at;
                return r;
            };
            const double h = 1e-6 * std::max (1.0, std::abs (at));
            const auto a1 = residualsAt (h), b1 = residualsAt (-h);
            const auto a2 = residualsAt (10 * h), b2 = residualsAt (-10 * h);
            for (size_t row = 0; row < 3; ++row)
            {
                const double fine = (a1[row] - b1[row]) / (2 * h);
                const double coarse = (a2[row] - b2[row]) / (20 * h);
                const double scale = std::max ({ 1e-3, std::abs (fine), std::abs (coarse) });
                if (std::abs (fine - coarse) > 1e-5 * scale)
                    continue; // a branch switch lies within the step
                EXPECT_NEAR (c.slopes[row], fine, 2e-5 * scale + 1e-6)
                    << c.name << " row " << row << " trial " << trial;
                ++checked;
            }
        }
    }
    EXPECT_GT (checked, 5000);
}

// ---------------------------------------------------------------------------------------------
// Solver bounds, robustness and silence

struct DriveCase
{
    const char* name;
    int loadStep; // 0: no network
    double rate;
};

void PrintTo (const DriveCase& c, std::ostream* os) { *os << c.name; }

class ValveStageSolver : public testing::TestWithParam<DriveCase>
{
};

TEST_P (ValveStageSolver, StaysFiniteAndBoundedOverLevelAndFrequencySweeps)
{
    const auto& c = GetParam();
    auto stage = makeStage (c.rate);
    NetworkModel network;
    network.setSampleRate (c.rate);
    network.design();
    stage->feedbackGain = c.loadStep > 0 ? ampFeedbackGainForStep (c.loadStep) : 1.0;

    const int n = (int)(0.25 * c.rate);
    for (double levelDb : { -200.0, -120.0, -60.0, -30.0, -12.0, 0.0, 6.0, 12.0, 18.0, 24.0 })
    {
        const double amp = levelDb <= -200 ? 0.0 : std::pow (10.0, levelDb / 20.0);
        double phase = 0;
        int maxEvaluations = 0;
        for (int i = 0; i < n; ++i)
        {
            // Exponential sweep 20 Hz .. 20 kHz.
            const double hz = 20.0 * std::pow (1000.0, (double)i / n);
            phase += 2 * kPi * hz / c.rate;
            const double d = amp * std::sin (phase);
            double y;
            if (c.loadStep > 0)
                y = processAmpSample (network, *stage, d, c.loadStep);
            else
                y = stage->process (d * kAmpDriveScale);
            ASSERT_TRUE (std::isfinite (y)) << c.name << " at " << levelDb << " dB, sample " << i;
            ASSERT_GE (stage->K, 0.0);
            ASSERT_LE (stage->K, 45.0);
            maxEvaluations = std::max (maxEvaluations, stage->lastEvaluationCount());
        }
        EXPECT_LE (maxEvaluations, ValveStage::kMaxEvaluationsPerSample) << c.name << " at " << levelDb << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (Sweeps, ValveStageSolver,
                          testing::Values (DriveCase { "unloaded48k", 0, 48000.0 },
                                           DriveCase { "step1_48k", 1, 48000.0 }, DriveCase { "step5_48k", 5, 48000.0 },
                                           DriveCase { "step3_96k", 3, 96000.0 }),
                          [] (const testing::TestParamInfo<DriveCase>& p) { return std::string (p.param.name); });

TEST (ValveStageSilence, SettlesAndParksOnTheQuiescentOutputExactly)
{
    auto stage = makeStage();
    for (int i = 0; i < 24000; ++i)
        stage->process (2.0 * std::sin (2 * kPi * 80.0 * i / 48000.0));

    int parkedAt = -1;
    for (int i = 0; i < 3 * 48000; ++i)
    {
        const double y = stage->process (0.0);
        ASSERT_TRUE (std::isfinite (y));
        if (stage->isParkedQuiescent())
        {
            parkedAt = i;
            EXPECT_EQ (y, ValveStage::kQuiescentOutputVolts);
            break;
        }
    }
    ASSERT_GT (parkedAt, 2047) << "never parks before 2,048 silent samples";

    // Parked: every silent sample returns the stored output and nothing moves.
    const double v = stage->V, b = stage->B;
    for (int i = 0; i < 200000; ++i)
        ASSERT_EQ (stage->process (i % 2 == 0 ? 0.0 : 9.9e-8), ValveStage::kQuiescentOutputVolts);
    EXPECT_EQ (stage->V, v);
    EXPECT_EQ (stage->B, b);
    EXPECT_EQ (stage->silentSampleCount(), 100000); // the count stops there

    // The first sample at 1e-7 wakes it and the solver runs again.
    stage->process (1e-7);
    EXPECT_FALSE (stage->isParkedQuiescent());
    EXPECT_EQ (stage->silentSampleCount(), 0);
    EXPECT_GE (stage->lastEvaluationCount(), 1);
}

TEST (ValveStageSilence, ParksFromTheFreshQuiescentState)
{
    auto stage = makeStage();
    int parkedAt = -1;
    for (int i = 0; i < 2 * 48000 && parkedAt < 0; ++i)
    {
        const double y = stage->process (0.0);
        if (stage->isParkedQuiescent())
        {
            parkedAt = i;
            EXPECT_EQ (y, ValveStage::kQuiescentOutputVolts);
        }
    }
    EXPECT_GT (parkedAt, 2047);
}

TEST (ValveStageRobustness, NonFiniteDriveCountsAsSilence)
{
    auto stage = makeStage();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), inf, -inf })
    {
        const double y = stage->process (bad);
        EXPECT_TRUE (std::isfinite (y));
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (stage->process (0.3 * std::sin (i * 0.1))));
}

TEST (ValveStageRobustness, OverloadIsCountedOnlyWhenDrivenHard)
{
    auto quiet = makeStage(), loud = makeStage();
    for (int i = 0; i < 4800; ++i)
    {
        const double s = std::sin (2 * kPi * 200.0 * i / 48000.0);
        quiet->process (0.05 * kAmpDriveScale * s);
        loud->process (16.0 * kAmpDriveScale * s);
    }
    EXPECT_EQ (quiet->overloadCount, 0);
    EXPECT_GT (loud->overloadCount, 100);
}

// ---------------------------------------------------------------------------------------------
// Work in overload

// Driven far into grid current the output pair's cathode wants more than its 45 V bound. Newton
// has to solve with the cathode held there; if it gives up instead, every such sample falls to the
// budget-limited one-dimensional search (a quarter of all samples at LOAD 7.0 before).
TEST (ValveStageOverload, NewtonSolvesOnTheCathodeBoundWithoutFallingBack)
{
    auto stage = makeStage();
    auto network = makeLoadNetwork (5);
    stage->feedbackGain = ampFeedbackGainForStep (5);

    int samplesOnBound = 0;
    for (int i = 0; i < 24000; ++i)
    {
        const double t = i / 48000.0;
        const double d = 0.6 * (std::sin (2 * kPi * 110 * t) + 0.8 * std::sin (2 * kPi * 277 * t) +
                                0.4 * std::sin (2 * kPi * 1700 * t));
        processAmpSample (network, *stage, d, 5);
        samplesOnBound += stage->K >= 45.0 ? 1 : 0;
        ASSERT_LE (stage->lastEvaluationCount(), ValveStage::kMaxEvaluationsPerSample);
    }

    const auto& work = stage->getSolverWork();
    EXPECT_GT (samplesOnBound, 1000) << "the drive must hold the cathode on its bound for the test to mean anything";
    EXPECT_LT (static_cast<double> (work.searches), 0.02 * static_cast<double> (work.solves));
    EXPECT_LT (static_cast<double> (work.evaluations), 6.0 * static_cast<double> (work.solves));
}

// ---------------------------------------------------------------------------------------------
// The one-dimensional search, where Newton gives up

// The search steps V by the reduced residual's slope, with the second grid and the cathode
// following V. A slope that misses either's share (or the cathode held on its bound) sends the
// search the wrong way or too far; compared here with differences of the reduced residual itself.
TEST (ValveStageSearch, ReducedSlopeFollowsTheSolvedGridAndCathode)
{
    auto stage = makeStage();
    std::mt19937 rng (25);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    auto in = [&] (double lo, double hi) { return lo + (hi - lo) * uni (rng); };

    int checked = 0, checkedHeld = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        scatterDriverPlates (*stage, in, 60, 200, 20);
        stage->VS = in (220, 300);
        stage->B = in (-1.5, 1.5);
        stage->feedbackGain = in (0.0, 1.0);
        stage->loadImpedance = in (2.0, 40.0);
        stage->loadVoltage = in (-5, 5);
        const double x = in (-4, 4), v = in (-500, 500), g2 = in (-30, 10), k = in (0, 45);

        auto reducedAt = [&] (double at, double& slope)
        {
            stage->G2 = g2;
            stage->K = k;
            return stage->reducedResidual (x, stage->B, at, slope);
        };
        double slope = 0.0, ignored = 0.0;
        reducedAt (v, slope);
        if (!(std::abs (stage->lastEvaluation().residual[1]) < 1e-5))
            continue; // a start this far from the grid's solution is not what the search hands over
        const bool held = stage->K >= 45.0 && stage->lastEvaluation().residual[2] > 0.0;
        const double h = 1e-2;
        const double fine = (reducedAt (v + h, ignored) - reducedAt (v - h, ignored)) / (2 * h);
        const double coarse = (reducedAt (v + 4 * h, ignored) - reducedAt (v - 4 * h, ignored)) / (8 * h);
        const double scale = std::max ({ 1e-2, std::abs (fine), std::abs (coarse) });
        if (std::abs (fine - coarse) > 1e-2 * scale)
            continue; // a branch switch (grid current, cut-off, the bound) lies within the step
        EXPECT_NEAR (slope, fine, 2e-2 * scale) << "trial " << trial << (held ? " (cathode held)" : "");
        ++checked;
        checkedHeld += held ? 1 : 0;
    }
    EXPECT_GT (checked, 200);
    EXPECT_GT (checkedHeld, 10) << "points with the cathode on its bound must be among those compared";
}

// The search's grid solve, from starts volts above its root where the phase inverter conducts hard
// (the knee is crossed on the way) and from below it in cut-off: it must land on the root that a
// plain bisection of the grid's equation finds, tightly enough that R0 is not held above its own
// tolerance by the grid's error, within its step bound.
TEST (ValveStageSearch, GridSolveReachesTheRootFromEitherSideOfTheKnee)
{
    auto stage = makeStage();
    std::mt19937 rng (41);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    auto in = [&] (double lo, double hi) { return lo + (hi - lo) * uni (rng); };

    int fromAbove = 0, fromBelow = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        scatterDriverPlates (*stage, in, 60, 200, 20);
        stage->VKD = in (0.0, 1.5);
        stage->feedbackGain = in (0.0, 1.0);
        const double x = in (-4, 4), v = in (-500, 500), g2Start = in (-60, 140);
        stage->G2 = g2Start;
        stage->K = in (0, 45);
        double slope = 0.0;
        stage->reducedResidual (x, stage->B, v, slope);

        // The root by bisection on the grid's equation, with the first grid the evaluation used.
        const double g1 = stage->lastEvaluation().gridCathodeA + stage->lastEvaluation().cathode;
        const double top = stage->VDD - 47.0 * 1000.0 * (stage->EB - stage->VCB) / 150000.0 - stage->VCB;
        auto r1 = [&] (double g)
        {
            const auto drv = ValveLaws::driver (0.5 * (g1 + g) - stage->VKD + 1.3333333333333333, stage->EB, stage->S2);
            return top - 47.0 * drv.plate - g;
        };
        double lo = top - 2000.0, hi = top;
        for (int n = 0; n < 200 && hi - lo > 1e-12; ++n)
            (r1 (0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
        const double root = 0.5 * (lo + hi);

        EXPECT_NEAR (stage->G2, root, 1e-7) << "trial " << trial << " from " << g2Start;
        fromAbove += g2Start > root + 10.0 && r1 (g2Start) < -100.0 ? 1 : 0;
        fromBelow += g2Start < root - 10.0 ? 1 : 0;
    }
    EXPECT_GT (fromAbove, 50) << "starts deep in conduction must be among those solved";
    EXPECT_GT (fromBelow, 50);
}

// Plucked attacks at LOAD 7.0 jump the drive by volts per sample; these are the samples where Newton
// gives up. The search that takes over must still end on a solution of all three equations, within
// its own budget, rather than on the last probe it could afford. The samples that reach the search
// lie in chaotic overload, where any change of rounding picks other samples: the share is taken over
// several runs of attacks, since one run's count swings by a factor of three between seeds.
TEST (ValveStageSearch, HardAttacksEndOnASolutionWithinTheBudget)
{
    int searched = 0, unsolved = 0;
    for (unsigned seed = 1; seed <= 8; ++seed)
    {
        auto stage = makeStage();
        auto network = makeLoadNetwork (5);
        stage->feedbackGain = ampFeedbackGainForStep (5);

        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> white (-1.0, 1.0);
        std::int64_t searchesBefore = 0;
        for (int note = 0; note < 12; ++note)
        {
            double smoothed = 0.0;
            for (int i = 0; i < 9600; ++i)
            {
                smoothed = 0.5 * smoothed + 0.5 * white (rng);
                const double d = 5.0 * std::exp (-i / 2400.0) * smoothed;
                const double y = processAmpSample (network, *stage, d, 5);
                ASSERT_TRUE (std::isfinite (y));
                ASSERT_LE (stage->lastEvaluationCount(), ValveStage::kMaxEvaluationsPerSample);
                const auto searches = stage->getSolverWork().searches;
                if (searches == searchesBefore)
                    continue;
                searchesBefore = searches;
                ++searched;
                const auto& r = stage->lastEvaluation().residual;
                const bool held = stage->K >= 45.0 && r[2] > 0.0;
                const bool solved = std::abs (r[0]) < std::max (4e-8 * std::abs (stage->V), 1e-7) &&
                                    std::abs (r[1]) < 1e-5 && (held || std::abs (r[2]) < 1e-8);
                unsolved += solved ? 0 : 1;
            }
        }
    }
    EXPECT_GT (searched, 8 * 20) << "the attacks must be hard enough to reach the search";
    // About 6 % of these searches stop on their budget a few tolerances short; a search that lost its
    // bracket or its slope would leave most of them there.
    EXPECT_LT (unsolved * 100, 8 * searched) << unsolved << " of " << searched << " searches unsolved";
}

// ---------------------------------------------------------------------------------------------
// Newton's start

namespace
{
// Plucked notes: a burst of softened noise, decaying over 50 ms, at the drive a 0 dBFS pick reaches.
// The drive jumps by volts from one sample to the next and the primary between the rails.
double pluckedDrive (std::mt19937& rng, double& smoothed, int i)
{
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    smoothed = 0.5 * smoothed + 0.5 * white (rng);
    return 2.0 * std::exp (-i / 2400.0) * smoothed;
}

struct AttackWork
{
    double evaluationsPerSolve = 0;
    int peakBlockEvaluations = 0; // the most evaluations in 256 samples
};

AttackWork attackWork (int step)
{
    auto stage = makeStage();
    auto network = makeLoadNetwork (step);
    stage->feedbackGain = ampFeedbackGainForStep (step);
    std::mt19937 rng (2025);
    AttackWork w;
    int block = 0;
    for (int note = 0; note < 8; ++note)
    {
        double smoothed = 0.0;
        for (int i = 0; i < 9600; ++i)
        {
            processAmpSample (network, *stage, pluckedDrive (rng, smoothed, i), step);
            block += stage->lastEvaluationCount();
            if (i % 256 == 255)
            {
                w.peakBlockEvaluations = std::max (w.peakBlockEvaluations, block);
                block = 0;
            }
        }
    }
    const auto& work = stage->getSolverWork();
    w.evaluationsPerSolve = static_cast<double> (work.evaluations) / static_cast<double> (work.solves);
    return w;
}
} // namespace

// A drive jump of volts moves the primary by hundreds of volts; the last solution's sensitivities
// then point far off, and Newton starting from them spends up to 24 evaluations on such a sample
// (2,900-3,000 in the worst 256 samples at LOAD 2.5-7.0). A recent solution at a similar drive lies
// much closer (2,000-2,250).
TEST (ValveStageStart, PluckedAttacksStartNearARecentSolution)
{
    for (int step : { 1, 2, 3, 4, 5 })
    {
        const auto w = attackWork (step);
        EXPECT_LT (w.peakBlockEvaluations, 2400) << "LOAD step " << step;
        EXPECT_LT (w.evaluationsPerSolve, 5.3) << "LOAD step " << step;
    }
}

// A decaying chord: the slow states (coupling capacitors, screen supply, core) move the solution the
// same way from one sample to the next, by more than the drive alone predicts. Started from the
// drive-only prediction such a tone costs 3.0-3.2 evaluations per sample, with the repeated miss
// added 2.3-2.8.
TEST (ValveStageStart, SteadyTonesFollowTheSlowStates)
{
    struct ToneCase
    {
        int step;
        double maxEvaluationsPerSolve;
    };
    for (const auto& c : { ToneCase { 1, 2.6 }, ToneCase { 3, 2.8 }, ToneCase { 5, 3.0 } })
    {
        auto stage = makeStage();
        auto network = makeLoadNetwork (c.step);
        stage->feedbackGain = ampFeedbackGainForStep (c.step);
        for (int i = 0; i < 48000; ++i)
        {
            const double t = i / 48000.0;
            const double d = 0.3 * std::exp (-2.0 * t) *
                             (std::sin (2 * kPi * 110 * t) + 0.5 * std::sin (2 * kPi * 220 * t + 0.3) +
                              0.25 * std::sin (2 * kPi * 330 * t + 0.7));
            processAmpSample (network, *stage, d, c.step);
        }
        const auto& work = stage->getSolverWork();
        EXPECT_LT (static_cast<double> (work.evaluations) / static_cast<double> (work.solves), c.maxEvaluationsPerSolve)
            << "LOAD step " << c.step;
    }
}

// With the drive held after a tone, only the slow states (coupling capacitors, screen supply, core,
// driver plates) and the loudspeaker network's voltage move the solution: by millivolts per sample,
// thousands of times the tolerance, but smoothly. A start that follows their step lands within a
// hundred tolerances in most samples (from the last solution moved by the drive alone: 0-14 %).
TEST (ValveStageStart, HeldDriveStartsWhereTheSlowStatesLead)
{
    for (int step : { 1, 3, 5 })
    {
        auto stage = makeStage();
        auto network = makeLoadNetwork (step);
        stage->feedbackGain = ampFeedbackGainForStep (step);
        double d = 0.0;
        for (int i = 0; i < 4800; ++i)
        {
            const double t = i / 48000.0;
            d = 0.8 * std::sin (2 * kPi * 110 * t + 0.4) + 0.3 * std::sin (2 * kPi * 330 * t);
            processAmpSample (network, *stage, d, step);
        }
        const auto before = stage->getSolverWork();
        for (int i = 0; i < 960; ++i)
            processAmpSample (network, *stage, d, step);
        const auto& after = stage->getSolverWork();
        // The start's scaled error by decade: below 1, 1-10, 10-100.
        std::int64_t within100 = 0;
        for (size_t decade = 0; decade < 3; ++decade)
            within100 += after.startError[decade] - before.startError[decade];
        EXPECT_GT (within100, (after.solves - before.solves) / 3) << "LOAD step " << step;
    }
}

// The recent solutions belong to the signal before a reset: after a host's reset the stage must
// render the same samples, bit for bit, as a freshly prepared one.
TEST (ValveStageStart, ResetForgetsTheRecentSolutions)
{
    auto render = [] (ValveStage& stage)
    {
        auto network = makeLoadNetwork (4);
        stage.feedbackGain = ampFeedbackGainForStep (4);
        std::mt19937 rng (99);
        double smoothed = 0.0;
        std::vector<double> out;
        for (int i = 0; i < 4800; ++i)
            out.push_back (processAmpSample (network, stage, pluckedDrive (rng, smoothed, i), 4));
        return out;
    };
    auto fresh = makeStage();
    const auto expected = render (*fresh);

    auto used = makeStage();
    render (*used);
    used->reset();
    const auto again = render (*used);
    const auto firstDifference = std::mismatch (again.begin(), again.end(), expected.begin());
    EXPECT_EQ (firstDifference.first, again.end())
        << "first difference at sample " << (firstDifference.first - again.begin());
}
