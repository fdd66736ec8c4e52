#include "ButtonLAF.h"

#include "ControlArt.h"
#include "EmbeddedFonts.h"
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
    if (styleId != powerSwitchStyle)
        return;

    if (const auto* strip = ControlArt::findStrip (styleId))
    {
        frames = ControlArt::cutFrames (ControlArt::loadStrip (*strip), 2);
        offImage = frames.size() > 0 ? frames.getReference (0) : juce::Image();
        onImage = frames.size() > 1 ? frames.getReference (1) : juce::Image();
    }
}

ButtonLAF::~ButtonLAF()
{
    stopTimer (0);
    for (auto& button : listenedTo)
        if (auto* b = button.getComponent())
        {
            b->removeMouseListener (this);
            b->removeListener (this);
        }
}

void ButtonLAF::listenTo (juce::Button& button)
{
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

ButtonLAF::PillGeometry ButtonLAF::pillGeometry (juce::Rectangle<float> bounds) noexcept
{
    PillGeometry p;
    const float w = juce::jmax (0.0f, bounds.getWidth() - 2.0f);
    const float h = juce::jmax (0.0f, bounds.getHeight() - 2.0f);
    const float x = bounds.getX() + 1.0f;
    const float y = bounds.getY() + 1.0f;

    p.body = { x, y, w, h };
    p.cornerRadius = 0.19f * h;
    p.outlineThickness = 0.057f * h;
    p.lamp = { x + 0.28f * h, y + 0.5f * h - 0.165f * h, 0.33f * h, 0.33f * h };
    p.textArea = { x + 0.67f * h, y, juce::jmax (0.0f, w - 0.67f * h), h };
    p.fontHeight = 0.52f * h;
    return p;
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
    const auto p = pillGeometry (button.getLocalBounds().toFloat());
    const bool on = button.getToggleState();

    g.setColour (highlighted ? ControlColours::buttonFaceHover : ControlColours::buttonFace);
    g.fillRoundedRectangle (p.body, p.cornerRadius);
    g.setColour (ControlColours::buttonOutline);
    g.drawRoundedRectangle (p.body, p.cornerRadius, p.outlineThickness);

    const float glow = juce::jlimit (0.0f, 1.0f, glowLevel);

    if (on && glow > 0.0f)
    {
        // A soft halo that swells with the glow level; it never covers the lamp's own colour.
        const auto centre = p.lamp.getCentre();
        const float radius = p.lamp.getWidth() * (0.8f + 0.4f * glow);
        juce::ColourGradient halo (ControlColours::amber.withAlpha (0.75f * glow), centre,
                                   ControlColours::amber.withAlpha (0.0f), centre.translated (radius, 0.0f), true);
        g.setGradientFill (halo);
        g.fillEllipse (p.lamp.withSizeKeepingCentre (2.0f * radius, 2.0f * radius));
    }

    g.setColour (on ? ControlColours::amber : kUnlitLamp);
    g.fillEllipse (p.lamp);

    g.setColour (ControlColours::buttonText);
    const auto face = EmbeddedFonts::bold();
    g.setFont (face != nullptr ? juce::Font (face).withHeight (p.fontHeight)
                               : juce::Font (p.fontHeight, juce::Font::bold));
    g.drawText ("BYPASS", p.textArea, juce::Justification::centred, true);
}
} // namespace LAFs
