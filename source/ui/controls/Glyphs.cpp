/*
 * Lets one line of text mix Inter with the two characters drawn as paths. split breaks the string
 * into runs of ordinary text and single path glyphs, and measures each piece: runs with the font,
 * glyphs with advanceFor. drawText adds up the widths. When there are no path glyphs, it hands the
 * whole string to Graphics::drawText. Otherwise it places the pieces left to right from a start x
 * chosen by the justification. pathFor shapes each glyph inside a box as wide as its advance and
 * as tall as the font.
 */
#include "Glyphs.h"

#include <vector>

namespace Glyphs
{
namespace
{
    // A piece is either a text run (glyph 0) or a single drawn glyph (text empty). width is its
    // horizontal advance.
    struct Piece
    {
        juce::String text;         // a run of ordinary text, or
        juce::juce_wchar glyph {}; // one drawn character
        float width = 0.0f;
    };

    // For example, "A⌕B" becomes three pieces: the run "A", the search glyph, then the run "B".
    // Text with no special characters becomes a single run, and an empty string gives no pieces.
    std::vector<Piece> split (const juce::String& text, const juce::Font& font)
    {
        std::vector<Piece> pieces;
        juce::String run;

        // Ends the current run. The run is measured as a whole, so the font's kerning inside it
        // counts, and an empty run adds no piece.
        auto flush = [&]
        {
            if (run.isNotEmpty())
                pieces.push_back ({ run, 0, font.getStringWidthFloat (run) });
            run.clear();
        };

        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (isDrawnAsPath (c))
            {
                flush();
                pieces.push_back ({ {}, c, advanceFor (c, font) });
            }
            else
            {
                run += juce::String::charToString (c);
            }
        }

        flush();
        return pieces;
    }
} // namespace

bool isDrawnAsPath (juce::juce_wchar c) noexcept { return c == search || c == smallRightTriangle; }

// The advance scales with the font height. At a 20 px font, the search mark takes 15.6 px and the
// triangle 7.2 px.
float advanceFor (juce::juce_wchar c, const juce::Font& font)
{
    if (c == search)
        return 0.78f * font.getHeight();
    if (c == smallRightTriangle)
        return 0.36f * font.getHeight();
    // Characters not drawn here have no advance of their own.
    return 0.0f;
}

juce::Path pathFor (juce::juce_wchar c, juce::Rectangle<float> box)
{
    juce::Path p;

    if (c == smallRightTriangle)
    {
        // A small solid triangle pointing right, as tall as 0.42 of the line and centred on it.
        const float height = juce::jmin (box.getHeight() * 0.42f, box.getWidth() * 1.6f);
        const float midY = box.getCentreY();
        p.addTriangle (box.getX(), midY - 0.5f * height, box.getX(), midY + 0.5f * height, box.getRight(), midY);
    }
    else if (c == search)
    {
        // A ring in the upper right with a handle reaching to the lower left.
        const float s = juce::jmin (box.getWidth(), box.getHeight() * 0.72f);
        const auto centre = box.getCentre();
        const float stroke = juce::jmax (1.0f, 0.11f * s);
        const float ringRadius = 0.27f * s;
        const juce::Point<float> ring (centre.x + 0.1f * s, centre.y - 0.1f * s);

        juce::Path outline;
        outline.addEllipse (ring.x - ringRadius, ring.y - ringRadius, 2.0f * ringRadius, 2.0f * ringRadius);
        // The circle is turned into the outline of its stroke, so fillPath draws a ring rather
        // than a solid disc. The stroke is never thinner than 1 px.
        juce::PathStrokeType (stroke).createStrokedPath (p, outline);

        // This is cos 45°. It places the start of the handle on the ring's lower-left point, at
        // 135° with y pointing down.
        const float diagonal = juce::MathConstants<float>::sqrt2 * 0.5f;
        const juce::Point<float> start (ring.x - ringRadius * diagonal, ring.y + ringRadius * diagonal);
        const juce::Point<float> end (centre.x - 0.42f * s, centre.y + 0.42f * s);
        juce::Path handle;
        handle.startNewSubPath (start);
        handle.lineTo (end);
        juce::Path handleOutline;
        // The handle is a quarter thicker than the ring and has rounded caps. Its outline is added
        // to the same path, so a single fill draws both.
        juce::PathStrokeType (1.25f * stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (handleOutline, handle);
        p.addPath (handleOutline);
    }

    return p;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification, bool useEllipsis)
{
    const auto font = g.getCurrentFont();
    const auto pieces = split (text, font);

    bool special = false;
    float total = 0.0f;
    for (const auto& piece : pieces)
    {
        // The line needs the path layout if any piece is a glyph.
        special = special || piece.glyph != 0;
        total += piece.width;
    }

    if (!special)
    {
        g.drawText (text, area, justification, useEllipsis);
        return;
    }

    // Lay the pieces out as one line; when it is too long, start at the left and let the piece
    // that runs out of room end in an ellipsis.
    float x = area.getX();
    // When the pieces fit, the start x is moved for centred or right justification. When they
    // don't fit, it stays at the left edge, so the end of the line is what gets cut.
    if (total <= area.getWidth())
    {
        if (justification.testFlags (juce::Justification::horizontallyCentred))
            x += 0.5f * (area.getWidth() - total);
        else if (justification.testFlags (juce::Justification::right))
            x += area.getWidth() - total;
    }

    // Keeps only the vertical flags and forces left alignment. Each text run is then drawn from
    // its own x, not re-justified inside its rectangle.
    const auto vertical = juce::Justification (justification.getOnlyVerticalFlags() | juce::Justification::left);
    for (const auto& piece : pieces)
    {
        const float room = area.getRight() - x;
        if (room <= 0.0f)
            break;

        if (piece.glyph != 0)
        {
            // A glyph is never shortened. If it does not fit whole, drawing stops there, with no
            // ellipsis.
            if (piece.width > room)
                break;
            // Inter's capitals are centred in the line's height, and so are the drawn glyphs.
            const float lineTop = vertical.testFlags (juce::Justification::top) ? area.getY()
                                  : vertical.testFlags (juce::Justification::bottom)
                                      ? area.getBottom() - font.getHeight()
                                      : area.getCentreY() - 0.5f * font.getHeight();
            const juce::Rectangle<float> box (x, lineTop, piece.width, font.getHeight());
            g.fillPath (pathFor (piece.glyph, box));
        }
        else
        {
            // The run gets 1 px of slack over its measured width, limited to the room left. When
            // the room is smaller than the run, Graphics::drawText shortens it with an ellipsis,
            // if useEllipsis is set.
            g.drawText (
                piece.text,
                juce::Rectangle<float> (x, area.getY(), juce::jmin (room, piece.width + 1.0f), area.getHeight()),
                vertical, useEllipsis);
        }

        // x moves on by the measured width even after a shortened run. The room check at the top
        // of the loop then ends the line.
        x += piece.width;
    }
}
} // namespace Glyphs
