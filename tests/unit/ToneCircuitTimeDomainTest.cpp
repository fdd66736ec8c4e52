/*
 * Runs every combination of three sample rates, three valve types and four control settings
 * through ToneCircuit's per-sample path. It then compares the measured gain and phase at eleven
 * tones with frequencyResponse. The circuit is prepared at the rate, given its controls and reset
 * before any sample is processed. A settling period and the reported latency are skipped before
 * the measurement window. The measured ratio must lie within 0.05 dB and 1 degree of the analogue
 * response at the pre-warped frequency.
 */
#include "engine/ModelConstantTable.h"
#include "engine/ToneCircuit.h"

#include "support/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

// The oversampled per-sample path against the exact response: a multi-tone at -60 dBFS per tone
// (small signal) through `processSample`, every tone on an exact DFT bin of the measuring window,
// the chain's delay taken out by shifting the window.
namespace
{
using tonetest::embeddedTable;
using tonetest::knobs;

struct TimeDomainCase
{
    const char* name;
    double rate;
    int valveType;
    ModelSettings settings;
};

// Builds 36 cases with the rate outermost, so test indices run through the settings fastest.
std::vector<TimeDomainCase> makeCases()
{
    const struct
    {
        const char* name;
        ModelSettings s;
    } settings[] = {
        { "neutral", knobs (0, 0, 0, -1, 0) },
        { "boosts", knobs (1, 1, 0, -1, 0) },
        { "cuts, shelf upper end", knobs (-1, -1, 1, -1, 0) },
        { "inside, tap 50k, source 2k5", knobs (0.4, -0.6, 0, 50.0e3, 2500.0) },
    };
    std::vector<TimeDomainCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int type : { 0, 1, 2 })
            for (const auto& s : settings)
                cases.push_back ({ s.name, rate, type, s.s });
    return cases;
}
} // namespace

class ToneTimeDomain : public testing::TestWithParam<TimeDomainCase>
{
};

TEST_P (ToneTimeDomain, SmallSignalMatchesExactResponse)
{
    const auto& c = GetParam();
    ToneCircuit circuit;
    circuit.setParameters (embeddedTable().constants.data());
    circuit.setValveType (c.valveType);
    circuit.prepare (c.rate);
    circuit.setControls (c.settings);
    circuit.reset();

    // Bins are rate/65536 wide, about 0.67 Hz at 44.1 kHz. For example, 1000 Hz at 48 kHz rounds
    // to bin round(1365.33) = 1365, which is measured at 999.76 Hz.
    const int window = 65536;
    const int delay = ToneCircuit::latencyForFactor (circuit.getOversamplingFactor());
    const double targets[] = { 30, 60, 125, 250, 500, 1000, 2000, 4000, 8000, 12000, 15000 };
    std::vector<int> bins;
    for (double hz : targets)
        bins.push_back (static_cast<int> (std::lround (hz * window / c.rate)));

    const double amplitude = 0.001; // -60 dBFS per tone
    // Taking n modulo window makes the signal repeat every window, with each tone completing a
    // whole number of cycles. The 0.7·i² phase offsets keep the eleven tones from peaking
    // together, so the sum stays well inside the small-signal range.
    auto input = [&] (long n)
    {
        double x = 0.0;
        for (size_t i = 0; i < bins.size(); ++i)
            x += std::sin (2.0 * M_PI * bins[i] * static_cast<double> (n % window) / window +
                           0.7 * static_cast<double> (i * i));
        return amplitude * x;
    };

    // Three seconds at the base rate let start-up transients die away. The output window starts
    // delay samples later so that it lines up with the input window.
    const long settle = static_cast<long> (3.0 * c.rate);
    const long start = settle + delay;
    std::vector<double> out (static_cast<size_t> (window));
    for (long n = 0; n < start + window; ++n)
    {
        const double y = circuit.processSample (input (n));
        if (n >= start)
            out[static_cast<size_t> (n - start)] = y;
    }

    // The input window is regenerated from the same function rather than recorded; it starts at
    // settle, matching the output window once the delay is taken out.
    std::vector<double> in (static_cast<size_t> (window));
    for (int n = 0; n < window; ++n)
        in[static_cast<size_t> (n)] = input (settle + n);

    // Frequency warping uses the oversampled rate the circuit actually runs at, not the base rate.
    const double fs = circuit.getOversampledRate();
    for (size_t i = 0; i < bins.size(); ++i)
    {
        // The output window starts `delay` samples after the input window that starts at `settle`.
        std::complex<double> y (0.0), x (0.0);
        for (int n = 0; n < window; ++n)
        {
            const double phase = -2.0 * M_PI * bins[i] * static_cast<double> (n) / window;
            const std::complex<double> e (std::cos (phase), std::sin (phase));
            y += out[static_cast<size_t> (n)] * e;
            x += in[static_cast<size_t> (n)] * e;
        }
        // Converts the bin back to the exact tone frequency, which differs slightly from the
        // target.
        const double hz = bins[i] * c.rate / window;
        // The trapezoidal rule maps analogue frequency fa onto digital f with fa = fs/pi tan(pi f/fs).
        const double warped = fs / M_PI * std::tan (M_PI * hz / fs);
        const auto h = circuit.frequencyResponse (warped);
        // Dividing the output's DFT value by the input's at the same bin cancels the tone's
        // amplitude and phase offset, leaving the circuit's complex gain at that frequency.
        const auto measured = y / x;

        const double dbError = 20.0 * std::log10 (std::abs (measured) / std::abs (h));
        // The phase error is the angle of the ratio, which std::arg already wraps into (-180, 180]
        // degrees.
        double degError = std::arg (measured / h) * 180.0 / M_PI;
        EXPECT_NEAR (dbError, 0.0, 0.05) << c.name << " type " << c.valveType << " @" << c.rate << ", " << hz << " Hz";
        EXPECT_NEAR (degError, 0.0, 1.0) << c.name << " type " << c.valveType << " @" << c.rate << ", " << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (RatesCircuitsSettings, ToneTimeDomain, testing::ValuesIn (makeCases()),
                          [] (const testing::TestParamInfo<TimeDomainCase>& p)
                          {
                              // Produces names such as r44100_t0_neutral_0. gtest test names allow
                              // only letters, digits and underscores, so any other character
                              // becomes an underscore, and the index keeps the names distinct.
                              std::string name = "r" + std::to_string (static_cast<int> (p.param.rate)) + "_t" +
                                                 std::to_string (p.param.valveType) + "_" + p.param.name;
                              for (auto& ch : name)
                                  if (!std::isalnum (static_cast<unsigned char> (ch)))
                                      ch = '_';
                              return name + "_" + std::to_string (p.index);
                          });
