#pragma once

#include <juce_graphics/juce_graphics.h>

// Type for the engraved lettering. The faces are Debian's Inter files, read from the folder the
// build names; text is turned into paths under one lock, because a FreeType face must not be used
// by two threads at once and the painters run in parallel.
namespace artgen
{
// Where the Inter files are; must be set before the first text is drawn.
void setFontFolder (const juce::File& folder);

enum class Face
{
    regular,
    semiBold,
    bold,
    displayBold, // Inter Display: tighter and crisper at large sizes
    displayBlack,
};

juce::Font artFont (Face face, float height);

// The outline of one line of text. `tracking` is extra space between letters as a fraction of
// the font height; the path is placed by `justification` relative to `anchor` (for example
// centred: the middle of the text's cap height and width lies on the anchor).
juce::Path textPath (const juce::String& text, const juce::Font& font, float tracking, juce::Point<float> anchor,
                     juce::Justification justification = juce::Justification::centred);

// Width of the text set with that tracking.
float textWidth (const juce::String& text, const juce::Font& font, float tracking);
} // namespace artgen
