#pragma once

#include "ui/art/SupersampledCanvas.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// The canvas and its helpers are the window's own (ui/art/SupersampledCanvas), so what the
// generator stores and what the window draws at run time come from the same code.
using SupersampledCanvas::circle;
using SupersampledCanvas::FramePainter;
using SupersampledCanvas::kSupersample;
using SupersampledCanvas::polar;
using SupersampledCanvas::renderFrame;

// Renders a vertical strip of frameCount equal frames, frame 0 at the top.
juce::Image renderStrip (int frameWidth, int frameHeight, int frameCount, const FramePainter& paint);

bool writePng (const juce::Image& image, const juce::File& file);
} // namespace artgen
