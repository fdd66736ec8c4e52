#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small controls of the editor's header that draw themselves in code: the menu button, the
// ISOL and MIDI LEARN switches, the lamp-and-caption pill used for SCOPE, MATCH and AMP, and the
// input-overload lamp. They hold display state only; the owner writes the members, sets the
// toggle states, handles the clicks and repaints. Their pill shapes come from HeaderPill.

// Colours the header pills mix toward while they glow.
namespace HeaderGlow
{
inline const juce::Colour face { 0xffd8a04a };
inline const juce::Colour outline { 0xff7a4f10 };
inline const juce::Colour lampPeak { 0xfffff0c8 };
} // namespace HeaderGlow

class HamburgerButton : public juce::Button
{
public:
    explicit HamburgerButton (const juce::String& name);
    ~HamburgerButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HamburgerButton)
};

// The ISOL switch. It lights only when toggled on and the channel mode allows ISOL; while lit and
// breathing its face, outline and lamp follow breatheLevel.
class IsolButton : public juce::Button
{
public:
    explicit IsolButton (const juce::String& name);
    ~IsolButton() override;

    bool breatheActive = false;
    float breatheLevel = 0.0f; // 0..1
    bool modeAllowsIsol = false;
    bool paletteLook = false; // set by the owner on every header button; this button has only that look

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IsolButton)
};

// The MIDI LEARN switch: a DIN-socket icon, amber while learn mode is on.
class MidiLearnButton : public juce::Button
{
public:
    explicit MidiLearnButton (const juce::String& name);
    ~MidiLearnButton() override;

    // The icon as one even-odd path: the disc with the key notch and the five pin holes cut out.
    static juce::Path makeDinIcon (juce::Point<float> centre, float radius);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnButton)
};

// A pill with a lamp dot and the button's name as caption (SCOPE, MATCH, AMP).
class ScopeButton : public juce::Button
{
public:
    explicit ScopeButton (const juce::String& name);
    ~ScopeButton() override;

    juce::Colour lampColour;  // palette amber at construction
    float glowLevel = 0.0f;   // 0..1; the face warms toward HeaderGlow::face by half of it
    bool paletteLook = false; // set by the owner on every header button; this button has only that look

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeButton)
};

// The input lamp beside AMP: nothing when off, a dim dot at state 1, an orange dot at state 2.
class InputOverloadLamp : public juce::Component
{
public:
    static constexpr int off = 0, dim = 1, overload = 2;

    InputOverloadLamp();
    ~InputOverloadLamp() override;

    int state = off;

    void paint (juce::Graphics&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputOverloadLamp)
};
