#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The browser's search field: a text editor whose keys are offered to the browser first, so that
// Escape, Return and Down move between the field and the results instead of editing the text.
class SearchEditor : public juce::TextEditor
{
public:
    SearchEditor();
    ~SearchEditor() override;

    // True means the key was used and the text editor never sees it.
    std::function<bool (const juce::KeyPress&)> keyHook;

    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchEditor)
};
