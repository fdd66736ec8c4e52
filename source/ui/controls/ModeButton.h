#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A header pill with a lamp and a caption: the circuit, channel-mode and LOAD buttons. A left
// click fires the framework's onClick; a right press released over the button calls
// onRightClick. While the owner's clickHook returns true (MIDI learn), a left press is taken away
// from the button: afterClickHook runs instead and no onClick follows.
class ModeButton : public juce::Button
{
public:
    explicit ModeButton (const juce::String& name);
    ~ModeButton() override;

    std::function<void()> onRightClick;
    bool auditionHighlight = false; // light veil while the owner auditions this control
    bool paletteLook = false;       // the owner sets it on every mode button right after construction
    juce::Colour accent;            // lit lamp colour; palette amber at construction
    juce::String caption = "STEREO";
    bool lit = false;
    bool clickable = true; // changes only the look and the cursor; clicks still arrive

    std::function<bool()> clickHook;      // asked on a left press; true takes the press away
    std::function<void()> afterClickHook; // called after clickHook took a press

    // Stores the caption and flags, updates the cursor and repaints; nothing when all three are
    // unchanged.
    void setState (const juce::String& newCaption, bool isLit, bool isClickable);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool rightPressPending = false;
    bool pressTakenByHook = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeButton)
};
