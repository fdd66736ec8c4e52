#include "presets/FavouriteKeys.h"

namespace PresetStore
{
FavouriteKeys::FavouriteKeys (const juce::StringArray& keys)
{
    list.ensureStorageAllocated (keys.size());
    folded.reserve (static_cast<size_t> (keys.size()));
    for (const auto& key : keys)
        if (folded.insert (fold (key)).second)
            list.add (key);
}

bool FavouriteKeys::contains (const juce::String& key) const { return folded.count (fold (key)) != 0; }

int FavouriteKeys::indexOf (const juce::String& key) const
{
    if (!contains (key))
        return -1;
    for (int i = 0; i < list.size(); ++i)
        if (list[i].equalsIgnoreCase (key))
            return i;
    return -1;
}

void FavouriteKeys::add (const juce::String& key)
{
    if (folded.insert (fold (key)).second)
        list.add (key);
}

void FavouriteKeys::remove (int index)
{
    if (!juce::isPositiveAndBelow (index, list.size()))
        return;
    folded.erase (fold (list[index]));
    list.remove (index);
}
} // namespace PresetStore
