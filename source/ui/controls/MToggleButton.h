#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A toggle switch with the same three owner hooks as MSlider (click, after-click, right-click).
// Its look comes from its look-and-feel.
class MToggleButton : public juce::ToggleButton
{
public:
    MToggleButton();
    ~MToggleButton() override;

    std::function<bool()> clickHook;
    std::function<void()> afterClickHook;
    std::function<bool()> rightClickHook;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MToggleButton)
};
