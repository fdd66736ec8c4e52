/*
 * Turns the scope window's stored properties into a ScopeState and back, and works out where the
 * window should open on screen. read passes each key through small helpers that clamp numbers and
 * fall back on absent or non-finite values. write always stores "open" and stores the window keys
 * only on request. placeWindow starts from the stored position and the displays' user areas. A
 * corner off every display goes to the fallback, a window never placed goes beside the editor
 * through besideEditor, and the result is then squeezed into the nearest display.
 */
#include "ScopeState.h"

#include "ScopeMath.h"
#include "shared/SharedConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
// Stored positions beyond this are nonsense; the bound keeps the conversion to int defined.
constexpr double kPositionLimit = 1.0e6;

// A number from the state, clamped into [lo, hi]; absent or not a number gives the fallback.
// Values arrive as ints, doubles or, after a trip through XML, as strings.
int readInt (const juce::ValueTree& t, const juce::Identifier& key, int fallback, double lo, double hi)
{
    // An absent key returns before any conversion, so a missing property never reads as zero.
    if (!t.hasProperty (key))
        return fallback;
    // Converting through double lets one path handle ints, doubles and numeric strings alike.
    const double d = static_cast<double> (t[key]);
    // NaN or infinity would make the clamp and the int cast meaningless, so they are treated like
    // an absent key.
    if (!std::isfinite (d))
        return fallback;
    // For example, a stored width of 5000 with hi 4000 becomes 4000, and -3.7 with lo 420 becomes
    // 420. A fraction in range truncates toward zero.
    return static_cast<int> (std::clamp (d, lo, hi));
}

bool readBool (const juce::ValueTree& t, const juce::Identifier& key, bool fallback)
{
    return t.hasProperty (key) ? static_cast<bool> (t[key]) : fallback;
}

// The user area that holds most of r; none when r touches no display.
const juce::Rectangle<int>* areaHolding (const juce::Array<juce::Rectangle<int>>& areas, juce::Rectangle<int> r)
{
    // Starting at null with zero area means a rectangle that overlaps no area, or overlaps only
    // with zero size, gets null.
    const juce::Rectangle<int>* best = nullptr;
    juce::int64 bestArea = 0;
    for (const auto& a : areas)
    {
        const auto overlap = a.getIntersection (r);
        const auto size = static_cast<juce::int64> (overlap.getWidth()) * overlap.getHeight();
        // The comparison is strict, so on equal overlaps the earlier area in the list is kept. The
        // 64-bit product keeps large overlaps from overflowing int.
        if (size > bestArea)
        {
            bestArea = size;
            best = &a;
        }
    }
    return best;
}

// The user area that contains p, else the one whose centre is nearest.
const juce::Rectangle<int>* areaNearest (const juce::Array<juce::Rectangle<int>>& areas, juce::Point<int> p)
{
    const juce::Rectangle<int>* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& a : areas)
    {
        // A containing area ends the search at once, even when a later area also contains p.
        if (a.contains (p))
            return &a;
        const double d = a.getCentre().toDouble().getDistanceFrom (p.toDouble());
        // The null test seeds the first distance, so any non-empty list yields an area; only an
        // empty list gives null.
        if (best == nullptr || d < bestDistance)
        {
            bestDistance = d;
            best = &a;
        }
    }
    return best;
}
} // namespace

// Each field is read on its own, so a tree missing some keys keeps the defaults for just those. An
// invalid tree has no properties and yields all defaults.
ScopeState ScopeState::read (const juce::ValueTree& t)
{
    ScopeState s;
    s.open = readBool (t, Product::scopeOpenKey, false);
    s.x = readInt (t, Product::scopeXKey, kFallbackX, -kPositionLimit, kPositionLimit);
    s.y = readInt (t, Product::scopeYKey, kFallbackY, -kPositionLimit, kPositionLimit);
    s.w = readInt (t, Product::scopeWKey, kDefaultWidth, kMinWidth, kMaxWidth);
    s.h = readInt (t, Product::scopeHKey, kDefaultHeight, kMinHeight, kMaxHeight);
    s.pin = readBool (t, Product::scopePinKey, true);
    s.ghost = readBool (t, Product::scopeGhostKey, false);
    // Zoom is a float with its own valid set, so it goes through ScopeMath::sanitiseZoom rather
    // than readInt.
    s.zoom = t.hasProperty (Product::scopeZoomKey)
                 ? ScopeMath::sanitiseZoom (static_cast<double> (t[Product::scopeZoomKey]))
                 : ScopeMath::kDefaultZoomDb;
    s.meterIn = readBool (t, Product::scopeMeterInKey, false);
    // hasPosition depends only on x being present, even when y is missing or x was clamped.
    s.hasPosition = t.hasProperty (Product::scopeXKey);
    return s;
}

void ScopeState::write (juce::ValueTree& t, bool withWindow) const
{
    // "open" is written unconditionally, so the window can be recorded as closed without touching
    // the saved geometry.
    t.setProperty (Product::scopeOpenKey, open, nullptr);
    if (!withWindow)
        return;
    t.setProperty (Product::scopeXKey, x, nullptr);
    t.setProperty (Product::scopeYKey, y, nullptr);
    t.setProperty (Product::scopeWKey, w, nullptr);
    t.setProperty (Product::scopeHKey, h, nullptr);
    t.setProperty (Product::scopePinKey, pin, nullptr);
    t.setProperty (Product::scopeGhostKey, ghost, nullptr);
    t.setProperty (Product::scopeZoomKey, static_cast<double> (zoom), nullptr);
    t.setProperty (Product::scopeMeterInKey, meterIn, nullptr);
}

juce::ValueTree ScopeState::getOrCreateChild (juce::ValueTree root)
{
    return root.getOrCreateChildWithName (Product::scopeUiKey, nullptr);
}

juce::Rectangle<int> ScopeState::besideEditor (juce::Rectangle<int> e, juce::Rectangle<int> u, int width, int height)
{
    // The right side is tried first, and if the window would pass the area's right edge the left
    // side is tried. For example, with the editor at x 100..600, an area of 0..1920 and width 640,
    // cx is 608 and 608 + 640 = 1248 fits, so the window goes right.
    int cx = e.getRight() + kEditorGap;
    if (cx + width > u.getRight())
        cx = e.getX() - kEditorGap - width;
    int cy = e.getY();

    int px = 0;
    // cx left of the area means the left side failed as well.
    if (cx < u.getX())
    {
        // No room on either side: below the editor, aligned with its left edge.
        cy = e.getBottom() + kEditorGap;
        // Below the editor, x follows the editor's left edge. It is pulled right to the area's
        // left edge, or left so the window's right edge stays inside the area.
        px = u.getX() > e.getX() ? u.getX() : std::min (e.getX(), u.getX() + std::max (0, u.getWidth() - width));
    }
    else
    {
        px = std::min (cx, u.getX() + std::max (0, u.getWidth() - width));
    }
    // The top edge wins, so a window taller than the area pins to the area's top.
    const int py = cy < u.getY() ? u.getY() : std::min (cy, u.getY() + std::max (0, u.getHeight() - height));
    // The size is cut to the area, so a 640-wide window in a 500-wide area becomes 500 wide.
    // placeWindow later raises it back to kMinWidth if needed.
    return { px, py, std::min (width, u.getWidth()), std::min (height, u.getHeight()) };
}

juce::Rectangle<int> ScopeState::placeWindow (const juce::Array<juce::Rectangle<int>>& userAreas,
                                              juce::Rectangle<int> editorOnScreen) const
{
    // The union is a coarse test for a lost corner. An empty list leaves it empty, so any position
    // falls back.
    juce::Rectangle<int> all;
    for (const auto& a : userAreas)
        all = all.isEmpty() ? a : all.getUnion (a);

    juce::Rectangle<int> r (x, y, w, h);
    if (!all.contains (r.getPosition()))
        r.setPosition (kFallbackX, kFallbackY);

    // Only a state that never held x goes beside the editor. If the editor overlaps no area, the
    // position from above stands.
    if (!hasPosition)
        if (const auto* u = areaHolding (userAreas, editorOnScreen))
            r = besideEditor (editorOnScreen, *u, w, h);

    // Keep the whole window on the display that holds its corner, as far as its size allows.
    if (const auto* u = areaNearest (userAreas, r.getPosition()))
    {
        // The size is first cut to the chosen area, then held within the window limits. The
        // minimum wins when the area is smaller than it.
        const int width = std::clamp (std::min (r.getWidth(), u->getWidth()), kMinWidth, kMaxWidth);
        const int height = std::clamp (std::min (r.getHeight(), u->getHeight()), kMinHeight, kMaxHeight);
        // The max keeps the clamp range valid when the area is narrower than the window, which
        // pins the window to the area's left edge.
        const int px = std::clamp (r.getX(), u->getX(), std::max (u->getX(), u->getRight() - width));
        const int py = std::clamp (r.getY(), u->getY(), std::max (u->getY(), u->getBottom() - height));
        r = { px, py, width, height };
    }
    return r;
}
