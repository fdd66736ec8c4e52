// Folder and file names as an unpacked preset pack or another program can leave them in the bank:
// bytes that are not UTF-8, surrogates, code points beyond U+10FFFF, overlong forms, control
// characters, '~' forms, leading dots and blanks, names of 255 bytes. Each goes through the real
// store, processor and browser: listed, loaded, saved over, saved as, searched, starred, moved,
// renamed, deleted and carried through a host state, or refused with a message. Nothing crashes,
// hangs, loses a project or writes outside the bank.

#include "BrowserTestSupport.h"
#include "StateTestSupport.h"

#include "presets/BankIndex.h"
#include "presets/BankListing.h"
#include "presets/MoveToTrash.h"
#include "presets/PresetStoreInternal.h"
#include "shared/NameText.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const std::string kExtension = ".T46Preset";

// A name as the framework holds it (only for names whose bytes it can hold).
juce::String held (const std::string& bytes) { return juce::String (juce::CharPointer_UTF8 (bytes.c_str())); }

fs::path pathOf (const juce::File& f) { return fs::path (f.getFullPathName().toStdString()); }

juce::File fileAt (const juce::File& folder, const std::string& rawName)
{
    return juce::File (folder.getFullPathName() + "/" + held (rawName));
}

// Every entry below a folder by its raw bytes, links not followed: the picture that proves what a
// step changed, for names the framework could not even hold.
std::map<std::string, std::string> rawTree (const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator (folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment (ec))
    {
        const auto relative = it->path().lexically_relative (folder).string();
        if (it->is_symlink())
            tree[relative] = "<link>";
        else if (it->is_directory())
            tree[relative] = "<dir>";
        else
            tree[relative] = std::to_string (fs::file_size (it->path(), ec));
    }
    return tree;
}

// A preset written by the store under an ordinary name in an ordinary folder, then moved to its raw
// name on disk (the framework is never handed a path it cannot hold).
void plantPreset (const juce::File& staging, const fs::path& target, float bass, const juce::String& note)
{
    fs::create_directories (target.parent_path());
    ProcessorSnapshot s;
    s.values[ParamIDs::bass] = bass;
    s.note = note;
    ASSERT_TRUE (PresetStore::savePreset (staging, s));
    fs::rename (pathOf (staging), target);
}

struct HostileName
{
    const char* what;
    std::string bytes;
    bool handled;   // listed, loaded, saved, moved, renamed, deleted and kept in a state like any other
    bool starrable; // the favourites list can hold its key
    bool newName;   // accepted as a new name typed into SAVE AS (blanks around it trimmed)
    bool indexed;   // searched (hidden names are listed in their folder but never indexed)
};

std::vector<HostileName> hostileNames()
{
    const std::string longAscii (245, 'x'); // with the extension, 255 bytes
    std::string longAccented;               // 245 bytes of two-byte characters and one 'x'
    for (int i = 0; i < 122; ++i)
        longAccented += "\xc3\xa9";
    longAccented += "x";

    return {
        { "not UTF-8: lead bytes without continuations",
          "R\xc4\xc4\xc4"
          "eaub",
          false, false, false, false },
        { "not UTF-8: a lone continuation byte, read as '/'",
          "Pa\xaf"
          "d",
          false, false, false, false },
        { "overlong '/'",
          "Pad\xc0\xaf"
          "x",
          false, false, false, false },
        { "overlong NUL",
          "Pad\xc0\x80"
          "x",
          false, false, false, false },
        { "truncated at the end", "Pad\xe2\x82", false, false, false, false },
        { "a surrogate", "Pad \xed\xa0\x80", true, false, false, true },
        { "a CESU-8 emoji", "\xed\xa0\xbd\xed\xb8\x80 Smile", true, false, false, true },
        { "beyond U+10FFFF", "Pad \xf7\xbf\xbf\xbf", true, false, false, true },
        { "a control character", "Pad\x01x", true, false, false, true },
        { "a line break", "Pad\nx", true, false, false, true },
        { "a backslash", "Pad\\x", true, false, false, true },
        { "'~' alone", "~", true, true, true, true },
        { "'~' and a user's name", "~root", true, true, true, true },
        { "'~' and more characters than the bank's path", "~" + std::string (244, 'c'), true, true, false, true },
        { "a leading dot", ".Pad", true, true, false, false },
        { "a leading blank", " Pad", true, true, true, true },
        { "a trailing blank", "Pad ", true, true, true, true },
        { "255 bytes", longAscii, true, true, false, true },
        { "255 bytes of accents", longAccented, true, true, false, true },
    };
}

class HostileNamesTest : public browsertest::BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        cwd = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (workingFolder.path().setAsCurrentWorkingDirectory());
    }

    void TearDown() override
    {
        cwd.setAsCurrentWorkingDirectory();
        browser.reset();
        removeEverything();
        PresetTrash::trashHome().deleteRecursively();
        BrowserTest::TearDown();
    }

    // The framework's helpers must never see a name it cannot hold: the bank is emptied by bytes.
    void removeEverything()
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator (pathOf (root), ec))
            fs::remove_all (entry.path(), ec);
        fs::remove_all (pathOf (PresetTrash::trashHome()), ec);
    }

    KVBankBrowser& open()
    {
        auto& b = makeLiveBrowser();
        b.setShown (true);
        return b;
    }

    int folderIndex (const juce::File& folder) const { return probe->folders().indexOf (folder); }

    void showFolder (const juce::File& folder)
    {
        const int i = folderIndex (folder);
        ASSERT_GE (i, 0) << folder.getFullPathName();
        browser->showFolder (i);
    }

    void pressOk()
    {
        ASSERT_NE (probe->savePanel().okButton.onClick, nullptr);
        probe->savePanel().okButton.onClick();
    }

    ProcessorSnapshot read (const juce::File& f)
    {
        ProcessorSnapshot s;
        EXPECT_TRUE (PresetStore::loadPreset (f, s)) << f.getFullPathName();
        return s;
    }

    // The host saves the project and opens it again in a new instance.
    std::unique_ptr<PluginProcessor> reopened()
    {
        juce::MemoryBlock state;
        {
            const HangGuard guard ("getStateInformation");
            processor->getStateInformation (state);
        }
        auto p = std::make_unique<PluginProcessor>();
        p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        return p;
    }

    const juce::String& status() const { return probe->statusText(); }

    // The test's home folder without the bank, the settings, the desktop's caches and the tests' own
    // scratch folders.
    static std::map<std::string, std::string> homeOutsideTheBank()
    {
        auto tree = rawTree (fs::path (std::getenv ("HOME")));
        for (auto it = tree.begin(); it != tree.end();)
        {
            const auto& path = it->first;
            const bool ours = path.rfind (".local/share/Korvane", 0) == 0 || path.rfind (".config", 0) == 0 ||
                              path.rfind (".cache", 0) == 0 || path.rfind ("tmp", 0) == 0;
            it = ours ? tree.erase (it) : std::next (it);
        }
        return tree;
    }

    juce::File cwd;
    TempDir workingFolder;
};
} // namespace

TEST_F (HostileNamesTest, EveryNameIsHandledLikeAnyOtherOrRefusedWithAMessage)
{
    for (const auto& n : hostileNames())
    {
        SCOPED_TRACE (n.what);
        const HangGuard guard (n.what);
        removeEverything();

        const auto sub = inBank ("Sub"), dest = inBank ("Dest");
        ASSERT_TRUE (dest.createDirectory());
        const auto staging = inBank ("staging.T46Preset");
        plantPreset (staging, pathOf (sub) / (n.bytes + kExtension), 0.25f, "zqmark");
        plantPreset (staging, pathOf (sub) / ("Other" + kExtension), 0.5f, "other");
        // The same name as a folder, with a preset inside.
        plantPreset (staging, pathOf (sub) / n.bytes / ("Inner" + kExtension), 0.5f, "inner");
        const auto outsideBefore = rawTree (pathOf (workingFolder.path()));

        auto& b = open();
        showFolder (sub);

        if (!n.handled)
        {
            // Neither the preset nor the folder is listed, indexed or searched, and the folder view
            // says why two names are missing.
            ASSERT_EQ (probe->presets().size(), 1);
            EXPECT_EQ (probe->presets()[0].getFileName(), "Other.T46Preset");
            EXPECT_EQ (probe->folders().size(), 3); // root, Dest, Sub
            EXPECT_TRUE (b.defaultInfoText().startsWith ("2 names in this folder cannot be shown"))
                << b.defaultInfoText();
            probe->installFreshIndex();
            EXPECT_EQ (probe->index()->entries.size(), 1u);
            probe->type ("zqmark");
            EXPECT_TRUE (probe->presets().isEmpty());

            EXPECT_EQ (rawTree (pathOf (workingFolder.path())), outsideBefore);
            continue;
        }

        const auto file = fileAt (sub, n.bytes + kExtension);
        const auto stem = held (n.bytes);
        ASSERT_TRUE (probe->presets().contains (file));
        EXPECT_EQ (probe->folders().contains (fileAt (sub, n.bytes)), n.bytes[0] != '.');

        // Load: the sound, the record and the name.
        b.loadPresetAt (probe->presets().indexOf (file), false);
        EXPECT_FLOAT_EQ (bassValue(), 0.25f);
        EXPECT_EQ (record().file, file);
        EXPECT_EQ (probe->loadedName(), stem);

        // A host state saved now restores every parameter, the record and the name.
        statetest::setReal (*processor, ParamIDs::bass, 0.7f);
        {
            auto restored = reopened();
            EXPECT_FLOAT_EQ (statetest::real (*restored, ParamIDs::bass), 0.7f);
            const juce::ScopedLock sl (restored->stateLock);
            EXPECT_EQ (restored->loadedFile, file);
            EXPECT_EQ (restored->loadedName, PresetStore::sanitiseNote (stem));
            EXPECT_EQ (restored->missingFile, juce::File());
        }

        // SAVE writes over the file under its own name, and the file reads back.
        b.doSave (false);
        ASSERT_TRUE (probe->savePanel().isVisible()) << status();
        EXPECT_EQ (probe->savePanel().nameEditor.getText(),
                   NameText::forDisplay (PresetStore::nameWithRole (stem, false, 0)));
        pressOk();
        EXPECT_TRUE (status().startsWith ("Saved ")) << status();
        EXPECT_FLOAT_EQ (read (file).values[ParamIDs::bass], 0.7f);
        EXPECT_EQ (probe->presets().size(), 2); // no second file under a cleaned name

        // Search.
        probe->installFreshIndex();
        probe->type ("zqmark");
        EXPECT_EQ (probe->presets().contains (file), n.indexed);
        b.clearSearch();

        // Star.
        juce::String message;
        EXPECT_EQ (PresetStore::toggleFavourite (file, message), n.starrable);
        EXPECT_EQ (message.isEmpty(), n.starrable) << message;
        EXPECT_EQ (PresetStore::isFavourite (file), n.starrable);

        // Move into another folder: the record and the star follow.
        const auto moved = fileAt (dest, n.bytes + kExtension);
        b.movePreset (file.getFullPathName(), folderIndex (dest));
        ASSERT_TRUE (moved.existsAsFile()) << status();
        EXPECT_FALSE (fs::exists (pathOf (file)));
        EXPECT_EQ (record().file, moved);
        EXPECT_EQ (PresetStore::isFavourite (moved), n.starrable);

        // RENAME offers the name as it can be shown; OK with it unchanged keeps the file's name.
        ASSERT_TRUE (b.selectFolderOf (moved));
        ASSERT_TRUE (b.selectPresetRow (moved));
        b.doRename();
        ASSERT_TRUE (probe->savePanel().isVisible()) << status();
        EXPECT_EQ (probe->savePanel().nameEditor.getText(), NameText::forDisplay (stem));
        probe->savePanel().descriptionEditor.setText ("renamed later", false);
        pressOk();
        EXPECT_TRUE (moved.existsAsFile()) << status();
        EXPECT_EQ (read (moved).note, "renamed later");

        // RENAME to an ordinary name.
        ASSERT_TRUE (b.selectPresetRow (moved));
        b.doRename();
        probe->savePanel().nameEditor.setText ("Renamed", false);
        pressOk();
        const auto renamed = dest.getChildFile ("Renamed.T46Preset");
        ASSERT_TRUE (renamed.existsAsFile()) << status();
        EXPECT_FALSE (fs::exists (pathOf (moved)));
        EXPECT_EQ (record().file, renamed);

        // SAVE AS with the name typed in.
        b.showFolder (folderIndex (dest));
        b.doSave (true);
        probe->savePanel().nameEditor.setText (stem, false);
        pressOk();
        const auto typed = juce::File (dest.getFullPathName() + "/" + stem.trim() + Product::presetExtension);
        EXPECT_EQ (typed.existsAsFile(), n.newName) << status();
        if (!n.newName)
        {
            EXPECT_TRUE (status().isNotEmpty());
        }

        // DELETE puts the preset in the Trash.
        b.deletePreset (renamed);
        EXPECT_FALSE (renamed.exists()) << status();

        // The folder of that name: renamed to an ordinary name, with its preset loaded.
        const auto folder = fileAt (sub, n.bytes);
        if (n.bytes[0] != '.')
        {
            b.refreshAll();
            showFolder (folder);
            b.loadPresetAt (0, false);
            ASSERT_EQ (record().file, folder.getChildFile ("Inner.T46Preset"));
            b.openRenameFolderPanel (folder);
            probe->savePanel().nameEditor.setText ("Plain", false);
            pressOk();
            EXPECT_EQ (record().file, sub.getChildFile ("Plain/Inner.T46Preset")) << status();
            EXPECT_TRUE (sub.getChildFile ("Plain/Inner.T46Preset").existsAsFile());
            auto restored = reopened();
            const juce::ScopedLock sl (restored->stateLock);
            EXPECT_EQ (restored->loadedFile, sub.getChildFile ("Plain/Inner.T46Preset"));
        }

        // Nothing was written outside the bank (the atomic writer's temporary files included).
        EXPECT_EQ (rawTree (pathOf (workingFolder.path())), outsideBefore);
        EXPECT_EQ (presettest::countTemporaryFiles (root), 0);
    }
}

// A folder whose name is not UTF-8, as an archive made on another system unpacks it. Typing a search
// that listed its preset crashed at the next paint, and loading it crashed the host's next state
// save: the framework's parent-folder walk never ended on such a path.
TEST_F (HostileNamesTest, AFolderWhoseNameIsNotUtf8NeverReachesThePathFunctions)
{
    const std::string folderName = "R\xc4\xc4\xc4"
                                   "eaub";
    plantPreset (inBank ("staging.T46Preset"), pathOf (root) / folderName / ("x" + kExtension), 0.3f, "zqmark");
    plantPreset (inBank ("staging.T46Preset"), pathOf (root) / ("Plain" + kExtension), 0.3f, "zqmark");

    auto& b = open();
    probe->installFreshIndex();
    probe->type ("zqmark");
    ASSERT_EQ (probe->presets().size(), 1);
    EXPECT_EQ (probe->presets()[0], inBank ("Plain.T46Preset"));
    b.clearSearch();
    b.showFolder (0);
    EXPECT_TRUE (b.defaultInfoText().startsWith ("1 name in this folder cannot be shown")) << b.defaultInfoText();
    {
        juce::Image image (juce::Image::ARGB, 720, 368, true);
        juce::Graphics g (image);
        b.paintEntireComponent (g, false);
    }

    // Should such a path still reach the store or the record (from the framework's own listings),
    // every question about it is answered at once, with "not in the bank".
    const juce::File inside (root.getFullPathName() + "/" + held (folderName) + "/x.T46Preset");
    const HangGuard guard ("a path that is not UTF-8", std::chrono::seconds (10));
    EXPECT_EQ (PresetStore::favouriteKeyFor (inside), "");
    EXPECT_EQ (PresetStore::relativePathInBank (inside), "");
    EXPECT_FALSE (PresetStore::isInsideBank (inside));
    EXPECT_FALSE (PresetStore::liesWithin (inside, root));
    EXPECT_EQ (PresetStore::samePlaceUnder (inside, root, inBank ("Other")), juce::File());
    EXPECT_EQ (PresetStore::childInBank (inside.getParentDirectory(), "y.T46Preset"), juce::File());
    EXPECT_EQ (PresetStore::bankPlaceFromPath (inside.getFullPathName()), juce::File());

    statetest::setReal (*processor, ParamIDs::bass, 0.7f);
    processor->setCurrentPreset (inside, "x");
    auto restored = reopened();
    EXPECT_FLOAT_EQ (statetest::real (*restored, ParamIDs::bass), 0.7f);
    const juce::ScopedLock sl (restored->stateLock);
    EXPECT_EQ (restored->loadedName, "x");
    EXPECT_EQ (restored->loadedFile, juce::File());
}

// A folder named '~' and more characters than the bank root's path: the framework read it as the
// home folder (or, for no such user, as a path in the host's working folder), so SAVE AS into it
// never ended, and renaming the folder above the loaded preset, or dragging the folder, crashed the
// host's next state save. Its names are names of the bank: SAVE AS "~Warm" at the root works too,
// and the atomic writer's temporary file lies beside its target.
TEST_F (HostileNamesTest, TildeNamesAreNamesOfTheBank)
{
    const juce::String tilde ("~" + std::string (250, 'c'));
    ASSERT_GT (tilde.length(), root.getFullPathName().length());
    fs::create_directories (pathOf (inBank ("Sub")) / tilde.toStdString());
    ASSERT_TRUE (inBank ("Dest").createDirectory());
    const auto homeBefore = homeOutsideTheBank();

    auto& b = open();
    const auto folder = juce::File (inBank ("Sub").getFullPathName() + "/" + tilde);
    showFolder (folder);

    b.doSave (true);
    probe->savePanel().nameEditor.setText ("Fresh", false);
    pressOk();
    const auto fresh = folder.getChildFile ("Fresh.T46Preset");
    ASSERT_TRUE (fresh.existsAsFile()) << status();
    EXPECT_EQ (record().file, fresh);

    // The folder above the loaded preset is renamed: the record follows, and the state keeps it.
    b.openRenameFolderPanel (inBank ("Sub"));
    probe->savePanel().nameEditor.setText ("Top", false);
    pressOk();
    const auto followed = juce::File (inBank ("Top").getFullPathName() + "/" + tilde + "/Fresh.T46Preset");
    EXPECT_EQ (record().file, followed) << status();
    {
        auto restored = reopened();
        const juce::ScopedLock sl (restored->stateLock);
        EXPECT_EQ (restored->loadedFile, followed);
    }

    // Dragged into another folder: the same.
    b.moveFolder (followed.getParentDirectory().getFullPathName(), folderIndex (inBank ("Dest")));
    const auto movedAgain = juce::File (inBank ("Dest").getFullPathName() + "/" + tilde + "/Fresh.T46Preset");
    EXPECT_TRUE (movedAgain.existsAsFile()) << status();
    EXPECT_EQ (record().file, movedAgain);
    {
        auto restored = reopened();
        const juce::ScopedLock sl (restored->stateLock);
        EXPECT_EQ (restored->loadedFile, movedAgain);
    }

    // SAVE AS "~Warm" at the root, and where its temporary file goes.
    b.showFolder (0);
    b.doSave (true);
    probe->savePanel().nameEditor.setText ("~Warm", false);
    pressOk();
    const juce::File warm (root.getFullPathName() + "/~Warm.T46Preset");
    EXPECT_TRUE (warm.existsAsFile()) << status();

    juce::File temporary;
    const int fd = PresetStore::detail::createTemporaryBeside (warm, temporary);
    ASSERT_GE (fd, 0);
    ::close (fd);
    EXPECT_EQ (temporary.getParentDirectory(), root);
    EXPECT_TRUE (temporary.getFileName().startsWith (".~Warm.T46Preset."));
    temporary.deleteFile();

    // Nothing outside the bank changed: not the home folder, not the working folder.
    EXPECT_EQ (homeOutsideTheBank(), homeBefore);
    EXPECT_TRUE (rawTree (pathOf (workingFolder.path())).empty());
}

// A startup Default that is a link leading nowhere (its target gone, or pointing at itself) was
// silently replaced by a plain file. It stays as the user left it, and each writer says why it
// could not write.
TEST_F (HostileNamesTest, ADefaultThatIsABrokenLinkIsLeftAsItIs)
{
    const auto defaultFile = PresetStore::getDefaultPresetFile();
    for (const char* target : { "Nowhere.T46Preset", "Default.T46Preset" })
    {
        SCOPED_TRACE (target);
        removeEverything();
        ASSERT_EQ (::symlink (target, defaultFile.getFullPathName().toRawUTF8()), 0);
        const auto before = rawTree (pathOf (root));

        PluginProcessor fresh;
        {
            const juce::ScopedLock sl (fresh.stateLock);
            EXPECT_TRUE (fresh.startupMessage.contains ("is a link that leads nowhere")) << fresh.startupMessage;
        }
        EXPECT_FALSE (PresetStore::storeWindowWidth (1000));

        auto& b = open();
        b.saveStartupDefault();
        EXPECT_TRUE (status().startsWith ("Could not write the startup default")) << status();

        EXPECT_EQ (rawTree (pathOf (root)), before);
        char linked[64] = {};
        ASSERT_GT (::readlink (defaultFile.getFullPathName().toRawUTF8(), linked, sizeof (linked) - 1), 0);
        EXPECT_STREQ (linked, target);
        browser.reset();
    }
}
