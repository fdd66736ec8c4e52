#include "HeaderButtons.h"

#include "EmbeddedFonts.h"
#include "Palette.h"

#include <cmath>

namespace
{
const juce::Colour kUnlitLamp { 0xff55524a };
const juce::Colour kIsolUnlitLamp { 0xff6a6456 };
const juce::Colour kIsolCaptionUnavailable { 0xff85857d };
const juce::Colour kLampDim { 0xff6a6456 };
const juce::Colour kLampOverload { 0xffd55e00 };

juce::Font boldFont (float height)
{
    const auto face = EmbeddedFonts::bold();
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, juce::Font::bold);
}

void drawBody (juce::Graphics& g, const HeaderPillGeometry& p, juce::Colour face, juce::Colour outline,
               float outlineThickness)
{
    g.setColour (face);
    g.fillRoundedRectangle (p.body, p.cornerSize);
    g.setColour (outline);
    g.drawRoundedRectangle (p.body, p.cornerSize, outlineThickness);
}

void drawCaption (juce::Graphics& g, const HeaderPillGeometry& p, const juce::String& text, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (boldFont (p.fontHeight));
    g.drawText (text, p.textArea, juce::Justification::centred, true);
}
} // namespace

HeaderPillGeometry::HeaderPillGeometry (juce::Rectangle<float> b) noexcept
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

//==============================================================================
HamburgerButton::HamburgerButton (const juce::String& name) : juce::Button (name) {}

HamburgerButton::~HamburgerButton() = default;

void HamburgerButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    const HeaderPillGeometry p (getLocalBounds().toFloat());
    drawBody (g, p, mouseOver ? ControlColours::buttonFaceHover : ControlColours::buttonFace,
              ControlColours::buttonOutline, p.outlineThickness);

    const float h = p.body.getHeight();
    const float barHeight = 0.09f * h;
    g.setColour (ControlColours::buttonText);

    for (const float centre : { 0.32f, 0.5f, 0.68f })
        g.fillRoundedRectangle (p.body.getX() + 0.25f * p.body.getWidth(),
                                p.body.getY() + centre * h - 0.5f * barHeight, 0.5f * p.body.getWidth(), barHeight,
                                0.4f * barHeight);
}

//==============================================================================
IsolButton::IsolButton (const juce::String& name) : juce::Button (name) {}

IsolButton::~IsolButton() = default;

void IsolButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    const HeaderPillGeometry p (getLocalBounds().toFloat());
    const bool lit = getToggleState() && modeAllowsIsol;
    const bool breathing = lit && breatheActive;
    const float glow = breathing ? 0.5f * breatheLevel : 0.0f;

    const auto face = mouseOver && modeAllowsIsol ? ControlColours::buttonFaceHover : ControlColours::buttonFace;
    drawBody (g, p, face.interpolatedWith (HeaderGlow::face, glow),
              ControlColours::buttonOutline.interpolatedWith (HeaderGlow::outline, glow),
              p.body.getHeight() * (0.057f + 0.058f * glow));

    g.setColour (lit ? ControlColours::amber.interpolatedWith (HeaderGlow::lampPeak, breathing ? breatheLevel : 0.0f)
                     : kIsolUnlitLamp);
    g.fillEllipse (p.lamp);

    drawCaption (g, p, "ISOL", modeAllowsIsol ? ControlColours::buttonText : kIsolCaptionUnavailable);
}

//==============================================================================
MidiLearnButton::MidiLearnButton (const juce::String& name) : juce::Button (name) {}

MidiLearnButton::~MidiLearnButton() = default;

juce::Path MidiLearnButton::makeDinIcon (juce::Point<float> c, float r)
{
    juce::Path icon;
    icon.setUsingNonZeroWinding (false); // overlapping parts become holes

    icon.addEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);

    // The key notch straddles the top of the rim: the part inside the disc is cut out, the sliver
    // above it stays filled.
    const float notchWidth = 0.42f * r;
    const float notchHeight = 0.46f * r;
    icon.addRectangle (c.x - 0.5f * notchWidth, c.y - r - 0.12f * notchHeight, notchWidth, notchHeight);

    const float pinRadius = 0.145f * r;
    const float pinDistance = 0.55f * r;
    for (int i = 0; i < 5; ++i)
    {
        // 0, 45, 90, 135, 180 degrees, y pointing down the screen: the pins fan out below the centre.
        const float angle = juce::MathConstants<float>::pi * 0.25f * (float)i;
        const float px = c.x + pinDistance * std::cos (angle);
        const float py = c.y + pinDistance * std::sin (angle);
        icon.addEllipse (px - pinRadius, py - pinRadius, 2.0f * pinRadius, 2.0f * pinRadius);
    }

    return icon;
}

void MidiLearnButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    const HeaderPillGeometry p (getLocalBounds().toFloat());
    drawBody (g, p, mouseOver ? ControlColours::buttonFaceHover : ControlColours::buttonFace,
              ControlColours::buttonOutline, p.outlineThickness);

    g.setColour (getToggleState() ? ControlColours::amber : ControlColours::buttonText);
    g.fillPath (makeDinIcon (p.body.getCentre(), 0.34f * p.body.getHeight()));
}

//==============================================================================
ScopeButton::ScopeButton (const juce::String& name) : juce::Button (name), lampColour (ControlColours::amber) {}

ScopeButton::~ScopeButton() = default;

void ScopeButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    const HeaderPillGeometry p (getLocalBounds().toFloat());
    const auto face = mouseOver ? ControlColours::buttonFaceHover : ControlColours::buttonFace;
    drawBody (g, p, face.interpolatedWith (HeaderGlow::face, 0.5f * glowLevel), ControlColours::buttonOutline,
              p.outlineThickness);

    g.setColour (getToggleState() ? lampColour : kUnlitLamp);
    g.fillEllipse (p.lamp);

    drawCaption (g, p, getName(), ControlColours::buttonText);
}

//==============================================================================
InputOverloadLamp::InputOverloadLamp() = default;

InputOverloadLamp::~InputOverloadLamp() = default;

void InputOverloadLamp::paint (juce::Graphics& g)
{
    if (state <= off)
        return;

    const auto bounds = getLocalBounds().toFloat();
    const float diameter = 0.5f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    g.setColour (state == overload ? kLampOverload : kLampDim);
    g.fillEllipse (bounds.withSizeKeepingCentre (diameter, diameter));
}
