#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's typefaces, Inter Regular and Inter Bold, read from the embedded resources once
// per process so the plug-in looks the same whatever fonts the system has.
namespace EmbeddedFonts
{
juce::Typeface::Ptr regular();
juce::Typeface::Ptr bold();
} // namespace EmbeddedFonts
