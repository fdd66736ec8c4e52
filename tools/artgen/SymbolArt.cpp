/*
 * Renders the engraved symbols for the two shelf networks and the round logo as images. Each
 * symbol joins a stroked response curve, an axis line and a text label into one path, which
 * engrave fills in cream. The two symbols differ only in how steep the curve is and in the label.
 * The logo is painted through a horizontal squeeze, in layers: shadow, enamel disc, gold ring,
 * heater glow, engraved valve icon, lit heater slot and text. The public functions pass painter
 * callbacks with fixed pixel sizes to renderStrip or renderFrame.
 */
#include "SymbolArt.h"

#include "ArtCanvas.h"
#include "ArtText.h"
#include "Engraving.h"

namespace artgen
{
namespace
{
    // A small response curve: flat, then rising into a shelf. The 1952 network's shelf rises
    // gently; the 1957 network's rises steeper and settles with a slight bump.
    juce::Path shelfCurve (juce::Rectangle<float> box, bool later)
    {
        juce::Path curve;
        const int steps = 60;
        for (int i = 0; i <= steps; ++i)
        {
            const float t = (float)i / (float)steps;
            const float x = box.getX() + t * box.getWidth();
            const float k = later ? 14.0f : 7.0f;
            // The rise is a logistic step centred at mid-width, with steepness 7 or 14. At t = 0.5
            // it is exactly 0.5 for either network, so y sits 0.45 of the box height above the
            // bottom. At t = 0 it is about 0.03 for the gentle curve and 0.001 for the steep one,
            // so both start nearly flat.
            float rise = 1.0f / (1.0f + std::exp (-k * (t - 0.5f)));
            // The bump peaks at t = 0.72 with width 0.09. There the steep step is about 0.956, so
            // the sum is about 1.08. Scaled by 0.9 that is about 0.97 of the box height, which
            // stays inside the box.
            if (later)
                rise += 0.12f * std::exp (-std::pow ((t - 0.72f) / 0.09f, 2.0f));
            const float y = box.getBottom() - rise * box.getHeight() * 0.9f;
            if (i == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        // Turning the line into a filled outline 1.5 px wide lets it share one path with the axis
        // and the text.
        juce::Path stroked;
        juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (stroked, curve);
        return stroked;
    }

    // Curve, gap and label are centred as one group: the total width is 24 + 8 + the tracked text
    // width, and left is the frame centre minus half of that.
    void paintShelfSymbol (juce::Graphics& g, juce::Rectangle<float> frame, bool later)
    {
        const auto text = later ? "1957 TYPE" : "1952 TYPE";
        const auto font = artFont (Face::bold, 12.5f);
        constexpr float tracking = 0.16f, curveWidth = 24.0f, gap = 8.0f;
        const float total = curveWidth + gap + textWidth (text, font, tracking);
        const float left = frame.getCentreX() - 0.5f * total;
        const float midY = frame.getCentreY();

        // The curve standing on its axis, then the network's name.
        juce::Path shape = shelfCurve ({ left + 1.0f, midY - 6.0f, curveWidth - 2.0f, 12.0f }, later);
        // The axis runs the full 24 px at midY + 6.5, just under the curve box's bottom at midY +
        // 6. The curve itself is inset 1 px on each side.
        shape.addPath (lineShape ({ left, midY + 6.5f, left + curveWidth, midY + 6.5f }, 0.9f));
        shape.addPath (
            textPath (text, font, tracking, { left + curveWidth + gap, midY }, juce::Justification::centredLeft));
        engrave (g, shape, kEngravingCream.withAlpha (0.85f), 0.7f);
    }

    // A valve seen from the front, as line art: the envelope, two micas, the split plate and the
    // moulded base with its pins. The heater slot between the plate halves is left open.
    juce::Path valveIcon (juce::Point<float> c, float scale)
    {
        // The envelope is an open stroke over the dome, so its bottom stays open above the base; w
        // is a half-width of 36 units before scaling.
        juce::Path p;
        const float w = 36.0f * scale, top = c.y - 78.0f * scale, bottom = c.y + 46.0f * scale;
        juce::Path glass;
        glass.startNewSubPath (c.x - w, bottom);
        glass.lineTo (c.x - w, top + 30.0f * scale);
        glass.cubicTo (c.x - w, top + 5.0f * scale, c.x - 0.55f * w, top, c.x, top);
        glass.cubicTo (c.x + 0.55f * w, top, c.x + w, top + 5.0f * scale, c.x + w, top + 30.0f * scale);
        glass.lineTo (c.x + w, bottom);
        juce::PathStrokeType (4.5f * scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (p, glass);

        for (const float y : { c.y - 44.0f * scale, c.y + 26.0f * scale })
            p.addRoundedRectangle (c.x - 0.8f * w, y - 2.0f * scale, 1.6f * w, 4.0f * scale, 2.0f * scale);

        // Each plate half spans from 5 units off the centre out to 0.55 w. jmin and abs give a
        // valid rectangle on the left side, where outer lies left of inner. At scale 1.12 the gap
        // between the halves is 11.2 px, wider than the 5.8 px heater that paintLogo draws in it.
        for (const float side : { -1.0f, 1.0f })
        {
            const float inner = c.x + side * 5.0f * scale;
            const float outer = c.x + side * 0.55f * w;
            p.addRoundedRectangle (juce::jmin (inner, outer), c.y - 36.0f * scale, std::abs (outer - inner),
                                   56.0f * scale, 2.5f * scale);
        }

        p.addRoundedRectangle (c.x - 1.15f * w, bottom + 5.0f * scale, 2.3f * w, 18.0f * scale, 5.0f * scale);
        for (const float dx : { -0.5f, 0.0f, 0.5f })
            p.addRoundedRectangle (c.x + dx * w - 3.5f * scale, bottom + 25.0f * scale, 7.0f * scale, 13.0f * scale,
                                   2.0f * scale);
        return p;
    }

    // Everything is laid out in a 400-unit square centred on x 200. The squeeze scales only x, so
    // circles come out 0.87 as wide as they are tall.
    void paintLogo (juce::Graphics& g)
    {
        // Drawn in a 400 x 400 square, narrowed to the image's 348 px width.
        g.addTransform (juce::AffineTransform::scale (348.0f / 400.0f, 1.0f));
        const juce::Point<float> c (200.0f, 156.0f);
        const float r = 138.0f;

        juce::Path disc;
        disc.addEllipse (circle (c, r));
        dropShadow (g, disc, { 0.0f, 8.0f }, 12.0f, 0.85f);

        // Enamel disc inside a gold ring.
        juce::ColourGradient enamel (juce::Colour (0xff4a4038), c.translated (-0.4f * r, -0.5f * r),
                                     juce::Colour (0xff17130f), c.translated (0.6f * r, 0.8f * r), true);
        g.setGradientFill (enamel);
        g.fillEllipse (circle (c, r));

        juce::ColourGradient gold (juce::Colour (0xfff6dc9a), c.translated (-r, -r), juce::Colour (0xff6e4e1c),
                                   c.translated (r, r), false);
        gold.addColour (0.4, juce::Colour (0xffd9b36a));
        gold.addColour (0.7, juce::Colour (0xff9c7434));
        g.setGradientFill (gold);
        juce::Path ring;
        // Even-odd winding makes the inner ellipse a hole, which leaves a gold band 12 units wide.
        // The dark lines trace the band's two edges, and the pale line sits just inside it, 1 unit
        // lower.
        ring.setUsingNonZeroWinding (false);
        ring.addEllipse (circle (c, r));
        ring.addEllipse (circle (c, r - 12.0f));
        g.fillPath (ring);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawEllipse (circle (c, r - 12.0f), 1.5f);
        g.drawEllipse (circle (c, r - 0.75f), 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.drawEllipse (circle (c.translated (0.0f, 1.0f), r - 13.0f), 1.0f);

        // The glow of the heater behind the icon.
        const auto glowCentre = c.translated (0.0f, -6.0f);
        // The glow fades to transparent at 96 units, the radius of the ellipse filled, so it shows
        // no hard edge.
        juce::ColourGradient glow (juce::Colour (0xd0ff9a3a), glowCentre, juce::Colour (0x00ff7a20),
                                   glowCentre.translated (0.0f, 96.0f), true);
        glow.addColour (0.35, juce::Colour (0x70ff7a20));
        g.setGradientFill (glow);
        g.fillEllipse (circle (glowCentre, 96.0f));

        const auto iconCentre = c.translated (0.0f, -6.0f);
        const float scale = 1.12f;
        engrave (g, valveIcon (iconCentre, scale), juce::Colour (0xffe9c983), 1.5f);

        // The heater glowing in the slot between the plate halves.
        const juce::Rectangle<float> slot (iconCentre.x - 2.6f * scale, iconCentre.y - 34.0f * scale, 5.2f * scale,
                                           52.0f * scale);
        // The slot runs from 34 units above to 18 below the icon centre, within the plates' span
        // from 36 above to 20 below. It is filled pale, then a brighter core is inset 1.2 by 3
        // scaled units.
        juce::Path heater;
        heater.addRoundedRectangle (slot, 2.6f * scale);
        g.setColour (juce::Colour (0xffffd9a0));
        g.fillPath (heater);
        g.setColour (juce::Colour (0xfffff6e4));
        g.fillRoundedRectangle (slot.reduced (1.2f * scale, 3.0f * scale), 1.5f * scale);

        // Name and maker.
        engrave (g, textPath ("T46 Vuzuzazed", artFont (Face::displayBold, 46.0f), 0.0f, { 200.0f, 338.0f }),
                 juce::Colour (0xffe4dccf), 1.2f);
        engrave (g, textPath ("KORVANE", artFont (Face::bold, 17.0f), 0.5f, { 200.0f, 381.0f }),
                 juce::Colour (0xffd9b36a), 1.0f);
    }
} // namespace

namespace
{
    void paintShelfFrame (juce::Graphics& g, juce::Rectangle<float> frame, int index)
    {
        // Index 1 draws the later network; every other index draws the earlier one.
        paintShelfSymbol (g, frame, index == 1);
    }
} // namespace

juce::Image drawShelfSymbols() { return renderStrip (147, 20, 2, paintShelfFrame); }

juce::Image drawShelfSymbol (bool later) { return renderFrame (147, 20, later ? 1 : 0, paintShelfFrame); }

juce::Image drawLogo()
{
    // The lambda ignores the frame and index, because paintLogo sets up its own 400-unit square.
    return renderFrame (348, 400, 0, [] (juce::Graphics& g, juce::Rectangle<float>, int) { paintLogo (g); });
}
} // namespace artgen
