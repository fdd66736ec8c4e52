#pragma once

#include "MSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A toggle switch with the same three owner hooks as MSlider (click, after-click, right-click).
// Its look comes from its look-and-feel. The right button never switches it: a right press that
// no hook takes shows the switch pressed until its release, which only lets it up again.
class MToggleButton : public juce::ToggleButton
{
public:
    MToggleButton();
    ~MToggleButton() override;

    std::function<bool()> clickHook;
    std::function<void()> afterClickHook;
    std::function<bool()> rightClickHook;

    // Lets go of a press the switch is still following, without switching it (the window closes
    // while the switch is held down).
    void endPress();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

private:
    ControlHooks::Press press;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MToggleButton)
};
