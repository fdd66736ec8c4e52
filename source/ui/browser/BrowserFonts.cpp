/*
 * Builds the browser's fonts at a given pixel height from the embedded typefaces. When a face is
 * missing, plain and bold fall back to the default font in that style, and bold italic falls back
 * to bold.
 */
#include "BrowserFonts.h"

#include "ui/controls/EmbeddedFonts.h"

namespace
{
juce::Font fromFace (const juce::Typeface::Ptr& face, float height, int fallbackStyle)
{
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, fallbackStyle);
}
} // namespace

namespace BrowserFonts
{
juce::Font plain (float height) { return fromFace (EmbeddedFonts::regular(), height, juce::Font::plain); }

juce::Font bold (float height) { return fromFace (EmbeddedFonts::bold(), height, juce::Font::bold); }

juce::Font boldItalic (float height)
{
    if (const auto face = EmbeddedFonts::boldItalic())
        return juce::Font (face).withHeight (height);
    return bold (height);
}
} // namespace BrowserFonts
