#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one look of the header's pill buttons (SCOPE, MATCH, AMP, ISOL, BYPASS, the circuit,
// channel-mode and LOAD buttons, and the bodies of MENU and MIDI LEARN): a rounded body inset by
// 1 px, a lamp dot on the left and a bold caption right of it, all scaled by the body's height.
// Each button chooses its own colours; the shapes and the type are decided here. Message thread.
class HeaderPill
{
public:
    // Where the parts go for a component with these local bounds. A component 2 px or smaller in
    // a direction gets a body of zero size there.
    explicit HeaderPill (juce::Rectangle<float> localBounds) noexcept;

    juce::Rectangle<float> body;
    float cornerSize = 0.0f;         // 0.19 of the body height
    float outlineThickness = 0.0f;   // 0.057 of the body height
    juce::Rectangle<float> lamp;     // diameter 0.33 H, left edge 0.28 H in, vertically centred
    juce::Rectangle<float> textArea; // from 0.67 H to the body's right edge, full height
    float fontHeight = 0.0f;         // 0.52 of the body height

    // Fills the body and outlines it (at the standard thickness unless one is given).
    void drawBody (juce::Graphics&, juce::Colour face, juce::Colour outline) const;
    void drawBody (juce::Graphics&, juce::Colour face, juce::Colour outline, float thickness) const;

    void drawLamp (juce::Graphics&, juce::Colour) const;

    // The caption, bold, centred in the text area and shortened with an ellipsis when too long.
    void drawCaption (juce::Graphics&, const juce::String& text, juce::Colour) const;

    // A fill of the whole body over everything drawn before (the audition veil).
    void drawVeil (juce::Graphics&, juce::Colour) const;

    // The bold face the header captions are set in: Inter Bold at that height.
    static juce::Font captionFont (float height);
};
