#include "T46Slider.h"

#include <cmath>

namespace
{
const juce::Colour kHighlight = juce::Colour (0xff9a9a94).withAlpha (0.62f);
constexpr float kHighlightCornerPerHeight = 0.09f;
} // namespace

T46Slider::T46Slider (const juce::String& name) : MSlider (name) {}

T46Slider::~T46Slider() = default;

void T46Slider::mouseDown (const juce::MouseEvent& e)
{
    // Set at every press, so a fine drag never sticks after Alt is let go.
    const bool fine = e.mods.isAltDown() && !e.mods.isCtrlDown();
    setMouseDragSensitivity (fine ? fineDragPixels : normalDragPixels);
    MSlider::mouseDown (e);
}

void T46Slider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double click whose second press a hook took (MIDI learn) resets nothing.
    if (!sliderTookLastPress())
        return;

    juce::Slider::mouseDoubleClick (e);

    if (doubleClickHook && e.mods.isShiftDown())
        doubleClickHook();
}

void T46Slider::paintOverChildren (juce::Graphics& g)
{
    if (!highlighted)
        return;

    g.setColour (kHighlight);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), kHighlightCornerPerHeight * (float)getHeight());
}

double T46Slider::snapValue (double attemptedValue, juce::Slider::DragMode)
{
    return std::isfinite (attemptedValue) ? attemptedValue : getValue();
}
