#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look-and-feel as far as type goes: every request for the default sans-serif face
// draws embedded Inter, and a bold request draws Inter Bold (bold italic: Inter Bold Italic).
// Setting Inter Regular as the default sans-serif typeface alone would make every bold request
// draw Regular, since the framework then returns that one face whatever the style.
//
// The framework resolves a font's typeface through the *default* look-and-feel, whichever
// look-and-feel the component drawing it has, so the mapping only takes effect while an object
// of this class is the default (makeDefault). Message thread.
class InterLookAndFeel : public juce::LookAndFeel_V4
{
public:
    InterLookAndFeel();
    ~InterLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Makes this the framework's default look-and-feel and forgets the faces resolved before,
    // so fonts made from now on take the mapping. The framework holds the default weakly: when
    // this object is destroyed, it falls back to its own.
    void makeDefault();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterLookAndFeel)
};
