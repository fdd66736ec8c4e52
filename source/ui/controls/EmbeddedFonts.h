#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's typefaces, Inter Regular, Bold and Bold Italic, read from the embedded resources
// once per process so the plug-in looks the same whatever fonts the system has.
namespace EmbeddedFonts
{
juce::Typeface::Ptr regular();
juce::Typeface::Ptr bold();
juce::Typeface::Ptr boldItalic();

// The embedded face for a font request that names the default sans-serif typeface (or Inter):
// Bold for bold, Bold Italic for bold italic, Regular otherwise (an italic request without bold
// draws upright: no Inter Italic is embedded and the framework does not slant type). nullptr for
// a font that names another typeface, which the caller resolves as usual.
juce::Typeface::Ptr typefaceFor (const juce::Font&);
} // namespace EmbeddedFonts
