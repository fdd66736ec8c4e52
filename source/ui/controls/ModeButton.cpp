/*
 * Draws a header pill in palette or framework colours and splits its presses. A right press is
 * held back until its release, which calls onRightClick when it lands over the button. A left
 * press goes to clickHook first and reaches juce::Button only when the hook declines. Two flags
 * set on the press carry that choice to the matching release.
 */
#include "ModeButton.h"

#include "HeaderPill.h"
#include "Palette.h"

namespace
{
const juce::Colour kUnlitLamp { 0xff55524a };
const juce::Colour kCaptionNotClickable { 0xff8a8a82 };
const juce::Colour kAuditionVeil { 0x9e9a9a94 }; // ff9a9a94 at alpha 0.62

} // namespace

ModeButton::ModeButton (const juce::String& name) : juce::Button (name), accent (ControlColours::amber)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ModeButton::~ModeButton() = default;

void ModeButton::setState (const juce::String& newCaption, bool isLit, bool isClickable)
{
    // Returning early on an unchanged state avoids a needless cursor reset and repaint.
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
    const HeaderPill p (getLocalBounds().toFloat());

    // Without paletteLook the button falls back to the framework's text-button colours; the
    // window never shows that look.
    const auto face = paletteLook
                          ? (highlighted && clickable ? ControlColours::buttonFaceHover : ControlColours::buttonFace)
                          : findColour (juce::TextButton::buttonColourId)
                                .withMultipliedBrightness (highlighted && clickable ? 1.2f : 1.0f);
    const auto outline = paletteLook ? ControlColours::buttonOutline : findColour (juce::ComboBox::outlineColourId);
    const auto textColour = paletteLook ? ControlColours::buttonText : findColour (juce::TextButton::textColourOffId);

    // The body is drawn first, then the lamp and caption on top, and the veil last so it tints all
    // three.
    p.drawBody (g, face, outline);
    p.drawLamp (g, lit ? accent : kUnlitLamp);
    p.drawCaption (g, caption, clickable ? textColour : kCaptionNotClickable);

    if (auditionHighlight)
        p.drawVeil (g, kAuditionVeil);
}

void ModeButton::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on every press, so a flag left by an earlier press cannot swallow this one's
    // release.
    pressTakenByHook = false;

    if (e.mods.isRightButtonDown())
    {
        // The framework's press never starts, so a right click can never fire onClick.
        rightPressPending = true;
        return;
    }

    // A left press cancels a right press whose release never arrived, so that stale press cannot
    // fire onRightClick later.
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
    // A taken press never reached the framework, so its release must not reach it either, or the
    // framework would end a press it never began.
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
