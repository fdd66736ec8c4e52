#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The A/B compare strip: two touching slot boxes "A" and "B" with the active one lit, and a copy
// box ("A ▸ B" or "B ▸ A") that flashes for 130 ms when clicked. The strip only asks: the owner
// switches or copies the slots and then calls setActiveSlot.
class ABStrip : public juce::Component, private juce::Timer
{
public:
    static constexpr int copyFlashMs = 130;

    ABStrip();
    ~ABStrip() override;

    std::function<void (int)> onSlotClicked; // slot to make active: 0 A, 1 B
    std::function<void()> onCopy;            // copy the active slot into the other one

    void setActiveSlot (int slot);
    int getActiveSlot() const noexcept { return activeSlot; }
    int getHoverIndex() const noexcept { return hoverIndex; } // 0 A, 1 B, 2 copy box, -1 none
    bool isCopyFlashing() const noexcept { return copyFlash; }
    bool isFlashTimerRunning() const noexcept { return isTimerRunning(); }

    juce::Rectangle<int> getSlotBoxA() const noexcept { return slotBoxA; }
    juce::Rectangle<int> getSlotBoxB() const noexcept { return slotBoxB; }
    juce::Rectangle<int> getCopyBox() const noexcept { return copyBox; }

    // The copy box's label for the given active slot.
    static juce::String copyLabel (int activeSlot);

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override; // ends the copy flash

private:
    int boxAt (juce::Point<int>) const noexcept;

    int activeSlot = 0;
    int hoverIndex = -1;
    bool copyFlash = false;
    juce::Rectangle<int> slotBoxA, slotBoxB, copyBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABStrip)
};
