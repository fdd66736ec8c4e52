// Operations on the bank reached from the browser's buttons, keys, menus and drops. Saving,
// renaming, moving, deleting, folders, tags and the context menus are built on these entry points;
// until they are, each entry does nothing, so every button and key is already wired to its place.

#include "KVBankBrowser.h"

void KVBankBrowser::doSave (bool) {}

void KVBankBrowser::doRename() {}

void KVBankBrowser::doDelete() {}

void KVBankBrowser::doNewFolder() {}

void KVBankBrowser::doEditMetadata() {}

void KVBankBrowser::openRenameFolderPanel (const juce::File&) {}

void KVBankBrowser::dropOnCategory (const juce::String&, int) {}

void KVBankBrowser::showTagMenuForSelection() {}

void KVBankBrowser::showFileMenu (int, const juce::MouseEvent&) {}

void KVBankBrowser::showCatMenu (int, const juce::MouseEvent&) {}

// Dragging presets onto folders starts once a preset row describes itself here.
juce::var KVBankBrowser::getDragSourceDescription (const juce::SparseSet<int>&) { return {}; }
