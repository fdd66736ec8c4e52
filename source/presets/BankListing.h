#pragma once

#include <juce_core/juce_core.h>

// The two listings behind the browser's folder view. Both run on the message thread.

// Appends every visible subfolder below `folder`, each parent before its children. Hidden folders and
// symbolic links are neither listed nor entered, so a linked folder cannot pull outside files in
// or loop back on itself. Each folder is its parent's path with its name appended, so names that
// begin with '~' are folders of the bank like any other.
void walkFolders (const juce::File& folder, juce::Array<juce::File>& folders);

// The preset files directly in `folder` (extension in any letter case; resource-fork copies "._*"
// and temporary files of writes, PresetStore::isTemporaryFile, left out) in path order, with a preset named "Default"
// (any letter case) moved to the front. Names whose bytes are not UTF-8 (NameText: malformed) are left out of both
// listings; when asked, the number of such presets and visible subfolders directly in `folder` is given, so that the
// window can say why something is not shown.
juce::Array<juce::File> listPresetsInFolder (const juce::File& folder, int* namesNotShown = nullptr);
