/*
 * Draws the shaded finishes used on the faceplate: paint-filled cuts, stroked line shapes, blurred
 * shadows and cross-head screws. The engrave variants all draw a light copy shifted down-right,
 * then a dark copy shifted up-left, then the fill on top, so only thin slivers of each copy show
 * at the edges. drawScrew builds on dropShadow and lineShape.
 */
#include "Engraving.h"

#include "ArtCanvas.h"
#include "ArtPixels.h"

namespace artgen
{
void engrave (juce::Graphics& g, const juce::Path& shape, juce::Colour fill, float depth)
{
    g.setColour (juce::Colours::white.withAlpha (0.085f));
    // With depth 2 the lit lip shows 0.7 px right of and 2 px below the shape's edge; the fill
    // drawn last covers the rest of both shifted copies.
    g.fillPath (shape, juce::AffineTransform::translation (0.35f * depth, 1.0f * depth));
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.fillPath (shape, juce::AffineTransform::translation (-0.45f * depth, -0.75f * depth));
    g.setColour (fill);
    g.fillPath (shape);
}

void engraveGilt (juce::Graphics& g, const juce::Path& shape, float depth)
{
    // The plain engraving supplies the shade and lip slivers. The gradient then repaints the shape
    // itself: bright at the top, plain gold at 0.45 of the height and darker at the bottom.
    engrave (g, shape, kEngravingGold, depth);

    const auto b = shape.getBounds();
    juce::ColourGradient gilt (kEngravingGold.brighter (0.35f), b.getX(), b.getY(), kEngravingGold.darker (0.3f),
                               b.getX(), b.getBottom(), false);
    gilt.addColour (0.45, kEngravingGold);
    g.setGradientFill (gilt);
    g.fillPath (shape);
}

void engraveOnMetal (juce::Graphics& g, const juce::Path& shape, juce::Colour fill, float depth)
{
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.fillPath (shape, juce::AffineTransform::translation (0.35f * depth, 1.0f * depth));
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillPath (shape, juce::AffineTransform::translation (-0.45f * depth, -0.75f * depth));
    g.setColour (fill);
    g.fillPath (shape);
}

juce::Path lineShape (juce::Line<float> line, float thickness)
{
    juce::Path p;
    p.startNewSubPath (line.getStart());
    p.lineTo (line.getEnd());
    juce::Path stroked;
    // Butt caps end the stroke exactly at the line's ends instead of extending past them.
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (stroked, p);
    return stroked;
}

void dropShadow (juce::Graphics& g, const juce::Path& shape, juce::Point<float> offset, float blurRadius, float opacity)
{
    // The margin of three blur radii plus 2 px keeps the blurred tail inside the temporary image;
    // a radius of 2 gives 8 px on each side.
    const auto bounds = shape.getBounds().translated (offset.x, offset.y).expanded (3.0f * blurRadius + 2.0f);
    const auto area = bounds.getSmallestIntegerContainer();
    if (area.isEmpty())
        return;

    juce::Path local (shape);
    local.applyTransform (
        juce::AffineTransform::translation (offset.x - (float)area.getX(), offset.y - (float)area.getY()));
    const auto shadow = softShape (area.getWidth(), area.getHeight(), local, juce::Colours::black, blurRadius);
    g.setOpacity (opacity);
    g.drawImageAt (shadow, area.getX(), area.getY());
    g.setOpacity (1.0f);
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float r, float turn)
{
    juce::Path head;
    head.addEllipse (circle (c, r));
    dropShadow (g, head, { 0.25f * r, 0.45f * r }, 0.35f * r, 0.75f);

    // Countersink: a dark ring cut into the plate around the head.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // This ring is drawn before the head, so only the 0.12 r band outside the head stays dark.
    g.fillEllipse (circle (c, 1.12f * r));

    juce::ColourGradient metal (juce::Colour (0xfff2efe8), c.translated (-0.55f * r, -0.6f * r),
                                juce::Colour (0xff3c3934), c.translated (0.7f * r, 0.75f * r), true);
    metal.addColour (0.35, juce::Colour (0xffb9b4aa));
    metal.addColour (0.75, juce::Colour (0xff6d6860));
    g.setGradientFill (metal);
    g.fillEllipse (circle (c, r));

    juce::ColourGradient rim (juce::Colours::white.withAlpha (0.55f), c.translated (-0.7f * r, -0.7f * r),
                              juce::Colours::black.withAlpha (0.6f), c.translated (0.7f * r, 0.7f * r), false);
    g.setGradientFill (rim);
    g.drawEllipse (circle (c, r - 0.3f), 0.6f);

    // The cross: a groove whose lower-right wall catches the light.
    for (int arm = 0; arm < 2; ++arm)
    {
        const float a = turn + (float)arm * juce::MathConstants<float>::halfPi;
        const juce::Line<float> slot (polar (c, 0.68f * r, a),
                                      polar (c, 0.68f * r, a + juce::MathConstants<float>::pi));
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        // The light copy is slightly wider and shifted down-right under the dark slot, which
        // leaves a lit edge along one side of each groove.
        g.fillPath (lineShape (slot, 0.24f * r), juce::AffineTransform::translation (0.06f * r, 0.09f * r));
        g.setColour (juce::Colour (0xff1b1917));
        g.fillPath (lineShape (slot, 0.22f * r));
    }
}
} // namespace artgen
