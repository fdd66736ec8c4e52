#pragma once

// Which pixels a paint was allowed to change: its clip region, pixel by pixel, marked in a
// single-channel mask of the component's size (a region of several rectangles has a much larger
// bounding box than what it covers). Tests compare the mask with the pixels a change really moved.

#include <juce_graphics/juce_graphics.h>

namespace paint_coverage
{
inline juce::Image emptyMask (int width, int height) { return juce::Image (juce::Image::SingleChannel, width, height, true); }

inline void add (juce::Graphics& g, juce::Image& mask)
{
    const auto bounds = g.getClipBounds().getIntersection (mask.getBounds());
    for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        for (int x = bounds.getX(); x < bounds.getRight(); ++x)
            if (g.clipRegionIntersects ({ x, y, 1, 1 }))
                mask.setPixelAt (x, y, juce::Colours::white);
}

inline bool covers (const juce::Image& mask, int x, int y) { return mask.getPixelAt (x, y).getAlpha() != 0; }
} // namespace paint_coverage
