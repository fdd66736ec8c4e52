#include "ModeButton.h"

#include "EmbeddedFonts.h"
#include "Palette.h"

namespace
{
const juce::Colour kUnlitLamp { 0xff55524a };
const juce::Colour kCaptionNotClickable { 0xff8a8a82 };
const juce::Colour kAuditionVeil { 0x9e9a9a94 }; // ff9a9a94 at alpha 0.62

juce::Font boldFont (float height)
{
    const auto face = EmbeddedFonts::bold();
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, juce::Font::bold);
}
} // namespace

ModeButton::ModeButton (const juce::String& name) : juce::Button (name), accent (ControlColours::amber)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ModeButton::~ModeButton() = default;

void ModeButton::setState (const juce::String& newCaption, bool isLit, bool isClickable)
{
    if (caption == newCaption && lit == isLit && clickable == isClickable)
        return;

    caption = newCaption;
    lit = isLit;
    clickable = isClickable;
    setMouseCursor (clickable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void ModeButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto b = getLocalBounds().toFloat();
    const juce::Rectangle<float> r (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (0.0f, b.getWidth() - 2.0f),
                                    juce::jmax (0.0f, b.getHeight() - 2.0f));
    const float e = r.getHeight();
    const float corner = 0.19f * e;

    // Without paletteLook the button falls back to the framework's text-button colours; the
    // window never shows that look.
    const auto face = paletteLook
                          ? (highlighted && clickable ? ControlColours::buttonFaceHover : ControlColours::buttonFace)
                          : findColour (juce::TextButton::buttonColourId)
                                .withMultipliedBrightness (highlighted && clickable ? 1.2f : 1.0f);
    const auto outline = paletteLook ? ControlColours::buttonOutline : findColour (juce::ComboBox::outlineColourId);
    const auto textColour = paletteLook ? ControlColours::buttonText : findColour (juce::TextButton::textColourOffId);

    g.setColour (face);
    g.fillRoundedRectangle (r, corner);
    g.setColour (outline);
    g.drawRoundedRectangle (r, corner, 0.057f * e);

    const float lampSize = 0.33f * e;
    g.setColour (lit ? accent : kUnlitLamp);
    g.fillEllipse (r.getX() + 0.28f * e, r.getY() + 0.5f * e - 0.5f * lampSize, lampSize, lampSize);

    g.setColour (clickable ? textColour : kCaptionNotClickable);
    g.setFont (boldFont (0.52f * e));
    g.drawText (caption,
                juce::Rectangle<float> (r.getX() + 0.67f * e, r.getY(), juce::jmax (0.0f, r.getWidth() - 0.67f * e), e),
                juce::Justification::centred, true);

    if (auditionHighlight)
    {
        g.setColour (kAuditionVeil);
        g.fillRoundedRectangle (r, corner);
    }
}

void ModeButton::mouseDown (const juce::MouseEvent& e)
{
    pressTakenByHook = false;

    if (e.mods.isRightButtonDown())
    {
        // The framework's press never starts, so a right click can never fire onClick.
        rightPressPending = true;
        return;
    }

    rightPressPending = false;

    if (clickHook && clickHook())
    {
        pressTakenByHook = true;
        if (afterClickHook)
            afterClickHook();
        return;
    }

    juce::Button::mouseDown (e);
}

void ModeButton::mouseUp (const juce::MouseEvent& e)
{
    if (pressTakenByHook)
    {
        pressTakenByHook = false;
        return;
    }

    if (!rightPressPending)
    {
        juce::Button::mouseUp (e);
        return;
    }

    rightPressPending = false;
    // Where the release happened, not where the system pointer is now.
    if (onRightClick && reallyContains (e.position, true))
        onRightClick();
}
