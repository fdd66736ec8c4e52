/*
 * Checks the embedded amplitude-response tables against the AMP path simulated sample by sample,
 * for five steps at 48 kHz and at 96 kHz. sineGain builds a fresh ValveStage and NetworkModel the
 * way the engine composes them and measures the gain at one frequency. Each grid column is then
 * compared in dB. Further tests check that processAmpSample's output matches the network's node
 * voltage, keeps the stage's load impedance equal to the network's, and clamps the per-step gain
 * tables.
 */
#include "engine/AmpPath.h"
#include "engine/ModelConstantTable.h"
#include "engine/NetworkModel.h"
#include "engine/ValveStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct TableCase
{
    bool highRate;
    double rate; // the rate the path is simulated at for that table
    int step;
};

// Lets a failure print the case as its table and step.
void PrintTo (const TableCase& c, std::ostream* os)
{
    *os << (c.highRate ? "high" : "low") << "-rate table, step " << c.step;
}

// The AMP path's gain for a small steady sine: a fresh power stage and network, the same
// composition the engine runs, measured by correlation over whole cycles after settling.
double sineGain (double rate, int step, double hz)
{
    constexpr double amplitude = 1e-3; // tone-stage volts: well inside the linear range
    auto stage = std::make_unique<ValveStage>();
    stage->prepare (rate);
    stage->feedbackGain = ampFeedbackGainForStep (step);
    NetworkModel network;
    network.setSampleRate (rate);
    network.design();
    network.requestStep (step);
    network.applyPendingChange();
    // The requested step is applied at once, with a full ramp and cleared state, so the
    // measurement starts from that step and does not fade into it.
    network.ramp = 1.0;
    network.clearState();

    // 0.4 s of settling (19200 samples at 48 kHz) lets transients die out before the sums start.
    const int settle = (int)(0.4 * rate);
    // The span is about 80 ms but at least four cycles. At 1 kHz that is 80 cycles, n = 3840 at 48
    // kHz. At 18 Hz it is four cycles, n = lround(10666.7) = 10667, so the cycles are whole only
    // to the nearest sample.
    const int cycles = std::max (4, (int)std::lround (0.08 * hz));
    const int n = (int)std::lround (cycles * rate / hz);
    double re = 0, im = 0;
    for (int i = 0; i < settle + n; ++i)
    {
        const double ph = 2 * kPi * hz * i / rate;
        const double y = processAmpSample (network, *stage, amplitude * std::sin (ph), step);
        if (i >= settle)
        {
            re += y * std::sin (ph);
            im += y * std::cos (ph);
        }
    }
    // For y = g·A·sin(ph), re sums to about g·A·n/2 and im to about 0, so this returns g. The
    // hypot keeps the result right under any phase shift.
    return 2.0 * std::hypot (re, im) / n / amplitude;
}
} // namespace

class AmpResponseTable : public testing::TestWithParam<TableCase>
{
};

TEST_P (AmpResponseTable, AgreesWithTheSimulatedPathOnTheGrid)
{
    const auto& c = GetParam();
    bool ok = false;
    const auto table = ModelConstantTable::fromEmbedded (&ok);
    ASSERT_TRUE (ok);
    // High-rate tables sit at index 1, and rows are indexed by step minus one for steps 1..5.
    const auto& row = table.responseTables[c.highRate ? 1 : 0][(size_t)c.step - 1];

    for (int col = 0; col < ModelConstantTable::kColumns; col += 3) // every third column, 18 Hz and 21 kHz included
    {
        const double hz = ModelConstantTable::columnFrequency (col);
        const double simulated = sineGain (c.rate, c.step, hz);
        ASSERT_GT (row[(size_t)col], 0.0);
        // Comparing in dB with a 0.1 dB tolerance weighs quiet and loud columns alike.
        EXPECT_NEAR (20 * std::log10 (row[(size_t)col]), 20 * std::log10 (simulated), 0.1)
            << "column " << col << " (" << hz << " Hz)";
    }
}

INSTANTIATE_TEST_SUITE_P (Grid, AmpResponseTable,
                          testing::Values (TableCase { false, 48000.0, 1 }, TableCase { false, 48000.0, 2 },
                                           TableCase { false, 48000.0, 3 }, TableCase { false, 48000.0, 4 },
                                           TableCase { false, 48000.0, 5 }, TableCase { true, 96000.0, 1 },
                                           TableCase { true, 96000.0, 2 }, TableCase { true, 96000.0, 3 },
                                           TableCase { true, 96000.0, 4 }, TableCase { true, 96000.0, 5 }),
                          [] (const testing::TestParamInfo<TableCase>& p) {
                              return std::string (p.param.highRate ? "high" : "low") + "RateStep" +
                                     std::to_string (p.param.step);
                          });

TEST (AmpPathSample, TheStageSetsTheLoudspeakerTerminalVoltage)
{
    // The power stage's secondary voltage is node 1's voltage after the network step: node 1 is
    // reached through the high-pass capacitor (1-6) and the transformer's shunt inductor (6-0).
    constexpr double rate = 48000.0;
    for (int step = 1; step <= 5; ++step)
    {
        auto stage = std::make_unique<ValveStage>();
        stage->prepare (rate);
        stage->feedbackGain = ampFeedbackGainForStep (step);
        NetworkModel network;
        network.setSampleRate (rate);
        network.design();
        for (int i = 0; i < 2000; ++i)
        {
            const double d = 0.8 * std::sin (2 * kPi * 330.0 * i / rate) + 0.3 * std::sin (2 * kPi * 5100.0 * i / rate);
            const double a = processAmpSample (network, *stage, d, step);
            // Dividing by the output scale and the step's output gain turns the AMP output back
            // into the terminal voltage.
            const double terminal = a / (kAmpOutputScale * ampOutputGainForStep (step));
            const double node1 = network.voltage[10] + network.voltage[4];
            // The tolerance is relative, 1e-9 of the terminal voltage, with a floor of 1e-9 when
            // the voltage is below 1.
            ASSERT_NEAR (node1, terminal, 1e-9 * std::max (1.0, std::abs (terminal)))
                << "step " << step << " sample " << i;
            // Checked at every sample, so the stage's load impedance matches the network's
            // throughout the run.
            ASSERT_EQ (stage->loadImpedance, network.passive[0][0]);
        }
    }
}

TEST (AmpPathSample, StepTablesAreClampedOutsideTheFiveSteps)
{
    EXPECT_EQ (ampFeedbackGainForStep (1), 1.0);
    // Step 5's feedback gain is -16 dB, about 0.158.
    EXPECT_NEAR (20 * std::log10 (ampFeedbackGainForStep (5)), -16.0, 1e-6);
    EXPECT_EQ (ampFeedbackGainForStep (0), ampFeedbackGainForStep (1));
    EXPECT_EQ (ampFeedbackGainForStep (9), ampFeedbackGainForStep (5));
    // EXPECT_EQ on a double, so the step 3 output gain must equal this literal exactly.
    EXPECT_EQ (ampOutputGainForStep (3), 0.4026212906);
}
