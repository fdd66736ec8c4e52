#pragma once

#include "ui/controls/InterLookAndFeel.h"

// Fonts are resolved through the framework's default look-and-feel, whichever component draws
// them, so the knobs' and switches' own looks get Inter only while an InterLookAndFeel is the
// default. Every window holds this through a juce::SharedResourcePointer: the first one installs
// the look, the last one to close puts the framework's own default back, so nothing of the window
// stays behind in a host process once its windows are gone.
class SharedEditorLookAndFeel
{
public:
    SharedEditorLookAndFeel();
    ~SharedEditorLookAndFeel();

    InterLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (SharedEditorLookAndFeel)
};
