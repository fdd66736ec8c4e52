// The one place where the knob values become circuit values: BASS, TREBLE, SHELF and SOURCE as a
// ModelSettings record, for the channels' circuits, MATCH and the editor. Callable from any thread:
// it reads only atomics.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
// The treble centre tap's resistance to ground at nine evenly spaced SHELF positions, ohms; the
// taper of the real pots, geometric between the points.
constexpr double kShelfTap1952[9] = { 600, 20900, 46200, 80000, 129500, 211900, 378300, 899200, 12000000 };
constexpr double kShelfTap1957[9] = { 600, 15730, 30050, 49370, 78560, 127800, 226500, 515500, 12000000 };
constexpr double kShelfEndMargin = 0.0005; // within this of 0 or 1, SHELF rests on an end

// SOURCE breakpoints (knob position, ohms): linear up to 600 ohm, geometric beyond.
constexpr double kSourceKnob[6] = { 2.0 / 9.0, 4.0 / 9.0, 6.0 / 9.0, 7.0 / 9.0, 8.0 / 9.0, 1.0 };
constexpr double kSourceOhms[6] = { 600, 2500, 10000, 39000, 125000, 250000 };
constexpr double kMaxSourceOhms = 250000.0;

// Small-signal values the pentode types' response uses.
constexpr double kPentodeGm = 0.003355; // S
constexpr double kPentodeRp = 1.0e12;   // ohm

double sourceOhmsForKnob (double value) noexcept
{
    if (std::isnan (value))
        return kMaxSourceOhms;
    if (value < 0.0)
        return 0.0;
    const double g = std::min (value, 1.0);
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
    s.shelfEnd = 0;
    s.shelfTapOhms = -1.0;
    if (v >= 1.0 - kShelfEndMargin)
    {
        s.shelfEnd = 1;
    }
    else if (v > kShelfEndMargin) // NaN stays at the lower end
    {
        const float circuit = circuitValue.load();
        const bool first = !std::isfinite (circuit) || static_cast<int> (circuit + 0.5f) <= 0;
        const auto* table = first ? kShelfTap1952 : kShelfTap1957;
        const int i = static_cast<int> (8.0 * v);
        s.shelfTapOhms = table[i] * std::pow (table[i + 1] / table[i], 8.0 * v - i);
    }

    s.sourceOhms = (mask & 4) != 0 ? 0.0 : sourceOhmsForKnob (sourceValue.load());
    s.gm = kPentodeGm;
    s.rp = kPentodeRp;
    return s;
}
