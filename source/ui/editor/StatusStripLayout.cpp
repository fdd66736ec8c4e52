/*
 * Lays out the status strip's text for one window width. The text size grows with the width from
 * the design size but never drops below kMinTextPx. The string is wrapped by word into a
 * TextLayout at the text box's width, and the strip's height follows the summed height of up to
 * kMaxLines lines. compute must build the text box and textPx first, because the wrapping depends
 * on both, then measure the lines, and only then place strip and text vertically. largestArea
 * estimates the strip's largest extent from the font height instead of laying any text out.
 */
#include "StatusStripLayout.h"

#include "WindowSizing.h"

#include <cmath>

namespace
{
// Ratio of the content width to the design width: 1 at the design width, 0.5 at half of it; it
// scales the insets below.
float widthScale (juce::Rectangle<int> content)
{
    return static_cast<float> (content.getWidth()) / static_cast<float> (WindowSizing::kDesignWidth);
}

// Insets of the text inside the strip, in design units.
constexpr float kInsetX = 14.0f;
constexpr float kInsetY = 4.0f;
} // namespace

float StatusStripLayout::textPxFor (int contentWidth)
{
    // At 909 pixels wide the text is 10 px; at 500 pixels it would be 10 × 0.55 ≈ 5.5, so the 9 px
    // minimum takes over.
    const float k = static_cast<float> (contentWidth) / static_cast<float> (WindowSizing::kDesignWidth);
    return juce::jmax (kMinTextPx, kDesignTextPx * k);
}

juce::Font StatusStripLayout::fontFor (int contentWidth)
{
    // Same face and size that makeTextLayout uses, for callers that need a Font rather than a
    // layout; largestArea takes its height.
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), textPxFor (contentWidth), juce::Font::plain);
}

juce::TextLayout StatusStripLayout::makeTextLayout (const juce::String& s, juce::Colour colour) const
{
    juce::AttributedString attributed;
    // Uses the member textPx, so compute has to set it before calling this.
    attributed.append (s, juce::Font (juce::Font::getDefaultMonospacedFontName(), textPx, juce::Font::plain), colour);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::topLeft);
    juce::TextLayout layout;
    // Wraps at the text box's width, which compute sets before the call; at least 1 so that a
    // strip narrower than its insets still gets a layout.
    layout.createLayout (attributed, juce::jmax (1.0f, text.getWidth()));
    return layout;
}

StatusStripLayout StatusStripLayout::compute (juce::Rectangle<int> content, juce::Rectangle<float> base,
                                              const juce::String& s)
{
    const float k = widthScale (content);
    StatusStripLayout l;
    l.textPx = textPxFor (content.getWidth());
    // The horizontal insets scale with the width, and the width is clamped at 0 when both insets
    // together exceed the strip; vertical placement is set further down.
    l.text = base.reduced (kInsetX * k, 0.0f).withWidth (juce::jmax (0.0f, base.getWidth() - 2.0f * kInsetX * k));

    // Colour has no effect on line metrics, so any colour serves for measuring.
    const auto layout = l.makeTextLayout (s, juce::Colours::white);
    // Lines beyond kMaxLines are not counted, so the strip grows by at most that many lines'
    // height.
    l.lines = juce::jmin (kMaxLines, layout.getNumLines());
    float textHeight = 0.0f;
    for (int i = 0; i < l.lines; ++i)
        textHeight += layout.getLine (i).ascent + layout.getLine (i).descent + layout.getLine (i).leading;

    // The strip keeps its bottom edge; it grows upwards when the lines need more than its own height.
    const float height = juce::jmax (base.getHeight(), std::ceil (textHeight) + 2.0f * kInsetY * k);
    // Example with k = 1: a base 20 px high and three lines totalling 39 px give a height of
    // max(20, 39 + 8) = 47, so the top moves up to the base's bottom minus 47.
    l.strip = height > base.getHeight() ? base.withTop (base.getBottom() - height) : base;
    const float freeY = (height - textHeight) / 2.0f; // centred vertically, as one line always was
    l.text = l.text.withY (l.strip.getY() + freeY).withHeight (textHeight);
    return l;
}

juce::Rectangle<float> StatusStripLayout::largestArea (juce::Rectangle<int> content, juce::Rectangle<float> base)
{
    const float k = widthScale (content);
    const float lineHeight = fontFor (content.getWidth()).getHeight() * 1.25f;
    const float height =
        juce::jmax (base.getHeight(), lineHeight * static_cast<float> (kMaxLines) + 2.0f * kInsetY * k);
    return base.withTop (juce::jmax (static_cast<float> (content.getY()), base.getBottom() - height));
}
