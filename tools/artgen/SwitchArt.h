#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// The mains switch of the unit: a jewelled pilot lamp above a bat-handle toggle on a chromed
// nut. Off: lever down, lamp dark. On: lever up, lamp lit amber.
void drawPowerSwitch (juce::Graphics& g, juce::Rectangle<float> frame, bool on);
} // namespace artgen
