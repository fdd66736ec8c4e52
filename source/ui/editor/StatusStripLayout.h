#pragma once

#include <juce_graphics/juce_graphics.h>

// How the status strip sets one text at one window size. The text has one size per window width,
// the same whether it takes one line or several, and never below what a display at 100 % shows
// legibly. A text longer than a line wraps at words, and the strip grows upwards from its place at
// the bottom of the face until every line fits; nothing is squeezed or cut short (up to kMaxLines).
struct StatusStripLayout
{
    static constexpr float kDesignTextPx = 10.0f; // at the design width of 909 pixels
    static constexpr float kMinTextPx = 9.0f;
    static constexpr int kMaxLines = 8;

    float textPx = 0.0f;          // height of the monospaced text
    int lines = 0;                // lines the text takes
    juce::Rectangle<float> strip; // the dark box
    juce::Rectangle<float> text;  // where the lines are set

    // The text height for a content area this wide.
    static float textPxFor (int contentWidth);
    static juce::Font fontFor (int contentWidth);

    // `base` is the strip's place on the face (its one-line box); `content` the content area.
    static StatusStripLayout compute (juce::Rectangle<int> content, juce::Rectangle<float> base,
                                      const juce::String& text);
    // The whole area a strip can take over `base` (for repainting).
    static juce::Rectangle<float> largestArea (juce::Rectangle<int> content, juce::Rectangle<float> base);

    // The wrapped lines, as drawn.
    juce::TextLayout makeTextLayout (const juce::String& text, juce::Colour colour) const;
};
