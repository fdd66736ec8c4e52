/*
 * Gives the power switch and the BYPASS pill their look. Only the power-switch style loads its two
 * image frames. Each paint registers the button for mouse and button events, then draws the pill
 * or the frame that matches the toggle state; any other style draws nothing. Until setLayout is
 * called, the image rectangle is empty and the power switch draws nothing.
 */
#include "ButtonLAF.h"

#include "ControlArt.h"
#include "HeaderPill.h"
#include "Palette.h"

#include <algorithm>

namespace LAFs
{
namespace
{
    const juce::Colour kUnlitLamp { 0xff55524a };
} // namespace

ButtonLAF::ButtonLAF (int styleIdToUse, bool, bool) : styleId (styleIdToUse)
{
    // For other styles the off and on images stay invalid.
    if (styleId != powerSwitchStyle)
        return;

    if (const auto* strip = ControlArt::findStrip (styleId))
    {
        frames = ControlArt::cutFrames (ControlArt::loadStrip (*strip), 2);
        // The size checks leave an image invalid when fewer frames come back, and an invalid image
        // is simply not drawn.
        offImage = frames.size() > 0 ? frames.getReference (0) : juce::Image();
        onImage = frames.size() > 1 ? frames.getReference (1) : juce::Image();
    }
}

ButtonLAF::~ButtonLAF()
{
    stopTimer (0);
    // The SafePointer of a deleted button reads null, so buttons that are already gone are
    // skipped.
    for (auto& button : listenedTo)
        if (auto* b = button.getComponent())
        {
            b->removeMouseListener (this);
            b->removeListener (this);
        }
}

void ButtonLAF::listenTo (juce::Button& button)
{
    // Dead entries are pruned first. The loop below then finds each live button at most once, so
    // repeated paints register it only once.
    listenedTo.erase (std::remove_if (listenedTo.begin(), listenedTo.end(),
                                      [] (const auto& known) { return known.getComponent() == nullptr; }),
                      listenedTo.end());
    for (auto& known : listenedTo)
        if (known.getComponent() == &button)
            return;

    // Listening has no visible effect; it keeps the switch's events flowing to this object.
    button.addMouseListener (this, false);
    button.addListener (this);
    listenedTo.emplace_back (&button);
}

void ButtonLAF::setLayout (float newControlWidth, float newControlHeight, float newImageWidth, float newImageHeight,
                           float newCentreX, float newCentreY)
{
    controlWidth = newControlWidth;
    controlHeight = newControlHeight;
    // setLayout (90, 90, 0, 0, 0, 0) gives a centre of (45, 45) and a 90 x 90 image.
    centreX = newCentreX > 0.0f ? newCentreX : 0.5f * controlWidth;
    centreY = newCentreY > 0.0f ? newCentreY : 0.5f * controlHeight;

    if (newImageWidth > 0.0f)
    {
        imageWidth = newImageWidth;
        imageHeight = newImageHeight;
    }
    else
    {
        imageWidth = controlWidth;
        imageHeight = controlHeight;
    }
}

void ButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    listenTo (button);

    if (styleId == bypassPillStyle)
    {
        drawPill (g, button, highlighted);
        return;
    }

    if (styleId != powerSwitchStyle)
        return;

    // The image is centred on the layout centre; an 80 x 60 image at (45, 45) lands at {5, 15, 80,
    // 60}.
    drawn = { centreX - imageWidth / 2.0f, centreY - imageHeight / 2.0f, imageWidth, imageHeight };
    const auto& image = button.getToggleState() ? onImage : offImage;

    if (image.isValid() && !drawn.isEmpty())
    {
        g.setOpacity (1.0f);
        g.drawImage (image, drawn);
    }
}

void ButtonLAF::drawPill (juce::Graphics& g, juce::ToggleButton& button, bool highlighted)
{
    const HeaderPill p (button.getLocalBounds().toFloat());
    const bool on = button.getToggleState();

    p.drawBody (g, highlighted ? ControlColours::buttonFaceHover : ControlColours::buttonFace,
                ControlColours::buttonOutline);

    // The owner animates glowLevel, which may stray outside 0..1; the clamp keeps the halo's alpha
    // and radius in range.
    const float glow = juce::jlimit (0.0f, 1.0f, glowLevel);

    if (on && glow > 0.0f)
    {
        // A soft halo that swells with the glow level; it never covers the lamp's own colour.
        const auto centre = p.lamp.getCentre();
        // The radial gradient fades from the centre to this radius: a lamp 10 wide gives radius 10
        // at glow 0.5 and 12 at glow 1.
        const float radius = p.lamp.getWidth() * (0.8f + 0.4f * glow);
        juce::ColourGradient halo (ControlColours::amber.withAlpha (0.75f * glow), centre,
                                   ControlColours::amber.withAlpha (0.0f), centre.translated (radius, 0.0f), true);
        g.setGradientFill (halo);
        g.fillEllipse (p.lamp.withSizeKeepingCentre (2.0f * radius, 2.0f * radius));
    }

    // The lamp is drawn after the halo, so the halo stays underneath it.
    p.drawLamp (g, on ? ControlColours::amber : kUnlitLamp);
    p.drawCaption (g, "BYPASS", ControlColours::buttonText);
}
} // namespace LAFs
