#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace artgen
{
// Every control is drawn several times larger than its frame and box-filtered down: JUCE's
// edge anti-aliasing alone leaves the fine knurling and the thin pointer lines ragged at the
// small sizes of the window.
constexpr int kSupersample = 3;

using FramePainter = std::function<void (juce::Graphics&, juce::Rectangle<float> frame, int frameIndex)>;

// Renders one frame of frameWidth x frameHeight pixels. The painter draws in frame pixels; the
// supersampling is applied by the canvas.
juce::Image renderFrame (int frameWidth, int frameHeight, int frameIndex, const FramePainter& paint);

// Renders a vertical strip of frameCount equal frames, frame 0 at the top.
juce::Image renderStrip (int frameWidth, int frameHeight, int frameCount, const FramePainter& paint);

bool writePng (const juce::Image& image, const juce::File& file);

// Small drawing helpers shared by the painters.
juce::Point<float> polar (juce::Point<float> centre, float radius, float angleRadians);
juce::Rectangle<float> circle (juce::Point<float> centre, float radius);
} // namespace artgen
