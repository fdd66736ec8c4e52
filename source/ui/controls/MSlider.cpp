#include "MSlider.h"

namespace ControlHooks
{
bool Press::begin (const juce::MouseEvent& e, const std::function<bool()>& clickHook,
                   const std::function<void()>& afterClickHook, const std::function<bool()>& rightClickHook)
{
    bool taken = false;
    if (e.mods.isRightButtonDown())
    {
        taken = rightClickHook && rightClickHook();
    }
    else if (clickHook && clickHook())
    {
        taken = true;
        if (afterClickHook)
            afterClickHook();
    }

    open = !taken;
    tookLast = open;
    return open;
}

bool Press::end (const juce::MouseEvent& e, const std::function<bool()>& clickHook)
{
    const bool frameworkHadPress = std::exchange (open, false);

    // The right button is the owner's: its release reaches the framework only to end a press the
    // framework has (a right-drag turns a knob finely).
    if (e.mods.isRightButtonDown())
        return frameworkHadPress;

    const bool hookTakes = clickHook && clickHook();
    return frameworkHadPress || !hookTakes;
}
} // namespace ControlHooks

MSlider::MSlider (const juce::String& name) : juce::Slider (name) {}

MSlider::~MSlider() = default;

void MSlider::endPress()
{
    if (!press.frameworkHasPress())
        return;

    press.forget();
    // The framework's release reads nothing of its event.
    const auto now = juce::Time::getCurrentTime();
    juce::Slider::mouseUp (
        juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                          juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                          juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                          juce::MouseInputSource::defaultTiltY, this, this, now, {}, now, 1, false));
}

void MSlider::mouseDown (const juce::MouseEvent& e)
{
    if (press.begin (e, clickHook, afterClickHook, rightClickHook))
        juce::Slider::mouseDown (e);
}

void MSlider::mouseDrag (const juce::MouseEvent& e)
{
    // A press a hook took (MIDI learn) never turns the knob.
    if (press.frameworkHasPress())
        juce::Slider::mouseDrag (e);
}

void MSlider::mouseUp (const juce::MouseEvent& e)
{
    if (press.end (e, clickHook))
        juce::Slider::mouseUp (e);
}

bool MSlider::hitTest (int x, int y)
{
    return juce::isPositiveAndBelow (x, getWidth()) && juce::isPositiveAndBelow (y, getHeight());
}

void MSlider::paint (juce::Graphics& g) { juce::Slider::paint (g); }

double MSlider::snapValue (double attemptedValue, juce::Slider::DragMode) { return attemptedValue; }
