/*
 * Draws the header's preset strip and turns presses on it into callbacks. resized splits the width
 * into a left arrow, a name area and a right arrow, all sized in units of one twenty-first of the
 * height, and both paint and mouseDown read those three rectangles. The name, the modified dot and
 * the deleted state repaint only when they change. The timer sets the deleted state by checking
 * the loaded preset's file on disk, and shownText and nameFont follow it.
 */
#include "KVBankBar.h"

#include "BrowserFonts.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "shared/NameText.h"
#include "ui/controls/Palette.h"

namespace
{
// Half-open, as the bar's three areas touch: a press on a shared edge belongs to the next area.
bool containsPoint (const juce::Rectangle<int>& r, juce::Point<int> p)
{
    // With a left arrow of {0, 0, 40, 42}, a press at x = 40 falls outside it.
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}

void paintArrowBox (juce::Graphics& g, juce::Rectangle<int> box, float u, bool pointsLeft)
{
    // An empty box draws nothing; the inset below is clamped at zero, so a box narrower than two
    // units still gives a valid rectangle.
    if (box.getWidth() < 1 || box.getHeight() < 1)
        return;

    const auto& pal = Palette::get();
    const auto b = box.toFloat();
    const juce::Rectangle<float> inset (b.getX() + u, b.getY() + u, juce::jmax (0.0f, b.getWidth() - 2.0f * u),
                                        juce::jmax (0.0f, b.getHeight() - 2.0f * u));
    g.setColour (pal.buttonFace);
    g.fillRoundedRectangle (inset, 3.0f * u);
    g.setColour (pal.buttonOutline);
    g.drawRoundedRectangle (inset, 3.0f * u, u);

    const float cx = b.getCentreX(), cy = b.getCentreY();
    const float tip = pointsLeft ? -3.0f * u : 3.0f * u;
    juce::Path triangle;
    // The base stands at cx - tip and the point at cx + tip, so a negative tip points left: with u
    // = 2 the left arrow's base is at cx + 6 and its point at cx - 6.
    triangle.addTriangle (cx - tip, cy - 4.5f * u, cx - tip, cy + 4.5f * u, cx + tip, cy);
    g.setColour (pal.buttonText);
    g.fillPath (triangle);
}
} // namespace

KVBankBar::KVBankBar (PluginProcessor& p, KVBankBrowser& b) : processor (p), browser (b) { startTimer (kPollMs); }

KVBankBar::~KVBankBar()
{
    stopTimer();
    onStep = nullptr;
    onOpenBrowser = nullptr;
}

void KVBankBar::setPresetName (const juce::String& newName)
{
    if (newName == name)
        return;
    name = newName;
    repaint();
}

void KVBankBar::setModified (bool isModified)
{
    if (isModified == modified)
        return;
    modified = isModified;
    repaint();
}

void KVBankBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // Example: h = 42 gives u = 2, arrows 40 wide and a gap of 4; with w = 300 the areas are {0,
    // 0, 40, 42}, {44, 0, 212, 42} and {260, 0, 40, 42}.
    const float u = static_cast<float> (h) / 21.0f;
    const int arrow = juce::roundToInt (20.0f * u);
    const int gap = juce::roundToInt (2.0f * u);

    leftArrow = { 0, 0, juce::jmin (arrow, w), h };
    // The right arrow takes only what the left one leaves, and the name width is clamped at zero,
    // so a bar narrower than two arrows never gets negative sizes.
    const int rightWidth = juce::jmin (arrow, w - leftArrow.getWidth());
    rightArrow = { w - rightWidth, 0, rightWidth, h };
    nameArea = { leftArrow.getWidth() + gap, 0, juce::jmax (0, w - leftArrow.getWidth() - rightWidth - 2 * gap), h };
}

juce::String KVBankBar::shownText() const
{
    const auto shown = NameText::forDisplay (name); // a name from disk may hold characters that cannot be drawn
    return deleted ? shown + " (deleted)" : shown;
}

juce::Font KVBankBar::nameFont() const
{
    const float height = 0.68f * static_cast<float> (getHeight());
    return deleted ? BrowserFonts::boldItalic (height) : BrowserFonts::bold (height);
}

void KVBankBar::paint (juce::Graphics& g)
{
    const auto& pal = Palette::get();
    const float h = static_cast<float> (getHeight());
    const float u = h / 21.0f;

    paintArrowBox (g, leftArrow, u, true);
    paintArrowBox (g, rightArrow, u, false);

    const auto area = nameArea.toFloat();
    g.setColour (pal.deepFill);
    g.fillRoundedRectangle (area, 3.0f * u);
    g.setColour (pal.outline);
    g.drawRoundedRectangle (area, 3.0f * u, u);

    g.setFont (nameFont());
    g.setColour (deleted ? pal.gold.withAlpha (0.78f) : pal.gold);
    // An inset of 0.76 h is about 16 units, which keeps the text clear of the modified dot; the
    // dot ends 12 units into the name area.
    const int inset = juce::roundToInt (0.76f * h);
    const juce::Rectangle<int> textArea (nameArea.getX() + inset, nameArea.getY(),
                                         juce::jmax (0, nameArea.getWidth() - 2 * inset), nameArea.getHeight());
    g.drawText (shownText(), textArea, juce::Justification::centred, true);

    if (modified)
    {
        const float d = 6.0f * u;
        g.setColour (pal.amberDark);
        g.fillEllipse (area.getX() + 6.0f * u, area.getCentreY() - 0.5f * d, d, d);
    }
}

void KVBankBar::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A right press on the name neither steps nor opens the browser.
    if (e.mods.isRightButtonDown() && containsPoint (nameArea, p))
        return;

    if (containsPoint (leftArrow, p))
    {
        if (onStep)
            onStep (-1);
    }
    else if (containsPoint (rightArrow, p))
    {
        if (onStep)
            onStep (1);
    }
    else if (containsPoint (nameArea, p))
    {
        if (onOpenBrowser)
            onOpenBrowser();
    }
}

void KVBankBar::timerCallback()
{
    const auto record = ProcessorView (processor).getLoadedPreset();
    const auto& loaded = record.file;
    // A restored session named a file that was not there: it counts only while the bar still shows
    // the name that session restored.
    const auto missing = record.name == record.missingName ? record.missingFile : juce::File();

    // The file-system checks run with the lock released.
    bool gone = false;
    // A loaded file decides on its own; the session's missing file counts only when there is none,
    // and with neither the deleted mark is cleared.
    if (loaded != juce::File())
        gone = !loaded.existsAsFile();
    else if (missing != juce::File())
        gone = !missing.existsAsFile();

    // Repaints only when the state flips, so a poll that finds nothing new draws nothing.
    if (gone != deleted)
    {
        deleted = gone;
        repaint();
    }
}
