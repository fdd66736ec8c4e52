/*
 * Converts parameter values to and from the text hosts show and users type. sourcePositionToOhms
 * and sourceOhmsToPosition share kBreakpoints and invert each other segment by segment: linear
 * from 0 to 600 ohm, geometric between the breakpoints above. ohmsValueToText and ohmsTextToValue
 * go through them, and SwitchParser reads a switch's own on/off words before generic ones.
 */
#include "ParameterTexts.h"

#include <array>
#include <cmath>

namespace ParameterTexts
{
namespace
{
    struct Breakpoint
    {
        double position, ohms;
    };

    // Knob positions are exact ninths so that the labelled detents land on round impedances.
    constexpr std::array<Breakpoint, 7> kBreakpoints { {
        { 0.0, 0.0 },
        { 2.0 / 9.0, 600.0 },
        { 4.0 / 9.0, 2500.0 },
        { 6.0 / 9.0, 10000.0 },
        { 7.0 / 9.0, 39000.0 },
        { 8.0 / 9.0, 125000.0 },
        { 1.0, 250000.0 },
    } };

    juce::String decimalText (float value, double scale, int decimals)
    {
        // Rounding happens before the zero check, so -0.0004 at three decimals rounds to -0 and is
        // then shown as 0.000.
        double r = std::round (static_cast<double> (value) * scale) / scale;
        if (r == 0.0)
            r = 0.0; // never show "-0.000"
        return juce::String (r, decimals);
    }
} // namespace

double sourcePositionToOhms (double v) noexcept
{
    if (v < 0.0)
        return 0.0;
    if (v > 1.0)
        v = 1.0;
    // Linear segment; for example, position 1/9 gives 300 ohm.
    if (v <= kBreakpoints[1].position)
        return v / kBreakpoints[1].position * kBreakpoints[1].ohms;

    for (size_t i = 2; i < kBreakpoints.size(); ++i)
    {
        const auto& lo = kBreakpoints[i - 1];
        const auto& hi = kBreakpoints[i];
        if (lo.position < v && v <= hi.position)
            return lo.ohms * std::pow (hi.ohms / lo.ohms, (v - lo.position) / (hi.position - lo.position));
    }
    return kMaxSourceOhms; // NaN fits no segment
}

double sourceOhmsToPosition (double n) noexcept
{
    // NaN and infinities are returned unchanged.
    if (!std::isfinite (n))
        return n;
    if (n <= 0.0)
        return 0.0;
    if (n >= kMaxSourceOhms)
        return 1.0;
    if (n <= kBreakpoints[1].ohms)
        return n / kBreakpoints[1].ohms * kBreakpoints[1].position;

    for (size_t i = 2; i < kBreakpoints.size(); ++i)
    {
        const auto& lo = kBreakpoints[i - 1];
        const auto& hi = kBreakpoints[i];
        if (lo.ohms < n && n <= hi.ohms)
            return lo.position + (hi.position - lo.position) * std::log (n / lo.ohms) / std::log (hi.ohms / lo.ohms);
    }
    return 1.0;
}

juce::String threeDecimalText (float value, int) { return decimalText (value, 1000.0, 3); }
juce::String twoDecimalText (float value, int) { return decimalText (value, 100.0, 2); }

float parseFloatText (const juce::String& text)
{
    const auto v = text.getFloatValue();
    return std::isfinite (v) ? v : 0.0f;
}

juce::String ohmsValueToText (float position, int)
{
    const double ohm = sourcePositionToOhms (static_cast<double> (position));
    // Below 999.5 the value is shown in whole ohms. From 9950 ohm up it uses one decimal in
    // kilohms, and below that two, so 2500 gives "2.50k ohm" and 125000 gives "125.0k ohm".
    if (ohm < 999.5)
        return juce::String (static_cast<int> (std::nearbyint (ohm))) + " ohm"; // halves to even
    const double k = ohm / 1000.0;
    return juce::String (k, ohm < 9950.0 ? 2 : 1) + "k ohm";
}

float ohmsTextToValue (const juce::String& text)
{
    auto t = text.trim().toLowerCase();
    // Lowering can turn the capital omega into a small one depending on the locale, so every
    // spelling of the ohm symbol is removed, not only the one the user typed.
    t = t.replace ("ohms", "").replace ("ohm", "");
    t = t.replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x03A9)), "")
            .replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x2126)), "")
            .replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x03C9)), "")
            .trim();

    double n = t.getDoubleValue();
    // A trailing k multiplies the number before it, so "2.5k" becomes 2500 ohm; without it the
    // number is taken as ohms.
    if (t.endsWithChar ('k'))
        n = t.dropLastCharacters (1).getDoubleValue() * 1000.0;

    return static_cast<float> (sourceOhmsToPosition (n));
}

juce::String onOffText (float value, int) { return value > 0.5f ? "ON" : "OFF"; }
juce::String bypassText (float value, int) { return value > 0.5f ? "BYPASSED" : "ON"; }

bool SwitchParser::operator() (const juce::String& raw) const
{
    const auto text = raw.trim();
    // The switch's own words are tried first only when they are non-empty and differ. For Bypass,
    // onText is "BYPASSED" and offText is "ON", so typing "on" gives false before the generic "on"
    // below could give true.
    if (onText.isNotEmpty() && !onText.equalsIgnoreCase (offText))
    {
        if (text.equalsIgnoreCase (onText))
            return true;
        if (text.equalsIgnoreCase (offText))
            return false;
    }
    for (auto* word : { "on", "yes", "true" })
        if (text.equalsIgnoreCase (word))
            return true;
    for (auto* word : { "off", "no", "false" })
        if (text.equalsIgnoreCase (word))
            return false;
    // Any other text counts as on when it reads as a nonzero integer: "2" is on and "abc" is off.
    return text.getIntValue() != 0;
}

SwitchParser parseSwitchText (const std::function<juce::String (float, int)>& valueToText)
{
    return { valueToText (1.0f, 1024).trim(), valueToText (0.0f, 1024).trim() };
}
} // namespace ParameterTexts
