/*
 * Draws a three-box A/B switch and turns clicks into requests to the owner. resized sizes the
 * boxes from the strip's height alone, and paint reads activeSlot, hoverIndex and copyFlash to
 * choose each box's fill. The mouse handlers keep hoverIndex current and report clicks through
 * onSlotClicked and onCopy. A click on the copy box lights it, and the timer puts it out again.
 */
#include "ABStrip.h"

#include "Glyphs.h"
#include "HeaderPill.h"
#include "Palette.h"

namespace
{
const juce::Colour kTextOnLit { 0xff1a1a16 };
constexpr float kLitAlpha = 0.85f;

// Shrinks a box by one pixel on every side, with width and height clamped at zero; {0, 0, 25, 20}
// becomes {1, 1, 23, 18}.
juce::Rectangle<float> inset (juce::Rectangle<int> box)
{
    return { (float)box.getX() + 1.0f, (float)box.getY() + 1.0f, (float)juce::jmax (0, box.getWidth() - 2),
             (float)juce::jmax (0, box.getHeight() - 2) };
}
} // namespace

ABStrip::ABStrip() = default;

// Ends a copy flash still counting down, so no timer callback reaches this object after it is
// gone.
ABStrip::~ABStrip() { stopTimer(); }

juce::String ABStrip::copyLabel (int slot)
{
    const auto arrow = juce::String::charToString (Glyphs::smallRightTriangle);
    // Slot 0 gives the A-to-B label; any other value gives B-to-A.
    return slot == 0 ? "A " + arrow + " B" : "B " + arrow + " A";
}

void ABStrip::setActiveSlot (int slot)
{
    // Skips the repaint when the owner reports the slot already shown.
    if (slot == activeSlot)
        return;
    activeSlot = slot;
    repaint();
}

void ABStrip::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // With h = 20, boxWidth is 25 (24.8 rounded) and gap is 5, so A spans x 0..25, B spans 25..50
    // and the copy box starts at 55. The copy box's width is clamped to 0 when the strip is
    // narrower than that.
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
    // The union covers both slot boxes, so one face and one outline span the pair.
    const auto slots = inset (slotBoxA.getUnion (slotBoxB));

    g.setColour (ControlColours::buttonFace);
    g.fillRoundedRectangle (slots, corner);

    for (int slot = 0; slot < 2; ++slot)
    {
        const auto box = slot == 0 ? slotBoxA : slotBoxB;
        auto textColour = ControlColours::buttonText;

        // The lit colour wins over hover, so hovering the active slot leaves it unchanged.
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
        g.setFont (HeaderPill::captionFont (0.57f * h));
        g.drawText (slot == 0 ? "A" : "B", box, juce::Justification::centred, true);
    }

    // One outline round both slots: they read as a single switch.
    g.setColour (ControlColours::buttonOutline);
    g.drawRoundedRectangle (slots, corner, outlineThickness);

    // A running flash outranks hover, so the box stays lit under the pointer until the timer ends
    // it.
    const auto copyFace = copyFlash         ? ControlColours::amber.withAlpha (kLitAlpha)
                          : hoverIndex == 2 ? ControlColours::buttonFaceHover
                                            : ControlColours::buttonFace;
    g.setColour (copyFace);
    g.fillRoundedRectangle (inset (copyBox), corner);
    g.setColour (ControlColours::buttonOutline);
    g.drawRoundedRectangle (inset (copyBox), corner, outlineThickness);

    // The arrow is one of the characters the embedded face lacks; Glyphs draws it.
    g.setColour (copyFlash ? kTextOnLit : ControlColours::buttonText);
    g.setFont (HeaderPill::captionFont (0.48f * h));
    Glyphs::drawText (g, copyLabel (activeSlot), copyBox.toFloat(), juce::Justification::centred);
}

int ABStrip::boxAt (juce::Point<int> p) const noexcept
{
    // Returns -1 outside every box. The indices are the ones paint compares with hoverIndex: 2 is
    // the copy box.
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
        // startTimer restarts a timer that is already running, so quick repeated clicks keep the
        // box lit until 130 ms after the last one.
        startTimer (copyFlashMs);
        repaint();
        // The flash shows even when no onCopy is set.
        if (onCopy)
            onCopy();
    }
}

void ABStrip::timerCallback()
{
    // Stopping first makes the timer one-shot: each flash ends after a single callback.
    stopTimer();
    copyFlash = false;
    repaint();
}
