#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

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
    black,       // the heaviest cut: one label that must stand out from its neighbours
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

// One line of lettering as textPath set it: its type size (the font's point height, its ascent)
// and its outline's bounds.
struct Lettering
{
    juce::String text;
    float size = 0.0f;
    juce::Rectangle<float> bounds;
};

// While one is alive on a thread, textPath notes there every line of text it sets, in the caller's
// units mapped through `placement`. The user guides' check of printed text sizes reads the face's
// lettering this way (t46_artgen --lettering).
class LetteringLog
{
public:
    LetteringLog();
    ~LetteringLog();
    LetteringLog (const LetteringLog&) = delete;
    LetteringLog& operator= (const LetteringLog&) = delete;

    juce::AffineTransform placement;
    std::vector<Lettering> lines;
};
} // namespace artgen
