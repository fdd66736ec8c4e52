/*
 * Checks the browser's frame around the bank. That covers its first state after construction, the
 * layout at two window sizes, the info strip's wording and which text wins, the save panel's
 * counters, modes, geometry and hover help, and the confirmation panel. Most tests build a browser
 * through the shared fixture and read its inner state through the probe. Clicks made with
 * triggerClick only take effect after testwait::deliverPosted runs the queued messages. The
 * outside-click catcher is driven by the fixture's settable clock `now`, including near the 32-bit
 * wrap. A bank of 10,000 presets keeps the background walk running long enough to destroy the
 * browser during the walk and again after it has posted its result.
 */
#include "BrowserTestSupport.h"

#include "presets/BankIndex.h"
#include "support/Waiting.h"
#include "ui/controls/Palette.h"
#include "ui/controls/TooltipsEnabled.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using browsertest::BrowserTest;

class BrowserFrameTest : public BrowserTest
{
};

//==============================================================================
TEST_F (BrowserFrameTest, ConstructorReadsTheBankOnceAndStartsHiddenAndIdle)
{
    // Presets in the root, in an upper-case folder, and in a lower-case folder with a subfolder
    // test that folders sort ignoring letter case, with parents before their children.
    preset ("Default");
    preset ("B/Two");
    preset ("a/One");
    preset ("a/sub/Deep");
    auto& b = makeBrowser();

    EXPECT_FALSE (b.isVisible());
    EXPECT_FALSE (probe->poller().isThreadRunning());
    EXPECT_EQ (probe->view(), 0);
    EXPECT_EQ (probe->currentFolder(), 0);
    EXPECT_EQ (probe->loadedName(), "INIT");

    // The root first, then every folder in path order, letter case ignored, parents before children.
    juce::StringArray names;
    for (const auto& f : probe->folders())
        names.add (f == root ? juce::String ("<root>") : f.getRelativePathFrom (root));
    EXPECT_EQ (names.joinIntoString ("|"), "<root>|a|a/sub|B");
    // Four folders plus the two rows that come ahead of the folder list.
    EXPECT_EQ (probe->catModel().getNumRows(), 4 + 2);
    // Only the root's own preset is listed, because folder 0, the root, is shown at the start.
    ASSERT_EQ (probe->presets().size(), 1);
    EXPECT_EQ (probe->presets()[0].getFileName(), "Default.T46Preset");

    // A CatModel with no browser attached reports no rows.
    KVBankBrowser::CatModel detached;
    EXPECT_EQ (detached.getNumRows(), 0);
}

//==============================================================================
struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> search, tags, star, match, cats, files, firstButton, lastButton, save, warning;
    float searchFont, matchFont;
    int rowHeight;
};

TEST_F (BrowserFrameTest, LayoutScalesWithTheWidth)
{
    // At 1440x736 most boxes, both font heights and the row height are exactly twice their 720x368
    // values. The action buttons (223 wide rather than 222, last at 1195) and the warning panel's
    // top (221) come out a unit off. Those numbers therefore cannot be found by doubling.
    const LayoutCase cases[] = {
        { 720,
          368,
          { 10, 10, 474, 22 },
          { 492, 10, 90, 22 },
          { 590, 10, 22, 22 },
          { 620, 10, 90, 22 },
          { 10, 38, 190, 246 },
          { 208, 38, 502, 246 },
          { 10, 334, 111, 24 },
          { 595, 334, 111, 24 },
          { 120, 46, 480, 276 },
          { 72, 110, 576, 147 },
          15.0f,
          10.0f,
          24 },
        { 1440,
          736,
          { 20, 20, 948, 44 },
          { 984, 20, 180, 44 },
          { 1180, 20, 44, 44 },
          { 1240, 20, 180, 44 },
          { 20, 76, 380, 492 },
          { 416, 76, 1004, 492 },
          { 20, 668, 223, 48 },
          { 1195, 668, 223, 48 },
          { 240, 92, 960, 552 },
          { 144, 221, 1152, 294 },
          30.0f,
          20.0f,
          48 },
    };

    auto& b = makeBrowser();
    for (const auto& c : cases)
    {
        b.setSize (c.width, c.height);
        const auto at = juce::String (c.width) + "x" + juce::String (c.height);
        EXPECT_EQ (probe->search().getBounds(), c.search) << at;
        EXPECT_EQ (probe->tagsButton().getBounds(), c.tags) << at;
        EXPECT_EQ (probe->starButton().getBounds(), c.star) << at;
        EXPECT_EQ (probe->matchLabel().getBounds(), c.match) << at;
        EXPECT_EQ (probe->cats().getBounds(), c.cats) << at;
        EXPECT_EQ (probe->files().getBounds(), c.files) << at;
        EXPECT_EQ (b.actionButtons().front()->getBounds(), c.firstButton) << at;
        EXPECT_EQ (b.actionButtons().back()->getBounds(), c.lastButton) << at;
        EXPECT_EQ (probe->savePanel().getBounds(), c.save) << at;
        EXPECT_EQ (probe->warningPanel().getBounds(), c.warning) << at;
        EXPECT_FLOAT_EQ (probe->search().getFont().getHeight(), c.searchFont) << at;
        EXPECT_FLOAT_EQ (probe->matchLabel().getFont().getHeight(), c.matchFont) << at;
        EXPECT_EQ (probe->files().getRowHeight(), c.rowHeight) << at;
        EXPECT_EQ (probe->cats().getRowHeight(), c.rowHeight) << at;
    }

    // The six buttons share the bottom row left to right with 6-unit gaps.
    b.setSize (720, 368);
    // The first button starts at x 10 and each next one is 111 + 6 = 117 further on. The sixth
    // lands at 10 + 5 * 117 = 595, which is the lastButton box above.
    int x = 10;
    for (auto* button : b.actionButtons())
    {
        EXPECT_EQ (button->getX(), x) << button->getButtonText();
        x += 111 + 6;
    }

    // Smaller than the fixed parts: every child gets a size of zero or more.
    for (const auto size : { juce::Point<int> (60, 30), juce::Point<int> (0, 0), juce::Point<int> (15, 400) })
    {
        b.setSize (size.x, size.y);
        for (auto* child : b.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << child->getName();
    }
}

//==============================================================================
struct InfoCase
{
    const char* query;
    int matches;
    int unread;
    int entries;
    bool favouritesOnly;
    bool hasIndex;
    const char* expected;
};

TEST_F (BrowserFrameTest, InfoStripTextsWordForWord)
{
    // Before the first walk has delivered an index; the cases after it install one.
    const InfoCase cases[] = {
        { "  warm pad ", 0, 0, 0, false, false,
          "still reading the bank - \"warm pad\" will be answered as soon as the first pass finishes." },
        { "pad", 501, 0, 900, false, true, "showing the first 500 of 501 matches - type another word." },
        { "pad", 500, 0, 900, false, true, "500 matches for \"pad\" - the folder each one lives in is on the right." },
        { "pad", 1, 0, 900, false, true, "1 match for \"pad\" - the folder each one lives in is on the right." },
        { "pad", 2, 7, 900, false, true,
          "2 matches for \"pad\" - the folder each one lives in is on the right. Still reading 7 presets." },
        { "pad", 0, 40, 900, false, true, "no match yet for \"pad\" - still reading 40 of 900 presets." },
        { "pad", 0, 0, 900, false, true,
          "nothing matches \"pad\". Descriptions and tags are searched too; type #tag to search tags only." },
        { "pad", 0, 0, 900, true, true,
          "nothing matches \"pad\". Descriptions and tags are searched too; type #tag to search tags only. The star "
          "is lit, so only favorites were considered." },
    };

    auto& b = makeBrowser();
    EXPECT_EQ (b.defaultInfoText(), "hover a preset to read what it does. Click loads; double-click loads and closes.");

    for (const auto& c : cases)
    {
        // Only the entry count and the unread count matter to the text, so default-constructed
        // entries are enough.
        auto index = std::make_shared<BankIndex>();
        index->entries.resize (static_cast<size_t> (c.entries));
        index->unreadCount = c.unread;
        if (c.hasIndex)
            probe->install (index, probe->bankGeneration());
        probe->search().setText (c.query, juce::dontSendNotification);
        // View 2 is the view whose strip reports the match count set on the next line. The 500 cap
        // shows as "first 500 of 501" only once the count goes past 500.
        probe->setView (2);
        probe->setMatchCount (c.matches);
        probe->setFavouritesOnly (c.favouritesOnly);
        EXPECT_EQ (b.defaultInfoText(), c.expected) << c.query << " " << c.matches;
    }
}

TEST_F (BrowserFrameTest, StatusWinsOverHoverWhichWinsOverTheSelectedPreset)
{
    const auto warm = preset ("Warm", "Round and soft.", { "bus" });
    auto& b = makeBrowser();
    b.setShown (true);

    // With nothing selected or hovered, the strip shows the default text.
    EXPECT_EQ (probe->infoStripText(), b.defaultInfoText());
    b.showPresetInfo (probe->presets().indexOf (warm));
    // A selected preset shows its tags and description. The hovered row below adds the preset's
    // name in front, and a status replaces both.
    EXPECT_EQ (probe->infoStripText(), juce::String::fromUTF8 ("bus  \xc2\xb7  Round and soft."));

    b.updateHoverInfoAt (probe->fileRowCentre (probe->presets().indexOf (warm)));
    EXPECT_EQ (probe->infoStripText(), juce::String::fromUTF8 ("Warm  \xc2\xb7  bus  \xc2\xb7  Round and soft."));

    b.showStatus ("Saved.");
    EXPECT_EQ (probe->infoStripText(), "Saved.");
}

//==============================================================================
class SavePanelTest : public BrowserTest
{
protected:
    // Opens the save panel in the given mode with fixed field texts and Pads as its folder. Each
    // OK that reaches onOk adds one to oks.
    KVBankBrowser::SavePanel& open (KVBankBrowser::SavePanelMode mode, const juce::String& roleLine = "Role line")
    {
        KVBankBrowser::SavePanelSetup setup;
        setup.mode = mode;
        setup.nameText = "Warm";
        setup.descriptionText = "Round.";
        setup.tagsText = "a, b";
        setup.roleLine = roleLine;
        setup.roleToggleShown = true;
        setup.folderPath = root.getChildFile ("Pads").getFullPathName();
        setup.onOk = [this] { ++oks; };
        browser->openSavePanel (setup);
        return probe->savePanel();
    }

    int oks = 0;
};

TEST_F (SavePanelTest, CountersCountTrimmedCharactersAndRealTags)
{
    auto& b = makeBrowser();
    b.setShown (true);
    auto& p = open (KVBankBrowser::SavePanelMode::saveAs);
    const auto& pal = Palette::get();

    struct Case
    {
        juce::String description;
        juce::String expected;
        bool warning;
    };
    // The counter shows 200 minus the trimmed length. Outer spaces do not count, so 200 characters
    // with spaces around them still leave 0. 201 gives -1 in amber.
    const Case descriptions[] = {
        { "", "200", false },
        { juce::String::repeatedString ("x", 200), "0", false },
        { "  " + juce::String::repeatedString ("x", 200) + "  ", "0", false },
        { juce::String::repeatedString ("x", 201), "-1", true },
    };
    for (const auto& c : descriptions)
    {
        p.descriptionEditor.setText (c.description, false);
        p.updateDescriptionCounter();
        EXPECT_EQ (p.descriptionCounter.getText(), c.expected);
        EXPECT_EQ (p.descriptionCounter.findColour (juce::Label::textColourId),
                   c.warning ? pal.amberDark : pal.textSecondary);
    }

    // Tags are counted as the comma-separated pieces that are not empty after trimming, so " a , b
    // ,  , c," counts 3. Up to 12 are accepted, and a 13th turns the counter amber.
    const Case tags[] = {
        { "", "0 / 12", false },
        { "a,,b", "2 / 12", false },
        { " a , b ,  , c,", "3 / 12", false },
        { "1,2,3,4,5,6,7,8,9,10,11,12", "12 / 12", false },
        { "1,2,3,4,5,6,7,8,9,10,11,12,13", "13 / 12", true },
    };
    for (const auto& c : tags)
    {
        p.tagsEditor.setText (c.description, false);
        p.updateTagCounter();
        EXPECT_EQ (p.tagsCounter.getText(), c.expected);
        EXPECT_EQ (p.tagsCounter.findColour (juce::Label::textColourId), c.warning ? pal.amberDark : pal.textSecondary);
    }

    // Typing runs the counters through the editors' change callbacks.
    p.descriptionEditor.setText ("abc", true);
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_EQ (p.descriptionCounter.getText(), "197");
}

struct ModeCase
{
    KVBankBrowser::SavePanelMode mode;
    const char* caption;
    bool nameReadOnly;
    bool metadataRows;
    bool roleToggle;
    bool renameFlag, descriptionFlag, folderFlag;
};

TEST_F (SavePanelTest, EachModeShowsItsRows)
{
    using M = KVBankBrowser::SavePanelMode;
    // Each row lists the caption, whether the name is read-only, whether description and tags
    // show, whether the role toggle shows, and which of the probe's rename, description and folder
    // flags is set.
    const ModeCase cases[] = {
        { M::save, "NAME (fixed - a different name is SAVE AS or RENAME)", true, true, true, false, false, false },
        { M::saveAs, "NAME", false, true, true, false, false, false },
        { M::rename, "NAME", false, true, false, true, false, false },
        { M::description, "NAME (fixed - this edits the description and tags only)", true, true, false, false, true,
          false },
        { M::newFolder, "FOLDER NAME", false, false, false, false, false, true },
        { M::renameFolder, "RENAME FOLDER", false, false, false, false, false, true },
    };

    auto& b = makeBrowser();
    b.setShown (true);
    for (const auto& c : cases)
    {
        auto& p = open (c.mode);
        const auto what = juce::String (c.caption);
        EXPECT_TRUE (p.isVisible()) << what;
        EXPECT_EQ (p.nameCaption.getText(), c.caption);
        EXPECT_EQ (p.nameEditor.isReadOnly(), c.nameReadOnly) << what;
        for (auto* row :
             std::initializer_list<juce::Component*> { &p.descriptionLabel, &p.descriptionEditor, &p.descriptionCounter,
                                                       &p.tagsLabel, &p.tagsEditor, &p.tagsCounter })
            EXPECT_EQ (row->isVisible(), c.metadataRows) << what;
        EXPECT_EQ (p.roleToggle.isVisible(), c.roleToggle) << what;
        EXPECT_EQ (probe->renameMode(), c.renameFlag) << what;
        EXPECT_EQ (probe->descriptionMode(), c.descriptionFlag) << what;
        EXPECT_EQ (probe->folderMode(), c.folderFlag) << what;
        EXPECT_TRUE (p.nameCaption.isVisible() && p.nameEditor.isVisible() && p.okButton.isVisible() &&
                     p.cancelButton.isVisible())
            << what;

        // The padlock is painted exactly when the name cannot be edited.
        const auto image = header_test::snapshot (p);
        int lockPixels = 0;
        const auto lockColour = Palette::get().textSecondary;
        for (int y = p.lockArea.getY(); y < p.lockArea.getBottom(); ++y)
            for (int x = p.lockArea.getX(); x < p.lockArea.getRight(); ++x)
                lockPixels += header_test::near (image.getPixelAt (x, y), lockColour.getARGB(), 24) ? 1 : 0;
        EXPECT_EQ (lockPixels > 20, c.nameReadOnly) << what << " " << lockPixels;

        // triggerClick only posts the click, so every mode's OK runs together at deliverPosted
        // below, giving one onOk call per mode, six in all.
        p.okButton.triggerClick();
    }
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_EQ (oks, 6);

    // CANCEL closes the form and clears its mode.
    open (M::rename);
    // CANCEL must close the panel and also clear the rename flag, so that no later OK is taken as
    // a rename.
    probe->savePanel().cancelButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_FALSE (probe->savePanel().isVisible());
    EXPECT_FALSE (probe->renameMode());
}

TEST_F (SavePanelTest, LayoutAndTheRoleLineThatNeedsTwoRows)
{
    auto& b = makeBrowser();
    b.setShown (true);
    auto& p = open (KVBankBrowser::SavePanelMode::saveAs, "Role: MID  (loading will set instances to MID)");
    // The inner rows are laid out in a 480-wide panel with 12 units of margin on each side,
    // leaving 456. The name editor (430) and the padlock area (26) share that width, and so do the
    // description label (400) and its counter (56).
    ASSERT_EQ (p.getBounds(), juce::Rectangle<int> (120, 46, 480, 276));

    EXPECT_EQ (p.nameCaption.getBounds(), juce::Rectangle<int> (12, 10, 456, 14));
    EXPECT_EQ (p.nameEditor.getBounds(), juce::Rectangle<int> (12, 24, 430, 22));
    EXPECT_EQ (p.lockArea, juce::Rectangle<int> (442, 24, 26, 22));
    EXPECT_EQ (p.descriptionLabel.getBounds(), juce::Rectangle<int> (12, 52, 400, 14));
    EXPECT_EQ (p.descriptionCounter.getBounds(), juce::Rectangle<int> (412, 52, 56, 14));
    EXPECT_EQ (p.descriptionEditor.getBounds(), juce::Rectangle<int> (12, 66, 456, 52));
    EXPECT_EQ (p.tagsCounter.getBounds(), juce::Rectangle<int> (412, 124, 56, 14));
    EXPECT_EQ (p.tagsEditor.getBounds(), juce::Rectangle<int> (12, 138, 456, 22));
    EXPECT_EQ (p.roleToggle.getBounds(), juce::Rectangle<int> (12, 178, 456, 20));
    EXPECT_EQ (p.cancelButton.getBounds(), juce::Rectangle<int> (378, 242, 90, 24));
    // OK sits 8 units left of CANCEL (280 + 90 = 370, and CANCEL starts at 378). CANCEL ends 12
    // units from the panel's right edge, and both end 10 above its bottom (242 + 24 = 266 of 276).
    EXPECT_EQ (p.okButton.getBounds(), juce::Rectangle<int> (280, 242, 90, 24));
    EXPECT_FLOAT_EQ (p.nameEditor.getFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (p.nameCaption.getFont().getHeight(), 10.0f);

    // The role line sits just above the buttons (224 + 16 = 240), and the help box sits above it
    // (202 + 20 = 222).
    EXPECT_EQ (p.roleLineBox(), juce::Rectangle<float> (12, 224, 456, 16));
    EXPECT_EQ (p.helpBox(), juce::Rectangle<float> (12, 202, 456, 20));

    // Too wide for one row: the box grows upwards by 15 rather than squeezing the letters.
    p.roleLine = juce::String::repeatedString ("Role line that goes on ", 6);
    // Two rows of text make the box 31 high. It grows upward from 224 to 209 and keeps its bottom
    // at 240.
    EXPECT_EQ (p.roleLineBox(), juce::Rectangle<float> (12, 209, 456, 31));

    // The folder forms leave only the name row: the help box starts below the hidden tags field.
    open (KVBankBrowser::SavePanelMode::newFolder);
    // open() returns the same panel object, so p now shows the new-folder form. Its help box
    // starts 4 below the bottom of the hidden tags editor (160) and runs down to 222.
    EXPECT_EQ (p.helpBox(), juce::Rectangle<float> (12, 164, 456, 58));
}

TEST_F (SavePanelTest, HoverHelpFollowsTheFieldAndTheHelpSwitch)
{
    auto& b = makeBrowser();
    b.setShown (true);
    auto& p = open (KVBankBrowser::SavePanelMode::newFolder);

    b.updateSavePanelHelpAt (p.nameEditor.getBounds().getCentre());
    EXPECT_EQ (p.hoverHelp, "The folder is created inside whichever folder is selected on the left.");

    open (KVBankBrowser::SavePanelMode::description);
    b.updateSavePanelHelpAt (p.nameEditor.getBounds().getCentre());
    EXPECT_EQ (p.hoverHelp, "Edit the description and tags here. Use Rename to change the name.");
    b.updateSavePanelHelpAt (p.tagsEditor.getBounds().getCentre());
    EXPECT_TRUE (p.hoverHelp.startsWith ("Comma separated, up to 12 of them and 24 characters each."));
    b.updateSavePanelHelpAt (p.descriptionEditor.getBounds().getCentre());
    EXPECT_TRUE (p.hoverHelp.contains ("Up to 200 characters"));
    EXPECT_TRUE (p.hoverHelp.endsWith ("\"Mid half of XYZ - load XYZ - SIDE on a second instance\"."));

    // tooltipsEnabled() is a shared switch. Returning false empties the help, and the switch is
    // set back to nullptr so that later tests see the default.
    tooltipsEnabled() = [] { return false; };
    b.updateSavePanelHelpAt (p.tagsEditor.getBounds().getCentre());
    EXPECT_TRUE (p.hoverHelp.isEmpty());
    tooltipsEnabled() = nullptr;
}

//==============================================================================
TEST_F (BrowserFrameTest, WarningPanelAsksAndRunsItsAnswerOnce)
{
    auto& b = makeBrowser();
    b.setShown (true);
    auto& w = probe->warningPanel();

    // At 720x368 the warning panel is 576x147. Its buttons keep 16 units from the right and 8
    // between them, and the message box ends 8 above the buttons (12 + 91 = 103, buttons at 111).
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (72, 110, 576, 147));
    w.resized();
    EXPECT_EQ (w.cancelButton.getBounds(), juce::Rectangle<int> (470, 111, 90, 24));
    EXPECT_EQ (w.okButton.getBounds(), juce::Rectangle<int> (372, 111, 90, 24));
    EXPECT_EQ (w.messageBox(), juce::Rectangle<int> (16, 12, 544, 91));

    int runs = 0;
    bool hiddenWhenRun = false;
    b.confirm ("Delete \"Warm\"?",
               [&]
               {
                   ++runs;
                   // The panel must already be hidden when the action runs. That is what lets an
                   // action that asks a new question leave that question on screen.
                   hiddenWhenRun = !w.isVisible();
               });
    EXPECT_TRUE (w.isVisible());
    EXPECT_EQ (w.message, "Delete \"Warm\"?");
    w.okButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (hiddenWhenRun);
    EXPECT_FALSE (w.isVisible());

    // An action that asks again leaves the new question open.
    b.confirm ("First?", [&] { b.confirm ("Second?", {}); });
    w.okButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_TRUE (w.isVisible());
    EXPECT_EQ (w.message, "Second?");

    // OK of an empty action only hides; CANCEL never runs the action; a question hides the form.
    w.okButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_FALSE (w.isVisible());
    KVBankBrowser::SavePanelSetup setup;
    // The save panel is opened first so the next question can be shown to hide it.
    b.openSavePanel (setup);
    b.confirm ("Third?", [&] { ++runs; });
    EXPECT_FALSE (probe->savePanel().isVisible());
    w.cancelButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_FALSE (w.isVisible());
    EXPECT_EQ (runs, 1);

    // A panel narrower than its buttons lays out without negative sizes.
    w.setSize (40, 10);
    for (auto* c : w.getChildren())
        EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0);
    w.setBounds (72, 110, 576, 147);
}

//==============================================================================
class OutsideCatcherTest : public BrowserTest
{
protected:
    // A button outside the browser's area sits under the catcher. Its click count shows whether a
    // click got through. The host window gives the editor a real peer at 909x495 so that clicks
    // can be sent to points on screen.
    void SetUp() override
    {
        BrowserTest::SetUp();
        makeBrowser();
        underneath.onClick = [this] { ++clicksUnderneath; };
        editor.addAndMakeVisible (underneath);
        underneath.setBounds (780, 420, 100, 40); // outside the browser
        window = std::make_unique<controls_test::HostWindow> (editor, 909, 495);
    }

    void TearDown() override
    {
        // The window is destroyed first, while the editor it shows still exists.
        window.reset();
        BrowserTest::TearDown();
    }

    void clickUnderneath() { window->click ({ 820, 440 }, controls_test::left()); }

    // underneath records clicks that reach the editor past the catcher.
    juce::TextButton underneath { "under" };
    int clicksUnderneath = 0;
    std::unique_ptr<controls_test::HostWindow> window;
};

TEST_F (OutsideCatcherTest, CoversTheEditorWhileShownAndLetsTheBrowserClicksThrough)
{
    auto& c = probe->catcher();
    EXPECT_FALSE (c.isVisible());

    browser->setShown (true);
    EXPECT_EQ (c.getParentComponent(), &editor);
    EXPECT_TRUE (c.isVisible());
    EXPECT_EQ (c.getBounds(), editor.getLocalBounds());
    EXPECT_FALSE (c.hitTest (100, 100)); // inside the browser
    EXPECT_TRUE (c.hitTest (800, 440));  // outside it
    // A lower child index puts the catcher below the browser, so the browser gets its own clicks
    // and the catcher gets the rest.
    EXPECT_LT (editor.getIndexOfChildComponent (&c), editor.getIndexOfChildComponent (browser.get()));

    // An in-window menu over the editor gets every click.
    InlineMenu menu;
    editor.addAndMakeVisible (menu);
    EXPECT_FALSE (c.hitTest (800, 440));
    editor.removeChildComponent (&menu);

    // A new parent size brings the catcher along.
    editor.setSize (1000, 600);
    EXPECT_EQ (c.getBounds(), editor.getLocalBounds());
    editor.setSize (909, 495);
}

TEST_F (OutsideCatcherTest, AClickOutsideClosesAndTheRestOfADoubleClickIsSwallowed)
{
    auto& c = probe->catcher();
    browser->setShown (true);

    clickUnderneath();
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (clicksUnderneath, 0);
    EXPECT_TRUE (c.isVisible());
    // The catcher stays up for 400 ms after closing the browser, so the second click of a double
    // click is swallowed too.
    EXPECT_EQ (c.hideNotBefore, now + 400);

    // Within the double-click time the catcher keeps taking clicks.
    now += 399;
    clickUnderneath();
    EXPECT_EQ (clicksUnderneath, 0);

    // At 401 ms the catcher no longer takes hits. Its timer then hides it, and the next click
    // reaches the button.
    now += 2;
    EXPECT_FALSE (c.hitTest (820, 440));
    c.timerCallback();
    EXPECT_FALSE (c.isVisible());
    clickUnderneath();
    EXPECT_EQ (clicksUnderneath, 1);
}

TEST_F (OutsideCatcherTest, DeadlinesSurviveTheCounterWrapping)
{
    auto& c = probe->catcher();
    // The clock starts 256 short of the 32-bit wrap, so the 400 ms deadline wraps to 144.
    now = 0xffffff00u;
    browser->setShown (true);
    clickUnderneath();
    ASSERT_FALSE (browser->isVisible());
    EXPECT_EQ (c.hideNotBefore, 0xffffff00u + 400u); // wrapped past zero

    // 100 ms later the raw counter is far above the wrapped deadline, but the deadline is still ahead.
    now += 100;
    // The raw clock (0xffffff64) is far above the wrapped deadline of 144, yet only 100 of the 400
    // ms have passed, so the catcher still takes the click. At 401 ms it lets go.
    EXPECT_TRUE (c.hitTest (820, 440));
    now += 301;
    EXPECT_FALSE (c.hitTest (820, 440));

    // The status line expires by the same rule.
    browser->setShown (true);
    // The clock is 1024 short of the wrap. The status is still shown at 3000 ms and gone at 4001
    // ms, so it lasts longer than 3 s and no more than about 4 s across the wrap.
    now = 0xfffffc00u; // the status deadline wraps past zero
    browser->showStatus ("Hello");
    now += 3000;
    probe->tick();
    EXPECT_EQ (probe->statusText(), "Hello");
    now += 1001;
    probe->tick();
    EXPECT_TRUE (probe->statusText().isEmpty());
}

TEST_F (OutsideCatcherTest, AClickOutsideNeverDiscardsAnOpenPanel)
{
    browser->setShown (true);
    // An open question keeps the browser up when a click lands outside it. The same holds for the
    // save panel below, and the click is still swallowed.
    browser->confirm ("Delete?", {});
    clickUnderneath();
    EXPECT_TRUE (browser->isVisible());
    EXPECT_TRUE (probe->warningPanel().isVisible());

    probe->warningPanel().setVisible (false);
    KVBankBrowser::SavePanelSetup setup;
    browser->openSavePanel (setup);
    clickUnderneath();
    EXPECT_TRUE (browser->isVisible());
    EXPECT_TRUE (probe->savePanel().isVisible());
    EXPECT_EQ (clicksUnderneath, 0);
}

//==============================================================================
// A bank of 10,000 presets: the walk takes long enough to be caught running.
class LargeBankTest : public BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // Every preset gets the same bytes. 100 folders of 100 presets make 10,000 files.
        const auto bytes = presettest::wrapXmlText (presettest::presetXml (
            "<PARAM id=\"kv_t46_bass_s\" value=\"1\"/><EXTRA id=\"t46_presetnote\" value=\"a pad for the bench\"/>"));
        for (int folder = 0; folder < 100; ++folder)
        {
            const auto dir = root.getChildFile ("Folder " + juce::String (folder));
            ASSERT_TRUE (dir.createDirectory());
            for (int i = 0; i < 100; ++i)
            {
                const auto f = dir.getChildFile ("Pad " + juce::String (i) + Product::presetExtension);
                ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
            }
        }
    }
};

TEST_F (LargeBankTest, ClosingWhileTheWalkRunsReturnsPromptlyAndDropsItsResult)
{
    // Destroyed while the walk reads the bank: the walk stops in its middle, so the closing does not
    // wait for the whole walk (nor into the 4 s the destructor allows). Judged by the walk's path,
    // not by the time the closing took, which a loaded machine can stretch.
    makeBrowser().setShown (true);
    ASSERT_TRUE (probe->poller().isThreadRunning());
    // The deferred call is still queued when the browser goes, so delivering it later must reach
    // no object.
    browser->rebuildViewLater(); // a deferred call still queued for the browser
    const auto cutShortBefore = walksCutShort();
    // The probe goes before the browser it looks into.
    probe.reset();
    browser.reset();
    EXPECT_GT (walksCutShort(), cutShortBefore) << "the walk ran on to its end";
    ASSERT_TRUE (testwait::deliverPosted()); // delivers the deferred call to nobody

    // Destroyed with the walk's result already posted and not yet delivered.
    makeBrowser().setShown (true);
    auto& thread = probe->poller();
    // Waiting for the thread to end leaves its result posted and not yet delivered when the
    // browser is destroyed.
    ASSERT_TRUE (testwait::waitUntil ([&thread] { return !thread.isThreadRunning(); }));
    probe.reset();
    browser.reset();
    ASSERT_TRUE (testwait::deliverPosted()); // delivers the result to nobody
}
} // namespace
