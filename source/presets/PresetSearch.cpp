/*
 * Folds text so that search ignores letter case, accents and typographic variants; splits a query
 * into folded words; and matches one word against a preset's folded text or its tags.
 * foldForSearch lower-cases ASCII, maps letters in 0x00c0..0x017f to base letters through a table
 * built at compile time, and turns typographic quotes, dashes, the minus sign and special spaces
 * into ASCII. Everything else in the BMP goes through towlower. splitSearchWords folds the query
 * itself, so the haystack and tags given to matchesQueryWord must be folded the same way for any
 * match to be found.
 */
#include "presets/PresetStoreInternal.h"

#include <array>
#include <cwctype>

namespace PresetStore
{
namespace
{
    // The table covers exactly the code points from kTableFirst to kTableLast inclusive.
    constexpr juce::juce_wchar kTableFirst = 0x00c0;
    constexpr juce::juce_wchar kTableLast = 0x017f;

    // Base letter of every Latin-1 and Latin Extended-A letter (0 = keep the character). The few
    // letters that fold to two (ß, Æ, Œ) are handled before the table is consulted.
    using BaseLetterTable = std::array<char, kTableLast - kTableFirst + 1>;

    // Built at compile time. A code point in no range stays 0 and is kept unchanged; for example,
    // 0x00d7 lies between the 'o' ranges and is not changed.
    constexpr BaseLetterTable makeBaseLetterTable()
    {
        BaseLetterTable t {};
        // Both ends of each range are inclusive. Upper- and lower-case forms map to the same
        // lower-case letter, so the lookup also lower-cases.
        const auto set = [&t] (juce::juce_wchar from, juce::juce_wchar to, char letter)
        {
            for (auto c = from; c <= to; ++c)
                t[static_cast<size_t> (c - kTableFirst)] = letter;
        };

        set (0x00c0, 0x00c5, 'a'), set (0x00e0, 0x00e5, 'a'), set (0x0100, 0x0105, 'a');
        set (0x00c7, 0x00c7, 'c'), set (0x00e7, 0x00e7, 'c'), set (0x0106, 0x010d, 'c');
        set (0x00d0, 0x00d0, 'd'), set (0x00f0, 0x00f0, 'd'), set (0x010e, 0x0111, 'd');
        set (0x00c8, 0x00cb, 'e'), set (0x00e8, 0x00eb, 'e'), set (0x0112, 0x011b, 'e');
        set (0x011c, 0x0123, 'g');
        set (0x0124, 0x0127, 'h');
        set (0x00cc, 0x00cf, 'i'), set (0x00ec, 0x00ef, 'i'), set (0x0128, 0x0131, 'i');
        set (0x0132, 0x0135, 'j');
        set (0x0136, 0x0138, 'k');
        set (0x0139, 0x0142, 'l');
        set (0x00d1, 0x00d1, 'n'), set (0x00f1, 0x00f1, 'n'), set (0x0143, 0x014b, 'n');
        set (0x00d2, 0x00d6, 'o'), set (0x00d8, 0x00d8, 'o'), set (0x00f2, 0x00f6, 'o'), set (0x00f8, 0x00f8, 'o');
        set (0x014c, 0x0151, 'o');
        set (0x0154, 0x0159, 'r');
        set (0x015a, 0x0161, 's'), set (0x017f, 0x017f, 's');
        set (0x00de, 0x00de, 't'), set (0x00fe, 0x00fe, 't'), set (0x0162, 0x0167, 't');
        set (0x00d9, 0x00dc, 'u'), set (0x00f9, 0x00fc, 'u'), set (0x0168, 0x0173, 'u');
        set (0x0174, 0x0175, 'w');
        set (0x00dd, 0x00dd, 'y'), set (0x00fd, 0x00fd, 'y'), set (0x00ff, 0x00ff, 'y'), set (0x0176, 0x0178, 'y');
        set (0x0179, 0x017e, 'z');
        return t;
    }

    constexpr BaseLetterTable kBaseLetters = makeBaseLetterTable();

    // Only these four break words; other spaces were already turned into ' ' during folding.
    bool isWordBreak (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

juce::String foldForSearch (const juce::String& text)
{
    juce::String out;
    // The 8 spare bytes leave room for the ligatures that grow from one character to two.
    out.preallocateBytes (static_cast<size_t> (text.getNumBytesAsUTF8()) + 8);

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x80)
        {
            // Only A to Z change, by +32 to their lower-case form; every other ASCII character is
            // copied as it is.
            out += (c >= 'A' && c <= 'Z') ? static_cast<juce::juce_wchar> (c + 32) : c;
            continue;
        }

        switch (c)
        {
        case 0x00df:
            out += "ss";
            continue;
        case 0x00c6:
        case 0x00e6:
            out += "ae";
            continue;
        case 0x0152:
        case 0x0153:
            out += "oe";
            continue;
        default:
            break;
        }

        // For example, 0x00e9 lies in 0x00e8..0x00eb and folds to 'e'.
        if (c >= kTableFirst && c <= kTableLast)
        {
            const char base = kBaseLetters[static_cast<size_t> (c - kTableFirst)];
            out += base != 0 ? static_cast<juce::juce_wchar> (base) : c;
            continue;
        }

        switch (c)
        {
        case 0x2018:
        case 0x2019:
        case 0x201b:
            out += '\'';
            continue;
        case 0x201c:
        case 0x201d:
        case 0x201e:
            out += '"';
            continue;
        case 0x2212:
            out += '-';
            continue;
        case 0x00a0:
        case 0x2007:
        case 0x202f:
            out += ' ';
            continue;
        default:
            break;
        }
        // Every code point from 0x2010 to 0x2015 becomes an ASCII hyphen.
        if (c >= 0x2010 && c <= 0x2015)
        {
            out += '-';
            continue;
        }

        // Code points above 0xffff are copied as they are; only the BMP goes through towlower.
        if (c <= 0xffff)
            out += static_cast<juce::juce_wchar> (std::towlower (static_cast<wint_t> (c)));
        else
            out += c;
    }
    return out;
}

// For example, "  Warm\tPAD " gives ["warm", "pad"], and "#Bass" gives ["#bass"].
juce::StringArray splitSearchWords (const juce::String& query)
{
    const auto folded = foldForSearch (query);

    juce::StringArray words;
    auto p = folded.getCharPointer();
    auto start = p;
    for (;;)
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        // The terminating zero closes the last word, so a query that does not end in a blank still
        // keeps its final word.
        if (c == 0 || isWordBreak (c))
        {
            const auto word = juce::String (start, here).trim();
            if (word.isNotEmpty())
                words.add (word);
            if (c == 0)
                break;
            start = p;
        }
    }
    return words;
}

// A word that starts with '#' is matched as a substring of any tag, so "#war" finds the tag
// "warm". Any other word is matched as a substring of the haystack. All three inputs must already
// be folded.
bool matchesQueryWord (const juce::String& foldedWord, const juce::String& haystack,
                       const juce::StringArray& foldedTags)
{
    if (foldedWord.startsWithChar ('#'))
    {
        const auto wanted = foldedWord.substring (1);
        for (const auto& tag : foldedTags)
            if (tag.contains (wanted))
                return true;
        return false;
    }
    return haystack.contains (foldedWord);
}
} // namespace PresetStore
