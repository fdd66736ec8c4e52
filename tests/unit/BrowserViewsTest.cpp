/*
 * Tests of the bank browser's key routing, search view, favourite stars, category rows and hover
 * help, all driven through the probe rather than through pixels. KeysTest lays out a small bank,
 * hosts the editor in a window so focus can move, and runs one table of key cases. Before each
 * case the table resets the browser to the root folder with nothing loaded, then runs the case's
 * prepare step, compares handleKey's return with the expected one and runs its check. The search
 * tests install indexes directly, either a fresh walk of the bank or a synthetic one built here,
 * so results never wait on the poller. The RecordingBrowser only records saves, deletes, renames
 * and menus, so these tests see which operation a key or click reached without running it.
 */
#include "BrowserTestSupport.h"

#include "support/Waiting.h"
#include "ui/controls/Palette.h"
#include "ui/controls/TooltipsEnabled.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using browsertest::BrowserTest;
using browsertest::mouseEventOn;
using K = juce::KeyPress;

// An index of entries whose folded text a test chooses, for searches over many presets without
// writing them all.
std::shared_ptr<BankIndex> syntheticIndex (const juce::File& root, int count,
                                           const std::function<juce::String (int)>& haystackOf)
{
    // Only the index knows these entries; no file is written, so the tests can search hundreds of
    // presets cheaply.
    auto index = std::make_shared<BankIndex>();
    for (int i = 0; i < count; ++i)
    {
        BankIndex::Entry e;
        // The number is padded to five digits so names sort in index order, e.g. i = 7 gives
        // "Gen/P00007.T46Preset".
        e.path = root.getChildFile ("Gen/P" + juce::String (i).paddedLeft ('0', 5) + ".T46Preset").getFullPathName();
        e.haystack = haystackOf (i);
        // Every entry gets the same two flags; only the haystack differs, and haystackOf chooses
        // it.
        e.flags = BankIndex::kReadFlag | BankIndex::kValidFlag;
        // The row is set to i before the push, so each path's row equals its position in entries.
        index->pathToRow[e.path] = i;
        index->entries.push_back (e);
    }
    return index;
}

//==============================================================================
class KeysTest : public BrowserTest
{
public:
    // The key table's checks look at these.
    using BrowserTest::browser;
    using BrowserTest::probe;
    using BrowserTest::record;
    using BrowserTest::recorder;

protected:
    // The root list then reads Default, A, B in rows 0 to 2, which the Return, Down and Right
    // cases rely on; sub holds C alone.
    void SetUp() override
    {
        BrowserTest::SetUp();
        // The base SetUp's clean() removed the processor's startup Default, so one is written
        // again for the cases that expect it in row 0.
        preset ("Default");
        a = preset ("A", {}, {}, 0.6f);
        bFile = preset ("B", {}, {}, 0.7f);
        preset ("sub/C", {}, {}, 0.8f);
        // An empty folder that sorts after "sub", so it is folder 2; the Backspace case shows it
        // to get an empty preset list.
        ASSERT_TRUE (inBank ("zEmpty").createDirectory());
        // A recording browser: save, delete, rename and the menus only add to its calls.
        makeBrowser();
        // The window puts the editor, and with it the browser, on screen, so the lists and the
        // field can take the keyboard focus the checks read.
        window = std::make_unique<controls_test::HostWindow> (editor, 909, 495);
        browser->setShown (true);
    }

    void TearDown() override
    {
        // The window holds the editor, so it goes before the base class destroys the browser and
        // processor.
        window.reset();
        BrowserTest::TearDown();
    }

    // Maps a case's source name to the component the key is reported from; "" and any unknown name
    // give nullptr.
    juce::Component* sourceNamed (const juce::String& name)
    {
        if (name == "cats")
            return &probe->cats();
        if (name == "files")
            return &probe->files();
        if (name == "search")
            return &probe->search();
        return nullptr;
    }

    std::unique_ptr<controls_test::HostWindow> window;
    juce::File a, bFile;
};

// The third argument is the text character, left 0 as for a shortcut.
const K ctrlS ('s', juce::ModifierKeys::ctrlModifier, 0);
const K ctrlShiftS ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);

// One row of the key table: prepare runs after the loop's reset, handleKey must return handled,
// then check looks at the result.
struct KeyCase
{
    const char* name;
    // A null source, from "", reaches handleKey as a key pressed on the browser itself.
    const char* source; // "cats", "files", "search" or "" for the browser itself
    K key;
    std::function<void (KeysTest&)> prepare;
    // False means the browser leaves the key to whoever handles it next, such as the list's own
    // navigation.
    bool handled;
    std::function<void (KeysTest&)> check;
};

TEST_F (KeysTest, EachKeyActsByFocusAndPanel)
{
    // For cases where handleKey's return value is the whole expectation.
    const auto nothing = [] (KeysTest&) {};
    // Opens the warning question; its OK callback records "ok", so a call list of just "ok" shows
    // the key reached the OK path.
    const auto openQuestion = [] (KeysTest& t)
    { t.browser->confirm ("Delete?", [&t] { t.recorder().calls.add ("ok"); }); };
    // Opens the save panel in rename mode with an OK that records "form ok"; the Escape case
    // checks the mode is cleared.
    const auto openForm = [] (KeysTest& t)
    {
        KVBankBrowser::SavePanelSetup setup;
        setup.mode = KVBankBrowser::SavePanelMode::rename;
        setup.onOk = [&t] { t.recorder().calls.add ("form ok"); };
        t.browser->openSavePanel (setup);
    };
    // Builds a check of the recorded calls joined with "|"; calls ("") asserts that nothing was
    // recorded.
    const auto calls = [] (const char* expected)
    { return [expected] (KeysTest& t) { EXPECT_EQ (t.recorder().calls.joinIntoString ("|"), expected); }; };

    const KeyCase cases[] = {
        // The question: Return answers OK, Escape CANCEL, browser keys are swallowed, others pass.
        { "question, Return", "files", K (K::returnKey), openQuestion, true,
          [] (KeysTest& t)
          {
              // Return answered the question and closed it.
              EXPECT_EQ (t.recorder().calls, juce::StringArray ("ok"));
              EXPECT_FALSE (t.probe->warningPanel().isVisible());
          } },
        { "question, Escape", "search", K (K::escapeKey), openQuestion, true,
          [] (KeysTest& t)
          {
              // Escape closes the question without running its OK callback.
              EXPECT_TRUE (t.recorder().calls.isEmpty());
              EXPECT_FALSE (t.probe->warningPanel().isVisible());
              // Only the question closes; the browser stays open.
              EXPECT_TRUE (t.browser->isVisible());
          } },
        { "question, Page Down", "files", K (K::pageDownKey), openQuestion, true,
          [] (KeysTest& t) { EXPECT_TRUE (t.probe->warningPanel().isVisible()); } },
        { "question, Ctrl+S", "", ctrlS, openQuestion, true, calls ("") },
        { "question, a letter", "files", K ('a'), openQuestion, false, nothing },

        // The form: Escape closes it and forgets its mode, Return runs OK.
        { "form, Escape", "", K (K::escapeKey), openForm, true,
          [] (KeysTest& t)
          {
              // Escape closes the form and clears its rename mode while the browser itself stays
              // open.
              EXPECT_FALSE (t.probe->savePanel().isVisible());
              EXPECT_FALSE (t.probe->renameMode());
              EXPECT_TRUE (t.browser->isVisible());
          } },
        { "form, Return", "", K (K::returnKey), openForm, true, calls ("form ok") },
        { "form, Page Down", "cats", K (K::pageDownKey), openForm, true, calls ("") },
        { "form, Delete", "files", K (K::deleteKey), openForm, true, calls ("") },
        { "form, a letter", "", K ('a'), openForm, false, nothing },

        // The search field.
        { "search, Escape with text", "search", K (K::escapeKey), [] (KeysTest& t) { t.probe->type ("x"); }, true,
          [] (KeysTest& t)
          {
              // Escape with text empties the field and returns to the folder view (view 0) without
              // closing the browser.
              EXPECT_TRUE (t.probe->search().getText().isEmpty());
              EXPECT_TRUE (t.browser->isVisible());
              EXPECT_EQ (t.probe->view(), 0);
          } },
        { "search, Escape when empty", "search", K (K::escapeKey), nothing, true,
          [] (KeysTest& t) { EXPECT_FALSE (t.browser->isVisible()); } },
        { "search, Down", "search", K (K::downKey), nothing, true,
          [] (KeysTest& t)
          {
              // Down from the field selects the first result and moves focus there, but selecting
              // it this way loads nothing.
              EXPECT_EQ (t.probe->files().getSelectedRow(), 0);
              EXPECT_TRUE (t.probe->files().hasKeyboardFocus (false));
              // The loop cleared the loaded preset, so an empty file means no load happened.
              EXPECT_EQ (t.record().file, juce::File()); // moved to the results, loaded nothing
          } },
        { "search, Return", "search", K (K::returnKey), nothing, true,
          [] (KeysTest& t) { EXPECT_TRUE (t.probe->files().hasKeyboardFocus (false)); } },
        { "search, Up goes to the editor", "search", K (K::upKey), nothing, false, nothing },
        { "search, Delete edits the text", "search", K (K::deleteKey), nothing, false, calls ("") },

        // The preset list.
        { "files, Escape", "files", K (K::escapeKey), nothing, true,
          [] (KeysTest& t) { EXPECT_FALSE (t.browser->isVisible()); } },
        { "files, Ctrl+S", "files", ctrlS, nothing, true, calls ("save") },
        { "files, Ctrl+Shift+S", "files", ctrlShiftS, nothing, true, calls ("save as") },
        { "files, Delete with presets", "files", K (K::deleteKey), [] (KeysTest& t) { t.browser->focusCategoryList(); },
          true,
          [] (KeysTest& t)
          {
              // Delete is recorded, and the key coming from the preset list makes that list active
              // again, although prepare focused the categories.
              EXPECT_EQ (t.recorder().calls, juce::StringArray ("delete"));
              EXPECT_FALSE (t.probe->catsActive());
          } },
        { "files, Backspace on an empty list", "files", K (K::backspaceKey),
          [] (KeysTest& t) { t.browser->showFolder (2); }, true,
          [] (KeysTest& t)
          {
              // With no presets to delete the category list stays active, unlike the case just
              // above.
              EXPECT_EQ (t.recorder().calls, juce::StringArray ("delete"));
              EXPECT_TRUE (t.probe->catsActive());
          } },
        { "files, Return loads and closes", "files", K (K::returnKey),
          [] (KeysTest& t) { t.probe->files().selectRow (2); }, true,
          [] (KeysTest& t)
          {
              // Row 2 of the root is B; Return loads it and closes the browser.
              EXPECT_EQ (t.record().name, "B");
              EXPECT_FALSE (t.browser->isVisible());
          } },
        { "files, Left goes to the categories", "files", K (K::leftKey),
          [] (KeysTest& t)
          {
              // A preset is selected and the category selection is removed, so the check sees Left
              // rebuild both.
              t.probe->files().selectRow (1);
              t.probe->cats().deselectAllRows();
          },
          true,
          [] (KeysTest& t)
          {
              EXPECT_TRUE (t.probe->cats().hasKeyboardFocus (false));
              // Row 2 is the root folder's row, the one shown; its selection is restored and the
              // preset selection cleared.
              EXPECT_EQ (t.probe->cats().getSelectedRow(), 2);
              EXPECT_EQ (t.probe->files().getSelectedRow(), -1);
              EXPECT_TRUE (t.probe->catsActive());
          } },
        { "files, Up in the folder view is the list's", "files", K (K::upKey),
          [] (KeysTest& t) { t.probe->files().selectRow (0); }, false, nothing },
        { "files, Up on the first result goes to the field", "files", K (K::upKey),
          [] (KeysTest& t)
          {
              // Up leaves the list only on the first search result, so the case needs an index
              // with matches for "a".
              t.probe->installFreshIndex();
              t.probe->type ("a");
              t.probe->files().selectRow (0);
          },
          true, [] (KeysTest& t) { EXPECT_TRUE (t.probe->search().hasKeyboardFocus (false)); } },
        { "files, Right is the list's", "files", K (K::rightKey), nothing, false, nothing },

        // The category list.
        { "cats, Right", "cats", K (K::rightKey), nothing, true,
          [] (KeysTest& t)
          {
              // Right from the categories focuses the presets, selects and loads row 0, and keeps
              // the browser open.
              EXPECT_TRUE (t.probe->files().hasKeyboardFocus (false));
              EXPECT_EQ (t.probe->files().getSelectedRow(), 0);
              EXPECT_EQ (t.record().name, "Default"); // loads, stays open
              EXPECT_TRUE (t.browser->isVisible());
          } },
        { "cats, Return", "cats", K (K::returnKey), nothing, true,
          [] (KeysTest& t) { EXPECT_EQ (t.record().name, "Default"); } },
        { "cats, Delete", "cats", K (K::deleteKey), nothing, true,
          [] (KeysTest& t)
          {
              // Delete from the categories is recorded and leaves the category list active.
              EXPECT_EQ (t.recorder().calls, juce::StringArray ("delete"));
              EXPECT_TRUE (t.probe->catsActive());
          } },
        { "cats, Down is the list's", "cats", K (K::downKey), nothing, false, nothing },

        // The browser itself.
        { "browser, Escape", "", K (K::escapeKey), nothing, true,
          [] (KeysTest& t) { EXPECT_FALSE (t.browser->isVisible()); } },
        { "browser, Ctrl+Shift+S", "", ctrlShiftS, nothing, true, calls ("save as") },
        { "browser, Delete keeps the active list", "", K (K::deleteKey),
          [] (KeysTest& t) { t.browser->focusCategoryList(); }, true,
          [] (KeysTest& t) { EXPECT_TRUE (t.probe->catsActive()); } },
        { "browser, Right", "", K (K::rightKey), nothing, false, nothing },
        { "browser, Ctrl+Alt+S is not a shortcut", "",
          K ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0), nothing, false, calls ("") },

        // Hidden, nothing is taken.
        { "hidden, Escape", "files", K (K::escapeKey), [] (KeysTest& t) { t.browser->setShown (false); }, false,
          nothing },
    };

    // Each case starts from the same state, whatever the previous one left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Hiding and showing again undoes cases that closed or hid the browser.
        browser->setShown (false);
        browser->clearSearch();
        // Clears the loaded record, so checks of record() see only what the case itself loaded.
        processor->setCurrentPreset ({}, {});
        browser->setShown (true);
        browser->showFolder (0);
        probe->files().deselectAllRows();
        recorder().calls.clear();

        c.prepare (*this);
        // The return value must match handled whether or not the check has more to say.
        EXPECT_EQ (browser->handleKey (c.key, sourceNamed (c.source)), c.handled);
        c.check (*this);
    }
}

// Unlike handleKey, these keys go to ListBox::keyPressed, which moves the selection and reports
// the new row to the model; the browser's loading and switching run from that report.
TEST_F (KeysTest, ArrowsInTheListsLoadAndSwitchThroughTheFrameworksHandling)
{
    // Down in the preset list: the list moves, reports the row, and the browser loads it.
    probe->files().selectRow (0);
    EXPECT_TRUE (probe->files().keyPressed (K (K::downKey)));
    // Down from row 0 lands on row 1, A, and loads it.
    EXPECT_EQ (record().name, "A");
    // Loading through the list clears the selected-preset info.
    EXPECT_EQ (probe->selectedInfo(), "");

    // Down in the category list: from the root to "sub", which shows its presets.
    probe->cats().selectRow (2);
    // Category row 2 is the root; Down lands on row 3, sub, folder index 1.
    EXPECT_TRUE (probe->cats().keyPressed (K (K::downKey)));
    EXPECT_EQ (probe->folders()[probe->currentFolder()].getFileName(), "sub");
    EXPECT_TRUE (probe->catsActive());
    // sub holds only C.
    ASSERT_EQ (probe->presets().size(), 1);

    // Up to Search changes nothing; up to Favorites shows the favourites.
    probe->cats().selectRow (2);
    // Category row 1 is Search, which keeps the folder view (view 0); row 0 is Favorites, view 1.
    EXPECT_TRUE (probe->cats().keyPressed (K (K::upKey)));
    EXPECT_EQ (probe->view(), 0);
    EXPECT_TRUE (probe->cats().keyPressed (K (K::upKey)));
    EXPECT_EQ (probe->view(), 1);
}

//==============================================================================
class SearchTest : public BrowserTest
{
};

// Of 900 synthetic entries, 731 hold "pad warm" and the rest "lead"; the list shows at most 500
// rows while the count keeps the full number.
TEST_F (SearchTest, ManyMatchesShowFiveHundredRowsAndTheCount)
{
    auto& b = makeBrowser();
    b.setShown (true);
    // Haystacks are lower case, so "PAD" matching them shows the query is folded too.
    auto index = syntheticIndex (root, 900, [] (int i) { return i < 731 ? "pad warm" : "lead"; });
    // Matching the fingerprint the browser last saw keeps it from treating this install as a
    // changed bank.
    index->fingerprint = probe->lastFingerprint(); // the bank itself did not change
    probe->install (index, probe->bankGeneration());

    probe->type ("PAD");
    // View 2 is the search view.
    EXPECT_EQ (probe->view(), 2);
    EXPECT_EQ (probe->matchCount(), 731);
    // 731 matches, 500 listed; the label and the info strip give both numbers.
    EXPECT_EQ (probe->presets().size(), 500);
    EXPECT_EQ (probe->matchLabel().getText(), "500 / 731");
    EXPECT_EQ (b.defaultInfoText(), "showing the first 500 of 731 matches - type another word.");
    // Category row 1 carries the match count.
    EXPECT_EQ (probe->catModel().rowLook (1, 24, false).text, juce::String::fromUTF8 ("\xe2\x8c\x95  Search (731)"));

    // Every word must match.
    probe->type ("pad lead");
    // Words are combined: no haystack holds both "pad" and "lead", so nothing matches.
    EXPECT_EQ (probe->matchCount(), 0);
    EXPECT_EQ (probe->matchLabel().getText(), "0 / 0");

    // Emptying the field goes back to the folder and its row.
    probe->type ("  ");
    // Whitespace alone counts as empty: the view returns to the folder and its category row (2,
    // the root) is selected again.
    EXPECT_EQ (probe->view(), 0);
    EXPECT_EQ (probe->matchLabel().getText(), "");
    EXPECT_EQ (probe->cats().getSelectedRow(), 2);
}

TEST_F (SearchTest, CaseAndAccentsFoldAndTagsAreSearchedWithAHash)
{
    // A name with an accented letter in Pads, a note and one tag; the queries below reach it by
    // name, tag and note.
    preset (juce::String::fromUTF8 ("Pads/Caf\xc3\xa9 Pad"), "soft evening", { "Warm" });
    preset ("Leads/Bright Lead", "cutting", { "lead" });
    auto& b = makeBrowser();
    b.setShown (true);
    // Search reads only the index, so one is built from the files just written.
    probe->installFreshIndex();

    struct Case
    {
        const char* query;
        const char* expected;
    };
    // Each query, in UTF-8, names the one preset it should find, or "" for none; "leads" occurs
    // only in the folder name, and "#cutting" names text that is a note, not a tag, so it finds
    // nothing.
    const Case cases[] = { { "CAFE", "Caf\xc3\xa9 Pad" },  { "caf\xc3\x89", "Caf\xc3\xa9 Pad" },
                           { "#warm", "Caf\xc3\xa9 Pad" }, { "EVENING", "Caf\xc3\xa9 Pad" },
                           { "leads", "Bright Lead" },     { "#cutting", "" } };
    for (const auto& c : cases)
    {
        probe->type (juce::String::fromUTF8 (c.query));
        juce::StringArray names;
        for (const auto& f : probe->presets())
            names.add (f.getFileNameWithoutExtension());
        // Names are joined with commas, so "" means no results.
        EXPECT_EQ (names.joinIntoString (","), juce::String::fromUTF8 (c.expected)) << c.query;
    }
}

TEST_F (SearchTest, TheBrowsersOwnStaleEntriesStayHiddenUntilANewerIndexArrives)
{
    // The three presets all match "pad"; two are then marked stale, one directly and one through
    // its folder.
    const auto moved = preset ("Pads/Old Pad");
    preset ("Pads/Sub/Deep Pad");
    preset ("Keep Pad");
    auto& b = makeBrowser();
    b.setShown (true);
    probe->installFreshIndex();
    const int generationOfIndex = probe->bankGeneration();

    // The files stay where they are; only the browser's own records say they moved.
    b.markStale (moved);
    b.addStaleFolder (root.getChildFile ("Pads/Sub"));
    // Each mark raises the generation by one, so two marks give +2.
    EXPECT_EQ (probe->bankGeneration(), generationOfIndex + 2);
    probe->type ("pad");
    ASSERT_EQ (probe->presets().size(), 1);
    EXPECT_EQ (probe->presets()[0].getFileName(), "Keep Pad.T46Preset");

    // An index walked before the change keeps them hidden; one of the current generation clears
    // the records (it already knows where things are now).
    probe->install (probe->index(), generationOfIndex);
    EXPECT_EQ (probe->presets().size(), 1);
    // A walk of the current generation clears the records, and all three presets show again.
    probe->installFreshIndex();
    EXPECT_EQ (probe->presets().size(), 3);
}

TEST_F (SearchTest, TheStarRestrictsResultsToFavourites)
{
    const auto starred = preset ("Pads/Warm Pad");
    preset ("Pads/Cold Pad");
    auto& b = makeBrowser();
    b.setShown (true);
    probe->installFreshIndex();

    // Only Warm Pad is starred; refreshAll makes the browser read the favourites again.
    PresetStore::saveFavourites ({ PresetStore::favouriteKeyFor (starred) });
    b.refreshAll();

    probe->type ("pad");
    EXPECT_EQ (probe->presets().size(), 2);
    // triggerClick delivers the click through the message queue, so the posted messages are run
    // before the star is checked.
    probe->starButton().triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_TRUE (probe->favouritesOnly());
    ASSERT_EQ (probe->presets().size(), 1);
    EXPECT_EQ (probe->presets()[0], starred);

    probe->type ("zzz");
    // With the star lit the empty-result help says only favorites were considered.
    EXPECT_EQ (b.defaultInfoText(), "nothing matches \"zzz\". Descriptions and tags are searched too; type #tag to "
                                    "search tags only. The star is lit, so only favorites were considered.");
}

// No index is installed yet, so the search finds nothing and shows "0 / 0".
TEST_F (SearchTest, ASearchBeforeTheFirstIndexFillsInWhenItArrives)
{
    preset ("Warm Pad");
    auto& b = makeBrowser();
    b.setShown (true);
    probe->type ("warm");
    EXPECT_EQ (probe->presets().size(), 0);
    EXPECT_EQ (probe->matchLabel().getText(), "0 / 0");

    // The index arrives with "warm" still in the field, and the results fill in without retyping.
    probe->installFreshIndex();
    EXPECT_EQ (probe->presets().size(), 1);
    EXPECT_EQ (probe->matchLabel().getText(), "1 / 1");
}

//==============================================================================
//==============================================================================
class StarsTest : public BrowserTest
{
};

// The browser's stars show on the presets they belong to: a preset whose name differs from a
// starred one's in letter case alone shows none, one renamed in case outside the plug-in keeps
// its own, and a star that could mean either of two shows on neither.
TEST_F (StarsTest, EachStarShowsOnItsOwnPresetInTheFoldersAndInFavorites)
{
    // One case: the presets written in Pads, the one stored star, and the names that must show a
    // star.
    struct Case
    {
        const char* what;
        // The one stored star matches an existing name exactly, by case alone, or neither of two
        // names that differ only in case.
        juce::StringArray presets; // in Pads, in row order
        const char* stored;        // the one star, in Pads
        juce::StringArray starred;
    };
    const Case cases[] = {
        { "Bass starred beside bass", { "Bass", "bass" }, "Bass", { "Bass" } },
        { "bass starred beside Bass", { "Bass", "bass" }, "bass", { "bass" } },
        { "renamed in case outside", { "Warm" }, "warm", { "Warm" } },
        { "a spelling of two", { "Bass", "bass" }, "BASS", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an emptied bank with a new browser.
        clean();
        for (const auto& name : c.presets)
            preset ("Pads/" + name);
        // The key is written from the raw name, so it can hold a spelling that no file has.
        ASSERT_TRUE (PresetStore::saveFavourites ({ juce::String ("Pads/") + c.stored + Product::presetExtension }));
        auto& b = open();

        // Opens the Pads folder, whose rows the first loop checks against the starred names.
        ASSERT_TRUE (b.selectFolderOf (inBank ("Pads/" + c.presets[0] + Product::presetExtension)));
        ASSERT_EQ (probe->presets().size(), c.presets.size());
        for (int row = 0; row < c.presets.size(); ++row)
            EXPECT_EQ (probe->starShown (row), c.starred.contains (probe->presets()[row].getFileNameWithoutExtension()))
                << probe->presets()[row].getFileName();

        // After this the list holds the favourites, so every row must be starred and the names
        // must equal c.starred; with "BASS" it is empty.
        b.refreshFavourites();
        juce::StringArray shown;
        for (int row = 0; row < probe->presets().size(); ++row)
        {
            shown.add (probe->presets()[row].getFileNameWithoutExtension());
            EXPECT_TRUE (probe->starShown (row));
        }
        EXPECT_EQ (shown, c.starred);
    }

    // Clicking the unstarred one of two stars it, and leaves the other's star alone.
    clean();
    const auto upper = preset ("Pads/Bass");
    const auto lower = preset ("Pads/bass");
    // Upper is starred first, so toggling lower adds a second star rather than moving the first.
    ASSERT_TRUE (PresetStore::saveFavourites ({ PresetStore::favouriteKeyFor (upper) }));
    auto& b = open();
    ASSERT_TRUE (b.selectFolderOf (upper));
    const int lowerRow = probe->presets().indexOf (lower);
    ASSERT_GE (lowerRow, 0);
    b.toggleStar (lowerRow);
    // The status names the preset just starred, in its own case.
    EXPECT_EQ (probe->statusText(), "\"bass\" starred.");
    EXPECT_TRUE (PresetStore::isFavourite (upper));
    EXPECT_TRUE (PresetStore::isFavourite (lower));
    for (int row = 0; row < probe->presets().size(); ++row)
        EXPECT_TRUE (probe->starShown (row));
}

class CategoryTest : public BrowserTest
{
};

TEST_F (CategoryTest, RowsReadAsTheyShouldAndIndentThirteenPixelsPerLevel)
{
    // Three favourites, one two folders deep, so Favorites counts 3 and the tree has rows at
    // depths 1 and 2.
    juce::String message;
    for (auto* name : { "A", "B", "Deep/One/C" })
        PresetStore::toggleFavourite (preset (name), message);
    auto& b = makeBrowser();
    b.setShown (true);
    auto& model = probe->catModel();
    const auto& pal = Palette::get();

    // rowLook takes a row, a height and whether it is selected; rows 0 and 1 are the fixed
    // Favorites and Search rows.
    EXPECT_EQ (model.rowLook (0, 24, false).text, juce::String::fromUTF8 ("\xe2\x98\x85  Favorites (3)"));
    EXPECT_EQ (model.rowLook (0, 24, false).colour, pal.amberDark);
    const auto search = model.rowLook (1, 24, false);
    EXPECT_EQ (search.text, juce::String::fromUTF8 ("\xe2\x8c\x95  Search (type above)"));
    // With an empty field the Search row asks to type above, in the secondary colour.
    EXPECT_EQ (search.colour, pal.textSecondary);
    EXPECT_EQ (model.rowLook (2, 24, false).text, "All / root");
    // The root row, selected, is drawn in the primary colour.
    EXPECT_EQ (model.rowLook (2, 24, true).colour, pal.textPrimary);

    // Deep (depth 1) and Deep/One (depth 2): 13 and 26 pixels further in than the root.
    const int base = model.rowLook (2, 24, false).textX;
    // Category rows 3 and 4 are Deep and Deep/One; each level moves the text 13 pixels further in
    // from the root's 10.
    EXPECT_EQ (base, 10);
    EXPECT_EQ (model.rowLook (3, 24, false).text, "Deep");
    EXPECT_EQ (model.rowLook (3, 24, false).textX, base + 13);
    EXPECT_EQ (model.rowLook (4, 24, false).text, "One");
    EXPECT_EQ (model.rowLook (4, 24, false).textX, base + 26);
    // folderLabel and folderDepth take folder indexes, which are category rows minus 2; Deep/One
    // is folder 2 at depth 2.
    EXPECT_EQ (b.folderLabel (2), juce::String::fromUTF8 ("Deep \xc2\xb7 One"));
    EXPECT_EQ (b.folderLabel (0), "All / root");
    EXPECT_EQ (b.folderDepth (2), 2);
    // An empty file is not a folder of the bank.
    EXPECT_EQ (b.indexOfFolder ({}), -1);

    // Clicking the Search row only puts the caret in the field.
    b.showFolder (1);
    // Clicking the Search row keeps the folder view (view 0) with Deep shown and the category list
    // active.
    probe->catModel().listBoxItemClicked (1, mouseEventOn (probe->cats(), { 10, 30 }, controls_test::left()));
    EXPECT_EQ (probe->view(), 0);
    EXPECT_TRUE (probe->catsActive());

    // Favorites and its rows.
    probe->catModel().listBoxItemClicked (0, mouseEventOn (probe->cats(), { 10, 10 }, controls_test::left()));
    // The Favorites row switches to view 1, listing the three starred presets, with row 0
    // selected.
    EXPECT_EQ (probe->view(), 1);
    EXPECT_EQ (probe->presets().size(), 3);
    EXPECT_EQ (probe->cats().getSelectedRow(), 0);

    // A right click on a category opens its menu.
    probe->catModel().listBoxItemClicked (3, mouseEventOn (probe->cats(), { 10, 80 }, controls_test::right()));
    // A right click both records the menu call and shows that row's folder, Deep.
    EXPECT_EQ (recorder().calls, juce::StringArray ("cat menu 3"));
    EXPECT_EQ (probe->folders()[probe->currentFolder()].getFileName(), "Deep");
}

TEST_F (CategoryTest, HoverInformationComesFromTheIndexOrAOneTimeRead)
{
    // Warm has a note and two tags; Broken is then overwritten with bytes that do not read as a
    // preset.
    const auto file = preset ("Warm", "Round and soft.", { "bus", "glue" });
    preset ("Broken");
    presettest::writeBytes (inBank ("Broken.T46Preset"), "not a preset");
    auto& b = makeBrowser();
    b.setShown (true);
    const int row = probe->presets().indexOf (file);
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

    b.updateHoverInfoAt (probe->fileRowCentre (row));
    // Hover text is name, tags joined by ", " and the note, separated by dots; the first hover
    // reads the file and caches it under its full path.
    EXPECT_EQ (probe->hoverInfo(), "Warm" + dot + "bus, glue" + dot + "Round and soft.");
    ASSERT_EQ (probe->infoCache().count (file.getFullPathName()), 1u);

    // Answered from the cache while the file's time is the same, even though its text changed.
    const auto mtime = file.getLastModificationTime();
    // The text is overwritten with no note or tags, and the old time is put back, so only the
    // cache can still give the old text.
    preset ("Warm");
    ASSERT_TRUE (file.setLastModificationTime (mtime));
    // A point outside the browser between the two hovers, so the row is looked up again on the
    // second.
    b.updateHoverInfoAt ({ -1, -1 });
    b.updateHoverInfoAt (probe->fileRowCentre (row));
    EXPECT_EQ (probe->hoverInfo(), "Warm" + dot + "bus, glue" + dot + "Round and soft.");

    // A new time reads it again.
    ASSERT_TRUE (file.setLastModificationTime (mtime + juce::RelativeTime::seconds (5)));
    b.updateHoverInfoAt (probe->fileRowCentre (row));
    EXPECT_EQ (probe->hoverInfo(), "Warm  (no description)");

    // An index entry of the same time answers without reading.
    probe->installFreshIndex();
    presettest::writeBytes (file, "garbage");
    ASSERT_TRUE (file.setLastModificationTime (mtime + juce::RelativeTime::seconds (5)));
    b.updateHoverInfoAt (probe->fileRowCentre (row));
    EXPECT_EQ (probe->hoverInfo(), "Warm  (no description)");

    b.updateHoverInfoAt (probe->fileRowCentre (probe->presets().indexOf (inBank ("Broken.T46Preset"))));
    // A file that cannot be read as a preset is named with a note saying so.
    EXPECT_EQ (probe->hoverInfo(), "Broken  (unreadable preset)");

    // A full re-read empties the cache.
    b.refreshAll();
    // refreshAll re-reads everything and drops the cached hover texts.
    EXPECT_TRUE (probe->infoCache().empty());
}

TEST_F (CategoryTest, HelpTextsFollowTheControlTheActiveListAndTheSwitch)
{
    preset ("Warm");
    auto& b = makeBrowser();
    b.setShown (true);
    const auto centreOf = [] (juce::Component& c) { return c.getBounds().getCentre(); };
    // Buttons 3 and 1 of the action row are RENAME and SAVE.
    auto* rename = b.actionButtons()[3];
    auto* save = b.actionButtons()[1];

    b.updateHoverInfoAt (centreOf (*save));
    EXPECT_EQ (probe->hoverInfo(), "Overwrites the preset you loaded, in its own folder, keeping its name and "
                                   "description. Nothing loaded? Use SAVE AS.");

    // RENAME's help follows the active list: the selected preset when the preset list is focused,
    // the highlighted folder when the categories are.
    b.focusPresetList (false);
    b.updateHoverInfoAt (centreOf (*rename));
    EXPECT_TRUE (probe->hoverInfo().startsWith ("Renames the selected preset"));
    b.focusCategoryList();
    b.updateHoverInfoAt (centreOf (*rename));
    EXPECT_TRUE (probe->hoverInfo().startsWith ("Renames the FOLDER highlighted on the left"));

    // Below the last row of the preset list.
    b.updateHoverInfoAt ({ probe->files().getBounds().getCentreX(), probe->files().getBottom() - 5 });
    EXPECT_EQ (probe->hoverInfo(), "Click to load; double-click to load and close. Click the star to add a favorite. "
                                   "Right-click for more.");

    // With tooltips turned off the controls' help goes empty, but a preset's own info still shows;
    // the override is reset to nullptr at the end so it does not outlast this test.
    tooltipsEnabled() = [] { return false; };
    b.updateHoverInfoAt (centreOf (*save));
    EXPECT_TRUE (probe->hoverInfo().isEmpty());
    b.updateHoverInfoAt (probe->fileRowCentre (0));
    EXPECT_TRUE (probe->hoverInfo().startsWith ("Warm"));
    tooltipsEnabled() = nullptr;
}
} // namespace
