#include "presets/FavouriteSpellings.h"

#include "presets/PresetStoreInternal.h"

#include <algorithm>

namespace PresetStore::detail
{
FavouriteSpellings::FavouriteSpellings (PathCheckPass& passToUse) : root (getBankRoot()), pass (passToUse) {}

bool FavouriteSpellings::spelledOnDisk (const juce::String& relativePath)
{
    // A folder's listing holds each name as it is spelled on disk, once; a file system that ignores
    // letter case finds a name under any spelling, so looking a name up cannot tell.
    auto folder = root.getFullPathName();
    for (const auto& component : juce::StringArray::fromTokens (relativePath, "/", {}))
    {
        const std::string spelled (component.toRawUTF8());
        const auto names = pass.namesFoldingLike (folder, spelled);
        if (std::find (names.begin(), names.end(), spelled) == names.end())
            return false;
        folder += "/" + component;
    }
    return true;
}

bool FavouriteSpellings::standsFor (const juce::String& entry, const juce::File& place, const juce::File& alsoPlace)
{
    const auto named = resolveInsideFolder (root, entry, &pass);
    if (named == juce::File())
        return false;
    if (spelledOnDisk (entry))
        return named == place || named == alsoPlace;

    // Three are enough to tell: two distinct places at most can be the ones meant.
    const auto rootPath = root.getFullPathName();
    for (const auto& spelled : pass.placesSpelledAlike (root, entry, 3))
    {
        const juce::File there (rootPath + "/" + spelled);
        if (there != place && there != alsoPlace)
            return false;
    }
    return true;
}

juce::String FavouriteSpellings::otherSpellingOfPrefix (const juce::String& entry, const juce::String& key)
{
    // The simple case folding maps each character to one: a spelling has the key's length.
    const int length = key.length();
    if (length == 0 || entry.length() < length)
        return {};
    const auto prefix = entry.substring (0, length);
    if ((entry.length() > length && entry[length] != '/') || prefix == key)
        return {};
    return FavouriteKeys::foldAlike (prefix.toRawUTF8(), key.toRawUTF8()) ? prefix : juce::String();
}
} // namespace PresetStore::detail
