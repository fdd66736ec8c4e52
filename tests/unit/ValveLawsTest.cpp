// The power stage's valve laws against the libm laws of the frozen reference stage, over a table
// of operating points from deep cut-off to grid current and a bottomed-out plate: the knee skip
// and the paired evaluation of the output valves must give the same bits. Also: the two valves
// of the pair kept apart, and the knee bound never claiming a branch the full evaluation would
// not take.

#include "engine/ValveLaws.h"
#include "support/ReferenceValveStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Our results begin with the reference's fields, in its order; what follows them (the slopes for
// the states that step between samples) the reference does not have.
template <typename A, typename B>
bool sameBits (const A& a, const B& b)
{
    static_assert (sizeof (A) >= sizeof (B));
    return std::memcmp (&a, &b, sizeof (B)) == 0;
}

TEST (ValveLaws, DriverIsTheLibmLawToTheBit)
{
    // Screens from off to above the drivers' own; plates from below zero to the supply; the grid
    // through cut-off, the knee and the line.
    for (double screen : { -5.0, 0.0, 30.0, 66.6, 67.8, 150.0 })
        for (double plate : { -10.0, 0.0, 40.0, 112.9, 119.3, 235.0 })
            for (double u : spread (-4.0, 6.0, 4001))
                ASSERT_TRUE (
                    sameBits (ValveLaws::driver (u, plate, screen), ReferenceValveStage::driverLaw (u, plate, screen)))
                    << "u " << u << " plate " << plate << " screen " << screen;
}

TEST (ValveLaws, OutputPairIsTheLibmLawToTheBitForBothValves)
{
    // Grids from deep cut-off through the knee into grid current; plates from bottomed out (at and
    // below the 0.1 V floor, where the plate limit takes over) to twice the supply.
    for (double screen : { 0.0, 200.0, 260.7, 300.0 })
        for (double plate : { -5.0, 0.1, 3.0, 40.0, 150.0, 300.0, 450.0, 600.0 })
            for (double u : spread (-80.0, 15.0, 1001))
            {
                const double otherU = -u - 20.0, otherPlate = 600.0 - plate;
                ValveLaws::OutputResult a, b;
                ValveLaws::outputPair (u, plate, 1.03, otherU, otherPlate, 0.97, screen, a, b);
                ASSERT_TRUE (sameBits (a, ReferenceValveStage::outputLaw (u, plate, screen, 1.03)))
                    << "A: u " << u << " plate " << plate << " screen " << screen;
                ASSERT_TRUE (sameBits (b, ReferenceValveStage::outputLaw (otherU, otherPlate, screen, 0.97)))
                    << "B: u " << otherU << " plate " << otherPlate << " screen " << screen;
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
    // relative on either side: a claim must hold against the knee as the laws compute it with
    // libm, and against the exact knee in long double.
    int claims = 0;
    for (double a : spread (1e-3, 60.0, 1200))
        for (double ts : { 0.003, 0.127, 1.0, 5.6 })
        {
            const double computedKnee = ts * (a > 40.0 ? a : std::log (1.0 + std::exp (a)));
            const long double exactKnee = (long double)ts * std::log1p (std::exp ((long double)a));
            for (int step = -140; step <= 140; ++step)
            {
                const double offset = std::pow (10.0, -16.0 + 0.1 * std::abs (step));
                const double lin = computedKnee * (1.0 + (step < 0 ? -offset : offset));
                if (!ValveLaws::linearAboveKnee (lin, ts, a))
                    continue;
                ++claims;
                ASSERT_GE (lin, computedKnee) << "a " << a << " t/softness " << ts;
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
