#include "presets/BankListing.h"

#include "presets/PresetStore.h"

#include <algorithm>

void walkFolders (const juce::File& folder, juce::Array<juce::File>& folders)
{
    for (const auto& child : juce::RangedDirectoryIterator (
             folder, false, "*", juce::File::findDirectories | juce::File::ignoreHiddenFiles))
    {
        const auto sub = child.getFile();
        if (sub.getFileName().startsWithChar ('.') || sub.isSymbolicLink())
            continue;

        folders.add (sub);
        walkFolders (sub, folders);
    }
}

juce::Array<juce::File> listPresetsInFolder (const juce::File& folder)
{
    // Listed with "*" and filtered here: the directory iterator matches wildcards with the file
    // system's letter case, and 'Warm.t46preset' is as much a preset as 'Warm.T46Preset'.
    juce::Array<juce::File> presets;
    for (const auto& child : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = child.getFile();
        const auto name = file.getFileName();
        if (!PresetStore::hasPresetExtension (name) || name.startsWith ("._"))
            continue;
        presets.add (file);
    }

    // A merge sort: names are outside input and nothing promises that the natural comparison inside
    // the path order is a strict weak order for every set of them; an introsort could then run past
    // the ends of the array, a merge sort cannot.
    std::stable_sort (presets.begin(), presets.end(),
                      [] (const juce::File& a, const juce::File& b)
                      { return PresetStore::comparePathsByComponent (a, b) < 0; });

    for (int i = 1; i < presets.size(); ++i)
    {
        if (presets.getReference (i).getFileNameWithoutExtension().equalsIgnoreCase ("Default"))
        {
            presets.move (i, 0);
            break;
        }
    }

    return presets;
}
