/*
 * Tests InlineMenu, a paged menu component that show places on a parent together with a backdrop
 * covering the given area. The fixture builds pages from the item factories, shows them with a
 * result function that records each id and whether the menu was already hidden when it ran, and
 * works out row centres from the inset and row heights to drive the mouse. The tests cover sizing,
 * placement, keyboard and mouse navigation, ids like -101 that switch pages in place, dismissal, a
 * new show started from inside a result, scaling and painting.
 */
#include "ui/controls/InlineMenu.h"
#include "HeaderControlsTestSupport.h"
#include "ui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
using header_test::Window;

// Records the keys that reach the window's top component.
struct KeyRecorder : juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        keys.add (key);
        // Returning true marks every key as used, so window.key returns true whether the menu or
        // this recorder took it; only the count in keys tells them apart.
        return true;
    }
    juce::Array<juce::KeyPress> keys;
};

class InlineMenuTest : public testing::Test
{
protected:
    // The window's size, and also the default area the menu is placed in.
    static constexpr int kWidth = 909, kHeight = 495;

    // Page 0: a header, entries 1 (ticked), -1 and -101 (opens page 1), a separator and a disabled
    // entry. Page 1: two entries.
    static MenuPages twoPages()
    {
        MenuItems main;
        main.push_back (InlineMenu::makeHeader ("Section"));
        main.push_back (InlineMenu::makeItem (1, "First", true, true, "help one"));
        main.push_back (InlineMenu::makeItem (-1, "Minus one", true, false, "help minus"));
        main.push_back (InlineMenu::makeItem (-101, "More", true, false, "help more"));
        main.push_back (InlineMenu::makeSeparator());
        // Three arguments: disabled, with no tick and no help text.
        main.push_back (InlineMenu::makeItem (7, "Disabled", false));
        MenuItems sub;
        sub.push_back (InlineMenu::makeItem (21, "Sub one", true, false, "sub help"));
        sub.push_back (InlineMenu::makeItem (22, "Sub two"));
        MenuPages pages;
        pages.push_back (std::move (main));
        pages.push_back (std::move (sub));
        return pages;
    }

    // One page built from a brace list of items.
    static MenuPages onePage (std::initializer_list<InlineMenu::Item> items)
    {
        MenuPages pages;
        pages.emplace_back (items);
        return pages;
    }

    // The pages are moved into the menu. The result function records whether the menu was
    // invisible and no longer showing at the moment it ran, which tests use to check that a result
    // arrives only after dismissal.
    void showMenu (MenuPages pages, juce::Point<int> anchor = { 100, 50 },
                   juce::Rectangle<int> area = { 0, 0, kWidth, kHeight })
    {
        menu.show (window.component(), anchor, area, std::move (pages),
                   [this] (int id)
                   {
                       results.push_back (id);
                       wasHiddenAtResult = !menu.isVisible() && !menu.isShowingMenu();
                   });
    }

    // Centre of row `row` of the current page, in the window's coordinates.
    juce::Point<float> rowCentre (const MenuItems& page, int row) const
    {
        // Starts below the top inset and adds the heights of every earlier row, so headers and
        // separators shift the rows after them. With the heights the tests rely on (inset 4,
        // header 18, entry 22), row 1 of twoPages is centred 4 + 18 + 11 = 33 px below the menu's
        // top, and 40 px in from its left edge.
        int top = InlineMenu::topInset;
        for (int i = 0; i < row; ++i)
            top += InlineMenu::rowHeight (page[(size_t)i]);
        const auto b = menu.getBounds();
        return { (float)b.getX() + 40.0f,
                 (float)(b.getY() + top) + 0.5f * (float)InlineMenu::rowHeight (page[(size_t)row]) };
    }

    // Declared before the menu, so the menu is destroyed before the window it was added to.
    Window window { kWidth, kHeight };
    InlineMenu menu;
    std::vector<int> results;
    bool wasHiddenAtResult = false;
};

TEST_F (InlineMenuTest, ItemConstructorsSetTheirFlags)
{
    const auto item = InlineMenu::makeItem (5, "Five", false, true, "five help");
    EXPECT_EQ (item.id, 5);
    EXPECT_FALSE (item.enabled);
    EXPECT_TRUE (item.ticked);
    EXPECT_FALSE (item.separator || item.header);
    EXPECT_EQ (item.secondaryText, "five help");

    const auto header = InlineMenu::makeHeader ("Head");
    // Headers and separators are never enabled and carry id 0.
    EXPECT_TRUE (header.header && !header.enabled && !header.separator && header.id == 0);

    const auto separator = InlineMenu::makeSeparator();
    EXPECT_TRUE (separator.separator && !separator.enabled && !separator.header && separator.id == 0);
    EXPECT_TRUE (separator.text.isEmpty());
}

TEST_F (InlineMenuTest, HeightIsRowsPlusEightAndWidthIsClamped)
{
    showMenu (
        onePage ({ InlineMenu::makeHeader ("H"), InlineMenu::makeItem (1, "Short"), InlineMenu::makeSeparator() }));
    // 8 px of insets plus a header (18), an entry (22) and a separator (7): 55 in all.
    EXPECT_EQ (menu.getHeight(), 8 + 18 + 22 + 7);
    EXPECT_EQ (menu.getWidth(), 150); // short texts: the minimum width

    showMenu (onePage ({ InlineMenu::makeItem (1, juce::String::repeatedString ("Very long text ", 20)) }));
    // The text is 300 characters long, far past the widest the menu allows, so the width stops at
    // its maximum of 380.
    EXPECT_EQ (menu.getWidth(), 380);

    showMenu (onePage ({ InlineMenu::makeItem (1, juce::String::repeatedString ("Very long text ", 20)) }), { 10, 10 },
              { 0, 0, 200, 300 });
    EXPECT_EQ (menu.getWidth(), 192); // never wider than the area minus 8

    // A separator's (empty) text and a long header both count: only the header widens the menu.
    showMenu (onePage (
        { InlineMenu::makeHeader (juce::String::repeatedString ("Header ", 40)), InlineMenu::makeItem (1, "x") }));
    // The header alone is 280 characters, and it is what pushes the menu out to 380 here; the
    // entry x would leave it at 150.
    EXPECT_EQ (menu.getWidth(), 380);
}

struct PlacementCase
{
    const char* name;
    juce::Rectangle<int> area;
    juce::Point<int> anchor;
    juce::Rectangle<int> expected;
};

// Three entries: 8 + 3 x 22 = 74 px tall, 150 px wide. Expected bounds worked out by hand from
// the placement rules: below the anchor, pulled in from the right edge, above the anchor, and
// bottom-aligned beside the anchor when it fits neither below nor above.
const PlacementCase kPlacements[] = {
    { "below the anchor", { 0, 0, 909, 400 }, { 100, 50 }, { 100, 50, 150, 74 } },
    { "pulled left at the right edge", { 0, 0, 909, 400 }, { 850, 50 }, { 755, 50, 150, 74 } },
    { "above the anchor near the bottom", { 0, 0, 909, 400 }, { 100, 380 }, { 100, 306, 150, 74 } },
    { "bottom-aligned, right of the anchor", { 0, 0, 909, 100 }, { 100, 60 }, { 104, 22, 150, 74 } },
    { "bottom-aligned, left of the anchor", { 0, 0, 909, 100 }, { 800, 60 }, { 646, 22, 150, 74 } },
    { "kept 4 px inside an offset area", { 50, 50, 400, 300 }, { 10, 10 }, { 54, 54, 150, 74 } },
};

TEST_F (InlineMenuTest, PlacementFollowsTheAnchorInsideTheArea)
{
    for (const auto& c : kPlacements)
    {
        showMenu (
            onePage ({ InlineMenu::makeItem (1, "a"), InlineMenu::makeItem (2, "b"), InlineMenu::makeItem (3, "c") }),
            c.anchor, c.area);
        // How the table's numbers follow: at the right edge 850 + 150 passes 909 - 4, so x = 905 -
        // 150 = 755. Near the bottom 380 + 74 passes 396, so y = 380 - 74 = 306. With height 100
        // the menu fits neither below (60 + 74 > 96) nor above (60 - 74 < 4), so y = 96 - 74 = 22
        // and x = anchor + 4 = 104, or 800 - 4 - 150 = 646 when the right edge is in the way.
        EXPECT_EQ (menu.getBounds(), c.expected) << c.name;
        // The backdrop always covers the whole area, whatever the menu's own place.
        EXPECT_EQ (menu.getBackdrop().getBounds(), c.area) << c.name;
    }
}

TEST_F (InlineMenuTest, ShowWithoutPagesDoesNothing)
{
    bool called = false;
    // An empty list of pages: the menu is not added, consumes no keys and never calls the result
    // function.
    menu.show (window.component(), { 10, 10 }, { 0, 0, 400, 300 }, {}, [&] (int) { called = true; });
    EXPECT_FALSE (menu.isVisible());
    EXPECT_EQ (menu.getParentComponent(), nullptr);
    EXPECT_FALSE (menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FALSE (called);
}

TEST_F (InlineMenuTest, ShowAddsMenuAndBackdropOnTopAndTakesFocus)
{
    juce::Component other;
    window.add (other, { 0, 0, 50, 50 });
    showMenu (twoPages());

    auto& root = window.component();
    ASSERT_EQ (menu.getParentComponent(), &root);
    ASSERT_EQ (menu.getBackdrop().getParentComponent(), &root);
    EXPECT_TRUE (menu.isVisible() && menu.getBackdrop().isVisible());
    // The menu ends up topmost with the backdrop right under it, both above the component added
    // earlier, so clicks outside the menu land on the backdrop.
    EXPECT_EQ (root.getIndexOfChildComponent (&menu), root.getNumChildComponents() - 1);
    EXPECT_EQ (root.getIndexOfChildComponent (&menu.getBackdrop()), root.getNumChildComponents() - 2);
    EXPECT_TRUE (menu.hasKeyboardFocus (false));
    EXPECT_EQ (menu.getHighlightedRow(), -1);
}

TEST_F (InlineMenuTest, ArrowKeysMoveOverSelectableRowsOnly)
{
    juce::StringArray hovers;
    // onHover receives the help text of each newly highlighted row; the call made while showing is
    // cleared below, so only key moves are counted.
    menu.onHover = [&] (const juce::String& s) { hovers.add (s); };
    showMenu (twoPages());
    ASSERT_TRUE (menu.hasKeyboardFocus (false));
    hovers.clear();

    EXPECT_TRUE (window.key (juce::KeyPress::upKey)); // nothing highlighted: used, no change
    EXPECT_EQ (menu.getHighlightedRow(), -1);
    EXPECT_TRUE (hovers.isEmpty());

    EXPECT_TRUE (window.key (juce::KeyPress::downKey)); // skips the header
    EXPECT_EQ (menu.getHighlightedRow(), 1);
    EXPECT_EQ (hovers.joinIntoString ("|"), "help one");

    EXPECT_TRUE (window.key (juce::KeyPress::upKey)); // nothing selectable before it
    EXPECT_EQ (menu.getHighlightedRow(), 1);

    EXPECT_TRUE (window.key (juce::KeyPress::endKey)); // the disabled last entry is skipped
    EXPECT_EQ (menu.getHighlightedRow(), 3);
    EXPECT_TRUE (window.key (juce::KeyPress::downKey));
    EXPECT_EQ (menu.getHighlightedRow(), 3);

    EXPECT_TRUE (window.key (juce::KeyPress::homeKey));
    EXPECT_EQ (menu.getHighlightedRow(), 1);
    // Only actual changes of highlight report a hover: the Up and Down presses that left the row
    // where it was added nothing.
    EXPECT_EQ (hovers.joinIntoString ("|"), "help one|help more|help one");
}

TEST_F (InlineMenuTest, PagesOpenByKeyAndLeftGoesBack)
{
    KeyRecorder parentKeys;
    window.component().addKeyListener (&parentKeys);
    showMenu (twoPages());

    // Left only goes back a page, and on page 0 there is none.
    EXPECT_TRUE (window.key (juce::KeyPress::leftKey)); // page 0: not used by the menu...
    EXPECT_EQ (parentKeys.keys.size(), 1);              // ...so it reaches the parent

    EXPECT_TRUE (window.key (juce::KeyPress::endKey));
    const int heightOfPage0 = menu.getHeight();
    EXPECT_TRUE (window.key (juce::KeyPress::rightKey)); // "More" opens page 1
    EXPECT_EQ (menu.getCurrentPage(), 1);
    // Opening a page clears the highlight and resizes the menu to the new page: 8 + 2 x 22 = 52.
    EXPECT_EQ (menu.getHighlightedRow(), -1);
    EXPECT_EQ (menu.getHeight(), 8 + 2 * 22);
    EXPECT_NE (menu.getHeight(), heightOfPage0);

    EXPECT_TRUE (window.key (juce::KeyPress::downKey));
    EXPECT_TRUE (window.key (juce::KeyPress::rightKey)); // a plain entry ignores Right
    EXPECT_EQ (parentKeys.keys.size(), 2);
    EXPECT_TRUE (results.empty());

    // Left on page 1 is used by the menu itself, so the parent's count stays at 2 and no result is
    // sent.
    EXPECT_TRUE (window.key (juce::KeyPress::leftKey));
    EXPECT_EQ (menu.getCurrentPage(), 0);
    EXPECT_EQ (parentKeys.keys.size(), 2);
    EXPECT_TRUE (results.empty());
    window.component().removeKeyListener (&parentKeys);
}

TEST_F (InlineMenuTest, ReturnActivatesAfterDismissal)
{
    showMenu (twoPages());
    // Called directly, keyPressed reports Return as unused while nothing is highlighted.
    EXPECT_FALSE (menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); // nothing highlighted
    EXPECT_TRUE (window.key (juce::KeyPress::downKey));
    EXPECT_TRUE (window.key (juce::KeyPress::returnKey));
    EXPECT_EQ (results, std::vector<int> { 1 });
    EXPECT_TRUE (wasHiddenAtResult);
    EXPECT_FALSE (menu.getBackdrop().isVisible());
}

TEST_F (InlineMenuTest, EscapeDismissesWithoutResult)
{
    showMenu (twoPages());
    EXPECT_TRUE (window.key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (menu.isVisible() || menu.getBackdrop().isVisible() || menu.isShowingMenu());
    EXPECT_TRUE (results.empty());
    // Once hidden, Escape still reports the key as used, while other keys, such as Home, are not.
    EXPECT_TRUE (menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // harmless when hidden
    EXPECT_FALSE (menu.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
}

TEST_F (InlineMenuTest, MouseHighlightsAndReleaseChooses)
{
    juce::StringArray hovers;
    menu.onHover = [&] (const juce::String& s) { hovers.add (s); };
    // The pages given to showMenu are moved into the menu, so row positions are worked out from
    // this identical copy.
    const auto pages = twoPages();
    showMenu (twoPages());
    hovers.clear();

    window.move (rowCentre (pages[0], 2));
    EXPECT_EQ (menu.getHighlightedRow(), 2);
    window.move (rowCentre (pages[0], 0)); // the header cannot be highlighted
    EXPECT_EQ (menu.getHighlightedRow(), -1);
    // Moving onto the header clears the highlight, and the hover then reports an empty text, hence
    // the trailing separator.
    EXPECT_EQ (hovers.joinIntoString ("|"), "help minus|");

    // A release on the header or on the disabled entry does nothing.
    window.click (rowCentre (pages[0], 0), header_test::leftButton());
    window.click (rowCentre (pages[0], 5), header_test::leftButton());
    EXPECT_TRUE (menu.isShowingMenu());

    // -101 opens page 1 where the menu is; -1 is an ordinary id.
    window.click (rowCentre (pages[0], 3), header_test::leftButton());
    EXPECT_EQ (menu.getCurrentPage(), 1);
    EXPECT_TRUE (results.empty());
    window.click (rowCentre (pages[1], 1), header_test::leftButton());
    EXPECT_EQ (results, std::vector<int> { 22 });
    EXPECT_TRUE (wasHiddenAtResult);

    showMenu (twoPages());
    window.click (rowCentre (pages[0], 2), header_test::leftButton());
    // A second show after a result works again, and -1 comes back as an ordinary result.
    EXPECT_EQ (results, (std::vector<int> { 22, -1 }));
}

TEST_F (InlineMenuTest, MissingPageIsIgnored)
{
    // -105 looks like a page switch, but this menu has no page 5, so choosing it changes nothing.
    showMenu (onePage ({ InlineMenu::makeItem (-105, "Nowhere") }));
    EXPECT_TRUE (window.key (juce::KeyPress::downKey));
    EXPECT_TRUE (window.key (juce::KeyPress::returnKey));
    EXPECT_EQ (menu.getCurrentPage(), 0);
    EXPECT_TRUE (menu.isShowingMenu());
    EXPECT_TRUE (results.empty());
}

TEST_F (InlineMenuTest, BackdropPressDismissesWithoutResult)
{
    showMenu (twoPages());
    // The point lies inside the area but far from the menu at (100, 50), so the press lands on the
    // backdrop.
    window.click ({ 600.0f, 400.0f }, header_test::leftButton());
    EXPECT_FALSE (menu.isVisible() || menu.isShowingMenu());
    EXPECT_TRUE (results.empty());
}

TEST_F (InlineMenuTest, ResultFunctionMayShowANewMenu)
{
    const auto pages = twoPages();
    int second = 0;
    menu.show (window.component(), { 100, 50 }, { 0, 0, kWidth, kHeight }, twoPages(),
               [&] (int)
               {
                   menu.show (window.component(), { 300, 60 }, { 0, 0, kWidth, kHeight },
                              onePage ({ InlineMenu::makeItem (9, "Again") }), [&] (int id) { second = id; });
               });
    window.click (rowCentre (pages[0], 1), header_test::leftButton());

    ASSERT_TRUE (menu.isVisible());
    // The menu is hidden before the first result is sent, so this show from inside the result
    // function is not undone and the menu stays at its new anchor.
    EXPECT_EQ (menu.getBounds().getPosition(), juce::Point<int> (300, 60));
    EXPECT_TRUE (window.key (juce::KeyPress::downKey));
    EXPECT_TRUE (window.key (juce::KeyPress::returnKey));
    EXPECT_EQ (second, 9);
}

TEST_F (InlineMenuTest, LastMousePositionIsInTheParentsCoordinatesUnderAScale)
{
    // The editor scales the menu and its backdrop with the window.
    const auto scale = juce::AffineTransform::scale (2.0f);
    menu.setTransform (scale);
    menu.getBackdrop().setTransform (scale);
    showMenu (twoPages(), { 20, 20 }, { 0, 0, 400, 240 });
    const auto pages = twoPages();

    // Row 1 of the menu sits at 2x its design position in the window.
    const float y = 2.0f * (20.0f + 4.0f + 18.0f + 11.0f);
    window.move ({ 2.0f * 60.0f, y });
    EXPECT_EQ (menu.getHighlightedRow(), 1);
    window.click ({ 2.0f * 70.0f, y }, header_test::leftButton());
    EXPECT_EQ (results, std::vector<int> { 1 });
    // The click at x = 2 x 70 = 140, y = 106 comes back as given in the window, not in the menu's
    // unscaled design units.
    EXPECT_EQ (menu.getLastMousePosition(), juce::Point<int> (140, juce::roundToInt (y)));
}

TEST_F (InlineMenuTest, PaintsHighlightTickAndPageArrow)
{
    showMenu (twoPages());
    EXPECT_TRUE (window.key (juce::KeyPress::downKey)); // row 1, ticked, highlighted
    const auto image = header_test::snapshot (menu);
    const auto& palette = Palette::get();
    const int w = menu.getWidth();
    // Row 1 starts below the 4 px inset and the 18 px header; row 3 starts two 22 px entries
    // later, at 66.
    const int row1Top = 4 + 18;
    const int row3Top = row1Top + 2 * 22;

    // Background, and the highlight of row 1 over it (menuHighlight over menuFill).
    EXPECT_EQ (image.getPixelAt (w / 2, row3Top + 20).getARGB(), palette.menuFill.getARGB());
    const auto highlighted = palette.menuFill.overlaidWith (palette.menuHighlight);
    // Allows a difference of 1 in the blended colour's components.
    EXPECT_TRUE (header_test::near (image.getPixelAt (w - 20, row1Top + 2), highlighted.getARGB(), 1));

    // The tick passes through (10.5, y + 14.5); the arrow of "More" through (w - 9, y + 11).
    EXPECT_NE (image.getPixelAt (10, row1Top + 14), highlighted);
    EXPECT_NE (image.getPixelAt (w - 10, row3Top + 10).getARGB(), palette.menuFill.getARGB());
    // Row 2 opens no page and has no arrow.
    EXPECT_EQ (image.getPixelAt (w - 10, row1Top + 22 + 10).getARGB(), palette.menuFill.getARGB());
}
} // namespace
