/*
 * Keeps the favourites as an ordered StringArray, a byte-compared set for exact lookup, and each
 * entry's case-folded hash. add and remove update all three together, so index i names the same
 * entry in list and foldedHashes. Other spellings are found by scanning the hashes and then
 * confirming with foldAlike, which walks both UTF-8 texts code point by code point through the
 * fixed CaseFoldTable. A separate map of places starred by entries spelled otherwise is set from
 * outside and pruned on remove.
 */
#include "presets/FavouriteKeys.h"

#include "presets/CaseFoldTable.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace PresetStore
{
FavouriteKeys::FavouriteKeys (const juce::StringArray& keys)
{
    // Storage is reserved for every key given, though duplicates that add drops leave some of it
    // unused.
    list.ensureStorageAllocated (keys.size());
    exact.reserve (static_cast<size_t> (keys.size()));
    foldedHashes.reserve (static_cast<size_t> (keys.size()));
    for (const auto& key : keys)
        add (key);
}

int FavouriteKeys::indexOf (const juce::String& key) const
{
    // The set answers absence at once; the linear scan runs only for a key known to be present.
    if (!contains (key))
        return -1;
    for (int i = 0; i < list.size(); ++i)
        if (BytesEqual {}(list[i], key))
            return i;
    return -1;
}

juce::StringArray FavouriteKeys::otherSpellingsOf (const juce::String& key) const
{
    const std::string_view text (key.toRawUTF8());
    const auto hash = foldedHash (text);
    juce::StringArray spellings;
    // A matching hash only nominates an entry. foldAlike confirms it, and the entry with the key's
    // own bytes is left out. For the key "Bass" with entries "bass" and "Bass", only "bass" is
    // returned.
    for (size_t i = 0; i < foldedHashes.size(); ++i)
        if (foldedHashes[i] == hash)
            if (const auto& entry = list.getReference (static_cast<int> (i));
                !BytesEqual {}(entry, key) && foldAlike (entry.toRawUTF8(), text))
                spellings.add (entry);
    return spellings;
}

void FavouriteKeys::add (const juce::String& key)
{
    // When insert returns false, the same bytes are already present, so neither list nor
    // foldedHashes grows and the two stay aligned.
    if (exact.insert (key).second)
    {
        list.add (key);
        foldedHashes.push_back (foldedHash (key.toRawUTF8()));
    }
}

void FavouriteKeys::remove (int index)
{
    // An index out of range does nothing.
    if (!juce::isPositiveAndBelow (index, list.size()))
        return;
    const auto key = list[index];
    exact.erase (key);
    // Erasing at the same index keeps foldedHashes aligned with list.
    foldedHashes.erase (foldedHashes.begin() + index);
    list.remove (index);
    // Every place whose starring entry was this key is dropped, since nothing in the list stands
    // for that place any more.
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
    // A place is carried over only when its entry is still in this list and the place's own key is
    // not, which would star it directly.
    for (const auto& [place, entry] : other.starredOtherwise)
        if (contains (entry) && !contains (place))
            starredOtherwise.emplace (place, entry);
}

bool FavouriteKeys::starsPlace (const juce::String& key) const
{
    // The emptiness check skips the map lookup in the usual case, where there are no such places.
    return contains (key) || (!starredOtherwise.empty() && starredOtherwise.count (key) != 0);
}

juce::juce_wchar FavouriteKeys::foldCodePoint (juce::juce_wchar c) noexcept
{
    // ASCII folds only A to Z. Other code points are found by binary search in kFolds, which
    // lower_bound requires sorted by from; a code point not listed maps to itself.
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    const auto code = static_cast<std::uint32_t> (c);
    const auto* end = std::end (CaseFoldTable::kFolds);
    const auto* at = std::lower_bound (std::begin (CaseFoldTable::kFolds), end, code,
                                       [] (const CaseFoldTable::Fold& f, std::uint32_t v) { return f.from < v; });
    return at != end && at->from == code ? static_cast<juce::juce_wchar> (at->to) : c;
}

namespace
{
    // The next code point of UTF-8 text. A byte that begins no character (a name on disk in
    // another encoding) stands for a lone surrogate, which no key holds.
    juce::juce_wchar nextCodePoint (const unsigned char*& p, const unsigned char* end) noexcept
    {
        const unsigned lead = *p++;
        if (lead < 0x80)
            return static_cast<juce::juce_wchar> (lead);
        // Continuation bytes and bytes 0xf8 and above begin no character; for example, a stray
        // 0x80 gives 0xdc80.
        if (lead < 0xc0 || lead >= 0xf8)
            return static_cast<juce::juce_wchar> (0xdc00 | lead);
        // The lead byte gives the count of continuation bytes. For "é" (0xc3 0xa9): extra is 1,
        // value starts at 0xc3 & 0x1f = 0x03, and then becomes (0x03 << 6) | 0x29 = 0xe9.
        int extra = lead >= 0xf0 ? 3 : (lead >= 0xe0 ? 2 : 1);
        auto value = lead & (0x3fu >> extra);
        // The loop stops at the text's end or at a byte that is no continuation, leaving that byte
        // for the next call, so it never reads past end.
        while (extra-- > 0 && p < end && (*p & 0xc0) == 0x80)
            value = (value << 6) | (*p++ & 0x3fu);
        return static_cast<juce::juce_wchar> (value);
    }

    const unsigned char* bytesOf (std::string_view text) noexcept
    {
        return reinterpret_cast<const unsigned char*> (text.data());
    }
} // namespace

size_t FavouriteKeys::foldedHash (std::string_view utf8) noexcept
{
    size_t hash = 14695981039346656037ull; // FNV-1a over the folded code points
    // Each folded code point is mixed in as one unit, so "Bass" and "bass" hash alike. Unrelated
    // texts may collide as well, which is why otherSpellingsOf confirms with foldAlike.
    for (auto p = bytesOf (utf8), end = p + utf8.size(); p < end;)
    {
        hash ^= static_cast<size_t> (foldCodePoint (nextCodePoint (p, end)));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool FavouriteKeys::foldAlike (std::string_view a, std::string_view b) noexcept
{
    auto p = bytesOf (a), q = bytesOf (b);
    const auto pEnd = p + a.size(), qEnd = q + b.size();
    // Both texts advance one code point per step, so texts of different byte lengths can still
    // fold alike.
    while (p < pEnd && q < qEnd)
        if (foldCodePoint (nextCodePoint (p, pEnd)) != foldCodePoint (nextCodePoint (q, qEnd)))
            return false;
    // Both texts must end together: "pad" against "pads" fails here.
    return p == pEnd && q == qEnd;
}

juce::String FavouriteKeys::fold (const juce::String& key)
{
    // Most keys are ASCII without capitals: those are their own folding, shared as they are.
    const char* bytes = key.toRawUTF8();
    bool same = true;
    // The scan stops at the first byte that is non-ASCII or a capital letter.
    for (const char* b = bytes; *b != 0 && same; ++b)
        same = static_cast<unsigned char> (*b) < 0x80 && !(*b >= 'A' && *b <= 'Z');
    if (same)
        return key;

    std::string out;
    out.reserve (key.getNumBytesAsUTF8());
    // The key is decoded through its own char pointer, each code point folded, and the result
    // encoded as UTF-8 by hand according to its range.
    for (auto p = key.getCharPointer(); !p.isEmpty();)
    {
        const auto c = static_cast<std::uint32_t> (foldCodePoint (p.getAndAdvance()));
        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
            // For example, 0xe9 becomes the bytes 0xc3 0xa9.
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
            // Code points from 0x10000 take four bytes: a lead byte with three bits and three
            // continuation bytes with six bits each.
            out += static_cast<char> (0xf0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
    }
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
} // namespace PresetStore
