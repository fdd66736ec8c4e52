/*
 * Builds the preset bank's search index from a folder tree and checks what comes out. A
 * fingerprint walk sums a hash of each visible path plus its file time; the tests compare it with
 * an independent reference sum written here. The fixture keeps a temporary "Presets" root, and an
 * "Elsewhere" folder that symbolic links can point at. Index builds can be given a previous index
 * and a read budget, and the tests count reads by how far the budget falls. Later tests drive the
 * poll thread through a recording owner, whose calls arrive on the message thread.
 */
#include "presets/BankIndex.h"
#include "presets/BankListing.h"
#include "presets/BankPollThread.h"
#include "presets/PresetStore.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>

namespace fs = std::filesystem;

namespace
{
// Lets tests write paths as `root / "Amps/Warm.T46Preset"`; the relative path may hold slashes,
// and `getChildFile` resolves them into subfolders.
juce::File operator/ (const juce::File& folder, const char* relativePath) { return folder.getChildFile (relativePath); }

// Whole seconds, so setting and reading the time back loses nothing when the fingerprint truncates
// to seconds.
constexpr juce::int64 kBaseTimeSeconds = 1'600'000'000; // a fixed, whole-second file time

// JUCE times are in milliseconds, hence the factor of 1000; a failed set stops the calling test at
// once.
void setTimeSeconds (const juce::File& f, juce::int64 seconds)
{
    ASSERT_TRUE (f.setLastModificationTime (juce::Time (seconds * 1000))) << f.getFullPathName();
}

// Saves a real preset through the store, with one fixed parameter value, so the index can read its
// note and tags; missing parent folders are created first.
void writePreset (const juce::File& file, const juce::String& note = {}, const juce::StringArray& tags = {})
{
    file.getParentDirectory().createDirectory();
    // The snapshot's name comes from the file name, so the saved name and the path agree.
    ProcessorSnapshot s;
    s.name = file.getFileNameWithoutExtension();
    s.note = note;
    s.tags = tags;
    s.values["kv_t46_bass_s"] = 0.25f;
    ASSERT_TRUE (PresetStore::savePreset (file, s)) << file.getFullPathName();
}

// Writes raw bytes unchanged, for crafted files and for fast copies of one saved preset.
void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (data, size)) << file.getFullPathName();
}

void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// Test-side fingerprint: h = 101 h + c over the path's code points (decoded here from the UTF-8 bytes),
// plus the lstat time in whole seconds times 1000, for every visible non-link child, recursively.
std::uint64_t pathHash (const std::string& utf8)
{
    // Worked example: "ab" gives 0 * 101 + 97 = 97, then 97 * 101 + 98 = 9895; the sum wraps
    // modulo 2^64 on long paths.
    std::uint64_t h = 0;
    for (size_t i = 0; i < utf8.size();)
    {
        const auto b = static_cast<unsigned char> (utf8[i]);
        std::uint32_t c = b;
        int extra = 0;
        // The lead byte picks how many continuation bytes follow and keeps only its payload bits;
        // any other byte, including a stray continuation byte, counts as its own value.
        if (b >= 0xf0)
            c = b & 0x07u, extra = 3;
        else if (b >= 0xe0)
            c = b & 0x0fu, extra = 2;
        else if (b >= 0xc0)
            c = b & 0x1fu, extra = 1;
        ++i;
        // Each continuation byte adds six bits, e.g. lead 0xC4 then 0x80 gives (4 << 6) | 0 = 256;
        // a sequence cut short at the string's end keeps the bits read so far.
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char> (utf8[i]) & 0x3fu);
        h = 101 * h + c;
    }
    return h;
}

// Adds the terms in any order, so the result does not depend on the order in which
// `directory_iterator` yields children; only children are counted, never the folder passed in.
std::uint64_t referenceFingerprint (const fs::path& folder)
{
    std::uint64_t sum = 0;
    for (const auto& child : fs::directory_iterator (folder))
    {
        const auto name = child.path().filename().string();
        // Names starting with '.' and symbolic links are skipped before `lstat`, so nothing under
        // a hidden folder or reached through a link is ever visited.
        if (name.empty() || name[0] == '.' || child.is_symlink())
            continue;
        struct stat info
        {
        };
        // A child that vanishes or cannot be stat'ed between listing and `lstat` is left out
        // rather than failing the reference.
        if (lstat (child.path().c_str(), &info) != 0)
            continue;
        // `st_mtime` is whole seconds, so sub-second changes never move the sum; file contents are
        // not part of it at all.
        sum += pathHash (child.path().string()) + static_cast<std::uint64_t> (info.st_mtime) * 1000u;
        // Folders add their own term and then their children's sum.
        if (S_ISDIR (info.st_mode))
            sum += referenceFingerprint (child.path());
    }
    return sum;
}

// With no thread, index, previous index or budget, the walk only sums the fingerprint and reads no
// file; `root` is passed for both folder arguments.
juce::int64 fingerprintOnly (const juce::File& root)
{
    return walkBank (root, root, nullptr, nullptr, nullptr, nullptr);
}

// A juce::Thread that is never started, only told to stop: what the walk sees once the owner stops it.
struct IdleThread : juce::Thread
{
    // Never started: the tests only call `signalThreadShouldExit`, after which
    // `threadShouldExit()` reports true to the walk.
    IdleThread() : juce::Thread ("idle") {}
    void run() override {}
};

// Paths relative to `root`, with forward slashes on the POSIX systems these tests use `lstat` and
// `mkfifo` on.
juce::StringArray namesOf (const juce::Array<juce::File>& files, const juce::File& root)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getRelativePathFrom (root));
    return names;
}

// Each test gets a fresh temporary folder, so files written by one test never reach another.
class BankIndexTest : public testing::Test
{
protected:
    TempDir temp;
    juce::File root = temp / "Presets";
    juce::File outside = temp / "Elsewhere";

    void SetUp() override
    {
        root.createDirectory();
        outside.createDirectory();
    }

    // `EXPECT_TRUE` rather than `ASSERT_TRUE`, because an assertion cannot return a value; a
    // failed build still hands back the (possibly empty) index.
    std::shared_ptr<BankIndex> build (const BankIndex* previous = nullptr, int budget = kBankReadBudgetPerWalk)
    {
        auto index = std::make_shared<BankIndex>();
        EXPECT_TRUE (buildIndex (root, nullptr, *index, previous, budget));
        return index;
    }

    // Reads a walk makes: the budget counts down once per file read.
    int readsOfWalk (const BankIndex* previous)
    {
        // The scratch index is thrown away; only the drop in the budget is kept.
        BankIndex scratch;
        // Far more than any test writes, so the budget never runs out and the difference is the
        // exact read count.
        int budget = 1'000'000;
        walkBank (root, root, nullptr, &scratch, previous, &budget);
        return 1'000'000 - budget;
    }

    // Relative names in the index's row order, which the ordering tests compare against expected
    // lists.
    juce::StringArray indexedNames (const BankIndex& index) const
    {
        juce::StringArray names;
        for (const auto& e : index.entries)
            names.add (juce::File (e.path).getRelativePathFrom (root));
        return names;
    }
};
} // namespace

//==============================================================================
// Fingerprint

TEST_F (BankIndexTest, FingerprintMatchesReferenceSumAndSkipsHiddenAndLinks)
{
    // The bank mixes everything the walk must weigh: a non-ASCII name, a non-preset file, a
    // write's temporary name, a hidden folder and file, and links to a folder and a file outside.
    writePreset (root / "Default.T46Preset");
    writePreset (root.getChildFile (juce::String::fromUTF8 (u8"Wärme/Ωmega.T46Preset")));
    writeText (root / "Amps/readme.txt", "not a preset");
    writePreset (root / "Amps/Warm_temp3f2a.T46Preset");
    writePreset (root / ".hidden/Secret.T46Preset");
    writePreset (root / ".x.T46Preset");
    writePreset (outside / "Far.T46Preset");
    fs::create_directory_symlink (outside.getFullPathName().toStdString(),
                                  (root / "Linked").getFullPathName().toStdString());
    fs::create_symlink ((outside / "Far.T46Preset").getFullPathName().toStdString(),
                        (root / "LinkedFile.T46Preset").getFullPathName().toStdString());

    // Computed independently of `walkBank`, so both must agree on what is visible and on how paths
    // and times are hashed.
    const auto expected = static_cast<juce::int64> (referenceFingerprint (root.getFullPathName().toStdString()));
    EXPECT_EQ (fingerprintOnly (root), expected);
    // A full build reports the same fingerprint as the fingerprint-only walk.
    EXPECT_EQ (build()->fingerprint, expected);

    // Same sum without the links, the hidden entries and everything under them.
    (root / "Linked").deleteFile();
    (root / "LinkedFile.T46Preset").deleteFile();
    (root / ".hidden").deleteRecursively();
    (root / ".x.T46Preset").deleteFile();
    // Deleting entries moved the root's time; putting it back and still getting `expected` shows
    // that the removed entries never added anything to the sum.
    setTimeSeconds (root, kBaseTimeSeconds); // the root's own time never counts
    EXPECT_EQ (fingerprintOnly (root), expected);
}

// One parameterised case: its name, the change it makes to the bank, and whether the fingerprint
// must move.
struct FingerprintChange
{
    const char* name;
    std::function<void (const juce::File& root, const juce::File& outside)> apply;
    bool changes;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo (const FingerprintChange& change, std::ostream* os) { *os << change.name; }

class FingerprintChanges : public BankIndexTest, public testing::WithParamInterface<FingerprintChange>
{
protected:
    // Pins every folder and file time a case might disturb, so a case changes the sum only through
    // what it adds, renames or touches.
    void pinTimes()
    {
        // The "rename" case moves Warm away, so it is pinned only while it exists.
        if ((root / "Amps/Warm.T46Preset").exists())
            setTimeSeconds (root / "Amps/Warm.T46Preset", kBaseTimeSeconds);
        setTimeSeconds (root / "Amps", kBaseTimeSeconds + 1);
        setTimeSeconds (root / ".hidden", kBaseTimeSeconds + 2);
        setTimeSeconds (outside, kBaseTimeSeconds + 3);
    }
};

TEST_P (FingerprintChanges, ChangesExactlyWhenSomethingVisibleChanged)
{
    const auto& c = GetParam();
    writePreset (root / "Default.T46Preset");
    writePreset (root / "Amps/Warm.T46Preset", "warm");
    writeText (root / "Amps/notes.txt", "notes");
    (root / ".hidden").createDirectory();
    writePreset (outside / "Far.T46Preset");
    fs::create_directory_symlink (outside.getFullPathName().toStdString(),
                                  (root / "Linked").getFullPathName().toStdString());
    // Pinned before the baseline, so `before` and the later sum share the same times.
    pinTimes();

    // Baseline after setup; the hidden folder and the linked folder already exist, so only the
    // case's own change differs afterwards.
    const auto before = fingerprintOnly (root);
    c.apply (root, outside);
    // Adding or removing a file moves its folder's time; put it back so each case shows only its own effect.
    if (std::string (c.name) != "folder time")
        pinTimes();

    // `changes` is the expected answer to "did the sum move", checked in both directions.
    EXPECT_EQ (fingerprintOnly (root) != before, c.changes) << c.name;
}

// Rename, add and touch move the sum through path or time; hidden, linked and same-time rewrites
// do not. A temporary-named file still counts, though the index leaves it out.
INSTANTIATE_TEST_SUITE_P (
    Bank, FingerprintChanges,
    testing::Values (
        FingerprintChange {
            "touch", [] (auto& r, auto&) { setTimeSeconds (r / "Default.T46Preset", kBaseTimeSeconds + 60); }, true },
        FingerprintChange { "rename",
                            [] (auto& r, auto&)
                            { ASSERT_TRUE ((r / "Amps/Warm.T46Preset").moveFileTo (r / "Amps/Warmer.T46Preset")); },
                            true },
        FingerprintChange { "add preset", [] (auto& r, auto&) { writePreset (r / "Amps/New.T46Preset"); }, true },
        FingerprintChange { "add other file", [] (auto& r, auto&) { writeText (r / "Amps/cover.png", "x"); }, true },
        FingerprintChange { "add temporary file",
                            [] (auto& r, auto&) { writeText (r / "Amps/Warm_temp3f2a.T46Preset", "x"); }, true },
        FingerprintChange { "remove file", [] (auto& r, auto&) { ASSERT_TRUE ((r / "Amps/notes.txt").deleteFile()); },
                            true },
        FingerprintChange { "folder time", [] (auto& r, auto&) { setTimeSeconds (r / "Amps", kBaseTimeSeconds + 99); },
                            true },
        FingerprintChange { "add hidden file", [] (auto& r, auto&) { writeText (r / "Amps/.x.T46Preset", "x"); },
                            false },
        FingerprintChange { "add file in hidden folder", [] (auto& r, auto&) { writeText (r / ".hidden/a.txt", "x"); },
                            false },
        FingerprintChange { "add file in linked folder", [] (auto&, auto& o) { writePreset (o / "More.T46Preset"); },
                            false },
        FingerprintChange { "rewrite keeping time",
                            [] (auto& r, auto&)
                            {
                                // Different contents under the same whole-second time: contents
                                // are never hashed, so the sum stays.
                                writePreset (r / "Amps/Warm.T46Preset", "a different note");
                                setTimeSeconds (r / "Amps/Warm.T46Preset", kBaseTimeSeconds);
                            },
                            false },
        FingerprintChange { "nothing", [] (auto&, auto&) {}, false }),
    [] (const testing::TestParamInfo<FingerprintChange>& change)
    { return juce::String (change.param.name).replaceCharacter (' ', '_').toStdString(); });

//==============================================================================
// Entries

TEST_F (BankIndexTest, EntriesCarrySearchTextNoteTagsAndFlags)
{
    // An accented name with a note and two tags, a preset two folders down, and a file that has
    // the extension but is not a preset.
    writePreset (root.getChildFile (juce::String::fromUTF8 (u8"Warm Élan.T46Preset")), "Smooth Tone",
                 { "Bass", "Vox" });
    writePreset (root / "Amps/Clean/Bright.T46Preset");
    writeText (root / "Junk.T46Preset", "not a preset at all");

    const auto index = build();
    ASSERT_EQ (index->entries.size(), 3u);
    EXPECT_EQ (index->unreadCount, 0);

    const auto* warm =
        index->find (root.getChildFile (juce::String::fromUTF8 (u8"Warm Élan.T46Preset")).getFullPathName());
    ASSERT_NE (warm, nullptr);
    // The test expects 0x0101 for presets whose contents were read, 0x0001 for the unparsable file
    // below, and 0 for entries left unread.
    EXPECT_EQ (warm->flags, 0x0101);
    EXPECT_EQ (warm->note, "Smooth Tone");
    EXPECT_EQ (warm->tags, juce::StringArray ({ "Bass", "Vox" }));
    // Tags keep their case in `tags` and are lower-cased in `foldedTags`.
    EXPECT_EQ (warm->foldedTags, juce::StringArray ({ "bass", "vox" }));
    // In the root the folder text is empty: name, two blanks, description, blank, tags.
    EXPECT_EQ (warm->haystack, "warm elan  smooth tone bass vox");
    // The stored time is in milliseconds built from whole seconds, so it is always a multiple of
    // 1000.
    EXPECT_EQ (warm->mtime % 1000, 0);

    const auto* bright = index->find ((root / "Amps/Clean/Bright.T46Preset").getFullPathName());
    ASSERT_NE (bright, nullptr);
    EXPECT_EQ (bright->flags, 0x0101);
    // Name, then the folder path relative to the root, then two blanks where an empty note and no
    // tags sit.
    EXPECT_EQ (bright->haystack, "bright amps/clean  ");

    const auto* junk = index->find ((root / "Junk.T46Preset").getFullPathName());
    ASSERT_NE (junk, nullptr);
    EXPECT_EQ (junk->flags, 0x0001);
    EXPECT_TRUE (junk->note.isEmpty());
    EXPECT_TRUE (junk->tags.isEmpty());
    // A file that could not be parsed keeps its entry with empty note and tags, leaving name
    // followed by blanks.
    EXPECT_EQ (junk->haystack, "junk   ");

    // The same bank with no reads left: every entry unread, search text from name and folder only.
    const auto unread = build (nullptr, 0);
    // A budget of 0 lists all three files but reads none of them.
    EXPECT_EQ (unread->unreadCount, 3);
    const auto* u = unread->find ((root / "Amps/Clean/Bright.T46Preset").getFullPathName());
    ASSERT_NE (u, nullptr);
    EXPECT_EQ (u->flags, 0);
    // Unread entries carry only the name and folder, joined by one blank, with no trailing
    // separators for note and tags.
    EXPECT_EQ (u->haystack, "bright amps/clean");
    EXPECT_EQ (unread->find (warm->path)->haystack, "warm elan ");
}

TEST_F (BankIndexTest, SelectsPresetFilesByExtensionCaseHiddenTemporaryAndLinks)
{
    // The extension matches in any letter case; the temporary-named file, the hidden files, the
    // resource-fork copy, the folder with a preset extension and both links are all expected to
    // stay out of the index.
    writePreset (root / "Warm.t46preset");
    writePreset (root / "Loud.T46PRESET");
    writePreset (root / "Warm_temp3f2a.T46Preset");
    writePreset (root / ".x.T46Preset");
    writePreset (root / "._x.T46Preset");
    writePreset (root / ".hidden/Secret.T46Preset");
    writePreset (root / "Sub/Deep.T46Preset");
    writeText (root / "Sub/notes.txt", "x");
    (root / "Folder.T46Preset").createDirectory();
    writePreset (outside / "Far.T46Preset");
    fs::create_directory_symlink (outside.getFullPathName().toStdString(),
                                  (root / "Linked").getFullPathName().toStdString());
    fs::create_symlink ((outside / "Far.T46Preset").getFullPathName().toStdString(),
                        (root / "LinkedFile.T46Preset").getFullPathName().toStdString());
    // A named pipe with the preset extension; opening it for reading would block until a writer
    // appears.
    ASSERT_EQ (mkfifo ((root / "Pipe.T46Preset").getFullPathName().toRawUTF8(), 0600), 0);

    const auto index = build();
    // A pipe is counted but never opened, so it cannot hold up the walk.
    EXPECT_EQ (indexedNames (*index),
               juce::StringArray ({ "Loud.T46PRESET", "Pipe.T46Preset", "Sub/Deep.T46Preset", "Warm.t46preset" }));
    // The pipe gets the same flags as an unparsable file.
    EXPECT_EQ (index->find ((root / "Pipe.T46Preset").getFullPathName())->flags, 0x0001);
    EXPECT_EQ (index->find ((root / "Warm.t46preset").getFullPathName())->flags, 0x0101);

    juce::Array<juce::File> folders;
    // Folders under the root, unordered, so they are sorted before comparing; the folder named
    // like a preset counts as a folder here.
    walkFolders (root, folders);
    folders.sort();
    EXPECT_EQ (namesOf (folders, root), juce::StringArray ({ "Folder.T46Preset", "Sub" }));

    // The folder's own listing keeps hidden presets but not resource-fork copies, folders or a
    // write's temporary file.
    auto listed = namesOf (listPresetsInFolder (root), root);
    // `true` sorts ignoring case, so the expected list is independent of how the listing orders
    // it.
    listed.sort (true);
    EXPECT_EQ (listed, juce::StringArray ({ ".x.T46Preset", "LinkedFile.T46Preset", "Loud.T46PRESET", "Pipe.T46Preset",
                                            "Warm.t46preset" }));
}

TEST_F (BankIndexTest, AFoldersPresetListIsInThePathOrderOfItsNames)
{
    // Names that exercise every turn of the natural comparison: blanks (runs, leading, before a
    // digit), numbers with and without leading zeros, letter case, accents and other scripts,
    // punctuation against letters, names that compare equal ignoring case.
    juce::StringArray names { "Default",
                              "a",
                              "A",
                              "a1",
                              "a01",
                              "a001",
                              "a10",
                              "a2",
                              "a 2",
                              "a  2",
                              " a",
                              "a b",
                              "ab",
                              "a-b",
                              "a_b",
                              "a.b",
                              "Zed",
                              "zed",
                              "zed9",
                              "zed09",
                              "x1y2",
                              "x1y10",
                              "x01y2",
                              "007",
                              "7",
                              "70",
                              "0.5",
                              "0.05",
                              juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"),
                              "ete",
                              "Ete",
                              juce::String::fromUTF8 ("\xce\xb1\xce\xb2"),
                              juce::String::fromUTF8 ("\xe6\x97\xa5"),
                              "Mix 3 Bus",
                              "Mix 03 Bus",
                              "Mix 3Bus",
                              "mix 3 bus",
                              "99 Bottles",
                              "9 Lives" };
    // A fixed seed, so the 150 random names are the same on every run.
    juce::Random random (37);
    for (int i = 0; i < 150; ++i)
    {
        juce::String name;
        const int length = 1 + random.nextInt (7);
        for (int c = 0; c < length; ++c)
            name += juce::String::charToString (static_cast<juce::juce_wchar> (" 0019aAbZ-._"[random.nextInt (12)]));
        names.addIfNotAlreadyThere (name);
    }
    for (const auto& name : names)
        writePreset (root.getChildFile (name + ".T46Preset"));

    const auto listed = listPresetsInFolder (root);
    // Every written name comes back, none merged or lost.
    ASSERT_EQ (listed.size(), names.size());
    // "Default" leads whatever the other names are.
    EXPECT_EQ (listed[0].getFileNameWithoutExtension(), "Default");

    // The path order, compared on the whole path component by component, for every neighbouring
    // pair after the Default in front.
    for (int i = 2; i < listed.size(); ++i)
        EXPECT_LE (PresetStore::comparePathsByComponent (listed[i - 1], listed[i]), 0)
            << listed[i - 1].getFileName() << " | " << listed[i].getFileName();
}

// Full paths in several folders, including folder names that differ only by case or by a blank.
TEST_F (BankIndexTest, IndexOrderComparesWholePathsAndMapsEveryRow)
{
    for (auto name :
         { "A/X.T46Preset", "A B/X.T46Preset", "b/x2.T46Preset", "b/x10.T46Preset", "c/y.T46Preset", "a.T46Preset" })
        writePreset (root.getChildFile (name));

    const auto index = build();
    // Whole paths in natural order ignoring case: a blank sorts before any other character, so "A B/"
    // comes before "a." and "A/"; "." (46) before "/" (47); numbers compare by value.
    EXPECT_EQ (indexedNames (*index), juce::StringArray ({ "A B/X.T46Preset", "a.T46Preset", "A/X.T46Preset",
                                                           "b/x2.T46Preset", "b/x10.T46Preset", "c/y.T46Preset" }));
    // One map entry per row, so no two entries share a path.
    ASSERT_EQ (index->pathToRow.size(), index->entries.size());
    // The map's value is the entry's row, letting a path find its row directly.
    for (size_t row = 0; row < index->entries.size(); ++row)
        EXPECT_EQ (index->pathToRow.at (index->entries[row].path), static_cast<int> (row));
    // The map compares with case.
    EXPECT_EQ (index->find ((root / "a/x.T46Preset").getFullPathName()), nullptr);
    EXPECT_NE (index->find ((root / "A/X.T46Preset").getFullPathName()), nullptr);

    // Folder list in component order: "A" before "A B".
    juce::Array<juce::File> folders;
    walkFolders (root, folders);
    // Sorted here by component order, unlike the whole-path order of the index rows above.
    std::sort (folders.begin(), folders.end(),
               [] (const juce::File& a, const juce::File& b)
               { return PresetStore::comparePathsByComponent (a, b) < 0; });
    EXPECT_EQ (namesOf (folders, root), juce::StringArray ({ "A", "A B", "b", "c" }));
}

TEST_F (BankIndexTest, IndexOrderEqualsWholePathNaturalOrderForAwkwardNames)
{
    // A root whose own path has blanks and digits, and names that lead with blanks, digits and zeros:
    // the index must come out exactly as a sort of the whole path strings would put it.
    const auto awkwardRoot = temp / "My Bank 10";
    // Names with blanks, leading zeros and mixed digits, plus nested folders whose names differ
    // only by " b" or by a blank before a digit.
    const char* names[] = { " lead",       "a 1",           "a1",        "a 10",    "a2", "A B/x", "A/x", "a.b",
                            "x 09",        "x 9",           "x9",        "10",      "9",  "e",     "f",   "Folder 2/p",
                            "Folder 10/p", "Folder 10 b/p", "Folder/ 1", "Folder/1" };
    for (auto n : names)
        writeText (awkwardRoot.getChildFile (juce::String (n) + ".T46Preset"), "x");
    writeText (awkwardRoot.getChildFile (juce::String::fromUTF8 (u8"é.T46Preset")), "x");

    auto index = std::make_shared<BankIndex>();
    // A budget of 100 covers all 21 files, so every one is read.
    ASSERT_TRUE (buildIndex (awkwardRoot, nullptr, *index, nullptr, 100));

    std::vector<juce::String> expected;
    for (const auto& e : index->entries)
        expected.push_back (e.path);
    // The reference order: natural comparison ignoring case, ties broken by the case-sensitive
    // comparison; the stable sort keeps any remaining equal paths in place.
    std::stable_sort (expected.begin(), expected.end(),
                      [] (const juce::String& a, const juce::String& b)
                      {
                          const int c = a.compareNatural (b, false);
                          return c != 0 ? c < 0 : a.compare (b) < 0;
                      });
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (index->entries[i].path, expected[i]) << i;

    // A re-walk with nothing changed keeps the order (it is taken from the previous index).
    BankIndex again;
    // Passing the first index as previous must give the same rows in the same order.
    ASSERT_TRUE (buildIndex (awkwardRoot, nullptr, again, index.get(), 100));
    ASSERT_EQ (again.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (again.entries[i].path, expected[i]) << i;
}

TEST_F (BankIndexTest, FolderListPutsParentsFirstAndSkipsHiddenAndLinkedFolders)
{
    // Two nested levels, a sibling, a hidden folder with a child, and a top-level folder; a link
    // inside "A" points outside.
    for (auto name : { "A/B/C", "A/D", ".git/objects", "E" })
        root.getChildFile (name).createDirectory();
    (outside / "Inner").createDirectory();
    fs::create_directory_symlink (outside.getFullPathName().toStdString(),
                                  (root / "A/Linked").getFullPathName().toStdString());

    juce::Array<juce::File> folders;
    walkFolders (root, folders);
    const auto names = namesOf (folders, root);
    // Five: the hidden ".git" with its child and the linked folder with its "Inner" are all left
    // out.
    EXPECT_EQ (names.size(), 5);
    for (auto expected : { "A", "A/B", "A/B/C", "A/D", "E" })
        EXPECT_TRUE (names.contains (expected)) << expected;
    // Parents are listed before their children.
    EXPECT_LT (names.indexOf ("A"), names.indexOf ("A/B"));
    EXPECT_LT (names.indexOf ("A/B"), names.indexOf ("A/B/C"));
}

TEST_F (BankIndexTest, PresetListSortsAndPutsDefaultFirst)
{
    // Each case lists the files written and the name order expected back.
    struct Case
    {
        std::vector<const char*> files;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { { "Bright", "default", "Warm" }, { "default", "Bright", "Warm" } },
        { { "Zed", "Default", "Alpha", "Preset 10", "Preset 9" },
          { "Default", "Alpha", "Preset 9", "Preset 10", "Zed" } },
        { { "Bright", "Warm" }, { "Bright", "Warm" } },
        { { "Defaults", "Calm" }, { "Calm", "Defaults" } },
    };

    for (const auto& c : cases)
    {
        TempDir folder;
        for (auto f : c.files)
            writeText (folder.path().getChildFile (juce::String (f) + ".T46Preset"), "x");
        // The resource-fork copy and a non-preset file are written in every case and must never
        // appear.
        writeText (folder / "._Bright.T46Preset", "x");
        writeText (folder / "cover.png", "x");

        juce::StringArray names;
        for (const auto& f : listPresetsInFolder (folder.path()))
            names.add (f.getFileNameWithoutExtension());
        EXPECT_EQ (names, c.expected) << c.expected.joinIntoString (",");
    }
}

//==============================================================================
// Reuse and the read budget

TEST_F (BankIndexTest, UnchangedEntriesAreReusedWithoutReading)
{
    // Four files, the last unparsable, all pinned to the same time, so that reuse depends only on
    // path and time.
    writePreset (root / "A.T46Preset", "note A");
    writePreset (root / "B.T46Preset", "note B");
    writePreset (root / "Sub/C.T46Preset", "note C");
    writeText (root / "Bad.T46Preset", "garbage");
    for (auto name : { "A.T46Preset", "B.T46Preset", "Sub/C.T46Preset", "Bad.T46Preset" })
        setTimeSeconds (root.getChildFile (name), kBaseTimeSeconds);

    // With no previous index every file is read, including the garbage one: a read counts even
    // when parsing fails.
    EXPECT_EQ (readsOfWalk (nullptr), 4);
    const auto first = build();
    // Every path and time matches the previous index, so nothing is read again.
    EXPECT_EQ (readsOfWalk (first.get()), 0);

    // New contents under the old time: not read again, so the old note stays.
    writePreset (root / "B.T46Preset", "note B changed");
    // Same path and same time: the walk keeps the old entry and the new note is never seen.
    setTimeSeconds (root / "B.T46Preset", kBaseTimeSeconds);
    // A touch and a rename: both read.
    writePreset (root / "A.T46Preset", "note A changed");
    setTimeSeconds (root / "A.T46Preset", kBaseTimeSeconds + 5);
    // A renamed file is a new path, so it is read even though its contents did not change.
    ASSERT_TRUE ((root / "Sub/C.T46Preset").moveFileTo (root / "Sub/C2.T46Preset"));

    // Only A (new time) and C2 (new path) are read.
    EXPECT_EQ (readsOfWalk (first.get()), 2);
    const auto second = build (first.get());
    ASSERT_EQ (second->entries.size(), 4u);
    EXPECT_EQ (second->find ((root / "A.T46Preset").getFullPathName())->note, "note A changed");
    EXPECT_EQ (second->find ((root / "B.T46Preset").getFullPathName())->note, "note B");
    EXPECT_EQ (second->find ((root / "Sub/C2.T46Preset").getFullPathName())->note, "note C");
    EXPECT_EQ (second->find ((root / "Sub/C.T46Preset").getFullPathName()), nullptr);
    // The unparsable file is carried over with its flags and is not read again.
    EXPECT_EQ (second->find ((root / "Bad.T46Preset").getFullPathName())->flags, 0x0001);
    // A's time and C's rename both enter the sum.
    EXPECT_NE (second->fingerprint, first->fingerprint);
}

TEST_F (BankIndexTest, ReadBudgetSpreadsALargeBankOverWalks)
{
    // One saved preset copied 2500 times, which is far faster than 2500 saves.
    writePreset (temp / "template.T46Preset", "shared note");
    juce::MemoryBlock bytes;
    ASSERT_TRUE ((temp / "template.T46Preset").loadFileAsData (bytes));
    // Spread over 25 folders, 100 files each.
    for (int i = 0; i < 2500; ++i)
        writeBytes (root.getChildFile ("F" + juce::String (i % 25) + "/P" + juce::String (i) + ".T46Preset"),
                    bytes.getData(), bytes.getSize());

    const auto countRead = [] (const BankIndex& index)
    {
        return std::count_if (index.entries.begin(), index.entries.end(),
                              [] (const auto& e) { return e.flags == 0x0101; });
    };

    const auto first = build();
    EXPECT_EQ (first->entries.size(), 2500u);
    // The test expects the default budget to stop after 2000 reads; the other 500 are listed but
    // unread.
    EXPECT_EQ (countRead (*first), 2000);
    EXPECT_EQ (first->unreadCount, 500);

    // Against the first index only the 500 unread entries still need a read.
    EXPECT_EQ (readsOfWalk (first.get()), 500);
    const auto second = build (first.get());
    EXPECT_EQ (countRead (*second), 2500);
    EXPECT_EQ (second->unreadCount, 0);
    // Reads do not touch the disk's paths or times, so the fingerprint is unchanged.
    EXPECT_EQ (second->fingerprint, first->fingerprint);
}

//==============================================================================
// Hostile files and failures

TEST_F (BankIndexTest, CraftedPresetsNeverBreakTheWalk)
{
    // The one valid preset, which must still be read fully among the hostile files.
    writePreset (root / "Good.T46Preset", "still here", { "ok" });

    // 100,000 levels of nesting inside a valid wrapper.
    juce::String deep ("<T46 fmt=\"1\">");
    deep.preallocateBytes (800'000);
    for (int i = 0; i < 100'000; ++i)
        deep << "<a>";
    for (int i = 0; i < 100'000; ++i)
        deep << "</a>";
    deep << "</T46>";
    juce::MemoryOutputStream wrapped;
    wrapped.write ("VC2!", 4);
    // The length counts the text's UTF-8 bytes plus the terminating zero byte written after it.
    wrapped.writeInt (static_cast<int> (deep.getNumBytesAsUTF8() + 1));
    wrapped << deep;
    wrapped.writeByte (0);
    writeBytes (root / "Deep.T46Preset", wrapped.getData(), wrapped.getDataSize());

    // 50 MB (sparse) behind a valid-looking header.
    {
        const char header[] = { 'V', 'C', '2', '!', 0x00, 0x00, 0x20, 0x03 };
        writeBytes (root / "Huge.T46Preset", header, sizeof (header));
        // Extends the file with zeros to 50 MiB, which most filesystems store sparsely, so the
        // test stays fast.
        fs::resize_file ((root / "Huge.T46Preset").getFullPathName().toStdString(), 50u * 1024u * 1024u);
    }

    // Random bytes, with and without the magic, and a header that claims more text than there is.
    std::mt19937 rng (46);
    // Eight deterministic noise files of 1, 998, 1995 … bytes; the odd-numbered ones begin with
    // the same four magic bytes as a real wrapper.
    for (int n = 0; n < 8; ++n)
    {
        std::vector<char> noise (static_cast<size_t> (1 + n * 997));
        for (auto& b : noise)
            b = static_cast<char> (rng());
        if (n % 2 == 1 && noise.size() > 8)
            std::memcpy (noise.data(), "VC2!", 4);
        writeBytes (root.getChildFile ("Noise/N" + juce::String (n) + ".T46Preset"), noise.data(), noise.size());
    }
    const char liar[] = { 'V', 'C', '2', '!', 0x7f, 0x7f, 0x7f, 0x7f, '<', 'T' };
    writeBytes (root / "Liar.T46Preset", liar, sizeof (liar));
    // A zero-byte file with the preset extension.
    ASSERT_TRUE ((root / "Empty.T46Preset").create());

    const auto index = build();
    // Thirteen entries: Good, Deep, Huge, eight noise files, Liar and Empty; none are dropped.
    ASSERT_EQ (index->entries.size(), 13u);
    for (const auto& e : index->entries)
    {
        if (e.path.endsWith ("Good.T46Preset"))
        {
            EXPECT_EQ (e.flags, 0x0101);
            EXPECT_EQ (e.note, "still here");
            EXPECT_EQ (e.tags, juce::StringArray ({ "ok" }));
        }
        else
        {
            // Every crafted file is listed with the unparsed flags and no note or tags.
            EXPECT_EQ (e.flags, 0x0001) << e.path;
            EXPECT_TRUE (e.note.isEmpty() && e.tags.isEmpty()) << e.path;
        }
    }
}

TEST_F (BankIndexTest, MissingRootFailsAndLeavesTheIndexAsItWas)
{
    writePreset (root / "A.T46Preset");
    auto index = build();
    const auto before = index->entries.size();
    const auto print = index->fingerprint;

    // A missing folder, and a file given as the root.
    for (const auto& bad : { temp / "Nowhere", root / "A.T46Preset" })
    {
        // Each failure leaves the index passed in untouched, rows and fingerprint alike.
        EXPECT_FALSE (buildIndex (bad, nullptr, *index, nullptr, kBankReadBudgetPerWalk));
        EXPECT_EQ (index->entries.size(), before);
        EXPECT_EQ (index->fingerprint, print);
    }
}

TEST_F (BankIndexTest, AStoppedThreadEndsTheWalkWithNothing)
{
    for (int i = 0; i < 20; ++i)
        writePreset (root.getChildFile ("S/P" + juce::String (i) + ".T46Preset"));

    // Told to stop before the walk begins.
    IdleThread stopped;
    stopped.signalThreadShouldExit();

    BankIndex index;
    int budget = 100;
    // The walk returns 0 as its sum and reads nothing once the thread reports it should exit.
    EXPECT_EQ (walkBank (root, root, &stopped, &index, nullptr, &budget), 0);
    EXPECT_EQ (budget, 100); // nothing read
    // A build on a stopped thread reports failure instead of handing back a partial index.
    EXPECT_FALSE (buildIndex (root, &stopped, index, nullptr, 100));
}

//==============================================================================
// The poll thread

namespace
{
// Counts callbacks that reached an owner whose destructor had already started; the poll test
// expects none.
std::atomic<int> callsToDeadOwners { 0 };

// Records every index the poll thread delivers, in order of arrival.
struct RecordingOwner : BankPollThread::Owner
{
    struct Call
    {
        juce::int64 fingerprint;
        std::shared_ptr<BankIndex> index;
        int generation;
    };

    // The thread member is built last, after `alive` and `calls`, which it may reach through the
    // owner.
    explicit RecordingOwner (const juce::File& root) : thread (*this, root) {}
    // Runs before the members are destroyed, so a callback arriving while `thread` is being torn
    // down is counted as one to a dead owner.
    ~RecordingOwner() override { alive = false; }

    void onIndexReady (juce::int64 fingerprint, std::shared_ptr<BankIndex> index, int generation) override
    {
        if (!alive)
            ++callsToDeadOwners;
        calls.push_back ({ fingerprint, std::move (index), generation });
    }

    bool waitForCall()
    {
        // Runs the message loop until at least one call has arrived, or gives up and returns
        // false.
        return testwait::pumpUntil ([this] { return !calls.empty(); });
    }

    bool alive = true;
    std::vector<Call> calls;
    BankPollThread thread; // last, like the browser's: stopped before the rest goes
};

} // namespace

TEST_F (BankIndexTest, PollThreadPostsTheIndexWithItsGeneration)
{
    writePreset (root / "A.T46Preset", "first");
    writePreset (root / "Sub/B.T46Preset", "second");
    const auto previous = build();

    RecordingOwner owner (root);
    EXPECT_EQ (owner.thread.getThreadName(), "T46 preset bank poll");
    // The generation is handed back unchanged, letting the owner tell which poll a result belongs
    // to.
    ASSERT_TRUE (owner.thread.startPoll (previous, 7));
    ASSERT_TRUE (owner.waitForCall());

    const auto& call = owner.calls.front();
    EXPECT_EQ (call.generation, 7);
    ASSERT_NE (call.index, nullptr);
    // The posted sum equals a fingerprint-only walk of the same tree.
    EXPECT_EQ (call.fingerprint, fingerprintOnly (root));
    EXPECT_EQ (call.index->fingerprint, call.fingerprint);
    EXPECT_EQ (indexedNames (*call.index), juce::StringArray ({ "A.T46Preset", "Sub/B.T46Preset" }));
    // A fresh index object, not the previous one passed in.
    EXPECT_NE (call.index, previous);

    // A second start once the first has finished: the bank root is gone, so an empty index and 0.
    ASSERT_TRUE (owner.thread.waitForThreadToExit (testwait::kGenerousMs));
    ASSERT_TRUE (root.deleteRecursively());
    ASSERT_TRUE (owner.thread.startPoll (call.index, 8));
    owner.calls.erase (owner.calls.begin());
    ASSERT_TRUE (owner.waitForCall());
    EXPECT_EQ (owner.calls.front().generation, 8);
    // With the root gone, the thread reports a sum of 0 and no index.
    EXPECT_EQ (owner.calls.front().fingerprint, 0);
    EXPECT_EQ (owner.calls.front().index, nullptr);
}

TEST_F (BankIndexTest, PollThreadToldToStopPostsNothing)
{
    for (int i = 0; i < 10; ++i)
        writePreset (root.getChildFile ("P" + juce::String (i) + ".T46Preset"));

    RecordingOwner owner (root);
    // The stop is asked for before the walk runs.
    owner.thread.signalThreadShouldExit();
    // `run()` is called directly on the test thread, so the walk is synchronous and its end is
    // certain.
    owner.thread.run(); // the walk as the thread runs it, after the owner asked it to stop
    // Delivers anything queued on the message thread before checking that nothing arrived.
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_TRUE (owner.calls.empty());
}

TEST_F (BankIndexTest, IndexPostedAfterItsOwnerDiedIsDropped)
{
    for (int i = 0; i < 10; ++i)
        writePreset (root.getChildFile ("P" + juce::String (i) + ".T46Preset"));

    callsToDeadOwners = 0;
    // Even rounds wait until the thread has finished and its message is queued; odd rounds destroy
    // the owner while the walk may still be running.
    for (int round = 0; round < 5; ++round)
    {
        auto owner = std::make_unique<RecordingOwner> (root);
        ASSERT_TRUE (owner->thread.startPoll (nullptr, round));
        if (round % 2 == 0)
        {
            ASSERT_TRUE (owner->thread.waitForThreadToExit (testwait::kGenerousMs)); // message posted, queued
        }
        owner.reset(); // gone before delivery (or even mid-walk)
        ASSERT_TRUE (testwait::deliverPosted());
    }
    // No round delivered an index to an owner that was already gone.
    EXPECT_EQ (callsToDeadOwners.load(), 0);
}
