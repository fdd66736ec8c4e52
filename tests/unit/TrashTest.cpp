// Moving presets and folders into the user's Trash: the layout, record bytes and modes a
// freedesktop file manager reads, name collisions, and every refusal leaving the item in place
// without a record of the attempt.

#include "PresetTestSupport.h"

#include "presets/MoveToTrash.h"
#include "support/SecondFileSystem.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using presettest::readBytes;
using presettest::treeOf;
using presettest::writeBytes;

namespace
{
// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    // The old value is read before anything changes. A null value unsets the variable instead of
    // setting it empty, which lets the data-home test tell an unset variable from an empty one.
    ScopedEnv (const char* name, const char* value) : key (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }
    // Puts back the exact earlier value, or unsets the variable if it had none. key points at the
    // caller's string, so that string must outlive this object.
    ~ScopedEnv()
    {
        if (previous)
            ::setenv (key, previous->c_str(), 1);
        else
            ::unsetenv (key);
    }

private:
    const char* key;
    std::optional<std::string> previous;
};

// Reverses the %XX escapes in a record's Path line; for example, "My%20Sounds" becomes "My
// Sounds". A '%' too near the end to have two digits after it is copied unchanged.
std::string percentDecode (const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            out.push_back (static_cast<char> (std::stoi (text.substr (i + 1, 2), nullptr, 16)));
            i += 2;
        }
        else
            out.push_back (text[i]);
    }
    return out;
}

// Uses lstat, so a link reports its own mode and not its target's. Only the permission, setuid,
// setgid and sticky bits are kept (for example 0700); if lstat fails, the zeroed struct gives 0.
mode_t modeOf (const juce::File& f)
{
    struct stat st
    {
    };
    ::lstat (f.getFullPathName().toRawUTF8(), &st);
    return st.st_mode & 07777;
}

// What a file manager's Trash view lists: for each record, the item it describes (which must be in
// files/) and the original path and date it restores from.
struct ListedItem
{
    std::string originalPath;
    std::string deletionDate;
};

// Results are keyed by the record's name without .trashinfo, which must match the item's name in
// files/. A record is skipped unless its first three lines are the header, then Path=, then
// DeletionDate=, in that order.
std::map<std::string, ListedItem> listTrash (const juce::File& trash)
{
    std::map<std::string, ListedItem> items;
    for (const auto& info : trash.getChildFile ("info").findChildFiles (juce::File::findFiles, false, "*.trashinfo"))
    {
        const auto name = info.getFileNameWithoutExtension();
        if (!trash.getChildFile ("files").getChildFile (name).exists())
            continue; // a record without its item is not listed
        const auto lines = juce::StringArray::fromLines (info.loadFileAsString());
        if (lines[0] != "[Trash Info]" || !lines[1].startsWith ("Path=") || !lines[2].startsWith ("DeletionDate="))
            continue;
        items[name.toStdString()] = { percentDecode (lines[1].substring (5).toStdString()),
                                      lines[2].substring (13).toStdString() };
    }
    return items;
}

class TrashTest : public testing::Test
{
protected:
    // Only the data home is created here; the Trash below it is left for moveToTrash to create,
    // which NothingThereCreatesNothingAndSaysSo relies on.
    void SetUp() override { dataHome.createDirectory(); }
    // Turns the injected rename fault off after every test so that it cannot carry into the next
    // one.
    void TearDown() override { PresetStore::faultInjection::setRenameNoReplaceUnsupported (false); }

    // Written directly (no temporary file beside it), so names up to the file system's limit work.
    juce::File item (const juce::String& relative, const std::string& bytes = "preset bytes")
    {
        // Every item lives under temp/bank, outside the data home, so filesOf(dataHome) sees only
        // what the Trash holds.
        const auto f = (temp / "bank").getChildFile (relative);
        f.getParentDirectory().createDirectory();
        // JUCE's FileOutputStream appends to an existing file, so any earlier file is removed
        // first.
        f.deleteFile();
        juce::FileOutputStream out (f);
        EXPECT_TRUE (out.openedOk()) << f.getFullPathName();
        out.write (bytes.data(), bytes.size());
        return f;
    }

    // Every file below a folder; folders alone do not count (the Trash's own may be created).
    static std::map<std::string, std::string> filesOf (const juce::File& folder)
    {
        // treeOf marks folders with the value "<dir>". Those entries are dropped, and the loop
        // continues from the iterator that erase returns.
        auto tree = treeOf (folder);
        for (auto it = tree.begin(); it != tree.end();)
            it = it->second == "<dir>" ? tree.erase (it) : std::next (it);
        return tree;
    }

    TempDir temp;
    juce::File dataHome = temp / "data";
    // Members initialise in declaration order, so dataHome's path exists before env points
    // XDG_DATA_HOME at it. env is destroyed before temp, so the variable is restored first.
    ScopedEnv env { "XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8() };
    juce::File trash = dataHome.getChildFile ("Trash");
};

TEST_F (TrashTest, TheItemAndItsRecordAreWhereAFileManagerLooks)
{
    // The name holds non-ASCII UTF-8 and a space, so the record must percent-encode both.
    const auto warm = item (juce::String::fromUTF8 ("My Sounds/\xc3\x89t\xc3\xa9 Warm.T46Preset"), "warm sound");
    const auto path = warm.getFullPathName();

    // Times taken before and after the move bound the DeletionDate; a second of slack on each side
    // covers the record's whole-second resolution.
    const auto before = std::time (nullptr);
    ASSERT_EQ (PresetTrash::moveToTrash (warm), PresetTrash::Result::moved);
    const auto after = std::time (nullptr);

    EXPECT_FALSE (warm.exists());
    const auto name = juce::String::fromUTF8 ("\xc3\x89t\xc3\xa9 Warm.T46Preset");
    EXPECT_EQ (readBytes (trash.getChildFile ("files").getChildFile (name)), "warm sound");

    // The record, byte for byte: the folders above the item are plain ASCII here, so only the
    // item's own part of the path needs escapes.
    const auto info = trash.getChildFile ("info").getChildFile (name + ".trashinfo");
    const auto bytes = readBytes (info);
    const auto expectedPath =
        (temp / "bank").getFullPathName().toStdString() + "/My%20Sounds/%C3%89t%C3%A9%20Warm.T46Preset";
    const std::string head = "[Trash Info]\nPath=" + expectedPath + "\nDeletionDate=";
    ASSERT_EQ (bytes.substr (0, head.size()), head);
    const auto date = bytes.substr (head.size());
    // Nineteen characters of date and time, then the newline.
    ASSERT_EQ (date.size(), 20u) << date; // YYYY-MM-DDTHH:MM:SS and the line feed
    EXPECT_EQ (date.back(), '\n');

    std::tm parsed {};
    ASSERT_NE (::strptime (date.c_str(), "%Y-%m-%dT%H:%M:%S", &parsed), nullptr) << date;
    // The record carries no time zone, so tm_isdst of -1 lets mktime work out daylight saving for
    // itself.
    parsed.tm_isdst = -1;
    const auto when = std::mktime (&parsed); // local time, as the record states it
    EXPECT_GE (when, before - 1);
    EXPECT_LE (when, after + 1);

    // Only the user may look into the Trash.
    EXPECT_EQ (modeOf (trash), 0700u);
    EXPECT_EQ (modeOf (trash.getChildFile ("files")), 0700u);
    EXPECT_EQ (modeOf (trash.getChildFile ("info")), 0700u);
    EXPECT_EQ (modeOf (info), 0600u);

    const auto listed = listTrash (trash);
    ASSERT_EQ (listed.size(), 1u);
    // The listed path, once decoded, must equal the item's full path exactly, so encoding and
    // decoding round-trip.
    EXPECT_EQ (listed.begin()->second.originalPath, path.toStdString());
}

TEST_F (TrashTest, PathsArePercentEncodedByteByByte)
{
    struct Case
    {
        const char* path;
        const char* encoded;
    };
    // The letters, digits, -._~ and '/' stay as they are. Every other byte, including '%' itself
    // and each byte of a multi-byte UTF-8 character, becomes %XX in upper-case hex.
    const Case cases[] = {
        { "/a b/\xc3\xa9", "/a%20b/%C3%A9" },
        { "/AZaz09-._~/x", "/AZaz09-._~/x" },
        { "/100% #1?&+=", "/100%25%20%231%3F%26%2B%3D" },
        { "/tab\there", "/tab%09here" },
        { "/\xf0\x9f\x8e\xb8", "/%F0%9F%8E%B8" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetTrash::percentEncodePath (juce::String::fromUTF8 (c.path)), c.encoded) << c.path;
}

TEST_F (TrashTest, ATakenNameMovesOnToTheNextFreeOneAndLeavesOthersAlone)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& files, const juce::File& info)> prepare;
        const char* expectedName;
    };
    // Each case leaves something at the plain name in files/ or info/. Even a dangling link or an
    // empty folder makes the name taken, and numbering continues at .2.
    const Case cases[] = {
        { "an earlier item with its record",
          [] (const juce::File& files, const juce::File& info)
          {
              writeBytes (files.getChildFile ("Warm.T46Preset"), "older");
              writeBytes (info.getChildFile ("Warm.T46Preset.trashinfo"), "older record");
          },
          "Warm.T46Preset.2" },
        { "a record left over without its item",
          [] (const juce::File&, const juce::File& info)
          { writeBytes (info.getChildFile ("Warm.T46Preset.trashinfo"), "leftover"); },
          "Warm.T46Preset.2" },
        { "an item without a record",
          [] (const juce::File& files, const juce::File&) { writeBytes (files.getChildFile ("Warm.T46Preset"), "x"); },
          "Warm.T46Preset.2" },
        { "an empty folder at the name",
          [] (const juce::File& files, const juce::File&) { files.getChildFile ("Warm.T46Preset").createDirectory(); },
          "Warm.T46Preset.2" },
        { "a dangling link at the name",
          [] (const juce::File& files, const juce::File&)
          {
              files.createDirectory();
              EXPECT_EQ (::symlink ("/nonexistent/target",
                                    files.getChildFile ("Warm.T46Preset").getFullPathName().toRawUTF8()),
                         0);
          },
          "Warm.T46Preset.2" },
        { "the first two names",
          [] (const juce::File& files, const juce::File& info)
          {
              for (auto* n : { "Warm.T46Preset", "Warm.T46Preset.2" })
              {
                  writeBytes (files.getChildFile (n), "older");
                  writeBytes (info.getChildFile (juce::String (n) + ".trashinfo"), "older record");
              }
          },
          "Warm.T46Preset.3" },
    };

    for (const auto& c : cases)
    {
        // Each case starts from empty files/ and info/ folders, so leftovers from the previous
        // case cannot shift the chosen name.
        trash.deleteRecursively();
        const auto files = trash.getChildFile ("files"), info = trash.getChildFile ("info");
        files.createDirectory();
        info.createDirectory();
        c.prepare (files, info);
        // This snapshot lets the later check show that nothing already there was altered or
        // replaced.
        const auto before = treeOf (trash);

        const auto warm = item ("Warm.T46Preset", "new");
        ASSERT_EQ (PresetTrash::moveToTrash (warm), PresetTrash::Result::moved) << c.what;

        auto now = treeOf (trash);
        EXPECT_EQ (now["files/" + std::string (c.expectedName)], "new") << c.what;
        EXPECT_EQ (now.count ("info/" + std::string (c.expectedName) + ".trashinfo"), 1u) << c.what;
        // Once the new item and its record are removed, exactly the earlier tree must remain, so
        // no record from an abandoned name attempt may stay behind.
        now.erase ("files/" + std::string (c.expectedName));
        now.erase ("info/" + std::string (c.expectedName) + ".trashinfo");
        EXPECT_EQ (now, before) << c.what << ": something that was there changed, or a stray record stayed";
        EXPECT_FALSE (warm.exists()) << c.what;
    }
}

TEST_F (TrashTest, ARefusedMoveLeavesTheItemAndNoRecord)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        PresetTrash::Result expected;
    };
    // In each case the Trash cannot be used, or the plain name and .2 through .1000 are all taken;
    // the move must then fail.
    const Case cases[] = {
        { "files is a plain file", [&] { writeBytes (trash.getChildFile ("files"), "not a folder"); },
          PresetTrash::Result::failed },
        { "info is a plain file", [&] { writeBytes (trash.getChildFile ("info"), "not a folder"); },
          PresetTrash::Result::failed },
        { "the Trash is a plain file", [&] { writeBytes (trash, "not a folder"); }, PresetTrash::Result::failed },
        { "a thousand names taken",
          [&]
          {
              const auto info = trash.getChildFile ("info");
              info.createDirectory();
              writeBytes (info.getChildFile ("Warm.T46Preset.trashinfo"), "r");
              for (int n = 2; n <= 1000; ++n)
                  writeBytes (info.getChildFile ("Warm.T46Preset." + juce::String (n) + ".trashinfo"), "r");
          },
          PresetTrash::Result::failed },
    };

    for (const auto& c : cases)
    {
        // deleteRecursively clears a Trash folder and deleteFile removes one that a case left as a
        // plain file, so every case starts with no Trash at all.
        trash.deleteRecursively();
        trash.deleteFile();
        c.prepare();
        const auto warm = item ("Warm.T46Preset", "keep me");
        // Only files are compared, since a refused move may still have created empty Trash
        // folders.
        const auto before = filesOf (dataHome);

        EXPECT_EQ (PresetTrash::moveToTrash (warm), c.expected) << c.what;
        EXPECT_EQ (readBytes (warm), "keep me") << c.what;
        EXPECT_EQ (filesOf (dataHome), before) << c.what;
    }
}

// A bank on another disk than the user's Trash: the item goes to that disk's own Trash at the top
// of its mount, its record names it relative to that top, and a file manager puts it back from there.
TEST_F (TrashTest, AnItemOnAnotherFileSystemGoesToThatDisksTrashAndComesBack)
{
    // Skipped where the second file system cannot be set up; disk.reason() says why.
    SecondFileSystem disk (temp / "disk");
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason().toStdString();

    const auto warm = disk.top().getChildFile (juce::String::fromUTF8 ("Bank/Pads/\xc3\x89t\xc3\xa9 Warm.T46Preset"));
    writeBytes (warm, "warm sound");
    const auto homeBefore = filesOf (dataHome);

    ASSERT_EQ (PresetTrash::moveToTrash (warm), PresetTrash::Result::moved);
    EXPECT_FALSE (warm.exists());
    EXPECT_EQ (filesOf (dataHome), homeBefore) << "the user's Trash is on another disk";

    // The per-user Trash on a disk is named after the numeric uid.
    const auto diskTrash = disk.top().getChildFile (".Trash-" + juce::String (static_cast<int> (::getuid())));
    EXPECT_EQ (modeOf (diskTrash), 0700u);
    const auto items = listTrash (diskTrash);
    ASSERT_EQ (items.size(), 1u);
    const auto& [name, listed] = *items.begin();
    // The record's path is relative to the top of the mount, unlike the absolute paths in the home
    // Trash.
    EXPECT_EQ (listed.originalPath,
               juce::String::fromUTF8 ("Bank/Pads/\xc3\x89t\xc3\xa9 Warm.T46Preset").toStdString());

    // Restored as a file manager does it: the record's path below the top of the mount.
    const auto trashed = diskTrash.getChildFile ("files").getChildFile (juce::String::fromUTF8 (name.c_str()));
    const auto restored = disk.top().getChildFile (juce::String::fromUTF8 (listed.originalPath.c_str()));
    ASSERT_TRUE (trashed.moveFileTo (restored));
    diskTrash.getChildFile ("info").getChildFile (juce::String::fromUTF8 (name.c_str()) + ".trashinfo").deleteFile();
    EXPECT_EQ (restored, warm);
    EXPECT_EQ (readBytes (warm), "warm sound");
}

// Which Trash a disk offers: the administrator's shared "$topdir/.Trash" only as a real folder with
// the sticky bit, else the user's own "$topdir/.Trash-$uid"; where neither can be had the item stays
// and no record is left anywhere.
TEST_F (TrashTest, ADiskOffersItsSharedTrashOnlyWhenItIsSafeAndNoneWhenNoneCanBeMade)
{
    const auto uid = juce::String (static_cast<int> (::getuid()));
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& top)> prepare;
        juce::String trashUsed; // below the top; empty: none, the item stays
    };
    // An empty trashUsed marks a case where no Trash may be used and the result must be noTrash.
    const Case cases[] = {
        { "nothing there yet", {}, ".Trash-" + uid },
        { "a shared Trash with the sticky bit",
          [] (const juce::File& top)
          {
              top.getChildFile (".Trash").createDirectory();
              ::chmod (top.getChildFile (".Trash").getFullPathName().toRawUTF8(), 01777);
          },
          ".Trash/" + uid },
        { "a shared Trash without the sticky bit",
          [] (const juce::File& top)
          {
              top.getChildFile (".Trash").createDirectory();
              ::chmod (top.getChildFile (".Trash").getFullPathName().toRawUTF8(), 0777);
          },
          ".Trash-" + uid },
        { "a shared Trash that is a link",
          [] (const juce::File& top)
          {
              top.getChildFile ("elsewhere").createDirectory();
              ::chmod (top.getChildFile ("elsewhere").getFullPathName().toRawUTF8(), 01777);
              ::symlink ("elsewhere", top.getChildFile (".Trash").getFullPathName().toRawUTF8());
          },
          ".Trash-" + uid },
        { "a file where the user's Trash would be",
          [uid] (const juce::File& top) { writeBytes (top.getChildFile (".Trash-" + uid), "not a folder"); },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SecondFileSystem disk (temp / "disk");
        if (!disk.isReady())
            GTEST_SKIP() << disk.reason().toStdString();
        // A case with no prepare leaves the disk as it is.
        if (c.prepare)
            c.prepare (disk.top());
        const auto warm = disk.top().getChildFile ("Bank/Warm.T46Preset");
        writeBytes (warm, "keep me");
        const auto homeBefore = filesOf (dataHome);

        int error = 0;
        // The error out-parameter must be set to a non-zero value when no Trash can be had.
        const auto result = PresetTrash::moveToTrash (warm, &error);
        EXPECT_EQ (filesOf (dataHome), homeBefore);
        if (c.trashUsed.isEmpty())
        {
            EXPECT_EQ (result, PresetTrash::Result::noTrash);
            EXPECT_NE (error, 0);
            EXPECT_EQ (readBytes (warm), "keep me");
            continue;
        }
        EXPECT_EQ (result, PresetTrash::Result::moved);
        EXPECT_EQ (readBytes (disk.top().getChildFile (c.trashUsed + "/files/Warm.T46Preset")), "keep me");
        EXPECT_EQ (listTrash (disk.top().getChildFile (c.trashUsed)).begin()->second.originalPath,
                   "Bank/Warm.T46Preset");
    }
}

TEST_F (TrashTest, AFolderGoesWithEverythingInItUnderOneRecord)
{
    // Nested presets, a subfolder and a non-preset file must all travel with the folder.
    item ("Drums/Kick.T46Preset", "kick");
    item ("Drums/Snares/Tight.T46Preset", "tight");
    item ("Drums/notes.txt", "notes");
    const auto drums = (temp / "bank").getChildFile ("Drums");
    const auto before = treeOf (drums);

    ASSERT_EQ (PresetTrash::moveToTrash (drums), PresetTrash::Result::moved);
    EXPECT_FALSE (drums.exists());
    EXPECT_EQ (treeOf (trash.getChildFile ("files/Drums")), before);

    const auto listed = listTrash (trash);
    ASSERT_EQ (listed.size(), 1u);
    // A single record, named after the folder, covers everything inside it.
    EXPECT_EQ (listed.at ("Drums").originalPath, drums.getFullPathName().toStdString());
}

TEST_F (TrashTest, NothingThereCreatesNothingAndSaysSo)
{
    EXPECT_EQ (PresetTrash::moveToTrash ((temp / "bank").getChildFile ("Missing.T46Preset")),
               PresetTrash::Result::missing);
    // A default juce::File, which has no path, also counts as missing; neither call may create the
    // Trash.
    EXPECT_EQ (PresetTrash::moveToTrash (juce::File()), PresetTrash::Result::missing);
    EXPECT_FALSE (trash.exists());
}

TEST_F (TrashTest, ANameTooLongForTheRecordIsReportedAsSuch)
{
    // 250 bytes fit a file name, but not with ".trashinfo" after them.
    const auto longName = juce::String::repeatedString ("a", 240) + ".T46Preset";
    const auto warm = item (longName, "keep me");
    ASSERT_TRUE (warm.existsAsFile());

    EXPECT_EQ (PresetTrash::moveToTrash (warm), PresetTrash::Result::nameTooLong);
    EXPECT_EQ (readBytes (warm), "keep me");
    EXPECT_TRUE (trash.getChildFile ("info").findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST_F (TrashTest, WithoutANoReplaceRenameAFileStillMovesAndNothingIsReplaced)
{
    // Forces the path taken when a rename that refuses to replace is unavailable; an existing item
    // must still never be overwritten.
    PresetStore::faultInjection::setRenameNoReplaceUnsupported (true);

    const auto warm = item ("Warm.T46Preset", "new");
    // An item without a record already holds the plain name, so the new item must be given .2
    // instead.
    writeBytes (trash.getChildFile ("files/Warm.T46Preset"), "older");
    ASSERT_EQ (PresetTrash::moveToTrash (warm), PresetTrash::Result::moved);
    EXPECT_EQ (readBytes (trash.getChildFile ("files/Warm.T46Preset")), "older");
    EXPECT_EQ (readBytes (trash.getChildFile ("files/Warm.T46Preset.2")), "new");
}

TEST_F (TrashTest, TheTrashLiesInTheDataHomeWhenThatIsAnAbsolutePath)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case
    {
        const char* value; // nullptr: unset
        juce::File expected;
    };
    // Unset, empty and relative values all fall back to .local/share below the home folder. An
    // absolute path containing a space is used as given, and "~/" is expected to expand to the
    // home folder.
    const Case cases[] = {
        { nullptr, home.getChildFile (".local/share/Trash") },
        { "", home.getChildFile (".local/share/Trash") },
        { "data/trash", home.getChildFile (".local/share/Trash") },
        { "/srv/user data", juce::File ("/srv/user data/Trash") },
        { "~/elsewhere", home.getChildFile ("elsewhere/Trash") },
    };
    for (const auto& c : cases)
    {
        // Each iteration's ScopedEnv puts back the fixture's value before the next case sets its
        // own.
        ScopedEnv set ("XDG_DATA_HOME", c.value);
        EXPECT_EQ (PresetTrash::trashHome(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}
} // namespace
