/*
 * Requests for the default sans-serif font get the embedded face of matching weight. The shared
 * holder installs the look-and-feel as the default and clears the typeface cache when made and
 * when destroyed.
 */
#include "EditorLookAndFeel.h"

#include "ui/controls/EmbeddedFonts.h"

EditorLookAndFeel::EditorLookAndFeel() = default;

EditorLookAndFeel::~EditorLookAndFeel() = default;

juce::Typeface::Ptr EditorLookAndFeel::embeddedFaceFor (const juce::Font& font)
{
    return font.isBold() ? EmbeddedFonts::bold() : EmbeddedFonts::regular();
}

juce::Typeface::Ptr EditorLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto face = embeddedFaceFor (font))
            return face;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

SharedEditorLookAndFeel::SharedEditorLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Faces resolved before this point were the system's; forget them.
    juce::Typeface::clearTypefaceCache();
}

SharedEditorLookAndFeel::~SharedEditorLookAndFeel()
{
    // The default is reset only while it is still this one, so a default installed later is left
    // in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
