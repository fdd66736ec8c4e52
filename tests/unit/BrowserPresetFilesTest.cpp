// RENAME, moving a preset into another folder and DELETE into the Trash through the browser: the
// file ends where it should, the favourites, the loaded-preset record and the lists follow, and
// every refusal leaves the bank byte-identical with a message saying what was not changed.

#include "BrowserTestSupport.h"

#include "presets/MoveToTrash.h"

#include <gtest/gtest.h>

#include <functional>
#include <utime.h>

using presettest::readBytes;
using presettest::treeOf;

namespace
{
// Separator between a base name and its role suffix in the expected names, as in "Pad" + dash +
// "MID"; it is built from UTF-8 bytes so the comparisons match the browser's own text exactly.
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// The live browser with the folder operations (built elsewhere) recorded.
class FolderRecordingBrowser : public KVBankBrowser
{
public:
    using KVBankBrowser::KVBankBrowser;
    // Records the request instead of opening a panel, so a test can check that RENAME was handed
    // to the folder operations; the entry holds only the folder's file name, e.g. "rename folder
    // Pads".
    void openRenameFolderPanel (const juce::File& folder) override
    {
        calls.add ("rename folder " + folder.getFileName());
    }
    // Records the request the same way, so a test can check that DELETE with the category list
    // active asks about the folder and not the preset.
    void deleteFolder (const juce::File& folder) override { calls.add ("delete folder " + folder.getFileName()); }
    // Folder operations in call order; each case clears it, and a case that expects no call
    // compares the comma-joined log with an empty string.
    juce::StringArray calls;
};

// Fixture for the file operations. Each test opens a recording browser through open(), reaches its
// panels and lists through probe, and makes presets with the base helpers. The helpers below act
// as a user would, through the browser's own entry points.
class PresetFilesTest : public browsertest::BrowserTest
{
protected:
    // Empties the Trash home before the base teardown, so presets trashed by one test cannot show
    // up in another test's Trash checks, such as the empty info folder check.
    void TearDown() override
    {
        PresetTrash::trashHome().deleteRecursively();
        BrowserTest::TearDown();
    }

    // Creates and shows a recording browser for the current processor. It logs every name the
    // browser reports through onPresetRenamed into renamedLog.
    FolderRecordingBrowser& open()
    {
        // The downcast holds only because the object handed to place is a FolderRecordingBrowser.
        auto& b = static_cast<FolderRecordingBrowser&> (place (std::make_unique<FolderRecordingBrowser> (*processor)));
        b.onPresetRenamed = [this] (const juce::String& s) { renamedLog.add (s); };
        b.setShown (true);
        return b;
    }

    // Shows the preset's folder first, because the row can only be found in the list of its own
    // folder. A failed ASSERT returns from this helper only, so the calling test goes on and
    // reports its own failures too.
    void select (const juce::File& f)
    {
        browser->selectFolderOf (f);
        ASSERT_TRUE (browser->selectPresetRow (f)) << f.getFullPathName();
    }

    KVBankBrowser::SavePanel& panel() { return probe->savePanel(); }
    const juce::String& status() const { return probe->statusText(); }

    // Runs RENAME as a user would: select, open the panel, type, press OK. If the panel does not
    // open, the status text is printed to say why.
    void rename (const juce::File& f, const juce::String& newName, const juce::String& description = {})
    {
        select (f);
        browser->doRename();
        ASSERT_TRUE (panel().isVisible()) << status();
        // Passing false to setText sends no change message, so nothing reacts to the typed name
        // before OK is pressed.
        panel().nameEditor.setText (newName, false);
        // An empty description leaves the editor with the text the panel filled in from the stored
        // note.
        if (description.isNotEmpty())
            panel().descriptionEditor.setText (description, false);
        panel().okButton.onClick();
    }

    // Writes a preset as SAVE in a component mode would store it, directly through PresetStore.
    // The mode is stored both as a field and as the channel-mode parameter. Bass 0.3 and the tag
    // "pad" let later checks tell the file's sound apart. E.g. ("Pad", 1, "Soft.") yields the name
    // "Pad" + dash + "MID", and the panel shows the description "Soft.".
    juce::File rolePreset (const juce::String& relativeBase, int mode, const juce::String& note)
    {
        ProcessorSnapshot s;
        // Only the last path element goes into the stored name, while the file path at 82 keeps
        // the whole relative base, so "Pads/Pad" is named "Pad" plus its suffix and filed under
        // Pads.
        s.name = PresetStore::nameWithRole (juce::File (relativeBase).getFileName(), true, mode);
        s.note = PresetStore::noteWithModePrefix (note, true, mode);
        s.hasChannelMode = true;
        s.channelMode = mode;
        s.values[ParamIDs::channelMode] = static_cast<float> (mode);
        s.values[ParamIDs::bass] = 0.3f;
        s.tags = { "pad" };
        const auto file = inBank (PresetStore::nameWithRole (relativeBase, true, mode) + Product::presetExtension);
        // EXPECT rather than ASSERT, so the helper still returns the file; a failed save then
        // shows up in the caller's later checks.
        EXPECT_TRUE (PresetStore::savePreset (file, s));
        return file;
    }

    // A failed load is reported with the path, but the snapshot is still returned, empty or partly
    // filled.
    ProcessorSnapshot read (const juce::File& f)
    {
        ProcessorSnapshot s;
        EXPECT_TRUE (PresetStore::loadPreset (f, s)) << f.getFullPathName();
        return s;
    }

    // utime works in whole seconds, so anything under a second is dropped: 12345 ms becomes 12 s.
    // Access and modification times are set alike, to imitate another program writing the file.
    static void touch (const juce::File& f, juce::int64 ms)
    {
        utimbuf times {};
        times.actime = times.modtime = static_cast<time_t> (ms / 1000);
        ASSERT_EQ (::utime (f.getFullPathName().toRawUTF8(), &times), 0);
    }

    // Where a deleted preset is expected to end up: under the "files" folder of the Trash home,
    // with the name the preset file had.
    juce::File trashed (const juce::String& name) const
    {
        return PresetTrash::trashHome().getChildFile ("files").getChildFile (name);
    }

    // Position of a bank folder in the browser's folder list, which is what showFolder and
    // movePreset take; it is -1 if the folder is not listed.
    int folderIndex (const juce::String& relative) const { return probe->folders().indexOf (inBank (relative)); }

    // Names reported by onPresetRenamed, in order. The tests expect an entry only when the renamed
    // preset is the loaded one, or when the bar shows its old name.
    juce::StringArray renamedLog;
};

//==============================================================================
TEST_F (PresetFilesTest, RenameOpensForOnePresetOrSaysWhyNot)
{
    const auto def = preset ("Default");
    preset ("Pads/Warm");
    auto& b = open();

    // The startup Default is refused before any panel opens, and the message says why its name is
    // fixed.
    select (def);
    b.doRename();
    EXPECT_EQ (status(), "\"Default\" is the startup preset and cannot be renamed. Every new instance looks for it by "
                         "that name.");
    EXPECT_FALSE (panel().isVisible());

    // Without a selected preset it depends on which list is active and what it shows.
    struct Case
    {
        const char* what;
        bool catsActive;
        int view;
        juce::String folder; // bank-relative; empty for the root
        juce::String message;
        juce::String call;
    };
    // Each case gives the list that is active, the view (0 is the folder list, 1 Favorites, 2
    // Search), the folder shown, and the expected message and recorded call. Only a real folder
    // leads to a folder rename.
    const Case cases[] = {
        { "the preset list", false, 0, {}, "Select a preset to rename, or pick a folder on the left.", {} },
        { "Favorites",
          true,
          1,
          {},
          "Favorites is a view, not a folder. Click a preset to rename it, or pick a folder on the left.",
          {} },
        { "Search",
          true,
          2,
          {},
          "Search is a view, not a folder. Click a preset to rename it, or pick a folder on the left.",
          {} },
        { "the root", true, 0, {}, "That is the preset bank itself, not a folder. Select a folder to rename it.", {} },
        { "a folder", true, 0, "Pads", {}, "rename folder Pads" },
    };
    for (const auto& c : cases)
    {
        b.calls.clear();
        // Index 0 is the bank root, which is also what the views and the root case show.
        b.showFolder (c.folder.isEmpty() ? 0 : folderIndex (c.folder));
        probe->setView (c.view);
        // Rows are cleared so that no preset is selected, which forces the choice to depend on the
        // active list and the view.
        probe->files().deselectAllRows();
        probe->setCatsActive (c.catsActive);
        // Clears the status, so the folder case, which sets no message, reads as empty rather than
        // the previous case's message.
        b.showStatus ({});
        b.doRename();
        EXPECT_EQ (status(), c.message) << c.what;
        EXPECT_EQ (b.calls.joinIntoString (","), c.call) << c.what;
        EXPECT_FALSE (panel().isVisible()) << c.what;
    }
}

TEST_F (PresetFilesTest, RenameOffersThePresetAsStoredAndKeepsItsRole)
{
    const auto pad = rolePreset ("Pad", 1, "Soft.");
    auto& b = open();

    select (pad);
    b.doRename();
    auto& p = panel();
    ASSERT_TRUE (p.isVisible());
    EXPECT_TRUE (probe->renameMode());
    // The name is offered with its stored suffix, and it stays editable, unlike SAVE's fixed name.
    EXPECT_EQ (p.nameEditor.getText(), "Pad" + dash + "MID");
    EXPECT_FALSE (p.nameEditor.isReadOnly());
    EXPECT_EQ (p.descriptionEditor.getText(), "Soft.");
    EXPECT_EQ (p.tagsEditor.getText(), "pad");
    // RENAME cannot change the role, so the toggle is hidden and a line states the stored role
    // instead.
    EXPECT_FALSE (p.roleToggle.isVisible());
    EXPECT_EQ (p.roleLine, "Stored role: MID  (the name will keep its suffix)");

    // A new base name keeps the suffix and the mode sentence; the sound is the file's.
    p.nameEditor.setText ("Lead", false);
    p.descriptionEditor.setText ("Brighter.", false);
    p.okButton.onClick();
    const auto lead = inBank ("Lead" + dash + "MID.T46Preset");
    EXPECT_EQ (status(), "Renamed to Lead" + dash + "MID");
    EXPECT_FALSE (pad.exists());
    auto stored = read (lead);
    EXPECT_EQ (stored.note, "Saved in MID mode. Brighter.");
    EXPECT_EQ (stored.channelMode, 1);
    EXPECT_FLOAT_EQ (stored.values[ParamIDs::bass], 0.3f);
    // The old path is marked stale, so a list or search still holding it does not offer a file
    // that is gone.
    EXPECT_TRUE (b.isStale (pad.getFullPathName()));
    EXPECT_FALSE (p.isVisible());
    EXPECT_EQ (probe->presets()[probe->files().getSelectedRow()], lead);

    // Another role's suffix typed in is replaced by the stored one: the same file, rewritten.
    const int generation = probe->bankGeneration();
    rename (lead, "Lead" + dash + "SIDE", "Brightest.");
    EXPECT_EQ (status(), "Renamed to Lead" + dash + "MID");
    EXPECT_EQ (read (lead).note, "Saved in MID mode. Brightest.");
    EXPECT_FALSE (b.isStale (lead.getFullPathName())); // an unchanged name hides nothing from Search
    EXPECT_EQ (probe->bankGeneration(), generation);

    // A base name that fits alone but not with the kept suffix: refused, the panel stays.
    const auto before = treeOf (root);
    // 226 bytes alone is under the 232-byte limit, but with the kept suffix it is over, so the
    // check must count the suffix.
    rename (lead, juce::String::repeatedString ("x", 226));
    EXPECT_EQ (status(), "That name is too long (the limit is 232 bytes - a role suffix counts, and accented or emoji "
                         "characters cost 2-4 bytes each).");
    // The whole tree is compared, so a refused rename may not leave even a temporary file behind.
    EXPECT_EQ (treeOf (root), before);
    EXPECT_TRUE (p.isVisible());
}

TEST_F (PresetFilesTest, TheLoadedPresetsRecordAndNameFollowItsRename)
{
    const auto warm = preset ("Warm");
    const auto other = preset ("Other");
    auto& b = open();
    b.loadPresetAt (probe->presets().indexOf (warm), false);

    rename (warm, "Hot");
    const auto hot = inBank ("Hot.T46Preset");
    auto r = record();
    EXPECT_EQ (r.file, hot);
    EXPECT_EQ (r.name, "Hot");
    // The record takes the renamed file's time, so the changed-on-disk check on the next SAVE
    // compares against the new file.
    EXPECT_EQ (r.modTime, KVBankBrowser::fileTimeMs (hot));
    EXPECT_EQ (renamedLog, juce::StringArray ("Hot"));
    EXPECT_EQ (probe->loadedName(), "Hot");

    // Renaming another preset leaves them alone.
    rename (other, "Else");
    EXPECT_EQ (record().file, hot);
    EXPECT_EQ (renamedLog, juce::StringArray ("Hot"));

    // With nothing loaded, a bar showing the old name takes the new one.
    processor->setCurrentPreset ({}, "Else");
    probe->setLoadedName ("Else");
    rename (inBank ("Else.T46Preset"), "Elsewhere");
    EXPECT_EQ (renamedLog, juce::StringArray ({ "Hot", "Elsewhere" }));
    EXPECT_EQ (record().file, juce::File());
}

TEST_F (PresetFilesTest, RenamingAPresetEditedOutsideSinceItsLoadStillGuardsTheNextSave)
{
    const auto warm = preset ("Warm");
    auto& b = open();
    b.loadPresetAt (probe->presets().indexOf (warm), false);
    // The file is now 5 s newer than the load. The rename has to keep the load-time stamp, or the
    // next SAVE would overwrite the outside change without asking.
    touch (warm, record().modTime + 5000); // another instance saved over it

    rename (warm, "Hot");
    const auto hot = inBank ("Hot.T46Preset");
    ASSERT_EQ (record().file, hot);
    EXPECT_TRUE (PresetStore::changedOnDisk (hot, record().modTime));

    b.doSave (false);
    panel().okButton.onClick();
    EXPECT_EQ (
        status(),
        "Changed on disk since you loaded it (another instance, or the file manager). Reload it, or use SAVE AS.");
}

TEST_F (PresetFilesTest, ARefusedRenameChangesNothingAndKeepsThePanel)
{
    struct Case
    {
        const char* what;
        // Runs after the panel is open and before OK, to change the disk between the two steps.
        std::function<void (const juce::File& warm)> afterOpening;
        juce::String newName;
        juce::String message;
    };
    const Case cases[] = {
        { "a bad name", {}, "a:b", "Names cannot contain  / \\ : * ? \" < > |" },
        { "a taken name", [this] (const juce::File&) { preset ("Pads/Cold"); }, "Cold",
          "\"Cold\" already exists there. Nothing was renamed." },
        { "a folder at the new name",
          [this] (const juce::File&) { presettest::writeBytes (inBank ("Pads/Cold.T46Preset/inside.txt"), "keep"); },
          "Cold", "Could not rename that file to \"Cold\". Something took that name just now. Nothing was renamed." },
        { "changed since RENAME opened",
          [] (const juce::File& warm) { touch (warm, KVBankBrowser::fileTimeMs (warm) - 7000); }, "Cold",
          "\"Warm\" changed on disk since you opened RENAME (another instance, or the file manager). Nothing was "
          "renamed - close this and reopen RENAME to work from the current contents." },
        { "deleted since", [] (const juce::File& warm) { warm.deleteFile(); }, "Cold",
          "\"Warm\" is gone (moved or deleted outside T46). Nothing was renamed." },
        { "a folder in its place",
          [] (const juce::File& warm)
          {
              warm.deleteFile();
              warm.createDirectory();
          },
          "Cold", "A folder now has the name \"Warm\". The preset file is gone. Nothing was renamed." },
        { "its folder gone", [] (const juce::File& warm) { warm.getParentDirectory().deleteRecursively(); }, "Cold",
          "The folder that held \"Warm\" was renamed, moved or deleted outside T46. T46 does not guess which folder "
          "it became. Nothing was renamed - close this, find the preset in the browser and rename it there." },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh bank and a fresh browser, so one case's files cannot
        // answer for the next.
        clean();
        const auto warm = preset ("Pads/Warm");
        auto& b = open();
        select (warm);
        b.doRename();
        ASSERT_TRUE (panel().isVisible()) << c.what;
        if (c.afterOpening)
            c.afterOpening (warm);
        // The snapshot is taken after the outside change, so only what OK itself does is compared.
        const auto before = treeOf (root);

        panel().nameEditor.setText (c.newName, false);
        panel().okButton.onClick();
        EXPECT_EQ (status(), c.message) << c.what;
        EXPECT_EQ (treeOf (root), before) << c.what;
        EXPECT_TRUE (panel().isVisible()) << c.what;
    }
}

//==============================================================================
TEST_F (PresetFilesTest, DeleteAsksFirstAndPutsThePresetInTheTrash)
{
    const auto def = preset ("Default");
    const auto warm = preset ("Pads/Warm");
    juce::String message;
    // Starred beforehand, to check that the favourite is dropped along with the deleted file.
    ASSERT_TRUE (PresetStore::toggleFavourite (warm, message));
    auto& b = open();

    select (def);
    b.doDelete();
    EXPECT_EQ (status(), "\"Default\" is the startup preset and cannot be deleted here. Save over it to change what a "
                         "new instance starts with.");
    EXPECT_FALSE (probe->warningPanel().isVisible());

    select (warm);
    b.doDelete();
    ASSERT_TRUE (probe->warningPanel().isVisible());
    EXPECT_EQ (probe->warningPanel().message, "Delete \"Warm\"?");
    EXPECT_TRUE (warm.existsAsFile()); // nothing happens before OK
    // The bytes are kept so the Trash copy can be shown to be the same file, not a rewrite.
    const auto bytes = readBytes (warm);

    probe->warningPanel().okButton.onClick();
    EXPECT_EQ (status(), "Deleted (moved to the Trash).");
    EXPECT_FALSE (warm.exists());
    EXPECT_EQ (readBytes (trashed ("Warm.T46Preset")), bytes);
    EXPECT_FALSE (PresetStore::isFavourite (warm));
    EXPECT_TRUE (b.isStale (warm.getFullPathName()));
    EXPECT_EQ (probe->presets().indexOf (warm), -1);

    // The category list active: the folder question belongs to the folder operations.
    probe->setCatsActive (true);
    // With the category list active and Pads still shown, DELETE asks about the folder, not about
    // a preset.
    b.doDelete();
    EXPECT_EQ (b.calls, juce::StringArray ("delete folder Pads"));
}

TEST_F (PresetFilesTest, DeletingTheLoadedPresetKeepsItsNameWithoutTheDeletedMark)
{
    const auto warm = preset ("Warm");
    auto& b = open();
    b.loadPresetAt (probe->presets().indexOf (warm), false);
    // The bar shares the processor and the browser, so it reads the same loaded-preset record.
    KVBankBar bar (*processor, b);
    bar.setPresetName ("Warm");

    // Called directly, skipping the confirmation panel. The record loses its file and time but
    // keeps the name.
    b.deletePreset (warm);
    const auto r = record();
    EXPECT_EQ (r.file, juce::File());
    EXPECT_EQ (r.modTime, 0);
    EXPECT_EQ (r.name, "Warm");
    // Run by hand, so the bar re-checks now; with no file in the record, nothing is missing and
    // there is no deleted mark.
    bar.timerCallback();
    EXPECT_FALSE (bar.isDeleted());
    EXPECT_EQ (bar.shownText(), "Warm");
}

TEST_F (PresetFilesTest, ADeleteThatCannotHappenSaysSoAndKeepsThePreset)
{
    struct Case
    {
        const char* what;
        juce::String name;
        std::function<void (const juce::File& preset)> prepare;
        juce::String message;
    };
    const Case cases[] = {
        { "already gone", "Warm", [] (const juce::File& f) { f.deleteFile(); },
          "\"Warm\" is already gone (deleted or moved outside T46). It was NOT moved to the Trash." },
        { "a folder in its place", "Warm",
          [] (const juce::File& f)
          {
              f.deleteFile();
              presettest::writeBytes (f.getChildFile ("inside.txt"), "keep");
          },
          "\"Warm\" is already gone (deleted or moved outside T46). It was NOT moved to the Trash." },
        { "a Trash whose files is a plain file", "Warm",
          [] (const juce::File&) { presettest::writeBytes (PresetTrash::trashHome().getChildFile ("files"), "x"); },
          "Could not move that preset to the Trash: a file stands where a folder should be. It was NOT deleted." },
        { "a name too long for the Trash's records",
          juce::String::repeatedString ("n", 240),
          {},
          "Could not move that preset to the Trash: its name is too long for the Trash's records. Rename it shorter, "
          "then delete it. It was NOT deleted." },
    };

    for (const auto& c : cases)
    {
        clean();
        // Together these two calls leave no Trash home, whether an earlier case left a folder or a
        // plain file there.
        PresetTrash::trashHome().deleteRecursively();
        PresetTrash::trashHome().deleteFile();
        const auto f = preset (c.name);
        auto& b = open();
        if (c.prepare)
            c.prepare (f);
        const auto before = treeOf (root);

        b.deletePreset (f);
        EXPECT_EQ (status(), c.message) << c.what;
        EXPECT_EQ (treeOf (root), before) << c.what;
        const auto info = PresetTrash::trashHome().getChildFile ("info");
        // No record of the refused delete may be left: either there is no info folder, or it holds
        // no files.
        EXPECT_TRUE (!info.isDirectory() || info.findChildFiles (juce::File::findFiles, false).isEmpty()) << c.what;
    }
}

//==============================================================================
TEST_F (PresetFilesTest, AMovedPresetStaysLoadedStarredAndSelected)
{
    const auto warm = preset ("Warm");
    preset ("Pads/Soft");
    juce::String message;
    ASSERT_TRUE (PresetStore::toggleFavourite (warm, message));
    auto& b = open();
    b.loadPresetAt (probe->presets().indexOf (warm), false);
    // Kept to show that a move leaves the load-time stamp alone.
    const auto loadedTime = record().modTime;

    b.movePreset (warm.getFullPathName(), folderIndex ("Pads"));
    const auto moved = inBank ("Pads/Warm.T46Preset");
    EXPECT_EQ (status(), "Moved \"Warm\" to \"Pads\".");
    EXPECT_FALSE (warm.exists());
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_EQ (record().file, moved);
    EXPECT_EQ (record().name, "Warm");
    EXPECT_EQ (record().modTime, loadedTime);
    EXPECT_TRUE (PresetStore::isFavourite (moved));
    EXPECT_TRUE (b.isStale (warm.getFullPathName()));
    EXPECT_EQ (probe->currentFolder(), folderIndex ("Pads"));
    EXPECT_EQ (probe->presets()[probe->files().getSelectedRow()], moved);
    // A move keeps the preset's name, so nothing is reported as renamed.
    EXPECT_TRUE (renamedLog.isEmpty());

    // Back to the root, whose label is lower case.
    b.movePreset (moved.getFullPathName(), 0);
    EXPECT_EQ (status(), "Moved \"Warm\" to the top of the bank.");
    EXPECT_EQ (record().file, warm);
}

TEST_F (PresetFilesTest, MovingAPresetEditedOutsideSinceItsLoadStillGuardsTheNextSave)
{
    const auto warm = preset ("Warm");
    inBank ("Pads").createDirectory();
    auto& b = open();
    b.loadPresetAt (probe->presets().indexOf (warm), false);
    // The file is 4 s newer than the load; after the move, the new path must still count as
    // changed on disk.
    touch (warm, record().modTime + 4000);

    b.movePreset (warm.getFullPathName(), folderIndex ("Pads"));
    const auto moved = inBank ("Pads/Warm.T46Preset");
    ASSERT_EQ (record().file, moved);
    EXPECT_TRUE (PresetStore::changedOnDisk (moved, record().modTime));
}

TEST_F (PresetFilesTest, AMoveThatCannotHappenChangesNothing)
{
    struct Case
    {
        const char* what;
        juce::String preset; // bank-relative, without the extension
        std::function<void()> prepare;
        // "-" stands for the index one past the last listed folder.
        juce::String folder; // destination, bank-relative; "-" for an index past the end
        juce::String message;
    };
    const Case cases[] = {
        { "into its own folder", "Pads/Warm", {}, "Pads", "\"Warm\" is already in \"Pads\"." },
        { "into the root it is in", "Warm", {}, "", "\"Warm\" is already in the top of the bank." },
        { "a name taken there", "Warm", [this] { preset ("Pads/Warm"); }, "Pads",
          "\"Pads\" already has a \"Warm\". Rename one of them first; nothing was moved." },
        { "a root name taken", "Pads/Warm", [this] { preset ("Warm"); }, "",
          "the top of the bank already has a \"Warm\". Rename one of them first; nothing was moved." },
        { "a folder at the name there", "Warm",
          [this] { presettest::writeBytes (inBank ("Pads/Warm.T46Preset/inside.txt"), "keep"); }, "Pads",
          "Could not move \"Warm\" to \"Pads\". Something took that name just now. Nothing was moved." },
        { "the startup Default",
          "Default",
          {},
          "Pads",
          "\"Default\" is the startup preset and stays in the bank root. Nothing was moved." },
        { "a folder no longer listed", "Warm", {}, "-", "That folder is no longer in the bank. Nothing was moved." },
    };

    for (const auto& c : cases)
    {
        clean();
        const auto f = preset (c.preset);
        // Pads must exist for every case; creating it again is harmless when the preset already
        // lives there.
        inBank ("Pads").createDirectory();
        if (c.prepare)
            c.prepare();
        // Opened after prepare, so the lists already include the prepared files.
        auto& b = open();
        const auto before = treeOf (root);

        // size() is one past the last valid index, which imitates a drop on a folder that has left
        // the list.
        const int index = c.folder == "-" ? probe->folders().size() : (c.folder.isEmpty() ? 0 : folderIndex (c.folder));
        b.movePreset (f.getFullPathName(), index);
        EXPECT_EQ (status(), c.message) << c.what;
        EXPECT_EQ (treeOf (root), before) << c.what;
    }

    // Gone before the drop, or not in the bank at all.
    clean();
    const auto gone = preset ("Gone");
    auto& b = open();
    ASSERT_TRUE (gone.deleteFile());
    b.movePreset (gone.getFullPathName(), 0);
    EXPECT_EQ (status(), "\"Gone\" is gone (deleted or moved outside T46). Nothing was moved.");
    EXPECT_TRUE (b.isStale (gone.getFullPathName()));
    // An absolute path outside the bank is refused before any file is touched.
    b.movePreset ("/etc/passwd.T46Preset", 0);
    EXPECT_EQ (status(), "That preset is not inside the preset bank. Nothing was moved.");
    // A relative path is refused in the same way as a path outside the bank.
    b.movePreset ("relative/Warm.T46Preset", 0);
    EXPECT_EQ (status(), "That preset is not inside the preset bank. Nothing was moved.");
}
} // namespace
