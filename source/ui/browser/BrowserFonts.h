#pragma once

#include <juce_graphics/juce_graphics.h>

// The typefaces of the preset bar and the bank browser, all from the embedded Inter family, so
// the lists and fields look the same whatever fonts the system has. Heights are in pixels.
namespace BrowserFonts
{
juce::Font plain (float height);
juce::Font bold (float height);

// Inter Bold Italic when the build embeds it; otherwise Inter Bold, upright. Never a face that
// lacks the glyphs of a preset name.
juce::Font boldItalic (float height);
} // namespace BrowserFonts
