#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;
class KVBankBrowser;

// The preset strip in the editor's header: the loaded sound's name (with a dot when it was changed
// since loading and " (deleted)" when its file is gone) between two arrows that step to the
// previous and next preset. A click on the name opens or closes the browser.
//
// The editor pushes the name and the modified flag in and fills the callbacks. The only thing the
// bar finds out by itself, once a second, is whether the loaded preset's file still exists.
// Message thread only.
class KVBankBar : public juce::Component, private juce::Timer
{
public:
    static constexpr int kPollMs = 1000;

    KVBankBar (PluginProcessor& processor, KVBankBrowser& browser);
    ~KVBankBar() override;

    std::function<void (int)> onStep; // -1 previous, +1 next
    std::function<void()> onOpenBrowser;

    void setPresetName (const juce::String& name);
    void setModified (bool modified);

    const juce::String& getPresetName() const noexcept { return name; }
    bool isModified() const noexcept { return modified; }
    bool isDeleted() const noexcept { return deleted; }

    juce::Rectangle<int> getLeftArrowArea() const noexcept { return leftArrow; }
    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }
    juce::Rectangle<int> getRightArrowArea() const noexcept { return rightArrow; }

    // The text drawn in the name area and its font.
    juce::String shownText() const;
    juce::Font nameFont() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The once-a-second look at the loaded preset's file (tests call it directly).
    void timerCallback() override;

private:
    PluginProcessor& processor;
    KVBankBrowser& browser; // held for the editor's wiring; the bar never calls it

    juce::String name { "INIT" };
    bool modified = false;
    bool deleted = false;
    juce::Rectangle<int> leftArrow, nameArea, rightArrow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVBankBar)
};
