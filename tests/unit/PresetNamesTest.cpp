// Names, notes and tags: every user message word for word, the role and mode marks, note cleaning,
// and where a save goes.

#include "PresetTestSupport.h"

#include <thread>

using namespace presettest;

namespace
{
// The dash that separates a name from its role mark, built from explicit UTF-8 bytes so the test
// does not depend on how the source file is encoded.
const juce::String kDash = juce::String::fromUTF8 ("\xe2\x80\x94");
// Builds a role suffix as a space, the dash, a space and the word; for "MID" that is 1 + 3 + 1 + 3
// = 8 UTF-8 bytes, as checked further down.
juce::String role (const char* word) { return " " + kDash + " " + word; }

// One row of the message table: a validator, the text given to it and the exact message expected
// back, where an empty message means the input is accepted.
struct MessageCase
{
    const char* what;
    // Every validator in the table takes the raw text and returns a message, so name, tag,
    // tag-list and note checks share one loop.
    juce::String (*validator) (const juce::String&);
    juce::String input;
    juce::String message;
};

// ASCII only, so the byte count equals the character count, which lets a case sit exactly on a
// byte limit or a character limit.
juce::String sizedName (int bytes) { return juce::String::repeatedString ("n", bytes); }
} // namespace

// Each message is compared in full, so rewording any user-facing text in a validator must be
// matched here.
TEST (PresetMessages, EveryValidatorMessageWordForWord)
{
    using namespace PresetStore;
    // The limit is counted in UTF-8 bytes, not characters, and a role suffix is part of the
    // counted name.
    const juce::String tooLong = "that name is too long (the limit is 232 bytes - a role suffix counts, and accented "
                                 "or emoji characters cost 2-4 bytes each).";
    // Compared as is, spacing included; the save checks below return the same text with its first
    // letter capitalised.
    const juce::String forbidden = "names cannot contain  / \\ : * ? \" < > |";

    // Worked limits: 231 ASCII bytes plus a 2-byte accented letter make 233 bytes, so the name is
    // too long; a tag of 25 characters is 1 over 24, and 24 two-byte letters pass because tags
    // count characters; the 205-character note is trimmed first, so it is 5 over 200; "_temp"
    // followed by hex digits is refused, but "_temp" alone and "_tempo" are accepted.
    const MessageCase cases[] = {
        // names
        { "empty", validateName, "   ", "the name is empty." },
        { "slash", validateName, "a/b", forbidden },
        { "backslash", validateName, "a\\b", forbidden },
        { "dot-dot with slash", validateName, "../x", forbidden },
        { "each forbidden", validateName, "a|b", forbidden },
        { "232 bytes", validateName, sizedName (232), "" },
        { "233 bytes", validateName, sizedName (233), tooLong },
        { "accents cost bytes", validateName, sizedName (231) + juce::String::fromUTF8 ("\xc3\xa9"), tooLong },
        { "tab", validateName, "a\tb", "names cannot contain control characters." },
        { "delete", validateName,
          "a\x7f"
          "b",
          "names cannot contain control characters." },
        { "C1 control", validateName,
          juce::String::fromUTF8 ("a\xc2\x85"
                                  "b"),
          "names cannot contain control characters." },
        { "leading dot", validateName, ".hidden", "a leading dot makes a hidden file the browser cannot show." },
        { "dot dot", validateName, "..", "a leading dot makes a hidden file the browser cannot show." },
        { "trailing dot", validateName, "name.", "names cannot end with a dot." },
        { "an unfinished save's name", validateName, "Warm_temp1a2b",
          "a name ending in _temp and hex digits is kept for unfinished saves, which the browser hides." },
        { "_temp without hex digits", validateName, "Warm_temp", "" },
        { "_tempo is a word", validateName, "Warm_tempo", "" },
        { "reserved", validateName, "con", "that name is reserved on Windows." },
        { "reserved with extension", validateName, "Con.txt", "that name is reserved on Windows." },
        { "reserved before dot", validateName, "CON .preset", "that name is reserved on Windows." },
        { "reserved LPT9", validateName, "lpt9", "that name is reserved on Windows." },
        { "not reserved CONSOLE", validateName, "CONSOLE", "" },
        { "not reserved COM10", validateName, "COM10", "" },
        { "not reserved LPT0", validateName, "LPT0", "" },
        { "blanks around are trimmed", validateName, "  Warm  ", "" },
        { "role suffix", validateName, "Warm" + role ("MID"), "" },
        // tags
        { "empty tag", validateTag, " ", "a tag cannot be empty." },
        { "comma", validateTag, "a,b",
          "a tag cannot contain a comma - the comma is what separates one tag from the next." },
        { "control in tag", validateTag, "a\nb", "a tag cannot contain control characters." },
        { "hash", validateTag, "#warm",
          "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag that "
          "started with one could never be searched for." },
        { "24 characters", validateTag, sizedName (24), "" },
        { "25 characters", validateTag, sizedName (25), "that tag is 1 character too long (the limit is 24)." },
        { "27 characters", validateTag, sizedName (27), "that tag is 3 characters too long (the limit is 24)." },
        { "characters, not bytes", validateTag, juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 24),
          "" },
        // tag lists
        { "13 tags", validateTagList, "a,b,c,d,e,f,g,h,i,j,k,l,m", "that is 13 tags; the limit is 12." },
        { "12 tags", validateTagList, "a,b,c,d,e,f,g,h,i,j,k,l", "" },
        { "no tags", validateTagList, " , ,", "" },
        { "same tag", validateTagList, "Warm, dark, warm",
          "\"warm\" and \"Warm\" are the same tag (case does not make two). Remove one." },
        { "bad tag in list", validateTagList, "ok, #bad",
          "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag that "
          "started with one could never be searched for." },
        // notes
        { "201 characters", noteOverflowMessage, sizedName (201),
          "description is 1 character over; the strip shows 200." },
        { "205 characters", noteOverflowMessage, "  " + sizedName (205) + "  ",
          "description is 5 characters over; the strip shows 200." },
        { "200 characters", noteOverflowMessage, sizedName (200), "" },
    };

    // The case label printed on failure names which row broke.
    for (const auto& c : cases)
        EXPECT_EQ (c.validator (c.input), c.message) << c.what;
}

// The message is chosen by what is now at the path: a missing parent folder, a folder with the
// preset's name, or only the file gone.
TEST (PresetMessages, MissingLoadedPresetIsDescribedByWhatIsThere)
{
    TempDir temp;
    // The "Gone" folder was never created, so the folder message is expected.
    EXPECT_EQ (PresetStore::describeMissingLoadedPreset (temp / "Gone/Warm.T46Preset"),
               "The folder that held the loaded preset was renamed, moved or deleted outside T46. T46 does not guess "
               "which folder it became. Open the preset again, or use SAVE AS.");
    (temp / "Warm.T46Preset").createDirectory();
    // The directory created just above has the preset's name, which gives the second message.
    EXPECT_EQ (PresetStore::describeMissingLoadedPreset (temp / "Warm.T46Preset"),
               "A folder now has the loaded preset's name. The preset file is gone. Use SAVE AS.");
    // The parent folder exists but nothing is at the path, which gives the plain file-gone
    // message.
    EXPECT_EQ (PresetStore::describeMissingLoadedPreset (temp / "Cold.T46Preset"),
               "The loaded preset's file is gone (moved or deleted outside T46). Use SAVE AS.");
}

// nameWithRole strips any trailing role marks and, when the flag is set and the mode is not 0,
// appends the suffix for that mode; noteWithModePrefix does the same with leading "Saved in …
// mode." sentences.
TEST (PresetRoles, NameAndNoteMarksFollowTheMode)
{
    using PresetStore::nameWithRole;
    using PresetStore::noteWithModePrefix;

    // Both stacked marks are stripped, not just the last one, before mode 3's L mark is added.
    EXPECT_EQ (nameWithRole ("Warm" + role ("SIDE") + role ("MID"), true, 3), "Warm" + role ("L"));
    // With the flag off, the marks are only stripped.
    EXPECT_EQ (nameWithRole ("Warm" + role ("SIDE") + role ("MID"), false, 3), "Warm");
    EXPECT_EQ (nameWithRole ("Warm" + role ("MID"), true, 0), "Warm");
    // A name that is only a mark strips to empty and gets no bare mark.
    EXPECT_EQ (nameWithRole (role ("MID"), true, 2), "");
    // Blanks are trimmed around the stem and around the mark; mode 1 writes MID.
    EXPECT_EQ (nameWithRole ("  Warm  " + role ("R") + "  ", true, 1), "Warm" + role ("MID"));
    // Only the exact upper-case words count as marks, so a lower-case one stays part of the name.
    EXPECT_EQ (nameWithRole ("Warm" + role ("mid"), false, 0), "Warm" + role ("mid")) << "letter case counts";
    EXPECT_EQ (PresetStore::roleSuffix (0), "");
    // A mode with no word of its own still gets a visible mark.
    EXPECT_EQ (PresetStore::roleSuffix (7), role ("NONE"));
    EXPECT_EQ (role ("MID").getNumBytesAsUTF8(), 8u);

    // Every leading mode sentence is removed before the one for mode 4 is written.
    EXPECT_EQ (noteWithModePrefix ("Saved in MID mode. Saved in SIDE mode. Bright", true, 4),
               "Saved in R mode. Bright");
    // On an empty note the prefix stands alone, with no trailing blank.
    EXPECT_EQ (noteWithModePrefix ("", true, 4), "Saved in R mode.");
    EXPECT_EQ (noteWithModePrefix ("  Saved in L mode.  Bright ", false, 2), "Bright");
    EXPECT_EQ (noteWithModePrefix ("Saved in L mode. Bright", true, 0), "Bright");
    // Only leading mode sentences count; one later in the note is kept as ordinary text.
    EXPECT_EQ (noteWithModePrefix ("Bright. Saved in L mode.", true, 1), "Saved in MID mode. Bright. Saved in L mode.");

    // Applying either twice gives what applying it once gives, for every mode and flag.
    const juce::String names[] = { "Warm",
                                   "  Warm ",
                                   "Warm" + role ("MID"),
                                   role ("SIDE"),
                                   "",
                                   kDash + " MID",
                                   "Warm" + role ("L") + role ("R") + "  ",
                                   "Warm  " + role ("MID") };
    // These include a prefix with no space before the text and a mode sentence at the end, to test
    // where stripping stops.
    const juce::String notes[] = { "",
                                   "Bright",
                                   "Saved in MID mode.",
                                   "Saved in SIDE mode. Saved in L mode. x",
                                   "  Saved in R mode.Bright  ",
                                   "x Saved in MID mode." };
    // Covers both flag values and modes 0 to 4: a second application must change nothing.
    for (const bool flag : { false, true })
        for (int mode = 0; mode <= 4; ++mode)
        {
            for (const auto& n : names)
            {
                const auto once = nameWithRole (n, flag, mode);
                EXPECT_EQ (nameWithRole (once, flag, mode), once) << n << " " << mode;
                // A mark written for any other mode is replaced rather than stacked, so re-saving
                // in a new mode never piles up marks.
                for (int other = 0; other <= 4; ++other)
                    EXPECT_EQ (nameWithRole (nameWithRole (n, true, other), flag, mode), once) << n;
            }
            for (const auto& n : notes)
            {
                const auto once = noteWithModePrefix (n, flag, mode);
                EXPECT_EQ (noteWithModePrefix (once, flag, mode), once) << n << " " << mode;
                // The inner call uses modes 1 to 4, each of which writes a prefix; mode 0 only
                // strips, as checked above.
                for (int other = 1; other <= 4; ++other)
                    EXPECT_EQ (noteWithModePrefix (noteWithModePrefix (n, true, other), flag, mode), once) << n;
            }
        }
}

// sanitiseNote trims, deletes control and invisible format characters, and caps the note at 1024
// UTF-8 bytes without splitting a character.
TEST (PresetNotes, CleaningDropsInvisibleCharactersAndCutsAtWholeCharacters)
{
    const auto clean = [] (const char* utf8) { return PresetStore::sanitiseNote (juce::String::fromUTF8 (utf8)); };
    // Newlines and tabs are deleted, not turned into blanks, so the words around them join.
    EXPECT_EQ (clean ("  line one\nline\ttwo\r  "), "line oneline"
                                                    "two");
    // Each invisible sequence between the letters is removed, leaving only the letters.
    EXPECT_EQ (clean ("a\x7f"
                      "b\xc2\x80"
                      "c\xd8\x9c"
                      "d\xe2\x80\x8e"
                      "e\xe2\x80\xae"
                      "f\xe2\x81\xa6"
                      "g\xef\xbb\xbf"
                      "h"),
               "abcdefgh");
    // Visible non-ASCII text, including multi-byte characters, passes unchanged.
    EXPECT_EQ (clean ("keep \xe2\x80\x94 \xc3\xa9 \xf0\x9f\x8e\xb8"),
               juce::String::fromUTF8 ("keep \xe2\x80\x94 \xc3\xa9 \xf0\x9f\x8e\xb8"));

    // 1023 ASCII bytes and a 2-byte character: the character does not fit and is cut whole.
    const auto longNote = sizedName (1023) + juce::String::fromUTF8 ("\xc3\xa9") + "tail";
    // 1023 bytes plus the 2-byte letter would be 1025, over the cap, so the letter is dropped
    // whole and everything after it too.
    const auto cut = PresetStore::sanitiseNote (longNote);
    EXPECT_EQ (cut, sizedName (1023));
    // 1022 + 2 = 1024 bytes fits exactly, so the letter stays and only the text after it is cut.
    EXPECT_EQ (PresetStore::sanitiseNote (sizedName (1022) + juce::String::fromUTF8 ("\xc3\xa9") + "x"),
               sizedName (1022) + juce::String::fromUTF8 ("\xc3\xa9"));
}

TEST (PresetTags, SplitAndNormaliseReadEachOtherBack)
{
    // Splitting trims each piece and drops empty ones made by leading, trailing or doubled commas.
    EXPECT_EQ (PresetStore::splitTags (",warm, ,dark,"), juce::StringArray ({ "warm", "dark" }));
    // Case differences are kept here, and quotes give no escaping: a quoted comma still splits.
    EXPECT_EQ (PresetStore::splitTags ("Warm, warm ,\"a,b\""), juce::StringArray ({ "Warm", "warm", "\"a", "b\"" }));
    // Normalising trims, drops empties, splits an entry that holds a comma and joins with a comma
    // and a blank.
    EXPECT_EQ (PresetStore::normaliseTags ({ "warm", " dark", "", "tape,hiss" }), "warm, dark, tape, hiss");
    EXPECT_EQ (PresetStore::normaliseTags ({}), "");
    const juce::StringArray list { " x ", "y,,z", "" };
    // Splitting a normalised list gives back the clean tags: " x " becomes x, "y,,z" becomes y and
    // z, and the empty entry goes.
    EXPECT_EQ (PresetStore::splitTags (PresetStore::normaliseTags (list)), juce::StringArray ({ "x", "y", "z" }));
}

//==============================================================================
namespace
{
class SaveTargets : public BankTest
{
protected:
    // Milliseconds, passed to checkSaveTarget as the time remembered when the preset was loaded.
    static juce::int64 modTime (const juce::File& f) { return f.getLastModificationTime().toMilliseconds(); }
};
} // namespace

TEST_F (SaveTargets, SaveAs)
{
    const auto folder = inBank ("Factory");
    const auto loaded = makePreset ("Factory/Bright.T46Preset");
    makePreset ("Factory/Taken.T46Preset");

    // The blanks are trimmed from the file name, and a SAVE AS never sets a rename source.
    auto r = PresetStore::checkSaveTarget (loaded, modTime (loaded), folder, true, "  New  ");
    EXPECT_EQ (r.target, inBank ("Factory/New.T46Preset")) << "the file takes the trimmed name";
    EXPECT_EQ (r.renameFrom, juce::File());
    EXPECT_EQ (r.message, "");

    // A SAVE AS onto the loaded preset's own file is refused and sent to SAVE.
    r = PresetStore::checkSaveTarget (loaded, modTime (loaded), folder, true, "Bright");
    EXPECT_EQ (r.message, "That IS the loaded preset. Use SAVE.");
    EXPECT_EQ (r.target, juce::File());

    // An empty file and time 0 stand for nothing loaded; a name taken in the folder is refused.
    r = PresetStore::checkSaveTarget ({}, 0, folder, true, "Taken");
    EXPECT_EQ (r.message, "\"Taken\" is taken here. Pick another name, or rename the other one first.");
    EXPECT_EQ (r.target, juce::File());

    // The validator's message comes back with its first letter capitalised.
    r = PresetStore::checkSaveTarget ({}, 0, folder, true, ".hidden");
    EXPECT_EQ (r.message, "A leading dot makes a hidden file the browser cannot show.");
    EXPECT_EQ (r.target, juce::File());

    // The bank root itself is an allowed destination folder.
    r = PresetStore::checkSaveTarget ({}, 0, root, true, "Top");
    EXPECT_EQ (r.target, inBank ("Top.T46Preset"));

    TempDir outside;
    // A folder outside the bank gives no target, whatever the name.
    r = PresetStore::checkSaveTarget ({}, 0, outside.path(), true, "Escape");
    EXPECT_EQ (r.target, juce::File());
    EXPECT_EQ (r.message, "That folder is not inside the preset bank. Pick a folder in the bank.");
}

TEST_F (SaveTargets, SaveOverTheLoadedPreset)
{
    const auto loaded = makePreset ("Factory/Bright.T46Preset");
    const auto t = modTime (loaded);
    makePreset ("Factory/Taken.T46Preset");

    // SAVE needs a loaded file; the folder given is not used in its place.
    auto r = PresetStore::checkSaveTarget ({}, 0, inBank ("Factory"), false, "Bright");
    EXPECT_EQ (r.message, "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).");

    // The same name overwrites in place, with nothing to rename.
    r = PresetStore::checkSaveTarget (loaded, t, {}, false, "Bright");
    EXPECT_EQ (r.target, loaded);
    EXPECT_EQ (r.renameFrom, juce::File());
    EXPECT_EQ (r.message, "");

    // A new name targets the loaded file's folder and sets renameFrom, so the caller writes the
    // new file and removes the old name.
    r = PresetStore::checkSaveTarget (loaded, t, {}, false, "Brighter");
    EXPECT_EQ (r.target, inBank ("Factory/Brighter.T46Preset"));
    EXPECT_EQ (r.renameFrom, loaded);

    // Both target and renameFrom are empty, so the caller has nothing to act on.
    r = PresetStore::checkSaveTarget (loaded, t, {}, false, "Taken");
    EXPECT_EQ (r.message, "Renaming to \"Taken\" would overwrite an existing preset. Rename or delete it first.");
    EXPECT_EQ (r.target, juce::File());
    EXPECT_EQ (r.renameFrom, juce::File());

    r = PresetStore::checkSaveTarget (loaded, t, {}, false, "bad/name");
    EXPECT_EQ (r.message, "Names cannot contain  / \\ : * ? \" < > |");

    // Changed on disk since loading: refused; with no remembered time the test is skipped.
    ASSERT_TRUE (loaded.setLastModificationTime (juce::Time (t + 5000)));
    // The file's time was moved 5 seconds past the remembered one, so the save is refused.
    r = PresetStore::checkSaveTarget (loaded, t, {}, false, "Bright");
    EXPECT_EQ (r.message, "Changed on disk since you loaded it (another instance, or the file manager). Reload it, "
                          "or use SAVE AS.");
    EXPECT_EQ (r.target, juce::File());
    // A remembered time of 0 skips the changed-on-disk check.
    r = PresetStore::checkSaveTarget (loaded, 0, {}, false, "Bright");
    EXPECT_EQ (r.target, loaded);

    // The startup Default is never renamed: a new file is written beside it.
    const auto def = makePreset ("Default.T46Preset");
    // Saving over Default under a new name gives a new file beside it, with no renameFrom.
    r = PresetStore::checkSaveTarget (def, modTime (def), {}, false, "My Start");
    EXPECT_EQ (r.target, inBank ("My Start.T46Preset"));
    EXPECT_EQ (r.renameFrom, juce::File());
}

TEST_F (SaveTargets, SaveOverAPresetThatVanishedOrChangedCase)
{
    const auto loaded = makePreset ("Factory/Warm.T46Preset");
    const auto t = modTime (loaded);

    // Renamed on disk only in letter case: on this case-sensitive file system the file is gone.
    ASSERT_TRUE (loaded.moveFileTo (inBank ("Factory/warm.T46Preset")));
    // The loaded path no longer exists under its exact case, so this is the file-gone message.
    auto r = PresetStore::checkSaveTarget (loaded, t, {}, false, "Warm");
    EXPECT_EQ (r.message, "The loaded preset's file is gone (moved or deleted outside T46). Use SAVE AS.");
    // nameOnDisk matches without regard to case and reports the entry's real name.
    EXPECT_EQ (PresetStore::nameOnDisk (loaded), "warm.T46Preset");

    inBank ("Factory").deleteRecursively();
    // With the folder gone too, the message switches to the folder one.
    r = PresetStore::checkSaveTarget (loaded, t, {}, false, "Warm");
    EXPECT_TRUE (r.message.startsWith ("The folder that held the loaded preset was renamed"));
    EXPECT_EQ (r.target, juce::File());
}

TEST_F (SaveTargets, NameOnDiskAndChangedOnDisk)
{
    const auto f = makePreset ("Warm.T46Preset");
    EXPECT_EQ (PresetStore::nameOnDisk (f), "Warm.T46Preset");
    // A lookup in a different case still returns the name as stored.
    EXPECT_EQ (PresetStore::nameOnDisk (inBank ("WARM.T46Preset")), "Warm.T46Preset");
    // Empty when no entry matches at all.
    EXPECT_EQ (PresetStore::nameOnDisk (inBank ("Cold.T46Preset")), "");

    const auto t = modTime (f);
    // Time 0 means no remembered time, so the file never counts as changed.
    EXPECT_FALSE (PresetStore::changedOnDisk (f, 0));
    EXPECT_FALSE (PresetStore::changedOnDisk (f, t));
    // A file 1000 ms newer than the remembered time counts as changed.
    EXPECT_TRUE (PresetStore::changedOnDisk (f, t - 1000));
}
