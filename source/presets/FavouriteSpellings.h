#pragma once

#include "presets/PathCheckPass.h"

#include <juce_core/juce_core.h>

#include <unordered_map>

namespace PresetStore::detail
{
// Which place on disk an entry of the favourites list stands for, where the entry is spelled
// otherwise than the place's key and folds to the same text (letter case alone differs). On most
// Linux disks "Bass" and "bass" are two presets, each with its own star; yet a preset renamed in
// letter case outside the plug-in, or a list from a disk that ignores case, keeps a star spelled
// the old way, and that star is still the preset's where nothing else could be meant:
// - an entry spelled as something on disk is (every component as its folder lists it) stands for
//   that (on a disk that ignores letter case, a folder lists one spelling of each name);
// - an entry that names nothing as spelled stands for the place when the place is the only one
//   on disk that it folds like (or nothing is, as after the place was renamed away).
// One pass; message thread.
class FavouriteSpellings
{
public:
    explicit FavouriteSpellings (PathCheckPass& passToUse);

    // True when `entry` (a key, or the leading components of one, spelled otherwise than the key of
    // `place`) stands for `place`, or for `alsoPlace` (the new name of a place just renamed).
    bool standsFor (const juce::String& entry, const juce::File& place, const juce::File& alsoPlace = {});

    // The leading whole components of `entry` when they fold to what `key` folds to but are spelled
    // otherwise ("pads" of "pads/Soft.T46Preset" for the key "Pads"); empty when they are not.
    static juce::String otherSpellingOfPrefix (const juce::String& entry, const juce::String& key);

private:
    // True when each component of the path is in its folder's listing as written.
    bool spelledOnDisk (const juce::String& relativePath);

    juce::File root;
    PathCheckPass& pass;
};
} // namespace PresetStore::detail
