#pragma once

#include <juce_core/juce_core.h>

#include "shared/SharedConstants.h"

#include <functional>

// The texts of the window's status strip: the help of each control, chosen by its key and the live
// values the wording depends on, and the strip's status messages. Pure functions, so every text
// can be checked without a window.
namespace HelpTexts
{
// Gives the current value of a key: a parameter ID gives that parameter's value, the "tt_live_"
// keys the processor's live facts (bus channels, whether the AMP runs live, whether a component
// channel mode is in force, the current A/B slot).
using ValueSource = std::function<float (const juce::String& key)>;

// The help text of a key ("tt_amp", a parameter ID, ...); empty for a key without a text.
juce::String tooltipText (const juce::String& key, const ValueSource& value);

// What the strip shows when help is on and no control is under the mouse.
inline const juce::String welcome { "T46 VUZUZAZED - hover any control to see how it works." };

// The A/B strip's messages; slot 0 is A, 1 is B.
inline juce::String slotLetter (int slot) { return slot == 0 ? "A" : "B"; }

inline juce::String abNowOn (int slot, const juce::String& name)
{
    return "A/B - now on " + slotLetter (slot) + ": " + name + ".";
}

inline juce::String abStartedFrom (int target)
{
    return "A/B - " + slotLetter (target) + " started from " + slotLetter (1 - target) +
           "; change something, then compare.";
}

inline juce::String abCopied (int current)
{
    return "A/B - copied " + slotLetter (current) + " over " + slotLetter (1 - current) + "; both slots now match.";
}
} // namespace HelpTexts
