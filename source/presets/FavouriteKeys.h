#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace PresetStore
{
// The favourites list: one key per star, each key once, with a lookup in the same time whatever
// the list's length. A list holds thousands of stars, and it is read on every click of one, asked
// for every row the browser paints and every search match it filters.
//
// Two keys that differ in letter case only are two stars: on most Linux disks "Bass" and "bass"
// are two presets. A key spelled otherwise than the place it was given for (a preset renamed in
// letter case outside the plug-in, a list from a disk that ignores case) still stands for that
// place where nothing else could be meant; the preset store decides that on disk, and the list only
// finds such spellings (otherSpellingsOf) and carries what was decided (placesStarredOtherwise).
class FavouriteKeys
{
public:
    FavouriteKeys() = default;

    // The keys in their order, without blanks' removal; a later copy of a key already there (the
    // same characters) is dropped.
    explicit FavouriteKeys (const juce::StringArray& keys);

    bool contains (const juce::String& key) const { return exact.count (key) != 0; }
    int size() const noexcept { return list.size(); }
    const juce::StringArray& keys() const noexcept { return list; }

    // Where the key (with these very characters) stands in the list, or -1.
    int indexOf (const juce::String& key) const;

    // The entries that fold to what the key folds to, with other characters: the key in another
    // letter case. Empty for almost every key.
    juce::StringArray otherSpellingsOf (const juce::String& key) const;

    // Adds a key not in the list yet, at its end; removes the key at an index.
    void add (const juce::String& key);
    void remove (int index);

    // Keys of places on disk that an entry spelled otherwise stands for (found by the preset store
    // when the list was read), with that entry: the browser shows their stars too.
    void setPlacesStarredOtherwise (std::unordered_map<juce::String, juce::String> places);
    // Takes those of another copy of the list whose entries are still in this one.
    void keepPlacesStarredOtherwise (const FavouriteKeys& other);
    // True when the key is in the list, or its place is starred by an entry spelled otherwise.
    bool starsPlace (const juce::String& key) const;

    bool operator== (const FavouriteKeys& other) const { return list == other.list; }
    bool operator!= (const FavouriteKeys& other) const { return !(list == other.list); }

    // The key with the simple case folding of Unicode applied to each character: two keys that
    // fold to the same text are the same but for letter case. The folding is a fixed table, the same
    // in every process whatever the locale its host set (the C library's case mappings follow the
    // locale: in "C", é and É are two letters).
    static juce::String fold (const juce::String& key);

    // The code point the simple case folding maps c to (c itself for most).
    static juce::juce_wchar foldCodePoint (juce::juce_wchar c) noexcept;

    // A hash of what UTF-8 text folds to, and whether two UTF-8 texts fold alike, without making
    // the folded texts: a folder's names are compared with keys in bulk.
    static size_t foldedHash (std::string_view utf8) noexcept;
    static bool foldAlike (std::string_view a, std::string_view b) noexcept;

    // A hash of a text's UTF-8 bytes: the framework's own hash (and its count of the bytes) walks it
    // character by character, and a set of thousands of keys is hashed again whenever it is copied.
    struct BytesHash
    {
        size_t operator() (const juce::String& text) const noexcept
        {
            return std::hash<std::string_view> {}(std::string_view (text.toRawUTF8()));
        }
    };

    // Texts compared as bytes, for the same reason.
    struct BytesEqual
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return a.toRawUTF8() == b.toRawUTF8() || std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
        }
    };
    using FoldedSet = std::unordered_set<juce::String, BytesHash, BytesEqual>;

private:
    juce::StringArray list;
    FoldedSet exact;
    // Each entry's folded hash, in list order: a scan of these finds the other spellings of a key
    // (and a copy of the list, made at every click, copies one block).
    std::vector<size_t> foldedHashes;
    std::unordered_map<juce::String, juce::String> starredOtherwise;
};
} // namespace PresetStore
