#include "MSlider.h"

namespace ControlHooks
{
bool consumePress (const juce::MouseEvent& e, const std::function<bool()>& clickHook,
                   const std::function<void()>& afterClickHook, const std::function<bool()>& rightClickHook)
{
    if (e.mods.isRightButtonDown())
        return rightClickHook && rightClickHook();

    if (clickHook && clickHook())
    {
        if (afterClickHook)
            afterClickHook();
        return true;
    }

    return false;
}

bool consumeRelease (const juce::MouseEvent& e, const std::function<bool()>& clickHook)
{
    // A right press may have gone to the framework (no hook, or the hook declined), but its
    // release never does: the right button is the owner's.
    if (e.mods.isRightButtonDown())
        return true;

    return clickHook && clickHook();
}
} // namespace ControlHooks

MSlider::MSlider (const juce::String& name) : juce::Slider (name) {}

MSlider::~MSlider() = default;

void MSlider::mouseDown (const juce::MouseEvent& e)
{
    if (!ControlHooks::consumePress (e, clickHook, afterClickHook, rightClickHook))
        juce::Slider::mouseDown (e);
}

void MSlider::mouseUp (const juce::MouseEvent& e)
{
    if (!ControlHooks::consumeRelease (e, clickHook))
        juce::Slider::mouseUp (e);
}

bool MSlider::hitTest (int x, int y)
{
    return juce::isPositiveAndBelow (x, getWidth()) && juce::isPositiveAndBelow (y, getHeight());
}

void MSlider::paint (juce::Graphics& g) { juce::Slider::paint (g); }

double MSlider::snapValue (double attemptedValue, juce::Slider::DragMode) { return attemptedValue; }
