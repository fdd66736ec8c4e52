/*
 * Computes the geometry of a header pill once, from the component's bounds. The draw functions
 * then only set a colour and fill or stroke those stored shapes. Every size is a fixed fraction of
 * the inset body's height, so a taller button scales its lamp, corners, outline and caption
 * together. The caption font comes from the embedded Inter Bold, falling back to the framework's
 * bold font when that face is not available.
 */
#include "HeaderPill.h"

#include "EmbeddedFonts.h"

// Take bounds of 0, 0, 100, 24. They give a body of 1, 1, 98 x 22 and corners of 4.18. The lamp is
// 7.26 px across at 7.16, 8.37. The text area starts at x 15.74 and is 83.26 wide, and the font
// height is 11.44.
HeaderPill::HeaderPill (juce::Rectangle<float> b) noexcept
{
    const float x = b.getX() + 1.0f;
    const float y = b.getY() + 1.0f;
    const float w = juce::jmax (0.0f, b.getWidth() - 2.0f);
    const float h = juce::jmax (0.0f, b.getHeight() - 2.0f);
    const float lampSize = 0.33f * h;

    body = { x, y, w, h };
    cornerSize = 0.19f * h;
    outlineThickness = 0.057f * h;
    lamp = { x + 0.28f * h, y + 0.5f * h - 0.5f * lampSize, lampSize, lampSize };
    textArea = { x + 0.67f * h, y, juce::jmax (0.0f, w - 0.67f * h), h };
    fontHeight = 0.52f * h;
}

void HeaderPill::drawBody (juce::Graphics& g, juce::Colour face, juce::Colour outline) const
{
    drawBody (g, face, outline, outlineThickness);
}

void HeaderPill::drawBody (juce::Graphics& g, juce::Colour face, juce::Colour outline, float thickness) const
{
    g.setColour (face);
    g.fillRoundedRectangle (body, cornerSize);
    g.setColour (outline);
    g.drawRoundedRectangle (body, cornerSize, thickness);
}

void HeaderPill::drawLamp (juce::Graphics& g, juce::Colour colour) const
{
    g.setColour (colour);
    g.fillEllipse (lamp);
}

void HeaderPill::drawCaption (juce::Graphics& g, const juce::String& text, juce::Colour colour) const
{
    g.setColour (colour);
    g.setFont (captionFont (fontHeight));
    g.drawText (text, textArea, juce::Justification::centred, true);
}

void HeaderPill::drawVeil (juce::Graphics& g, juce::Colour colour) const
{
    g.setColour (colour);
    g.fillRoundedRectangle (body, cornerSize);
}

// If the embedded bold face is null, the caption is set in the framework's bold font at the same
// height.
juce::Font HeaderPill::captionFont (float height)
{
    const auto face = EmbeddedFonts::bold();
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, juce::Font::bold);
}
