#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A slider whose owner can take a click away from it, for example to arm MIDI learn.
//  - clickHook: asked on a left press (and again on its release); true consumes the event.
//  - afterClickHook: called after clickHook consumed a press.
//  - rightClickHook: asked on a right press; true consumes it. Right releases never reach the
//    slider.
// Empty hooks are skipped.
class MSlider : public juce::Slider
{
public:
    explicit MSlider (const juce::String& name);
    ~MSlider() override;

    std::function<bool()> clickHook;
    std::function<void()> afterClickHook;
    std::function<bool()> rightClickHook;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MSlider)
};

// The shared press and release rules of the hooked controls; true when the event was consumed.
namespace ControlHooks
{
bool consumePress (const juce::MouseEvent&, const std::function<bool()>& clickHook,
                   const std::function<void()>& afterClickHook, const std::function<bool()>& rightClickHook);
bool consumeRelease (const juce::MouseEvent&, const std::function<bool()>& clickHook);
} // namespace ControlHooks
