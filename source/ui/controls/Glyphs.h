#pragma once

#include <juce_graphics/juce_graphics.h>

// The two characters the window shows that Inter has no glyph for, drawn as paths: "⌕" (U+2315,
// the search mark of the browser's Search row) and "▸" (U+25B8, the arrow of the A/B copy box).
// The framework has no glyph fall-back, so without these they would draw as empty boxes.
namespace Glyphs
{
constexpr juce::juce_wchar search = 0x2315;
constexpr juce::juce_wchar smallRightTriangle = 0x25b8;

// True for the characters drawn here instead of by the font.
bool isDrawnAsPath (juce::juce_wchar) noexcept;

// The glyph's outline, to be filled in the text colour, fitted into `box` (the glyph's advance
// box: its full width and the font's full height). An empty path for other characters.
juce::Path pathFor (juce::juce_wchar, juce::Rectangle<float> box);

// Horizontal space the glyph takes in a line of the font.
float advanceFor (juce::juce_wchar, const juce::Font&);

// Draws one line of text like Graphics::drawText (justified in `area`, vertically centred,
// shortened with an ellipsis when too long), with the characters above drawn as paths in the
// current colour. Text without them is handed to Graphics::drawText unchanged.
void drawText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification,
               bool useEllipsis = true);
} // namespace Glyphs
