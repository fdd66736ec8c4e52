/*
 * Couples two parameters during a Shift-drag. dragStarted records both start values and opens a
 * gesture on the other parameter, valueChanged moves that parameter by ratio times the source's
 * travel, and dragEnded closes the gesture.
 */
#include "InputOutputLink.h"

void InputOutputLink::dragStarted (juce::ModifierKeys modifiers)
{
    active = source != nullptr && other != nullptr && modifiers.isShiftDown() && modifiers.isLeftButtonDown();

    if (!active)
        return;

    sourceStart = source->getValue();
    otherStart = other->convertFrom0to1 (other->getValue());
    other->beginChangeGesture();
}

void InputOutputLink::valueChanged()
{
    if (!active)
        return;

    const auto range = other->getNormalisableRange();
    // With ratio -1, raising the source 3 from its start lowers the other by 3 from its own start,
    // clamped to the other's range.
    const double target =
        static_cast<double> (otherStart) + static_cast<double> (ratio) * (source->getValue() - sourceStart);
    const float limited = juce::jlimit (range.start, range.end, static_cast<float> (target));
    other->setValueNotifyingHost (other->convertTo0to1 (limited));
}

void InputOutputLink::dragEnded()
{
    if (!active)
        return;

    other->endChangeGesture();
    active = false;
}
