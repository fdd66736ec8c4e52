// The scope window's saved place and options: defaults, values from a damaged or hand-edited
// state, the trip through the processor's host state, and where the window opens.

#include "ui/panels/ScopeState.h"
#include "shared/SharedConstants.h"
#include "unit/StateTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Rect = juce::Rectangle<int>;

// Builds a scope state tree that holds only the given properties, set with no undo manager, so a
// later duplicate key overwrites an earlier one.
juce::ValueTree scopeTree (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t (Product::scopeUiKey);
    for (const auto& [key, value] : properties)
        t.setProperty (key, value, nullptr);
    return t;
}

TEST (ScopeStateRead, AbsentKeysGiveTheDefaults)
{
    // Both an invalid tree and a valid tree with no properties must give the same defaults.
    for (const auto& tree : { juce::ValueTree(), juce::ValueTree (Product::scopeUiKey) })
    {
        const auto s = ScopeState::read (tree);
        EXPECT_FALSE (s.open);
        EXPECT_EQ (Rect (s.x, s.y, s.w, s.h), Rect (120, 120, 640, 360));
        EXPECT_TRUE (s.pin);
        EXPECT_FALSE (s.ghost);
        EXPECT_EQ (s.zoom, 6.0f);
        EXPECT_FALSE (s.meterIn);
        // hasPosition stays false because no x or y was stored, so placement later falls back to
        // the editor-relative spot.
        EXPECT_FALSE (s.hasPosition);
    }
}

// Each case stores one key, so every other field should read as its default.
TEST (ScopeStateRead, OutOfRangeNumbersAreClampedOrReplaced)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* key;
        juce::var value;
        int x, y, w, h;
        float zoom;
    };
    // NaN in any field gives that field's default. An unusable zoom (0, negative, 1e9, or text
    // that is not a number) becomes 6 rather than a bound, while numeric text such as "12.0" is
    // parsed. Size is clamped instead: w 0 gives 420, w 1e300 gives 4000, h -5 gives 260 and h
    // 99999 gives 3000. x and y are clamped to plus or minus 1000000.
    const Case cases[] = {
        { "zoom", 0.0, 120, 120, 640, 360, 6.0f },     { "zoom", -12.0, 120, 120, 640, 360, 6.0f },
        { "zoom", nan, 120, 120, 640, 360, 6.0f },     { "zoom", 1e9, 120, 120, 640, 360, 6.0f },
        { "zoom", 1e300, 120, 120, 640, 360, 6.0f },   { "zoom", "abc", 120, 120, 640, 360, 6.0f },
        { "zoom", "12.0", 120, 120, 640, 360, 12.0f }, { "w", 0, 120, 120, 420, 360, 6.0f },
        { "w", 1e300, 120, 120, 4000, 360, 6.0f },     { "h", -5, 120, 120, 640, 260, 6.0f },
        { "h", 99999, 120, 120, 640, 3000, 6.0f },     { "w", nan, 120, 120, 640, 360, 6.0f },
        { "x", 1e300, 1000000, 120, 640, 360, 6.0f },  { "y", -1e300, 120, -1000000, 640, 360, 6.0f },
        { "x", nan, 120, 120, 640, 360, 6.0f },
    };
    for (const auto& c : cases)
    {
        const auto s = ScopeState::read (scopeTree ({ { c.key, c.value } }));
        EXPECT_EQ (Rect (s.x, s.y, s.w, s.h), Rect (c.x, c.y, c.w, c.h)) << c.key << " = " << c.value.toString();
        EXPECT_EQ (s.zoom, c.zoom) << c.key << " = " << c.value.toString();
    }
}

TEST (ScopeStateWrite, OpenAloneWithoutAWindowAndAllNineKeysWithOne)
{
    ScopeState s;
    s.open = true;
    s.x = -300;
    s.y = 40;
    s.w = 800;
    s.h = 500;
    s.pin = false;
    s.ghost = true;
    s.zoom = 24.0f;
    s.meterIn = true;

    juce::ValueTree bare (Product::scopeUiKey);
    // With false, only the open flag is written, which is why the tree ends up with exactly one
    // property.
    s.write (bare, false);
    EXPECT_EQ (bare.getNumProperties(), 1);
    EXPECT_TRUE (static_cast<bool> (bare[Product::scopeOpenKey]));

    juce::ValueTree full (Product::scopeUiKey);
    s.write (full, true);
    EXPECT_EQ (full.getNumProperties(), 9);
    // With a window, all nine keys are written, and each keeps its type: zoom as a double,
    // positions as ints and flags as bools.
    EXPECT_TRUE (full[Product::scopeZoomKey].isDouble());
    EXPECT_TRUE (full[Product::scopeXKey].isInt());
    EXPECT_TRUE (full[Product::scopePinKey].isBool());

    // A project file stores the tree as XML, which gives every value back as text.
    const auto back = ScopeState::read (juce::ValueTree::fromXml (full.toXmlString()));
    // Every field, including the negative x, must come back after being parsed from XML text.
    EXPECT_TRUE (back.open);
    EXPECT_EQ (Rect (back.x, back.y, back.w, back.h), Rect (-300, 40, 800, 500));
    EXPECT_FALSE (back.pin);
    EXPECT_TRUE (back.ghost);
    EXPECT_EQ (back.zoom, 24.0f);
    EXPECT_TRUE (back.meterIn);
    // Writing x and y is what makes a read report a stored position.
    EXPECT_TRUE (back.hasPosition);
}

TEST (ScopeStateWrite, TravelsWithTheProcessorsHostState)
{
    auto source = statetest::makePreparedProcessor (48000.0, 512);
    ScopeState s;
    s.open = true;
    s.x = 333;
    s.y = 222;
    s.w = 700;
    s.h = 400;
    s.pin = false;
    s.ghost = true;
    s.zoom = 3.0f;
    s.meterIn = true;
    {
        // The child is created and written while holding the processor's stateLock, so it is not
        // touched while the host state is being serialised.
        const juce::ScopedLock sl (source->stateLock);
        auto child = ScopeState::getOrCreateChild (source->parameters.state);
        s.write (child, true);
        // Get-or-create: a second call finds the same child.
        EXPECT_EQ (ScopeState::getOrCreateChild (source->parameters.state), child);
    }

    juce::MemoryBlock blob;
    // The processor saves the scope child inside its parameter state, and a fresh processor
    // restores it from that blob.
    source->getStateInformation (blob);
    auto target = statetest::makePreparedProcessor (48000.0, 512);
    target->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    const auto back = ScopeState::read (target->parameters.state.getChildWithName (Product::scopeUiKey));
    EXPECT_TRUE (back.open);
    EXPECT_EQ (Rect (back.x, back.y, back.w, back.h), Rect (333, 222, 700, 400));
    EXPECT_FALSE (back.pin);
    EXPECT_TRUE (back.ghost);
    EXPECT_EQ (back.zoom, 3.0f);
    EXPECT_TRUE (back.meterIn);
}

TEST (ScopePlacement, BesideTheEditor)
{
    // The display is 1920 by 1080, and the window opens 8 pixels from the editor's edge.
    const Rect display (0, 0, 1920, 1080);
    struct Case
    {
        const char* name;
        Rect editor;
        int w, h;
        Rect expected;
    };
    // First case: the editor's right edge is 1009, so x is 1017. Second case: 1909 + 8 + 640
    // overflows 1920, so x is 1000 - 8 - 640 = 352. Third case: y is 100 + 500 + 8 = 608. In the
    // fourth case, x is clamped to the display's left edge. In the fifth case, 1008 + 360
    // overflows, so y is 1080 - 360 = 720. In the last case, the size is cut down to the display.
    const Case cases[] = {
        { "right of the editor, top-aligned", { 100, 100, 909, 495 }, 640, 360, { 1017, 100, 640, 360 } },
        { "left when the right edge is near", { 1000, 200, 909, 495 }, 640, 360, { 352, 200, 640, 360 } },
        { "below when neither side has room", { 300, 100, 1400, 500 }, 640, 360, { 300, 608, 640, 360 } },
        { "below, editor hanging off the left edge", { -100, 100, 1900, 500 }, 640, 360, { 0, 608, 640, 360 } },
        { "below, pulled up to fit", { 300, 100, 1400, 900 }, 640, 360, { 300, 720, 640, 360 } },
        { "shrunk to the display", { 100, 100, 909, 495 }, 2400, 1200, { 0, 0, 1920, 1080 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ScopeState::besideEditor (c.editor, display, c.w, c.h), c.expected) << c.name;
}

TEST (ScopePlacement, StoredPositionsFirstPlacementAndVisibility)
{
    const juce::Array<Rect> oneDisplay { Rect (0, 0, 1920, 1080) };
    const juce::Array<Rect> twoDisplays { Rect (0, 0, 1920, 1080), Rect (1920, 0, 2560, 1440) };
    const Rect editor (100, 100, 909, 495);

    struct Case
    {
        const char* name;
        const juce::Array<Rect>& displays;
        std::initializer_list<std::pair<const char*, juce::var>> stored;
        Rect expected;
    };
    // At x 1920, the window starts exactly on the display's right edge, which counts as off every
    // display and falls back to (120, 120). At (1700, 1000), the 640 by 360 window is pulled back
    // to 1920 - 640 = 1280 and 1080 - 360 = 720.
    const Case cases[] = {
        { "never placed: beside the editor", oneDisplay, {}, { 1017, 100, 640, 360 } },
        { "stored position kept", oneDisplay, { { "x", 500 }, { "y", 300 } }, { 500, 300, 640, 360 } },
        { "off every display: (120, 120)", oneDisplay, { { "x", -5000 }, { "y", 300 } }, { 120, 120, 640, 360 } },
        { "right edge is outside", oneDisplay, { { "x", 1920 }, { "y", 0 } }, { 120, 120, 640, 360 } },
        { "on the second display", twoDisplays, { { "x", 3000 }, { "y", 900 } }, { 3000, 900, 640, 360 } },
        { "pulled back inside its display", oneDisplay, { { "x", 1700 }, { "y", 1000 } }, { 1280, 720, 640, 360 } },
        { "larger than its display",
          oneDisplay,
          { { "x", 10 }, { "y", 10 }, { "w", 3000 }, { "h", 2000 } },
          { 0, 0, 1920, 1080 } },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree t (Product::scopeUiKey);
        for (const auto& [key, value] : c.stored)
            t.setProperty (key, value, nullptr);
        // Keys left out of a case read as defaults, so the size is 640 by 360 unless w and h are
        // given.
        EXPECT_EQ (ScopeState::read (t).placeWindow (c.displays, editor), c.expected) << c.name;
    }
}
} // namespace
