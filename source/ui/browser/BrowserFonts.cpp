#include "BrowserFonts.h"

#include "BinaryData.h"
#include "ui/controls/EmbeddedFonts.h"

namespace
{
juce::Font fromFace (const juce::Typeface::Ptr& face, float height, int fallbackStyle)
{
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, fallbackStyle);
}

// Looked up by resource name rather than by symbol, so the bar picks the italic face up as soon as
// the resources carry it and stays upright until then.
juce::Typeface::Ptr embeddedBoldItalic()
{
    static const juce::Typeface::Ptr face = []() -> juce::Typeface::Ptr
    {
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource ("InterBoldItalic_otf", size); data != nullptr && size > 0)
            return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
        return nullptr;
    }();
    return face;
}
} // namespace

namespace BrowserFonts
{
juce::Font plain (float height) { return fromFace (EmbeddedFonts::regular(), height, juce::Font::plain); }

juce::Font bold (float height) { return fromFace (EmbeddedFonts::bold(), height, juce::Font::bold); }

juce::Font boldItalic (float height)
{
    if (const auto face = embeddedBoldItalic())
        return juce::Font (face).withHeight (height);
    return bold (height);
}
} // namespace BrowserFonts
