#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look-and-feel. Its one job beyond the framework's is the type: every request for
// the default sans-serif face is answered with the embedded Inter of the matching weight, so a
// bold request draws Inter Bold rather than Inter Regular made to stand in for every weight.
class EditorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EditorLookAndFeel();
    ~EditorLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // The embedded face for a default-sans-serif request of this weight, or null when the fonts
    // are not embedded. The framework cannot slant type, so italic requests get the upright face.
    static juce::Typeface::Ptr embeddedFaceFor (const juce::Font&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorLookAndFeel)
};

// While any window is open, one EditorLookAndFeel is the framework's default look-and-feel: fonts
// are resolved through the default look-and-feel whichever component draws them, so the knobs' and
// switches' own looks get Inter too. Held through a juce::SharedResourcePointer by every window;
// the last window to close puts the framework's own default back.
class SharedEditorLookAndFeel
{
public:
    SharedEditorLookAndFeel();
    ~SharedEditorLookAndFeel();

    EditorLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (SharedEditorLookAndFeel)
};
