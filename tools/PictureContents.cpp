/*
 * Works out where each component, run of text and line of lettering shows in a picture of a top
 * component at a given scale. The constructor collects the visible components in paint order, then
 * renders each one alone to find its ink box and whether it is opaque. It then trims each drawing
 * component by the opaque components painted after it, and keeps the opaque boxes in opaqueAreas.
 * addText and addLettering pass through add, which trims their boxes by those kept opaque boxes.
 * lines turns the finished items into tab-separated text.
 */
#include "PictureContents.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace
{
// One component found by collect. collect sets clip; measure fills shown, draws and opaque. Both
// rectangles are in top's coordinates, before any picture scale.
struct Node
{
    juce::Component* component = nullptr;
    juce::Rectangle<float> clip;  // its bounds inside every holder's, in the top's units
    juce::Rectangle<float> shown; // what it paints inside that clip
    bool draws = false;
    bool opaque = false;
};

// Back to front, parents before their children: the order the window paints them in.
void collect (juce::Component& parent, juce::Component& top, juce::Rectangle<float> holder, std::vector<Node>& nodes)
{
    for (auto* child : parent.getChildren())
    {
        // A hidden child is skipped along with its whole subtree, because the recursion below only
        // runs for kept children.
        if (!child->isVisible())
            continue;
        // The child's bounds are mapped into top's coordinates and cut to its holder's clip. A
        // child that sticks out of its parent therefore only counts where the parent lets it show,
        // and an empty result drops its children too.
        const auto clip = top.getLocalArea (child, child->getLocalBounds()).toFloat().getIntersection (holder);
        if (clip.isEmpty())
            continue;
        Node node;
        node.component = child;
        node.clip = clip;
        nodes.push_back (node);
        // The recursion comes after the push, so a parent always comes before its children in the
        // list.
        collect (*child, top, clip, nodes);
    }
}

// What the component paints (its children included), at the opacity it and its holders have: a
// value box faded out draws nothing. Where it paints anything, and whether it fills nine tenths
// of its bounds without a see-through pixel.
void measure (Node& node, juce::Component& topLevel)
{
    auto& c = *node.component;
    // This multiplies the alphas of the holders between the component and topLevel, leaving out
    // both of them. The component's own alpha is already in the pixels painted below. For example,
    // a parent at 0.5 makes holders 0.5.
    float holders = 1.0f;
    for (auto* p = c.getParentComponent(); p != nullptr && p != &topLevel; p = p->getParentComponent())
        holders *= p->getAlpha();
    // A zero-sized or fully faded component keeps draws false, and the constructor then ignores
    // it.
    if (c.getWidth() <= 0 || c.getHeight() <= 0 || holders <= 0.0f)
        return;

    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // Passing false applies the component's own alpha while painting it and its children, at
        // scale 1, into a cleared image of its own size.
        c.paintEntireComponent (g, false);
    }
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // The box starts inverted. If no pixel has any alpha, right stays at or below left and the
    // early return below fires.
    int left = image.getWidth(), top = image.getHeight(), right = 0, bottom = 0;
    long solid = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto alpha = pixels.getPixelColour (x, y).getAlpha();
            if (alpha > 0)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x + 1);
                bottom = juce::jmax (bottom, y + 1);
            }
            solid += alpha == 255 ? 1 : 0;
        }
    if (right <= left)
        return;
    const auto ink = juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
    // The ink box, in component pixels, is moved into top's coordinates and cut by the clip, so
    // ink outside the holders does not count.
    node.shown = topLevel.getLocalArea (&c, ink).toFloat().getIntersection (node.clip);
    node.draws = !node.shown.isEmpty();
    // Opaque needs full holder opacity and at least 90% fully solid pixels. For a 100×20 component
    // that is 1800 of 2000 pixels, checked as solid×10 ≥ 18000.
    node.opaque = node.draws && holders >= 1.0f && solid * 10 >= 9L * image.getWidth() * image.getHeight();
}

// Gives the C++ type name, demangled when the ABI demangler succeeds and raw otherwise, followed
// by the component's name in quotes if it has one.
juce::String describe (const juce::Component& c)
{
    int status = 0;
    // The demangler returns malloc'd memory, or null on failure, so the unique_ptr releases it
    // with std::free.
    std::unique_ptr<char, decltype (&std::free)> name (
        abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), &std::free);
    juce::String text (status == 0 && name != nullptr ? name.get() : typeid (c).name());
    if (c.getName().isNotEmpty())
        text << " \"" << c.getName() << "\"";
    return text;
}

juce::String number (float v) { return juce::String (v, 1); }
} // namespace

PictureContents::PictureContents (juce::Component& top, float scale)
{
    std::vector<Node> nodes;
    // Top's own bounds are the first holder, so every node is clipped to the window. Top itself is
    // never a node.
    collect (top, top, top.getLocalBounds().toFloat(), nodes);
    for (auto& node : nodes)
        measure (node, top);

    // Node rectangles are in top's units. Scaling them here puts items and opaqueAreas in picture
    // pixels.
    const auto toPicture = juce::AffineTransform::scale (scale);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const auto& node = nodes[i];
        if (!node.draws)
            continue;
        // Every component painted after this one covers it where it is opaque: later ones lie on
        // top, and so do its own children.
        juce::RectangleList<float> shown (node.shown.transformedBy (toPicture));
        for (size_t j = i + 1; j < nodes.size(); ++j)
            if (nodes[j].opaque)
                shown.subtract (nodes[j].shown.transformedBy (toPicture));
        // A component that is wholly hidden by opaque ones painted after it is left out.
        if (!shown.isEmpty())
            items.push_back ({ "control", describe (*node.component), shown });
    }

    // Every opaque node is kept, hidden or not, because add subtracts them from text and
    // lettering.
    for (const auto& node : nodes)
        if (node.opaque)
            opaqueAreas.push_back (node.shown.transformedBy (toPicture));
}

// With onTop set, an opaque area that contains the whole box is skipped. A box at x 10–50 inside a
// panel at 0–100 stays whole, but a panel at 30–100 trims it to 10–30. Without onTop, every opaque
// area cuts the box.
void PictureContents::add (const juce::String& kind, const juce::String& label, juce::Rectangle<float> box, bool onTop)
{
    juce::RectangleList<float> shown (box);
    for (const auto& area : opaqueAreas)
        if (!(onTop && area.contains (box)))
            shown.subtract (area);
    if (!shown.isEmpty())
        items.push_back ({ kind, label, shown });
}

void PictureContents::addText (const std::vector<TextBox>& runs)
{
    for (const auto& run : runs)
        add ("text", "of " + number (run.size) + " px", run.box, true);
}

void PictureContents::addLettering (const juce::String& text, juce::Rectangle<float> box)
{
    add ("lettering", "\"" + text + "\"", box, false);
}

// Coordinates are written with one decimal. Tabs and newlines in a label become spaces, so each
// item stays on one line with three tab-separated fields.
juce::String PictureContents::lines (juce::Point<float> offset) const
{
    juce::String text;
    for (const auto& item : items)
    {
        juce::StringArray rectangles;
        for (const auto& r : item.shown)
        {
            const auto moved = r + offset;
            rectangles.add (number (moved.getX()) + " " + number (moved.getY()) + " " + number (moved.getRight()) +
                            " " + number (moved.getBottom()));
        }
        text << item.kind << "\t" << item.label.replaceCharacters ("\t\n", "  ") << "\t"
             << rectangles.joinIntoString (";") << "\n";
    }
    return text;
}
