#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's size arithmetic, free of any component so that tests can call it directly.
//
// The face is laid out on a design size of 909 x 495 and drawn from art at twice that size, so a
// window wider than 1818 pixels would only magnify the art. Every width here is in the editor's
// own logical pixels (before the host's scale factor).
namespace WindowSizing
{
constexpr int kDesignWidth = 909;
constexpr int kDesignHeight = 495;
constexpr int kArtWidth = 1818;
constexpr int kArtHeight = 990;
constexpr double kAspect = 1.8363636363636364; // 909 / 495

// Half the design width, rounded down: below this the engraved labels stop being legible.
constexpr int kMinimumWidth = 454;
// REAPER's own minimum is set in half-pixel terms before its scale factor is divided out.
constexpr double kReaperMinimumWidth = 454.5;
// The share of the display's usable area the window may take at most.
constexpr float kScreenShare = 0.9f;

// Nearest integer, halves to even, in double precision (the rounding of every size here).
int roundHalfEven (double x) noexcept;

// The height that belongs to a width: round(w x 495 / 909).
int heightForWidth (int width) noexcept;

// The editor's scale: sqrt(|det|) of its component transform, in single precision, never below
// 0.1. effectiveScale is that value when above 1, else 1.
float transformScale (const juce::AffineTransform& transform) noexcept;
float effectiveScale (float scale) noexcept;

// The largest width the window may take on a display with this usable area at this scale: 90 %
// of the width, and the width whose height is 90 % of the area's height, never above 1818. An
// empty area gives 1818.
int fittedWidth (juce::Rectangle<int> userArea, float scale) noexcept;

// The largest centred 909:495 rectangle of a window of this size (local coordinates). A window
// within a pixel of the aspect counts as having it. Under LV2, where the host may make the window
// larger than the display allows, a positive lv2FittedWidth caps the rectangle.
juce::Rectangle<int> contentArea (int windowWidth, int windowHeight, bool lv2, int lv2FittedWidth) noexcept;

// The width the window opens at: the width saved in the host state, else the one stored in the
// startup Default, clamped to [min(fitted, 454), fitted]; with neither, min(fitted, 909).
int initialWidth (int savedWidth, int defaultPresetWidth, int fitted) noexcept;

// The smallest size the window may be made. The height is always the one that belongs to the
// width, so the minimum itself has the window's aspect and an aspect-keeping constrainer never
// pushes it up a pixel. Never larger than the fitted size.
juce::Point<int> minimumSize (bool reaperHost, float effectiveScale, int fitted) noexcept;
} // namespace WindowSizing
