#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The window's popup menu. It is not a top-level window: the owner's component tree holds it
// together with a transparent backdrop over the allowed area, so the menu scales with the window
// and a press anywhere outside it closes it.
//
// A menu is a list of pages and a page a list of rows. An id of -100 or lower opens page
// -id - 100 (-100 goes back to page 0); any other id of a chosen entry is handed to the result
// function, after the menu has been dismissed, so that function may open a new menu at once.
class InlineMenu : public juce::Component
{
public:
    struct Item
    {
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
        bool separator = false;
        bool header = false;
        juce::String secondaryText; // not drawn; handed to onHover while the row is highlighted
    };

    // Catches presses outside the menu: the menu sets onClick to dismiss itself.
    class Backdrop : public juce::Component
    {
    public:
        Backdrop();
        ~Backdrop() override;

        std::function<void()> onClick;

        void mouseDown (const juce::MouseEvent&) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Backdrop)
    };

    using MenuItems = std::vector<Item>;
    using MenuPages = std::vector<MenuItems>;

    static constexpr int firstPageId = -100;  // ids at or below this open page -id - 100
    static constexpr int separatorHeight = 7; // row heights in pixels
    static constexpr int headerHeight = 18;
    static constexpr int entryHeight = 22;
    static constexpr int topInset = 4; // rows start this far down; the menu is 8 px taller than its rows

    static Item makeItem (int id, const juce::String& text, bool enabled = true, bool ticked = false,
                          const juce::String& secondaryText = {});
    static Item makeHeader (const juce::String& text);
    static Item makeSeparator();

    InlineMenu();
    ~InlineMenu() override;

    // Called with the highlighted row's secondary text (empty when none) whenever the highlight
    // changes or a page opens.
    std::function<void (const juce::String&)> onHover;

    // Shows page 0 of the pages near the anchor inside the area (both in the parent's
    // coordinates). Empty pages do nothing. Showing again replaces the pages and result function.
    void show (juce::Component& parent, juce::Point<int> anchor, juce::Rectangle<int> area, MenuPages pages,
               std::function<void (int)> onResult);

    // Hides the menu and backdrop and forgets the pages and the result function without calling
    // it. Harmless when nothing is shown.
    void dismiss();

    bool isShowingMenu() const noexcept { return !pages.empty(); }
    // The pages shown now (empty when nothing is).
    const MenuPages& getPages() const noexcept { return pages; }
    int getCurrentPage() const noexcept { return currentPage; }
    int getHighlightedRow() const noexcept { return highlightedRow; }
    Backdrop& getBackdrop() noexcept { return backdrop; }

    // Where the mouse last moved or was released over the menu, in the parent's coordinates;
    // kept after the menu is dismissed, so a result function can open a submenu where the
    // choice was made.
    juce::Point<int> getLastMousePosition() const noexcept { return lastMousePosition; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // Height of a row of this kind.
    static int rowHeight (const Item&) noexcept;

    // A row the user can highlight and choose.
    static bool isSelectable (const Item&) noexcept;

    // The page an id opens, or -1 when it does not open a page.
    static int pageOpenedBy (int id) noexcept;

private:
    const MenuItems* currentItems() const noexcept;
    int rowAt (juce::Point<float> local) const noexcept;
    void setHighlight (int row);
    void reportHover();
    void openPage (int page);
    void layoutMenu();
    void activate (int id);
    void rememberMouse (const juce::MouseEvent&);

    Backdrop backdrop;
    MenuPages pages;
    int currentPage = 0;
    int highlightedRow = -1;
    juce::Point<int> anchor;
    juce::Rectangle<int> area;
    std::function<void (int)> onResult;
    juce::Point<int> lastMousePosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InlineMenu)
};

using MenuItems = InlineMenu::MenuItems;
using MenuPages = InlineMenu::MenuPages;
