/*
 * Checks the tone circuit's complex frequency response against an independent nodal solve from
 * ToneReference, for three valve types and a table of control settings. Each circuit is built by
 * setting the valve type, pointing it at the embedded constant table and then applying controls.
 * The response must be exactly zero in three cases: with no constants, after clearParameters, and
 * with a singular network. A copy must answer bit for bit like its original. buildNetlist is also
 * inspected directly to see where the treble wiper, the bass halves and the shelf tap are joined.
 */
#include "engine/ModelConstantTable.h"
#include "engine/ToneCircuit.h"
#include "support/ToneReference.h"

#include "support/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using tonetest::embeddedTable;
using tonetest::knobs;

// Constants are passed as a raw pointer into the shared embedded table; the circuit is returned by
// value.
ToneCircuit makeCircuit (int valveType, const ModelSettings& s)
{
    ToneCircuit c;
    c.setValveType (valveType);
    c.setParameters (embeddedTable().constants.data());
    c.setControls (s);
    return c;
}

using tonetest::toReference;

struct ResponseCase
{
    const char* name;
    ModelSettings controls;
};

// The settings cover the knob corners, the shelf's upper end, and tap and source values from
// hundreds of ohms to megohms. The last case sets bass to 1.3, past the ±1 corners, so
// out-of-range values are compared too.
const ResponseCase kCases[] = {
    { "neutral", knobs (0, 0) },
    { "bass+1 treble+1", knobs (1, 1) },
    { "bass+1 treble-1", knobs (1, -1) },
    { "bass-1 treble+1", knobs (-1, 1) },
    { "bass-1 treble-1", knobs (-1, -1) },
    { "shelf upper end", knobs (0, 0.6, 1) },
    { "shelf upper end, corners", knobs (1, -1, 1) },
    { "tap 50k", knobs (0.3, -0.7, 0, 50.0e3) },
    { "tap 900k, source 600", knobs (-0.4, 0.25, 0, 899.2e3, 600.0) },
    { "source 10k", knobs (0.1, 0.9, 0, -1.0, 10.0e3) },
    { "source 250k, tap 12M", knobs (-0.8, -0.3, 0, 12.0e6, 250.0e3) },
    { "bass beyond range", knobs (1.3, 0.0) },
};
} // namespace

class ToneResponse : public testing::TestWithParam<int>
{
};

TEST_P (ToneResponse, MatchesIndependentNodalSolve)
{
    const int valveType = GetParam();
    for (const auto& c : kCases)
    {
        const auto circuit = makeCircuit (valveType, c.controls);
        // Nine frequencies from 10 Hz to 40 kHz, reaching past the audio band at both ends.
        for (double hz : { 10.0, 20.0, 63.0, 250.0, 1000.0, 4000.0, 12000.0, 20000.0, 40000.0 })
        {
            const auto got = circuit.frequencyResponse (hz);
            const auto want =
                ToneReference::response (embeddedTable().constants.data(), valveType, toReference (c.controls), hz);
            // A near-zero reference would make the relative error meaningless, so that case fails
            // outright instead of passing or failing on rounding noise.
            ASSERT_GT (std::abs (want), 1e-6) << c.name;
            // Relative complex error, so magnitude and phase must both agree to about one part in
            // ten million; with |want| = 0.5, |got - want| may be at most 5e-8.
            EXPECT_NEAR (std::abs (got - want) / std::abs (want), 0.0, 1e-7)
                << "type " << valveType << ", " << c.name << " at " << hz << " Hz: " << std::abs (got) << " vs "
                << std::abs (want);
        }
    }
}

TEST_P (ToneResponse, IsExactlyZeroWithoutConstants)
{
    ToneCircuit fresh;
    fresh.setValveType (GetParam());
    // The loaded circuit must first answer non-zero, so the later zeros show that clearParameters
    // took effect and are not just a circuit that never worked.
    auto loaded = makeCircuit (GetParam(), knobs (0.5, -0.5));
    ASSERT_NE (loaded.frequencyResponse (1000.0), std::complex<double> (0.0));
    loaded.clearParameters();
    // 0 Hz is included so that DC, where capacitors carry no current, is covered too.
    for (double hz : { 0.0, 20.0, 1000.0, 20000.0 })
    {
        EXPECT_EQ (fresh.frequencyResponse (hz), std::complex<double> (0.0));
        EXPECT_EQ (loaded.frequencyResponse (hz), std::complex<double> (0.0));
    }
    EXPECT_FALSE (loaded.isLoaded());
}

TEST_P (ToneResponse, CopyAnswersLikeTheOriginal)
{
    const auto original = makeCircuit (GetParam(), knobs (0.7, -0.2, 0, 80.0e3, 2500.0));
    // Compared with exact equality, not a tolerance: the copy must give bit-identical results.
    const ToneCircuit copy = original;
    for (double hz : { 30.0, 1000.0, 15000.0 })
        EXPECT_EQ (copy.frequencyResponse (hz), original.frequencyResponse (hz));
}

// Each parameterized test runs for valve types 0, 1 and 2; the lambda only picks readable test
// names.
INSTANTIATE_TEST_SUITE_P (AllCircuits, ToneResponse, testing::Values (0, 1, 2),
                          [] (const testing::TestParamInfo<int>& p) {
                              return std::string (p.param == 0   ? "Type0_1952"
                                                  : p.param == 1 ? "Type1_1957Alt"
                                                                 : "Type2_1957");
                          });

TEST (ToneResponseNetwork, SingularNetworkGivesZero)
{
    // An open output load with no capacitor path leaves node 15 floating at DC.
    auto k = embeddedTable().constants;
    // No valve type or controls are set; the circuit must still answer exactly zero at DC rather
    // than a non-finite value.
    k[16] = 1.0e300;
    ToneCircuit c;
    c.setParameters (k.data());
    EXPECT_EQ (c.frequencyResponse (0.0), std::complex<double> (0.0));
}

TEST (ToneResponseNetwork, TrebleAndShelfEndsPlaceTheWiperAndTap)
{
    ToneCircuit c = makeCircuit (0, knobs (0, 0));
    ToneCircuit::Netlist net;

    // Finds a resistor between two nodes in either orientation. A result of -1 means there is
    // none, which the shelf-end check uses to show that the tap's link to ground is gone.
    auto find = [&net] (int a, int b) -> double
    {
        for (int i = 0; i < net.numResistors; ++i)
        {
            const auto& r = net.resistors[static_cast<size_t> (i)];
            if ((r.a == a && r.b == b) || (r.a == b && r.b == a))
                return r.ohms;
        }
        return -1.0;
    };
    const double track = embeddedTable().constants[7];

    // The 0.001-ohm resistors are the near-shorts the netlist places where a control's end joins
    // two nodes.
    c.buildNetlist (net); // treble 0: wiper on the tap, tap grounded
    EXPECT_DOUBLE_EQ (find (10, 11), 0.001);
    EXPECT_DOUBLE_EQ (find (11, 0), 0.001);

    c.setControls (knobs (1, 1)); // wiper at the input end, bass input half shorted
    c.buildNetlist (net);
    EXPECT_DOUBLE_EQ (find (3, 10), 0.001);
    EXPECT_DOUBLE_EQ (find (4, 5), 0.001);

    c.setControls (knobs (-1, -1, 1)); // wiper at the feedback end; upper end: no tap, K17 pair
    c.buildNetlist (net);
    EXPECT_DOUBLE_EQ (find (10, 7), 0.001);
    EXPECT_DOUBLE_EQ (find (5, 6), 0.001);
    // With no tap at the shelf's upper end, node 11 sits at half the value of constant 7 from node
    // 10.
    EXPECT_DOUBLE_EQ (find (11, 10), track / 2);
    EXPECT_EQ (find (11, 0), -1.0);
    EXPECT_DOUBLE_EQ (find (3, 0), embeddedTable().constants[17]);
    EXPECT_DOUBLE_EQ (find (7, 0), embeddedTable().constants[17]);
    // At these settings there are seven capacitors, and the resistor count must fit the fixed
    // array bound.
    EXPECT_EQ (net.numCapacitors, 7);
    EXPECT_LE (net.numResistors, ToneCircuit::kMaxResistors);
}
