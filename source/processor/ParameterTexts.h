#pragma once

#include <juce_core/juce_core.h>

// Text forms of the parameters in both directions. Free functions so that the host-facing
// behaviour can be checked without building a processor.
namespace ParameterTexts
{
// Source knob: position 0..1 <-> source impedance 0..250 kohm, linear up to 600 ohm and
// geometric between the breakpoints above it.
constexpr double kMaxSourceOhms = 250000.0;
double sourcePositionToOhms (double position) noexcept;
double sourceOhmsToPosition (double ohms) noexcept;

juce::String threeDecimalText (float value, int maxLength = 0);
juce::String twoDecimalText (float value, int maxLength = 0);
float parseFloatText (const juce::String& text);

juce::String ohmsValueToText (float position, int maxLength = 0);
float ohmsTextToValue (const juce::String& text);

juce::String onOffText (float value, int maxLength = 0);
juce::String bypassText (float value, int maxLength = 0);

// Switch parser built from a switch's own texts for true and false.
struct SwitchParser
{
    juce::String onText, offText;
    bool operator() (const juce::String& text) const;
};
SwitchParser parseSwitchText (const std::function<juce::String (float, int)>& valueToText);
} // namespace ParameterTexts
