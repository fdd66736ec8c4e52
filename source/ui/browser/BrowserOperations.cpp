// Operations on the bank reached from the browser's buttons, keys, menus and drops. Folders, tags,
// drops and the context menus are built on these entry points; until they are, each entry does
// nothing, so every button and key is already wired to its place. Saving lives in
// BrowserSaving.cpp, renaming, moving and deleting presets in BrowserPresetFiles.cpp.

#include "KVBankBrowser.h"

void KVBankBrowser::deleteFolder (const juce::File&) {}

void KVBankBrowser::doNewFolder() {}

void KVBankBrowser::doEditMetadata() {}

void KVBankBrowser::openRenameFolderPanel (const juce::File&) {}

void KVBankBrowser::dropOnCategory (const juce::String&, int) {}

void KVBankBrowser::showTagMenuForSelection() {}

void KVBankBrowser::showFileMenu (int, const juce::MouseEvent&) {}

void KVBankBrowser::showCatMenu (int, const juce::MouseEvent&) {}

// Dragging presets onto folders starts once a preset row describes itself here.
juce::var KVBankBrowser::getDragSourceDescription (const juce::SparseSet<int>&) { return {}; }
