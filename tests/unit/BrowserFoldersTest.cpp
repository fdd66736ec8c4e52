// Folder operations through the browser: creating, renaming, moving by a drop and deleting into
// the Trash. The folder ends where it should with everything in it, the loaded preset and the
// stars follow, and every refusal leaves the bank as it was with a message saying so.

#include "BrowserTestSupport.h"

#include "presets/MoveToTrash.h"

#include <gtest/gtest.h>

#include <functional>

using presettest::treeOf;

namespace
{
// Adds helpers that drive the folder panels the way a user would. Each helper asserts that its
// panel opened before typing into it. A failed ASSERT inside a helper ends only that helper, and
// the test goes on to its own checks, which then fail with the status text.
class FoldersTest : public browsertest::BrowserTest
{
protected:
    void TearDown() override
    {
        // The Trash home is emptied after every test, so a folder moved there by one test cannot
        // decide another test's checks of its files/ and info/ entries.
        PresetTrash::trashHome().deleteRecursively();
        BrowserTest::TearDown();
    }

    // Turns a bank-relative folder into its row in the category list, which shows two rows ahead
    // of the folder list. For example, with folders [root, Pads], "Pads" has index 1 and so row 3,
    // and the root comes out as row 2. A folder that is not listed gives -1 + 2 = 1.
    int rowOf (const juce::String& relative) const { return probe->folders().indexOf (inBank (relative)) + 2; }

    void showFolder (const juce::String& relative)
    {
        // An empty name stands for the bank root itself. Any other name is looked up among the
        // browser's folders, so a folder the browser has not listed stops the helper here.
        const int index = probe->folders().indexOf (relative.isEmpty() ? root : inBank (relative));
        ASSERT_GE (index, 0) << relative;
        browser->showFolder (index);
    }

    // NEW FOLDER in the folder shown, or RENAME FOLDER of a folder, with a name typed and OK.
    void newFolder (const juce::String& parent, const juce::String& name)
    {
        // NEW FOLDER creates inside the folder that is shown, so the parent is shown first.
        showFolder (parent);
        browser->doNewFolder();
        ASSERT_TRUE (panel().isVisible()) << status();
        // setText with false sends no change message. onClick is called directly, so the OK
        // handler has run by the time this helper returns, with no posted message to deliver.
        panel().nameEditor.setText (name, false);
        panel().okButton.onClick();
    }

    void renameFolder (const juce::String& relative, const juce::String& name)
    {
        // The rename panel opens filled with the folder's current name, which is checked before it
        // is replaced.
        browser->openRenameFolderPanel (inBank (relative));
        ASSERT_TRUE (panel().isVisible()) << status();
        ASSERT_EQ (panel().nameEditor.getText(), inBank (relative).getFileName());
        panel().nameEditor.setText (name, false);
        panel().okButton.onClick();
    }

    // toggleFavourite flips the star, so calling this twice on one file would take the star off
    // again.
    void star (const juce::File& f)
    {
        juce::String message;
        ASSERT_TRUE (PresetStore::toggleFavourite (f, message)) << message;
    }

    KVBankBrowser::SavePanel& panel() { return probe->savePanel(); }
    const juce::String& status() const { return probe->statusText(); }
};
} // namespace

//==============================================================================
TEST_F (FoldersTest, DeleteAsksWithTheFolderContentsWordForWord)
{
    // Each case builds a folder "F" with the listed files and expects the exact question text.
    // Names with a slash put files in subfolders of F, which the count includes. A name starting
    // with a dot is left out of the count.
    struct Case
    {
        const char* name;
        std::vector<const char*> files; // inside the folder "F"
        juce::String expected;
    };
    const Case cases[] = {
        { "empty", {}, "Move the folder \"F\" to the Trash?\n\nIt is empty." },
        { "one preset",
          { "One.T46Preset" },
          "Move the folder \"F\" to the Trash?\n\nIt contains 1 preset, which goes with it. You can put them back "
          "from the Trash." },
        { "two other files, hidden files not counted",
          { "a.txt", "deep/b.wav", ".hidden" },
          "Move the folder \"F\" to the Trash?\n\nIt contains 0 presets and 2 other files, which go with it. You "
          "can put them back from the Trash." },
        { "presets in subfolders and one other file",
          { "One.T46Preset", "sub/Two.T46Preset", "notes.txt" },
          "Move the folder \"F\" to the Trash?\n\nIt contains 2 presets and 1 other file, which go with it. You can "
          "put them back from the Trash." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The bank is reset for each case so that F holds only this case's files.
        clean();
        ASSERT_TRUE (inBank ("F").createDirectory());
        for (auto* f : c.files)
            presettest::writeBytes (inBank ("F").getChildFile (f), "x");
        auto& b = open();

        b.deleteFolder (inBank ("F"));
        EXPECT_TRUE (probe->warningPanel().isVisible());
        EXPECT_EQ (probe->warningPanel().message, c.expected);

        // Cancelling must leave the folder where it was.
        probe->warningPanel().onCancel();
        EXPECT_TRUE (inBank ("F").isDirectory());
    }
}

TEST_F (FoldersTest, DeletedFolderGoesToTheTrashWholeAndTheRecordsFollow)
{
    // Two stars, one inside the folder to be deleted and one outside it, show that only the stars
    // under the deleted folder are dropped.
    const auto warm = preset ("Pads/Soft/Warm");
    const auto keep = preset ("Leads/Keep");
    star (warm);
    star (keep);
    recordLoaded (warm, "Warm");
    auto& b = open();
    showFolder ("Pads");
    // The category list is made active so the check at the end can show that deleting hands focus
    // back to the preset list.
    probe->setCatsActive (true);

    b.doDelete();
    ASSERT_TRUE (probe->warningPanel().isVisible());
    probe->warningPanel().okButton.onClick();

    EXPECT_EQ (status(), "Folder \"Pads\" moved to the Trash.") << "DELETE acts on the current folder";
    EXPECT_FALSE (inBank ("Pads").exists());
    // The whole subtree keeps its shape under files/ in the Trash, with one .trashinfo record
    // under info/ for the top folder.
    EXPECT_TRUE (PresetTrash::trashHome().getChildFile ("files/Pads/Soft/Warm.T46Preset").existsAsFile());
    EXPECT_TRUE (PresetTrash::trashHome().getChildFile ("info/Pads.trashinfo").existsAsFile());

    // The loaded preset is gone from disk but its name stays; only the other star remains.
    EXPECT_EQ (record().file, juce::File());
    EXPECT_EQ (record().modTime, 0);
    EXPECT_EQ (record().name, "Warm");
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "Leads/Keep.T46Preset" }));

    // The parent is the current folder and the preset list the active one.
    EXPECT_EQ (probe->currentFolder(), 0);
    EXPECT_FALSE (probe->catsActive());
}

// The folder is moved away after the question is asked and before OK. OK must then find it gone
// and touch neither the Trash nor the moved files. The browser ends on Pads, the parent of the
// folder it asked about.
TEST_F (FoldersTest, DeleteOfAFolderRemovedWhileTheQuestionWasOpenChangesNothing)
{
    preset ("Pads/Soft/Warm");
    auto& b = open();

    b.deleteFolder (inBank ("Pads/Soft"));
    ASSERT_TRUE (inBank ("Pads/Soft").moveFileTo (inBank ("Elsewhere")));
    probe->warningPanel().okButton.onClick();

    EXPECT_EQ (status(), "The folder \"Soft\" is gone (renamed, moved or deleted outside T46). It was NOT moved to "
                         "the Trash, and no stars were changed.");
    EXPECT_FALSE (PresetTrash::trashHome().exists());
    EXPECT_TRUE (inBank ("Elsewhere/Warm.T46Preset").existsAsFile());
    EXPECT_EQ (probe->folders()[probe->currentFolder()], inBank ("Pads"));

    // Nothing to delete in the bank root itself, nor outside the bank.
    b.deleteFolder (root);
    EXPECT_EQ (status(), "That is the preset bank itself, not a folder. Select a folder to delete it.");
    // A folder outside the bank opens no question at all.
    b.deleteFolder (root.getParentDirectory());
    EXPECT_FALSE (probe->warningPanel().isVisible());
}

// What goes to the Trash is what the question counted: OK counts again, and when another instance or
// the file manager added or took something meanwhile, the question comes again with the count as
// it is now; nothing moves until that is answered.
TEST_F (FoldersTest, DeleteAsksAgainWhenTheFolderChangedSinceTheQuestion)
{
    struct Change
    {
        const char* what;
        std::function<void()> act;
        juce::String askedAgain;
    };
    // Each change runs between the question and OK. An ASSERT inside a lambda ends only that
    // lambda.
    const Change changes[] = {
        { "a preset added", [this] { preset ("F/Added"); }, "It contains 2 presets, which go with it." },
        { "the preset taken out", [this] { ASSERT_TRUE (inBank ("F/One.T46Preset").deleteFile()); }, "It is empty." },
        { "another file added", [this] { presettest::writeBytes (inBank ("F/sub/notes.txt"), "x"); },
          "It contains 1 preset and 1 other file, which go with it." },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        clean();
        // The Trash is emptied for each case as well as the bank, because every case moves a
        // folder with the same name F, and a leftover files/F would spoil the check below.
        PresetTrash::trashHome().deleteRecursively();
        preset ("F/One");
        auto& b = open();

        b.deleteFolder (inBank ("F"));
        ASSERT_TRUE (probe->warningPanel().isVisible());
        EXPECT_TRUE (probe->warningPanel().message.contains ("It contains 1 preset, which goes with it."));
        c.act();
        // The tree is snapshotted after the change, since that is what the second question counts
        // and what must finally reach the Trash.
        const auto changed = treeOf (inBank ("F"));

        // The first OK counts again, finds a difference and asks once more instead of moving.
        probe->warningPanel().okButton.onClick();
        ASSERT_TRUE (probe->warningPanel().isVisible()) << status();
        EXPECT_TRUE (probe->warningPanel().message.startsWith (
            "The folder \"F\" changed on disk since you were asked (another instance, or the file manager).\n\n"
            "Move the folder \"F\" to the Trash?\n\n"))
            << probe->warningPanel().message;
        EXPECT_TRUE (probe->warningPanel().message.contains (c.askedAgain)) << probe->warningPanel().message;
        EXPECT_EQ (treeOf (inBank ("F")), changed);
        EXPECT_FALSE (PresetTrash::trashHome().getChildFile ("files/F").exists());

        // Answered now, it goes with what the question counted.
        probe->warningPanel().okButton.onClick();
        EXPECT_EQ (status(), "Folder \"F\" moved to the Trash.");
        EXPECT_EQ (treeOf (PresetTrash::trashHome().getChildFile ("files/F")), changed);
    }
}

//==============================================================================
TEST_F (FoldersTest, NewFolderIsCreatedInsideTheCurrentFolderOrRefused)
{
    // fileInTheWay is a plain file placed where the new folder would go. expectedFolder is null
    // for every refused case.
    struct Case
    {
        const char* name;
        const char* parent;
        juce::String typed;
        const char* fileInTheWay; // bank-relative, or nullptr
        juce::String expectedStatus;
        const char* expectedFolder; // created, or nullptr
    };
    const Case cases[] = {
        { "at the top", "", "Drums", nullptr, "Folder \"Drums\" ready; Save will put presets in it.", "Drums" },
        { "inside a folder", "Pads", "Soft", nullptr, "Folder \"Soft\" ready; Save will put presets in it.",
          "Pads/Soft" },
        { "an existing folder", "", "Pads", nullptr, "Folder \"Pads\" already exists.", nullptr },
        { "a file in the way", "Pads", "Busy", "Pads/Busy", "Could not create that folder: a file has that name.",
          nullptr },
        { "a name that cannot be used", "", "", nullptr, "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean();
        // "Pads" exists in every case, as the parent for "inside a folder" and as the clash for
        // "an existing folder".
        ASSERT_TRUE (inBank ("Pads").createDirectory());
        if (c.fileInTheWay != nullptr)
            presettest::writeBytes (inBank (c.fileInTheWay), "x");
        auto& b = open();
        // The tree is taken after open() so that a refusal can be shown to leave the bank exactly
        // as it was.
        const auto tree = treeOf (root);

        newFolder (c.parent, c.typed);
        if (c.expectedFolder != nullptr)
        {
            EXPECT_EQ (status(), c.expectedStatus);
            EXPECT_TRUE (inBank (c.expectedFolder).isDirectory());
            EXPECT_FALSE (panel().isVisible());
            EXPECT_EQ (probe->folders()[probe->currentFolder()], inBank (c.expectedFolder));
            EXPECT_EQ (probe->cats().getSelectedRow(), rowOf (c.expectedFolder));
        }
        else
        {
            // For the empty name the text is not hard-coded here. It is whatever validateName
            // reports, passed through capitalised, so this case follows the store's own wording.
            if (c.expectedStatus.isNotEmpty())
                EXPECT_EQ (status(), c.expectedStatus);
            else
                EXPECT_EQ (status(), KVBankBrowser::capitalised (PresetStore::validateName (c.typed)));
            EXPECT_TRUE (panel().isVisible()) << "a refusal keeps the panel open";
            EXPECT_EQ (treeOf (root), tree);
        }
        (void)b;
    }
}

TEST_F (FoldersTest, NewFolderNeedsAPlaceInsideTheBank)
{
    auto& b = open();

    // View 1 is Favorites, which has no folder to create inside. The view is put back to 0 so the
    // cases below run against a folder view.
    probe->setView (1);
    b.doNewFolder();
    EXPECT_EQ (status(), "Pick a folder on the left first; Favorites is a view, not a place a folder can go inside.");
    EXPECT_FALSE (panel().isVisible());
    probe->setView (0);

    // A parent that is empty (the file system's root) or outside the bank is refused at OK.
    const auto outside = root.getParentDirectory();
    // The parent is forced after the panel opens, standing for a folder that changed under it. The
    // three parents are empty, relative, and the directory holding the bank. None may produce
    // "Escaped", whether next to the bank or at the file system's root.
    for (const auto& parent : { juce::String(), juce::String ("relative/place"), outside.getFullPathName() })
    {
        SCOPED_TRACE (parent);
        b.doNewFolder();
        probe->setNewFolderParent (parent);
        panel().nameEditor.setText ("Escaped", false);
        panel().okButton.onClick();
        EXPECT_EQ (status(), "That folder is not inside the preset bank. Nothing was changed.");
        EXPECT_FALSE (outside.getChildFile ("Escaped").exists());
        EXPECT_FALSE (juce::File ("/Escaped").exists());
    }
}

TEST_F (FoldersTest, RenameFolderKeepsItsPresetsStarsAndTheLoadedPreset)
{
    const auto warm = preset ("Pads/Soft/Warm");
    preset ("Pads/Other");
    star (warm);
    recordLoaded (warm, "Warm");
    // The recorded modification time must survive the rename unchanged, since only the path moves.
    const auto recordedTime = record().modTime;
    auto& b = open();
    browser->selectFolderOf (warm);
    browser->selectPresetRow (warm);

    renameFolder ("Pads", "Pillows");
    EXPECT_EQ (status(), "Folder renamed to \"Pillows\".");
    EXPECT_FALSE (inBank ("Pads").exists());
    const auto moved = inBank ("Pillows/Soft/Warm.T46Preset");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_EQ (record().file, moved);
    EXPECT_EQ (record().modTime, recordedTime);
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "Pillows/Soft/Warm.T46Preset" }));
    EXPECT_EQ (probe->folders()[probe->currentFolder()], inBank ("Pillows"));
    EXPECT_EQ (probe->cats().getSelectedRow(), rowOf ("Pillows"));
    EXPECT_FALSE (panel().isVisible());

    // Its own name closes the panel silently; letter case alone renames it.
    const auto before = status();
    // Typing the same name closes the panel with no status, so the earlier status is still
    // showing.
    renameFolder ("Pillows", "Pillows");
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (status(), before);
    // A change of letter case alone counts as a real rename, not as a clash with itself.
    renameFolder ("Pillows", "PILLOWS");
    EXPECT_TRUE (inBank ("PILLOWS/Soft/Warm.T46Preset").existsAsFile());

    // A taken name is refused with the panel left open.
    ASSERT_TRUE (inBank ("Leads").createDirectory());
    // The browser re-reads the bank so that the new "Leads" folder is in its list before it is
    // used as a clashing name.
    b.refreshAll();
    const auto tree = treeOf (root);
    renameFolder ("PILLOWS", "Leads");
    EXPECT_EQ (status(), "\"Leads\" already exists.");
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (treeOf (root), tree);
}

//==============================================================================
TEST_F (FoldersTest, MovingAFolderByDropIsRefusedWhereItCannotGo)
{
    struct Case
    {
        const char* name;
        const char* folder;
        // An empty destination means the bank root, which is dropped on at row 2.
        const char* destination; // "" = the bank root
        juce::String expectedStatus;
    };
    const Case cases[] = {
        { "onto itself", "A", "A", "Cannot move \"A\" inside itself." },
        { "into its own subfolder", "A", "A/Sub", "Cannot move \"A\" inside itself." },
        { "onto its parent", "A", "", "\"A\" is already in the top of the bank." },
        { "onto its parent folder", "B/A", "B", "\"A\" is already in \"B\"." },
        { "a name clash in a folder", "A", "B",
          "\"B\" already has a folder called \"A\". Rename one of them first; "
          "nothing was moved." },
        { "a name clash at the top", "C/Sub", "",
          "the top of the bank already has a folder called \"Sub\". Rename "
          "one of them first; nothing was moved." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean();
        // This layout gives each refusal something to hit. A/Sub is a subfolder of A, B/A clashes
        // with A in B, and the top-level Sub clashes with C/Sub moved to the top.
        for (auto* f : { "A/Sub", "B/A", "C/Sub", "Sub" })
            ASSERT_TRUE (inBank (f).createDirectory());
        preset ("A/Inside");
        open();
        const auto tree = treeOf (root);

        const int row = juce::String (c.destination).isEmpty() ? 2 : rowOf (c.destination);
        // A folder drag carries "T46FOLDER:" followed by the folder's full path. The drop target
        // is the category row.
        browser->dropOnCategory ("T46FOLDER:" + inBank (c.folder).getFullPathName(), row);
        EXPECT_EQ (status(), c.expectedStatus);
        EXPECT_EQ (treeOf (root), tree);
    }
}

TEST_F (FoldersTest, MovingAFolderTakesEverythingAlongAndComparesWholeNames)
{
    // "Pa" and "Pad" share a prefix. Moving Pa into Pad must not be mistaken for moving a folder
    // inside itself.
    const auto warm = preset ("Pa/Warm");
    star (warm);
    recordLoaded (warm, "Warm");
    ASSERT_TRUE (inBank ("Pad").createDirectory());
    open();

    // "Pad" begins with "Pa" but does not lie inside it.
    browser->dropOnCategory ("T46FOLDER:" + inBank ("Pa").getFullPathName(), rowOf ("Pad"));
    EXPECT_EQ (status(), "Moved folder \"Pa\" to \"Pad\", with everything in it.");
    const auto moved = inBank ("Pad/Pa/Warm.T46Preset");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_EQ (record().file, moved);
    EXPECT_EQ (PresetStore::loadFavourites(), juce::StringArray ({ "Pad/Pa/Warm.T46Preset" }));
    EXPECT_EQ (probe->folders()[probe->currentFolder()], inBank ("Pad"));

    // Dragged paths outside the bank, or of a folder that is gone, move nothing.
    const auto outside = root.getParentDirectory().getChildFile ("Outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto tree = treeOf (root);
    browser->dropOnCategory ("T46FOLDER:" + outside.getFullPathName(), 2);
    EXPECT_EQ (status(), "That folder is no longer in the bank. Nothing was moved.");
    // The ".." steps lead out of the bank even though the path starts with the bank's own path, so
    // it is refused like a plain outside path.
    browser->dropOnCategory ("T46FOLDER:" + root.getFullPathName() + "/Pad/../../Outside", 2);
    EXPECT_EQ (status(), "That folder is no longer in the bank. Nothing was moved.");
    browser->dropOnCategory ("T46FOLDER:" + inBank ("Gone").getFullPathName(), 2);
    EXPECT_EQ (status(), "The folder \"Gone\" is gone (renamed, moved or deleted outside T46). Nothing was moved.");
    EXPECT_EQ (treeOf (root), tree);
    EXPECT_TRUE (outside.isDirectory());
    // The Outside folder was made next to the bank rather than inside it, so it is removed here.
    outside.deleteRecursively();
}
