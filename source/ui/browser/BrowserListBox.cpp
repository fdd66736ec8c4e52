/*
 * Runs the browser's key hook before the list's own key handling, and reports the new selected row
 * whenever a key the list handled moved the selection.
 */
#include "BrowserListBox.h"

BrowserListBox::BrowserListBox (const juce::String& name, juce::ListBoxModel* listModel)
    : juce::ListBox (name, listModel)
{
}

BrowserListBox::~BrowserListBox()
{
    keyHook = nullptr;
    onRowChangedByKey = nullptr;
}

bool BrowserListBox::keyPressed (const juce::KeyPress& key)
{
    if (keyHook && keyHook (key))
        return true;

    const int before = getSelectedRow();
    if (!juce::ListBox::keyPressed (key))
        return false;

    const int after = getSelectedRow();
    if (onRowChangedByKey && after != before)
        onRowChangedByKey (after);
    return true;
}
