// The one place where the knob values become circuit values: BASS, TREBLE, SHELF and SOURCE as a
// ModelSettings record. Callable from any thread: it reads only atomics.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
// The treble centre tap's resistance to ground at nine evenly spaced SHELF positions, ohms.
constexpr double kShelfTap1952[9] = { 600, 20900, 46200, 80000, 129500, 211900, 378300, 899200, 12000000 };
constexpr double kShelfTap1957[9] = { 600, 15730, 30050, 49370, 78560, 127800, 226500, 515500, 12000000 };

// SOURCE breakpoints (knob position, ohms); linear up to 600 ohm, geometric beyond.
constexpr double kSourceKnob[6] = { 2.0 / 9.0, 4.0 / 9.0, 6.0 / 9.0, 7.0 / 9.0, 8.0 / 9.0, 1.0 };
constexpr double kSourceOhms[6] = { 600, 2500, 10000, 39000, 125000, 250000 };
constexpr double kMaxSourceOhms = 250000.0;

double sourceOhmsForKnob (double value) noexcept
{
    if (std::isnan (value))
        return kMaxSourceOhms;
    if (value < 0.0)
        return 0.0;
    const double g = juce::jmin (value, 1.0);
    if (g <= kSourceKnob[0])
        return kSourceOhms[0] * g / kSourceKnob[0];
    for (int i = 1; i < 6; ++i)
    {
        if (g <= kSourceKnob[i])
        {
            const double gl = kSourceKnob[i - 1], gh = kSourceKnob[i];
            const double ol = kSourceOhms[i - 1], oh = kSourceOhms[i];
            return ol * std::pow (oh / ol, (g - gl) / (gh - gl));
        }
    }
    return kMaxSourceOhms;
}
} // namespace

ModelSettings PluginProcessor::makeModelSettings() const noexcept
{
    const int mask = auditionMask.load();
    ModelSettings s;
    s.bass = (mask & 1) != 0 ? 0.0 : static_cast<double> (bassValue.load());
    s.treble = (mask & 2) != 0 ? 0.0 : juce::jlimit (-1.0, 1.0, static_cast<double> (trebleValue.load()));

    const double v = shelfValue.load();
    if (v <= 0.0005)
    {
        s.shelfEnd = 0;
        s.shelfTapOhms = -1.0;
    }
    else if (v >= 0.9995)
    {
        s.shelfEnd = 1;
        s.shelfTapOhms = -1.0;
    }
    else
    {
        const auto* table = static_cast<int> (circuitValue.load() + 0.5f) <= 0 ? kShelfTap1952 : kShelfTap1957;
        const int i = static_cast<int> (8.0 * v);
        s.shelfEnd = 0;
        s.shelfTapOhms = table[i] * std::pow (table[i + 1] / table[i], 8.0 * v - i);
    }

    s.sourceOhms = (mask & 4) != 0 ? 0.0 : sourceOhmsForKnob (sourceValue.load());
    s.gm = 0.003355;
    s.rp = 1e12;
    return s;
}
