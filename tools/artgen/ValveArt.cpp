/*
 * Paints the valve bay seen through a window in the faceplate, the bronze bezel around it, and a
 * separate light image for each valve's glow. drawValveBay clips to the rounded window and paints
 * from back to front: the perforated wall, the chassis floor, two valves each with a faint heater
 * ember, then the shadow the plate throws into the bay. All drawing of a valve reads one
 * ValveGeometry chosen through valveKindFor, so the glass, the internals and the later light
 * layers line up. valveLight paints one valve's glow at a given level from shapes blurred around
 * the bay, then dims it outside the window and, for side 0, toward its half's edge.
 */
#include "ValveArt.h"

#include "ArtCanvas.h"
#include "ArtPixels.h"
#include "ArtText.h"
#include "Engraving.h"
#include "FaceLayout.h"

namespace artgen
{
namespace
{
    // The window in the plate and the chassis floor the valves stand on.
    const juce::Rectangle<float> kWindow { 630.0f, 80.0f, 420.0f, 424.0f };
    // The window ends at x 1050 and y 504, so the floor strip from 452 to 504 is 52 px deep. The
    // valve centres at 740 and 940 sit 100 px either side of the window's centre at 840.
    constexpr float kWindowCorner = 16.0f;
    constexpr float kFloorTop = 452.0f;
    constexpr float kValveX[2] = { 740.0f, 940.0f };

    // Everything a valve's drawing and its light need to agree on.
    struct ValveGeometry
    {
        // geometryFor fills these fields by position, so this order must match its braced lists.
        // Values are image rows, and every width is a half-width about the valve centre.
        float glassTop, shoulder, glassBottom, halfWidth; // envelope
        float plateTop, plateBottom, plateHalfWidth;      // electrode structure
        float micaTop, micaBottom;
        float baseTop, baseBottom, baseHalfWidth; // moulded base or pins
        float socketTop, socketHalfWidth;
        const char* print;
    };

    // For the pentode, the plates (184 to 328) sit between the micas at 174 and 338. Its base (388
    // to 436) overlaps both the glass bottom at 392 and the socket top at 432.
    ValveGeometry geometryFor (ValveKind kind) noexcept
    {
        if (kind == ValveKind::pentode)
            return { 104.0f, 156.0f, 392.0f, 50.0f, 184.0f, 328.0f, 31.0f, 174.0f,
                     338.0f, 388.0f, 436.0f, 45.0f, 432.0f, 60.0f,  "SP61" };

        // The triode is shorter and slimmer, with glass from 196 to 428 and a half-width of 37.
        // Its socket top at 438 lies 10 px below the glass, the gap that drawBase fills with pins.
        return { 196.0f, 232.0f, 428.0f, 37.0f, 272.0f, 352.0f, 29.0f,  264.0f,
                 360.0f, 428.0f, 441.0f, 30.0f, 438.0f, 50.0f,  "ECC81" };
    }

    juce::Path envelope (const ValveGeometry& v, float cx)
    {
        // A cylinder with a domed top and softly rounded bottom corners.
        juce::Path p;
        const float w = v.halfWidth;
        // The outline rises from 6 px above the bottom on the left to the shoulder, and two cubics
        // meet at the top of the dome. Their first control points lie 18% of the dome height below
        // the top, which keeps the dome's sides steep. The bottom corners are quadratic curves of
        // radius 6.
        p.startNewSubPath (cx - w, v.glassBottom - 6.0f);
        p.lineTo (cx - w, v.shoulder);
        p.cubicTo (cx - w, v.glassTop + 0.18f * (v.shoulder - v.glassTop), cx - 0.55f * w, v.glassTop, cx, v.glassTop);
        p.cubicTo (cx + 0.55f * w, v.glassTop, cx + w, v.glassTop + 0.18f * (v.shoulder - v.glassTop), cx + w,
                   v.shoulder);
        p.lineTo (cx + w, v.glassBottom - 6.0f);
        p.quadraticTo (cx + w, v.glassBottom, cx + w - 6.0f, v.glassBottom);
        p.lineTo (cx - w + 6.0f, v.glassBottom);
        p.quadraticTo (cx - w, v.glassBottom, cx - w, v.glassBottom - 6.0f);
        p.closeSubPath();
        return p;
    }

    void drawBackWall (juce::Graphics& g)
    {
        // Dark painted steel behind the valves, perforated for the air that cools them.
        juce::ColourGradient wall (juce::Colour (0xff241e1a), kWindow.getX(), kWindow.getY(), juce::Colour (0xff3d342c),
                                   kWindow.getX(), kFloorTop, false);
        wall.addColour (0.55, juce::Colour (0xff342c26));
        g.setGradientFill (wall);
        g.fillRect (kWindow);

        // The holes lie on a triangular lattice: rows are pitch × 0.866 (about 13 px) apart, and
        // odd rows shift half a pitch. Each hole is therefore 15 px from its six neighbours. Rows
        // start 14 px below the window top and stop 4 px above the floor.
        constexpr float pitch = 15.0f, holeRadius = 3.6f;
        int row = 0;
        for (float y = kWindow.getY() + 14.0f; y < kFloorTop - 4.0f; y += pitch * 0.866f, ++row)
            for (float x = kWindow.getX() + (row % 2 == 0 ? 8.0f : 8.0f + 0.5f * pitch); x < kWindow.getRight();
                 x += pitch)
            {
                // Each hole's lower edge catches light from above; the hole itself is black.
                g.setColour (juce::Colours::white.withAlpha (0.10f));
                // The pale disc is offset down and right, and the black hole painted over it
                // leaves only a crescent on the lower edge.
                g.fillEllipse (circle ({ x + 0.4f, y + 0.9f }, holeRadius));
                g.setColour (juce::Colour (0xff0a0807));
                g.fillEllipse (circle ({ x, y }, holeRadius));
            }
    }

    void drawFloor (juce::Graphics& g)
    {
        const juce::Rectangle<float> floor (kWindow.getX(), kFloorTop, kWindow.getWidth(),
                                            kWindow.getBottom() - kFloorTop);
        // The chassis top, seen from a little above: lighter toward the front edge.
        juce::ColourGradient steel (juce::Colour (0xff3a342e), 0.0f, floor.getY(), juce::Colour (0xff756c62), 0.0f,
                                    floor.getBottom(), false);
        steel.addColour (0.85, juce::Colour (0xff665e55));
        g.setGradientFill (steel);
        g.fillRect (floor);

        // Every second column gets a 1 px stripe at 3.5% alpha, white or black depending on
        // whether hashUnit for that column exceeds 0.5. This grains the steel front to back.
        for (int i = 0; i < (int)floor.getWidth(); i += 2)
        {
            const float n = hashUnit (i, 7, 91u);
            g.setColour ((n > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha (0.035f));
            g.fillRect (floor.getX() + (float)i, floor.getY(), 1.0f, floor.getHeight());
        }

        // A dark line with a pale line under it marks the edge where the wall meets the floor.
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (floor.getX(), floor.getY(), floor.getWidth(), 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (floor.getX(), floor.getY() + 1.5f, floor.getWidth(), 1.0f);
    }

    void drawSocket (juce::Graphics& g, const ValveGeometry& v, ValveKind kind, float cx)
    {
        const float w = v.socketHalfWidth;
        const juce::Rectangle<float> ring (cx - w, v.socketTop, 2.0f * w, 22.0f);

        // Contact shadow of the valve and socket on the chassis.
        juce::Path contact;
        // The shadow is painted first, so the socket drawn next covers its upper part. It is 10%
        // wider than the socket and starts 8 px below the socket's top.
        contact.addEllipse (cx - 1.1f * w, v.socketTop + 8.0f, 2.2f * w, 22.0f);
        dropShadow (g, contact, { 4.0f, 4.0f }, 7.0f, 0.8f);

        // The triode stands in a ceramic socket; the pentode, the only other kind, gets a chrome
        // ring.
        if (kind == ValveKind::triode)
        {
            // A glazed ceramic socket.
            juce::ColourGradient ceramic (juce::Colour (0xffe8e0d0), cx - w, ring.getY(), juce::Colour (0xff7d7464),
                                          cx + w, ring.getBottom(), false);
            ceramic.addColour (0.45, juce::Colour (0xffc4baa6));
            g.setGradientFill (ceramic);
            g.fillRoundedRectangle (ring, 6.0f);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.drawRoundedRectangle (ring, 6.0f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.fillRect (ring.getX() + 6.0f, ring.getY() + 2.0f, ring.getWidth() - 12.0f, 1.2f);
        }
        else
        {
            // A moulded socket in a chromed mounting ring.
            juce::ColourGradient chrome (juce::Colour (0xffe6e2da), cx - w, 0.0f, juce::Colour (0xff3c3935), cx + w,
                                         0.0f, false);
            chrome.addColour (0.2, juce::Colour (0xffa9a49b));
            chrome.addColour (0.5, juce::Colour (0xff5c5852));
            chrome.addColour (0.7, juce::Colour (0xffc7c2b9));
            g.setGradientFill (chrome);
            g.fillRoundedRectangle (ring, 5.0f);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawRoundedRectangle (ring, 5.0f, 1.0f);
        }
    }

    void drawBase (juce::Graphics& g, const ValveGeometry& v, ValveKind kind, float cx)
    {
        if (kind == ValveKind::triode)
        {
            // Nine pins between the glass and the socket.
            for (int i = 0; i < 9; ++i)
            {
                // i from 0 to 8 spreads nine pins evenly across ±0.8 of the glass half-width, so
                // the outer triode pins sit at ±29.6 px. Each pin runs from 2 px inside the glass
                // to 2 px into the socket, with a dark strip on its right for shading.
                const float x = cx - 0.8f * v.halfWidth + 1.6f * v.halfWidth * (float)i / 8.0f;
                g.setColour (juce::Colour (0xffb8b1a4));
                g.fillRect (x - 0.9f, v.glassBottom - 2.0f, 1.8f, v.socketTop - v.glassBottom + 4.0f);
                g.setColour (juce::Colours::black.withAlpha (0.4f));
                g.fillRect (x + 0.9f, v.glassBottom - 2.0f, 0.8f, v.socketTop - v.glassBottom + 4.0f);
            }
            // Only the pentode continues to the moulded base.
            return;
        }

        // Brown moulded base with a rolled lip where the glass is cemented in.
        const juce::Rectangle<float> base (cx - v.baseHalfWidth, v.baseTop, 2.0f * v.baseHalfWidth,
                                           v.baseBottom - v.baseTop);
        juce::ColourGradient mould (juce::Colour (0xff5a3a26), base.getX(), 0.0f, juce::Colour (0xff140c08),
                                    base.getRight(), 0.0f, false);
        mould.addColour (0.22, juce::Colour (0xff7a5236));
        mould.addColour (0.55, juce::Colour (0xff2e1d12));
        g.setGradientFill (mould);
        g.fillRoundedRectangle (base, 5.0f);

        // A specular line down the moulding, and the lip.
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        // The highlight sits a fifth of the way across, near the lightest stop of the mould
        // gradient at 0.22.
        g.fillRect (base.getX() + 0.2f * base.getWidth(), base.getY() + 4.0f, 3.0f, base.getHeight() - 8.0f);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (base.getX(), base.getY() + 7.0f, base.getWidth(), 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (base.getX(), base.getY() + 8.5f, base.getWidth(), 1.0f);
    }

    juce::ColourGradient horizontalMetal (float left, float right, juce::Colour lightC, juce::Colour darkC)
    {
        // The gradient starts at a lightened dark colour on the left, peaks at the light colour a
        // quarter of the way across, and ends at darkC on the right. It varies only with x, so its
        // y coordinates do not matter.
        juce::ColourGradient grad (darkC.brighter (0.2f), left, 0.0f, darkC, right, 0.0f, false);
        grad.addColour (0.25, lightC);
        grad.addColour (0.6, darkC.interpolatedWith (lightC, 0.35f));
        return grad;
    }

    void drawMica (juce::Graphics& g, float cx, float y, float halfWidth)
    {
        // A 6 px strip centred on y gets a pale line along its top and a dark one along its bottom
        // to give it thickness.
        const juce::Rectangle<float> mica (cx - halfWidth, y - 3.0f, 2.0f * halfWidth, 6.0f);
        g.setColour (juce::Colour (0xe0e4dccb));
        g.fillRoundedRectangle (mica, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.fillRect (mica.getX() + 2.0f, mica.getY() + 0.8f, mica.getWidth() - 4.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (mica.getX() + 1.0f, mica.getBottom() - 1.2f, mica.getWidth() - 2.0f, 1.2f);
    }

    void drawPlate (juce::Graphics& g, juce::Rectangle<float> plate, bool slotted)
    {
        // Carbonised nickel: dark grey with pressed ribs, lit from the left.
        g.setGradientFill (
            horizontalMetal (plate.getX(), plate.getRight(), juce::Colour (0xff8d877e), juce::Colour (0xff34312d)));
        g.fillRoundedRectangle (plate, 2.0f);

        // Ribs repeat every 7 px, starting 5 px inside the left edge and stopping 3 px before the
        // right. Each is a light 1.2 px line with a dark one beside it.
        for (float x = plate.getX() + 5.0f; x < plate.getRight() - 3.0f; x += 7.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.16f));
            g.fillRect (x, plate.getY() + 4.0f, 1.2f, plate.getHeight() - 8.0f);
            g.setColour (juce::Colours::black.withAlpha (0.30f));
            g.fillRect (x + 1.2f, plate.getY() + 4.0f, 1.2f, plate.getHeight() - 8.0f);
        }

        if (slotted)
        {
            // The gap between the plate halves, where the cathode shows.
            const auto slot = plate.withSizeKeepingCentre (5.0f, plate.getHeight() - 18.0f);
            // The slot is 5 px wide, centred, and 18 px shorter than the plate. The 1 px grey line
            // down its middle is the cathode.
            g.setColour (juce::Colour (0xff0b0a09));
            g.fillRect (slot);
            g.setColour (juce::Colour (0xff8a847b));
            g.fillRect (slot.withWidth (1.0f).withX (slot.getCentreX() - 0.5f));
        }

        // Crimped edges.
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (plate, 2.0f, 1.0f);
    }

    void drawInternals (juce::Graphics& g, const ValveGeometry& v, ValveKind kind, float cx)
    {
        // Support rods from the press to the upper mica.
        for (const float dx : { -0.82f, 0.82f })
        {
            // The rods sit 3 px outside 82% of the plate half-width on each side; for the pentode
            // that is 28.4 px from the centre. Each runs from 6 px above the top mica to 8 px
            // above the glass bottom.
            const float x = cx + dx * v.plateHalfWidth + (dx < 0 ? -3.0f : 3.0f);
            g.setColour (juce::Colour (0xffbdb6ab));
            g.fillRect (x - 0.9f, v.micaTop - 6.0f, 1.8f, v.glassBottom - v.micaTop - 2.0f);
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.fillRect (x + 0.9f, v.micaTop - 6.0f, 0.8f, v.glassBottom - v.micaTop - 2.0f);
        }

        // The glass press (stem) the leads pass through.
        juce::Path press;
        // The press is a trapezoid. It narrows from 0.55 of the half-width at the glass bottom to
        // 0.22 of it, 12 px below the lower mica.
        press.startNewSubPath (cx - 0.55f * v.halfWidth, v.glassBottom);
        press.lineTo (cx - 0.22f * v.halfWidth, v.micaBottom + 12.0f);
        press.lineTo (cx + 0.22f * v.halfWidth, v.micaBottom + 12.0f);
        press.lineTo (cx + 0.55f * v.halfWidth, v.glassBottom);
        press.closeSubPath();
        g.setColour (juce::Colour (0x40d9e4e0));
        g.fillPath (press);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.strokePath (press, juce::PathStrokeType (0.8f));

        // Five leads, spaced 0.12 of the half-width apart, run from the lower mica to the glass
        // bottom, drawn over the press.
        for (int i = -2; i <= 2; ++i)
        {
            const float x = cx + (float)i * 0.12f * v.halfWidth;
            g.setColour (juce::Colour (0xff8f887c));
            g.fillRect (x - 0.5f, v.micaBottom, 1.0f, v.glassBottom - v.micaBottom);
        }

        if (kind == ValveKind::pentode)
        {
            // The pentode has a single plate across the full plate width; its slot shows the
            // cathode.
            drawPlate (g, { cx - v.plateHalfWidth, v.plateTop, 2.0f * v.plateHalfWidth, v.plateBottom - v.plateTop },
                       true);
            // The getter cup on its wire above the top mica.
            g.setColour (juce::Colour (0xff9d978d));
            g.fillRect (cx - 0.6f, v.micaTop - 34.0f, 1.2f, 30.0f);
            g.setGradientFill (
                horizontalMetal (cx - 12.0f, cx + 12.0f, juce::Colour (0xffd8d3ca), juce::Colour (0xff4b4741)));
            g.fillRoundedRectangle (cx - 12.0f, v.micaTop - 40.0f, 24.0f, 7.0f, 2.0f);
        }
        else
        {
            // Two triode units side by side.
            const float gap = 3.0f;
            // Each triode plate is the half-width less the 3 px gap, which is 26 px for the
            // triode. One plate spans cx − 29 to cx − 3 and the other cx + 3 to cx + 29, leaving 6
            // px between them.
            const float w = v.plateHalfWidth - gap;
            drawPlate (g, { cx - v.plateHalfWidth, v.plateTop, w, v.plateBottom - v.plateTop }, false);
            drawPlate (g, { cx + gap, v.plateTop, w, v.plateBottom - v.plateTop }, false);
            // The getter ring under the dome.
            g.setGradientFill (
                horizontalMetal (cx - 14.0f, cx + 14.0f, juce::Colour (0xffd8d3ca), juce::Colour (0xff4b4741)));
            // The getter ring is a 26 px ellipse stroked with the metal gradient, 26 px above the
            // top mica. Its wire drops to 2 px above the mica.
            g.drawEllipse (cx - 13.0f, v.micaTop - 26.0f, 26.0f, 6.0f, 2.0f);
            g.setColour (juce::Colour (0xff9d978d));
            g.fillRect (cx - 0.6f, v.micaTop - 20.0f, 1.2f, 18.0f);
        }

        // The micas are drawn last so they lie over the tops of the rods and the getter wire. Each
        // is 5 px narrower than the glass on both sides.
        drawMica (g, cx, v.micaTop, v.halfWidth - 5.0f);
        drawMica (g, cx, v.micaBottom, v.halfWidth - 5.0f);
    }

    void drawGlass (juce::Graphics& g, const ValveGeometry& v, ValveKind kind, float cx)
    {
        // One envelope path serves as the tint, the clip for every reflection, and the edge
        // strokes, so they all follow the same outline.
        const auto glass = envelope (v, cx);
        const float w = v.halfWidth;

        // The glass darkens what is behind it a little, more toward its edges where the light
        // passes through more of it.
        juce::ColourGradient body (juce::Colour (0x50000000), cx - w, 0.0f, juce::Colour (0x50000000), cx + w, 0.0f,
                                   false);
        // The darkening is symmetric: 0x50 alpha at both edges, nearly clear by 15% and clear at
        // the centre.
        body.addColour (0.15, juce::Colour (0x10000000));
        body.addColour (0.5, juce::Colour (0x00000000));
        body.addColour (0.85, juce::Colour (0x12000000));
        g.setGradientFill (body);
        g.fillPath (glass);

        // Getter flash: the silvered dome of a well-used valve.
        {
            // The flash and its mirror streak are clipped to the glass so they stay inside the
            // dome. saveState and restoreState limit the clip to this block.
            g.saveState();
            g.reduceClipRegion (glass);
            // The flash reaches 42 px below the glass top on the pentode and 30 px on the triode,
            // then fades out over 10 px more.
            const float flashBottom = kind == ValveKind::pentode ? v.glassTop + 42.0f : v.glassTop + 30.0f;
            juce::ColourGradient flash (juce::Colour (0xe0302c29), cx, v.glassTop, juce::Colour (0x00302c29), cx,
                                        flashBottom + 10.0f, false);
            flash.addColour (0.55, juce::Colour (0xc0403b36));
            g.setGradientFill (flash);
            g.fillRect (cx - w, v.glassTop, 2.0f * w, flashBottom + 10.0f - v.glassTop);
            // A brighter mirror streak in the flash.
            juce::ColourGradient mirror (juce::Colour (0x70e8e2d8), cx - 0.5f * w, v.glassTop + 8.0f,
                                         juce::Colour (0x00e8e2d8), cx - 0.5f * w, flashBottom, false);
            g.setGradientFill (mirror);
            g.fillRect (cx - 0.62f * w, v.glassTop, 0.22f * w, flashBottom - v.glassTop);
            g.restoreState();
        }

        // Reflections of the light above the bay: a crisp highlight and a broad sheen on the
        // left, a thinner one on the right, and the dome's own glint.
        g.saveState();
        g.reduceClipRegion (glass);
        {
            // Reflections start 35% of the dome height above the shoulder and end 10 px above the
            // glass bottom. The crisp highlight is 30 px shorter than that span. The right-hand
            // one starts 20 px lower and is 60 px shorter.
            const float top = v.shoulder - 0.35f * (v.shoulder - v.glassTop);
            const float bottom = v.glassBottom - 10.0f;

            juce::ColourGradient sheen (juce::Colour (0x00fffaf0), cx - 0.98f * w, 0.0f, juce::Colour (0x00fffaf0),
                                        cx - 0.25f * w, 0.0f, false);
            sheen.addColour (0.35, juce::Colour (0x30fffaf0));
            g.setGradientFill (sheen);
            g.fillRect (cx - w, v.glassTop, w, v.glassBottom - v.glassTop);

            juce::ColourGradient crisp (juce::Colour (0x00ffffff), cx - 0.78f * w, 0.0f, juce::Colour (0x00ffffff),
                                        cx - 0.60f * w, 0.0f, false);
            crisp.addColour (0.45, juce::Colour (0xd8ffffff));
            g.setGradientFill (crisp);
            g.fillRoundedRectangle (cx - 0.78f * w, top, 0.18f * w, bottom - top - 30.0f, 0.09f * w);

            juce::ColourGradient right (juce::Colour (0x00ffffff), cx + 0.66f * w, 0.0f, juce::Colour (0x00ffffff),
                                        cx + 0.80f * w, 0.0f, false);
            right.addColour (0.5, juce::Colour (0x80fffaf0));
            g.setGradientFill (right);
            g.fillRoundedRectangle (cx + 0.66f * w, top + 20.0f, 0.14f * w, bottom - top - 60.0f, 0.07f * w);

            // The glint sits 42% of the way down the dome and 0.42 w left of centre. Its radial
            // gradient fades out at 0.22 w, the half-width of the ellipse filled.
            const juce::Point<float> glint (cx - 0.42f * w, v.glassTop + 0.42f * (v.shoulder - v.glassTop));
            juce::ColourGradient dome (juce::Colour (0xe0ffffff), glint, juce::Colour (0x00ffffff),
                                       glint.translated (0.22f * w, 0.0f), true);
            g.setGradientFill (dome);
            g.fillEllipse (glint.x - 0.22f * w, glint.y - 0.3f * w, 0.44f * w, 0.6f * w);
        }
        g.restoreState();

        // Glass edges: bright where the light grazes them.
        juce::ColourGradient edge (juce::Colour (0xd0ffffff), cx - w, 0.0f, juce::Colour (0xa0ffffff), cx + w, 0.0f,
                                   false);
        // The edge stroke is brightest on the left, faint in the middle and strong again on the
        // right.
        edge.addColour (0.5, juce::Colour (0x38ffffff));
        g.setGradientFill (edge);
        g.strokePath (glass, juce::PathStrokeType (1.6f));
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        juce::Path inner (glass);
        // Scaling the outline to 95.5% of its width about the valve centre, with y unchanged, puts
        // a dark line just inside the bright edge, which reads as glass thickness.
        inner.applyTransform (juce::AffineTransform::scale (0.955f, 1.0f, cx, 0.0f));
        g.strokePath (inner, juce::PathStrokeType (1.2f));

        if (kind == ValveKind::triode)
        {
            // The sealed exhaust tip on top.
            juce::Path tip;
            // The tip stands 9 px above the glass top and overlaps the dome by 2 px.
            tip.addRoundedRectangle (cx - 4.0f, v.glassTop - 9.0f, 8.0f, 11.0f, 3.0f);
            g.setColour (juce::Colour (0x60d9e4e0));
            g.fillPath (tip);
            g.setColour (juce::Colours::white.withAlpha (0.6f));
            g.strokePath (tip, juce::PathStrokeType (0.8f));
        }

        // The type printed on the glass in white, as valve makers do.
        const auto font = artFont (Face::bold, kind == ValveKind::pentode ? 15.0f : 12.0f);
        // The print goes 32 px below the plate bottom on the pentode (row 360) and 46 px below on
        // the triode (row 398). Both rows lie between the lower mica and the glass bottom.
        const float printY = kind == ValveKind::pentode ? v.plateBottom + 32.0f : v.plateBottom + 46.0f;
        g.setColour (juce::Colour (0xd8f4efe6));
        g.fillPath (textPath (v.print, font, 0.06f, { cx, printY }));
    }

    void drawValve (juce::Graphics& g, ValveKind kind, float cx)
    {
        // Layers go from back to front. The glass comes last so its tint and reflections lie over
        // the internals.
        const auto v = geometryFor (kind);
        drawSocket (g, v, kind, cx);
        drawBase (g, v, kind, cx);
        drawInternals (g, v, kind, cx);
        drawGlass (g, v, kind, cx);
    }

    void drawWindowShade (juce::Graphics& g)
    {
        // The plate is thick: its upper and left inner edges throw shadow into the bay.
        juce::ColourGradient top (juce::Colours::black.withAlpha (0.78f), 0.0f, kWindow.getY(),
                                  juce::Colours::transparentBlack, 0.0f, kWindow.getY() + 46.0f, false);
        top.addColour (0.3, juce::Colours::black.withAlpha (0.45f));
        g.setGradientFill (top);
        // Each shadow band is darkest at the window edge it touches: 0.78 alpha over 46 px at the
        // top, 0.6 over 30 px on the left, and 0.3 over 18 px on the right.
        g.fillRect (kWindow.withHeight (46.0f));

        juce::ColourGradient left (juce::Colours::black.withAlpha (0.6f), kWindow.getX(), 0.0f,
                                   juce::Colours::transparentBlack, kWindow.getX() + 30.0f, 0.0f, false);
        g.setGradientFill (left);
        g.fillRect (kWindow.withWidth (30.0f));

        juce::ColourGradient right (juce::Colours::transparentBlack, kWindow.getRight() - 18.0f, 0.0f,
                                    juce::Colours::black.withAlpha (0.3f), kWindow.getRight(), 0.0f, false);
        g.setGradientFill (right);
        g.fillRect (kWindow.withLeft (kWindow.getRight() - 18.0f));
    }

    juce::Path windowPath()
    {
        juce::Path p;
        p.addRoundedRectangle (kWindow, kWindowCorner);
        return p;
    }

    // Heater light: the short glowing lengths of the heater seen above and below the electrodes
    // and through the plate slot, in image space.
    juce::Path heaterShape (const ValveGeometry& v, ValveKind kind, float cx)
    {
        juce::Path p;
        if (kind == ValveKind::pentode)
        {
            // The pentode's heater shows as three pieces. The first runs from 3 px below the top
            // mica to 1 px below the plate top (rows 177 to 185). The second runs from the plate
            // bottom to 2 px above the lower mica (328 to 336). The third sits in the slot, 10 px
            // in from each end, just inside the slot's 9 px margin.
            p.addRectangle (cx - 2.0f, v.micaTop + 3.0f, 4.0f, v.plateTop - v.micaTop - 2.0f);
            p.addRectangle (cx - 2.0f, v.plateBottom, 4.0f, v.micaBottom - v.plateBottom - 2.0f);
            p.addRectangle (cx - 1.5f, v.plateTop + 10.0f, 3.0f, v.plateBottom - v.plateTop - 20.0f);
        }
        else
        {
            // Each triode unit's heater sits at the middle of its plate. With a half-width of 29
            // and the 3 px gap, off is 16, halfway between 3 and 29. Only the pieces above and
            // below the plates show, because the triode plates have no slot.
            const float off = 0.5f * (v.plateHalfWidth + 3.0f);
            for (const float dx : { -off, off })
            {
                p.addRectangle (cx + dx - 1.8f, v.micaTop + 3.0f, 3.6f, v.plateTop - v.micaTop - 2.0f);
                p.addRectangle (cx + dx - 1.8f, v.plateBottom, 3.6f, v.micaBottom - v.plateBottom - 2.0f);
            }
        }
        return p;
    }
} // namespace

// Circuit 1 selects the triode; any other value, out-of-range ones included, selects the pentode.
ValveKind valveKindFor (int circuit) noexcept { return circuit == 1 ? ValveKind::triode : ValveKind::pentode; }

juce::Rectangle<float> valveBayWindow() noexcept { return kWindow; }

void drawValveBay (juce::Image& face, int circuit)
{
    const auto kind = valveKindFor (circuit);
    // Painting goes straight into face. The window clip stays in force for every layer until
    // restoreState, so nothing lands on the plate around it.
    juce::Graphics g (face);
    g.saveState();
    g.reduceClipRegion (windowPath());

    drawBackWall (g);
    drawFloor (g);

    // The ember uses the same geometry and heaterShape as paintValveLight, so the idle glow here
    // lines up with the light image.
    for (const float cx : kValveX)
    {
        drawValve (g, kind, cx);

        // Even idle, the heaters show a faint ember.
        const auto v = geometryFor (kind);
        g.setColour (juce::Colour (0x55ff5a1a));
        g.fillPath (heaterShape (v, kind, cx));
    }

    // The shade is painted after the valves, so the plate's shadow falls across them too.
    drawWindowShade (g);
    g.restoreState();
}

void drawValveBayFrame (juce::Graphics& g)
{
    // A bevelled bezel of dark bronze around the window, held by four screws.
    const auto outer = kWindow.expanded (13.0f);
    // Even-odd winding makes the window a hole, so only the 13 px band around it is shadowed,
    // filled and brushed.
    juce::Path frame;
    frame.setUsingNonZeroWinding (false);
    frame.addRoundedRectangle (outer, kWindowCorner + 11.0f);
    frame.addRoundedRectangle (kWindow, kWindowCorner);
    dropShadow (g, frame, { 3.0f, 5.0f }, 6.0f, 0.7f);

    juce::ColourGradient bronze (juce::Colour (0xff6e5a44), outer.getX(), outer.getY(), juce::Colour (0xff231a12),
                                 outer.getRight(), outer.getBottom(), false);
    bronze.addColour (0.4, juce::Colour (0xff4a3a2b));
    g.setGradientFill (bronze);
    g.fillPath (frame);

    // Fine brushing along the frame.
    g.saveState();
    g.reduceClipRegion (frame);
    // Row by row, valueNoise picks a white or black line whose alpha is 5% of the noise's
    // magnitude. The clip keeps the lines on the bezel.
    for (int y = (int)outer.getY(); y < (int)outer.getBottom(); ++y)
    {
        const float n = valueNoise ((float)y * 0.9f, 3.0f, 37u);
        g.setColour ((n > 0 ? juce::Colours::white : juce::Colours::black).withAlpha (0.05f * std::abs (n)));
        g.fillRect (outer.getX(), (float)y, outer.getWidth(), 1.0f);
    }
    g.restoreState();

    // Outer bevel lit on the upper left, inner lip lit on the lower right.
    juce::ColourGradient outerBevel (juce::Colours::white.withAlpha (0.35f), outer.getX(), outer.getY(),
                                     juce::Colours::black.withAlpha (0.5f), outer.getRight(), outer.getBottom(), false);
    g.setGradientFill (outerBevel);
    // The outer bevel is stroked 1 px inside the bezel's edge and the inner lip 1 px outside the
    // window. Their diagonal gradients run in opposite directions.
    g.drawRoundedRectangle (outer.reduced (1.0f), kWindowCorner + 10.0f, 2.0f);

    juce::ColourGradient innerLip (juce::Colours::black.withAlpha (0.7f), kWindow.getX(), kWindow.getY(),
                                   juce::Colours::white.withAlpha (0.3f), kWindow.getRight(), kWindow.getBottom(),
                                   false);
    g.setGradientFill (innerLip);
    g.drawRoundedRectangle (kWindow.expanded (1.0f), kWindowCorner + 1.0f, 2.0f);

    const float inset = 7.0f;
    for (const auto corner : { outer.getTopLeft(), outer.getTopRight(), outer.getBottomLeft(), outer.getBottomRight() })
    {
        // Each screw sits 13 px in from its corner along both axes, toward the window centre.
        // drawScrew's last argument grows with x, so it differs between the left and right screws.
        const auto c = corner + juce::Point<float> (corner.x < kWindow.getCentreX() ? inset + 6.0f : -inset - 6.0f,
                                                    corner.y < kWindow.getCentreY() ? inset + 6.0f : -inset - 6.0f);
        drawScrew (g, c, 5.5f, 0.3f + 0.001f * c.x);
    }
}

namespace
{
    // These are declared ahead so valveLight can call them; their definitions follow it.
    void paintValveLight (juce::Image& light, ValveKind kind, float cx, bool hot);
    void attenuateOutsideBay (juce::Image& light, int side);
} // namespace

juce::Image valveLight (int circuit, int side, int level)
{
    const auto kind = valveKindFor (circuit);
    // side is clamped only for picking the valve centre. attenuateOutsideBay receives it unclamped
    // and treats only 0 specially. A level of 2 or more counts as hot.
    const float cx = kValveX[juce::jlimit (0, 1, side)];
    const bool hot = level >= 2;

    // The image is cleared to transparent and sized to the face width and its upper rows, so it
    // matches the face pixel for pixel.
    juce::Image light (juce::Image::ARGB, face::kWidth, face::kUpperRows, true, juce::SoftwareImageType());
    paintValveLight (light, kind, cx, hot);
    attenuateOutsideBay (light, side);
    return light;
}

namespace
{
    void paintValveLight (juce::Image& light, ValveKind kind, float cx, bool hot)
    {
        const auto v = geometryFor (kind);
        juce::Graphics g (light);

        // Blurred shapes are worked out only around the bay, where the light can reach.
        const auto work = kWindow.expanded (70.0f).getSmallestIntegerContainer().getIntersection (light.getBounds());
        // addSoft blurs a shape only within work, which is the window grown by 70 px and cut to
        // the image. It moves the shape into work's local coordinates and has softShape render an
        // image of work's size. It then draws that image back at work's origin, under an optional
        // clip path and with an optional rectangle removed from the clip.
        auto addSoft = [&] (const juce::Path& shape, juce::Colour colour, float radius,
                            const juce::Path* clip = nullptr, const juce::Rectangle<float>* exclude = nullptr)
        {
            juce::Path local (shape);
            local.applyTransform (juce::AffineTransform::translation ((float)-work.getX(), (float)-work.getY()));
            auto soft = softShape (work.getWidth(), work.getHeight(), local, colour, radius);
            g.saveState();
            if (clip != nullptr)
                g.reduceClipRegion (*clip);
            if (exclude != nullptr)
                g.excludeClipRegion (exclude->getSmallestIntegerContainer());
            g.drawImageAt (soft, work.getX(), work.getY());
            g.restoreState();
        };

        const auto glass = envelope (v, cx);
        const auto heater = heaterShape (v, kind, cx);
        // When hot, the ember is paler and yellower and the warm light a brighter orange.
        const juce::Colour ember = hot ? juce::Colour (0xffffd890) : juce::Colour (0xffff8a2a);
        const juce::Colour warm = hot ? juce::Colour (0xffff9838) : juce::Colour (0xffe8641c);
        const juce::Rectangle<float> plates (cx - v.plateHalfWidth, v.plateTop, 2.0f * v.plateHalfWidth,
                                             v.plateBottom - v.plateTop);

        // Light thrown on the back wall and the chassis around the valve.
        {
            juce::Path pool;
            const float height = v.micaBottom - v.micaTop;
            const float spread = hot ? 2.3f : 1.8f;
            // The pool is 1.8 times the glass width when idle and 2.3 times when hot. It starts
            // 30% of the mica spacing above the top mica and is 1.6 times that spacing tall. For
            // an idle pentode the spacing is 164, so the pool is 180 px wide and 262 px tall, from
            // row 125.
            pool.addEllipse (cx - v.halfWidth * spread, v.micaTop - 0.3f * height, 2.0f * v.halfWidth * spread,
                             height * 1.6f);
            // The plates stand in front of the lit wall and hide it.
            const auto hidden = plates.reduced (2.0f, 0.0f);
            // The plates, 2 px narrower on each side, are cut out of the clip, so the wall glow
            // does not show through the metal.
            addSoft (pool, warm.withAlpha (hot ? 0.30f : 0.34f), hot ? 36.0f : 26.0f, nullptr, &hidden);
        }

        // A warm haze in the glass; the plates are solid metal and stay dark in front of it.
        {
            juce::Path haze;
            // Even-odd winding punches the plates, 3 px narrower each side, out of a rectangle
            // reaching 30 px beyond each mica. Clipped to the glass, the haze fills the envelope
            // around the plates but not over them.
            haze.setUsingNonZeroWinding (false);
            haze.addRectangle (cx - v.halfWidth, v.micaTop - 30.0f, 2.0f * v.halfWidth,
                               v.micaBottom - v.micaTop + 60.0f);
            haze.addRectangle (plates.reduced (3.0f, 0.0f));
            addSoft (haze, warm.withAlpha (hot ? 0.32f : 0.30f), 12.0f, &glass);
        }

        // The micas and the plate edges catch the heater's light.
        {
            juce::Path lit;
            for (const float y : { v.micaTop, v.micaBottom })
                lit.addRectangle (cx - v.halfWidth + 6.0f, y - 3.0f, 2.0f * v.halfWidth - 12.0f, 6.0f);
            // The edge strips are 2.5 px wide and straddle each side of the plates.
            lit.addRectangle (plates.getX() - 1.0f, plates.getY(), 2.5f, plates.getHeight());
            lit.addRectangle (plates.getRight() - 1.5f, plates.getY(), 2.5f, plates.getHeight());
            // The micas and plate edges get a flat fill and then a 3 px soft copy, so they read as
            // lit surfaces with a slight bloom.
            g.setColour (warm.withAlpha (hot ? 0.45f : 0.30f));
            g.fillPath (lit);
            addSoft (lit, warm.withAlpha (hot ? 0.5f : 0.35f), 3.0f);
        }

        if (hot)
        {
            // Driven hard, the plates begin to glow a dull cherry red.
            juce::Path plate;
            plate.addRoundedRectangle (plates.reduced (2.0f), 2.0f);
            addSoft (plate, juce::Colour (0xff9c1c06).withAlpha (0.26f), 4.0f);
        }

        // The heater itself: a bloom and the bright core.
        addSoft (heater, ember.withAlpha (hot ? 1.0f : 0.9f), hot ? 6.0f : 4.0f);
        addSoft (heater, ember.withAlpha (hot ? 0.8f : 0.6f), hot ? 16.0f : 11.0f);
        g.setColour (hot ? juce::Colour (0xfffff4d8) : juce::Colour (0xffffb868));
        g.fillPath (heater);

        // The glass edges pick up the glow from inside.
        {
            // The rim gradient runs vertically from 50 px above the top mica to the midpoint
            // between the micas. The glow on the glass edge therefore changes with height, not
            // with side.
            juce::ColourGradient rim (warm.withAlpha (0.0f), cx, v.micaTop - 50.0f,
                                      warm.withAlpha (hot ? 0.65f : 0.45f), cx, 0.5f * (v.micaTop + v.micaBottom),
                                      false);
            rim.addColour (1.0, warm.withAlpha (0.0f));
            g.setGradientFill (rim);
            g.strokePath (glass, juce::PathStrokeType (2.0f));
        }
    }

    void attenuateOutsideBay (juce::Image& light, int side)
    {
        // Outside the window the light falls on the frame and the plate only faintly, and light
        // reaching beyond the valve's half of the face would show as a seam where its image ends.
        {
            juce::Image::BitmapData data (light, juce::Image::BitmapData::readWrite);
            const auto window = kWindow.expanded (2.0f);
            for (int y = 0; y < face::kUpperRows; ++y)
                for (int x = 0; x < face::kWidth; ++x)
                {
                    const float px = (float)x + 0.5f, py = (float)y + 0.5f;
                    // dx and dy are how far the pixel centre lies outside the window grown by 2
                    // px, and zero inside it. Any positive distance drops k to 0.22, however far
                    // out the pixel is.
                    const float dx = juce::jmax (window.getX() - px, px - window.getRight(), 0.0f);
                    const float dy = juce::jmax (window.getY() - py, py - window.getBottom(), 0.0f);
                    float k = std::sqrt (dx * dx + dy * dy) > 0.0f ? 0.22f : 1.0f;
                    // For side 0, a ramp then fades the light to nothing over 40 px. It is full up
                    // to x = kLeftGlowWidth − 46 and zero from kLeftGlowWidth − 6 on. The ramp
                    // also applies inside the window.
                    if (side == 0)
                        k *= juce::jlimit (0.0f, 1.0f, (float)(face::kLeftGlowWidth - 6 - x) / 40.0f);
                    // Pixels at full strength are skipped. Otherwise all four bytes, alpha
                    // included, are scaled by k, which keeps the premultiplied colour consistent.
                    // For example, a channel of 200 outside the window becomes lround(200 × 0.22)
                    // = 44.
                    if (k >= 1.0f)
                        continue;
                    auto* p = data.getPixelPointer (x, y);
                    for (int c = 0; c < 4; ++c)
                        p[c] = (juce::uint8)std::lround ((float)p[c] * k);
                }
        }
    }
} // namespace
} // namespace artgen
