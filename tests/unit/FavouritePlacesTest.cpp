// Which preset each star belongs to: names that differ in letter case alone, the host's locale, a
// disk that is away, and a disk that ignores letter case.

#include "OtherInstances.h"
#include "PresetTestSupport.h"

#include "support/SecondFileSystem.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace presettest;

namespace
{
const juce::String kExt = Product::presetExtension;

class FavouritePlaces : public BankTest
{
public: // the case tables' steps call these
    static void storeRaw (const juce::String& value)
    {
        juce::PropertiesFile props (PresetStore::getGlobalsSettingsFile(), PresetStore::globalsSettingsOptions());
        props.setValue ("favourites", value);
        ASSERT_TRUE (props.save());
    }

    // A place named as written, appended to the root (never parsed as the framework parses paths).
    juce::File at (const juce::String& relative) const { return juce::File (root.getFullPathName() + "/" + relative); }
    juce::File presetAt (const juce::String& relative) const { return at (relative + kExt); }

    // "Pads/Soft|bass" as the list holds it: each preset's key with its extension.
    static juce::StringArray keys (const juce::String& bar)
    {
        juce::StringArray list;
        for (const auto& name : juce::StringArray::fromTokens (bar, "|", {}))
            if (name.isNotEmpty())
                list.add (name + kExt);
        return list;
    }

    // The presets on disk (bank-relative, without extension) that show a star, and the Favorites
    // view's, which must be the same.
    std::set<juce::String> starredOf (const juce::StringArray& presets) const
    {
        std::set<juce::String> starred;
        for (const auto& p : presets)
            if (presetAt (p).existsAsFile() && PresetStore::isFavourite (presetAt (p)))
                starred.insert (p);
        return starred;
    }

    std::set<juce::String> favouritesView() const
    {
        std::set<juce::String> shown;
        for (const auto& f : PresetStore::getFavouriteFiles())
            shown.insert (f.getFullPathName()
                              .fromFirstOccurrenceOf (root.getFullPathName() + "/", false, false)
                              .dropLastCharacters (kExt.length()));
        return shown;
    }

    // What the browser does after a folder or preset was renamed or moved (on disk first).
    int renamed (const juce::String& from, const juce::String& to, bool preset)
    {
        const auto source = preset ? presetAt (from) : at (from);
        const auto target = preset ? presetAt (to) : at (to);
        EXPECT_EQ (std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);
        juce::String message;
        const int moved = PresetStore::rekeyFavourites (source, target, message);
        EXPECT_EQ (message, "");
        return moved;
    }

    // What the browser does after a folder was moved to the Trash.
    int deletedFolder (const juce::String& folder)
    {
        EXPECT_TRUE (at (folder).deleteRecursively());
        juce::String message;
        const int removed = PresetStore::removeFavouritesUnder (at (folder), message);
        EXPECT_EQ (message, "");
        return removed;
    }

    bool toggled (const juce::String& preset)
    {
        juce::String message;
        const bool starred = PresetStore::toggleFavourite (presetAt (preset), message);
        EXPECT_EQ (message, "");
        return starred;
    }
};

// On disks where two names that differ in letter case are two presets (ext4, btrfs, tmpfs...),
// each keeps its own star whatever is done to the other; where only one spelling is on disk, a
// star written in another case (a rename outside the plug-in) still finds it.
TEST_F (FavouritePlaces, PresetsWhoseNamesDifferInLetterCaseAloneKeepTheirOwnStars)
{
    struct Case
    {
        const char* what;
        const char* presets; // on disk
        const char* before;  // the list
        std::function<void (FavouritePlaces&)> act;
        const char* after;
        const char* starred; // those that show a star, in the folders and in the Favorites view
    };
    const Case cases[] = {
        { "only Bass is starred: bass shows no star", "Bass|bass", "Bass", {}, "Bass", "Bass" },
        { "starring bass keeps Bass's star", "Bass|bass", "Bass",
          [] (FavouritePlaces& t) { EXPECT_TRUE (t.toggled ("bass")); }, "Bass|bass", "Bass|bass" },
        { "un-starring bass keeps Bass's star", "Bass|bass", "Bass|bass",
          [] (FavouritePlaces& t) { EXPECT_FALSE (t.toggled ("bass")); }, "Bass", "Bass" },
        { "renaming folder Pads leaves the star of pads/Soft", "Pads/Warm|pads/Soft", "pads/Soft",
          [] (FavouritePlaces& t) { EXPECT_EQ (t.renamed ("Pads", "Keys", false), 0); }, "pads/Soft", "pads/Soft" },
        { "renaming folder Pads carries its own stars only", "Pads/Warm|pads/Soft", "Pads/Warm|pads/Soft",
          [] (FavouritePlaces& t) { EXPECT_EQ (t.renamed ("Pads", "Keys", false), 1); }, "Keys/Warm|pads/Soft",
          "Keys/Warm|pads/Soft" },
        { "deleting folder PADS takes its own stars only", "PADS/Loud|Pads/Warm|pads/Soft",
          "PADS/Loud|Pads/Warm|pads/Soft", [] (FavouritePlaces& t) { EXPECT_EQ (t.deletedFolder ("PADS"), 1); },
          "Pads/Warm|pads/Soft", "Pads/Warm|pads/Soft" },
        { "moving bass beside a starred Bass keeps both stars", "Bass|Other/bass", "Bass|Other/bass",
          [] (FavouritePlaces& t) { EXPECT_EQ (t.renamed ("Other/bass", "bass", true), 1); }, "Bass|bass",
          "Bass|bass" },
        { "a spelling that fits two presets stars neither and stays", "Bass|bass|Keep", "BASS|Keep",
          [] (FavouritePlaces&) { EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 0); }, "BASS|Keep", "Keep" },
        { "a preset renamed in letter case outside keeps its star", "Warm", "warm", {}, "warm", "Warm" },
        { "... which its star button takes away", "Warm", "warm",
          [] (FavouritePlaces& t) { EXPECT_FALSE (t.toggled ("Warm")); }, "", "" },
        { "a folder renamed in letter case outside keeps its stars, and they follow a rename", "Pads/Soft", "pads/Soft",
          [] (FavouritePlaces& t) { EXPECT_EQ (t.renamed ("Pads", "Keys", false), 1); }, "Keys/Soft", "Keys/Soft" },
        { "a star of a preset deleted beside another spelling of its folder goes, never moves", "Pads/Keep|pads/Warm",
          "Pads/Warm|Pads/Keep", [] (FavouritePlaces&) { EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 1); },
          "Pads/Keep", "Pads/Keep" },
        { "a star spelled otherwise on a preset gone is pruned", "Keep|One|Two", "Keep|One|Two|gONE",
          [] (FavouritePlaces&) { EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 1); }, "Keep|One|Two",
          "Keep|One|Two" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clean();
        const auto presets = juce::StringArray::fromTokens (c.presets, "|", {});
        for (const auto& p : presets)
            writeBytes (presetAt (p), wrapXmlText (presetXml ("")));
        storeRaw (keys (c.before).joinIntoString ("\n"));

        if (c.act)
            c.act (*this);

        EXPECT_EQ (PresetStore::loadFavourites(), keys (c.after));
        juce::StringArray everything (presets);
        for (const auto& p : juce::StringArray::fromTokens (c.after, "|", {}))
            everything.addIfNotAlreadyThere (p);
        std::set<juce::String> expected;
        for (const auto& p : juce::StringArray::fromTokens (c.starred, "|", {}))
            if (p.isNotEmpty())
                expected.insert (p);
        EXPECT_EQ (starredOf (everything), expected);
        EXPECT_EQ (favouritesView(), expected);
    }
}

// Whether two keys are one star but for letter case is the simple case folding of Unicode, from
// its database: not the C library's, whose case mappings follow the locale the host set.
TEST (FavouriteKeyFolding, IsUnicodesSimpleCaseFolding)
{
    std::ifstream data ("/usr/share/unicode/CaseFolding.txt");
    if (!data)
        GTEST_SKIP() << "no /usr/share/unicode/CaseFolding.txt (Debian's unicode-data)";
    int checked = 0;
    std::string line;
    while (std::getline (data, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string code, status, mapping;
        std::getline (fields, code, ';');
        std::getline (fields, status, ';');
        std::getline (fields, mapping, ';');
        const auto from = static_cast<juce::juce_wchar> (std::stoul (code, nullptr, 16));
        const auto text = juce::String::charToString (from);
        if (status == " C" || status == " S")
        {
            const auto to = static_cast<juce::juce_wchar> (std::stoul (mapping, nullptr, 16));
            EXPECT_EQ (PresetStore::FavouriteKeys::fold (text), juce::String::charToString (to)) << line;
            ++checked;
        }
        else if (status == " T")
        {
            EXPECT_EQ (PresetStore::FavouriteKeys::fold (text),
                       PresetStore::FavouriteKeys::fold (PresetStore::FavouriteKeys::fold (text)))
                << "folds once: " << line;
        }
    }
    EXPECT_GT (checked, 1000);

    // Full foldings change a name's length and Turkic ones depend on a language: neither applies.
    EXPECT_EQ (PresetStore::FavouriteKeys::fold (juce::String::fromUTF8 ("Stra\xc3\x9f"
                                                                         "e")),
               juce::String::fromUTF8 ("stra\xc3\x9f"
                                       "e"));
    EXPECT_NE (PresetStore::FavouriteKeys::fold (juce::String::fromUTF8 ("\xc4\xb1")), "i"); // dotless i
}

// Two hosts on one machine commonly run in different locales: which keys are one star but for
// letter case is decided the same in both, and no host's star ever takes another's away.
TEST_F (FavouritePlaces, HostsInTheCAndCUtf8LocalesAgreeAndKeepEveryStar)
{
    const std::tuple<const char*, const char*, bool> pairs[] = {
        { "\xc3\xa9", "\xc3\x89", true }, // é É
        { "\xcf\x89", "\xce\xa9", true }, // ω Ω
        { "\xc4\xb1", "I", false },       // ı I: the dotless i is a letter of its own
        { "\xc5\xbf", "S", true },        // ſ S: the long s folds to s
        { "\xc3\x89"
          "cho",
          "\xc3\xa9"
          "cho",
          true }, // Écho écho
        { "Other", "OTHER", true },
        { "\xc3\x9f", "SS", false }, // ß SS: a full folding, not a simple one
    };
    juce::String pairLines;
    for (const auto& [a, b, same] : pairs)
        pairLines << juce::String::fromUTF8 (a) << "\t" << juce::String::fromUTF8 (b) << "\n";

    for (const char* name : { "\xc3\x89"
                              "cho",
                              "\xc3\xa9"
                              "cho",
                              "Other" })
        writeBytes (presetAt (juce::String::fromUTF8 (name)), wrapXmlText (presetXml ("")));

    const auto inLocale = [&] (const char* locale, const juce::String& stars, const juce::File& report)
    {
        otherinstance::Process host ("OtherInstance.DISABLED_WorksInALocale",
                                     { { "T46_LOCALE", locale },
                                       { "T46_STAR", stars.toStdString() },
                                       { "T46_FOLD_PAIRS", pairLines.toStdString() },
                                       { "T46_FOLD_REPORT", report.getFullPathName().toStdString() } });
        ASSERT_TRUE (host.started());
        EXPECT_TRUE (host.waitUntilEnded()) << "the host in " << locale << " failed";
    };

    TempDir reports;
    // The C host stars Écho and écho, the C.UTF-8 host then stars Other.
    inLocale ("C",
              juce::String::fromUTF8 ("\xc3\x89"
                                      "cho"
                                      ".T46Preset\n\xc3\xa9"
                                      "cho"
                                      ".T46Preset"),
              reports / "C.txt");
    inLocale ("C.UTF-8", "Other.T46Preset", reports / "C.UTF-8.txt");

    juce::StringArray expected;
    for (const auto& [a, b, same] : pairs)
        expected.add (same ? "1" : "0");
    const auto answers = [] (const juce::File& report)
    {
        juce::StringArray lines;
        lines.addLines (report.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    };
    EXPECT_EQ (answers (reports / "C.txt"), expected);
    EXPECT_EQ (answers (reports / "C.UTF-8.txt"), expected);

    EXPECT_EQ (PresetStore::loadFavourites(), keys (juce::String::fromUTF8 ("\xc3\x89"
                                                                            "cho|\xc3\xa9"
                                                                            "cho|Other")));
    for (const char* name : { "\xc3\x89"
                              "cho",
                              "\xc3\xa9"
                              "cho",
                              "Other" })
        EXPECT_TRUE (PresetStore::isFavourite (presetAt (juce::String::fromUTF8 (name)))) << name;
}

// A disk mounted inside the bank, or a folder of it emptied, holds nothing while the disk is away:
// the stars of its presets wait for it, however few they are beside the others. A preset deleted
// from a folder that still holds others loses its star, as before.
TEST_F (FavouritePlaces, StarsWaitForAFolderThatIsGoneOrEmptyAndGoWithAPresetDeletedBesideOthers)
{
    struct Case
    {
        const char* what;
        std::function<void (FavouritePlaces&)> act;
        int pruned;
    };
    const Case cases[] = {
        { "the folder is not there", [] (FavouritePlaces& t) { EXPECT_TRUE (t.at ("Ext").deleteRecursively()); }, 0 },
        { "the folder is there and empty",
          [] (FavouritePlaces& t)
          {
              for (const char* p : { "Ext/A", "Ext/B", "Ext/Deep/C" })
                  EXPECT_TRUE (t.presetAt (p).deleteFile());
              EXPECT_TRUE (t.at ("Ext/Deep").deleteRecursively());
          },
          0 },
        { "a folder below it is not there",
          [] (FavouritePlaces& t) { EXPECT_TRUE (t.at ("Ext/Deep").deleteRecursively()); }, 0 },
        { "one preset is deleted from a folder that holds others",
          [] (FavouritePlaces& t) { EXPECT_TRUE (t.presetAt ("Ext/A").deleteFile()); }, 1 },
        { "two are deleted from the top beside others",
          [] (FavouritePlaces& t)
          {
              EXPECT_TRUE (t.presetAt ("One").deleteFile());
              EXPECT_TRUE (t.presetAt ("Two").deleteFile());
          },
          2 },
    };

    const char* presets[] = { "Ext/A", "Ext/B", "Ext/Deep/C", "One", "Two", "Three", "Four", "Five", "Six", "Seven" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clean();
        juce::StringArray list;
        for (const char* p : presets)
        {
            writeBytes (presetAt (p), wrapXmlText (presetXml ("")));
            list.add (juce::String (p) + kExt);
        }
        writeBytes (presetAt ("Unstarred"), wrapXmlText (presetXml ("")));
        storeRaw (list.joinIntoString ("\n"));

        c.act (*this);
        EXPECT_EQ (PresetStore::pruneMissingFavourites (true), c.pruned);
        EXPECT_EQ (PresetStore::loadFavourites().size(), list.size() - c.pruned);
    }
}

// The same with a real disk: a file system mounted on a folder of the bank, unmounted while the
// browser prunes, and mounted again.
TEST_F (FavouritePlaces, StarsOfPresetsOnADiskMountedInTheBankOutliveItsAbsence)
{
    juce::StringArray list;
    for (const char* p : { "One", "Two", "Three", "Four", "Five" })
    {
        writeBytes (presetAt (p), wrapXmlText (presetXml ("")));
        list.add (juce::String (p) + kExt);
    }
    for (const char* p : { "Ext/A", "Ext/B", "Ext/Sub/C" })
        list.add (juce::String (p) + kExt);
    storeRaw (list.joinIntoString ("\n"));

    {
        SecondFileSystem disk (at ("Ext"));
        if (!disk.isReady())
            GTEST_SKIP() << disk.reason();
        for (const char* p : { "Ext/A", "Ext/B", "Ext/Sub/C" })
            writeBytes (presetAt (p), wrapXmlText (presetXml ("")));
        EXPECT_EQ (PresetStore::getFavouriteFiles().size(), 8);
    }
    ASSERT_TRUE (at ("Ext").isDirectory()) << "the mount point stays, empty";
    EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 0);
    EXPECT_EQ (PresetStore::loadFavourites(), list);
    EXPECT_EQ (PresetStore::getFavouriteFiles().size(), 5);

    SecondFileSystem back (at ("Ext"));
    ASSERT_TRUE (back.isReady()) << back.reason();
    for (const char* p : { "Ext/A", "Ext/B", "Ext/Sub/C" })
        writeBytes (presetAt (p), wrapXmlText (presetXml ("")));
    EXPECT_EQ (PresetStore::getFavouriteFiles().size(), 8);
}

// On a disk that ignores letter case (exFAT, FAT) a preset renamed outside the plug-in in letter
// case only is the same file under another spelling: it stays starred and in the Favorites view,
// however many stars its folder holds (the view reads a folder of many stars whole, and a listing
// holds each name in its one spelling), and it shows under its name on disk.
TEST_F (FavouritePlaces, OnADiskThatIgnoresLetterCaseAPresetRenamedInCaseStaysInTheFavoritesView)
{
    LoopFileSystem disk (LoopFileSystem::Kind::exfat, at ("Ext"));
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason();

    for (const int count : { 5, 10, 30, 200 })
    {
        SCOPED_TRACE (juce::String (count) + " stars in the folder");
        at ("Ext/Many").deleteRecursively();
        juce::StringArray list;
        for (int i = 0; i < count; ++i)
        {
            const auto name = "Ext/Many/Preset " + juce::String (i);
            writeBytes (presetAt (name), wrapXmlText (presetXml ("")));
            list.add (name + kExt);
        }
        storeRaw (list.joinIntoString ("\n"));

        ASSERT_EQ (std::rename (presetAt ("Ext/Many/Preset 1").getFullPathName().toRawUTF8(),
                                presetAt ("Ext/Many/PRESET 1").getFullPathName().toRawUTF8()),
                   0);
        const auto onDisk = presetAt ("Ext/Many/PRESET 1");

        const auto shown = PresetStore::getFavouriteFiles();
        EXPECT_EQ (shown.size(), count);
        EXPECT_TRUE (shown.contains (onDisk)) << "shown under its name on disk";
        EXPECT_TRUE (PresetStore::isFavourite (onDisk));
        EXPECT_EQ (PresetStore::pruneMissingFavourites (true), 0);
        EXPECT_EQ (PresetStore::loadFavourites(), list) << "its star is kept";

        EXPECT_FALSE (toggled ("Ext/Many/PRESET 1")) << "its star button takes the star away";
        EXPECT_EQ (PresetStore::getFavouriteFiles().size(), count - 1);
    }
    at ("Ext/Many").deleteRecursively();
}
} // namespace
