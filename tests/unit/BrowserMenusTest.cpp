// The browser's context menus and drags: which items each menu offers and enables in each view,
// that a choice acts on what the menu was opened on, what a drag carries and what the category
// list accepts, and that "Show in file manager" hands xdg-open exactly one argument, the path,
// whatever the folder is called.

#include "BrowserMenuCapture.h"
#include "BrowserTestSupport.h"
#include "FakeProgramsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class MenusTest : public browsertest::BrowserTest
{
protected:
    // The capture is attached before the browser is shown, so no menu request can reach the real
    // window.
    KVBankBrowser& open()
    {
        auto& b = makeLiveBrowser();
        menu.attach (b);
        b.setShown (true);
        return b;
    }

    // Category rows 0 and 1 are Favorites and Search, so folder n sits at row n + 2, and a folder
    // not listed gives row 1.
    int rowOf (const juce::String& relative) const { return probe->folders().indexOf (inBank (relative)) + 2; }

    juce::MouseEvent rightClickOn (juce::Component& c, juce::Point<float> at = { 10.0f, 10.0f })
    {
        return browsertest::mouseEventOn (c, at, juce::ModifierKeys::rightButtonModifier);
    }

    // Each row becomes the half-open range [r, r + 1), making a selection of exactly these rows.
    juce::SparseSet<int> rows (std::initializer_list<int> list)
    {
        juce::SparseSet<int> set;
        for (int r : list)
            set.addRange ({ r, r + 1 });
        return set;
    }

    const juce::String& status() const { return probe->statusText(); }

    MenuCapture menu;
};

using Ids = std::vector<int>;
} // namespace

//==============================================================================
TEST_F (MenusTest, PresetMenuEnablesWhatTheViewAndTheRowAllow)
{
    const auto warm = preset ("Pads/Warm");
    juce::String message;
    ASSERT_TRUE (PresetStore::toggleFavourite (warm, message));
    auto& b = open();

    struct Case
    {
        const char* name;
        // The view numbers match probe->view(); the test checks this before each case.
        int view; // 0 folder "Pads", 1 Favorites, 2 Search for "warm"
        bool onRow;
        juce::String header;
        Ids enabled;
    };
    // Ids: 1 load, 2 save here, 3 rename, 7 description, 8 tags, 4 delete, 6 startup default, 5 reveal.
    const Case cases[] = {
        { "a preset row in a folder", 0, true, "Warm", { 1, 2, 3, 7, 8, 4, 6, 5 } },
        { "the empty part of a folder", 0, false, "Pads", { 2, 6, 5 } },
        { "a preset row in Favorites", 1, true, "Warm", { 1, 3, 7, 8, 4, 6, 5 } },
        { "the empty part of Favorites", 1, false, "Favorites", { 6, 5 } },
        { "the empty part of Search", 2, false, "Search", { 6, 5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.view == 0)
            b.selectFolderOf (warm);
        else if (c.view == 1)
            b.refreshFavourites();
        else
            probe->type ("warm");
        ASSERT_EQ (probe->view(), c.view);

        // Row -1 stands for a click below the rows, where there is no preset to act on.
        const int row = c.onRow ? probe->presets().indexOf (warm) : -1;
        b.showFileMenu (row, rightClickOn (probe->files()));
        ASSERT_FALSE (menu.items.empty());
        EXPECT_TRUE (menu.items[0].header);
        EXPECT_EQ (menu.items[0].text, c.header);
        EXPECT_EQ (menu.enabledIds(), c.enabled);
        // Every form lists the same items; only the header text and which items are enabled
        // change.
        EXPECT_EQ (menu.texts(),
                   juce::StringArray (c.header, "Load preset", "Save here...", "Rename...",
                                      "Edit description and tags...", "Tags", "Delete",
                                      "Save these settings as the startup default", "Show in file manager"));
        // The box is emptied without notifying and clearSearch then resets the view, so the next
        // case starts clean.
        probe->search().setText ({}, false);
        b.clearSearch();
    }
}

TEST_F (MenusTest, CategoryMenuHasThreeForms)
{
    preset ("Pads/Warm");
    ASSERT_TRUE (inBank ("Empty").createDirectory());
    auto& b = open();

    struct Case
    {
        const char* name;
        int row;
        juce::StringArray texts;
    };
    const Case cases[] = {
        { "Favorites", 0, { "Favorites", "Show preset bank in file manager" } },
        { "Search", 1, { "Search", "Show preset bank in file manager" } },
        { "the bank root", 2, { "Preset bank", "New folder...", "Show in file manager" } },
        { "below the rows", -1, { "Preset bank", "New folder...", "Show in file manager" } },
        { "a folder with one preset",
          rowOf ("Pads"),
          { "Pads", "New folder...", "Rename folder...", "Delete folder (1 presets)...", "Show in file manager" } },
        { "an empty folder",
          rowOf ("Empty"),
          { "Empty", "New folder...", "Rename folder...", "Delete folder...", "Show in file manager" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        b.showCatMenu (c.row, rightClickOn (probe->cats()));
        EXPECT_EQ (menu.texts(), c.texts);
        // Every item but the header is enabled in each form.
        EXPECT_EQ (menu.enabledIds().size(), static_cast<size_t> (c.texts.size() - 1)) << "all items enabled";
    }

    // The folder menu acts on the folder it was opened on, even once another folder is current.
    b.showCatMenu (rowOf ("Pads"), rightClickOn (probe->cats()));
    b.showFolder (0);
    menu.choose (2);
    EXPECT_TRUE (probe->folderMode());
    EXPECT_EQ (probe->renameFolderPath(), inBank ("Pads").getFullPathName());
    EXPECT_EQ (probe->savePanel().nameCaption.getText(), "RENAME FOLDER");

    b.showCatMenu (rowOf ("Pads"), rightClickOn (probe->cats()));
    // Item 3 asks before moving the folder to the Trash; cancelling leaves nothing changed.
    menu.choose (3);
    EXPECT_TRUE (probe->warningPanel().isVisible());
    EXPECT_TRUE (probe->warningPanel().message.startsWith ("Move the folder \"Pads\" to the Trash?"));
    probe->warningPanel().onCancel();

    // Favorites' menu has no folder to act on: the other ids do nothing.
    b.showCatMenu (0, rightClickOn (probe->cats()));
    menu.choose (3);
    EXPECT_FALSE (probe->warningPanel().isVisible());
}

TEST_F (MenusTest, PresetMenuChoicesActOnTheCapturedPreset)
{
    const auto warm = preset ("Pads/Warm", {}, {}, 0.4f);
    auto& b = open();
    b.selectFolderOf (warm);
    const int row = probe->presets().indexOf (warm);

    b.showFileMenu (row, rightClickOn (probe->files()));
    menu.choose (1);
    EXPECT_NEAR (bassValue(), 0.4f, 1.0e-4f);
    EXPECT_FALSE (b.isVisible()) << "Load preset closes the browser";

    b.setShown (true);
    b.selectFolderOf (warm);
    b.showFileMenu (row, rightClickOn (probe->files()));
    // The file is deleted after the menu opened, so the captured choice must report it missing.
    ASSERT_TRUE (warm.deleteFile());
    menu.choose (1);
    EXPECT_EQ (status(), "That preset moved or vanished; nothing was loaded.");

    // "Tags" opens the tags menu where the "Tags" item was chosen in the window's menu.
    const auto cold = preset ("Pads/Cold", {}, { "icy" });
    b.refreshAll();
    InlineMenu windowMenu;
    editor.addChildComponent (windowMenu);
    windowMenu.setBounds (300, 100, 200, 240);
    // The pointer sits at (40, 130) inside a menu placed at (300, 100), which is (340, 230) in the
    // editor.
    windowMenu.mouseMove (browsertest::mouseEventOn (windowMenu, { 40.0f, 130.0f }, {}));

    b.showFileMenu (probe->presets().indexOf (cold), rightClickOn (probe->files()));
    menu.choose (8);
    EXPECT_EQ (menu.anchor, &probe->files());
    // The tags menu is anchored to the files list at that pointer point, converted into the list's
    // coordinates.
    EXPECT_EQ (menu.at, probe->files().getLocalPoint (&editor, juce::Point<int> (340, 230)));
    EXPECT_EQ (menu.texts()[0], "Cold - tags");
    editor.removeChildComponent (&windowMenu);
}

//==============================================================================
TEST_F (MenusTest, DragsCarryOneRowsPathAndTheCategoryListTakesOnlyOurs)
{
    const auto warm = preset ("Pads/Warm");
    preset ("Pads/Cold");
    ASSERT_TRUE (inBank ("Pads/Soft").createDirectory());
    auto& b = open();
    b.selectFolderOf (warm);
    const int warmRow = probe->presets().indexOf (warm);

    EXPECT_EQ (b.getDragSourceDescription (rows ({ warmRow })).toString(), warm.getFullPathName());
    // Row 7 is past the end of the list and drags nothing, like a selection of several rows.
    EXPECT_TRUE (b.getDragSourceDescription (rows ({ 0, 1 })).isVoid()) << "a multi-selection drags nothing";
    EXPECT_TRUE (b.getDragSourceDescription (rows ({ 7 })).isVoid());

    auto& model = probe->catModel();
    // Favorites, Search and the bank root cannot be dragged.
    for (int row : { 0, 1, 2 })
        EXPECT_TRUE (model.getDragSourceDescription (rows ({ row })).isVoid()) << "row " << row;
    EXPECT_EQ (model.getDragSourceDescription (rows ({ rowOf ("Pads/Soft") })).toString(),
               "T46FOLDER:" + inBank ("Pads/Soft").getFullPathName());
    EXPECT_TRUE (model.getDragSourceDescription (rows ({ rowOf ("Pads"), rowOf ("Pads/Soft") })).isVoid());

    struct Accept
    {
        juce::var description;
        bool accepted;
    };
    // The preset extension is matched whatever its case, while the folder prefix must match
    // exactly; a number is refused.
    const Accept accepts[] = {
        { "/bank/Warm.T46Preset", true }, { "/bank/Warm.t46preset", true }, // listed as a preset, so it drags as one
        { "T46FOLDER:/bank/Pads", true }, { "t46folder:/bank/Pads", false },
        { "/bank/notes.txt", false },     { juce::var (42), false },
    };
    auto& cats = probe->cats();
    for (const auto& a : accepts)
        EXPECT_EQ (cats.isInterestedInDragSource ({ a.description, &probe->files(), {} }), a.accepted)
            << a.description.toString();

    // Hover follows the drag; the highlight is gone before the drop is handled.
    const auto at = [&] (int row) { return cats.getRowPosition (row, true).getCentre(); };
    // -2 marks "onDrop not called", distinct from the -1 the highlight should hold at the drop.
    int highlightAtDrop = -2;
    juce::String dropped;
    int droppedRow = -2;
    cats.onDrop = [&] (const juce::String& d, int row)
    {
        highlightAtDrop = probe->dropTargetRow();
        dropped = d;
        droppedRow = row;
    };
    cats.itemDragEnter ({ warm.getFullPathName(), &probe->files(), at (0) });
    EXPECT_EQ (probe->dropTargetRow(), 0);
    cats.itemDragMove ({ warm.getFullPathName(), &probe->files(), at (rowOf ("Pads/Soft")) });
    EXPECT_EQ (probe->dropTargetRow(), rowOf ("Pads/Soft"));
    cats.itemDropped ({ warm.getFullPathName(), &probe->files(), at (rowOf ("Pads/Soft")) });
    // The highlight was already cleared to -1 when onDrop ran.
    EXPECT_EQ (highlightAtDrop, -1);
    EXPECT_EQ (dropped, warm.getFullPathName());
    EXPECT_EQ (droppedRow, rowOf ("Pads/Soft"));
    cats.itemDragExit ({ warm.getFullPathName(), &probe->files(), {} });
    EXPECT_EQ (probe->dropTargetRow(), -1);
}

// Folder names are outside text: the path reaches xdg-open as one argument and is never read by a
// shell.
TEST_F (MenusTest, ShowInFileManagerHandsXdgOpenThePathAsOneArgument)
{
    using namespace fake_programs;
    // The fake xdg-open records the arguments and the pid of each call.
    FakePrograms fakes { "xdg-open" };
    const auto workDir = fakes.scratch().path();
    const auto previousDir = juce::File::getCurrentWorkingDirectory();
    // Run from a scratch folder so that anything a shell might create from a name's commands would
    // appear where the check below looks.
    workDir.setAsCurrentWorkingDirectory();

    const juce::StringArray names { "$(touch PWNED)", "it's \"quoted\" `touch PWNED` ; x", " spaced  name " };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        // The bank is rebuilt for each name so that folders from earlier names do not shift the
        // rows.
        clean();
        const auto folder = inBank (name);
        ASSERT_TRUE (folder.createDirectory());
        const auto inside = preset (name + "/Warm");
        auto& b = open();

        b.showCatMenu (rowOf (name), rightClickOn (probe->cats()));
        // Forgetting the previous call makes wasCalled wait for this choice's call.
        fakes.forget ("xdg-open");
        menu.choose (4);
        ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
        EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { folder.getFullPathName().toStdString() });
        const int pid = fakes.pid ("xdg-open");
        // The child must be waited on, not left as a zombie.
        EXPECT_TRUE (pumpUntil ([&] { return processIsGone (pid); })) << "xdg-open was left unreaped";

        // From a preset row the folder holding the preset opens.
        b.selectFolderOf (inside);
        b.showFileMenu (probe->presets().indexOf (inside), rightClickOn (probe->files()));
        fakes.forget ("xdg-open");
        menu.choose (5);
        ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
        EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { folder.getFullPathName().toStdString() });

        for (const auto& place : { workDir, root, folder, juce::File ("/tmp") })
            EXPECT_FALSE (place.getChildFile ("PWNED").exists()) << place.getFullPathName();
    }

    // Favorites' menu opens the bank itself.
    browser->showCatMenu (0, rightClickOn (probe->cats()));
    fakes.forget ("xdg-open");
    menu.choose (4);
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
    EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { root.getFullPathName().toStdString() });

    // Restores the working directory that was changed for the test.
    previousDir.setAsCurrentWorkingDirectory();
}
