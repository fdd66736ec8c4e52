#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// The look of one family of knobs: a skirted bakelite knob with a fluted grip, a turned metal
// insert in its top and an ivory index line, lit from the upper left.
struct KnobLook
{
    int flutes = 24;            // grip flutes around the body
    int knurls = 60;            // grooves around the skirt's rim
    float bodyRadius = 0.70f;   // body radius as a fraction of the skirt radius
    float insertRadius = 0.48f; // metal insert radius as a fraction of the body radius
    juce::Colour insertLight { 0xffd9d6cf };
    juce::Colour insertDark { 0xff77726a };
    juce::Colour pointer { 0xfff1e8d4 };
    juce::uint32 grainSeed = 1; // fixed, so every build draws the same grain
};

// Knob travel: 300 degrees, from 7 o'clock (frame 0) to 5 o'clock (last frame).
constexpr float kKnobStartDegrees = -150.0f;
constexpr float kKnobSweepDegrees = 300.0f;

float knobAngleForFrame (int frameIndex, int frameCount);

// Draws the knob centred in the frame, turned to angleRadians (0 = pointer straight up).
void drawKnob (juce::Graphics& g, juce::Rectangle<float> frame, const KnobLook& look, float angleRadians);
} // namespace artgen
