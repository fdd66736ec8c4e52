// Search folding, query splitting and word matching.

#include "PresetTestSupport.h"

#include <clocale>
#include <string>

namespace
{
// The literals in this file hold UTF-8 bytes. Building a juce::String straight from a char* would
// not read them as UTF-8, so every input and expected string goes through fromUTF8.
juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

// Folding of characters outside the table follows the process locale; pin one for the test.
class PinnedLocale
{
public:
    // Records the current LC_CTYPE name before switching, so the destructor can put it back. If
    // the query gives null, "C" is restored instead.
    explicit PinnedLocale (const char* name)
    {
        // Passing nullptr only queries. The name is copied at once because a later setlocale call
        // may overwrite the storage it points to.
        if (const char* old = std::setlocale (LC_CTYPE, nullptr))
            previous = old;
        // Stays false when the named locale is not installed. A failed setlocale leaves LC_CTYPE
        // as it was.
        active = std::setlocale (LC_CTYPE, name) != nullptr;
    }
    ~PinnedLocale() { std::setlocale (LC_CTYPE, previous.c_str()); }
    bool isActive() const { return active; }

private:
    std::string previous { "C" };
    bool active = false;
};
} // namespace

// Pairs such as "\xc3\xb8" "bing" are split into adjacent literals because a hex escape keeps
// eating hex digits. Written as one literal, the 'b' of "bing" would become part of the escape.
TEST (SearchFolding, ExamplesFoldToPlainLowerCase)
{
    const std::pair<const char*, const char*> cases[] = {
        { "\xc3\x86r\xc3\xb8sk\xc3\xb8"
          "bing",
          "aeroskobing" }, // Ærøskøbing
        { "Stra\xc3\x9f"
          "e",
          "strasse" },                    // Straße
        { "\xc5\x92uvre", "oeuvre" },     // Œuvre
        { "\xc4\xb2ssel", "jssel" },      // Ĳssel
        { "\xc3\x9e\xc3\xb3rr", "torr" }, // Þórr
        { "\xe2\x80\x9cWarm\xe2\x80\x9d \xe2\x80\x93 Tape", "\"warm\" - tape" },
        { "2\xc3\x97 \xc3\xb7", "2\xc3\x97 \xc3\xb7" }, // × and ÷ stay
        { "a\xc2\xa0"
          "b\xe2\x80\xaf"
          "c\xe2\x80\x87"
          "d",
          "a b c d" }, // no-break spaces
        { "it\xe2\x80\x99s \xe2\x80\x98q\xe2\x80\x9b", "it's 'q'" },
        { "\xe2\x80\x9equote\xe2\x80\x9d", "\"quote\"" },
        { "\xe2\x80\x90\xe2\x80\x91\xe2\x80\x92\xe2\x80\x94\xe2\x80\x95\xe2\x88\x92", "------" },
        { "GUITAR \xf0\x9f\x8e\xb8", "guitar \xf0\x9f\x8e\xb8" },         // above U+FFFF: unchanged
        { "\xc5\xbf\xc3\xbf\xc5\xb8\xc4\xb0\xc4\xb1\xc4\xb8", "syyiik" }, // ſ ÿ Ÿ İ ı ĸ
        { "MiXeD 123 !?", "mixed 123 !?" },
        { "", "" },
    };
    // Streaming the raw input names the failing case in the test output.
    for (const auto& [input, folded] : cases)
        EXPECT_EQ (PresetStore::foldForSearch (u8 (input)), u8 (folded)) << input;
}

// Sweeps every code point from U+00C0 to U+017F. Each must fold to one or more ASCII lower-case
// letters, except the two symbols below.
TEST (SearchFolding, EveryTableLetterFoldsToAsciiOrStays)
{
    for (juce::juce_wchar c = 0xc0; c <= 0x17f; ++c)
    {
        const auto folded = PresetStore::foldForSearch (juce::String::charToString (c));
        // These two are the multiplication and division signs, which must come back unchanged.
        if (c == 0xd7 || c == 0xf7)
            EXPECT_EQ (folded, juce::String::charToString (c));
        else
        {
            // ASSERT rather than EXPECT, because an empty result would leave the inner loop
            // nothing to check and pass silently.
            ASSERT_TRUE (folded.isNotEmpty());
            for (auto p = folded.getCharPointer(); !p.isEmpty();)
            {
                const auto f = p.getAndAdvance();
                EXPECT_TRUE (f >= 'a' && f <= 'z') << "U+" << juce::String::toHexString (static_cast<int> (c));
            }
        }
    }
}

// Letters outside the folding table are only lower-cased, by the process locale. The test skips
// where C.UTF-8 is missing rather than fail.
TEST (SearchFolding, OtherLettersFollowThePinnedLocale)
{
    PinnedLocale locale ("C.UTF-8");
    if (!locale.isActive())
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";

    EXPECT_EQ (PresetStore::foldForSearch (u8 ("\xce\xa9\xce\x94 \xd0\x96\xd0\x91")),
               u8 ("\xcf\x89\xce\xb4 \xd0\xb6\xd0\xb1"));
    // U+201A and U+201F are not quotes here: they only pass through lower-casing.
    EXPECT_EQ (PresetStore::foldForSearch (u8 ("\xe2\x80\x9a\xe2\x80\x9f")), u8 ("\xe2\x80\x9a\xe2\x80\x9f"));
}

// Splitting happens at any blank, including tab, CR, LF and a no-break space. Each word is folded,
// and repeats and their order are kept.
TEST (SearchWords, SplitAtBlanksAndFolded)
{
    EXPECT_EQ (PresetStore::splitSearchWords ("  Warm\tBASS  warm "), juce::StringArray ({ "warm", "bass", "warm" }));
    EXPECT_TRUE (PresetStore::splitSearchWords (" \t\r\n ").isEmpty());
    // Quotes and '#' stay attached to their words; only the blank between them splits.
    EXPECT_EQ (PresetStore::splitSearchWords (u8 ("\"Tape\xc2\xa0Hiss\" #Vin")),
               juce::StringArray ({ "\"tape", "hiss\"", "#vin" }));
    EXPECT_EQ (PresetStore::splitSearchWords ("a\r\nb"), juce::StringArray ({ "a", "b" }));
}

// A word starting with '#' is looked for as a substring of the tags only, so "#arm" finds "warm"
// while "#tape" ignores the haystack. A bare "#" matches only when there is at least one tag. A
// plain word is a substring test on the haystack, so "sounds" fails against "sound".
TEST (SearchWords, HashWordsSearchTagsOnly)
{
    const juce::String vintageHaystack = "old tape  a vintage sound";
    const juce::StringArray vintageTags { "vintage", "warm" };
    const juce::String nameOnlyHaystack = "vinyl crackle";

    struct Case
    {
        const char* word;
        // Held by reference, so the named haystacks above must outlive the table; they share its
        // scope.
        const juce::String& haystack;
        juce::StringArray tags;
        bool matches;
    };
    const Case cases[] = {
        { "#vin", vintageHaystack, vintageTags, true },   { "#vin", nameOnlyHaystack, {}, false },
        { "vin", vintageHaystack, vintageTags, true },    { "vin", nameOnlyHaystack, {}, true },
        { "#", vintageHaystack, vintageTags, true },      { "#", nameOnlyHaystack, {}, false },
        { "#tape", vintageHaystack, vintageTags, false }, { "#arm", vintageHaystack, vintageTags, true },
        { "sound", vintageHaystack, {}, true },           { "sounds", vintageHaystack, {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetStore::matchesQueryWord (c.word, c.haystack, c.tags), c.matches) << c.word;
}
