#include "ABStrip.h"

#include "EmbeddedFonts.h"
#include "Palette.h"

namespace
{
const juce::Colour kTextOnLit { 0xff1a1a16 };
constexpr float kLitAlpha = 0.85f;

juce::Font boldFont (float height)
{
    const auto face = EmbeddedFonts::bold();
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, juce::Font::bold);
}

juce::Rectangle<float> inset (juce::Rectangle<int> box)
{
    return { (float)box.getX() + 1.0f, (float)box.getY() + 1.0f, (float)juce::jmax (0, box.getWidth() - 2),
             (float)juce::jmax (0, box.getHeight() - 2) };
}

// The embedded face has no U+25B8 (and the framework draws no glyph from another face), so the
// copy label is set as "A", a drawn small triangle and "B", spaced as the text with its blanks
// would be. In a box too narrow for it the whole label shrinks to fit; the arrow is never handed
// to the font.
void drawCopyLabel (juce::Graphics& g, const juce::String& label, juce::Rectangle<int> box, float fontHeight)
{
    const auto arrow = juce::String::charToString (0x25b8);
    if (!label.contains (arrow))
    {
        g.setFont (boldFont (fontHeight));
        g.drawText (label, box, juce::Justification::centred, true);
        return;
    }
    if (box.isEmpty())
        return;

    const auto left = label.upToFirstOccurrenceOf (arrow, false, false);
    const auto right = label.fromFirstOccurrenceOf (arrow, false, false);
    float height = fontHeight;
    auto font = boldFont (height);
    const float fullWidth = font.getStringWidthFloat (left) + 0.36f * height + font.getStringWidthFloat (right);
    if (fullWidth > (float)box.getWidth())
    {
        height *= (float)box.getWidth() / fullWidth;
        font = boldFont (height);
    }

    g.setFont (font);
    const float leftWidth = font.getStringWidthFloat (left);
    const float rightWidth = font.getStringWidthFloat (right);
    const float triangleWidth = 0.36f * height;
    const float total = leftWidth + triangleWidth + rightWidth;
    const float x0 = (float)box.getX() + 0.5f * ((float)box.getWidth() - total);
    const float midY = (float)box.getCentreY();
    g.drawText (left, juce::Rectangle<float> (x0, (float)box.getY(), leftWidth + 1.0f, (float)box.getHeight()),
                juce::Justification::centredLeft, false);
    g.drawText (right,
                juce::Rectangle<float> (x0 + leftWidth + triangleWidth, (float)box.getY(), rightWidth + 1.0f,
                                        (float)box.getHeight()),
                juce::Justification::centredLeft, false);

    const float triangleHeight = 0.42f * height;
    juce::Path triangle;
    triangle.addTriangle (x0 + leftWidth, midY - 0.5f * triangleHeight, x0 + leftWidth, midY + 0.5f * triangleHeight,
                          x0 + leftWidth + triangleWidth, midY);
    g.fillPath (triangle);
}
} // namespace

ABStrip::ABStrip() = default;

ABStrip::~ABStrip() { stopTimer(); }

juce::String ABStrip::copyLabel (int slot)
{
    const auto arrow = juce::String::charToString (0x25b8);
    return slot == 0 ? "A " + arrow + " B" : "B " + arrow + " A";
}

void ABStrip::setActiveSlot (int slot)
{
    if (slot == activeSlot)
        return;
    activeSlot = slot;
    repaint();
}

void ABStrip::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int boxWidth = juce::roundToInt ((double)h * 1.24);
    const int gap = juce::roundToInt ((double)h * 0.24);

    slotBoxA = { 0, 0, juce::jmax (0, boxWidth), h };
    slotBoxB = { boxWidth, 0, juce::jmax (0, boxWidth), h };
    copyBox = { 2 * boxWidth + gap, 0, juce::jmax (0, w - 2 * boxWidth - gap), h };
}

void ABStrip::paint (juce::Graphics& g)
{
    const float h = (float)getHeight();
    const float corner = 0.19f * h;
    const float outlineThickness = 0.057f * h;
    const auto slots = inset (slotBoxA.getUnion (slotBoxB));

    g.setColour (ControlColours::buttonFace);
    g.fillRoundedRectangle (slots, corner);

    for (int slot = 0; slot < 2; ++slot)
    {
        const auto box = slot == 0 ? slotBoxA : slotBoxB;
        auto textColour = ControlColours::buttonText;

        if (slot == activeSlot)
        {
            g.setColour (ControlColours::amber.withAlpha (kLitAlpha));
            g.fillRoundedRectangle (inset (box), corner);
            textColour = kTextOnLit;
        }
        else if (slot == hoverIndex)
        {
            g.setColour (ControlColours::buttonFaceHover);
            g.fillRoundedRectangle (inset (box), corner);
        }

        g.setColour (textColour);
        g.setFont (boldFont (0.57f * h));
        g.drawText (slot == 0 ? "A" : "B", box, juce::Justification::centred, true);
    }

    // One outline round both slots: they read as a single switch.
    g.setColour (ControlColours::buttonOutline);
    g.drawRoundedRectangle (slots, corner, outlineThickness);

    const auto copyFace = copyFlash         ? ControlColours::amber.withAlpha (kLitAlpha)
                          : hoverIndex == 2 ? ControlColours::buttonFaceHover
                                            : ControlColours::buttonFace;
    g.setColour (copyFace);
    g.fillRoundedRectangle (inset (copyBox), corner);
    g.setColour (ControlColours::buttonOutline);
    g.drawRoundedRectangle (inset (copyBox), corner, outlineThickness);

    g.setColour (copyFlash ? kTextOnLit : ControlColours::buttonText);
    drawCopyLabel (g, copyLabel (activeSlot), copyBox, 0.48f * h);
}

int ABStrip::boxAt (juce::Point<int> p) const noexcept
{
    int index = -1;
    if (slotBoxA.contains (p))
        index = 0;
    if (slotBoxB.contains (p))
        index = 1;
    if (copyBox.contains (p))
        index = 2;
    return index;
}

void ABStrip::mouseMove (const juce::MouseEvent& e)
{
    const int index = boxAt (e.getPosition());
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    repaint();
}

void ABStrip::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex == -1)
        return;
    hoverIndex = -1;
    repaint();
}

void ABStrip::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    for (int slot = 0; slot < 2; ++slot)
    {
        if (!(slot == 0 ? slotBoxA : slotBoxB).contains (p))
            continue;

        // Either slot box asks for the slot that is not active: clicking the lit one toggles.
        const int wanted = slot == activeSlot ? 1 - slot : slot;
        if (onSlotClicked)
            onSlotClicked (wanted);
        return;
    }

    if (copyBox.contains (p))
    {
        copyFlash = true;
        startTimer (copyFlashMs);
        repaint();
        if (onCopy)
            onCopy();
    }
}

void ABStrip::timerCallback()
{
    stopTimer();
    copyFlash = false;
    repaint();
}
