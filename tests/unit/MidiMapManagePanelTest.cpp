/*
 * Tests for the MIDI mapping management panel, each building a processor and a panel over a map
 * saved to the per-user folder. The fixture seeds and saves the map, creates the panel at a given
 * size and refreshes it. Tests then read the visible rows, drive sorting, searching and the Clear
 * cells, and confirm or cancel through the panel's overlay. Whatever the overlay's buttons or the
 * search box post is run by delivering the message queue before results are checked. Snapshot
 * tests count pixels near palette colours to check where text is drawn and in which colour.
 */
#include "ui/panels/MidiMapManagePanel.h"
#include "MidiMapTestSupport.h"
#include "RenderForReview.h"
#include "ui/controls/Palette.h"
#include "ui/editor/MidiMappingTexts.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

namespace
{
using midimap_test::mappingsOf;
using midimap_test::Pairs;
using midimap_test::setMappings;
using Rect = juce::Rectangle<int>;

// Every learnable parameter over CC 7, 12, 20, 70, 75 and 120..127; Treble on 12 and 20, Bass on
// 7 and 126, Shelf on 70 and 127.
const Pairs kMany { { 7, ParamIDs::bass },       { 12, ParamIDs::treble },   { 20, ParamIDs::treble },
                    { 70, ParamIDs::shelf },     { 75, ParamIDs::source },   { 120, ParamIDs::inputDb },
                    { 121, ParamIDs::outputDb }, { 122, ParamIDs::inOut },   { 123, ParamIDs::bypass },
                    { 124, ParamIDs::load },     { 125, ParamIDs::circuit }, { 126, ParamIDs::bass },
                    { 127, ParamIDs::shelf } };

// Builds on the map-folder fixture, so the per-user folder is prepared before the processor exists
// and removed after it.
class MidiMapPanelTest : public midimap_test::MapFolderTest
{
protected:
    void SetUp() override
    {
        MapFolderTest::SetUp();
        // Made after the base set-up, so the processor reads the folder the base prepared.
        processor = midimap_test::makeProcessor();
    }

    void TearDown() override
    {
        // The panel is built on the processor, so it goes first, and both go before the base
        // removes the folder.
        panel.reset();
        processor.reset();
        MapFolderTest::TearDown();
    }

    MidiMap& map() { return processor->midiMap; }

    t46p::MidiMapManagePanel& makePanel (const Pairs& pairs, int w = 500, int h = 297)
    {
        // Writing and saving before the panel exists means the panel's first refresh reads
        // mappings that are already on disk.
        setMappings (map(), pairs);
        map().saveIfDirty();
        panel = std::make_unique<t46p::MidiMapManagePanel> (*processor);
        panel->setSize (w, h);
        panel->refresh();
        return *panel;
    }

    std::vector<int> visibleCcs() const
    {
        std::vector<int> ccs;
        // Controller numbers in display order, so an expected vector checks both the filter and
        // the sort.
        for (const auto& row : panel->getVisibleRows())
            ccs.push_back (row.cc);
        return ccs;
    }

    int rowOf (int cc) const
    {
        const auto& rows = panel->getVisibleRows();
        // Gives -1 when the controller is not shown; callers pass the index straight to
        // cellClicked.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].cc == cc)
                return static_cast<int> (i);
        return -1;
    }

    void clickClearCell (int cc, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto& source = juce::Desktop::getInstance().getMainMouseSource();
        // A single click with the given buttons held, at the origin, with the panel as both source
        // and target component.
        const juce::MouseEvent e (source, {}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, panel.get(), panel.get(),
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
        panel->cellClicked (rowOf (cc), t46p::MidiMapManagePanel::clearColumn, e);
    }

    // The search box reports a change through the message loop, as typing does.
    void setSearch (const juce::String& text)
    {
        panel->getSearchBox().setText (text, true);
        // Passing true sends the change notification; delivering the queue runs it, so the rows
        // are filtered before the caller checks them.
        ASSERT_TRUE (testwait::deliverPosted());
    }

    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<t46p::MidiMapManagePanel> panel;
};

//==============================================================================
struct LayoutCase
{
    // Panel size passed to makePanel.
    int w, h;
    // Expected bounds in the panel's own coordinates.
    Rect title, search, table;
    // Both the table's rows and its header must have this height.
    int rowHeight;
    std::vector<Rect> buttons;     // Clear All, Load..., Save..., Set As Default, Close
    std::vector<int> columnWidths; // columns 1..5
};

class MidiMapPanelLayout : public MidiMapPanelTest, public testing::WithParamInterface<LayoutCase>
{
};

// Expected figures worked out by hand from the layout rules (pad 2.2 % of the width, title 8.5 %,
// search 7 %, buttons 8.5 %, rows 6 %, gaps 2 % of the height, each with its floor).
TEST_P (MidiMapPanelLayout, PlacesEveryPartWhereTheLayoutRulesPutIt)
{
    const auto& c = GetParam();
    // The layout depends only on the size; the mappings just fill the table.
    auto& p = makePanel (kMany, c.w, c.h);

    EXPECT_EQ (p.getTitleLabel().getBounds(), c.title);
    EXPECT_EQ (p.getSearchBox().getBounds(), c.search);
    EXPECT_EQ (p.getTable().getBounds(), c.table);
    EXPECT_EQ (p.getTable().getRowHeight(), c.rowHeight);
    EXPECT_EQ (p.getTable().getHeader().getHeight(), c.rowHeight);

    const std::vector<juce::TextButton*> buttons { &p.getClearAllButton(), &p.getLoadButton(), &p.getSaveButton(),
                                                   &p.getSetDefaultButton(), &p.getCloseButton() };
    const char* texts[] = { "Clear All", "Load...", "Save...", "Set As Default", "Close" };
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        EXPECT_EQ (buttons[i]->getBounds(), c.buttons[i]) << texts[i];
        EXPECT_EQ (buttons[i]->getButtonText(), texts[i]);
    }
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ (p.getTable().getHeader().getColumnWidth (id), c.columnWidths[static_cast<size_t> (id - 1)])
            << "column " << id;
    // The confirmation overlay covers the whole panel at every size.
    EXPECT_EQ (p.getConfirmOverlay().getBounds(), Rect (0, 0, c.w, c.h));
}

// At 500 x 297: the pad is 2.2 % of 500 = 11 and a gap 2 % of 297, about 6. The 25-high title ends
// at 36, the search starts at 42 and ends at 63, and the table starts at 69. The buttons sit at
// 297 - 11 - 25 = 261, and the table ends one gap above them, 186 high. The five column widths add
// up to the 478-pixel width.
INSTANTIATE_TEST_SUITE_P (
    Sizes, MidiMapPanelLayout,
    testing::Values (
        // The size the editor gives it in a 909 x 495 window.
        LayoutCase { 500,
                     297,
                     { 11, 11, 478, 25 },
                     { 11, 42, 478, 21 },
                     { 11, 69, 478, 186 },
                     18,
                     { { 14, 261, 89, 25 },
                       { 109, 261, 89, 25 },
                       { 204, 261, 89, 25 },
                       { 299, 261, 89, 25 },
                       { 394, 261, 89, 25 } },
                     { 201, 67, 67, 76, 67 } },
        // 100 high: every height at its floor (title 18, search 16, buttons 20, rows 14, gaps 4);
        // the columns share the 382 pixels by their proportions.
        LayoutCase {
            400,
            100,
            { 9, 9, 382, 18 },
            { 9, 31, 382, 16 },
            { 9, 51, 382, 16 },
            14,
            { { 11, 71, 72, 20 }, { 87, 71, 72, 20 }, { 163, 71, 72, 20 }, { 239, 71, 72, 20 }, { 315, 71, 72, 20 } },
            { 160, 53, 53, 61, 53 } }),
    [] (const testing::TestParamInfo<LayoutCase>& p)
    { return std::to_string (p.param.w) + "x" + std::to_string (p.param.h); });

struct OverlayCase
{
    int w, h;
    Rect box, deleteButton, cancelButton;
};

class MidiMapOverlayLayout : public MidiMapPanelTest, public testing::WithParamInterface<OverlayCase>
{
};

TEST_P (MidiMapOverlayLayout, CentresItsBoxWithinTheLimits)
{
    const auto& c = GetParam();
    auto& p = makePanel (kMany, c.w, c.h);
    // The overlay opens because kMany holds 13 mappings; an empty map would open none.
    p.clearAllClicked();
    auto& overlay = p.getConfirmOverlay();
    ASSERT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getBoxBounds(), c.box);
    EXPECT_EQ (overlay.deleteButton.getBounds(), c.deleteButton);
    EXPECT_EQ (overlay.cancelButton.getBounds(), c.cancelButton);
}

// Each box is centred: at 500 x 297 a 310 x 134 box leaves (500 - 310) / 2 = 95 at the sides and
// (297 - 134) / 2 = 81.5, rounded down to 81, above. At 300 x 200 and 1000 x 800 the margins are
// 40 and 240 all round.
INSTANTIATE_TEST_SUITE_P (
    Sizes, MidiMapOverlayLayout,
    testing::Values (OverlayCase { 300, 200, { 40, 40, 220, 120 }, { 53, 124, 93, 36 }, { 154, 124, 93, 36 } },
                     OverlayCase { 500, 297, { 95, 81, 310, 134 }, { 114, 175, 130, 40 }, { 255, 175, 131, 40 } },
                     OverlayCase { 1000, 800, { 240, 240, 520, 320 }, { 271, 464, 220, 96 }, { 509, 464, 220, 96 } }),
    [] (const testing::TestParamInfo<OverlayCase>& p)
    { return std::to_string (p.param.w) + "x" + std::to_string (p.param.h); });

//==============================================================================
struct SearchCase
{
    // Used as the test's parameter name and in failure messages.
    const char* name;
    const char* text;
    // Controllers expected to remain visible, in display order.
    std::vector<int> ccs;
};

class MidiMapPanelSearch : public MidiMapPanelTest, public testing::WithParamInterface<SearchCase>
{
};

TEST_P (MidiMapPanelSearch, MatchesNameIdAndControllerNumber)
{
    const auto& c = GetParam();
    makePanel (kMany);
    setSearch (c.text);
    EXPECT_EQ (visibleCcs(), c.ccs) << c.name;
    // Filtering changes only the visible rows; all 13 rows are still held.
    EXPECT_EQ (panel->getAllRows().size(), kMany.size());
}

// "  CC12 " is trimmed and matched without case, so it finds CC 12 and each of CC 120..127. "cc7"
// finds 7, 70 and 75 the same way. "ztap" matches only through the Shelf ID, and "tag:warm"
// matches nothing.
INSTANTIATE_TEST_SUITE_P (
    Needles, MidiMapPanelSearch,
    testing::Values (SearchCase { "empty", "", { 7, 12, 20, 70, 75, 120, 121, 122, 123, 124, 125, 126, 127 } },
                     SearchCase { "padded_capital_cc12", "  CC12 ", { 12, 120, 121, 122, 123, 124, 125, 126, 127 } },
                     SearchCase { "cc7", "cc7", { 7, 70, 75 } }, SearchCase { "name_any_case", "TREBLE", { 12, 20 } },
                     SearchCase { "bass", "bass", { 7, 126 } }, SearchCase { "name_with_space", "source ohms", { 75 } },
                     SearchCase { "id_fragment_not_in_the_name", "ztap", { 70, 127 } },
                     SearchCase { "nothing", "tag:warm", {} }),
    [] (const testing::TestParamInfo<SearchCase>& p) { return std::string (p.param.name); });

TEST_F (MidiMapPanelTest, PlaceholderNamesOnlyWhatTheSearchLooksAt)
{
    auto& p = makePanel (kMany);
    // The placeholder may not mention tags, since a tag-like needle finds nothing; it must mention
    // names and CC, which the search does match.
    const auto placeholder = p.getSearchBox().getTextToShowWhenEmpty();
    EXPECT_FALSE (placeholder.containsIgnoreCase ("tag")) << placeholder;
    EXPECT_TRUE (placeholder.containsIgnoreCase ("name"));
    EXPECT_TRUE (placeholder.containsIgnoreCase ("CC"));
}

//==============================================================================
TEST_F (MidiMapPanelTest, SortsByNameOrControllerAndKeepsControllerOrderWithinAName)
{
    // The first order is by controller, ascending: 5, 12, 30, 40.
    makePanel ({ { 30, ParamIDs::bass }, { 12, ParamIDs::treble }, { 5, ParamIDs::treble }, { 40, ParamIDs::load } });
    EXPECT_EQ (visibleCcs(), (std::vector<int> { 5, 12, 30, 40 }));

    // Descending by name puts the two Treble rows first, still as 5 then 12.
    panel->sortOrderChanged (t46p::MidiMapManagePanel::parameterColumn, false);
    EXPECT_EQ (visibleCcs(), (std::vector<int> { 5, 12, 40, 30 })); // Treble, Treble, Load, Bass

    // Descending by controller first: the rows of one name must still come in ascending order.
    panel->sortOrderChanged (t46p::MidiMapManagePanel::ccColumn, false);
    EXPECT_EQ (visibleCcs(), (std::vector<int> { 40, 30, 12, 5 }));

    // After a descending controller sort, ascending by name gives Bass 30, Load 40, then Treble 5
    // and 12, ascending again.
    panel->sortOrderChanged (t46p::MidiMapManagePanel::parameterColumn, true);
    EXPECT_EQ (visibleCcs(), (std::vector<int> { 30, 40, 5, 12 })); // Bass, Load, Treble, Treble

    // Channel, Mode and the unnamed column do not sort; the order and the sort survive a refresh.
    for (int column : { 3, 4, 5 })
        panel->sortOrderChanged (column, false);
    panel->refresh();
    EXPECT_EQ (visibleCcs(), (std::vector<int> { 30, 40, 5, 12 }));
}

//==============================================================================
TEST_F (MidiMapPanelTest, RemoveNamesEveryControllerItClearsAndAsksFirst)
{
    // Bass sits on two controllers, so one Clear click covers both.
    makePanel ({ { 3, ParamIDs::bass }, { 7, ParamIDs::bass }, { 12, ParamIDs::treble } });
    auto& overlay = panel->getConfirmOverlay();

    // Any mouse button on the Clear cell asks; Cancel changes nothing.
    clickClearCell (7, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (overlay.isVisible());
    // The message names the parameter and every controller mapped to it, in ascending order, even
    // though CC 7's cell was clicked.
    EXPECT_EQ (overlay.message, "Remove these MIDI mappings?\n\nBass   CC 3, CC 7");
    overlay.cancelButton.triggerClick();
    // The Cancel click is handled through the message queue, so the overlay hides only after
    // delivery.
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (mappingsOf (map()).size(), 3u);

    clickClearCell (7);
    overlay.deleteButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (mappingsOf (map()), (Pairs { { 12, ParamIDs::treble } }));
    EXPECT_EQ (visibleCcs(), (std::vector<int> { 12 }));
    // The removal is written to the current map file at once, with only CC 12 left.
    auto current = juce::parseXML (MidiMap::getCurrentFile());
    ASSERT_NE (current, nullptr);
    EXPECT_TRUE (current->isEquivalentTo (midimap_test::mapXml ({ { 12, ParamIDs::treble } }).get(), false));

    clickClearCell (12);
    // A single controller gives the singular wording.
    EXPECT_EQ (overlay.message, "Remove this MIDI mapping?\n\nTreble   CC 12");
}

// The knob's forget item clears every controller of its parameter, so it names all of them.
TEST_F (MidiMapPanelTest, ForgetItemNamesEveryControllerOfTheParameter)
{
    // Bass gets CC 12 before CC 7, so the listing below has to sort them.
    setMappings (map(), { { 12, ParamIDs::bass }, { 7, ParamIDs::bass }, { 9, ParamIDs::treble } });
    using namespace MidiMappingTexts;
    // Listed ascending, although CC 12 was set first.
    EXPECT_EQ (forgetItemText (controllersMappedTo (map(), ParamIDs::bass)), "MIDI Forget (CC 7, CC 12)");
    EXPECT_EQ (forgetItemText (controllersMappedTo (map(), ParamIDs::treble)), "MIDI Forget (CC 9)");
    EXPECT_TRUE (controllersMappedTo (map(), ParamIDs::shelf).isEmpty());
    // controllerFor agrees with the first and lowest entry of the list.
    EXPECT_EQ (map().controllerFor (ParamIDs::bass), controllersMappedTo (map(), ParamIDs::bass)[0]);
}

TEST_F (MidiMapPanelTest, ClearAllCountsTheWholeMapAndDoesNothingWhenEmpty)
{
    makePanel (kMany);
    setSearch ("bass");
    ASSERT_EQ (visibleCcs(), (std::vector<int> { 7, 126 }));

    panel->clearAllClicked();
    auto& overlay = panel->getConfirmOverlay();
    ASSERT_TRUE (overlay.isVisible());
    // The count covers the whole map, 13, and not the two rows the filter shows.
    EXPECT_EQ (overlay.message, "Remove ALL 13 MIDI mappings?");
    overlay.deleteButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());

    EXPECT_TRUE (mappingsOf (map()).empty());
    EXPECT_TRUE (panel->getAllRows().empty());
    EXPECT_FALSE (overlay.isVisible());

    // With nothing mapped, Clear All opens no overlay.
    panel->clearAllClicked();
    EXPECT_FALSE (overlay.isVisible());
}

struct FailedSaveCase
{
    const char* name;
    // Action run on the panel once the map folder is blocked.
    void (*act) (t46p::MidiMapManagePanel&);
    // The exact text the notice must show.
    const char* note;
};

class MidiMapPanelFailedSave : public MidiMapPanelTest, public testing::WithParamInterface<FailedSaveCase>
{
};

TEST_P (MidiMapPanelFailedSave, IsReportedOverThePanel)
{
    const auto& c = GetParam();
    makePanel ({ { 7, ParamIDs::bass }, { 12, ParamIDs::treble } });
    // Blocked only after makePanel, so the initial save succeeded and only the action's write
    // fails.
    blockMapFolder();

    c.act (*panel);
    ASSERT_TRUE (testwait::deliverPosted());

    auto& overlay = panel->getConfirmOverlay();
    ASSERT_TRUE (overlay.isVisible()) << c.name;
    // A failure shows as a notice: no Delete button, and the Cancel button reads OK.
    EXPECT_TRUE (overlay.isNotice()) << c.name;
    EXPECT_FALSE (overlay.deleteButton.isVisible()) << c.name;
    EXPECT_EQ (overlay.cancelButton.getButtonText(), "OK");
    EXPECT_EQ (overlay.message, c.note) << c.name;

    saveForReview (*panel, juce::String ("midi-panel-notice-") + c.name);
    overlay.cancelButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_FALSE (overlay.isVisible());
}

INSTANTIATE_TEST_SUITE_P (
    Actions, MidiMapPanelFailedSave,
    testing::Values (
        FailedSaveCase { "remove",
                         [] (t46p::MidiMapManagePanel& p)
                         {
                             // In controller order, row 0 is CC 7 (Bass); the Delete click
                             // confirms the removal.
                             p.removeRow (0);
                             p.getConfirmOverlay().deleteButton.triggerClick();
                         },
                         "The MIDI mapping was removed for now, but the MIDI mappings file could not be written. "
                         "The change is NOT saved." },
        FailedSaveCase { "clear_all",
                         [] (t46p::MidiMapManagePanel& p)
                         {
                             p.clearAllClicked();
                             p.getConfirmOverlay().deleteButton.triggerClick();
                         },
                         "The MIDI mappings were cleared for now, but the MIDI mappings file could not be written. "
                         "The change is NOT saved." },
        FailedSaveCase { "set_as_default", [] (t46p::MidiMapManagePanel& p) { p.getSetDefaultButton().triggerClick(); },
                         "Could not write the default MIDI mappings file \"Default.t46midi\". The default was NOT "
                         "changed." }),
    [] (const testing::TestParamInfo<FailedSaveCase>& p) { return std::string (p.param.name); });

TEST_F (MidiMapPanelTest, SetAsDefaultWritesTheDefaultFileAndLeavesThePanelAlone)
{
    makePanel ({ { 7, ParamIDs::bass } });
    panel->getSetDefaultButton().triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());

    auto written = juce::parseXML (MidiMap::getDefaultFile());
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (written->isEquivalentTo (midimap_test::mapXml ({ { 7, ParamIDs::bass } }).get(), false));
    // A default file that was written shows no notice.
    EXPECT_FALSE (panel->getConfirmOverlay().isVisible());
}

TEST_F (MidiMapPanelTest, LoadSaveAndCloseRunTheEditorsCallbacks)
{
    makePanel (kMany);
    int loads = 0, saves = 0, closes = 0;
    panel->onLoad = [&] { ++loads; };
    panel->onSave = [&] { ++saves; };
    panel->onClose = [&] { ++closes; };
    panel->getLoadButton().triggerClick();
    panel->getSaveButton().triggerClick();
    panel->getSaveButton().triggerClick();
    panel->getCloseButton().triggerClick();
    // Button clicks are handled through the message queue, so the counts are read after delivery;
    // Save was clicked twice.
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_EQ (std::tie (loads, saves, closes), std::make_tuple (1, 2, 1));
}

TEST_F (MidiMapPanelTest, AVisiblePanelPicksUpMappingsLearnedMeanwhile)
{
    makePanel ({ { 7, ParamIDs::bass } });
    // Only a visible panel polls the map, so it is shown before the map changes behind it.
    panel->setVisible (true);
    setMappings (map(), { { 7, ParamIDs::bass }, { 9, ParamIDs::load } });
    // Runs the message loop until the rows include the newly learned CC 9.
    EXPECT_TRUE (testwait::pumpUntil ([this] { return visibleCcs() == std::vector<int> { 7, 9 }; }));

    // A panel still polling would have polled at least once in two of its periods.
    const int pollMs = panel->getTimerInterval();
    ASSERT_GT (pollMs, 0);
    panel->setVisible (false);
    setMappings (map(), {});
    // Runs the loop for two poll periods with the map emptied; the rows must still be the old
    // ones.
    ASSERT_TRUE (testwait::pumpTimerPeriods (pollMs, 2));
    EXPECT_EQ (visibleCcs(), (std::vector<int> { 7, 9 })) << "a hidden panel must not poll";
}

//==============================================================================
// Counts pixels in the area close to a colour (each channel within 40).
int pixelsNear (const juce::Image& image, Rect area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // A pixel also needs its red to differ from the field fill's red by more than 30, so
            // the field's background never counts, even when the colour asked for lies near it.
            if (std::abs (p.getRed() - colour.getRed()) < 40 && std::abs (p.getGreen() - colour.getGreen()) < 40 &&
                std::abs (p.getBlue() - colour.getBlue()) < 40 &&
                std::abs (p.getRed() - Palette::get().fieldFill.getRed()) > 30)
                ++count;
        }
    return count;
}

TEST_F (MidiMapPanelTest, EmptyMapTextShowsOnlyWhenTheMapIsEmpty)
{
    // Where the text starts: 8 % in from the sides, 28 % of the height down (83 of 297) but below
    // the table's header (69 + 18 + 9 = 96), over the empty table.
    const Rect textArea (40, 96, 420, 20);
    const auto ink = Palette::get().textSecondary;

    makePanel ({});
    const auto empty = panel->createComponentSnapshot (panel->getLocalBounds());
    saveForReview (*panel, "midi-panel-empty");
    EXPECT_GT (pixelsNear (empty, textArea, ink), 100);
    // The header strip, y 69 to 87, must hold none of the ink.
    EXPECT_EQ (pixelsNear (empty, Rect (100, 69, 100, 18), ink), 0) << "the text runs over the table's header";

    panel.reset();
    makePanel ({ { 7, ParamIDs::bass } });
    // Mappings exist but none match, so the table is empty, yet the empty-map text must not show.
    setSearch ("nothing matches this");
    ASSERT_TRUE (panel->getVisibleRows().empty());
    const auto filtered = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_EQ (pixelsNear (filtered, textArea, ink), 0);
}

TEST_F (MidiMapPanelTest, EveryVisibleRowShowsItsClearCaption)
{
    makePanel (kMany);
    // Selecting row 2 makes the saved image include a selected row.
    panel->getTable().selectRow (2);
    saveForReview (*panel, "midi-panel");
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds());

    // At 500 x 297: the table from (11, 69), header and rows 18 high; the unnamed column starts
    // after 201 + 67 + 67 + 76 pixels. Nine rows fit in the 186 pixels.
    const int clearLeft = 11 + 201 + 67 + 67 + 76;
    // The header takes 18 of the table's 186 pixels, and the other 168 hold nine full rows of 18.
    // Row r then spans y = 87 + 18 r to 105 + 18 r, starting at x = 422.
    for (int row = 0; row < 9; ++row)
    {
        const Rect cell (clearLeft, 69 + 18 + 18 * row, 67, 18);
        EXPECT_GT (pixelsNear (image, cell, Palette::get().amber), 10) << "row " << row;
    }

    // Opens the confirmation, so the last saved image shows the overlay.
    clickClearCell (12);
    saveForReview (*panel, "midi-panel-confirm");
}

// The lowest pixel row of the ink inside a box (the baseline, for words without descenders): the
// last row whose difference from the box's top-left background pixel is a good part of the most
// any row has.
int inkBaseline (const juce::Image& image, Rect box)
{
    // The background is the box's top-left pixel, so each box must start on background and not on
    // ink.
    const auto background = image.getPixelAt (box.getX(), box.getY());
    std::vector<int> weight;
    for (int y = box.getY(); y < box.getBottom(); ++y)
    {
        int sum = 0;
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            sum += std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen()) +
                   std::abs (p.getBlue() - background.getBlue());
        }
        weight.push_back (sum);
    }
    const int most = *std::max_element (weight.begin(), weight.end());
    for (int i = static_cast<int> (weight.size()) - 1; i >= 0; --i)
        if (most > 0 && weight[static_cast<size_t> (i)] * 10 >= most * 3)
            return box.getY() + i;
    return -1;
}

// The panel at the sizes the editor gives it in 454, 909 and 1728 pixel wide windows.
class MidiMapPanelRowText : public MidiMapPanelTest, public testing::WithParamInterface<juce::Point<int>>
{
};

// "Clear" stands on the same baseline as "Absolute" beside it, in the amber of the window's
// warnings, and so does the text of "Clear All".
TEST_P (MidiMapPanelRowText, ClearSitsOnItsRowsBaselineInTheWarningColour)
{
    const auto size = GetParam();
    auto& p = makePanel (kMany, size.x, size.y);
    saveForReview (p, "midi-panel-" + juce::String (size.x));
    // At the screen's own scale, where the text's rows of pixels are what a user sees.
    const auto image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);

    auto& table = p.getTable();
    const auto column = [&] (int id)
    {
        // Finds the column's index among the visible columns and its header position, then moves
        // it into panel coordinates by adding the table's x.
        const auto r = table.getHeader().getColumnPosition (table.getHeader().getIndexOfColumnId (id, true));
        return std::pair { table.getX() + r.getX(), r.getWidth() };
    };
    const auto [modeX, modeW] = column (t46p::MidiMapManagePanel::modeColumn);
    const auto [clearX, clearW] = column (t46p::MidiMapManagePanel::clearColumn);
    const int rowH = table.getRowHeight();

    for (int row = 0; row < 3; ++row)
    {
        // Top of this row in panel coordinates: below the table's header, one row height per row.
        const int top = table.getY() + table.getHeaderHeight() + row * rowH;
        // The middle half of the cell (the list's scroll bar runs over the right of the last
        // column), without its edge rows, where the next row's shade begins.
        const auto middle = [&] (int x, int w) { return Rect (x + w / 4, top + 1, w / 2, rowH - 2); };
        const int clear = inkBaseline (image, middle (clearX, clearW));
        const int mode = inkBaseline (image, middle (modeX, modeW));
        ASSERT_GE (clear, 0);
        // Both cells' words lack descenders, so their lowest ink rows are their baselines.
        EXPECT_EQ (clear, mode) << size.x << " x " << size.y << ", row " << row;
        // Clear's cell must hold amber ink; the Clear All button is checked the same way below.
        EXPECT_GT (pixelsNear (image, middle (clearX, clearW), Palette::get().amber), 3) << "row " << row;
    }

    EXPECT_GT (pixelsNear (image, p.getClearAllButton().getBounds(), Palette::get().amber), 10);
}

INSTANTIATE_TEST_SUITE_P (WindowWidths, MidiMapPanelRowText,
                          testing::Values (juce::Point<int> (360, 247), juce::Point<int> (500, 297),
                                           juce::Point<int> (900, 565)),
                          [] (const testing::TestParamInfo<juce::Point<int>>& p)
                          { return std::to_string (p.param.x) + "x" + std::to_string (p.param.y); });
} // namespace
