#include "HoldToMenu.h"

namespace
{
bool isOnScrollBar (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::ScrollBar*> (c) != nullptr)
            return true;
    return false;
}
} // namespace

HoldToMenu::~HoldToMenu()
{
    stopTimer();
    pending.reset();
    onLongPress = nullptr;
}

void HoldToMenu::mouseDown (const juce::MouseEvent& e)
{
    stopTimer();
    pending.reset();

    // Only a plain left press can become a hold: a right press already opens the menu, and both
    // buttons together are no gesture of ours.
    if (!e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    // Holding a scroll bar's thumb is scrolling, never a request for a menu.
    if (isOnScrollBar (e.eventComponent))
        return;

    pending.emplace (e);
    startTimer (kHoldMs);
}

void HoldToMenu::mouseDrag (const juce::MouseEvent& e)
{
    if (!pending.has_value())
        return;

    const auto distance = e.getScreenPosition().toFloat().getDistanceFrom (pending->getScreenPosition().toFloat());
    if (juce::roundToInt (distance) > kMaxDriftPixels)
    {
        stopTimer();
        pending.reset();
    }
}

void HoldToMenu::mouseUp (const juce::MouseEvent&)
{
    stopTimer();
    pending.reset();
}

void HoldToMenu::timerCallback()
{
    stopTimer();
    if (!pending.has_value())
        return;

    const auto& p = *pending;
    const juce::MouseEvent asRightPress (
        p.source, p.position, p.mods.withFlags (juce::ModifierKeys::rightButtonModifier), p.pressure, p.orientation,
        p.rotation, p.tiltX, p.tiltY, p.eventComponent, p.originalComponent, p.eventTime, p.mouseDownPosition,
        p.mouseDownTime, p.getNumberOfClicks(), false);
    pending.reset();

    fired = true;
    firedDownTime = asRightPress.mouseDownTime;
    if (onLongPress)
        onLongPress (asRightPress);
}
