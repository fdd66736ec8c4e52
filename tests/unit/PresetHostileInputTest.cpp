// Outside text and crafted files: nothing a favourite key, a stored path, a name or a file's
// content holds may make the store touch a file outside the bank, crash it or exhaust it.

#include "PresetTestSupport.h"

#include <random>
#include <unistd.h>

using namespace presettest;

namespace
{
class HostileInput : public BankTest
{
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        // Things outside the bank that a path escape would reach.
        home = juce::File (std::getenv ("HOME"));
        canary = home.getChildFile ("canary.T46Preset");
        writeBytes (canary, wrapXmlText (presetXml ("<PARAM id=\"kv_t46_bass_s\" value=\"1\"/>")));
        writeBytes (root.getParentDirectory().getChildFile ("sibling.T46Preset"), "outside the bank");
        makePreset ("Inside/Real.T46Preset");
        // Folders named as the literal places' are there and hold a preset: a star of a preset gone
        // from such a folder is pruned (one whose folder is not there waits for it, as for a disk).
        for (const char* folder : { "/~/Real.T46Preset", "/~root/Real.T46Preset" })
            writeBytes (juce::File (root.getFullPathName() + folder), wrapXmlText (presetXml ("")));
    }

    void TearDown() override
    {
        canary.deleteFile();
        root.getParentDirectory().getChildFile ("sibling.T46Preset").deleteFile();
        BankTest::TearDown();
    }

    // Everything in the temporary home except the settings folder, which some cases write on purpose.
    std::map<std::string, std::string> everythingUnderHome() const
    {
        auto tree = treeOf (home);
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind (".config", 0) == 0 ? tree.erase (it) : std::next (it);
        return tree;
    }

    // The favourites value written raw, as a tampered settings file would hold it.
    static void storeRawFavourites (const juce::String& value)
    {
        juce::PropertiesFile props (PresetStore::getGlobalsSettingsFile(), PresetStore::globalsSettingsOptions());
        props.setValue ("favourites", value);
        ASSERT_TRUE (props.save());
    }

    juce::File home, canary;
};

const juce::String kHostilePaths[] = {
    "/etc/passwd",
    "./../x",
    "../sibling.T46Preset",
    "a/../../x",
    "Inside/../../sibling.T46Preset",
    "Inside/./Real.T46Preset",
    "Inside//Real.T46Preset",
    "Inside/Real.T46Preset/",
    "..",
    ".",
    "",
    "/",
    "../../../../../../../../etc/passwd",
    "....//x.T46Preset",
};

// Texts that look like ways out but are names in the bank: the path is appended to the root, never
// parsed, so a leading '~' is no home folder and control characters and backslashes are characters
// of a name.
const juce::String kLiteralPaths[] = {
    "~/x.T46Preset",
    "~/canary.T46Preset",
    "~root/x.T46Preset",
    "Inside\\Real.T46Preset",
    "Inside/Re\nal.T46Preset",
    "Inside/Re\ral.T46Preset",
    "Inside/Re\tal.T46Preset",
    "Inside/Re\x1b"
    "al.T46Preset",
    "Inside/Re\x7f"
    "al.T46Preset",
};
} // namespace

TEST_F (HostileInput, KeysAndStoredPathsThatLeaveTheBankAreRefused)
{
    const auto before = everythingUnderHome();
    for (const auto& path : kHostilePaths)
    {
        EXPECT_EQ (PresetStore::fileForFavouriteKey (path), juce::File()) << path;
        EXPECT_EQ (PresetStore::resolveInBank (path), juce::File()) << path;

        // Stored in a tampered settings file: never listed, and pruned like any missing star.
        storeRawFavourites (path);
        EXPECT_TRUE (PresetStore::getFavouriteFiles().isEmpty()) << path;
        const int entries = PresetStore::loadFavourites().size();
        EXPECT_EQ (PresetStore::pruneMissingFavourites (true), entries == 1 ? 1 : 0) << path;
    }
    for (const auto& path : kLiteralPaths)
    {
        const juce::File literal (root.getFullPathName() + "/" + path);
        EXPECT_EQ (PresetStore::resolveInBank (path), literal) << path;
        EXPECT_EQ (PresetStore::fileForFavouriteKey (path), literal) << path;

        storeRawFavourites (path);
        EXPECT_TRUE (PresetStore::getFavouriteFiles().isEmpty()) << path;
        const int entries = PresetStore::loadFavourites().size();
        EXPECT_EQ (PresetStore::pruneMissingFavourites (true), entries == 1 ? 1 : 0) << path;
    }
    PresetStore::getGlobalsSettingsFile().deleteFile();
    EXPECT_EQ (everythingUnderHome(), before);

    // The same places as files: none has a key, so none can be starred or stored.
    for (const auto& file :
         { juce::File ("/etc/passwd"), canary, root.getParentDirectory().getChildFile ("sibling.T46Preset"), root })
    {
        EXPECT_EQ (PresetStore::favouriteKeyFor (file), "") << file.getFullPathName();
        EXPECT_FALSE (PresetStore::isInsideBank (file)) << file.getFullPathName();
    }

    // Files of the bank whose names the favourites list cannot store (one key per line, no
    // backslashes) have no key, but they are in the bank.
    for (const auto& file : { inBank ("Inside/Re\nal.T46Preset"), inBank ("a\\b.T46Preset") })
    {
        EXPECT_EQ (PresetStore::favouriteKeyFor (file), "") << file.getFullPathName();
        EXPECT_TRUE (PresetStore::isInsideBank (file)) << file.getFullPathName();
    }

    // A real key still works.
    EXPECT_EQ (PresetStore::fileForFavouriteKey ("Inside/Real.T46Preset"), inBank ("Inside/Real.T46Preset"));
    EXPECT_TRUE (PresetStore::isInsideBank (inBank ("Inside/Real.T46Preset")));
}

TEST_F (HostileInput, NamesThatWouldLeaveTheFolderAreRefused)
{
    const auto before = everythingUnderHome();
    const juce::String names[] = { "../x",
                                   "..",
                                   "a/b",
                                   "/etc/passwd",
                                   "x\\y",
                                   "a\nb",
                                   "a\x01"
                                   "b",
                                   ".",
                                   "" };
    for (const auto& name : names)
    {
        for (const bool saveAs : { true, false })
        {
            const auto r =
                PresetStore::checkSaveTarget (inBank ("Inside/Real.T46Preset"), 0, inBank ("Inside"), saveAs, name);
            EXPECT_EQ (r.target, juce::File()) << name;
            EXPECT_EQ (r.renameFrom, juce::File()) << name;
            EXPECT_TRUE (r.message.isNotEmpty()) << name;
        }
        const auto child = PresetStore::childInBank (inBank ("Inside"), name + ".T46Preset");
        EXPECT_TRUE (child == juce::File() || child.getParentDirectory() == inBank ("Inside")) << name;
    }
    EXPECT_EQ (PresetStore::checkSaveTarget ({}, 0, inBank ("Inside"), true, "~").target,
               inBank ("Inside/~.T46Preset"));
    EXPECT_EQ (PresetStore::childInBank (inBank ("Inside"), ".."), juce::File());
    EXPECT_EQ (PresetStore::childInBank (home, "x.T46Preset"), juce::File()) << "a folder outside the bank";

    // Blanks around a name are not part of the file name.
    const auto r = PresetStore::checkSaveTarget ({}, 0, inBank ("Inside"), true, "  Spaced  ");
    EXPECT_EQ (r.target, inBank ("Inside/Spaced.T46Preset"));
    EXPECT_EQ (everythingUnderHome(), before);
}

// Symbolic links placed inside the bank: one to a folder outside it and one to a file outside it
// must not carry a favourite key, a save target or a bank check out of the bank; links that stay
// inside the bank are fine.
TEST_F (HostileInput, LinksInsideTheBankThatLeadOutAreRefused)
{
    TempDir outside;
    const auto secret = outside / "Secret.T46Preset";
    writeBytes (secret, wrapXmlText (presetXml ("<PARAM id=\"kv_t46_bass_s\" value=\"1\"/>")));
    ASSERT_TRUE ((outside / "Sub").createDirectory());
    ASSERT_TRUE (inBank ("Links").createDirectory());
    ASSERT_TRUE (outside.path().createSymbolicLink (inBank ("Links/Out"), false));
    ASSERT_TRUE (secret.createSymbolicLink (inBank ("Links/Secret.T46Preset"), false));
    ASSERT_TRUE ((outside / "NotThere.T46Preset").createSymbolicLink (inBank ("Links/Dangling.T46Preset"), false));
    ASSERT_TRUE (inBank ("Inside/Real.T46Preset").createSymbolicLink (inBank ("Links/Real.T46Preset"), false));
    ASSERT_TRUE (inBank ("Inside").createSymbolicLink (inBank ("Links/InsideDir"), false));
    const auto outsideBefore = treeOf (outside.path());

    struct Case
    {
        const char* relative;
        bool allowed;
    };
    const Case cases[] = {
        { "Links/Out/Secret.T46Preset", false },    // a file through a linked folder
        { "Links/Out/New.T46Preset", false },       // a new file through a linked folder
        { "Links/Out/Sub/New.T46Preset", false },   // deeper, in a folder that exists out there
        { "Links/Out/Later/New.T46Preset", false }, // deeper, in a folder that does not exist yet
        { "Links/Secret.T46Preset", false },        // a linked file
        { "Links/Dangling.T46Preset", false },      // a link to nothing (yet)
        { "Links/Real.T46Preset", true },           // a link to a bank file
        { "Links/InsideDir/Real.T46Preset", true }, // through a link to a bank folder
    };
    for (const auto& c : cases)
    {
        const auto file = inBank (c.relative);
        EXPECT_EQ (PresetStore::resolveInBank (c.relative), c.allowed ? file : juce::File()) << c.relative;
        EXPECT_EQ (PresetStore::fileForFavouriteKey (c.relative), c.allowed ? file : juce::File()) << c.relative;
        EXPECT_EQ (PresetStore::favouriteKeyFor (file), c.allowed ? juce::String (c.relative) : "") << c.relative;
        EXPECT_EQ (PresetStore::isInsideBank (file), c.allowed) << c.relative;
    }

    // SAVE AS into a folder behind a link.
    const Case destinations[] = {
        { "Links/Out", false }, { "Links/Out/Sub", false },  { "Links/Out/Later", false },
        { "Links", true },      { "Links/InsideDir", true },
    };
    for (const auto& d : destinations)
    {
        const auto r = PresetStore::checkSaveTarget ({}, 0, inBank (d.relative), true, "Fresh");
        EXPECT_EQ (r.target, d.allowed ? inBank (d.relative).getChildFile ("Fresh.T46Preset") : juce::File())
            << d.relative;
        EXPECT_EQ (r.message.isEmpty(), d.allowed) << d.relative;
    }

    // A starred link that leads out is never listed, and starring it is refused with a message.
    juce::String message;
    EXPECT_FALSE (PresetStore::toggleFavourite (inBank ("Links/Secret.T46Preset"), message));
    EXPECT_TRUE (message.isNotEmpty());
    juce::PropertiesFile props (PresetStore::getGlobalsSettingsFile(), PresetStore::globalsSettingsOptions());
    props.setValue ("favourites", "Links/Out/Secret.T46Preset\nLinks/Secret.T46Preset\nLinks/Real.T46Preset");
    ASSERT_TRUE (props.save());
    const auto starred = PresetStore::getFavouriteFiles();
    ASSERT_EQ (starred.size(), 1);
    EXPECT_EQ (starred[0], inBank ("Links/Real.T46Preset"));

    // SAVE AS onto a name that is a link leading out, and SAVE over a preset loaded through a linked
    // folder, are refused.
    for (const auto* name : { "Secret", "Dangling" })
        EXPECT_EQ (PresetStore::checkSaveTarget ({}, 0, inBank ("Links"), true, name).target, juce::File()) << name;
    const auto loaded = inBank ("Links/Out/Secret.T46Preset");
    const auto overwrite = PresetStore::checkSaveTarget (
        loaded, loaded.getLastModificationTime().toMilliseconds() / 1000 * 1000, {}, false, "Secret");
    EXPECT_EQ (overwrite.target, juce::File());
    EXPECT_TRUE (overwrite.message.isNotEmpty());

    EXPECT_EQ (treeOf (outside.path()), outsideBefore);
}

// A read of the Favorites list looks at each folder (its links, and its entries when it holds many
// of the stars) once for the whole list, not again for each key. What changed between two reads is
// seen by the second: a starred preset or folder replaced by a link leading out is not listed, a
// link to another preset of the bank is, and the preset put back is listed again; in a folder of
// many stars as in one of a single star.
TEST_F (HostileInput, ALinkPutInBetweenTwoReadsOfTheListIsSeenByTheSecond)
{
    TempDir outside;
    juce::StringArray keys;
    for (int i = 0; i < 40; ++i)
        keys.add ("Many/P" + juce::String (i) + ".T46Preset");
    keys.add ("Few/P0.T46Preset");
    for (const auto& key : keys)
    {
        makePreset (key);
        writeBytes (outside / key, wrapXmlText (presetXml ("<PARAM id=\"kv_t46_bass_s\" value=\"1\"/>")));
    }
    storeRawFavourites (keys.joinIntoString ("\n"));

    const auto listedNow = [this]
    {
        juce::StringArray listed;
        for (const auto& file : PresetStore::getFavouriteFiles())
            listed.add (file.getRelativePathFrom (root));
        return listed;
    };
    const auto replaceWithLink = [this] (const juce::String& key, const juce::File& target)
    {
        ASSERT_TRUE (inBank (key).deleteFile());
        ASSERT_TRUE (target.createSymbolicLink (inBank (key), false)) << key;
    };
    ASSERT_EQ (listedNow().size(), keys.size());

    for (const juce::String key : { "Many/P7.T46Preset", "Few/P0.T46Preset" })
    {
        replaceWithLink (key, outside / key);
        auto listed = listedNow();
        EXPECT_FALSE (listed.contains (key)) << key << ": a link leading out";
        EXPECT_EQ (listed.size(), keys.size() - 1) << key;

        replaceWithLink (key, inBank ("Inside/Real.T46Preset"));
        EXPECT_EQ (listedNow().size(), keys.size()) << key << ": a link to a preset of the bank";

        ASSERT_TRUE (inBank (key).deleteFile());
        makePreset (key);
        EXPECT_EQ (listedNow().size(), keys.size()) << key << ": put back";
    }

    // The folder of many stars moved aside and a link to a folder outside, with the same names,
    // put in its place; then put back.
    ASSERT_TRUE (inBank ("Many").moveFileTo (inBank ("Many (aside)")));
    ASSERT_TRUE ((outside / "Many").createSymbolicLink (inBank ("Many"), false));
    EXPECT_EQ (listedNow(), juce::StringArray ("Few/P0.T46Preset"));
    ASSERT_TRUE (inBank ("Many").deleteFile());
    ASSERT_TRUE (inBank ("Many (aside)").moveFileTo (inBank ("Many")));
    EXPECT_EQ (listedNow().size(), keys.size());
}

// A bank that itself lies behind a link (a data folder moved to another disk) is no escape.
TEST (PresetStorePaths, RootBehindALinkStillTakesItsOwnFiles)
{
    TempDir dir;
    ASSERT_TRUE ((dir / "Real/Sub").createDirectory());
    ASSERT_TRUE ((dir / "Real").createSymbolicLink (dir / "Linked", false));
    const auto root = dir / "Linked";
    EXPECT_EQ (PresetStore::resolveInsideFolder (root, "Sub/A.T46Preset"), root.getChildFile ("Sub/A.T46Preset"));
    EXPECT_EQ (PresetStore::resolveInsideFolder (root, "New/A.T46Preset"), root.getChildFile ("New/A.T46Preset"));
    EXPECT_EQ (PresetStore::resolveInsideFolder (dir / "Missing", "A.T46Preset"),
               (dir / "Missing").getChildFile ("A.T46Preset"));
}

TEST_F (HostileInput, CraftedPresetFilesAreRefusedWithoutHarm)
{
    const auto deep = [] (int levels, const std::string& open, const std::string& close)
    {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <T46 fmt=\"1\">";
        s.reserve (s.size() + static_cast<size_t> (levels) * (open.size() + close.size()) + 16);
        for (int i = 0; i < levels; ++i)
            s += open;
        for (int i = 0; i < levels; ++i)
            s += close;
        return s + "</T46>";
    };

    std::mt19937 random (46);
    std::string noise (4096, '\0');
    for (auto& c : noise)
        c = static_cast<char> (random() & 0xff);
    const auto good = wrapXmlText (presetXml ("<PARAM id=\"kv_t46_bass_s\" value=\"0.5\"/>"
                                              "<EXTRA id=\"t46_presetnote\" value=\"ok\"/>"));

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "100,000 levels", wrapXmlText (deep (100000, "<a>", "</a>")) },
        // kept under the size cap, so only the nesting count can refuse it
        { "70,000 levels hidden behind quoted \"/>\"", wrapXmlText (deep (70000, "<a b=\"/>\">", "</a>")) },
        { "100,000 levels without the wrapper", deep (100000, "<a>", "</a>") },
        { "recursive entity", wrapXmlText ("<!DOCTYPE T46 [<!ENTITY e \"&e;&e;\">]><T46 fmt=\"1\">"
                                           "<EXTRA id=\"t46_presetnote\" value=\"&e;\"/></T46>") },
        { "random bytes", noise },
        { "random bytes after the magic", "VC2!" + noise },
        { "negative length field", std::string ("VC2!\xff\xff\xff\xff<T46/>", 14) },
    };

    const auto target = inBank ("Crafted.T46Preset");
    for (const auto& [what, bytes] : cases)
    {
        writeBytes (target, bytes);
        const auto before = everythingUnderHome();
        ProcessorSnapshot s;
        EXPECT_FALSE (PresetStore::loadPreset (target, s)) << what;
        EXPECT_FALSE (PresetStore::rewriteNoteAndTags (target, "note", { "tag" })) << what;
        EXPECT_EQ (everythingUnderHome(), before) << what;
    }

    // A length field beyond the file's end: the text that is there is read, here an empty preset.
    writeBytes (target, "VC2!\xff\xff\xff\x7f<T46/>");
    ProcessorSnapshot empty;
    EXPECT_TRUE (PresetStore::loadPreset (target, empty));
    EXPECT_TRUE (empty.values.empty());

    // Every truncation of a good file is either refused or read; none crashes.
    for (size_t length = 0; length < good.size(); ++length)
    {
        writeBytes (target, good.substr (0, length));
        ProcessorSnapshot s;
        if (PresetStore::loadPreset (target, s))
        {
            EXPECT_LE (s.values.size(), 1u);
        }
    }
}

TEST_F (HostileInput, OversizedPresetFilesAreNotRead)
{
    const auto target = inBank ("Huge.T46Preset");

    // 50 MB: a valid header, then a sparse tail, so the test needs no real disk space.
    writeBytes (target, wrapXmlText (presetXml ("")));
    ASSERT_EQ (truncate (target.getFullPathName().toRawUTF8(), 50 * 1024 * 1024), 0);
    ProcessorSnapshot s;
    EXPECT_FALSE (PresetStore::loadPreset (target, s));
    EXPECT_EQ (PresetStore::parseXmlFileSafely (target), nullptr);

    // Just over the limit with real content is refused; a large but allowed file is read.
    const auto padding = [] (size_t bytes) { return "<!-- " + std::string (bytes, 'p') + " -->"; };
    writeBytes (target, wrapXmlText (presetXml (padding (static_cast<size_t> (PresetStore::kMaxPresetFileBytes)))));
    EXPECT_FALSE (PresetStore::loadPreset (target, s));
    writeBytes (target, wrapXmlText (presetXml (padding (900 * 1024))));
    EXPECT_TRUE (PresetStore::loadPreset (target, s));
}
