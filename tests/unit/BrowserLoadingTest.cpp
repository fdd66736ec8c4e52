/*
 * Tests how the bank browser loads presets by row, click, double click, long press, drag and arrow
 * step, and what it says when a file vanished, is malformed or is too large. Each test builds a
 * bank through the BrowserTest fixture, then checks what the processor ends up with through
 * record(), bassValue(), the loaded and status logs and the probe. SteppingTest adds a fixed
 * four-preset bank for the arrow tests. FolderOpens watches folders with inotify so that one test
 * can check that stepping while hidden opens only the folders around the current preset.
 */
#include "BrowserTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{
using browsertest::BrowserTest;
using browsertest::mouseEventOn;

class BrowserLoadingTest : public BrowserTest
{
protected:
    // A click on a preset row at a point of the row (row coordinates).
    juce::MouseEvent clickOnRow (int row, juce::Point<int> inRow, juce::ModifierKeys mods = controls_test::left())
    {
        // getRowPosition with true gives the row's bounds in list box coordinates, so inRow is an
        // offset from the row's top-left corner rather than from the list's.
        const auto p = probe->files().getRowPosition (row, true).getPosition() + inRow;
        return mouseEventOn (probe->files(), p.toFloat(), mods, juce::Time::getCurrentTime());
    }

    // Array::indexOf gives -1 for a file not in the current list, and loadPresetAt is expected to
    // ignore that row.
    int rowOf (const juce::File& f) const { return probe->presets().indexOf (f); }
};

TEST_F (BrowserLoadingTest, LoadingHandsTheSnapshotToTheProcessorAndRecordsTheFile)
{
    const auto warm = preset ("Warm", "Round and soft.", {}, 0.45f);
    auto& b = makeBrowser();
    b.setShown (true);
    // A stale record with a missing file is set first, so the checks below show that a successful
    // load clears missingFile and missingName.
    ProcessorView::LoadedPreset stale;
    stale.missingFile = inBank ("Lost.T46Preset");
    stale.missingName = "Lost";
    ProcessorView (*processor).setLoadedPreset (stale);

    b.loadPresetAt (rowOf (warm), false);

    EXPECT_FLOAT_EQ (bassValue(), 0.45f);
    const auto r = record();
    EXPECT_EQ (r.file, warm);
    EXPECT_EQ (r.name, "Warm");
    // The recorded time is cut to whole seconds: a file modified at 1234567 ms is recorded as
    // 1234000.
    EXPECT_EQ (r.modTime, (warm.getLastModificationTime().toMilliseconds() / 1000) * 1000);
    EXPECT_EQ (r.missingFile, juce::File());
    EXPECT_TRUE (r.missingName.isEmpty());
    EXPECT_EQ (probe->loadedName(), "Warm");
    EXPECT_EQ (loadedLog, juce::StringArray ("Warm"));
    EXPECT_EQ (statusLog, juce::StringArray ("Round and soft.")); // the description goes to the strip
    EXPECT_EQ (probe->files().getSelectedRow(), rowOf (warm));
    EXPECT_TRUE (b.isVisible());

    // Loading closes an open form; loading with close hides the browser.
    b.openSavePanel ({});
    // The save form opened just above must be closed by the load, and close=true must also hide
    // the browser.
    b.loadPresetAt (rowOf (warm), true);
    EXPECT_FALSE (probe->savePanel().isVisible());
    EXPECT_FALSE (b.isVisible());

    // Rows outside the list do nothing.
    loadedLog.clear();
    // Both an index below zero and one past the list end must be ignored without logging a load.
    b.loadPresetAt (-1, false);
    b.loadPresetAt (99, false);
    EXPECT_TRUE (loadedLog.isEmpty());
}

TEST_F (BrowserLoadingTest, AVanishedOrUnreadableFileLoadsNothingAndSaysWhy)
{
    const auto gone = preset ("Gone", {}, {}, 0.6f);
    const auto broken = preset ("Broken", {}, {}, 0.7f);
    auto& b = makeBrowser();
    b.setShown (true);

    // The file is deleted after the browser listed it, so its row still exists and the load must
    // find the file gone.
    ASSERT_TRUE (gone.deleteFile());
    b.loadPresetAt (rowOf (gone), false);
    EXPECT_EQ (probe->statusText(), "That preset moved or vanished; nothing was loaded.");

    // Truncated XML inside a valid wrapper: only the start and end of the message are pinned, not
    // the parser's own wording in between.
    presettest::writeBytes (broken, presettest::wrapXmlText ("<T46 fmt=\"1\"><PARAM id="));
    b.loadPresetAt (rowOf (broken), false);
    const auto brokenSaid = probe->statusText();
    EXPECT_TRUE (brokenSaid.startsWith ("\"Broken.T46Preset\" could not be read: it is not well-formed XML"))
        << brokenSaid;
    EXPECT_TRUE (brokenSaid.endsWith (" Nothing was loaded.")) << brokenSaid;

    // Neither failure may touch the processor: the bass parameter keeps its default of 0 and no
    // file is recorded.
    EXPECT_FLOAT_EQ (bassValue(), 0.0f);
    EXPECT_EQ (record().file, juce::File());
    EXPECT_TRUE (loadedLog.isEmpty());

    // Hidden, the message goes to the editor's status strip instead.
    b.setShown (false);
    statusLog.clear();
    b.loadPresetAt (rowOf (broken), false);
    EXPECT_EQ (statusLog, juce::StringArray (brokenSaid));
}

// A file larger than any preset (over the reader's 1 MB) is listed like any preset; every step that
// reads it says it is too large, with the limit, and that it did nothing.
TEST_F (BrowserLoadingTest, APresetTooLargeToReadIsSaidToBeSo)
{
    const auto big = inBank ("Big.T46Preset");
    // The note field alone is 1 MB plus one character, so the file is over the limit while keeping
    // a preset's shape.
    presettest::writeBytes (big,
                            presettest::wrapXmlText (presettest::presetXml (
                                "<EXTRA id=\"t46_presetnote\" value=\"" + std::string ((1 << 20) + 1, 'x') + "\"/>")));
    // Kept to prove at the end that none of the steps rewrote the file.
    const auto bytesBefore = presettest::readBytes (big);
    auto& b = open(); // every step live, as the product builds it
    ASSERT_GE (rowOf (big), 0);

    // Each entry pairs a trace label, the action to run on the big file, and the sentence its
    // failure message must end with.
    const struct
    {
        const char* step;
        std::function<void (KVBankBrowser&)> run;
        const char* nothingWas;
    } steps[] = {
        { "LOAD", [this, &big] (KVBankBrowser& br) { br.loadPresetAt (rowOf (big), false); }, "Nothing was loaded." },
        { "RENAME",
          [&big] (KVBankBrowser& br)
          {
              br.selectPresetRow (big);
              br.doRename();
          },
          "Nothing was renamed." },
        { "EDIT DESCRIPTION AND TAGS",
          [&big] (KVBankBrowser& br)
          {
              br.selectPresetRow (big);
              br.doEditMetadata();
          },
          "Nothing was changed." },
        { "a tag", [&big] (KVBankBrowser& br) { br.toggleTag (big, "dark"); }, "No tag was changed." },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.step);
        // The status is cleared before each step so that one step's message cannot satisfy the
        // next step's checks.
        b.showStatus ({});
        step.run (b);
        const auto said = probe->statusText();
        EXPECT_TRUE (said.startsWith ("\"Big.T46Preset\" could not be read: it is larger than 1.0 MB")) << said;
        EXPECT_TRUE (said.endsWith (step.nothingWas)) << said;
        // Rename and metadata editing would open the form if the file were read; it must stay
        // hidden.
        EXPECT_FALSE (probe->savePanel().isVisible());
    }
    EXPECT_EQ (record().file, juce::File());
    EXPECT_TRUE (presettest::readBytes (big) == bytesBefore);
}

TEST_F (BrowserLoadingTest, ClicksDoubleClicksAndTheStarBox)
{
    const auto a = preset ("A", {}, {}, 0.6f);
    const auto bFile = preset ("B", {}, {}, 0.7f);
    auto& b = makeBrowser();
    b.setShown (true);
    const int h = probe->files().getRowHeight();
    // The star box bounds in the cases below assume this row height, so the test stops if it
    // changes.
    ASSERT_EQ (h, 24);

    // A single click loads and leaves the browser open.
    b.listBoxItemClicked (rowOf (a), clickOnRow (rowOf (a), { 100, 12 }));
    EXPECT_EQ (record().file, a);
    EXPECT_TRUE (b.isVisible());

    // The star box of a 24-pixel row spans 3 to 20: a click inside toggles the star only.
    struct StarCase
    {
        juce::Point<int> at;
        bool inBox;
    };
    // Both edges are probed: x 3 and 20 lie inside the box, x 2 and 21 lie outside, and y 21 lies
    // below it.
    const StarCase cases[] = {
        { { 3, 3 }, true }, { { 20, 20 }, true }, { { 2, 10 }, false }, { { 21, 10 }, false }, { { 10, 21 }, false }
    };
    for (const auto& c : cases)
    {
        // The current preset is cleared each time so that record().file == bFile shows whether
        // this very click loaded.
        processor->setCurrentPreset ({}, {});
        const bool before = PresetStore::isFavourite (bFile);
        b.listBoxItemClicked (rowOf (bFile), clickOnRow (rowOf (bFile), c.at));
        EXPECT_EQ (PresetStore::isFavourite (bFile), c.inBox ? !before : before) << c.at.toString();
        EXPECT_EQ (record().file == bFile, !c.inBox) << c.at.toString();
    }
    EXPECT_TRUE (b.isVisible());

    // A double click on the star box does nothing more; elsewhere it loads and closes.
    processor->setCurrentPreset ({}, {});
    // A double click inside the star box must neither load nor close.
    b.listBoxItemDoubleClicked (rowOf (a), clickOnRow (rowOf (a), { 10, 10 }));
    EXPECT_EQ (record().file, juce::File());
    EXPECT_TRUE (b.isVisible());
    b.listBoxItemDoubleClicked (rowOf (a), clickOnRow (rowOf (a), { 100, 10 }));
    EXPECT_EQ (record().file, a);
    EXPECT_FALSE (b.isVisible());
}

TEST_F (BrowserLoadingTest, ALongPressOpensTheMenuAndItsReleaseLoadsNothing)
{
    preset ("A", {}, {}, 0.6f);
    const auto second = preset ("B", {}, {}, 0.7f);
    auto& b = makeBrowser();
    controls_test::HostWindow window (editor, 909, 495);
    b.setShown (true);

    // The row is already selected, so the framework reports its click on the release.
    probe->files().selectRow (rowOf (second));
    const auto p = (probe->fileRowCentre (rowOf (second)) + b.getPosition()).toFloat();
    window.move (p);
    window.press (p, controls_test::left());
    // The press arms the hold timer; calling timerCallback directly stands in for waiting for it
    // to fire.
    ASSERT_TRUE (probe->filesHold().isPending());
    probe->filesHold().timerCallback(); // the second is up
    window.release (p);

    // The recorder logs a menu opening with its row index, and the release that follows must not
    // load.
    EXPECT_EQ (recorder().calls, juce::StringArray ("file menu " + juce::String (rowOf (second))));
    EXPECT_EQ (record().file, juce::File());
    EXPECT_FALSE (probe->catsActive());

    // The next ordinary click loads again.
    window.click (p, controls_test::left());
    EXPECT_EQ (record().file, second);

    // A right click opens the menu for its row at once.
    recorder().calls.clear();
    // A right click opens the menu at once and selects the clicked row.
    b.listBoxItemClicked (0, clickOnRow (0, { 100, 12 }, controls_test::right()));
    EXPECT_EQ (recorder().calls, juce::StringArray ("file menu 0"));
    EXPECT_EQ (probe->files().getSelectedRow(), 0);
}

//==============================================================================
// The bank root{Default, A}, sub{B}, sub/deeper{C}.
class SteppingTest : public BrowserLoadingTest
{
protected:
    // Default's bass of -0.5 differs from the other presets', so a load of it is visible in
    // bassValue().
    void SetUp() override
    {
        BrowserLoadingTest::SetUp();
        defaultFile = preset ("Default", {}, {}, -0.5f);
        a = preset ("A", {}, {}, 0.1f);
        bFile = preset ("sub/B", {}, {}, 0.2f);
        c = preset ("sub/deeper/C", {}, {}, 0.3f);
    }

    // Returns the recorded name after one step, so each expectation names the preset the step
    // reached.
    juce::String loadedAfterStep (int direction)
    {
        browser->stepPreset (direction);
        return record().name;
    }

    juce::File defaultFile, a, bFile, c;
};

TEST_F (SteppingTest, ArrowsWalkTheWholeBankInFolderOrder)
{
    auto& b = makeBrowser();
    b.setShown (true);
    b.loadPresetAt (rowOf (a), false);

    // Order is root first with Default leading, then sub, then sub/deeper: Default, A, B, C,
    // wrapping at both ends.
    EXPECT_EQ (loadedAfterStep (1), "B");
    // View 0 is the folder view; stepping keeps it while moving the current folder to the preset's
    // folder.
    EXPECT_EQ (probe->view(), 0);
    EXPECT_EQ (probe->folders()[probe->currentFolder()], bFile.getParentDirectory()); // follows the preset
    EXPECT_EQ (loadedAfterStep (1), "C");
    EXPECT_EQ (loadedAfterStep (1), "Default");
    EXPECT_EQ (loadedAfterStep (-1), "C");
    EXPECT_EQ (loadedAfterStep (-1), "B");
    EXPECT_EQ (loadedAfterStep (-1), "A");
    EXPECT_EQ (loadedAfterStep (-1), "Default");
    EXPECT_EQ (loadedAfterStep (-1), "C");
    // C's bass of 0.3 shows that the step loaded the snapshot and did not only change the record.
    EXPECT_FLOAT_EQ (bassValue(), 0.3f);
}

TEST_F (SteppingTest, StepsWhileHiddenReReadTheBankAndFollowTheLoadedFolder)
{
    auto& b = makeBrowser(); // never shown
    // Marks B as loaded without going through the browser, as a load from elsewhere would.
    recordLoaded (bFile, "B");
    // B2 is written after the browser read the bank, so finding it shows that a hidden step reads
    // the bank again.
    const auto added = preset ("sub/B2", {}, {}, 2.5f); // after the browser last read the bank

    EXPECT_EQ (loadedAfterStep (1), "B2");
    EXPECT_FALSE (b.isVisible());
    EXPECT_EQ (probe->folders()[probe->currentFolder()], added.getParentDirectory());

    // Nothing recorded: the name alone finds the place, the first one in the bank order.
    processor->setCurrentPreset ({}, {});
    probe->setLoadedName ("A");
    EXPECT_EQ (loadedAfterStep (1), "B");
}

TEST_F (SteppingTest, NothingToStepThroughSaysWhyAndLoadsNothing)
{
    auto& b = makeBrowser();

    // Hidden: the messages go to the editor's status strip.
    probe->setView (1);
    PresetStore::saveFavourites ({});
    b.stepPreset (1);
    EXPECT_EQ (statusLog,
               juce::StringArray ("Nothing to step through: Favorites is empty. Open the browser and pick a folder."));

    b.setShown (true);
    // A search that matches nothing leaves the Search view empty.
    probe->type ("zzzz");
    b.stepPreset (1);
    EXPECT_EQ (probe->statusText(), "Nothing to step through: Search is empty. Open the browser and pick a folder.");

    b.clearSearch();
    // With only Default left, the message names it instead of pointing to a folder.
    for (const auto& f : { a, bFile, c })
        ASSERT_TRUE (f.deleteFile());
    b.refreshAll();
    b.stepPreset (1);
    EXPECT_EQ (probe->statusText(), "Nothing to step through: Default is the only preset in the bank.");

    // An empty bank gives the empty-folder message and still records no load.
    ASSERT_TRUE (defaultFile.deleteFile());
    b.refreshAll();
    b.stepPreset (-1);
    EXPECT_EQ (probe->statusText(),
               "Nothing to step through: this folder is empty. Open the browser and pick a folder.");
    EXPECT_EQ (record().file, juce::File());
}

TEST_F (SteppingTest, FavoritesCycleInTheirOrderAndRememberNeighboursOfAPresetThatLeft)
{
    juce::String message;
    // Added in the order C, A, B, yet listed below in path order A, B, C.
    for (const auto& f : { c, a, bFile })
        ASSERT_TRUE (PresetStore::toggleFavourite (f, message)) << message;

    auto& b = makeBrowser();
    b.setShown (true);
    b.refreshFavourites();
    juce::StringArray order;
    for (const auto& f : probe->presets())
        order.add (f.getFileNameWithoutExtension());
    ASSERT_EQ (order.joinIntoString (","), "A,B,C"); // path order

    // Row 0 is A; stepping then cycles through B and C and wraps in both directions.
    b.loadPresetAt (0, false);
    EXPECT_EQ (loadedAfterStep (1), "B");
    EXPECT_EQ (loadedAfterStep (1), "C");
    EXPECT_EQ (loadedAfterStep (1), "A");
    EXPECT_EQ (loadedAfterStep (-1), "C");

    // B is loaded, then leaves the list: the arrows go to its remembered neighbours.
    b.loadPresetAt (1, false);
    ASSERT_EQ (record().name, "B");
    // Toggling B off returns false, and B leaves the list after the refresh.
    ASSERT_FALSE (PresetStore::toggleFavourite (bFile, message));
    b.refreshFavourites();
    // Both the name and the recorded file now point outside the list, so only B's remembered
    // neighbours can place the step: next is C.
    probe->setLoadedName ("gone from the list");
    processor->setCurrentPreset (inBank ("nowhere.T46Preset"), "gone from the list");
    EXPECT_EQ (loadedAfterStep (1), "C");

    // Row 1 is now C in the list A, C, so its neighbours are A on both sides.
    b.loadPresetAt (1, false); // C, neighbours A and A
    processor->setCurrentPreset (inBank ("nowhere.T46Preset"), "gone");
    probe->setLoadedName ("gone");
    EXPECT_EQ (loadedAfterStep (-1), "A");
}

TEST_F (SteppingTest, OpeningSelectsTheLoadedPresetInItsFolder)
{
    auto& b = makeBrowser();
    recordLoaded (c, "C");
    b.setShown (true);
    EXPECT_EQ (probe->folders()[probe->currentFolder()], c.getParentDirectory());
    EXPECT_EQ (probe->files().getSelectedRow(), rowOf (c));
    // Category rows 0 and 1 are Favorites and Search, so folder n sits at row n + 2.
    EXPECT_EQ (probe->cats().getSelectedRow(), probe->currentFolder() + 2);
    EXPECT_FALSE (probe->catsActive());
    // From C the next step wraps to Default and the previous one is B.
    EXPECT_EQ (probe->stepNext(), defaultFile.getFullPathName());
    EXPECT_EQ (probe->stepPrevious(), bFile.getFullPathName());
}

//==============================================================================
TEST_F (BrowserLoadingTest, ADragFromAPresetRowNeverLoadsItAndAStillClickDoes)
{
    preset ("A", {}, {}, 0.6f);
    const auto second = preset ("B", {}, {}, 0.7f);
    auto& b = makeBrowser();
    controls_test::HostWindow window (editor, 909, 495);
    b.setShown (true);
    // Deselected so that the press selects the row, as the framework does before dragging it.
    probe->files().deselectAllRows();

    // The framework selects the row on the press and drags it from the first moves.
    const auto p = (probe->fileRowCentre (rowOf (second)) + b.getPosition()).toFloat();
    window.move (p);
    window.press (p, controls_test::left());
    // Each move goes 16 pixels left and 4 down, ending 240 left and 60 down of the press.
    for (float dy = 4.0f; dy <= 60.0f; dy += 4.0f)
        window.drag (p.translated (-dy * 4.0f, dy), controls_test::left());
    window.release (p.translated (-240.0f, 60.0f));
    EXPECT_EQ (record().file, juce::File());
    EXPECT_TRUE (loadedLog.isEmpty());

    // A press and release that do not move load, once, on an unselected row and on a selected one.
    probe->files().deselectAllRows();
    window.click (p, controls_test::left());
    EXPECT_EQ (record().file, second);
    EXPECT_EQ (loadedLog, juce::StringArray ("B"));
    window.click (p, controls_test::left());
    EXPECT_EQ (loadedLog, juce::StringArray ("B", "B"));
}

//==============================================================================
// Which folders were opened for listing, as the kernel reports it: an event without a name on a
// watched folder is that folder itself being opened.
class FolderOpens
{
public:
    // The fd is non-blocking so that take() can drain the queue and stop when it is empty; watched
    // maps each watch descriptor to its folder.
    explicit FolderOpens (const juce::Array<juce::File>& folders) : fd (inotify_init1 (IN_NONBLOCK))
    {
        for (const auto& f : folders)
            watched[inotify_add_watch (fd, f.getFullPathName().toRawUTF8(), IN_OPEN)] = f;
    }
    ~FolderOpens() { close (fd); }

    // Drains all queued events and returns each watched folder that was opened, once, in the order
    // first seen.
    juce::Array<juce::File> take()
    {
        juce::Array<juce::File> opened;
        // Aligned for inotify_event because events are read in place through a cast.
        alignas (inotify_event) char buffer[1 << 16];
        for (;;)
        {
            const auto n = read (fd, buffer, sizeof buffer);
            // On a non-blocking fd an empty queue makes read fail rather than wait, which ends the
            // loop.
            if (n <= 0)
                break;
            for (const char* q = buffer; q < buffer + n;)
            {
                const auto* e = reinterpret_cast<const inotify_event*> (q);
                // An event with no name on a directory is the watched folder itself being opened,
                // not an entry inside it.
                if (e->len == 0 && (e->mask & IN_ISDIR) != 0)
                    opened.addIfNotAlreadyThere (watched[e->wd]);
                // Events have variable length: the fixed header plus len bytes of name.
                q += sizeof (inotify_event) + e->len;
            }
        }
        return opened;
    }

private:
    int fd;
    std::map<int, juce::File> watched;
};

void ageEverything (const juce::File& root)
{
    // Every entry and the root itself get a modification time one hour before now.
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        entry.getFile().setLastModificationTime (past);
    root.setLastModificationTime (past);
}

TEST_F (BrowserLoadingTest, LoadsAndArrowStepsListOnlyTheFoldersAroundThePreset)
{
    // 12 folders of 3 presets each, so a full listing would open every folder.
    for (int f = 0; f < 12; ++f)
        for (int p = 0; p < 3; ++p)
            preset ("Folder " + juce::String (f) + "/P" + juce::String (p));
    auto& b = makeBrowser(); // hidden, as when the preset bar's arrows are used
    ageEverything (root);
    b.refreshAll();
    const auto start = inBank ("Folder 5/P1" + Product::presetExtension);
    ASSERT_TRUE (b.selectFolderOf (start));
    b.loadPresetAt (rowOf (start), false);
    // Watches start only after the first load, so only opens caused by the steps below are
    // counted.
    FolderOpens opens (probe->folders());

    // From Folder 5/P1, four steps pass P2, Folder 6/P0 and P1 and reach Folder 6/P2.
    for (int i = 0; i < 4; ++i)
        b.stepPreset (+1);
    EXPECT_EQ (record().file, inBank ("Folder 6/P2" + Product::presetExtension));
    // Three steps back pass P1 and P0 and cross back to Folder 5/P2.
    b.stepPreset (-1);
    b.stepPreset (-1);
    b.stepPreset (-1);
    EXPECT_EQ (record().file, inBank ("Folder 5/P2" + Product::presetExtension));
    // A click on the last row of a folder needs the first preset of the next one.
    ASSERT_TRUE (b.selectFolderOf (inBank ("Folder 6/P0" + Product::presetExtension)));
    // Row 2 is P2, the last row of Folder 6, so working out the next step needs Folder 7.
    b.loadPresetAt (2, false);
    EXPECT_EQ (probe->stepNext(), inBank ("Folder 7/P0" + Product::presetExtension).getFullPathName());

    // Besides the root, only the folders next to the ones visited may have been opened, Folder 4
    // being the one before Folder 5.
    const juce::Array<juce::File> allowed { root, inBank ("Folder 5"), inBank ("Folder 6"), inBank ("Folder 7"),
                                            inBank ("Folder 4") };
    for (const auto& folder : opens.take())
        EXPECT_TRUE (allowed.contains (folder)) << folder.getFullPathName();
}

TEST_F (BrowserLoadingTest, ArrowsGoRoundTheWholeBankInFolderOrderPastEmptyFolders)
{
    // Empty folders first, between and last; a second "default" in a folder; names in natural order.
    for (const auto* relative : { "b", "Default", "B Folder/default", "B Folder/z2", "B Folder/Z10", "Empty One/Sub/x1",
                                  "Empty One/Sub/x2", "Nested/Deep/only" })
        preset (relative);
    // Some of these folders already hold presets; the others stay empty, and empty folders must be
    // skipped.
    for (const auto* folder : { "A Empty", "Empty One", "Middle Empty", "Nested", "Z Empty" })
        inBank (folder).createDirectory();
    auto& b = makeBrowser();
    b.refreshAll();
    const auto ring = b.allPresetsInFolderOrder();
    // Only the 8 presets count; ring[0] is the root's Default, which comes first.
    ASSERT_EQ (ring.size(), 8);
    EXPECT_EQ (ring[0].getFileName(), "Default" + Product::presetExtension);

    recordLoaded (ring[0], ring[0].getFileNameWithoutExtension());
    // ring.size() steps forward make a full turn, the last one wrapping back to ring[0].
    for (int i = 1; i <= ring.size(); ++i)
    {
        b.stepPreset (+1);
        EXPECT_EQ (record().file, ring[i % ring.size()]) << "forward step " << i;
    }
    // The first step back from ring[0] wraps to the last entry, then the loop walks down to
    // ring[0].
    for (int i = ring.size() - 1; i >= 0; --i)
    {
        b.stepPreset (-1);
        EXPECT_EQ (record().file, ring[i]) << "backward to " << i;
    }
}
} // namespace
