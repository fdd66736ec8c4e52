#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The framework's list box with a key hook in front of its own key handling, so the bank browser
// decides about every key first, and a report when a key moved the selection.
class BrowserListBox : public juce::ListBox
{
public:
    explicit BrowserListBox (const juce::String& name, juce::ListBoxModel* listModel = nullptr);
    ~BrowserListBox() override;

    // Offered every key first; true means the key was used and the list never sees it.
    std::function<bool (const juce::KeyPress&)> keyHook;

    // Called with the new selected row after a key the list handled moved the selection.
    std::function<void (int)> onRowChangedByKey;

    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserListBox)
};
