// The power stage against its frozen first build (libm laws, first solver), driven through the
// loudspeaker network as the AMP path drives it. Below overload the output stays within -100 dB
// RMS of the first build. In overload the first build's solver often stops on its evaluation
// budget short of a solution, and those unconverged samples add a hash of several dB above 4 kHz;
// there the stage is held to the same equations solved to convergence (the reference with its
// budgets raised): third-octave spectra within 0.1 dB up to 4 kHz, above it no farther from the
// converged solve than the first build is, and the AMP overload lamp within one meter tick of
// the first build's.

#include "engine/AmpPath.h"
#include "engine/NetworkModel.h"
#include "engine/ValveStage.h"
#include "support/ReferenceValveStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kFftSize = 1 << 15;
constexpr int kSamples = kFftSize + 4800; // 0.1 s to settle, then what the spectrum sees
constexpr int kTick = 480;                // the window's meter tick, 10 ms
constexpr int kLampHold = 7200;           // the overload lamp's hold, 0.15 s
constexpr size_t kBandsBelow4k = 20;      // third-octave bands from 40 Hz up to 4 kHz

// The AMP path's sample for the reference stage: the same Thevenin hand-over as processAmpSample.
double referenceAmpSample (NetworkModel& network, ReferenceValveStage& stage, double d, int step)
{
    constexpr auto n = static_cast<size_t> (NetworkModel::kNodes);
    NetworkModel::NodeVector in = network.companionCurrents();
    double openCircuit = 0.0;
    for (size_t j = 0; j < n; ++j)
        openCircuit += network.passive[0][j] * in[j];
    const double drivingPoint = network.passive[0][0];
    stage.loadVoltage = openCircuit;
    stage.loadImpedance = drivingPoint;
    const double terminal = stage.process (d * kAmpDriveScale);
    if (drivingPoint > 1e-12)
        in[0] += (terminal - openCircuit) / drivingPoint;
    NetworkModel::NodeVector nodeVolts {};
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
            nodeVolts[r] += network.passive[r][c] * in[c];
    network.updateElements (nodeVolts);
    return terminal * kAmpOutputScale * ampOutputGainForStep (step);
}

NetworkModel makeNetwork (int step)
{
    NetworkModel network;
    network.setSampleRate (kRate);
    network.design();
    network.requestStep (step);
    network.applyPendingChangeAtOnce();
    return network;
}

// A plucked-chord-like drive: three partials under a decay that restarts every 0.25 s, so each
// case passes from its peak level down to a quarter of it.
std::vector<double> driveSignal (double peak)
{
    std::vector<double> d (static_cast<size_t> (kSamples));
    for (size_t i = 0; i < d.size(); ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        const double envelope = std::exp (-std::fmod (t, 0.25) * 5.5);
        d[i] =
            peak / 2.2 * envelope *
            (std::sin (2 * kPi * 110 * t) + 0.8 * std::sin (2 * kPi * 277 * t) + 0.4 * std::sin (2 * kPi * 1700 * t));
    }
    return d;
}

struct Render
{
    std::vector<double> out;
    std::vector<bool> overloaded; // per sample: the overload count rose
};

template <typename Stage, typename Step>
Render render (Stage& stage, int step, const std::vector<double>& drive, Step&& ampSample)
{
    NetworkModel network = makeNetwork (step);
    stage.prepare (kRate);
    stage.feedbackGain = ampFeedbackGainForStep (step);
    Render r;
    for (double d : drive)
    {
        const auto before = stage.overloadCount;
        r.out.push_back (ampSample (network, stage, d, step));
        r.overloaded.push_back (stage.overloadCount != before);
    }
    return r;
}

Render renderProduction (int step, const std::vector<double>& drive)
{
    auto stage = std::make_unique<ValveStage>();
    return render (*stage, step, drive,
                   [] (NetworkModel& n, ValveStage& s, double d, int st) { return processAmpSample (n, s, d, st); });
}

Render renderReference (int step, const std::vector<double>& drive, bool converged)
{
    auto stage = std::make_unique<ReferenceValveStage>();
    stage->converged = converged;
    return render (*stage, step, drive, referenceAmpSample);
}

double differenceDb (const std::vector<double>& a, const std::vector<double>& ref)
{
    double e = 0.0, p = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        e += (a[i] - ref[i]) * (a[i] - ref[i]);
        p += ref[i] * ref[i];
    }
    return 10.0 * std::log10 (std::max (e, 1e-300) / p);
}

// Third-octave band levels (dB) from 40 Hz to 16 kHz of the last kFftSize samples, Hann window.
std::vector<double> bandLevels (const std::vector<double>& x)
{
    std::vector<std::complex<double>> a (static_cast<size_t> (kFftSize));
    const size_t offset = x.size() - a.size();
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = x[offset + i] * (0.5 - 0.5 * std::cos (2 * kPi * static_cast<double> (i) / kFftSize));

    for (size_t i = 1, j = 0; i < a.size(); ++i)
    {
        size_t bit = a.size() >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= a.size(); len <<= 1)
    {
        const auto w = std::polar (1.0, -2 * kPi / static_cast<double> (len));
        for (size_t i = 0; i < a.size(); i += len)
        {
            std::complex<double> wn (1.0);
            for (size_t k = 0; k < len / 2; ++k, wn *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }

    std::vector<double> levels;
    for (double lo = 40.0; lo < 16000.0; lo *= std::pow (2.0, 1.0 / 3.0))
    {
        const double hi = lo * std::pow (2.0, 1.0 / 3.0);
        double power = 0.0;
        const auto first = static_cast<size_t> (std::ceil (lo * kFftSize / kRate));
        const auto last = static_cast<size_t> (std::ceil (hi * kFftSize / kRate));
        for (size_t bin = first; bin < last; ++bin)
            power += std::norm (a[bin]);
        levels.push_back (10.0 * std::log10 (power + 1e-300));
    }
    return levels;
}

// The overload lamp as the window shows it: lit while an overload happened within the hold,
// read once per meter tick.
std::vector<bool> lampTicks (const std::vector<bool>& overloaded)
{
    std::vector<bool> ticks;
    int hold = 0;
    for (size_t i = 0; i < overloaded.size(); ++i)
    {
        hold = overloaded[i] ? kLampHold : std::max (0, hold - 1);
        if ((i + 1) % kTick == 0)
            ticks.push_back (hold > 0);
    }
    return ticks;
}

struct DriveCase
{
    const char* name;
    double peak; // tone-stage volts at the peak of each pluck
    int step;    // LOAD step
    bool overloaded;
};

void PrintTo (const DriveCase& c, std::ostream* os) { *os << c.name; }

class PowerStageAgainstReference : public testing::TestWithParam<DriveCase>
{
};
} // namespace

TEST_P (PowerStageAgainstReference, SoundsAsTheReference)
{
    const auto& c = GetParam();
    const auto drive = driveSignal (c.peak);
    const Render fast = renderProduction (c.step, drive);
    const Render ref = renderReference (c.step, drive, false);

    if (!c.overloaded)
    {
        EXPECT_LT (differenceDb (fast.out, ref.out), -100.0);
        EXPECT_EQ (fast.overloaded, ref.overloaded);
        return;
    }

    const Render converged = renderReference (c.step, drive, true);
    const auto fastBands = bandLevels (fast.out);
    const auto refBands = bandLevels (ref.out);
    const auto convergedBands = bandLevels (converged.out);
    const double loudest = *std::max_element (convergedBands.begin(), convergedBands.end());
    for (size_t b = 0; b < convergedBands.size(); ++b)
    {
        if (convergedBands[b] < loudest - 60.0)
            continue;
        const double error = std::abs (fastBands[b] - convergedBands[b]);
        if (b < kBandsBelow4k)
            EXPECT_LT (error, 0.1) << "third-octave band " << b;
        else
            EXPECT_LT (error, std::abs (refBands[b] - convergedBands[b]) + 0.1) << "third-octave band " << b;
    }

    const auto fastLamp = lampTicks (fast.overloaded);
    const auto refLamp = lampTicks (ref.overloaded);
    for (size_t t = 0; t < refLamp.size(); ++t)
    {
        if (fastLamp[t] == refLamp[t])
            continue;
        const bool nearSwitch =
            (t > 0 && refLamp[t - 1] != refLamp[t]) || (t + 1 < refLamp.size() && refLamp[t + 1] != refLamp[t]);
        EXPECT_TRUE (nearSwitch) << "lamp differs at tick " << t << ", away from any switch of the reference";
    }
}

INSTANTIATE_TEST_SUITE_P (
    DriveLevels, PowerStageAgainstReference,
    testing::Values (DriveCase { "clean_step1", 0.05, 1, false }, DriveCase { "clean_step5", 0.05, 5, false },
                     DriveCase { "warm_step1", 0.3, 1, false }, DriveCase { "warm_step3", 0.3, 3, false },
                     DriveCase { "edge_step1", 0.8, 1, false }, DriveCase { "edge_step5", 0.8, 5, true },
                     DriveCase { "driven_step2", 2.0, 2, true }, DriveCase { "driven_step4", 2.0, 4, true },
                     DriveCase { "heavy_step1", 4.0, 1, true }, DriveCase { "heavy_step5", 4.0, 5, true }),
    [] (const testing::TestParamInfo<DriveCase>& p) { return std::string (p.param.name); });
