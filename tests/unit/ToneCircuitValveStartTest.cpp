#include "engine/ToneCircuit.h"
#include "support/PinkFilter.h"

#include "support/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Where each oversampled step's Newton iteration for the valve current starts. A start taken from
// the last two currents' trend lands far enough off on bright or loud material that two to five
// evaluations of the valve law follow; a start along the law's tangent from the last solution
// leaves mostly one.
namespace
{
using tonetest::embeddedTable;
using tonetest::knobs;

ToneCircuit makePrepared (int valveType, double rate)
{
    ToneCircuit c;
    c.setParameters (embeddedTable().constants.data());
    c.setValveType (valveType);
    c.prepare (rate);
    c.setControls (knobs (0.4, -0.3, 0, 50.0e3, 2000.0));
    return c;
}

// Pink noise about -18 dBFS RMS (first-order sections summed to -3 dB per octave); `burst` raises it
// by 24 dB for 0.2-0.5 s, which drives the valve from cut-off towards saturation.
std::vector<double> pinkNoise (double rate, double seconds, bool burst)
{
    std::mt19937 rng (1770);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    PinkFilter filter;
    std::vector<double> x (static_cast<size_t> (rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double pink = filter.next (white (rng));
        const double t = static_cast<double> (i) / rate;
        x[i] = 0.045 * pink * (burst && t >= 0.2 && t < 0.5 ? 16.0 : 1.0);
    }
    return x;
}

struct StartCase
{
    int valveType;
    double rate;
    bool burst;
    double maxEvaluationsPerStep; // with the trend start 3.4-5.4 on these signals, now 1.2-2.1
};

std::string describe (const StartCase& c)
{
    return "t" + std::to_string (c.valveType) + "_r" + std::to_string (static_cast<int> (c.rate)) +
           (c.burst ? "_burst" : "_noise");
}

std::string caseName (const testing::TestParamInfo<StartCase>& p) { return describe (p.param); }

void PrintTo (const StartCase& c, std::ostream* os) { *os << describe (c); }
} // namespace

class ToneValveStart : public testing::TestWithParam<StartCase>
{
};

TEST_P (ToneValveStart, MostStepsNeedOneEvaluation)
{
    const auto& c = GetParam();
    auto circuit = makePrepared (c.valveType, c.rate);
    for (double x : pinkNoise (c.rate, 0.8, c.burst))
        circuit.processSample (x);
    const auto& work = circuit.getSolverWork();
    ASSERT_GT (work.solves, 0);
    const double perStep = static_cast<double> (work.evaluations) / static_cast<double> (work.solves);
    EXPECT_LT (perStep, c.maxEvaluationsPerStep);
}

// 48 kHz runs the circuit at 4x, 96 kHz at 2x: the larger steps between samples at 2x are where a
// trend start misses most.
INSTANTIATE_TEST_SUITE_P (TypesRatesSignals, ToneValveStart,
                          testing::Values (StartCase { 0, 48000.0, false, 1.5 }, StartCase { 0, 96000.0, false, 1.8 },
                                           StartCase { 0, 96000.0, true, 2.1 }, StartCase { 1, 48000.0, false, 1.6 },
                                           StartCase { 1, 96000.0, true, 2.1 }, StartCase { 2, 48000.0, false, 1.9 },
                                           StartCase { 2, 96000.0, true, 2.4 }),
                          caseName);

// The tangent belongs to the signal before a reset: afterwards the circuit must render the same
// samples, bit for bit, as a freshly prepared one, and count its work afresh.
TEST (ToneValveStartReset, ResetRendersLikeAFreshCircuit)
{
    for (int type : { 0, 2 })
    {
        const auto signal = pinkNoise (48000.0, 0.1, false);
        auto render = [&signal] (ToneCircuit& c)
        {
            std::vector<double> out;
            for (double x : signal)
                out.push_back (c.processSample (16.0 * x));
            return out;
        };
        auto fresh = makePrepared (type, 48000.0);
        const auto expected = render (fresh);
        const auto freshWork = fresh.getSolverWork();

        auto used = makePrepared (type, 48000.0);
        render (used);
        used.reset();
        const auto again = render (used);
        const auto firstDifference = std::mismatch (again.begin(), again.end(), expected.begin());
        EXPECT_EQ (firstDifference.first, again.end())
            << "type " << type << ": first difference at sample " << (firstDifference.first - again.begin());
        EXPECT_EQ (used.getSolverWork().evaluations, freshWork.evaluations) << "type " << type;
    }
}
