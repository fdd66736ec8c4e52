// Favourites in the globals settings file: keys, matching, loading, starring, re-keying after a
// rename, removal, pruning and the path order.

#include "OtherInstances.h"
#include "PresetTestSupport.h"

#include "processor/ProcessorStartup.h"
#include "shared/SettingsFile.h"
#include "support/HeldToFilePermissions.h"
#include "support/SecondFileSystem.h"

#include "presets/FileLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace presettest;

namespace
{
class Favourites : public BankTest
{
protected:
    // The stored value exactly as another instance or an older version might have left it.
    static void storeRaw (const juce::String& value)
    {
        juce::PropertiesFile props (PresetStore::getGlobalsSettingsFile(), PresetStore::globalsSettingsOptions());
        props.setValue ("favourites", value);
        ASSERT_TRUE (props.save());
    }

    static juce::String storedRaw()
    {
        juce::PropertiesFile props (PresetStore::getGlobalsSettingsFile(), PresetStore::globalsSettingsOptions());
        return props.getValue ("favourites", "<none>");
    }

    // A settings file that cannot be written: its folder's place is taken by a file.
    static void blockSettingsFolder()
    {
        const auto folder = PresetStore::getGlobalsSettingsFile().getParentDirectory();
        folder.deleteRecursively();
        folder.getParentDirectory().createDirectory();
        ASSERT_TRUE (folder.replaceWithText ("in the way"));
    }

    static void unblockSettingsFolder() { PresetStore::getGlobalsSettingsFile().getParentDirectory().deleteFile(); }
};
} // namespace

TEST (GlobalsSettings, FileNameAndFolder)
{
    const juce::String home (std::getenv ("HOME"));
    EXPECT_EQ (
        PresetStore::getGlobalsSettingsFile(),
        juce::File (home).getChildFile (".config/Korvane/T46 Vuzuzazed/Settings/T46 Vuzuzazed_Globals.settings"));
    const auto options = PresetStore::globalsSettingsOptions();
    EXPECT_EQ (options.millisecondsBeforeSaving, 200);
    EXPECT_FALSE (options.commonToAllUsers);
}

// Whole components in their own letter case: "bass" is another place than "Bass" on most disks
// (which other spelling still stands for a place is decided on disk: FavouritePlacesTest.cpp).
TEST (FavouriteMatching, FolderKeysMatchEverythingBelowThemInTheirOwnLetterCase)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "Bass", "Bass", true },
        { "bass", "Bass", false },
        { "BASS/x.T46Preset", "Bass", false },
        { "Bass/x.T46Preset", "Bass", true },
        { "Bass/Sub/y.T46Preset", "Bass", true },
        { "Bass2/z.T46Preset", "Bass", false },
        { "Bas", "Bass", false },
        { "Bass", "", false },
        { "", "", false },
        { "a/B.T46Preset", "A/b.t46preset", false },
    };
    for (const auto& [entry, key, matches] : cases)
        EXPECT_EQ (PresetStore::favouriteMatches (entry, key), matches) << entry << " against " << key;
}

TEST_F (Favourites, KeysAreBankRelativeAndOnlyForPlacesInTheBank)
{
    EXPECT_EQ (PresetStore::favouriteKeyFor (inBank ("Factory/Bass/Warm.T46Preset")), "Factory/Bass/Warm.T46Preset");
    EXPECT_EQ (PresetStore::favouriteKeyFor (inBank ("Factory")), "Factory");
    EXPECT_EQ (PresetStore::favouriteKeyFor (root), "");
    EXPECT_EQ (PresetStore::favouriteKeyFor ({}), "");
    EXPECT_EQ (PresetStore::favouriteKeyFor (root.getParentDirectory().getChildFile ("Presets2/x.T46Preset")), "");
    EXPECT_EQ (PresetStore::favouriteKeyFor (inBank ("Line\nBreak/x.T46Preset")), "");
    EXPECT_EQ (PresetStore::favouriteKeyFor (inBank ("Back\\slash/x.T46Preset")), "");

    EXPECT_EQ (PresetStore::fileForFavouriteKey ("Factory/Warm.T46Preset"), inBank ("Factory/Warm.T46Preset"));
    EXPECT_EQ (PresetStore::fileForFavouriteKey ("Factory/Warm.t46preset"), inBank ("Factory/Warm.t46preset"));
    EXPECT_EQ (PresetStore::fileForFavouriteKey ("Factory"), juce::File()) << "not a preset";
    EXPECT_EQ (PresetStore::fileForFavouriteKey (""), juce::File());
}

TEST_F (Favourites, LoadingSplitsLinesDropsBlanksAndDuplicates)
{
    // "A" is another key than "a": on most disks they are two presets.
    storeRaw ("a\r\nb\n\n  \nA\na\n");
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "a", "b", "A" }));

    storeRaw ("x\ry\r\n y \n");
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "x", "y", " y " })) << "entries are not trimmed";

    PresetStore::getGlobalsSettingsFile().deleteFile();
    EXPECT_TRUE (PresetStore::loadFavourites().isEmpty());

    PresetStore::getGlobalsSettingsFile().replaceWithText ("not a properties file");
    EXPECT_TRUE (PresetStore::loadFavourites().isEmpty());
}

// A settings file edited by hand may hold the list twice: every star of both is kept, each once,
// in the order first seen, and the next change writes one list.
TEST_F (Favourites, TwoListsInOneSettingsFileKeepEveryStarAndBecomeOne)
{
    const auto warm = makePreset ("Warm.T46Preset");
    for (const char* name : { "A.T46Preset", "B.T46Preset", "C.T46Preset" })
        makePreset (name);
    const auto settings = PresetStore::getGlobalsSettingsFile();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"favourites\" val=\"A.T46Preset&#10;B.T46Preset\"/>\n"
                                           "  <VALUE name=\"tooltip_on\" val=\"1\"/>\n"
                                           "  <VALUE name=\"favourites\" val=\"C.T46Preset&#10;A.T46Preset\"/>\n"
                                           "</PROPERTIES>\n"));
    const juce::StringArray both { "A.T46Preset", "B.T46Preset", "C.T46Preset" };
    EXPECT_EQ (PresetStore::loadFavourites(), both);
    EXPECT_TRUE (PresetStore::isFavourite (inBank ("B.T46Preset")));

    juce::String message;
    EXPECT_TRUE (PresetStore::toggleFavourite (warm, message));
    EXPECT_EQ (message, "");
    EXPECT_EQ (PresetStore::loadFavourites(),
               juce::StringArray ({ "A.T46Preset", "B.T46Preset", "C.T46Preset", "Warm.T46Preset" }));
    const auto text = settings.loadFileAsString();
    EXPECT_EQ (text.indexOf ("name=\"favourites\""), text.lastIndexOf ("name=\"favourites\"")) << text;
    EXPECT_TRUE (text.contains ("name=\"tooltip_on\" val=\"1\"")) << text;
}

TEST_F (Favourites, ToggleStarsAndUnstarsAStarSpelledOtherwiseWhereNothingElseIsMeant)
{
    const auto warm = makePreset ("Factory/Warm.T46Preset");
    juce::String message;

    EXPECT_TRUE (PresetStore::toggleFavourite (warm, message));
    EXPECT_EQ (message, "");
    EXPECT_TRUE (PresetStore::isFavourite (warm));
    EXPECT_EQ (storedRaw(), "Factory/Warm.T46Preset");

    EXPECT_FALSE (PresetStore::toggleFavourite (warm, message));
    EXPECT_FALSE (PresetStore::isFavourite (warm));

    // Stored in other letter case, and no other place is spelled so: toggling removes that entry.
    storeRaw ("factory/WARM.T46Preset\nOther.T46Preset");
    EXPECT_TRUE (PresetStore::isFavourite (warm));
    EXPECT_FALSE (PresetStore::toggleFavourite (warm, message));
    EXPECT_EQ (storedRaw(), "Other.T46Preset");

    // A folder's key does not star the files in it.
    storeRaw ("Factory");
    EXPECT_FALSE (PresetStore::isFavourite (warm));
}

TEST_F (Favourites, ToggleRefusesUnstorableKeysAndReportsAFailedSave)
{
    juce::String message;
    const juce::String cannotStar = "That preset cannot be starred: its name or its folder's name holds a character "
                                    "the favorites list cannot store (a line break or a backslash), or it is not "
                                    "inside the preset bank. Rename it to star it.";

    TempDir outside;
    for (const auto& file : { outside / "x.T46Preset", inBank ("Bad\\Folder/x.T46Preset"), inBank ("a\nb.T46Preset") })
    {
        EXPECT_FALSE (PresetStore::toggleFavourite (file, message)) << file.getFullPathName();
        EXPECT_EQ (message, cannotStar);
        EXPECT_FALSE (PresetStore::getGlobalsSettingsFile().exists()) << "nothing read or written";
    }

    // A save that cannot happen names what is in the way.
    const auto warm = makePreset ("Warm.T46Preset");
    const auto settings = PresetStore::getGlobalsSettingsFile();
    blockSettingsFolder();
    EXPECT_FALSE (PresetStore::toggleFavourite (warm, message)) << "the old state";
    EXPECT_EQ (message, "The favorites list could not be saved: a file stands where a folder of its settings file "
                        "should be (on the way to \"" +
                            settings.getFullPathName() +
                            "\"). Move or remove that file. Nothing was changed; the stars are as they were.");
    unblockSettingsFolder();

    ASSERT_TRUE (settings.createDirectory());
    EXPECT_FALSE (PresetStore::toggleFavourite (warm, message)) << "the old state";
    EXPECT_EQ (message, "The favorites list could not be saved: a folder has the name of its settings file (\"" +
                            settings.getFullPathName() +
                            "\"). Move or remove that folder. Nothing was changed; the stars are as they were.");
    EXPECT_TRUE (settings.isDirectory()) << "the folder stays as it is";
    ASSERT_TRUE (settings.deleteRecursively());

    EXPECT_TRUE (PresetStore::toggleFavourite (warm, message));
    EXPECT_EQ (message, "") << "cleared on entry";
}

// A settings file that cannot be read (not XML, larger than the reader takes, closed to this user)
// holds stars and settings nobody has anywhere else: no change of the list or of the help switch
// ever writes over it. A click says which file and why, and the file stays byte for byte.
TEST_F (Favourites, AChangeNeverWritesOverASettingsFileItCannotRead)
{
    const auto warm = makePreset ("Warm.T46Preset");
    makePreset ("Bass/Low.T46Preset");
    const auto settings = PresetStore::getGlobalsSettingsFile();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    const auto imageWith = [] (const juce::String& favourites)
    {
        juce::StringPairArray values;
        values.set ("favourites", favourites);
        values.set ("tooltip_on", "1");
        return SettingsFile::imageOf (values);
    };
    const juce::String held ("Keep.T46Preset\nBass/Low.T46Preset\nGone.T46Preset");

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool closedToTheUser;
        const char* because;
    };
    juce::StringArray many;
    for (int i = 0; i < 220000; ++i)
        many.add ("Folder " + juce::String (i / 100) + "/A starred preset " + juce::String (i) + ".T46Preset");
    const auto handEdited = imageWith (held).toString().replace ("Keep.T46Preset", "Keep & Co.T46Preset");
    const Case cases[] = {
        { "a value edited by hand with a bare &",
          juce::MemoryBlock (handEdited.toRawUTF8(), handEdited.getNumBytesAsUTF8()), false, "not well-formed XML" },
        { "220,000 stars, over the reader's cap", imageWith (many.joinIntoString ("\n")), false, "it is larger than" },
        { "a file closed to this user", imageWith (held), true, "permission to read it" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settings.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), c.closedToTheUser ? 0200 : 0644), 0);
        {
            const HeldToFilePermissions asAUser;
            if (c.closedToTheUser && !asAUser.holds())
            {
                std::cout << "skipped: this thread cannot be held to file permissions\n";
                continue;
            }
            juce::String message;
            EXPECT_FALSE (PresetStore::toggleFavourite (warm, message));
            EXPECT_TRUE (message.startsWith ("The favorites list was not changed: \"" + settings.getFileName() +
                                             "\" could not be read: "))
                << message;
            EXPECT_TRUE (message.contains (c.because)) << message;
            EXPECT_TRUE (message.contains ("\"" + settings.getFullPathName() + "\"")) << message;

            EXPECT_EQ (PresetStore::rekeyFavourites (inBank ("Bass"), inBank ("Deep"), message), 0);
            EXPECT_TRUE (message.startsWith ("The favorites list was not changed")) << message;
            EXPECT_EQ (PresetStore::removeFavouritesUnder (inBank ("Bass"), message), 0);
            EXPECT_TRUE (message.startsWith ("The favorites list was not changed")) << message;
            EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 0);
            EXPECT_FALSE (ProcessorStartup::storeHelpTextSwitch (PresetStore::globalsSettingsOptions(), false));
            EXPECT_TRUE (PresetStore::loadFavourites (&message).isEmpty());
            EXPECT_TRUE (message.contains (c.because)) << message;
        }
        ::chmod (settings.getFullPathName().toRawUTF8(), 0644);
        EXPECT_TRUE (readBytes (settings) ==
                     std::string (static_cast<const char*> (c.bytes.getData()), c.bytes.getSize()))
            << "the file was written over";
        EXPECT_EQ (countTemporaryFiles (settings.getParentDirectory()), 0);
    }

    // Nor does a change write a file the reader could not take back: a list a star short of the cap.
    auto nearlyFull = held + "\n" + juce::String::repeatedString ("n", 64) + ".T46Preset";
    const auto padding = SettingsFile::maxFileBytes - 4 - static_cast<juce::int64> (imageWith (nearlyFull).getSize());
    ASSERT_GT (padding, 0);
    nearlyFull += juce::String::repeatedString ("p", static_cast<int> (padding));
    const auto full = imageWith (nearlyFull);
    ASSERT_TRUE (settings.replaceWithData (full.getData(), full.getSize()));
    juce::String message;
    EXPECT_FALSE (PresetStore::toggleFavourite (warm, message));
    EXPECT_EQ (message,
               "The favorites list could not be saved: with this change its settings file would be larger "
               "than the 8.0 MB T46 reads, so it could not be read again. Nothing was changed; the stars are as "
               "they were.");
    EXPECT_EQ (settings.getSize(), static_cast<juce::int64> (full.getSize()));
    EXPECT_EQ (PresetStore::loadFavourites().size(), 4);
}

// Another program rewriting the settings file in place (an editor saving in place, a sync tool)
// while a star is clicked: what the click reads is cut short, and reads as damaged. The click looks
// again a moment later (the hook lands that program's next write there): while the file keeps
// changing it is read again, and the click is made once the file reads whole; one that never stops
// changing is refused as a file being written, to try again, not as one to repair; only a file that
// stays as it was is called damaged. Nothing is ever written over a file that did not read whole.
TEST_F (Favourites, AFileAnotherProgramIsWritingIsReadAgainNotCalledDamaged)
{
    const auto warm = makePreset ("Warm.T46Preset");
    const auto settings = PresetStore::getGlobalsSettingsFile();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    juce::StringPairArray values;
    values.set ("favourites", "Keep.T46Preset");
    values.set ("tooltip_on", "1");
    const auto whole = SettingsFile::imageOf (values);
    // The program's file cut short after `bytes`: a moment of its write.
    const auto cutShort = [&whole] (size_t bytes)
    { return std::string (static_cast<const char*> (whole.getData()), bytes); };

    struct Case
    {
        const char* what;
        int writesBeforeWhole; // the program's writes still cut short at the looks; -1: it never ends
        bool starred;
        const char* says;      // in the click's answer (none when it is made)
        const char* neverSays; // not in it
    };
    const Case cases[] = {
        { "a rewrite that ends whole after two more writes", 2, true, "", "" },
        { "a rewrite that never ends", -1, false, "another program was writing its settings file", "Repair" },
        { "a file that stays cut short", 0, false, "Repair that file", "another program" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int looks = 0;
        std::string lastWritten;
        const auto arrange = [&]
        {
            looks = 0;
            lastWritten = cutShort (whole.getSize() / 2);
            writeBytes (settings, lastWritten);
            PresetStore::faultInjection::setAfterUnreadableRead (
                [&] (const juce::File& file)
                {
                    ++looks;
                    if (c.writesBeforeWhole == 0)
                        return; // nobody is writing it
                    lastWritten = c.writesBeforeWhole > 0 && looks > c.writesBeforeWhole
                                      ? std::string (static_cast<const char*> (whole.getData()), whole.getSize())
                                      : cutShort (whole.getSize() / 2 + static_cast<size_t> (looks % 7) + 1);
                    // In place, as that program writes it: the same file, truncated and written again.
                    writeBytes (file, lastWritten);
                });
        };

        arrange();
        juce::String message;
        EXPECT_EQ (PresetStore::toggleFavourite (warm, message), c.starred) << message;
        PresetStore::faultInjection::setAfterUnreadableRead ({});
        if (c.starred)
        {
            EXPECT_EQ (message, "");
            EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "Keep.T46Preset", "Warm.T46Preset" }));
        }
        else
        {
            EXPECT_TRUE (message.contains (c.says)) << message;
            EXPECT_FALSE (message.contains (c.neverSays)) << message;
            EXPECT_TRUE (readBytes (settings) == lastWritten) << "written over";
        }
        EXPECT_GE (looks, 1);

        // The browser's read of the list tells the two apart as well.
        arrange();
        juce::String why;
        bool beingWritten = false;
        const auto keys = PresetStore::loadFavouriteKeys (&why, &beingWritten);
        PresetStore::faultInjection::setAfterUnreadableRead ({});
        EXPECT_EQ (keys.contains ("Keep.T46Preset"), c.starred) << why;
        EXPECT_EQ (beingWritten, c.writesBeforeWhole < 0) << why;
        EXPECT_EQ (why.contains ("another program is writing"), c.writesBeforeWhole < 0) << why;
        if (c.writesBeforeWhole == 0)
        {
            EXPECT_EQ (looks, 1) << "a file that stays as it was is looked at again once, not for a while";
        }
        EXPECT_EQ (countTemporaryFiles (settings.getParentDirectory()), 0);
    }
}

TEST_F (Favourites, RekeyingFollowsRenamesAndMoves)
{
    juce::String message;
    storeRaw ("Old/x.T46Preset\nold/Sub/y.T46Preset\nOlder/z.T46Preset\nKeep.T46Preset");
    EXPECT_EQ (PresetStore::rekeyFavourites (inBank ("Old"), inBank ("New"), message), 2);
    EXPECT_EQ (message, "");
    EXPECT_EQ (PresetStore::loadFavourites(),
               juce::StringArray ({ "New/x.T46Preset", "New/Sub/y.T46Preset", "Older/z.T46Preset", "Keep.T46Preset" }));

    // A case-only rename is written through; a same-key rename writes nothing.
    EXPECT_EQ (PresetStore::rekeyFavourites (inBank ("Keep.T46Preset"), inBank ("keep.T46Preset"), message), 1);
    EXPECT_TRUE (PresetStore::loadFavourites().contains ("keep.T46Preset"));
    EXPECT_EQ (PresetStore::rekeyFavourites (inBank ("keep.T46Preset"), inBank ("keep.T46Preset"), message), 0);

    // Moving onto an existing star leaves one entry.
    storeRaw ("A.T46Preset\nB.T46Preset");
    EXPECT_EQ (PresetStore::rekeyFavourites (inBank ("A.T46Preset"), inBank ("b.T46Preset"), message), 1);
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "b.T46Preset" }));

    // A new place the list cannot hold: minus the stranded count, nothing changed.
    storeRaw ("Star.T46Preset");
    EXPECT_EQ (PresetStore::rekeyFavourites (inBank ("Star.T46Preset"), inBank ("Bad\\Folder/Star.T46Preset"), message),
               -1);
    EXPECT_EQ (storedRaw(), "Star.T46Preset");

    // Outside the bank on the old side: nothing to carry.
    TempDir outside;
    EXPECT_EQ (PresetStore::rekeyFavourites (outside / "Star.T46Preset", inBank ("X.T46Preset"), message), 0);

    blockSettingsFolder();
    EXPECT_EQ (PresetStore::rekeyFavourites (inBank ("Star.T46Preset"), inBank ("Moon.T46Preset"), message), 0)
        << "an unreadable file reads as an empty list";
    unblockSettingsFolder();
}

TEST_F (Favourites, RemovalAfterADeleteTakesEverythingBelow)
{
    juce::String message;
    storeRaw ("Bass/a.T46Preset\nbass/Sub/b.T46Preset\nBass2/c.T46Preset\nd.T46Preset");
    EXPECT_EQ (PresetStore::removeFavouritesUnder (inBank ("Bass"), message), 2);
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "Bass2/c.T46Preset", "d.T46Preset" }));
    EXPECT_EQ (PresetStore::removeFavouritesUnder (inBank ("Nothing"), message), 0);
    EXPECT_EQ (PresetStore::removeFavouritesUnder ({}, message), 0);
}

TEST_F (Favourites, PruningRemovesAFewMissingStarsButNeverMost)
{
    const auto starred = [this] (int present, int missing)
    {
        juce::StringArray list;
        for (int i = 0; i < present; ++i)
        {
            makePreset ("p" + juce::String (i) + ".T46Preset");
            list.add ("p" + juce::String (i) + ".T46Preset");
        }
        for (int i = 0; i < missing; ++i)
            list.add ("gone" + juce::String (i) + ".T46Preset");
        storeRaw (list.joinIntoString ("\n"));
    };

    starred (6, 4);
    EXPECT_EQ (PresetStore::pruneMissingFavourites (false), 0);
    EXPECT_EQ (PresetStore::loadFavourites().size(), 10) << "no bank entries: nothing read";
    EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 4);
    EXPECT_EQ (PresetStore::loadFavourites().size(), 6);

    starred (5, 5);
    EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 0);
    EXPECT_EQ (PresetStore::loadFavourites().size(), 10);

    starred (1, 1);
    EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 1);
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "p0.T46Preset" }));

    starred (3, 0);
    EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 0);
}

TEST_F (Favourites, FavouriteFilesComeInPathOrder)
{
    for (const char* name : { "B/Preset 10.T46Preset", "a/Preset 2.T46Preset", "B.T46Preset", "B/Preset 2.T46Preset" })
        makePreset (name);
    storeRaw ("B/Preset 10.T46Preset\nB.T46Preset\nmissing.T46Preset\na/Preset 2.T46Preset\nB/Preset 2.T46Preset\n"
              "../outside.T46Preset");

    const juce::Array<juce::File> expected { inBank ("a/Preset 2.T46Preset"), inBank ("B/Preset 2.T46Preset"),
                                             inBank ("B/Preset 10.T46Preset"), inBank ("B.T46Preset") };
    EXPECT_EQ (PresetStore::getFavouriteFiles(), expected);
}

TEST (PathOrder, ComponentsCompareNaturallyIgnoringCaseAndShorterFirst)
{
    const auto cmp = [] (const char* a, const char* b)
    { return PresetStore::comparePathsByComponent (juce::File (a), juce::File (b)); };

    EXPECT_LT (cmp ("/x/a/Preset 2", "/x/B/Preset 1"), 0);
    EXPECT_LT (cmp ("/x/B/Preset 2", "/x/B/Preset 10"), 0);
    EXPECT_LT (cmp ("/x/B/y", "/x/B.T46Preset"), 0);
    EXPECT_LT (cmp ("/x/B", "/x/B/y"), 0);
    EXPECT_GT (cmp ("/x/B/y", "/x/B"), 0);
    EXPECT_EQ (cmp ("/x/warm", "/x/WARM"), 0);
}

//==============================================================================
// Another instance writes the globals file between this one's read and its write (with the bank
// lock held elsewhere, or not taken at all): each change is applied to what the other wrote, so
// neither is lost, and what the call reports is what the file holds.
TEST_F (Favourites, AChangeKeepsWhatAnotherInstanceWroteMeanwhile)
{
    const auto warm = makePreset ("Warm.T46Preset");
    makePreset ("Bass/Low.T46Preset");
    makePreset ("Other.T46Preset");
    const auto settings = PresetStore::getGlobalsSettingsFile();

    struct Case
    {
        const char* what;
        const char* before;        // the list when this instance reads it
        std::function<bool()> run; // this instance's change; true when it reports success
        const char* theirs;        // the key the other instance stars meanwhile
        juce::StringArray after;   // the list at the end, in its order
    };
    const Case cases[] = {
        { "a star",
          "Keep.T46Preset",
          [&]
          {
              juce::String message;
              return PresetStore::toggleFavourite (warm, message) && message.isEmpty();
          },
          "Other.T46Preset",
          { "Keep.T46Preset", "Other.T46Preset", "Warm.T46Preset" } },
        { "an un-star",
          "Warm.T46Preset\nKeep.T46Preset",
          [&]
          {
              juce::String message;
              return !PresetStore::toggleFavourite (warm, message) && message.isEmpty();
          },
          "Other.T46Preset",
          { "Keep.T46Preset", "Other.T46Preset" } },
        { "the same star by both",
          "Keep.T46Preset",
          [&]
          {
              juce::String message;
              return PresetStore::toggleFavourite (warm, message) && message.isEmpty();
          },
          "Warm.T46Preset",
          { "Keep.T46Preset", "Warm.T46Preset" } },
        { "stars following a rename",
          "Bass/Low.T46Preset\nKeep.T46Preset",
          [this]
          {
              juce::String message;
              return PresetStore::rekeyFavourites (inBank ("Bass"), inBank ("Deep"), message) == 1 && message.isEmpty();
          },
          "Other.T46Preset",
          { "Deep/Low.T46Preset", "Keep.T46Preset", "Other.T46Preset" } },
        { "stars removed after a DELETE",
          "Bass/Low.T46Preset\nKeep.T46Preset",
          [this]
          {
              juce::String message;
              return PresetStore::removeFavouritesUnder (inBank ("Bass"), message) == 1 && message.isEmpty();
          },
          "Other.T46Preset",
          { "Keep.T46Preset", "Other.T46Preset" } },
        { "the help switch",
          "Keep.T46Preset",
          [] { return ProcessorStartup::storeHelpTextSwitch (PresetStore::globalsSettingsOptions(), true); },
          "Other.T46Preset",
          { "Keep.T46Preset", "Other.T46Preset" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        storeRaw (c.before);
        int theirWrites = 0;
        PresetStore::faultInjection::setBeforeReplace (
            [&] (const juce::File& target)
            {
                if (target != settings || theirWrites++ != 0)
                    return;
                SettingsFile other (settings);
                other.setValue ("favourites", other.getValue ("favourites") + "\n" + c.theirs);
                ASSERT_TRUE (other.save());
            });
        EXPECT_TRUE (c.run());
        PresetStore::faultInjection::setBeforeReplace ({});

        EXPECT_GE (theirWrites, 1) << "the other instance's write came in between";
        auto after = PresetStore::loadFavourites();
        after.sort (true);
        EXPECT_EQ (after.joinIntoString (", "), c.after.joinIntoString (", "));
        EXPECT_EQ (settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
            << "no temporary file left";
    }
    EXPECT_TRUE (ProcessorStartup::readHelpTextSwitch (PresetStore::globalsSettingsOptions()));
}

// A list rewritten by others at every try: after a bounded number of tries the star is given up,
// the user is told so, and the star is reported as the list has it.
TEST_F (Favourites, AStarThatCannotGetInIsReportedAsNotMade)
{
    const auto warm = makePreset ("Warm.T46Preset");
    const auto settings = PresetStore::getGlobalsSettingsFile();
    storeRaw ("Keep.T46Preset");

    int theirWrites = 0;
    PresetStore::faultInjection::setBeforeReplace (
        [&] (const juce::File& target)
        {
            if (target != settings)
                return;
            SettingsFile other (settings);
            other.setValue ("favourites", "Keep.T46Preset\nTheirs" + juce::String (++theirWrites) + ".T46Preset");
            ASSERT_TRUE (other.save());
        });
    juce::String message;
    const bool starred = PresetStore::toggleFavourite (warm, message);
    PresetStore::faultInjection::setBeforeReplace ({});

    EXPECT_GT (theirWrites, 1);
    EXPECT_LT (theirWrites, 100) << "the tries are bounded";
    EXPECT_FALSE (starred);
    EXPECT_FALSE (PresetStore::isFavourite (warm));
    EXPECT_EQ (message, "The favorites list was changed by other instances again and again while T46 saved it. "
                        "Nothing was changed by this click; the stars are as the list has them now. Try again.");
    juce::StringArray theirsLast { "Keep.T46Preset" };
    theirsLast.add ("Theirs" + juce::String (theirWrites) + ".T46Preset");
    EXPECT_EQ (PresetStore::loadFavourites().joinIntoString (", "), theirsLast.joinIntoString (", "));
}

// What hosts killed in the middle of saving the settings left beside them goes when a process starts
// (the sweep of the bank's strays, for the settings folder): only the writer's own hidden names for
// that very file, under one name, an hour old and not readable as a whole settings file.
TEST_F (Favourites, TheSettingsFoldersUnfinishedSavesGoAndNothingElse)
{
    const auto settings = PresetStore::getGlobalsSettingsFile();
    storeRaw ("Keep.T46Preset");
    const auto wholeBytes = readBytes (settings);
    const auto own = "." + settings.getFileName() + ".";

    struct Stray
    {
        juce::String name;
        enum
        {
            whole,
            cutShort,
            empty
        } contents;
        bool young, secondName, goes;
    };
    const Stray strays[] = {
        { own + "00c0ffee.t46tmp", Stray::cutShort, false, false, true },
        { own + "0000abcd.t46tmp", Stray::empty, false, false, true },
        { own + "1a2b3c4d.t46tmp", Stray::whole, false, false, false },    // killed after its last byte
        { own + "0badf00d.t46tmp", Stray::cutShort, true, false, false },  // a save in flight
        { own + "0000beef.t46tmp", Stray::cutShort, false, true, false },  // someone's link to it
        { own + "1A2B3C4D.t46tmp", Stray::cutShort, false, false, false }, // not the writer's digits
        { own + "c0ffee.t46tmp", Stray::cutShort, false, false, false },
        { ".Other_Globals.settings.00c0ffee.t46tmp", Stray::cutShort, false, false, false },
        { ".my notes.t46tmp", Stray::cutShort, false, false, false },
    };
    const auto now = static_cast<juce::int64> (std::time (nullptr));
    const auto folder = settings.getParentDirectory();
    for (const auto& s : strays)
    {
        const auto f = folder.getChildFile (s.name);
        if (s.contents == Stray::empty)
            ASSERT_TRUE (f.create().wasOk()); // killed right after creating it
        else
            writeBytes (f, s.contents == Stray::whole ? wholeBytes : wholeBytes.substr (0, wholeBytes.size() / 2));
        const auto when = s.young ? now : now - 2 * 3600;
        const timespec times[2] = { { static_cast<time_t> (when), 0 }, { static_cast<time_t> (when), 0 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
        if (s.secondName)
        {
            ASSERT_EQ (::link (f.getFullPathName().toRawUTF8(), (f.getFullPathName() + ".link").toRawUTF8()), 0);
        }
    }

    const int goes =
        static_cast<int> (std::count_if (std::begin (strays), std::end (strays), [] (auto& s) { return s.goes; }));
    EXPECT_EQ (PresetStore::removeStaleSettingsTemporaries (now), goes);
    for (const auto& s : strays)
        EXPECT_EQ (folder.getChildFile (s.name).existsAsFile(), !s.goes) << s.name;
    EXPECT_EQ (readBytes (settings), wholeBytes) << "the settings file itself is untouched";
    EXPECT_EQ (PresetStore::removeStaleSettingsTemporaries (now), 0);

    for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (child != settings)
            child.deleteFile();
}

// Other instances that each hold the settings file for a moment (a working writer between its check
// and its replace) and replace it, again at every try: however long the click has waited for them in
// all, it is told that another instance did not finish (it may be stopped) only when one of them
// kept the file through a whole wait (a machine busy enough to hold a working writer back that
// long); otherwise it gives up saying the list kept changing, and what it says is so.
TEST_F (Favourites, HoldersThatLetGoWithinTheWaitAreNeverCalledStuck)
{
    const auto warm = makePreset ("Warm.T46Preset");
    const auto settings = PresetStore::getGlobalsSettingsFile();
    storeRaw ("Keep.T46Preset");

    int theirWrites = 0;
    std::vector<std::thread> holders;
    std::atomic<double> longestHoldMs { 0.0 };
    PresetStore::faultInjection::setBeforeReplace (
        [&] (const juce::File& target)
        {
            if (target != settings)
                return;
            // Another instance takes the file's lock right before this one does, writes its own
            // star over it a moment later and lets go.
            const auto key = "Theirs" + juce::String (++theirWrites) + ".T46Preset";
            juce::WaitableEvent holding;
            holders.emplace_back (
                [&settings, &holding, &longestHoldMs, key]
                {
                    const PresetStore::FileLock lock (settings);
                    const auto start = juce::Time::getMillisecondCounterHiRes();
                    holding.signal();
                    std::this_thread::sleep_for (std::chrono::milliseconds (12));
                    SettingsFile other (settings);
                    other.setValue ("favourites", other.getValue ("favourites") + "\n" + key);
                    EXPECT_TRUE (other.save());
                    const auto held = juce::Time::getMillisecondCounterHiRes() - start;
                    if (held > longestHoldMs.load())
                        longestHoldMs = held;
                });
            holding.wait (-1);
        });
    juce::String message;
    const bool starred = PresetStore::toggleFavourite (warm, message);
    PresetStore::faultInjection::setBeforeReplace ({});
    for (auto& holder : holders)
        holder.join();

    const juce::String otherStuck { "Another instance of T46 was in the middle of saving the favorites list and did "
                                    "not finish in time (it may be stopped or not responding). Nothing was changed "
                                    "by this click; the stars are as the list has them now. Try again." };
    if (message == otherStuck)
    {
        EXPECT_GE (longestHoldMs.load(), PresetStore::FileLock::kWaitMs)
            << "told another instance did not finish, but each let go within " << longestHoldMs.load() << " ms";
    }
    else
    {
        EXPECT_EQ (message, "The favorites list was changed by other instances again and again while T46 saved it. "
                            "Nothing was changed by this click; the stars are as the list has them now. Try again.");
    }
    EXPECT_FALSE (starred);
    const auto after = PresetStore::loadFavourites();
    EXPECT_FALSE (after.contains ("Warm.T46Preset"));
    EXPECT_EQ (after.size(), 1 + theirWrites) << "every write of theirs is kept";
}

// Two instances, each a process of its own, star and un-star their presets at the same moment while
// a third instance's host is stopped holding the bank lock: every star and un-star of both is in the
// list afterwards, and every answer each got says what happened.
TEST_F (Favourites, TwoInstancesStarringBesideAStalledOneKeepEveryStar)
{
    constexpr int kPresetsEach = 8, kUnstarredEach = 3;
    juce::StringArray expected;
    for (const char* who : { "A", "B" })
        for (int i = 0; i < kPresetsEach; ++i)
        {
            const auto name = juce::String (who) + juce::String (i) + ".T46Preset";
            makePreset (name);
            if (i >= kUnstarredEach)
                expected.add (name);
        }
    storeRaw ("Keep.T46Preset");
    expected.add ("Keep.T46Preset");
    expected.sort (true);

    const otherinstance::StalledLockHolder stalled;
    ASSERT_TRUE (stalled.holdsTheLock());

    const auto go = root.getSiblingFile ("starring-go");
    go.deleteFile();
    std::vector<std::unique_ptr<otherinstance::Process>> instances;
    std::vector<juce::File> reports;
    for (const char* who : { "A", "B" })
    {
        reports.push_back (root.getSiblingFile (juce::String ("starring-") + who));
        reports.back().deleteFile();
        instances.push_back (std::make_unique<otherinstance::Process> (
            "OtherInstance.DISABLED_StarsAndUnstarsItsPresets",
            std::vector<std::pair<std::string, std::string>> {
                { "T46_STAR_PREFIX", who },
                { "T46_STAR_COUNT", std::to_string (kPresetsEach) },
                { "T46_UNSTAR_COUNT", std::to_string (kUnstarredEach) },
                { "T46_STAR_GO", go.getFullPathName().toStdString() },
                { "T46_STAR_REPORT", reports.back().getFullPathName().toStdString() } }));
        ASSERT_TRUE (instances.back()->started());
    }
    ASSERT_TRUE (go.replaceWithText ("go"));
    for (auto& instance : instances)
        EXPECT_TRUE (instance->waitUntilEnded());

    for (const auto& report : reports)
    {
        juce::StringArray lines;
        report.readLines (lines);
        lines.removeEmptyStrings();
        EXPECT_EQ (lines.size(), kPresetsEach + kUnstarredEach) << report.getFileName();
        for (const auto& line : lines)
            EXPECT_TRUE (line.endsWith ("\tas asked\t")) << line;
    }
    auto after = PresetStore::loadFavourites();
    after.sort (true);
    EXPECT_EQ (after.joinIntoString (", "), expected.joinIntoString (", "));
    go.deleteFile();
    for (const auto& report : reports)
        report.deleteFile();
}

namespace
{
// Rounds of instances clicking a star at the same moment (to within a fraction of a millisecond),
// each a process of this program (OtherInstance.DISABLED_StarsInRounds) that toggles the star of a
// preset of its own, one of them switching the help texts first; and the tally of what each was
// told against what the settings file holds after the round.
class StarRounds
{
public:
    static constexpr int kInstances = 8; // unless the rounds are given another number

    enum class Configuration
    {
        noSettingsFolder,
        noMakersFolder,
        existing
    };

    // `extra`: variables the instances start with besides their own; `count`: how many there are.
    StarRounds (const juce::File& bankRoot, const juce::File& roundsFolder,
                const std::vector<std::pair<std::string, std::string>>& extra = {}, int count = kInstances)
        : instanceCount (count), root (bankRoot), rounds (roundsFolder)
    {
        for (int i = 0; i < instanceCount; ++i)
            makePreset ("W" + juce::String (i) + ".T46Preset");
        makePreset ("Keep.T46Preset");
        rounds.deleteRecursively();
        EXPECT_TRUE (rounds.createDirectory());

        for (int i = 0; i < instanceCount; ++i)
        {
            auto variables = extra;
            variables.emplace_back ("T46_ROUNDS_DIR", rounds.getFullPathName().toStdString());
            variables.emplace_back ("T46_WORKER", std::to_string (i));
            instances.push_back (
                std::make_unique<otherinstance::Process> ("OtherInstance.DISABLED_StarsInRounds", variables));
            EXPECT_TRUE (instances.back()->started());
        }
    }

    // Tells the instances to stop and waits for them.
    ~StarRounds()
    {
        EXPECT_TRUE (rounds.getChildFile ("round.part").replaceWithText ("stop"));
        EXPECT_TRUE (
            rounds.getChildFile ("round.part").moveFileTo (rounds.getChildFile ("round-" + juce::String (round))));
        for (auto& instance : instances)
            EXPECT_TRUE (instance->waitUntilEnded());
        rounds.deleteRecursively();
    }

    StarRounds (const StarRounds&) = delete;
    StarRounds& operator= (const StarRounds&) = delete;

    // One round: `taking` instances click at once on the configuration given.
    void play (int taking, Configuration configuration, const char* lockState)
    {
        const bool fresh = configuration != Configuration::existing;
        SCOPED_TRACE (juce::String (taking) + " instances, round " + juce::String (round) + ", " +
                      (fresh ? "fresh" : "existing") + " configuration, lock " + lockState);

        const auto settings = PresetStore::getGlobalsSettingsFile();
        const auto settingsFolder = settings.getParentDirectory();

        // The configuration as the instances find it.
        std::vector<bool> starredBefore (static_cast<size_t> (instanceCount), false);
        if (configuration == Configuration::noSettingsFolder)
            settingsFolder.deleteRecursively();
        else if (configuration == Configuration::noMakersFolder)
            settingsFolder.getParentDirectory().getParentDirectory().deleteRecursively(); // ".../Korvane"
        else
        {
            juce::StringArray list { "Keep.T46Preset" };
            for (int i = 0; i < instanceCount; ++i)
            {
                starredBefore[static_cast<size_t> (i)] = random.nextBool();
                if (starredBefore[static_cast<size_t> (i)])
                    list.add ("W" + juce::String (i) + ".T46Preset");
            }
            settingsFolder.createDirectory();
            SettingsFile values (settings);
            values.setValue ("favourites", list.joinIntoString ("\n"));
            values.setValue ("tooltip_on", random.nextBool() ? "1" : "0");
            ASSERT_TRUE (values.save());
        }
        const bool helpBefore = ProcessorStartup::readHelpTextSwitch (PresetStore::globalsSettingsOptions());

        start (taking);
        std::vector<juce::File> reports;
        for (int i = 0; i < taking; ++i)
            reports.push_back (rounds.getChildFile ("done-" + juce::String (round) + "-" + juce::String (i)));
        ASSERT_TRUE (testwait::waitUntil (
            [&]
            { return std::all_of (reports.begin(), reports.end(), [] (const auto& f) { return f.existsAsFile(); }); },
            testwait::kProcessMs))
            << "an instance did not answer";

        const auto after = PresetStore::loadFavourites();
        const bool helpAfter = ProcessorStartup::readHelpTextSwitch (PresetStore::globalsSettingsOptions());
        if (!fresh && !after.contains ("Keep.T46Preset"))
        {
            ++lost;
            ADD_FAILURE() << "a star no instance touched is gone";
        }

        for (int i = 0; i < taking; ++i)
        {
            juce::StringArray lines;
            reports[static_cast<size_t> (i)].readLines (lines);
            lines.removeEmptyStrings();
            for (const auto& line : lines)
            {
                const auto parts = juce::StringArray::fromTokens (line, "\t", "");
                if (parts[0] == "help")
                {
                    const bool wanted = round % 2 == 0;
                    const bool written = parts[1] == "1";
                    (written ? writes : refusals)++;
                    if (written && helpAfter != wanted)
                    {
                        ++lost;
                        ADD_FAILURE() << "the help switch instance " << i << " was told is made is not";
                    }
                    if (!written && helpAfter != helpBefore)
                    {
                        ++refusedButWritten;
                        ADD_FAILURE() << "the help switch instance " << i << " was told failed";
                    }
                    continue;
                }
                const auto key = "W" + juce::String (i) + ".T46Preset";
                const bool wanted = !starredBefore[static_cast<size_t> (i)];
                const bool there = after.contains (key);
                const bool answeredStarred = parts[1] == "1";
                const auto& message = parts[2];
                const bool made = message.isEmpty();
                (made ? writes : refusals)++;
                toldStuck += message == otherStuck ? 1 : 0;
                toldKeptChanging += message == keptChanging ? 1 : 0;
                if (message.isNotEmpty() && message != keptChanging && message != otherStuck)
                {
                    ++falseMessages;
                    ADD_FAILURE() << "instance " << i << " was told: " << message;
                }
                if (made && (there != wanted || answeredStarred != wanted))
                {
                    ++lost;
                    ADD_FAILURE() << "instance " << i << "'s star was told made and is not in the list";
                }
                if (!made && there != starredBefore[static_cast<size_t> (i)])
                {
                    ++refusedButWritten;
                    ADD_FAILURE() << "instance " << i << "'s star was told not made and is";
                }
                if (answeredStarred != there)
                {
                    ++wrongAnswers;
                    ADD_FAILURE() << "instance " << i << " shows a star the list does not have";
                }
            }
        }
        if (const auto strays = settingsFolder.findChildFiles (juce::File::findFiles, false, ".*").size(); strays != 0)
        {
            leftovers += strays;
            ADD_FAILURE() << strays << " temporary files left beside the settings";
        }
        ++round;
    }

    void expectNothingLostAndEveryAnswerTrue() const
    {
        EXPECT_EQ (lost, 0);
        EXPECT_EQ (refusedButWritten, 0);
        EXPECT_EQ (falseMessages, 0);
        EXPECT_EQ (wrongAnswers, 0);
        EXPECT_EQ (leftovers, 0);
        std::cout << round << " rounds: " << writes << " writes made, " << refusals << " refused (" << toldStuck
                  << " told another instance did not finish, " << toldKeptChanging << " told the list kept changing), "
                  << lost << " lost\n";
    }

    const juce::String keptChanging { "The favorites list was changed by other instances again and again while T46 "
                                      "saved it. Nothing was changed by this click; the stars are as the list has "
                                      "them now. Try again." };
    const juce::String otherStuck { "Another instance of T46 was in the middle of saving the favorites list and did "
                                    "not finish in time (it may be stopped or not responding). Nothing was changed "
                                    "by this click; the stars are as the list has them now. Try again." };

    const int instanceCount;
    int round = 0;
    int lost = 0, refusedButWritten = 0, falseMessages = 0, wrongAnswers = 0, leftovers = 0, refusals = 0, writes = 0;
    int toldStuck = 0, toldKeptChanging = 0;

private:
    void makePreset (const juce::String& name) const
    {
        writeBytes (root.getChildFile (name), wrapXmlText (presetXml ("")));
    }

    void start (int taking)
    {
        using namespace std::chrono;
        const auto at =
            duration_cast<microseconds> (system_clock::now().time_since_epoch()).count() + 40000; // all ready by then
        const auto file = rounds.getChildFile ("round-" + juce::String (round));
        const auto beside = file.getSiblingFile ("round.part");
        ASSERT_TRUE (beside.replaceWithText (juce::String (taking) + " " + juce::String (at)));
        ASSERT_TRUE (beside.moveFileTo (file));
    }

    juce::File root, rounds;
    std::vector<std::unique_ptr<otherinstance::Process>> instances;
    juce::Random random { 54321 };
};
} // namespace

// Many instances, each a process of its own, star, un-star and switch the help texts at the same
// moment, round after round: two, four and eight of them, on a configuration made fresh (no
// settings folder yet, or none of the product's) and on one that exists, with the bank lock free and
// held by another instance stopped in the middle of a step. Every star or help switch an instance
// was told is made is in the file afterwards, every one it was told is not made is not, what was
// there before stays, and no instance is told a cause that is not so.
TEST_F (Favourites, ManyInstancesAtOnceLoseNoWriteAndAreToldWhatHappened)
{
    constexpr int kRoundsEach = 36; // 216 rounds in all
    const int groups[] = { 2, 4, 8 };
    StarRounds rounds (root, root.getSiblingFile ("star-rounds"));

    for (const bool stalled : { false, true })
    {
        std::unique_ptr<otherinstance::StalledLockHolder> holder;
        if (stalled)
        {
            holder = std::make_unique<otherinstance::StalledLockHolder>();
            ASSERT_TRUE (holder->holdsTheLock());
        }
        for (const int taking : groups)
            for (int r = 0; r < kRoundsEach; ++r)
                rounds.play (taking,
                             r % 2 != 0              ? StarRounds::Configuration::existing
                             : rounds.round % 2 == 0 ? StarRounds::Configuration::noSettingsFolder
                                                     : StarRounds::Configuration::noMakersFolder,
                             stalled ? "held by a stopped instance" : "free");
    }
    rounds.expectNothingLostAndEveryAnswerTrue();
}

namespace
{
// Eight instances starring at once, round after round, on a settings file that identities cannot
// tell from the one each instance read: half the rounds with the bank lock free, half beside an
// instance stopped holding it (so that every instance goes on without it).
void starRoundsWhereIdentitiesRepeat (StarRounds& rounds, int roundsEach)
{
    for (const bool stalled : { false, true })
    {
        std::unique_ptr<otherinstance::StalledLockHolder> holder;
        if (stalled)
        {
            holder = std::make_unique<otherinstance::StalledLockHolder>();
            ASSERT_TRUE (holder->holdsTheLock());
        }
        for (int r = 0; r < roundsEach; ++r)
            rounds.play (StarRounds::kInstances, StarRounds::Configuration::existing,
                         stalled ? "held by a stopped instance" : "free");
    }
    rounds.expectNothingLostAndEveryAnswerTrue();
}
} // namespace

// Every identity of one size is the same (the instances take them as a file system does whose
// times are coarser than their clicks and which hands a freed inode number to the next file): a
// list another instance wrote, of the size this one read, is told apart by what it holds.
TEST_F (Favourites, ManyInstancesLoseNoStarWhereIdentitiesCannotTellTheFilesApart)
{
    StarRounds rounds (root, root.getSiblingFile ("star-rounds"), { { "T46_INDISTINCT_IDENTITIES", "1" } });
    starRoundsWhereIdentitiesRepeat (rounds, 60);
}

// The same with the settings file on ext2 with 128-byte inodes (times in whole seconds; the next
// file written takes the inode number the last replace freed), in an image on a loop device.
TEST_F (Favourites, ManyInstancesLoseNoStarOnAFileSystemWithWholeSecondTimes)
{
    const auto settingsFolder = PresetStore::getGlobalsSettingsFile().getParentDirectory();
    settingsFolder.deleteRecursively();
    const LoopExt2 disk (settingsFolder);
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason().toStdString();
    StarRounds rounds (root, root.getSiblingFile ("star-rounds"));
    starRoundsWhereIdentitiesRepeat (rounds, 60);
}

// A measurement, run by hand (docs/shared-bank.md, "Sixteen instances starring at once"): sixteen
// instances click at once, round after round (T46_STAR_ROUNDS, 200 unless given), on an existing
// settings file with the bank lock free and nobody stopped, and the tally says what the refused
// clicks were told. Besides what every round checks, it prints how many were told that another
// instance did not finish (true only where a holder kept the file through a whole wait).
TEST_F (Favourites, DISABLED_SixteenInstancesAtOnce)
{
    const char* given = std::getenv ("T46_STAR_ROUNDS");
    const int total = given != nullptr ? std::atoi (given) : 200;
    StarRounds rounds (root, root.getSiblingFile ("star-rounds"), {}, 16);
    for (int r = 0; r < total; ++r)
        rounds.play (rounds.instanceCount, StarRounds::Configuration::existing, "free");
    rounds.expectNothingLostAndEveryAnswerTrue();
}
