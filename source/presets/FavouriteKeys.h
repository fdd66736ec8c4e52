#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <unordered_set>

namespace PresetStore
{
// The favourites list: one key per star, the first of each spelling in letter case kept (a key
// stands for every spelling of it), with a lookup in the same time whatever the list's length.
// A list holds thousands of stars, and it is read on every click of one, asked for every row the
// browser paints and every search match it filters.
class FavouriteKeys
{
public:
    FavouriteKeys() = default;

    // The keys in their order, without blanks' removal; a later spelling of a key already there is
    // dropped.
    explicit FavouriteKeys (const juce::StringArray& keys);

    bool contains (const juce::String& key) const;
    int size() const noexcept { return list.size(); }
    const juce::StringArray& keys() const noexcept { return list; }

    // Where the key (in any spelling) stands in the list, or -1.
    int indexOf (const juce::String& key) const;

    // Adds a key not in the list yet, at its end; removes the key at an index.
    void add (const juce::String& key);
    void remove (int index);

    bool operator== (const FavouriteKeys& other) const { return list == other.list; }
    bool operator!= (const FavouriteKeys& other) const { return !(list == other.list); }

    // Two keys are the same star when their characters are, each taken in upper case: what
    // equalsIgnoreCase compares, character by character.
    static juce::String fold (const juce::String& key) { return key.toUpperCase(); }

    // A hash of a text's UTF-8 bytes: the framework's own hash (and its count of the bytes) walks it
    // character by character, and a set of thousands of keys is hashed again whenever it is copied.
    struct BytesHash
    {
        size_t operator() (const juce::String& text) const noexcept
        {
            return std::hash<std::string_view> {}(std::string_view (text.toRawUTF8()));
        }
    };
    using FoldedSet = std::unordered_set<juce::String, BytesHash>;

private:
    juce::StringArray list;
    FoldedSet folded;
};
} // namespace PresetStore
