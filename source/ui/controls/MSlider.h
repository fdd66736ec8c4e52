#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The shared press and release rules of the hooked controls.
namespace ControlHooks
{
// Follows one press of a hooked control from button down to button up. A press the control's
// framework class takes begins something there (a slider's drag with its host gesture, a button's
// pressed look) that only the framework's own release ends. So the release of such a press, and
// the drags before it, always reach the framework, whatever button it is and whatever the hooks
// answer by then; the drags of a press a hook took never do.
class Press
{
public:
    // Press: a right press goes to rightClickHook (true takes it); any other press goes to
    // clickHook (true takes it, and afterClickHook runs). True when the framework is to have it.
    bool begin (const juce::MouseEvent&, const std::function<bool()>& clickHook,
                const std::function<void()>& afterClickHook, const std::function<bool()>& rightClickHook);

    // Release: true when the framework is to have it. The release of a press the framework has
    // always goes to it. Otherwise a right release never does, and any other release does unless
    // clickHook (asked again) takes it.
    bool end (const juce::MouseEvent&, const std::function<bool()>& clickHook);

    // Whether the framework took the current press and has not seen its release yet.
    bool frameworkHasPress() const noexcept { return open; }
    // Whether the framework took the latest press, released or not (a double click arrives after
    // the release of its second press).
    bool frameworkTookLastPress() const noexcept { return tookLast; }
    // Forgets the current press (its owner ended it another way).
    void forget() noexcept { open = false; }

private:
    bool open = false;
    bool tookLast = false;
};
} // namespace ControlHooks

// A slider whose owner can take a click away from it, for example to arm MIDI learn.
//  - clickHook: asked on a left press (and again on its release); true consumes the event.
//  - afterClickHook: called after clickHook consumed a press.
//  - rightClickHook: asked on a right press; true consumes it.
// Empty hooks are skipped. A press the slider itself took is always ended by its release (see
// ControlHooks::Press), so a drag and its host gesture never stay open.
class MSlider : public juce::Slider
{
public:
    explicit MSlider (const juce::String& name);
    ~MSlider() override;

    std::function<bool()> clickHook;
    std::function<void()> afterClickHook;
    std::function<bool()> rightClickHook;

    // Ends a press the slider is still following, as its release would (the drag ends, and with
    // it the host gesture). The owner calls it before it lets go of what the slider's callbacks
    // and attachment reach, for example when the window closes while a knob is held.
    void endPress();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;

protected:
    bool sliderTookLastPress() const noexcept { return press.frameworkTookLastPress(); }

private:
    ControlHooks::Press press;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MSlider)
};
