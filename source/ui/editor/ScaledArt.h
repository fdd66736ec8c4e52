#pragma once

#include <juce_graphics/juce_graphics.h>

// The art is drawn at twice the design size and shown at whatever size the window has. Scaling
// an 1818-pixel image on every paint would cost milliseconds each time the valves' glow moves,
// so each image is scaled once per window size (and per circuit) and painted 1:1 afterwards.
namespace ScaledArt
{
// The source scaled by (scaleX, scaleY) into an image of outWidth x outHeight, so that source
// pixel (u, v) lands at (u x scaleX, v x scaleY) whatever the rounding of the output size.
// Shrinking averages every source pixel a destination pixel covers (sharp, no aliasing at any
// ratio); enlarging interpolates. Invalid when the source is invalid or the size is empty.
juce::Image resample (const juce::Image& source, float scaleX, float scaleY, int outWidth, int outHeight);

// One image kept at the size it was last asked for; remade only when the source image or the
// scale changed. Only the part that holds visible pixels is kept: a valve's glow covers a small
// area of an image as wide as the face, and blending the transparent rest on every frame of the
// glow's animation would cost more than all the rest of the paint.
class Slot
{
public:
    // Draws the source scaled by (scaleX, scaleY) with its top left at (x, y), at the graphics
    // context's current opacity.
    void draw (juce::Graphics&, const juce::Image& source, float scaleX, float scaleY, int x, int y);

    // The visible part of the scaled image and where it sits relative to the image's top left.
    const juce::Image& get (const juce::Image& source, float scaleX, float scaleY);
    juce::Point<int> offset() const noexcept { return visibleOffset; }

    void clear() noexcept;

private:
    juce::Image visible;
    juce::Point<int> visibleOffset;
    juce::Image sourceKey;
    float keyX = 0.0f, keyY = 0.0f;
};

// The smallest rectangle holding every pixel whose alpha is above 0 (empty when there is none).
juce::Rectangle<int> visibleBounds (const juce::Image&);
} // namespace ScaledArt
