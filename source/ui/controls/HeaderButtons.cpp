/*
 * Paints the header's self-drawn controls. Each paintButton builds a HeaderPill from the
 * component's local bounds, so every part scales with the component's height. It then chooses
 * colours from the toggle state, the hover flag and the public members that the owner writes
 * before repainting. The ISOL switch mixes its face, outline and lamp toward the HeaderGlow
 * colours as breatheLevel moves. The MIDI LEARN switch fills a DIN-socket path instead of a lamp
 * and caption. The overload lamp is a plain component that draws a centred dot sized by its state.
 */
#include "HeaderButtons.h"

#include "HeaderPill.h"
#include "Palette.h"

#include <cmath>

namespace
{
const juce::Colour kUnlitLamp { 0xff55524a };
const juce::Colour kIsolUnlitLamp { 0xff6a6456 };
const juce::Colour kIsolCaptionUnavailable { 0xff85857d };
const juce::Colour kLampDim { 0xff6a6456 };
const juce::Colour kLampOverload { 0xffd55e00 };

} // namespace

//==============================================================================
HamburgerButton::HamburgerButton (const juce::String& name) : juce::Button (name) {}

HamburgerButton::~HamburgerButton() = default;

// Three rounded bars, each half the body's width, are centred horizontally. Their centres sit at
// 32%, 50% and 68% of the body's height. For a 20 px tall body, each bar is 1.8 px thick.
void HamburgerButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    const HeaderPill p (getLocalBounds().toFloat());
    p.drawBody (g, mouseOver ? ControlColours::buttonFaceHover : ControlColours::buttonFace,
                ControlColours::buttonOutline);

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
    const HeaderPill p (getLocalBounds().toFloat());
    // The lamp lights only when the switch is toggled on and the channel mode allows ISOL. A
    // toggled-on switch in a mode that forbids it shows the unlit lamp and a greyed caption.
    const bool lit = getToggleState() && modeAllowsIsol;
    const bool breathing = lit && breatheActive;
    // The face mixes at most halfway toward the glow colour. glow goes from 0 to 0.5 as
    // breatheLevel goes from 0 to 1, and it stays 0 when not breathing.
    const float glow = breathing ? 0.5f * breatheLevel : 0.0f;

    const auto face = mouseOver && modeAllowsIsol ? ControlColours::buttonFaceHover : ControlColours::buttonFace;
    // The outline also grows thicker with the glow. For a 20 px body, it goes from 1.14 px at rest
    // to about 1.72 px at full breath (0.057 + 0.058 × 0.5 of the height).
    p.drawBody (g, face.interpolatedWith (HeaderGlow::face, glow),
                ControlColours::buttonOutline.interpolatedWith (HeaderGlow::outline, glow),
                p.body.getHeight() * (0.057f + 0.058f * glow));
    // While breathing, the lit lamp mixes from amber toward lampPeak by the full breatheLevel, not
    // half of it as the face does.
    p.drawLamp (g, lit ? ControlColours::amber.interpolatedWith (HeaderGlow::lampPeak, breathing ? breatheLevel : 0.0f)
                       : kIsolUnlitLamp);
    p.drawCaption (g, "ISOL", modeAllowsIsol ? ControlColours::buttonText : kIsolCaptionUnavailable);
}

//==============================================================================
MidiLearnButton::MidiLearnButton (const juce::String& name) : juce::Button (name) {}

MidiLearnButton::~MidiLearnButton() = default;

// With the even-odd rule, every region covered by two shapes is left empty. The pins and the notch
// cut holes in the disc because they overlap it.
juce::Path MidiLearnButton::makeDinIcon (juce::Point<float> c, float r)
{
    juce::Path icon;
    icon.setUsingNonZeroWinding (false); // overlapping parts become holes

    icon.addEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);

    // The key notch straddles the top of the rim: the part inside the disc is cut out, the sliver
    // above it stays filled.
    const float notchWidth = 0.42f * r;
    const float notchHeight = 0.46f * r;
    // The notch rectangle starts 0.12 of its height above the rim. The part inside the disc
    // becomes a hole, and the thin strip outside the disc, covered by this shape alone, stays
    // filled.
    icon.addRectangle (c.x - 0.5f * notchWidth, c.y - r - 0.12f * notchHeight, notchWidth, notchHeight);

    const float pinRadius = 0.145f * r;
    const float pinDistance = 0.55f * r;
    // The pins sit 0.55 r from the centre with radius 0.145 r. Each one ends 0.695 r out, so it
    // lies wholly inside the disc and always becomes a hole.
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
    const HeaderPill p (getLocalBounds().toFloat());
    p.drawBody (g, mouseOver ? ControlColours::buttonFaceHover : ControlColours::buttonFace,
                ControlColours::buttonOutline);

    g.setColour (getToggleState() ? ControlColours::amber : ControlColours::buttonText);
    // The icon's radius is 0.34 of the body height, so the socket is 0.68 of the body tall,
    // centred in it.
    g.fillPath (makeDinIcon (p.body.getCentre(), 0.34f * p.body.getHeight()));
}

//==============================================================================
ScopeButton::ScopeButton (const juce::String& name) : juce::Button (name), lampColour (ControlColours::amber) {}

ScopeButton::~ScopeButton() = default;

void ScopeButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    const HeaderPill p (getLocalBounds().toFloat());
    const auto face = mouseOver ? ControlColours::buttonFaceHover : ControlColours::buttonFace;
    // Only the face follows glowLevel, reaching half of the glow colour at 1. The outline and the
    // lamp do not change with it.
    p.drawBody (g, face.interpolatedWith (HeaderGlow::face, 0.5f * glowLevel), ControlColours::buttonOutline);
    p.drawLamp (g, getToggleState() ? lampColour : kUnlitLamp);
    // The caption is the component's name, so one class serves SCOPE, MATCH and AMP.
    p.drawCaption (g, getName(), ControlColours::buttonText);
}

//==============================================================================
InputOverloadLamp::InputOverloadLamp() = default;

InputOverloadLamp::~InputOverloadLamp() = default;

void InputOverloadLamp::paint (juce::Graphics& g)
{
    // A state of off, or any value below it, draws nothing at all.
    if (state <= off)
        return;

    const auto bounds = getLocalBounds().toFloat();
    // The dot's diameter is half the shorter side, centred. A 20 x 30 component gets a 10 px dot.
    const float diameter = 0.5f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    // Only overload draws orange. dim, and any other value above off, draws the dim colour.
    g.setColour (state == overload ? kLampOverload : kLampDim);
    g.fillEllipse (bounds.withSizeKeepingCentre (diameter, diameter));
}
