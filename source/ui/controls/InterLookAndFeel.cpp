#include "InterLookAndFeel.h"

#include "EmbeddedFonts.h"

InterLookAndFeel::InterLookAndFeel()
{
    // Code that asks the look-and-feel for its default face by name gets Inter too.
    setDefaultSansSerifTypeface (EmbeddedFonts::regular());
}

InterLookAndFeel::~InterLookAndFeel() = default;

juce::Typeface::Ptr InterLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto face = EmbeddedFonts::typefaceFor (font))
        return face;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void InterLookAndFeel::makeDefault()
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    juce::Typeface::clearTypefaceCache();
}
