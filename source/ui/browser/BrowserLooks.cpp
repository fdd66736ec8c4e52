// The three looks of the bank browser: the browser's own, the star of the favourites-only button
// and the outlined buttons of its inline panels.

#include "KVBankBrowser.h"

#include "BrowserFonts.h"

#include <cmath>

juce::Font KVBankBrowser::BrowserLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return BrowserFonts::plain (0.6f * static_cast<float> (buttonHeight));
}

// The framework's toggle drawing, except that text and tick box keep growing with the button
// instead of stopping at 15 pixels, so the role toggle stays in proportion at large window sizes.
void KVBankBrowser::BrowserLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                                  bool down)
{
    const float fontSize = 0.75f * static_cast<float> (button.getHeight());
    const float tick = 1.1f * fontSize;

    drawTickBox (g, button, 4.0f, (static_cast<float> (button.getHeight()) - tick) * 0.5f, tick, tick,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (BrowserFonts::plain (fontSize));
    if (!button.isEnabled())
        g.setOpacity (0.5f);

    const auto textArea = button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tick) + 10).withTrimmedRight (2);
    g.drawFittedText (button.getButtonText(), textArea, juce::Justification::centredLeft, 10);
}

void KVBankBrowser::GlyphFitLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto b = button.getLocalBounds().toFloat();
    const float cx = b.getCentreX(), cy = b.getCentreY();
    const float outer = 0.36f * juce::jmin (b.getWidth(), b.getHeight());
    const float inner = 0.42f * outer;

    // Ten points from straight above the centre, alternating between the outer and inner radius.
    juce::Path star;
    for (int k = 0; k < 10; ++k)
    {
        const float angle = (static_cast<float> (k) / 5.0f - 0.5f) * juce::MathConstants<float>::pi;
        const float radius = (k % 2 == 0) ? outer : inner;
        const juce::Point<float> p (cx + radius * std::cos (angle), cy + radius * std::sin (angle));
        if (k == 0)
            star.startNewSubPath (p);
        else
            star.lineTo (p);
    }
    star.closeSubPath();

    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId));
    g.fillPath (star);
}

void KVBankBrowser::EdgeButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                         bool mouseOver, bool down)
{
    const auto c = button.findColour (juce::TextButton::buttonColourId);
    const auto b = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> r (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f),
                                    juce::jmax (0.0f, b.getHeight() - 1.0f));
    constexpr float corner = 3.0f;

    float thickness = 1.2f;
    if (down)
    {
        g.setColour (c);
        g.fillRoundedRectangle (r, corner);
        thickness = 1.6f;
    }
    else if (mouseOver)
    {
        g.setColour (c.withAlpha (0.25f));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (c);
    g.drawRoundedRectangle (r, corner, thickness);
}

// The framework's size rule for button text, without its 15-pixel cap: the panels scale with the
// window, and a capped caption would shrink inside its button as the window grows.
juce::Font KVBankBrowser::EdgeButtonLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return BrowserFonts::plain (0.6f * static_cast<float> (buttonHeight));
}
