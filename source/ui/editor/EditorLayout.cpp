/*
 * Frame works out the pixels-per-unit scales of one content rectangle once, and its four placing
 * methods pass a Box through those shared scales and corner. The integer forms truncate, and the
 * float forms keep fractions for drawing. headerBounds turns a header slot into design units
 * before placing it.
 */
#include "EditorLayout.h"

#include "WindowSizing.h"

namespace EditorLayout
{
Frame::Frame (juce::Rectangle<int> c) noexcept
    : x0 (c.getX()), y0 (c.getY()), width (c.getWidth()), height (c.getHeight()),
      designX (static_cast<float> (c.getWidth()) / static_cast<float> (WindowSizing::kDesignWidth)),
      designY (static_cast<float> (c.getHeight()) / static_cast<float> (WindowSizing::kDesignHeight)),
      artX (static_cast<float> (c.getWidth()) / static_cast<float> (WindowSizing::kArtWidth)),
      artY (static_cast<float> (c.getHeight()) / static_cast<float> (WindowSizing::kArtHeight))
{
}

namespace
{
    juce::Rectangle<int> place (int x0, int y0, float sx, float sy, Box b) noexcept
    {
        // Position and size are truncated separately, so a placed right edge can sit one pixel off
        // the truncated float right edge.
        return { x0 + static_cast<int> (b.x * sx), y0 + static_cast<int> (b.y * sy), static_cast<int> (b.w * sx),
                 static_cast<int> (b.h * sy) };
    }

    juce::Rectangle<float> placeF (int x0, int y0, float sx, float sy, Box b) noexcept
    {
        return { static_cast<float> (x0) + b.x * sx, static_cast<float> (y0) + b.y * sy, b.w * sx, b.h * sy };
    }
} // namespace

juce::Rectangle<int> Frame::design (Box b) const noexcept { return place (x0, y0, designX, designY, b); }
juce::Rectangle<int> Frame::art (Box b) const noexcept { return place (x0, y0, artX, artY, b); }
juce::Rectangle<float> Frame::designF (Box b) const noexcept { return placeF (x0, y0, designX, designY, b); }
juce::Rectangle<float> Frame::artF (Box b) const noexcept { return placeF (x0, y0, artX, artY, b); }

juce::Rectangle<int> headerBounds (const Frame& f, const HeaderSlot& slot, bool withBar) noexcept
{
    const int r = withBar ? kHeaderRightWithBar : kHeaderRightWithoutBar;
    // For example, the A/B strip (k 1132) sits at (1616 - 1132) x 0.5 = 242 with the bar, or (1148
    // - 1132) x 0.5 = 8 without it.
    const float x = static_cast<float> (r - slot.k) * 0.5f;
    return f.design ({ x, kHeaderY, static_cast<float> (slot.width), kHeaderHeight });
}
} // namespace EditorLayout
