#pragma once

#include <juce_graphics/juce_graphics.h>

// The typefaces of the preset bar and the bank browser, all from the embedded Inter family, so
// the lists and fields look the same whatever fonts the system has. Heights are in pixels.
namespace BrowserFonts
{
juce::Font plain (float height);
juce::Font bold (float height);

// Inter Bold Italic; Inter Bold, upright, should the embedded face fail to load. Never a face that
// lacks the glyphs of a preset name.
juce::Font boldItalic (float height);
} // namespace BrowserFonts
