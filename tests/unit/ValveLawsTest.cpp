// The power stage's valve laws against the libm laws of the frozen reference stage, over a table
// of operating points from deep cut-off to grid current and a bottomed-out plate: the inline
// kernels, the knee skip and the paired evaluation of the output valves must stay within a few
// units in the last place of libm's results. Also: the two valves of the pair kept apart, and the
// knee bound never claiming a branch the full evaluation would not take.

#include "engine/ValveLaws.h"
#include "engine/ValveMath.h"
#include "support/ReferenceValveStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
std::vector<double> spread (double lo, double hi, int n)
{
    std::vector<double> xs;
    for (int i = 0; i < n; ++i)
        xs.push_back (lo + (hi - lo) * i / double (n - 1));
    return xs;
}

// libm's knee, ln (1 + e^a) taken literally, rounds 1 + e^a: for a below zero its own error is
// 2^-53 / e^a relative (all of it below a = -37, where it gives 0). The laws' kernels do not lose
// those digits, so near cut-off a law may differ from libm's by that much: a current of 1e-15 mA
// or less (a femtoampere, about 1e-13 of the idle current) is not told apart from zero.
constexpr double kRelativeBound = 2e-14;
constexpr double kCurrentFloor = 1e-15; // mA

struct Deviation
{
    double worst = 0; // in units of the bound
    void check (double ours, double reference, double floor, const char* field, double u, double plate, double screen)
    {
        const double allowed = kRelativeBound * std::abs (reference) + floor;
        const double d = std::abs (ours - reference) / allowed;
        worst = std::max (worst, d);
        EXPECT_LE (d, 1.0) << field << ": " << ours << " against " << reference << " at u " << u << " plate " << plate
                           << " screen " << screen;
    }
};

TEST (ValveLaws, DriverIsTheLibmLawWithinAFewUlps)
{
    // Screens from off to above the drivers' own; plates from below zero to the supply; the grid
    // through cut-off, the knee and the line.
    Deviation d;
    for (double screen : { -5.0, 0.0, 30.0, 66.6, 67.8, 150.0 })
        for (double plate : { -10.0, 0.0, 40.0, 112.9, 119.3, 235.0 })
            for (double u : spread (-4.0, 6.0, 4001))
            {
                const auto ours = ValveLaws::driver (u, plate, screen);
                const auto ref = ReferenceValveStage::driverLaw (u, plate, screen);
                // Slopes per volt: the floor per volt of the knee's width (about 1/536 V).
                d.check (ours.cathode, ref.cathode, kCurrentFloor, "cathode", u, plate, screen);
                d.check (ours.plate, ref.plate, kCurrentFloor, "plate", u, plate, screen);
                d.check (ours.dPlate, ref.dPlate, 1000 * kCurrentFloor, "dPlate", u, plate, screen);
                if (HasFailure())
                    return;
            }
    RecordProperty ("worstShareOfTheBound", std::to_string (d.worst));
}

TEST (ValveLaws, OutputPairIsTheLibmLawWithinAFewUlpsForBothValves)
{
    // Grids from deep cut-off through the knee into grid current; plates from bottomed out (at and
    // below the 0.1 V floor, where the plate limit takes over) to twice the supply.
    Deviation d;
    for (double screen : { 0.0, 200.0, 260.7, 300.0 })
        for (double plate : { -5.0, 0.1, 3.0, 40.0, 150.0, 300.0, 450.0, 600.0 })
            for (double u : spread (-80.0, 15.0, 1001))
            {
                const double otherU = -u - 20.0, otherPlate = 600.0 - plate;
                ValveLaws::OutputResult a, b;
                ValveLaws::outputPair (u, plate, 1.03, otherU, otherPlate, 0.97, screen, a, b);
                const auto refA = ReferenceValveStage::outputLaw (u, plate, screen, 1.03);
                const auto refB = ReferenceValveStage::outputLaw (otherU, otherPlate, screen, 0.97);
                for (const auto& [ours, ref, uu, pp] :
                     { std::make_tuple (a, refA, u, plate), std::make_tuple (b, refB, otherU, otherPlate) })
                {
                    d.check (ours.cathode, ref.cathode, kCurrentFloor, "cathode", uu, pp, screen);
                    d.check (ours.plate, ref.plate, kCurrentFloor, "plate", uu, pp, screen);
                    d.check (ours.dCathodeDu, ref.dCathodeDu, 100 * kCurrentFloor, "dCathodeDu", uu, pp, screen);
                    d.check (ours.dCathodeDp, ref.dCathodeDp, 100 * kCurrentFloor, "dCathodeDp", uu, pp, screen);
                    d.check (ours.dPlateDu, ref.dPlateDu, 100 * kCurrentFloor, "dPlateDu", uu, pp, screen);
                    d.check (ours.dPlateDp, ref.dPlateDp, 100 * kCurrentFloor, "dPlateDp", uu, pp, screen);
                }
                if (HasFailure())
                    return;
            }
    RecordProperty ("worstShareOfTheBound", std::to_string (d.worst));
}
// The pair's two lanes against the single valve's scalar law, to the bit: on the table above, on
// random operating points (either valve in cut-off, on the knee, on the line, near its plate
// limit, the other anywhere), and with non-finite voltages.
TEST (ValveLaws, OutputPairIsEachValvesOwnLawToTheBit)
{
    std::vector<std::array<double, 3>> points; // u, plate, screen
    for (double screen : { 0.0, 200.0, 260.7, 300.0 })
        for (double plate : { -5.0, 0.1, 3.0, 40.0, 150.0, 300.0, 450.0, 600.0 })
            for (double u : spread (-80.0, 15.0, 381))
                points.push_back ({ u, plate, screen });
    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> grid (-120.0, 40.0), plateRange (-20.0, 700.0), screenRange (-10.0, 330.0);
    for (int i = 0; i < 40000; ++i)
        points.push_back ({ grid (rng), plateRange (rng), screenRange (rng) });
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (double odd : { inf, -inf, nan })
    {
        points.push_back ({ odd, 300.0, 260.0 });
        points.push_back ({ -10.0, odd, 260.0 });
        points.push_back ({ -10.0, 300.0, odd });
    }

    std::uniform_int_distribution<size_t> pick (0, points.size() - 1);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        auto q = points[pick (rng)];
        q[2] = p[2]; // the pair shares its screen
        ValveLaws::OutputResult a, b;
        ValveLaws::outputPair (p[0], p[1], 1.03, q[0], q[1], 0.97, p[2], a, b);
        const auto singleA = ValveLaws::output (p[0], p[1], 1.03, p[2]);
        const auto singleB = ValveLaws::output (q[0], q[1], 0.97, q[2]);
        ASSERT_EQ (std::memcmp (&a, &singleA, sizeof a), 0)
            << "A: u " << p[0] << " plate " << p[1] << " screen " << p[2];
        ASSERT_EQ (std::memcmp (&b, &singleB, sizeof b), 0)
            << "B: u " << q[0] << " plate " << q[1] << " screen " << q[2];
    }
}

// The slopes with respect to what steps between samples (a driver's plate of the last sample, the
// output valves' screen) against central differences, on the line, the knee and in cut-off.
TEST (ValveLaws, StateSlopesMatchCentralDifferences)
{
    auto checkSlope = [] (auto current, double at, double analytic, const char* what, double u)
    {
        const double h = 1e-5 * std::max (1.0, std::abs (at));
        const double fine = (current (at + h) - current (at - h)) / (2 * h);
        const double coarse = (current (at + 10 * h) - current (at - 10 * h)) / (20 * h);
        const double scale = std::max ({ 1e-9, std::abs (fine), std::abs (coarse) });
        if (std::abs (fine - coarse) > 1e-4 * scale)
            return 0; // a branch switch lies within the step
        EXPECT_NEAR (analytic, fine, 1e-5 * scale + 1e-12) << what << " at u " << u << ", " << at;
        return 1;
    };
    int checked = 0;
    for (double screen : { 30.0, 66.6, 150.0 })
        for (double plate : { 40.0, 112.9, 235.0 })
            for (double u : spread (-4.0, 6.0, 201))
                checked += checkSlope ([&] (double p) { return ValveLaws::driver (u, p, screen).plate; }, plate,
                                       ValveLaws::driver (u, plate, screen).dPlateDp, "driver plate", u);
    for (double screen : { 200.0, 260.7, 300.0 })
        for (double plate : { 3.0, 40.0, 300.0, 600.0 })
            for (double u : spread (-80.0, 15.0, 381))
            {
                auto pair = [&] (double s)
                {
                    ValveLaws::OutputResult a, b;
                    ValveLaws::outputPair (u, plate, 1.03, -u - 20.0, 600.0 - plate, 0.97, s, a, b);
                    return std::make_pair (a, b);
                };
                const auto [a, b] = pair (screen);
                checked += checkSlope ([&] (double s) { return pair (s).first.cathode; }, screen, a.dCathodeDs,
                                       "cathode A", u);
                checked +=
                    checkSlope ([&] (double s) { return pair (s).first.plate; }, screen, a.dPlateDs, "plate A", u);
                checked += checkSlope ([&] (double s) { return pair (s).second.cathode; }, screen, b.dCathodeDs,
                                       "cathode B", u);
                checked +=
                    checkSlope ([&] (double s) { return pair (s).second.plate; }, screen, b.dPlateDs, "plate B", u);
            }
    EXPECT_GT (checked, 5000);
}

TEST (ValveLaws, KneeBoundNeverClaimsTheLineWhereTheKneeIsAbove)
{
    // Around every crossing of line and knee, lin swept across the knee from 1e-16 to 1e-2
    // relative on either side of the knee as the laws compute it and as libm computes it: a claim
    // must hold against both and against the exact knee in long double.
    int claims = 0;
    for (double a : spread (1e-3, 60.0, 1200))
        for (double ts : { 0.003, 0.127, 1.0, 5.6 })
        {
            double kernelSoftPlus = 0, slope = 0;
            ValveMath::softPlus (a, kernelSoftPlus, slope);
            const double kernelKnee = ts * kernelSoftPlus;
            const double libmKnee = ts * (a > 40.0 ? a : std::log (1.0 + std::exp (a)));
            const long double exactKnee = (long double)ts * std::log1p (std::exp ((long double)a));
            for (double centre : { kernelKnee, libmKnee })
                for (int step = -140; step <= 140; ++step)
                {
                    const double offset = std::pow (10.0, -16.0 + 0.1 * std::abs (step));
                    const double lin = centre * (1.0 + (step < 0 ? -offset : offset));
                    if (!ValveLaws::linearAboveKnee (lin, ts, a))
                        continue;
                    ++claims;
                    ASSERT_GE (lin, kernelKnee) << "a " << a << " t/softness " << ts;
                    ASSERT_GE (lin, libmKnee) << "a " << a << " t/softness " << ts;
                    ASSERT_GT ((long double)lin, exactKnee) << "a " << a << " t/softness " << ts;
                }
        }
    EXPECT_GT (claims, 1000);

    // Clear of the knee the skip is taken: at the drivers' idle (a near 10, the line 0.0074 V
    // above the knee's asymptote with t / softness 0.127) and beyond.
    for (double a : { 8.0, 10.5, 20.0, 39.9, 40.1, 80.0 })
        EXPECT_TRUE (ValveLaws::linearAboveKnee (0.127 * a + 0.0074, 0.127, a)) << "a " << a;
}
} // namespace
