// The loudspeaker network's sample step and the AMP path's step against a plain scalar step written
// here: per-element companion currents summed into the nodes through the node-pair tables, the
// full row-by-column product from a zero start, and the per-element update. The fast step may
// only rearrange where values live, never the order of an addition, so every output and every
// element state must agree bit for bit, from random states and inputs at every LOAD step and at
// the rates the LOAD stage runs at.

#include "engine/AmpPath.h"
#include "engine/NetworkModel.h"
#include "engine/ValveStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>

namespace
{
constexpr auto kN = static_cast<size_t> (NetworkModel::kNodes);
constexpr auto kR = static_cast<size_t> (NetworkModel::kReactive);

uint64_t bits (double x)
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

NetworkModel::NodeVector referenceCompanion (const NetworkModel& n)
{
    NetworkModel::NodeVector in {};
    for (size_t i = 0; i < kR; ++i)
    {
        const double q = n.conductance[i] * n.voltage[i] + n.current[i];
        const double s = i < static_cast<size_t> (NetworkModel::kInductors) ? -q : q;
        if (NetworkModel::kNodeA[i] > 0)
            in[static_cast<size_t> (NetworkModel::kNodeA[i]) - 1] += s;
        if (NetworkModel::kNodeB[i] > 0)
            in[static_cast<size_t> (NetworkModel::kNodeB[i]) - 1] -= s;
    }
    return in;
}

// Solves through `m` and advances the elements; returns node 1's voltage.
double referenceSolveAndUpdate (NetworkModel& n, const NetworkModel::Matrix& m, const NetworkModel::NodeVector& in)
{
    NetworkModel::NodeVector v {};
    for (size_t r = 0; r < kN; ++r)
    {
        double s = 0.0;
        for (size_t c = 0; c < kN; ++c)
            s += m[r][c] * in[c];
        v[r] = s;
    }
    for (size_t i = 0; i < kR; ++i)
    {
        const double va = NetworkModel::kNodeA[i] > 0 ? v[static_cast<size_t> (NetworkModel::kNodeA[i]) - 1] : 0.0;
        const double vb = NetworkModel::kNodeB[i] > 0 ? v[static_cast<size_t> (NetworkModel::kNodeB[i]) - 1] : 0.0;
        const double e = va - vb;
        const double q = n.conductance[i] * n.voltage[i] + n.current[i];
        n.current[i] =
            i < static_cast<size_t> (NetworkModel::kInductors) ? n.conductance[i] * e + q : n.conductance[i] * e - q;
        n.voltage[i] = e;
    }
    return v[0];
}

// The network's own sample, fully faded in, with the source branch in front of node 1.
double referenceSample (NetworkModel& n, double x)
{
    auto in = referenceCompanion (n);
    in[0] += n.sourceConductance * x + n.sourceHistory;
    const double node1 = referenceSolveAndUpdate (n, n.driven, in);
    const double drop = x - node1;
    const double c = n.sourceConductance * drop + n.sourceHistory;
    n.sourceHistory = n.sourceConductance * (n.kTimesLs * c + drop - n.sourceOhms * c);
    return node1 * n.normalisationGain;
}

NetworkModel makeNetwork (double rate, int step)
{
    NetworkModel n;
    n.setSampleRate (rate);
    n.design();
    n.requestStep (step);
    n.applyPendingChangeAtOnce();
    return n;
}

// Element states over many magnitudes and both signs, so the sums round in every way.
void scatterState (NetworkModel& n, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> mantissa (-1.0, 1.0);
    std::uniform_int_distribution<int> exponent (-12, 3);
    const auto draw = [&] { return std::ldexp (mantissa (rng), exponent (rng) * 2); };
    for (size_t i = 0; i < kR; ++i)
    {
        n.voltage[i] = draw();
        n.current[i] = draw() * 1e-2;
    }
    n.sourceHistory = draw() * 1e-2;
}

void expectSameState (const NetworkModel& fast, const NetworkModel& plain, const char* what, int k)
{
    for (size_t i = 0; i < kR; ++i)
    {
        ASSERT_EQ (bits (fast.voltage[i]), bits (plain.voltage[i])) << what << " element " << i << " step " << k;
        ASSERT_EQ (bits (fast.current[i]), bits (plain.current[i])) << what << " element " << i << " step " << k;
    }
    ASSERT_EQ (bits (fast.sourceHistory), bits (plain.sourceHistory)) << what << " step " << k;
}

struct RateStep
{
    double rate;
    int step;
};

void PrintTo (const RateStep& c, std::ostream* os) { *os << c.rate << " Hz, LOAD step " << c.step; }

class NetworkStepExact : public testing::TestWithParam<RateStep>
{
};

TEST_P (NetworkStepExact, SampleEqualsThePlainStepBitForBit)
{
    const auto [rate, step] = GetParam();
    std::mt19937_64 rng (static_cast<uint64_t> (rate) * 10u + static_cast<uint64_t> (step));
    std::uniform_real_distribution<double> input (-40.0, 40.0);
    for (int trial = 0; trial < 20; ++trial)
    {
        NetworkModel fast = makeNetwork (rate, step);
        scatterState (fast, rng);
        NetworkModel plain = fast;
        for (int k = 0; k < 200; ++k)
        {
            // Mostly signal, now and then an exact zero (the zero starts of the sums matter there).
            const double x = k % 37 == 0 ? 0.0 : input (rng);
            const double y = fast.processSample (x);
            const double expected = referenceSample (plain, x);
            ASSERT_EQ (bits (y), bits (expected)) << "trial " << trial << " step " << k;
            expectSameState (fast, plain, "LOAD network", k);
        }
    }
}

TEST_P (NetworkStepExact, CompanionCurrentsAndSolveEqualThePlainOnesBitForBit)
{
    const auto [rate, step] = GetParam();
    std::mt19937_64 rng (static_cast<uint64_t> (rate) * 7u + static_cast<uint64_t> (step));
    std::uniform_real_distribution<double> injected (-3.0, 3.0);
    for (int trial = 0; trial < 200; ++trial)
    {
        NetworkModel fast = makeNetwork (rate, step);
        scatterState (fast, rng);
        // Zero states on some elements give the sums signed zeros to carry (a history of -0
        // needs both its voltage and its current at -0).
        if (trial % 5 == 0)
            for (size_t i = static_cast<size_t> (trial / 5) % 3; i < kR; i += 3)
                fast.voltage[i] = fast.current[i] = trial % 2 == 0 ? -0.0 : 0.0;
        NetworkModel plain = fast;

        NetworkModel::Histories histories;
        auto in = fast.companionCurrents (histories);
        const auto expectedIn = referenceCompanion (plain);
        for (size_t j = 0; j < kN; ++j)
            ASSERT_EQ (bits (in[j]), bits (expectedIn[j])) << "node " << j + 1 << " trial " << trial;
        const auto inCopy = fast.companionCurrents();
        for (size_t j = 0; j < kN; ++j)
            ASSERT_EQ (bits (inCopy[j]), bits (expectedIn[j])) << "node " << j + 1 << " trial " << trial;

        // Whatever the power stage drives into node 1 on the AMP path.
        in[0] += injected (rng);
        const bool throughDriven = trial % 2 == 1;
        const double node1 = fast.solveAndUpdate (throughDriven ? fast.drivenRows : fast.passiveRows, in, histories);
        const double expected = referenceSolveAndUpdate (plain, throughDriven ? plain.driven : plain.passive, in);
        ASSERT_EQ (bits (node1), bits (expected)) << "trial " << trial;
        expectSameState (fast, plain, throughDriven ? "driven" : "passive", trial);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndSteps, NetworkStepExact,
                          testing::Values (RateStep { 176400.0, 1 }, RateStep { 192000.0, 2 }, RateStep { 192000.0, 5 },
                                           RateStep { 44100.0, 3 }, RateStep { 48000.0, 4 }, RateStep { 96000.0, 1 },
                                           RateStep { 384000.0, 5 }),
                          [] (const testing::TestParamInfo<RateStep>& param)
                          {
                              return "rate" + std::to_string (static_cast<int> (param.param.rate)) + "_step" +
                                     std::to_string (param.param.step);
                          });

// The AMP path's sample: the stage sees the Thevenin equivalent of the network, and the network
// is stepped through the passive inverse with the stage's terminal voltage at node 1.
TEST (AmpPathStepExact, EqualsThePlainStepBitForBit)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int step = 1; step <= 5; ++step)
        {
            auto fastStage = std::make_unique<ValveStage>();
            fastStage->prepare (rate);
            fastStage->feedbackGain = ampFeedbackGainForStep (step);
            auto plainStage = std::make_unique<ValveStage> (*fastStage);
            NetworkModel fast;
            fast.setSampleRate (rate);
            fast.design();
            NetworkModel plain = fast;

            for (int k = 0; k < 600; ++k)
            {
                // A loud two-tone drive, so the stage swings far and the network's states with it.
                const double t = k / rate;
                const double d = 1.5 * std::sin (2 * 3.141592653589793 * 110.0 * t) +
                                 0.6 * std::sin (2 * 3.141592653589793 * 3300.0 * t);
                const double y = processAmpSample (fast, *fastStage, d, step);

                auto in = referenceCompanion (plain);
                double openCircuit = 0.0;
                for (size_t j = 0; j < kN; ++j)
                    openCircuit += plain.passive[0][j] * in[j];
                plainStage->loadVoltage = openCircuit;
                plainStage->loadImpedance = plain.passive[0][0];
                const double terminal = plainStage->process (d * kAmpDriveScale);
                in[0] += (terminal - openCircuit) / plain.passive[0][0];
                referenceSolveAndUpdate (plain, plain.passive, in);
                const double expected = terminal * kAmpOutputScale * ampOutputGainForStep (step);

                ASSERT_EQ (bits (y), bits (expected)) << "rate " << rate << " step " << step << " sample " << k;
                expectSameState (fast, plain, "AMP path", k);
            }
        }
}
} // namespace
