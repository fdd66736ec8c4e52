#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The embedded control filmstrips: vertical strips of equal frames, frame 0 at the top, whose
// frame count is part of the resource name ("_141f_", "_2f_").
struct Filmstrip
{
    int styleId;              // the look-and-feel style that draws it
    const char* resourceName; // embedded resource, e.g. "T46_knob_big_141f_png"
    int frameCount;
    int stripWidth, stripHeight;
};

namespace ControlArt
{
// Every strip the controls draw, knobs (styles 15..20) first, then the power switch (48).
const std::vector<Filmstrip>& allStrips();

// The strip for a style id, or nullptr when that style draws no strip.
const Filmstrip* findStrip (int styleId);

// The decoded strip, through the process-wide image cache; invalid when the resource is missing
// or does not decode.
juce::Image loadStrip (const Filmstrip&);

// frameCount sub-images sharing the strip's pixels; frame i starts at y = i * (height / count).
juce::Array<juce::Image> cutFrames (const juce::Image& strip, int frameCount);
} // namespace ControlArt
