/*
 * Sends the switch's presses through ControlHooks::Press, so a hook can take a left or right press
 * and juce::ToggleButton sees only the presses it was given. endPress and right releases reset the
 * pressed look without switching.
 */
#include "MToggleButton.h"

MToggleButton::MToggleButton() = default;

MToggleButton::~MToggleButton() = default;

void MToggleButton::endPress()
{
    if (!press.frameworkHasPress())
        return;
    press.forget();
    setState (juce::Button::buttonNormal);
}

void MToggleButton::mouseDown (const juce::MouseEvent& e)
{
    if (press.begin (e, clickHook, afterClickHook, rightClickHook))
        juce::ToggleButton::mouseDown (e);
}

void MToggleButton::mouseUp (const juce::MouseEvent& e)
{
    const bool right = e.mods.isRightButtonDown();
    if (!press.end (e, clickHook))
        return;

    // The framework's release would switch the toggle, so a right release only resets the look.
    if (right)
        setState (isMouseOver (true) ? juce::Button::buttonOver : juce::Button::buttonNormal);
    else
        juce::ToggleButton::mouseUp (e);
}

bool MToggleButton::hitTest (int x, int y)
{
    return juce::isPositiveAndBelow (x, getWidth()) && juce::isPositiveAndBelow (y, getHeight());
}

void MToggleButton::paint (juce::Graphics& g) { juce::ToggleButton::paint (g); }
