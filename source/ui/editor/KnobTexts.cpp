/*
 * Converts knob values to and from value-box text: BASS, TREBLE and SHELF in thousandths, INPUT
 * and OUTPUT in decibels. Parsing reads text without a number as 0 and clamps the result to the
 * knob's range.
 */
#include "KnobTexts.h"

#include <cmath>

namespace KnobTexts
{
namespace
{
    constexpr double kThousandths = 1000.0;

    // A typed number; text that holds none reads as 0. An infinity is clamped by the caller.
    double numberIn (const juce::String& text)
    {
        const double x = text.trim().getDoubleValue();
        // A NaN would pass straight through jlimit, so it is turned into 0 here.
        return std::isnan (x) ? 0.0 : x;
    }

    // For example, "250" reads as 0.25, while "0.5" and "1" stay as typed.
    double asThousandthsWhenLarge (double x) { return std::abs (x) > 1.0 ? x / kThousandths : x; }

    int roundedThousandths (double value)
    {
        // Clamping before scaling keeps roundToInt inside int range. A non-finite value shows as
        // 0.
        return std::isfinite (value) ? juce::roundToInt (juce::jlimit (-1.0e6, 1.0e6, value) * kThousandths) : 0;
    }
} // namespace

juce::String toneText (double value)
{
    const int n = roundedThousandths (value);
    return n > 0 ? "+" + juce::String (n) : juce::String (n);
}

double toneValue (const juce::String& text)
{
    return juce::jlimit (-1.0, 1.0, asThousandthsWhenLarge (numberIn (text)));
}

juce::String shelfText (double value) { return juce::String (roundedThousandths (value)); }

double shelfValue (const juce::String& text)
{
    // The ALT test runs before any number parsing, so "alt 500" still gives 1.0.
    if (text.containsIgnoreCase ("alt"))
        return 1.0;
    if (text.trim() == "1952")
        return 0.0;
    return juce::jlimit (0.0, 1.0, asThousandthsWhenLarge (numberIn (text)));
}

juce::String decibelText (double value)
{
    if (!std::isfinite (value))
        return "0.00 dB";

    // Rounding to hundredths here, before formatting, is what lets a tiny negative such as -0.001
    // be caught by the zero test below.
    double hundredths = std::round (value * 100.0) / 100.0;
    if (hundredths == 0.0)
        hundredths = 0.0; // no "-0.00"
    return juce::String (hundredths, 2) + " dB";
}

double decibelValue (const juce::String& text, double minimum, double maximum)
{
    return juce::jlimit (minimum, maximum, numberIn (text));
}
} // namespace KnobTexts
