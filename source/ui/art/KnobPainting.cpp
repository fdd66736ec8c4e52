/*
 * Paints one frame of a knob: angleForFrame turns a frame index into a rotation along a fixed
 * sweep, and drawKnob paints the shadow, skirt, outer index line, fluted body, metal insert and
 * inner index line in that order, each layer over the last. Every radius comes from the frame's
 * smaller side and the Look's proportions. Knurls, flutes and index lines turn with the angle,
 * while the shadow, gradients and the insert's lighting stay fixed, so the light seems to stay
 * put. renderFrame paints through SupersampledCanvas and is what the art store calls for each knob
 * frame.
 */
#include "KnobPainting.h"

#include "SupersampledCanvas.h"

namespace KnobPainting
{
using SupersampledCanvas::circle;
using SupersampledCanvas::polar;

namespace
{
    constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

    // Light comes from the upper left; surfaces facing it are brighter.
    constexpr float kLightAngle = -0.25f * juce::MathConstants<float>::pi;

    // 1 for a surface facing the light, 0 for one facing away, 0.5 at right angles to it.
    float facingLight (float surfaceAngle) { return 0.5f + 0.5f * std::cos (surfaceAngle - kLightAngle); }

    void drawShadow (juce::Graphics& g, juce::Point<float> c, float r)
    {
        // Soft contact shadow, dropped a little below the knob as the light is above it.
        const auto sc = c.translated (0.0f, 0.05f * r);
        // Radial gradient from the shifted centre out to 1.1 r: alpha 0.62 at the centre, 0.45 at
        // 80 percent, then transparent at the ellipse's edge.
        juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.62f), sc, juce::Colours::transparentBlack,
                                     sc.translated (1.10f * r, 0.0f), true);
        shadow.addColour (0.80, juce::Colours::black.withAlpha (0.45f));
        g.setGradientFill (shadow);
        g.fillEllipse (circle (sc, 1.10f * r));
    }

    void drawSkirt (juce::Graphics& g, juce::Point<float> c, float r, const Look& look, float angle)
    {
        juce::ColourGradient base (juce::Colour (0xff4a443e), c.translated (-0.45f * r, -0.55f * r),
                                   juce::Colour (0xff0c0b0a), c.translated (0.55f * r, 0.75f * r), false);
        base.addColour (0.45, juce::Colour (0xff26221f));
        g.setGradientFill (base);
        g.fillEllipse (circle (c, r));

        // Knurled rim: grooves that turn with the knob, each lit by how it faces the light.
        for (int k = 0; k < look.knurls; ++k)
        {
            // Grooves are evenly spaced and offset by the knob's angle, so they turn with it.
            const float a = angle + kTwoPi * (float)k / (float)look.knurls;
            const float lit = facingLight (a);
            const float halfStep = 0.5f * kTwoPi / (float)look.knurls;
            // The lit amount is squared: alpha is 0.25 facing the light, 0.10 at right angles and
            // 0.05 facing away. The added 0.35 keeps lines visible on small frames.
            g.setColour (juce::Colours::white.withAlpha (0.05f + 0.20f * lit * lit));
            g.drawLine ({ polar (c, 0.885f * r, a), polar (c, 0.985f * r, a) }, 0.010f * r + 0.35f);
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            // A dark groove halfway between each pair of lit ones.
            g.drawLine ({ polar (c, 0.885f * r, a + halfStep), polar (c, 0.985f * r, a + halfStep) },
                        0.010f * r + 0.35f);
        }

        // The rim's chamfer: bright where it faces the light, dark opposite.
        juce::ColourGradient chamfer (juce::Colours::white.withAlpha (0.30f), c.translated (-0.7f * r, -0.7f * r),
                                      juce::Colours::black.withAlpha (0.50f), c.translated (0.7f * r, 0.7f * r), false);
        g.setGradientFill (chamfer);
        g.drawEllipse (circle (c, 0.985f * r), 0.03f * r);
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        // A half-unit dark line just inside the outer edge.
        g.drawEllipse (circle (c, r - 0.25f), 0.5f);

        // Step between the rim and the skirt's flat face.
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawEllipse (circle (c, 0.875f * r), 0.018f * r);
    }

    juce::Path flutedOutline (juce::Point<float> c, float radius, int flutes, float angle)
    {
        juce::Path p;
        // 721 points, the last of them at 2π, back on the first.
        constexpr int steps = 720;

        for (int i = 0; i <= steps; ++i)
        {
            const float t = kTwoPi * (float)i / (float)steps;
            // Rounded flutes: the radius dips smoothly between the crests.
            const float dip = 0.5f - 0.5f * std::cos ((float)flutes * (t - angle));
            // Valleys sink at most 5.5 percent: at radius 100 they reach 94.5. Raising dip to 1.6
            // keeps the radius near full longer, so crests are broad and valleys narrower.
            const float rr = radius * (1.0f - 0.055f * std::pow (dip, 1.6f));
            const auto pt = polar (c, rr, t);

            if (i == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }

        p.closeSubPath();
        return p;
    }

    void drawBody (juce::Graphics& g, juce::Point<float> c, float rb, const Look& look, float angle)
    {
        // Shadow of the body cast on the skirt.
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // The same outline shifted down and right and scaled by 1.02, drawn first so the body
        // covers all but its offset edge.
        g.fillPath (flutedOutline (c.translated (0.05f * rb, 0.09f * rb), 1.02f * rb, look.flutes, angle));

        const auto outline = flutedOutline (c, rb, look.flutes, angle);
        juce::ColourGradient side (juce::Colour (0xff5a534c), c.translated (-0.6f * rb, -0.7f * rb),
                                   juce::Colour (0xff0a0908), c.translated (0.6f * rb, 0.8f * rb), false);
        side.addColour (0.5, juce::Colour (0xff1d1a17));
        g.setGradientFill (side);
        g.fillPath (outline);

        // Flute crests catch the light; they turn with the knob while the light stays put.
        for (int k = 0; k < look.flutes; ++k)
        {
            // The same angles as the outline's crests, so each highlight lies on a crest.
            const float a = angle + kTwoPi * (float)k / (float)look.flutes;
            const float lit = facingLight (a);
            // Cubed, so highlights fall off faster than on the knurls: alpha 0.26 facing the
            // light, about 0.07 at right angles.
            g.setColour (juce::Colours::white.withAlpha (0.04f + 0.22f * lit * lit * lit));
            g.drawLine ({ polar (c, 0.84f * rb, a), polar (c, 0.985f * rb, a) }, 0.035f * rb);
            g.setColour (juce::Colours::black.withAlpha (0.30f));
            const float valley = a + 0.5f * kTwoPi / (float)look.flutes;
            g.drawLine ({ polar (c, 0.84f * rb, valley), polar (c, 0.95f * rb, valley) }, 0.025f * rb);
        }

        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.strokePath (outline, juce::PathStrokeType (0.6f));

        // The flat top, slightly dished, and its bevelled edge.
        const float top = 0.82f * rb;
        juce::ColourGradient face (juce::Colour (0xff38322d), c.translated (-0.35f * top, -0.45f * top),
                                   juce::Colour (0xff121010), c.translated (0.5f * top, 0.6f * top), false);
        g.setGradientFill (face);
        g.fillEllipse (circle (c, top));

        juce::ColourGradient bevel (juce::Colours::white.withAlpha (0.28f), c.translated (-0.7f * top, -0.7f * top),
                                    juce::Colours::black.withAlpha (0.60f), c.translated (0.7f * top, 0.7f * top),
                                    false);
        g.setGradientFill (bevel);
        g.drawEllipse (circle (c, top), 0.035f * rb);

        // A broad, soft sheen on the upper left of the top.
        const auto sheenCentre = c.translated (-0.32f * top, -0.38f * top);
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.13f), sheenCentre,
                                    juce::Colours::white.withAlpha (0.0f), sheenCentre.translated (0.75f * top, 0.0f),
                                    true);
        g.setGradientFill (sheen);
        g.fillEllipse (circle (c, top));
    }

    // Takes no angle: the insert is drawn the same on every frame.
    void drawInsert (juce::Graphics& g, juce::Point<float> c, float ri, const Look& look)
    {
        g.setColour (look.insertDark);
        g.fillEllipse (circle (c, ri));

        // Turned metal: the highlight lies along the axis across the light, in two opposite lobes,
        // which a concentric finish keeps still however the knob turns.
        constexpr int wedges = 180;
        for (int i = 0; i < wedges; ++i)
        {
            const float a0 = kTwoPi * (float)i / (float)wedges;
            const float a1 = kTwoPi * (float)(i + 1) / (float)wedges;
            // |cos|^6 peaks toward the light and directly away from it, giving two narrow lobes.
            const float lobe = std::pow (std::abs (std::cos (0.5f * (a0 + a1) - kLightAngle)), 6.0f);
            const float dim = facingLight (0.5f * (a0 + a1));
            juce::Path wedge;
            wedge.startNewSubPath (c);
            wedge.lineTo (polar (c, ri, a0));
            // The small angular overlap closes hairline gaps between neighbouring wedges.
            wedge.lineTo (polar (c, ri, a1 + 0.004f));
            wedge.closeSubPath();
            // Example: toward the light alpha is 0.25 + 0.55 + 0.2 = 1.0, away from it 0.80, and
            // at right angles 0.35.
            g.setColour (look.insertLight.withAlpha (juce::jlimit (0.0f, 1.0f, 0.25f + 0.55f * lobe + 0.2f * dim)));
            g.fillPath (wedge);
        }

        // Fine concentric turning marks.
        juce::Random grain ((juce::int64)look.grainSeed);
        // Spacing grows with the insert: 0.018 of its radius plus 0.12 units.
        for (float rr = 0.06f * ri; rr < ri; rr += 0.018f * ri + 0.12f)
        {
            const bool bright = grain.nextBool();
            g.setColour (
                (bright ? juce::Colours::white : juce::Colours::black).withAlpha (0.04f + 0.07f * grain.nextFloat()));
            g.drawEllipse (circle (c, rr), 0.3f);
        }

        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillEllipse (circle (c, 0.07f * ri));

        juce::ColourGradient rim (juce::Colours::black.withAlpha (0.7f), c.translated (-0.7f * ri, -0.7f * ri),
                                  juce::Colours::white.withAlpha (0.35f), c.translated (0.7f * ri, 0.7f * ri), false);
        g.setGradientFill (rim);
        // Dark at the upper left and light at the lower right, the reverse of the chamfer and
        // bevel.
        g.drawEllipse (circle (c, ri), 0.05f * ri + 0.3f);
    }

    void drawIndexLine (juce::Graphics& g, juce::Point<float> c, float from, float to, float width, juce::Colour colour,
                        float angle)
    {
        // Engraved and filled: a dark groove edge below the light-coloured fill.
        const juce::Line<float> line (polar (c, from, angle), polar (c, to, angle));
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        // A negative shortening lengthens the line, so the dark edge reaches 0.3 past each end and
        // 1.2 wider than the fill.
        g.drawLine (line.withShortenedStart (-0.3f).withShortenedEnd (-0.3f), width + 1.2f);
        g.setColour (colour);
        g.drawLine (line, width);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        // A thin highlight down the middle, kept 0.2 of the width short of each end.
        g.drawLine (line.withShortenedStart (0.2f * width).withShortenedEnd (0.2f * width), 0.35f * width);
    }
} // namespace

float angleForFrame (int frameIndex, int frameCount)
{
    // Linear across the sweep: with 5 frames, frame 2 gives a proportion of 0.5, halfway through
    // the sweep; a count of one or less always gives the start angle.
    const float proportion = frameCount > 1 ? (float)frameIndex / (float)(frameCount - 1) : 0.0f;
    return juce::degreesToRadians (kKnobStartDegrees + kKnobSweepDegrees * proportion);
}

void drawKnob (juce::Graphics& g, juce::Rectangle<float> frame, const Look& look, float angle)
{
    const auto c = frame.getCentre();
    // Example: a 100 by 80 frame gives r = 35.6.
    const float r = 0.445f * juce::jmin (frame.getWidth(), frame.getHeight());
    const float rb = look.bodyRadius * r;
    // The insert is sized from the body, not from the frame: with the large looks at r 100, rb is
    // 68 and ri about 29.9.
    const float ri = look.insertRadius * rb;

    drawShadow (g, c, r);
    drawSkirt (g, c, r, look, angle);
    // The outer line lies on the skirt, outside the body, which is painted next.
    drawIndexLine (g, c, rb + 0.07f * r, 0.865f * r, 0.05f * r, look.pointer, angle);
    drawBody (g, c, rb, look, angle);
    drawInsert (g, c, ri, look);
    // Painted last, over the body's top, from just outside the insert to near the body's edge.
    drawIndexLine (g, c, ri + 0.07f * rb, 0.93f * rb, 0.085f * rb, look.pointer, angle);
}

namespace looks
{
    namespace
    {
        Look tone (juce::uint32 seed)
        {
            // Every field but the seed keeps the Look's defaults.
            Look look;
            look.grainSeed = seed;
            return look;
        }

        Look gain (juce::uint32 seed)
        {
            Look look;
            look.insertLight = juce::Colour (0xfff0d8a0);
            look.insertDark = juce::Colour (0xff7a5a26);
            look.grainSeed = seed;
            return look;
        }

        // More flutes and knurls, and a larger body with a smaller insert in proportion to it.
        Look large (int flutes, int knurls, juce::uint32 seed)
        {
            Look look;
            look.flutes = flutes;
            look.knurls = knurls;
            look.bodyRadius = 0.68f;
            look.insertRadius = 0.44f;
            look.grainSeed = seed;
            return look;
        }
    } // namespace

    // Each preset has its own seed, so no two styles share turning marks.
    Look small1() { return tone (11); }
    Look small2() { return tone (12); }
    Look mid() { return large (28, 72, 13); }
    Look big() { return large (32, 90, 14); }
    Look small3() { return gain (15); }
    Look small4() { return gain (16); }
} // namespace looks

juce::Image renderFrame (const Look& look, int frameWidth, int frameHeight, int frameIndex, int frameCount)
{
    auto frame =
        SupersampledCanvas::renderFrame (frameWidth, frameHeight, frameIndex,
                                         [&look, frameCount] (juce::Graphics& g, juce::Rectangle<float> area, int index)
                                         { drawKnob (g, area, look, angleForFrame (index, frameCount)); });
    SupersampledCanvas::roundTripThroughPng (frame);
    return frame;
}
} // namespace KnobPainting
