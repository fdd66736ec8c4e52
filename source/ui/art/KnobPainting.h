#pragma once

#include <juce_graphics/juce_graphics.h>

// The knobs of the window: a skirted bakelite knob with a fluted grip, a turned metal insert in
// its top and an ivory index line, lit from the upper left. The window draws each frame it shows
// at run time; the art generator draws the same frames for review.
namespace KnobPainting
{
// The look of one family of knobs.
struct Look
{
    int flutes = 24;            // grip flutes around the body
    int knurls = 60;            // grooves around the skirt's rim
    float bodyRadius = 0.70f;   // body radius as a fraction of the skirt radius
    float insertRadius = 0.48f; // metal insert radius as a fraction of the body radius
    juce::Colour insertLight { 0xffd9d6cf };
    juce::Colour insertDark { 0xff77726a };
    juce::Colour pointer { 0xfff1e8d4 };
    juce::uint32 grainSeed = 1; // fixed, so every frame and every build draws the same grain
};

// The window's six knobs. Tone knobs wear a plain turned-aluminium insert, the gain knobs a brass
// one, so the two groups read apart at a glance; SHELF and SOURCE are larger with more flutes.
namespace looks
{
    Look small1(); // BASS
    Look small2(); // TREBLE
    Look mid();    // SHELF
    Look big();    // SOURCE
    Look small3(); // INPUT
    Look small4(); // OUTPUT
} // namespace looks

// Knob travel: 300 degrees, from 7 o'clock (frame 0) to 5 o'clock (last frame).
constexpr float kKnobStartDegrees = -150.0f;
constexpr float kKnobSweepDegrees = 300.0f;

float angleForFrame (int frameIndex, int frameCount);

// Draws the knob centred in the frame, turned to angleRadians (0 = pointer straight up).
void drawKnob (juce::Graphics& g, juce::Rectangle<float> frame, const Look& look, float angleRadians);

// One frame as the window shows it: frameIndex of frameCount, frameWidth x frameHeight pixels,
// drawn on the supersampled canvas and rounded as a stored PNG would be. Any thread.
juce::Image renderFrame (const Look& look, int frameWidth, int frameHeight, int frameIndex, int frameCount);
} // namespace KnobPainting
