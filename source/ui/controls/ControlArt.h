#pragma once

#include "ui/art/KnobPainting.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One image of the art manifest (ArtManifest.h): the embedded resource and what it must be.
struct ArtImage
{
    const char* resourceName; // BinaryData name, e.g. "_T46_background_png"
    const char* data;         // the embedded PNG
    int dataSize;
    int width, height; // the whole image, all frames
    int frameCount;    // frames stacked top to bottom, each height / frameCount tall
};

// The knobs, by the look-and-feel style that draws them. Their frames are drawn at run time
// (ArtCache), frame 0 at the start of the travel.
struct KnobArt
{
    int styleId;
    const char* name; // what a strip of it is called for review, e.g. "T46_knob_big_141f"
    int frameWidth, frameHeight, frameCount;
    KnobPainting::Look (*look)();
};

// The embedded control filmstrips by the look-and-feel style that draws them: vertical strips of
// equal frames, frame 0 at the top.
struct Filmstrip
{
    int styleId;              // the look-and-feel style that draws it
    const char* resourceName; // embedded resource, e.g. "T46_knob_big_141f_png"
    int frameCount;
    int stripWidth, stripHeight;
};

// The window's images, looked up by resource name and decoded through the process-wide image
// cache (one decoded copy per resource). Message thread.
namespace ControlArt
{
// Every image of the manifest, in its order.
const std::vector<ArtImage>& allImages();

// The manifest entry of a resource name, or nullptr.
const ArtImage* findImage (juce::StringRef resourceName);

// The decoded image; invalid when the resource is not in the manifest or does not decode.
juce::Image loadImage (juce::StringRef resourceName);

// The resources of an image stored as bands stacked top to bottom ("_T46_background"), in order;
// empty when the name is not one.
std::vector<juce::String> bandsOf (juce::StringRef name);

// The six knobs (styles 15..20), in the manifest's order.
const std::vector<KnobArt>& allKnobs();

// The knob drawn by a style, or nullptr.
const KnobArt* findKnob (int styleId);

// Every embedded strip the controls draw: the power switch (48).
const std::vector<Filmstrip>& allStrips();

// The strip for a style id, or nullptr when that style draws no strip.
const Filmstrip* findStrip (int styleId);

// The decoded strip, through the process-wide image cache; invalid when the resource is missing
// or does not decode.
juce::Image loadStrip (const Filmstrip&);

// frameCount sub-images sharing the strip's pixels; frame i starts at y = i * (height / count).
juce::Array<juce::Image> cutFrames (const juce::Image& strip, int frameCount);
} // namespace ControlArt
