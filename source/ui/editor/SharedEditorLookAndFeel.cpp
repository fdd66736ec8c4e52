#include "SharedEditorLookAndFeel.h"

SharedEditorLookAndFeel::SharedEditorLookAndFeel() { lookAndFeel.makeDefault(); }

SharedEditorLookAndFeel::~SharedEditorLookAndFeel()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The cache holds faces resolved through this look; later fonts are resolved afresh.
    juce::Typeface::clearTypefaceCache();
}
