#include "presets/FavouriteKeys.h"

#include "presets/CaseFoldTable.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace PresetStore
{
FavouriteKeys::FavouriteKeys (const juce::StringArray& keys)
{
    list.ensureStorageAllocated (keys.size());
    exact.reserve (static_cast<size_t> (keys.size()));
    folded.reserve (static_cast<size_t> (keys.size()));
    for (const auto& key : keys)
        add (key);
}

int FavouriteKeys::indexOf (const juce::String& key) const
{
    if (!contains (key))
        return -1;
    for (int i = 0; i < list.size(); ++i)
        if (BytesEqual {}(list[i], key))
            return i;
    return -1;
}

juce::StringArray FavouriteKeys::otherSpellingsOf (const juce::String& key) const
{
    const auto f = fold (key);
    const auto found = folded.find (f);
    if (found == folded.end() || found->second <= (contains (key) ? 1 : 0))
        return {};
    juce::StringArray spellings;
    for (const auto& entry : list)
        if (!BytesEqual {}(entry, key) && BytesEqual {}(fold (entry), f))
            spellings.add (entry);
    return spellings;
}

void FavouriteKeys::add (const juce::String& key)
{
    if (exact.insert (key).second)
    {
        list.add (key);
        ++folded[fold (key)];
    }
}

void FavouriteKeys::remove (int index)
{
    if (!juce::isPositiveAndBelow (index, list.size()))
        return;
    const auto key = list[index];
    exact.erase (key);
    if (const auto f = folded.find (fold (key)); f != folded.end() && --f->second <= 0)
        folded.erase (f);
    list.remove (index);
    for (auto it = starredOtherwise.begin(); it != starredOtherwise.end();)
        it = BytesEqual {}(it->second, key) ? starredOtherwise.erase (it) : std::next (it);
}

void FavouriteKeys::setPlacesStarredOtherwise (std::unordered_map<juce::String, juce::String> places)
{
    starredOtherwise = std::move (places);
}

void FavouriteKeys::keepPlacesStarredOtherwise (const FavouriteKeys& other)
{
    starredOtherwise.clear();
    for (const auto& [place, entry] : other.starredOtherwise)
        if (contains (entry) && !contains (place))
            starredOtherwise.emplace (place, entry);
}

bool FavouriteKeys::starsPlace (const juce::String& key) const
{
    return contains (key) || (!starredOtherwise.empty() && starredOtherwise.count (key) != 0);
}

juce::juce_wchar FavouriteKeys::foldCodePoint (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    const auto code = static_cast<std::uint32_t> (c);
    const auto* end = std::end (CaseFoldTable::kFolds);
    const auto* at = std::lower_bound (std::begin (CaseFoldTable::kFolds), end, code,
                                       [] (const CaseFoldTable::Fold& f, std::uint32_t v) { return f.from < v; });
    return at != end && at->from == code ? static_cast<juce::juce_wchar> (at->to) : c;
}

juce::String FavouriteKeys::fold (const juce::String& key)
{
    // Most keys are ASCII without capitals: those are their own folding, shared as they are.
    const char* bytes = key.toRawUTF8();
    bool same = true;
    for (const char* b = bytes; *b != 0 && same; ++b)
        same = static_cast<unsigned char> (*b) < 0x80 && !(*b >= 'A' && *b <= 'Z');
    if (same)
        return key;

    std::string out;
    out.reserve (key.getNumBytesAsUTF8());
    for (auto p = key.getCharPointer(); !p.isEmpty();)
    {
        const auto c = static_cast<std::uint32_t> (foldCodePoint (p.getAndAdvance()));
        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
            out += static_cast<char> (0xc0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xe0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
        else
        {
            out += static_cast<char> (0xf0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
    }
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
} // namespace PresetStore
