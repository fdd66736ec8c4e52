/*
 * Does the window's size arithmetic: the height for a width at the design aspect, the widest
 * window a screen area allows at a scale, the content box inside a window of any shape with bars
 * where the aspect does not match, the first width of a window, and its minimum size. Each
 * function depends only on its arguments and the constants. Results go through roundHalfEven, so
 * equal ties round the same way everywhere.
 */
#include "WindowSizing.h"

#include <cmath>

namespace WindowSizing
{
int roundHalfEven (double x) noexcept
{
    // Non-finite input gives 0; finite input is clamped to ±2e9 so that the cast to int cannot
    // overflow.
    if (!std::isfinite (x))
        return 0;
    // The default floating-point rounding mode is to nearest, ties to even.
    return static_cast<int> (std::nearbyint (juce::jlimit (-2.0e9, 2.0e9, x)));
}

int heightForWidth (int width) noexcept
{
    return roundHalfEven (static_cast<double> (width) * kDesignHeight / kDesignWidth);
}

float transformScale (const juce::AffineTransform& t) noexcept
{
    // The square root of the absolute determinant is the transform's mean scale: a uniform scale
    // of 2 gives 4, then 2. A degenerate transform gives 0, raised to 0.1; a non-finite result
    // gives 1.
    const float determinant = t.mat00 * t.mat11 - t.mat01 * t.mat10;
    const float scale = std::sqrt (std::abs (determinant));
    return std::isfinite (scale) ? juce::jmax (0.1f, scale) : 1.0f;
}

// Scales of 1 or below, and NaN, all count as 1.
float effectiveScale (float scale) noexcept { return scale > 1.0f ? scale : 1.0f; }

int fittedWidth (juce::Rectangle<int> area, float scale) noexcept
{
    // With an empty area there is nothing to fit to, so the full art width is returned.
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return kArtWidth;

    // The height limit is turned into the width that height allows at the design aspect, so both
    // limits are widths and the smaller wins, capped at kArtWidth.
    const float widthLimit = static_cast<float> (area.getWidth()) * kScreenShare;
    const float heightLimit = static_cast<float> (area.getHeight()) * kScreenShare * static_cast<float> (kDesignWidth) /
                              static_cast<float> (kDesignHeight);

    // A scale within a thousandth of 1 counts as none, so that a host's 0.9999 does not cost a pixel.
    const bool scaled = scale > 1.001f || scale < 0.999f;
    const double divisor = scaled ? static_cast<double> (scale) : 1.0;

    return juce::jmin (roundHalfEven (static_cast<double> (widthLimit) / divisor),
                       roundHalfEven (static_cast<double> (heightLimit) / divisor), kArtWidth);
}

juce::Rectangle<int> contentArea (int w, int h, bool lv2, int lv2FittedWidth) noexcept
{
    const juce::Rectangle<int> whole (0, 0, w, h);

    if (w <= 0 || h <= 0)
        return whole;

    const auto centred = [w, h] (int boxWidth, int boxHeight)
    { return juce::Rectangle<int> (w / 2 - boxWidth / 2, h / 2 - boxHeight / 2, boxWidth, boxHeight); };
    const auto fittedBox = [&centred, lv2FittedWidth]
    { return centred (lv2FittedWidth, roundHalfEven (static_cast<double> (lv2FittedWidth) / kAspect)); };

    const int widthForHeight = roundHalfEven (static_cast<double> (h) * kAspect);
    const int heightForW = roundHalfEven (static_cast<double> (w) / kAspect);
    // Within one pixel of the aspect in either direction counts as a match, so rounding of the
    // host's size does not make one-pixel bars.
    const bool hasAspect = std::abs (w - widthForHeight) <= 1 || std::abs (h - heightForW) <= 1;
    // The LV2 cap applies only when a fitted width was given; it shrinks the box to that width,
    // centred.
    const bool capped = lv2 && lv2FittedWidth > 0;

    if (hasAspect)
        return capped && w > lv2FittedWidth ? fittedBox() : whole;

    // Too wide: the box takes the full height and the width that height allows, unless a capped
    // LV2 width is narrower still.
    if (widthForHeight < w) // too wide: bars left and right
        return capped && lv2FittedWidth < widthForHeight ? fittedBox() : centred (widthForHeight, h);

    // Too tall: bars above and below.
    if (capped && lv2FittedWidth < w)
        return fittedBox();
    // Rounding can make heightForW reach h here; then the whole window is used.
    if (heightForW >= h)
        return whole;
    return centred (w, juce::jmin (heightForW, h));
}

int initialWidth (int savedWidth, int defaultPresetWidth, int fitted) noexcept
{
    // A saved width wins over the preset's; with neither set, the design width is used, limited by
    // fitted.
    const int width = savedWidth > 0 ? savedWidth : defaultPresetWidth;

    if (width <= 0)
        return juce::jmin (fitted, kDesignWidth);

    // The lower bound is itself limited by fitted, so an area smaller than the minimum still gives
    // a valid range with fitted on top.
    return juce::jlimit (juce::jmin (fitted, kMinimumWidth), fitted, width);
}

juce::Point<int> minimumSize (bool reaperHost, float sPrime, int fitted) noexcept
{
    // When reaperHost is set, kReaperMinimumWidth is divided by the host scale when that scale is
    // above 1; otherwise the fixed minimum applies.
    const int baseWidth = reaperHost
                              ? roundHalfEven (kReaperMinimumWidth / static_cast<double> (effectiveScale (sPrime)))
                              : kMinimumWidth;
    const int width = juce::jmin (baseWidth, fitted);
    // The height takes the smaller of the two heights, just as the width takes the smaller of the
    // two widths.
    return { width, juce::jmin (heightForWidth (baseWidth), heightForWidth (fitted)) };
}
} // namespace WindowSizing
