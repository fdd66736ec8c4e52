#pragma once

#include <juce_core/juce_core.h>

// What the knobs' value boxes show and how typed text becomes a value. BASS, TREBLE and SHELF
// show thousandths, so a user types "250" rather than "0.25"; a typed number above 1 in size is
// read as thousandths too, and anything else as the value itself.
namespace KnobTexts
{
// BASS and TREBLE: "+250", "0", "-250".
juce::String toneText (double value);
// The typed number, thousandths when its size is above 1, clamped to -1..1.
double toneValue (const juce::String& text);

// SHELF: "0" .. "1000".
juce::String shelfText (double value);
// "ALT" (any case, anywhere) is the far end, "1952" the near end; else a number as for BASS, 0..1.
double shelfValue (const juce::String& text);

// INPUT and OUTPUT: two decimals and " dB", no plus sign, never "-0.00".
juce::String decibelText (double value);
// The typed number clamped to the range.
double decibelValue (const juce::String& text, double minimum, double maximum);
} // namespace KnobTexts
