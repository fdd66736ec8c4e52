#pragma once

#include "ui/controls/ArtManifest.h"

#include <juce_graphics/juce_graphics.h>

// One function per image of the art manifest, each returning the finished image at the
// manifest's size. Painters may run on several threads at once.
namespace artgen::painters
{
#define T46_DECLARE_PAINTER(resource, width, height, frames, painter) juce::Image painter();
T46_ART_MANIFEST (T46_DECLARE_PAINTER)
#undef T46_DECLARE_PAINTER
} // namespace artgen::painters
