#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The canvas every control and still of the window is drawn on, shared by the art generator
// (tools/artgen, at build time) and the window (the knobs, at run time), so both make the same
// pixels.
//
// Every frame is drawn several times larger than its size and box-filtered down: the framework's
// edge anti-aliasing alone leaves fine knurling and thin pointer lines ragged at the small sizes
// of the window.
namespace SupersampledCanvas
{
constexpr int kSupersample = 3;

using FramePainter = std::function<void (juce::Graphics&, juce::Rectangle<float> frame, int frameIndex)>;

// Renders one frame of frameWidth x frameHeight pixels. The painter draws in frame pixels; the
// supersampling is applied by the canvas. Any thread.
juce::Image renderFrame (int frameWidth, int frameHeight, int frameIndex, const FramePainter& paint);

// The image as it comes back from a PNG file of the framework's writer: premultiplied pixels are
// stored unpremultiplied in 8 bits and premultiplied again when read, which rounds the colour of
// translucent pixels. A frame drawn at run time goes through the same rounding, so it equals the
// frame the art generator stores, bit for bit. Any thread.
void roundTripThroughPng (juce::Image& image);

// Small drawing helpers shared by the painters.
// Angle 0 points straight up and grows clockwise, the way a knob's travel is described.
juce::Point<float> polar (juce::Point<float> centre, float radius, float angleRadians);
juce::Rectangle<float> circle (juce::Point<float> centre, float radius);
} // namespace SupersampledCanvas
