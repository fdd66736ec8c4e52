#include "LiveReadouts.h"

#include "processor/ParameterTexts.h"

#include <cmath>

namespace
{
// Magnitudes are floored before the logarithm: a network that is singular at some setting gives
// 0, and the readout must stay a number.
constexpr double kResponseFloor = 1.0e-30;
constexpr double kHingeFloor = 1.0e-12;
constexpr double kCentredTreble = 0.0001; // closer to 0 than this, TREBLE has no hinge

double magnitude (ToneCircuit& circuit, const ModelSettings& s, double hz) noexcept
{
    circuit.setControls (s);
    return std::abs (circuit.frequencyResponse (hz));
}

double ratioDb (ToneCircuit& circuit, const ModelSettings& with, const ModelSettings& without, double hz,
                double floor) noexcept
{
    const double a = std::max (floor, magnitude (circuit, with, hz));
    const double b = std::max (floor, magnitude (circuit, without, hz));
    return 20.0 * std::log10 (a / b);
}

// Rounded to `decimals` places (1 or 2), halves away from zero, written with that many places
// and a full stop whatever the host's locale. A value that rounds to zero has no sign.
juce::String fixedText (double x, int decimals, bool plusSign)
{
    const long long scale = decimals == 1 ? 10 : 100;
    const double scaled = x * static_cast<double> (scale);
    // Beyond this nothing the circuit gives can reach; it only keeps the conversion defined.
    constexpr double kLimit = 1.0e15;
    const long long units = std::isfinite (scaled) ? std::llround (juce::jlimit (-kLimit, kLimit, scaled)) : 0;

    const long long size = units < 0 ? -units : units;
    auto fraction = juce::String (size % scale).paddedLeft ('0', decimals);
    auto text = juce::String (size / scale) + "." + fraction;
    if (units < 0)
        return "-" + text;
    return plusSign && units > 0 ? "+" + text : text;
}
} // namespace

namespace LiveReadouts
{
int valveTypeForCircuitValue (double circuitValue) noexcept
{
    if (!std::isfinite (circuitValue))
        return valveTypeForCircuit (0);
    return valveTypeForCircuit (static_cast<int> (std::floor (circuitValue + 0.5)));
}

double knobResponseDb (ToneCircuit& circuit, const ModelSettings& settings, bool isBass, double v, double hz) noexcept
{
    auto with = settings, centred = settings;
    if (isBass)
    {
        with.bass = v;
        centred.bass = 0.0;
    }
    else
    {
        with.treble = juce::jlimit (-1.0, 1.0, v);
        centred.treble = 0.0;
    }
    return ratioDb (circuit, with, centred, hz, kResponseFloor);
}

double sourceResponseDb (ToneCircuit& circuit, const ModelSettings& settings, double v, double hz) noexcept
{
    auto with = settings, ideal = settings;
    with.sourceOhms = ParameterTexts::sourcePositionToOhms (v);
    ideal.sourceOhms = 0.0;
    return ratioDb (circuit, with, ideal, hz, kResponseFloor);
}

double trebleHingeHz (ToneCircuit& circuit, const ModelSettings& settings, double v) noexcept
{
    auto with = settings, centred = settings;
    with.treble = juce::jlimit (-1.0, 1.0, v);
    centred.treble = 0.0;
    if (!(std::abs (with.treble) >= kCentredTreble))
        return 0.0;

    const auto reaches = [&] (double hz)
    { return std::abs (ratioDb (circuit, with, centred, hz, kHingeFloor)) >= kHingeDb; };

    if (!reaches (kHingeHighHz))
        return 0.0;
    if (reaches (kHingeLowHz))
        return kHingeLowHz;

    // The treble move grows with frequency: bisect in log frequency for where it crosses 3 dB.
    double lo = kHingeLowHz, hi = kHingeHighHz;
    for (int i = 0; i < kHingeSteps; ++i)
    {
        const double mid = std::sqrt (lo * hi);
        (reaches (mid) ? hi : lo) = mid;
    }
    return std::sqrt (lo * hi);
}

juce::String trebleHingeText (ToneCircuit& circuit, const ModelSettings& settings, double v)
{
    const double hz = trebleHingeHz (circuit, settings, v);
    if (hz <= 0.0)
        return {};
    return " - 3 dB hinge ~ " + frequencyText (hz);
}

juce::String decibelText (double db) { return fixedText (db, 1, true); }

juce::String knobValueText (double value) { return fixedText (value, 2, false); }

juce::String frequencyText (double hz)
{
    if (hz >= 1000.0)
    {
        return fixedText (hz / 1000.0, 1, false) + " kHz";
    }
    // nearbyint rounds halves to even in the default rounding mode: 812.5 Hz is "812 Hz".
    return juce::String (static_cast<long long> (std::nearbyint (hz))) + " Hz";
}

juce::String bassLine (double value, double db80, double db20)
{
    return "BASS " + knobValueText (value) + " -> " + decibelText (db80) + " dB @ 80 Hz, " + decibelText (db20) +
           " dB @ 20 Hz (shelf depth)";
}

juce::String trebleLine (double value, double db10k, const juce::String& hingeText)
{
    return "TREBLE " + knobValueText (value) + " -> " + decibelText (db10k) + " dB @ 10 kHz" + hingeText;
}

juce::String sourceLine (const juce::String& valueText, double db1k, double db10k)
{
    return "SOURCE " + valueText + " -> " + decibelText (db1k) + " dB @ 1 kHz, " + decibelText (db10k) +
           " dB @ 10 kHz (vs an ideal driver)";
}
} // namespace LiveReadouts
