#pragma once

#include <juce_graphics/juce_graphics.h>

// Pixel work the vector renderer cannot do: procedural noise for surface textures, blurs for soft
// shadows and light, and the two image differences from which the circuit overlays and the valve
// glows are made. Images are JUCE's premultiplied ARGB.
namespace artgen
{
// Smooth value noise in [-1, 1]: a fixed hash of the integer lattice, interpolated with a quintic
// fade. Deterministic across builds and machines.
float valueNoise (float x, float y, juce::uint32 seed) noexcept;

// Several octaves of value noise, each twice as fine and half as strong; result in about [-1, 1].
float fractalNoise (float x, float y, int octaves, juce::uint32 seed) noexcept;

// Hash of a lattice point to [0, 1): per-pixel grain without interpolation.
float hashUnit (int x, int y, juce::uint32 seed) noexcept;

// An approximately Gaussian blur (three box passes) of every channel, in place. Pixels outside
// the image count as transparent.
void blur (juce::Image& image, float radius);

// A new transparent image of the given size with the path filled in the colour, blurred.
juce::Image softShape (int width, int height, const juce::Path& path, juce::Colour colour, float blurRadius);

// Adds light to an image: each colour channel gains light x gain, clipped at full scale. The
// light image is read as premultiplied colour; its alpha is ignored.
void addLight (juce::Image& target, const juce::Image& light, float gain);

// The image that, composited over `under` with normal alpha blending, gives `lit` (both opaque
// and of one size); transparent wherever the two agree. Drawn at opacity o it gives
// under + o x (lit - under), so a glow fades in smoothly. Only `area` is kept.
juce::Image differenceLayer (const juce::Image& under, const juce::Image& lit, juce::Rectangle<int> area);

// Opaque pixels of `variant` wherever it differs from `base` by more than `tolerance` in any
// channel (grown by `grow` pixels so that resampled edges stay covered), transparent elsewhere;
// rows [0, rows) only.
juce::Image coverLayer (const juce::Image& base, const juce::Image& variant, int rows, int tolerance, int grow);
} // namespace artgen
