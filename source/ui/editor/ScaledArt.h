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
// scale changed.
class Slot
{
public:
    // The source scaled by (scaleX, scaleY), its size rounded up to whole pixels.
    const juce::Image& get (const juce::Image& source, float scaleX, float scaleY);
    void clear() noexcept;

private:
    juce::Image scaled;
    juce::Image sourceKey;
    float keyX = 0.0f, keyY = 0.0f;
};
} // namespace ScaledArt
