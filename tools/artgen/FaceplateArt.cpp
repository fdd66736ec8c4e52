#include "FaceplateArt.h"

#include "ArtCanvas.h"
#include "ArtPixels.h"
#include "ArtText.h"
#include "Engraving.h"
#include "FaceLayout.h"
#include "SymbolArt.h"
#include "ValveArt.h"
#include "ui/art/KnobPainting.h"
#include "ui/controls/Palette.h"

#include <vector>

namespace artgen
{
namespace
{
    constexpr float kPi = juce::MathConstants<float>::pi;
    constexpr float kDeckTop = 592.0f; // the groove between the valve section and the control deck

    // Warm dark enamel, lit from the upper left.
    const juce::Colour kEnamel { 0xff3b332c };

    //==========================================================================================
    // The bare plate: enamel with a fine orange-peel texture, a broad light falling from the
    // upper left and a bevelled edge.
    void paintEnamel (juce::Image& face)
    {
        const juce::Image::BitmapData data (face, juce::Image::BitmapData::writeOnly);
        const float w = (float)face.getWidth(), h = (float)face.getHeight();

        for (int y = 0; y < face.getHeight(); ++y)
            for (int x = 0; x < face.getWidth(); ++x)
            {
                const float fx = (float)x, fy = (float)y;

                // Broad light: brighter toward the upper left, falling off to the corners.
                const float lx = (fx - 0.32f * w) / (0.95f * w), ly = (fy - 0.18f * h) / (1.1f * h);
                float shade = 0.80f + 0.30f * std::exp (-(lx * lx + ly * ly) * 2.2f);
                const float ex = fx / w - 0.5f, ey = fy / h - 0.5f;
                shade *= 1.0f - 0.22f * (ex * ex + ey * ey) * 2.0f;

                // Orange peel (the enamel's slow ripple) and the powder's fine grain.
                const float peel = fractalNoise (fx / 9.0f, fy / 9.0f, 3, 11u);
                const float mottle = fractalNoise (fx / 140.0f, fy / 140.0f, 3, 12u);
                const float grain = hashUnit (x, y, 13u) - 0.5f;
                shade *= 1.0f + 0.035f * peel + 0.045f * mottle + 0.035f * grain;

                // The control deck is a separate, slightly lighter panel below the groove.
                if (fy > kDeckTop + 1.5f)
                    shade *= 1.07f;

                auto* p = data.getPixelPointer (x, y);
                p[2] = (juce::uint8)juce::jlimit (0, 255, (int)std::lround ((float)kEnamel.getRed() * shade));
                p[1] = (juce::uint8)juce::jlimit (0, 255, (int)std::lround ((float)kEnamel.getGreen() * shade));
                p[0] = (juce::uint8)juce::jlimit (0, 255, (int)std::lround ((float)kEnamel.getBlue() * shade));
                p[3] = 255;
            }
    }

    void drawPlateEdges (juce::Graphics& g)
    {
        const juce::Rectangle<float> all (0.0f, 0.0f, (float)face::kWidth, (float)face::kHeight);

        // The plate's rolled edge: lit along the top and left, in shade along the bottom and right.
        for (int i = 0; i < 10; ++i)
        {
            const float k = 1.0f - (float)i / 10.0f;
            const auto r = all.reduced ((float)i);
            g.setColour (juce::Colours::white.withAlpha (0.055f * k));
            g.fillRect (r.getX(), r.getY(), r.getWidth(), 1.0f);
            g.fillRect (r.getX(), r.getY(), 1.0f, r.getHeight());
            g.setColour (juce::Colours::black.withAlpha (0.16f * k));
            g.fillRect (r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f);
            g.fillRect (r.getRight() - 1.0f, r.getY(), 1.0f, r.getHeight());
        }

        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawRect (all, 1.0f);

        // The header band the window paints is a separate strip above the plate; the plate's top
        // edge throws a little shadow down from it.
        juce::ColourGradient below (juce::Colours::black.withAlpha (0.45f), 0.0f, face::kHeaderRows,
                                    juce::Colours::transparentBlack, 0.0f, face::kHeaderRows + 14.0f, false);
        g.setGradientFill (below);
        g.fillRect (0.0f, face::kHeaderRows, (float)face::kWidth, 14.0f);
        g.setColour (juce::Colour (0xff1e1813));
        g.fillRect (0.0f, 0.0f, (float)face::kWidth, face::kHeaderRows);
    }

    void drawDeckGroove (juce::Graphics& g)
    {
        // A pressed step across the plate between the valve section and the control deck.
        const float x0 = 26.0f, x1 = (float)face::kWidth - 26.0f;
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (x0, kDeckTop, x1 - x0, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.09f));
        g.fillRect (x0, kDeckTop + 2.0f, x1 - x0, 1.0f);

        juce::ColourGradient shade (juce::Colours::black.withAlpha (0.16f), 0.0f, kDeckTop + 3.0f,
                                    juce::Colours::transparentBlack, 0.0f, kDeckTop + 40.0f, false);
        g.setGradientFill (shade);
        g.fillRect (x0, kDeckTop + 3.0f, x1 - x0, 37.0f);
    }

    //==========================================================================================
    // Engraved scales around the knobs.

    // How a scale label is filled in. Two of SOURCE's values are landmarks its help text names:
    // 600 ohms, the 1952 norm, cut in the heaviest type, and 10k, the circuit's stated limit, filled
    // with the window's amber.
    enum class Mark
    {
        plain,
        bold,
        amber,
    };

    struct ScaleLabel
    {
        float position; // 0..1 along the knob's travel
        const char* text;
        Mark mark = Mark::plain;
    };

    struct Scale
    {
        const face::KnobPlace& place;
        int ticks;      // evenly spaced ticks over the travel
        int majorEvery; // every n-th tick is long
        std::vector<ScaleLabel> labels;
        juce::String unit; // small lettering under the knob, or empty
    };

    float angleFor (float position)
    {
        return juce::degreesToRadians (KnobPainting::kKnobStartDegrees + KnobPainting::kKnobSweepDegrees * position);
    }

    void drawScale (juce::Graphics& g, const Scale& s)
    {
        const auto c = s.place.centre();
        const float r = s.place.skirtRadius();
        const float big = r / 55.0f; // the small knobs set the unit size

        // A shallow seat ring pressed into the plate under the knob.
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.drawEllipse (circle (c, r + 3.0f), 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.drawEllipse (circle (c.translated (0.5f, 1.0f), r + 4.5f), 1.0f);

        juce::Path ticks;
        for (int i = 0; i < s.ticks; ++i)
        {
            const float t = (float)i / (float)(s.ticks - 1);
            const bool major = i % s.majorEvery == 0;
            const float a = angleFor (t);
            const float inner = r + 6.5f;
            const float outer = r + (major ? 16.0f : 11.5f) * juce::jmin (1.2f, big);
            ticks.addPath (lineShape ({ polar (c, inner, a), polar (c, outer, a) }, major ? 2.2f : 1.4f));
        }
        engrave (g, ticks, kEngravingCream.withAlpha (0.92f), 0.9f);

        const float labelHeight = 16.0f * juce::jmin (1.12f, big);
        const auto plainFont = artFont (Face::semiBold, labelHeight);
        const auto boldFont = artFont (Face::black, labelHeight);
        for (const auto& label : s.labels)
        {
            const auto& font = label.mark == Mark::bold ? boldFont : plainFont;
            const float a = angleFor (label.position);
            // Labels stand upright; the side of each label that faces the knob keeps a fixed gap
            // from the tick ends, whatever its width. Scales are set with a true minus sign,
            // which sits level with the plus.
            const auto text = juce::String (label.text).replace ("-", juce::String::charToString (0x2212));
            const float width = textWidth (text, font, 0.02f);
            const float capHeight = 0.6f * font.getHeight();
            const float reach = r + 18.0f * juce::jmin (1.2f, big) + 7.0f;
            const auto anchor =
                polar (c, reach, a).translated (0.5f * width * std::sin (a), -0.5f * capHeight * std::cos (a));
            const auto paint = label.mark == Mark::amber  ? Palette::get().amber
                               : label.mark == Mark::bold ? kEngravingCream
                                                          : kEngravingCream.withAlpha (0.86f);
            engrave (g, textPath (text, font, 0.02f, anchor), paint, 0.8f);
        }

        if (s.unit.isNotEmpty())
            engrave (g, textPath (s.unit, artFont (Face::semiBold, 14.0f), 0.08f, c.translated (0.0f, r + 20.0f)),
                     kEngravingCream.withAlpha (0.55f), 0.7f);
    }

    void drawTitle (juce::Graphics& g, const char* title, juce::Point<float> centre)
    {
        engrave (g, textPath (title, artFont (Face::bold, 22.0f), 0.14f, centre), kEngravingCream, 1.0f);
    }

    // A section heading between two engraved rules: "──── TONE ────".
    void drawSection (juce::Graphics& g, const char* text, float left, float right, float y)
    {
        const auto font = artFont (Face::bold, 16.0f);
        const float tracking = 0.32f;
        const float width = textWidth (text, font, tracking);
        const float centre = 0.5f * (left + right);
        engrave (g, textPath (text, font, tracking, { centre, y }), kEngravingGold, 0.9f);

        juce::Path rules;
        rules.addPath (lineShape ({ left, y, centre - 0.5f * width - 14.0f, y }, 1.3f));
        rules.addPath (lineShape ({ centre + 0.5f * width + 14.0f, y, right, y }, 1.3f));
        // End stops: short uprights at the outer ends, pointing down toward the controls.
        rules.addPath (lineShape ({ left, y - 0.65f, left, y + 8.0f }, 1.3f));
        rules.addPath (lineShape ({ right, y - 0.65f, right, y + 8.0f }, 1.3f));
        engrave (g, rules, kEngravingGold.withAlpha (0.75f), 0.8f);
    }

    void drawControlDeck (juce::Graphics& g)
    {
        using namespace face;
        const std::vector<Scale> scales {
            { kBass, 21, 5, { { 0.0f, "-1" }, { 0.5f, "0" }, { 1.0f, "+1" } }, {} },
            { kTreble, 21, 5, { { 0.0f, "-1" }, { 0.5f, "0" }, { 1.0f, "+1" } }, {} },
            { kShelf, 9, 8, { { 0.0f, "0" }, { 1.0f, "ALT" } }, {} },
            { kSource,
              19,
              2,
              { { 0.0f / 9.0f, "0" },
                { 1.0f / 9.0f, "300" },
                { 2.0f / 9.0f, "600", Mark::bold },
                { 3.0f / 9.0f, "1.2k" },
                { 4.0f / 9.0f, "2.5k" },
                { 5.0f / 9.0f, "5k" },
                { 6.0f / 9.0f, "10k", Mark::amber },
                { 7.0f / 9.0f, "39k" },
                { 8.0f / 9.0f, "125k" },
                { 9.0f / 9.0f, "250k" } },
              juce::String::charToString (0x03a9) },
            { kInput,
              25,
              6,
              { { 0.0f, "-12" }, { 0.25f, "-6" }, { 0.5f, "0" }, { 0.75f, "+6" }, { 1.0f, "+12" } },
              "dB" },
            { kOutput,
              25,
              6,
              { { 0.0f, "-24" }, { 0.25f, "-12" }, { 0.5f, "0" }, { 0.75f, "+12" }, { 1.0f, "+24" } },
              "dB" },
        };

        for (const auto& s : scales)
            drawScale (g, s);

        constexpr float titleY = 668.0f;
        for (const auto* place : { &kBass, &kTreble, &kShelf, &kInput, &kOutput })
            drawTitle (g, place->title, { place->centre().x, titleY });

        constexpr float sectionY = 624.0f;
        drawSection (g, "TONE", kBass.image.getX() - 14.0f, kShelf.image.getRight() + 10.0f, sectionY);
        drawSection (g, "SOURCE", kSource.image.getX() - 20.0f, kSource.image.getRight() + 20.0f, sectionY);
        drawSection (g, "LEVEL", kInput.image.getX() - 14.0f, kOutput.image.getRight() + 14.0f, sectionY);
    }

    void drawPowerSwitchPlate (juce::Graphics& g)
    {
        using namespace face;
        const auto frame = kPowerSwitch;
        const float cx = frame.getCentreX();
        const float toggleY = frame.getY() + kPowerToggleY * frame.getHeight();

        engrave (g, textPath ("IN/OUT", artFont (Face::bold, 18.0f), 0.2f, { cx, 624.0f }), kEngravingGold, 1.0f);

        // Which way is which, beside the lever's two positions.
        const auto font = artFont (Face::bold, 15.0f);
        engrave (g, textPath ("IN", font, 0.12f, { cx + 50.0f, toggleY - 44.0f }, juce::Justification::centredLeft),
                 kEngravingCream, 0.8f);
        engrave (g, textPath ("OUT", font, 0.12f, { cx + 50.0f, toggleY + 44.0f }, juce::Justification::centredLeft),
                 kEngravingCream, 0.8f);

        juce::Path arrows;
        for (const float dir : { -1.0f, 1.0f })
        {
            const float y = toggleY + dir * 44.0f;
            arrows.addTriangle (cx + 38.0f, y - dir * 5.0f, cx + 44.0f, y - dir * 5.0f, cx + 41.0f, y + dir * 1.5f);
        }
        engrave (g, arrows, kEngravingCream.withAlpha (0.8f), 0.7f);
    }

    void drawInputLampSocket (juce::Graphics& g)
    {
        const auto c = face::kInputLamp.getCentre();
        juce::Path bezel;
        bezel.addEllipse (circle (c, 11.0f));
        dropShadow (g, bezel, { 1.5f, 2.5f }, 2.5f, 0.7f);

        juce::ColourGradient chrome (juce::Colour (0xfff0ede6), c.translated (-8.0f, -8.0f), juce::Colour (0xff45423d),
                                     c.translated (8.0f, 8.0f), false);
        chrome.addColour (0.5, juce::Colour (0xff8c877e));
        g.setGradientFill (chrome);
        g.fillEllipse (circle (c, 11.0f));

        // The dark lens the window lights when the input overloads.
        juce::ColourGradient lens (juce::Colour (0xff3a1a0c), c.translated (-2.0f, -3.0f), juce::Colour (0xff0a0504),
                                   c.translated (5.0f, 5.0f), true);
        g.setGradientFill (lens);
        g.fillEllipse (circle (c, 7.5f));
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawEllipse (circle (c, 7.5f), 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillEllipse (circle (c.translated (-2.6f, -2.8f), 1.6f));

        engrave (g,
                 textPath ("PEAK", artFont (Face::bold, 12.0f), 0.14f, c.translated (17.0f, 0.0f),
                           juce::Justification::centredLeft),
                 kEngravingCream.withAlpha (0.7f), 0.7f);
    }

    //==========================================================================================
    // Branding on the left of the valve bay.
    void drawBranding (juce::Graphics& g)
    {
        const float cx = 330.0f;

        // "T46" large in gold, the product's own name below it, then the maker.
        const auto model = artFont (Face::displayBlack, 118.0f);
        const auto name = artFont (Face::displayBold, 52.0f);
        engraveGilt (g, textPath ("T46", model, 0.0f, { cx, 196.0f }), 1.6f);
        engrave (g, textPath ("Vuzuzazed", name, 0.01f, { cx, 286.0f }), kEngravingCream, 1.3f);

        const float ruleHalf = 190.0f;
        engrave (g, lineShape ({ cx - ruleHalf, 330.0f, cx + ruleHalf, 330.0f }, 1.6f), kEngravingGold.withAlpha (0.8f),
                 0.8f);
        engrave (g, textPath ("VALVE TONE STAGE", artFont (Face::semiBold, 17.0f), 0.42f, { cx, 356.0f }),
                 kEngravingCream.withAlpha (0.85f), 0.8f);

        // Maker's mark: a ringed monogram and the name, centred together under the rule.
        const auto makerFont = artFont (Face::displayBold, 34.0f);
        const float ringRadius = 19.0f, gap = 12.0f;
        const float total = 2.0f * ringRadius + gap + textWidth ("Korvane", makerFont, 0.02f);
        const juce::Point<float> mark (cx - 0.5f * total + ringRadius, 414.0f);
        juce::Path ring;
        ring.addEllipse (circle (mark, ringRadius));
        juce::Path stroke;
        juce::PathStrokeType (2.0f).createStrokedPath (stroke, ring);
        stroke.addPath (textPath ("K", artFont (Face::displayBlack, 24.0f), 0.0f, mark));
        engraveGilt (g, stroke, 0.9f);
        engraveGilt (g,
                     textPath ("Korvane", makerFont, 0.02f, mark.translated (ringRadius + gap, 0.0f),
                               juce::Justification::centredLeft),
                     1.1f);
    }

    //==========================================================================================
    // The circuit plate on the right of the valve bay: a brushed aluminium plate screwed to the
    // face, engraved with the symbol of the circuit's valve, the circuit year and the valve type.
    const juce::Rectangle<float> kCircuitPlate { 1080.0f, 176.0f, 540.0f, 236.0f };

    // The valve's circuit symbol: envelope, anode, grids, cathode and heater, with their leads.
    juce::Path valveSymbol (juce::Point<float> c, float r, ValveKind kind)
    {
        juce::Path lines;
        const float t = 0.036f * r; // line weight
        auto line = [&] (float x0, float y0, float x1, float y1) {
            lines.addPath (lineShape ({ c.x + x0 * r, c.y + y0 * r, c.x + x1 * r, c.y + y1 * r }, t));
        };
        auto dashed = [&] (float y, float from, float to)
        {
            const int dashes = 5;
            const float step = (to - from) / (float)(2 * dashes - 1);
            for (int i = 0; i < dashes; ++i)
                line (from + (float)(2 * i) * step, y, from + (float)(2 * i + 1) * step, y);
        };

        juce::Path envelopeOutline;
        envelopeOutline.addEllipse (circle (c, r));
        juce::PathStrokeType (t).createStrokedPath (lines, envelopeOutline);

        // Anode and its lead out of the top.
        line (-0.34f, -0.5f, 0.34f, -0.5f);
        line (0.0f, -0.5f, 0.0f, -1.22f);

        if (kind == ValveKind::pentode)
        {
            dashed (-0.28f, -0.4f, 0.4f); // suppressor
            dashed (-0.08f, -0.4f, 0.4f); // screen
            dashed (0.12f, -0.4f, 0.4f);  // control grid
            line (-0.4f, 0.12f, -1.22f, 0.12f);
            line (0.4f, -0.08f, 1.22f, -0.08f);
            line (0.4f, -0.28f, 0.5f, -0.28f);
            line (0.5f, -0.28f, 0.5f, 0.32f);
        }
        else
        {
            dashed (-0.06f, -0.4f, 0.4f);
            line (-0.4f, -0.06f, -1.22f, -0.06f);
        }

        // Cathode with its lead, then the heater's V and its two leads.
        line (-0.3f, 0.32f, 0.3f, 0.32f);
        line (-0.3f, 0.32f, -0.3f, 0.4f);
        line (0.3f, 0.32f, 0.5f, 0.32f);
        line (0.5f, 0.32f, 0.5f, 1.22f);
        line (-0.24f, 0.78f, -0.12f, 0.55f);
        line (-0.12f, 0.55f, 0.0f, 0.78f);
        line (-0.24f, 0.78f, -0.24f, 1.22f);
        line (0.0f, 0.78f, 0.0f, 1.22f);
        return lines;
    }

    void drawCircuitPlate (juce::Graphics& g, int circuit)
    {
        const auto plate = kCircuitPlate;
        juce::Path outline;
        outline.addRoundedRectangle (plate, 9.0f);
        dropShadow (g, outline, { 4.0f, 7.0f }, 7.0f, 0.8f);

        // Satin aluminium, darkened toward the lower right.
        juce::ColourGradient base (juce::Colour (0xffd3cdc1), plate.getX(), plate.getY(), juce::Colour (0xff8e887c),
                                   plate.getRight(), plate.getBottom(), false);
        base.addColour (0.45, juce::Colour (0xffbab3a6));
        g.setGradientFill (base);
        g.fillPath (outline);

        g.saveState();
        g.reduceClipRegion (outline);
        for (int y = (int)plate.getY(); y < (int)plate.getBottom(); ++y)
            for (int x = (int)plate.getX(); x < (int)plate.getRight(); x += 3)
            {
                const float n =
                    valueNoise ((float)x / 90.0f, (float)y * 1.7f, 57u) + 0.6f * (hashUnit (x, y, 58u) - 0.5f);
                g.setColour ((n > 0 ? juce::Colours::white : juce::Colours::black).withAlpha (0.06f * std::abs (n)));
                g.fillRect ((float)x, (float)y, 3.0f, 1.0f);
            }

        // A broad reflection across the satin finish.
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.0f), plate.getX(), plate.getY(),
                                    juce::Colours::white.withAlpha (0.0f), plate.getX() + 0.6f * plate.getWidth(),
                                    plate.getBottom(), false);
        sheen.addColour (0.45, juce::Colours::white.withAlpha (0.16f));
        g.setGradientFill (sheen);
        g.fillRect (plate);
        g.restoreState();

        juce::ColourGradient bevel (juce::Colours::white.withAlpha (0.85f), plate.getX(), plate.getY(),
                                    juce::Colours::black.withAlpha (0.55f), plate.getRight(), plate.getBottom(), false);
        g.setGradientFill (bevel);
        g.drawRoundedRectangle (plate.reduced (1.0f), 8.0f, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawRoundedRectangle (plate, 9.0f, 1.0f);

        const juce::Colour ink (0xff1c1813);
        const float divider = plate.getX() + 188.0f;

        // An engraved border inside the plate's edge and the divider.
        juce::Path border;
        juce::PathStrokeType (1.4f).createStrokedPath (border,
                                                       [&]
                                                       {
                                                           juce::Path p;
                                                           p.addRoundedRectangle (plate.reduced (30.0f, 26.0f), 5.0f);
                                                           return p;
                                                       }());
        border.addPath (lineShape ({ divider, plate.getY() + 26.0f, divider, plate.getBottom() - 26.0f }, 1.4f));
        engraveOnMetal (g, border, ink.withAlpha (0.7f), 0.8f);

        const auto symbolCentre = juce::Point<float> (0.5f * (plate.getX() + 30.0f + divider), plate.getCentreY());
        engraveOnMetal (g, valveSymbol (symbolCentre, 52.0f, valveKindFor (circuit)), ink, 0.9f);

        const float cx = 0.5f * (divider + plate.getRight() - 30.0f);
        const char* year = circuit == 0 ? "1952" : circuit == 1 ? "1957" : "1957 ALT";
        const char* valve = circuit == 1 ? "ECC81 TWIN TRIODE" : "SP61 PENTODE";
        engraveOnMetal (g, textPath ("CIRCUIT", artFont (Face::bold, 17.0f), 0.5f, { cx, plate.getY() + 58.0f }), ink,
                        0.8f);
        engraveOnMetal (g,
                        textPath (year, artFont (Face::displayBlack, circuit == 2 ? 66.0f : 80.0f), 0.02f,
                                  { cx, plate.getY() + 120.0f }),
                        ink, 1.3f);
        engraveOnMetal (g, textPath (valve, artFont (Face::bold, 17.0f), 0.28f, { cx, plate.getY() + 180.0f }), ink,
                        0.8f);

        for (const auto corner :
             { plate.getTopLeft(), plate.getTopRight(), plate.getBottomLeft(), plate.getBottomRight() })
        {
            const auto c = corner + juce::Point<float> (corner.x < plate.getCentreX() ? 15.0f : -15.0f,
                                                        corner.y < plate.getCentreY() ? 14.0f : -14.0f);
            drawScrew (g, c, 6.5f, 0.7f + 0.0013f * c.x);
        }
    }

    // Cooling slots pressed through the plate beside the valves.
    void drawVents (juce::Graphics& g, juce::Rectangle<float> area, int columns, int rows)
    {
        const float gapX = 16.0f, gapY = 14.0f;
        const float w = (area.getWidth() - gapX * (float)(columns - 1)) / (float)columns;
        const float h = (area.getHeight() - gapY * (float)(rows - 1)) / (float)rows;

        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < columns; ++col)
            {
                const juce::Rectangle<float> slot (area.getX() + (float)col * (w + gapX),
                                                   area.getY() + (float)row * (h + gapY), w, h);
                juce::Path shape;
                shape.addRoundedRectangle (slot, 0.5f * h);

                // Lit lower lip, dark opening, and the plate's thickness shading the upper inside.
                g.setColour (juce::Colours::white.withAlpha (0.10f));
                g.fillPath (shape, juce::AffineTransform::translation (0.0f, 1.5f));
                g.setColour (juce::Colour (0xff0b0908));
                g.fillPath (shape);
                g.saveState();
                g.reduceClipRegion (shape);
                juce::ColourGradient inside (juce::Colour (0xff000000), 0.0f, slot.getY(), juce::Colour (0xff2a241f),
                                             0.0f, slot.getBottom(), false);
                g.setGradientFill (inside);
                g.fillRect (slot.withTrimmedTop (0.45f * h));
                g.restoreState();
            }
    }

    void drawFaceScrews (juce::Graphics& g)
    {
        const float r = 9.0f;
        drawScrew (g, { 34.0f, 96.0f }, r, 0.4f);
        drawScrew (g, { (float)face::kWidth - 34.0f, 134.0f }, r, 1.1f);
        drawScrew (g, { 34.0f, (float)face::kHeight - 34.0f }, r, 0.9f);
        drawScrew (g, { (float)face::kWidth - 34.0f, (float)face::kHeight - 34.0f }, r, 0.2f);
    }

    // Everything that is the same for every circuit: drawn once.
    juce::Image renderCommonFace()
    {
        juce::Image face (juce::Image::ARGB, face::kWidth, face::kHeight, true, juce::SoftwareImageType());
        paintEnamel (face);

        juce::Graphics g (face);
        drawPlateEdges (g);
        drawDeckGroove (g);
        drawBranding (g);
        drawVents (g, { 130.0f, 470.0f, 400.0f, 80.0f }, 3, 3);
        drawVents (g, { 1150.0f, 470.0f, 400.0f, 80.0f }, 3, 3);
        drawControlDeck (g);
        drawPowerSwitchPlate (g);
        drawInputLampSocket (g);
        drawFaceScrews (g);
        return face;
    }
} // namespace

namespace
{
    void drawCircuitParts (juce::Image& face, int circuit)
    {
        drawValveBay (face, circuit);
        juce::Graphics g (face);
        drawValveBayFrame (g);
        drawCircuitPlate (g, circuit);
    }
} // namespace

juce::Image renderFace (int circuit)
{
    static const juce::Image common = renderCommonFace();
    auto face = common.createCopy();
    drawCircuitParts (face, circuit);
    return face;
}

std::vector<Lettering> faceLettering (int circuit)
{
    LetteringLog log;
    auto face = renderCommonFace();
    drawCircuitParts (face, circuit);
    // The window draws the symbol of the circuit's shelf network at its place on the face.
    log.placement = juce::AffineTransform::translation (face::kShelfSymbol.getX(), face::kShelfSymbol.getY());
    drawShelfSymbol (circuit >= 1);
    return std::move (log.lines);
}
} // namespace artgen
