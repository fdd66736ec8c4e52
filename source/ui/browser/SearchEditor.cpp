/*
 * Gives keyHook the first look at each key; only keys it declines reach ordinary text editing.
 */
#include "SearchEditor.h"

SearchEditor::SearchEditor() : juce::TextEditor ({}, 0) {}

SearchEditor::~SearchEditor() { keyHook = nullptr; }

bool SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (keyHook && keyHook (key))
        return true;
    return juce::TextEditor::keyPressed (key);
}
