/*
 * Paints the power switch: a faceted amber jewel lamp in a knurled chrome bezel above a chrome
 * bat-lever toggle on a ring nut, hex nut and bushing. Each part is built from layered gradient
 * fills and paths around a centre and radius, painted from the bottom layer up. The helpers
 * chrome, softShadow and hexagon are shared by both parts, with circle and polar taken from
 * ArtCanvas. drawPowerSwitch sizes and places both parts in the frame, and the on flag lights the
 * lamp and throws the lever up towards it.
 */
#include "SwitchArt.h"

#include "ArtCanvas.h"

namespace artgen
{
namespace
{
    constexpr float kPi = juce::MathConstants<float>::pi;

    // Polished chrome: bands of light and dark along the gradient, the way a curved mirror shows
    // the room.
    juce::ColourGradient chrome (juce::Point<float> from, juce::Point<float> to)
    {
        // The gradient runs from light at 0 to dark at 1, with light and dark bands in between, so
        // swapping from and to reverses the shading.
        juce::ColourGradient grad (juce::Colour (0xfff4f1ea), from, juce::Colour (0xff3a3733), to, false);
        grad.addColour (0.22, juce::Colour (0xffbdb8ae));
        grad.addColour (0.45, juce::Colour (0xff6e6961));
        grad.addColour (0.62, juce::Colour (0xffd8d3c9));
        grad.addColour (0.82, juce::Colour (0xff57534c));
        return grad;
    }

    void softShadow (juce::Graphics& g, juce::Point<float> c, float radius, float strength)
    {
        // A radial gradient whose radius is the distance from c to c + (radius, 0), so it fades to
        // transparent exactly at the disc's edge; at 70% of the radius it still has 0.6 × strength
        // alpha, so most of the fall-off is near the rim.
        juce::ColourGradient shadow (juce::Colours::black.withAlpha (strength), c, juce::Colours::transparentBlack,
                                     c.translated (radius, 0.0f), true);
        shadow.addColour (0.7, juce::Colours::black.withAlpha (0.6f * strength));
        g.setGradientFill (shadow);
        g.fillEllipse (circle (c, radius));
    }

    juce::Path hexagon (juce::Point<float> c, float radius, float rotation)
    {
        juce::Path p;
        for (int i = 0; i < 6; ++i)
        {
            // Six vertices 60 degrees apart, the first at rotation.
            const auto pt = polar (c, radius, rotation + (float)i * kPi / 3.0f);
            if (i == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        p.closeSubPath();
        return p;
    }

    void drawLamp (juce::Graphics& g, juce::Point<float> c, float r, bool on)
    {
        // The halo is painted first so the bezel and jewel cover its centre; reaching 1.95 r, it
        // spills well past the bezel onto the panel.
        if (on)
        {
            // The lit jewel throws a warm glow onto the panel around it.
            juce::ColourGradient halo (juce::Colour (0xffffb347).withAlpha (0.55f), c,
                                       juce::Colour (0xffe8a83c).withAlpha (0.0f), c.translated (1.95f * r, 0.0f),
                                       true);
            halo.addColour (0.45, juce::Colour (0xffe8a83c).withAlpha (0.22f));
            g.setGradientFill (halo);
            g.fillEllipse (circle (c, 1.95f * r));
        }

        // The shadow is shifted down by 0.08 r and is 1.12 r wide, so it shows as a dark rim
        // mostly below the bezel.
        softShadow (g, c.translated (0.0f, 0.08f * r), 1.12f * r, 0.6f);

        // Knurled chrome bezel.
        g.setGradientFill (chrome (c.translated (-r, -r), c.translated (r, r)));
        g.fillEllipse (circle (c, r));
        // Forty-eight dark radial ticks from 0.90 r to 0.99 r make the knurling; at r = 33 each is
        // about 0.59 px wide.
        for (int k = 0; k < 48; ++k)
        {
            const float a = 2.0f * kPi * (float)k / 48.0f;
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            g.drawLine ({ polar (c, 0.90f * r, a), polar (c, 0.99f * r, a) }, 0.018f * r);
        }
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        // The outline sits at r − 0.3, so the 0.6-wide stroke stays inside the bezel's edge.
        g.drawEllipse (circle (c, r - 0.3f), 0.6f);
        // The inner 0.82 r ring uses the chrome gradient turned the other way, so it reads as a
        // separate step against the outer ring.
        g.setGradientFill (chrome (c.translated (0.7f * r, 0.7f * r), c.translated (-0.7f * r, -0.7f * r)));
        g.fillEllipse (circle (c, 0.82f * r));

        // Faceted jewel.
        const float jr = 0.68f * r;
        // A dark disc 0.05 r larger than the jewel shows as a thin seat around the glass.
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.fillEllipse (circle (c, jr + 0.05f * r));

        // When lit, the glass is a radial gradient from a pale hot spot set up and left to deep
        // orange at jr; when off, it is a dark linear gradient with no hot spot.
        if (on)
        {
            juce::ColourGradient glass (juce::Colour (0xfffff2c8), c.translated (-0.12f * jr, -0.15f * jr),
                                        juce::Colour (0xffa8400c), c.translated (jr, 0.0f), true);
            glass.addColour (0.30, juce::Colour (0xffffc45a));
            glass.addColour (0.70, juce::Colour (0xffe8902c));
            g.setGradientFill (glass);
        }
        else
        {
            juce::ColourGradient glass (juce::Colour (0xff6a3416), c.translated (-0.25f * jr, -0.3f * jr),
                                        juce::Colour (0xff1c0d06), c.translated (0.9f * jr, 0.9f * jr), false);
            glass.addColour (0.5, juce::Colour (0xff3c1c0c));
            g.setGradientFill (glass);
        }
        g.fillEllipse (circle (c, jr));

        // Facets: a ring of small planes that catch light (or, when lit, the filament's glow).
        constexpr int facets = 12;
        for (int k = 0; k < facets; ++k)
        {
            const float a0 = 2.0f * kPi * (float)k / facets;
            const float a1 = 2.0f * kPi * (float)(k + 1) / facets;
            juce::Path facet;
            facet.startNewSubPath (polar (c, 0.52f * jr, a0));
            facet.lineTo (polar (c, 0.97f * jr, a0));
            facet.lineTo (polar (c, 0.97f * jr, a1));
            facet.lineTo (polar (c, 0.52f * jr, a1));
            facet.closeSubPath();
            // lit runs from 0 to 1 with each facet's mid angle. For facet 0 the mid angle is π/12,
            // which plus π/4 gives π/3 with cosine 0.5, so lit = 0.75 and, when off, alpha = 0.05
            // + 0.18 × 0.5625 ≈ 0.151. Squaring makes the contrast between facets steeper.
            const float lit = 0.5f + 0.5f * std::cos (0.5f * (a0 + a1) + 0.25f * kPi);
            g.setColour ((on ? juce::Colour (0xffffe6a8) : juce::Colours::white)
                             .withAlpha ((on ? 0.10f : 0.05f) + 0.18f * lit * lit));
            g.fillPath (facet);
            g.setColour (juce::Colours::black.withAlpha (on ? 0.12f : 0.30f));
            g.strokePath (facet, juce::PathStrokeType (0.5f));
        }

        juce::Path table;
        // A twelve-sided table of radius 0.52 jr fills the centre inside the facets' inner edge.
        table.addPolygon (c, facets, 0.52f * jr, 0.0f);
        g.setColour ((on ? juce::Colour (0xfffff4d6) : juce::Colour (0xff7a4222)).withAlpha (on ? 0.55f : 0.35f));
        g.fillPath (table);

        // Glint of the room on the glass.
        const auto glint = c.translated (-0.35f * jr, -0.42f * jr);
        // The glint is placed up and left and has radius 0.28 jr; it is brighter when the lamp is
        // lit.
        juce::ColourGradient spec (juce::Colours::white.withAlpha (on ? 0.9f : 0.65f), glint,
                                   juce::Colours::white.withAlpha (0.0f), glint.translated (0.28f * jr, 0.0f), true);
        g.setGradientFill (spec);
        g.fillEllipse (circle (glint, 0.28f * jr));
    }

    void drawToggle (juce::Graphics& g, juce::Point<float> c, float r, bool on)
    {
        softShadow (g, c.translated (0.0f, 0.1f * r), 1.15f * r, 0.65f);

        // Knurled ring nut, hex nut and threaded bushing.
        g.setGradientFill (chrome (c.translated (-r, -r), c.translated (r, r)));
        g.fillEllipse (circle (c, r));
        // Forty ticks, slightly wider and longer than the lamp bezel's, knurl the ring nut.
        for (int k = 0; k < 40; ++k)
        {
            const float a = 2.0f * kPi * (float)k / 40.0f;
            g.setColour (juce::Colours::black.withAlpha (0.25f));
            g.drawLine ({ polar (c, 0.88f * r, a), polar (c, 0.99f * r, a) }, 0.025f * r);
        }
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.drawEllipse (circle (c, r - 0.3f), 0.6f);

        // A slightly larger hexagon shifted down is filled dark before the nut itself, as its
        // shadow.
        const auto hex = hexagon (c, 0.78f * r, kPi / 6.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillPath (hexagon (c.translated (0.0f, 0.05f * r), 0.80f * r, kPi / 6.0f));
        g.setGradientFill (chrome (c.translated (0.2f * r, -r), c.translated (-0.3f * r, r)));
        g.fillPath (hex);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.strokePath (hex, juce::PathStrokeType (0.6f));

        g.setGradientFill (chrome (c.translated (-0.45f * r, -0.45f * r), c.translated (0.45f * r, 0.45f * r)));
        // The bushing's dark 0.30 r hole is where the lever comes out.
        g.fillEllipse (circle (c, 0.46f * r));
        g.setColour (juce::Colour (0xff0e0d0c));
        g.fillEllipse (circle (c, 0.30f * r));

        // The bat lever, seen from the front: a tapered shaft that ends in a ball, foreshortened
        // towards the lamp when on and towards the bottom when off.
        const float dir = on ? -1.0f : 1.0f;
        // At unit 1, r = 30, so the tip lies 58.5 px from the toggle's centre (y ≈ 174.2). When
        // on, the ball's top is near y 107, below the lamp bezel's bottom at 94.6; when off, its
        // bottom is near y 241, inside the 262 frame.
        const float length = 1.95f * r;
        const auto tip = c.translated (0.0f, dir * length);

        // Shadow of the lever on the panel, thrown down and to the right.
        {
            // The lever's shadow is filled before the shaft so the shaft covers it; it is shifted
            // 0.12 r at the base and (0.18 r, 0.30 r) at the ball.
            juce::Path shade;
            const auto st = tip.translated (0.18f * r, 0.30f * r);
            shade.startNewSubPath (c.translated (-0.18f * r + 0.12f * r, 0.12f * r));
            shade.lineTo (st.translated (-0.13f * r, 0.0f));
            shade.lineTo (st.translated (0.13f * r, 0.0f));
            shade.lineTo (c.translated (0.18f * r + 0.12f * r, 0.12f * r));
            shade.closeSubPath();
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillPath (shade);
            g.fillEllipse (circle (st, 0.30f * r));
        }

        juce::Path shaft;
        shaft.startNewSubPath (c.translated (-0.20f * r, 0.0f));
        shaft.lineTo (tip.translated (-0.12f * r, 0.0f));
        shaft.lineTo (tip.translated (0.12f * r, 0.0f));
        shaft.lineTo (c.translated (0.20f * r, 0.0f));
        shaft.closeSubPath();
        // The gradient runs across the shaft's width, with a highlight at 30%, so the shaft looks
        // round and lit from the left.
        juce::ColourGradient shaftFill (juce::Colour (0xff54504a), c.translated (-0.2f * r, 0.0f),
                                        juce::Colour (0xff2e2b28), c.translated (0.2f * r, 0.0f), false);
        shaftFill.addColour (0.30, juce::Colour (0xfffbf8f2));
        shaftFill.addColour (0.55, juce::Colour (0xffa29d94));
        g.setGradientFill (shaftFill);
        g.fillPath (shaft);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.strokePath (shaft, juce::PathStrokeType (0.5f));

        const float ball = 0.28f * r;
        juce::ColourGradient ballFill (juce::Colours::white, tip.translated (-0.35f * ball, -0.4f * ball),
                                       juce::Colour (0xff3d3a36), tip.translated (ball, ball), true);
        ballFill.addColour (0.35, juce::Colour (0xffc9c4ba));
        g.setGradientFill (ballFill);
        g.fillEllipse (circle (tip, ball));
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (circle (tip, ball), 0.5f);
    }
} // namespace

void drawPowerSwitch (juce::Graphics& g, juce::Rectangle<float> frame, bool on)
{
    const float w = frame.getWidth();
    const float h = frame.getHeight();
    // Taking the smaller of the two scale factors keeps the parts in proportion in a frame of any
    // aspect; a 158 × 262 frame gives unit 1.
    const float unit = juce::jmin (w / 158.0f, h / 262.0f);
    // The centres are placed at fixed fractions of the frame's height (23.5% and 66.5%), not in
    // units, so they stay at the same relative heights when the frame is scaled.
    const auto lampCentre = juce::Point<float> (frame.getCentreX(), frame.getY() + 0.235f * h);
    const auto toggleCentre = juce::Point<float> (frame.getCentreX(), frame.getY() + 0.665f * h);

    drawLamp (g, lampCentre, 33.0f * unit, on);
    drawToggle (g, toggleCentre, 30.0f * unit, on);
}
} // namespace artgen
