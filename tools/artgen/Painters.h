#pragma once

#include "ui/art/KnobPainting.h"
#include "ui/controls/ArtManifest.h"

#include <juce_graphics/juce_graphics.h>

// One function per image of the art manifest, each returning the finished image at the
// manifest's size. Painters may run on several threads at once.
namespace artgen::painters
{
#define T46_DECLARE_PAINTER(resource, width, height, frames, painter) juce::Image painter();
T46_ART_MANIFEST (T46_DECLARE_PAINTER)
#undef T46_DECLARE_PAINTER

// A knob's strip of every frame, for review only (the window draws its knobs at run time). The
// frames are those the window draws, before the rounding of the PNG they are stored in.
juce::Image knobStrip (int frameWidth, int frameHeight, int frames, const KnobPainting::Look& look);
} // namespace artgen::painters
