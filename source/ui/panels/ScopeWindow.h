#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ScopeState.h"
#include "ScopeView.h"

#include <functional>

// The floating "T46 SCOPE" window beside the plug-in editor. It holds its view by value and shows
// it as content; the editor owns the window, fills in the view's hooks and keeps the window when
// it is closed, so the close button only reports through onClose.
class ScopeWindow : public juce::DocumentWindow
{
public:
    ScopeWindow();
    ~ScopeWindow() override;

    ScopeView view;
    std::function<void()> onClose;         // the title bar's close button
    std::function<void()> onBoundsChanged; // moved or resized

    // Places the window as a stored state asks (see ScopeState::placeWindow) and sets PIN, FLAT,
    // the zoom and the meter source from it, without running the owner's callbacks.
    void applyState (const ScopeState& state, juce::Rectangle<int> editorOnScreen);
    // The window's place and options now, with the given "open" flag.
    ScopeState captureState (bool open) const;

    // The user areas of every display, in logical pixels.
    static juce::Array<juce::Rectangle<int>> displayUserAreas();

    void resized() override;
    void moved() override;
    int getDesktopWindowStyleFlags() const override;
    void closeButtonPressed() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeWindow)
};
