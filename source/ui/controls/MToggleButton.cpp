#include "MToggleButton.h"

#include "MSlider.h"

MToggleButton::MToggleButton() = default;

MToggleButton::~MToggleButton() = default;

void MToggleButton::mouseDown (const juce::MouseEvent& e)
{
    if (!ControlHooks::consumePress (e, clickHook, afterClickHook, rightClickHook))
        juce::ToggleButton::mouseDown (e);
}

void MToggleButton::mouseUp (const juce::MouseEvent& e)
{
    if (!ControlHooks::consumeRelease (e, clickHook))
        juce::ToggleButton::mouseUp (e);
}

bool MToggleButton::hitTest (int x, int y)
{
    return juce::isPositiveAndBelow (x, getWidth()) && juce::isPositiveAndBelow (y, getHeight());
}

void MToggleButton::paint (juce::Graphics& g) { juce::ToggleButton::paint (g); }
