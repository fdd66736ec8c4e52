// The window's size arithmetic and the host rules, called directly.

#include "ui/editor/WindowSizing.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/HostRules.h"

#include <gtest/gtest.h>

namespace
{
using juce::Rectangle;

// One row per screen for fittedWidth: the user area of the display (empty when there is none), the
// display scale, and the width it should yield.
struct FittedCase
{
    const char* name;
    Rectangle<int> userArea;
    float scale;
    int expected;
};

// Expected values worked out by hand: min(round(0.9 w), round(0.9 h x 909 / 495), 1818), each
// divided by the scale when it is not 1.
const FittedCase kFittedCases[] = {
    { "no display information", {}, 1.0f, 1818 },
    { "full HD", { 0, 0, 1920, 1080 }, 1.0f, 1728 },
    { "full HD at scale 2", { 0, 0, 1920, 1080 }, 2.0f, 864 },
    { "scale within a thousandth of 1", { 0, 0, 1920, 1080 }, 1.0005f, 1728 },
    { "720p", { 0, 0, 1280, 720 }, 1.0f, 1152 },
    { "ultrawide, height decides", { 0, 0, 2560, 1080 }, 1.0f, 1785 },
    { "4K, capped at the art's width", { 0, 0, 3840, 2160 }, 1.0f, 1818 },
    { "panel on a second display", { 1920, 40, 1920, 1040 }, 1.0f, 1719 },
};

// Full HD shows the width limit: 0.9 x 1920 = 1728 is below the height limit 0.9 x 1080 x 909 /
// 495 = 1785. The ultrawide row has the same height limit, so 1785 wins there over 2304. The
// second display's offset does not matter; only its size counts.
TEST (WindowSizing, FittedWidthTakesNinetyPercentOfTheUsableArea)
{
    for (const auto& c : kFittedCases)
        EXPECT_EQ (WindowSizing::fittedWidth (c.userArea, c.scale), c.expected) << c.name;
}

TEST (WindowSizing, HeightBelongsToWidthByTheDesignAspect)
{
    // Pairs of width and expected height at 909 : 495, rounded to the nearest pixel: 1728 x 495 /
    // 909 = 940.99 gives 941, and 454 gives 247.2, so 247.
    const std::pair<int, int> cases[] = { { 909, 495 }, { 1818, 990 }, { 1728, 941 }, { 454, 247 }, { 864, 470 } };
    for (const auto& [width, height] : cases)
        EXPECT_EQ (WindowSizing::heightForWidth (width), height) << width;
}

// Input window size, whether the LV2 cap applies with its fitted width, and the rectangle the
// content should occupy in window coordinates.
struct ContentCase
{
    const char* name;
    int width, height;
    bool lv2;
    int lv2Fitted;
    Rectangle<int> expected;
};

// In the too wide row the aspect width for height 400 is 734.5, rounded to 735, and (1000 - 735) /
// 2 = 132.5 gives x 133. In the first LV2 row the 909 x 495 content is centred in 1818 x 990,
// giving 455, 248.
const ContentCase kContentCases[] = {
    { "design size", 909, 495, false, 0, { 0, 0, 909, 495 } },
    { "too wide: bars left and right", 1000, 400, false, 0, { 133, 0, 735, 400 } },
    { "a pixel off the aspect counts as on it", 1000, 545, false, 0, { 0, 0, 1000, 545 } },
    { "too tall: bars above and below", 909, 700, false, 0, { 0, 103, 909, 495 } },
    { "empty window", 0, 100, false, 0, { 0, 0, 0, 100 } },
    { "LV2 wider than fitted keeps the fitted size", 1818, 990, true, 909, { 455, 248, 909, 495 } },
    { "LV2 too wide and above fitted", 2000, 500, true, 909, { 546, 3, 909, 495 } },
    { "LV2 too tall and above fitted", 909, 2000, true, 800, { 54, 782, 800, 436 } },
    { "the cap is LV2's alone", 1818, 990, false, 909, { 0, 0, 1818, 990 } },
};

// A zero width comes back as the whole window rather than being fitted to the aspect.
TEST (WindowSizing, ContentAreaIsTheLargestCentredRectangleOfTheAspect)
{
    for (const auto& c : kContentCases)
        EXPECT_EQ (WindowSizing::contentArea (c.width, c.height, c.lv2, c.lv2Fitted), c.expected) << c.name;
}

TEST (WindowSizing, InitialWidthPrefersTheStateThenTheDefaultPreset)
{
    // saved is the width restored from state and stored the Default preset's width; zero means
    // absent for both.
    struct Case
    {
        const char* name;
        int saved, stored, fitted, expected;
    };
    // The result is clamped between the minimum 454 and the fitted width. The fitted width wins
    // when the two cross, as in the last row where 400 beats 454. With nothing saved the design
    // width 909 is the default.
    const Case cases[] = {
        { "nothing saved", 0, 0, 1728, 909 },
        { "nothing saved, small screen", 0, 0, 800, 800 },
        { "saved wider than the screen allows", 2000, 0, 1728, 1728 },
        { "saved below the minimum", 300, 0, 1728, 454 },
        { "the Default preset's width", 0, 1200, 1728, 1200 },
        { "the state wins over the Default", 700, 1200, 1728, 700 },
        { "a screen narrower than the minimum", 300, 0, 400, 400 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WindowSizing::initialWidth (c.saved, c.stored, c.fitted), c.expected) << c.name;
}

TEST (WindowSizing, MinimumHasTheWindowsAspect)
{
    // reaper selects the REAPER rule, scale is the display scale and fitted the fitted width.
    struct Case
    {
        const char* name;
        bool reaper;
        float scale;
        int fitted;
        juce::Point<int> expected;
    };
    // Half the design width, 909 / 2 = 454, gives 247 by the aspect. REAPER at scale 2 halves it
    // again to 227 x 124, and a fitted width of 400 pulls it down to 400 x 218.
    const Case cases[] = {
        { "any host", false, 1.0f, 1728, { 454, 247 } },
        { "REAPER at scale 1 is the same", true, 1.0f, 1728, { 454, 247 } },
        { "REAPER divides its scale out", true, 2.0f, 1728, { 227, 124 } },
        { "the scale matters only in REAPER", false, 2.0f, 1728, { 454, 247 } },
        { "never above the fitted size", false, 1.0f, 400, { 400, 218 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WindowSizing::minimumSize (c.reaper, c.scale, c.fitted), c.expected) << c.name;
}

// The minimum and the fixed aspect must agree, or the constrainer pushes the smallest window a
// pixel up (a 454 x 248 minimum would become 455 x 248 on the first drag) and the window would
// open at a size it can never be dragged back to.
TEST (WindowSizing, AspectConstrainerKeepsTheLimitsAsTheyAre)
{
    const auto minimum = WindowSizing::minimumSize (false, 1.0f, 1728);
    juce::ComponentBoundsConstrainer constrainer;
    // The upper limit is the full HD fitted width 1728 and its height 941, so both ends of the
    // range lie exactly on the aspect.
    constrainer.setSizeLimits (minimum.x, minimum.y, 1728, 941);
    constrainer.setFixedAspectRatio (WindowSizing::kAspect);

    const Rectangle<int> old (0, 0, 909, 495);
    const Rectangle<int> screen (0, 0, 1920, 1080);
    struct Drag
    {
        Rectangle<int> to;
        bool right, bottom;
        Rectangle<int> expected;
    };
    // Each drag goes far past one limit, so the result must land exactly on the minimum or the
    // maximum with both sides kept.
    const Drag drags[] = {
        { { 0, 0, 300, 495 }, true, false, { 0, 0, 454, 247 } },   // right edge far in
        { { 0, 0, 909, 100 }, false, true, { 0, 0, 454, 247 } },   // bottom edge far up
        { { 0, 0, 100, 100 }, true, true, { 0, 0, 454, 247 } },    // corner far in
        { { 0, 0, 4000, 4000 }, true, true, { 0, 0, 1728, 941 } }, // corner far out
    };
    for (const auto& d : drags)
    {
        auto bounds = d.to;
        // The four flags say which edges move: top and left stay fixed, while bottom and right
        // follow the drag.
        constrainer.checkBounds (bounds, old, screen, false, false, d.bottom, d.right);
        EXPECT_EQ (bounds.getWidth(), d.expected.getWidth()) << d.to.toString();
        EXPECT_EQ (bounds.getHeight(), d.expected.getHeight()) << d.to.toString();
    }
}

TEST (HostRules, ByExecutableNameAndWrapperType)
{
    using W = juce::AudioProcessor;
    struct Case
    {
        const char* host;
        W::WrapperType format;
        bool reaper, ardourOrMixbus, reaperLv2, ardourLv2, hostMayNotResize;
    };
    // The columns are the expected flags in the order they are checked below. A name that only
    // contains reaper, like the bridge, still counts as REAPER. In these rows hostMayNotResize
    // holds only for Ardour or Mixbus outside LV2, and an empty name sets no flag.
    const Case cases[] = {
        { "reaper", W::wrapperType_VST3, true, false, false, false, false },
        { "reaper", W::wrapperType_LV2, true, false, true, false, false },
        { "ardour8", W::wrapperType_VST3, false, true, false, false, true },
        { "mixbus32c-9", W::wrapperType_VST3, false, true, false, false, true },
        { "ardour8", W::wrapperType_LV2, false, true, false, true, false },
        { "bitwig-studio", W::wrapperType_VST3, false, false, false, false, false },
        { "carla-reaper-bridge", W::wrapperType_Undefined, true, false, false, false, false },
        { "", W::wrapperType_VST3, false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto rules = HostRules::make (c.format, c.host);
        EXPECT_EQ (rules.reaperHost, c.reaper) << c.host;
        EXPECT_EQ (rules.ardourOrMixbusHost, c.ardourOrMixbus) << c.host;
        EXPECT_EQ (rules.isReaperLv2(), c.reaperLv2) << c.host;
        EXPECT_EQ (rules.isArdourOrMixbusLv2(), c.ardourLv2) << c.host;
        EXPECT_EQ (rules.hostMayNotResize(), c.hostMayNotResize) << c.host;
    }
    // The AAX flag follows from the wrapper type alone.
    EXPECT_TRUE (HostRules::make (W::wrapperType_AAX, "protools").aax);
}

TEST (EditorLayout, HeaderStartsAfterThePresetBarWhenThereIsOne)
{
    // The frame is the design size, so the expected positions are unscaled design pixels.
    const EditorLayout::Frame frame ({ 0, 0, 909, 495 });
    struct Case
    {
        EditorLayout::HeaderControl control;
        int xWithBar, xWithout;
    };
    // Each control moves exactly 234 pixels right when the preset bar is shown; the order and gaps
    // between them stay the same.
    const Case cases[] = {
        { EditorLayout::HeaderControl::abStrip, 242, 8 },   { EditorLayout::HeaderControl::bypass, 343, 109 },
        { EditorLayout::HeaderControl::circuit, 410, 176 }, { EditorLayout::HeaderControl::channelMode, 482, 248 },
        { EditorLayout::HeaderControl::isol, 553, 319 },    { EditorLayout::HeaderControl::load, 617, 383 },
        { EditorLayout::HeaderControl::amp, 695, 461 },     { EditorLayout::HeaderControl::match, 745, 511 },
        { EditorLayout::HeaderControl::scope, 808, 574 },
    };
    for (const auto& c : cases)
    {
        // Each control is looked up in kHeader by its enum, so the expected values follow the
        // table's slot for that control.
        const auto& slot = *std::find_if (EditorLayout::kHeader.begin(), EditorLayout::kHeader.end(),
                                          [&c] (const auto& s) { return s.control == c.control; });
        EXPECT_EQ (EditorLayout::headerBounds (frame, slot, true).getX(), c.xWithBar);
        EXPECT_EQ (EditorLayout::headerBounds (frame, slot, false).getX(), c.xWithout);
        // The bar shifts positions only sideways: every header control keeps y 5 and height 21.
        EXPECT_EQ (EditorLayout::headerBounds (frame, slot, false).getY(), 5);
        EXPECT_EQ (EditorLayout::headerBounds (frame, slot, false).getHeight(), 21);
    }
}
} // namespace
