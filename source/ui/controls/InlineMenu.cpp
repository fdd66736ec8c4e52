/*
 * Draws a popup menu as a child of a parent component, inside an allowed area, instead of opening
 * a separate window. show stores the pages and the result callback, puts an invisible backdrop
 * over the area so that a click outside closes the menu, and lays out page 0 next to the anchor.
 * An item whose id is at most firstPageId opens another page, and any other selectable item ends
 * the menu through activate. The mouse and the keys both move the same highlighted row, and each
 * change sends that row's secondary text to onHover. dismiss hides both components and clears the
 * pages and the callback.
 */
#include "InlineMenu.h"

#include "EmbeddedFonts.h"
#include "Palette.h"

#include <cmath>

namespace
{
// These font sizes are used both to measure the width in layoutMenu and to draw in paint, so the
// two agree.
constexpr float kEntryFontHeight = 14.4f;
constexpr float kHeaderFontHeight = 12.0f;
constexpr int kMinWidth = 150;     // px
constexpr int kMaxWidth = 380;     // px; longer texts are shortened with an ellipsis
constexpr int kTextSideSpace = 38; // px beside a row's text: tick column left, arrow column right
constexpr int kTextLeft = 22;      // px, after the tick column
constexpr float kCornerSize = 6.0f;

// Uses Inter Regular when the embedded face exists, and the framework's plain font at the same
// height otherwise.
juce::Font plainFont (float height)
{
    const auto face = EmbeddedFonts::regular();
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, juce::Font::plain);
}
} // namespace

//==============================================================================
InlineMenu::Backdrop::Backdrop() { setInterceptsMouseClicks (true, false); }

InlineMenu::Backdrop::~Backdrop() = default;

// The backdrop only catches the click. The menu sets onClick to dismiss.
void InlineMenu::Backdrop::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

//==============================================================================
InlineMenu::Item InlineMenu::makeItem (int id, const juce::String& text, bool enabled, bool ticked,
                                       const juce::String& secondaryText)
{
    Item item;
    item.id = id;
    item.text = text;
    item.enabled = enabled;
    item.ticked = ticked;
    item.secondaryText = secondaryText;
    return item;
}

// Headers are disabled and flagged as headers, so rowAt and the keys never pick them.
InlineMenu::Item InlineMenu::makeHeader (const juce::String& text)
{
    Item item;
    item.text = text;
    item.enabled = false;
    item.header = true;
    return item;
}

InlineMenu::Item InlineMenu::makeSeparator()
{
    Item item;
    item.enabled = false;
    item.separator = true;
    return item;
}

int InlineMenu::rowHeight (const Item& item) noexcept
{
    if (item.separator)
        return separatorHeight;
    return item.header ? headerHeight : entryHeight;
}

bool InlineMenu::isSelectable (const Item& item) noexcept { return !item.separator && !item.header && item.enabled; }

// Page links use ids counting down from firstPageId. An id of firstPageId opens page 0,
// firstPageId - 1 opens page 1, and so on. Any larger id is an ordinary entry and gives -1.
int InlineMenu::pageOpenedBy (int id) noexcept { return id <= firstPageId ? firstPageId - id : -1; }

//==============================================================================
InlineMenu::InlineMenu()
{
    backdrop.onClick = [this] { dismiss(); };
    setWantsKeyboardFocus (true);
    setVisible (false);
    backdrop.setVisible (false);
}

InlineMenu::~InlineMenu() = default;

void InlineMenu::show (juce::Component& parent, juce::Point<int> anchorPoint, juce::Rectangle<int> allowedArea,
                       MenuPages newPages, std::function<void (int)> newOnResult)
{
    // An empty page list is ignored, and any menu already showing keeps its pages.
    if (newPages.empty())
        return;

    pages = std::move (newPages);
    onResult = std::move (newOnResult);
    anchor = anchorPoint;
    area = allowedArea;

    // addChildComponent adds the component hidden. Each component is added only once per parent,
    // so showing the menu again does not add it twice.
    if (backdrop.getParentComponent() != &parent)
        parent.addChildComponent (backdrop);
    if (getParentComponent() != &parent)
        parent.addChildComponent (this);

    backdrop.setBounds (area);
    backdrop.setVisible (true);
    // The backdrop is brought to the front first, then the menu, so the menu lies above the
    // backdrop and gets its clicks.
    backdrop.toFront (false);
    toFront (true);

    currentPage = 0;
    highlightedRow = -1;
    // With no highlight, this sends an empty string, clearing any hint left by an earlier menu.
    reportHover();
    layoutMenu();
    repaint();
    setVisible (true);
    // The menu takes focus so that keyPressed receives the arrows, Return and Escape.
    grabKeyboardFocus();
}

void InlineMenu::dismiss()
{
    setVisible (false);
    backdrop.setVisible (false);
    pages.clear();
    onResult = nullptr;
    currentPage = 0;
    highlightedRow = -1;
}

//==============================================================================
const InlineMenu::MenuItems* InlineMenu::currentItems() const noexcept
{
    // Returns nullptr when no pages are loaded, which is the state after dismiss. Every user of it
    // checks for that.
    return juce::isPositiveAndBelow (currentPage, (int)pages.size()) ? &pages[(size_t)currentPage] : nullptr;
}

// The rows are stacked from topInset. A point on a separator, a header or a disabled entry gives
// -1, so these can never be highlighted or clicked.
int InlineMenu::rowAt (juce::Point<float> p) const noexcept
{
    const auto* items = currentItems();
    if (items == nullptr || !getLocalBounds().toFloat().contains (p))
        return -1;

    float top = (float)topInset;
    for (size_t i = 0; i < items->size(); ++i)
    {
        const auto bottom = top + (float)rowHeight ((*items)[i]);
        if (p.y >= top && p.y < bottom)
            return isSelectable ((*items)[i]) ? (int)i : -1;
        top = bottom;
    }
    return -1;
}

void InlineMenu::setHighlight (int row)
{
    if (row == highlightedRow)
        return;

    highlightedRow = row;
    reportHover();
    repaint();
}

void InlineMenu::reportHover()
{
    if (!onHover)
        return;

    const auto* items = currentItems();
    if (items != nullptr && juce::isPositiveAndBelow (highlightedRow, (int)items->size()))
        onHover ((*items)[(size_t)highlightedRow].secondaryText);
    else
        onHover ({});
}

// A page index out of range is ignored. A valid one resets the highlight and lays the menu out
// again, since pages can differ in size.
void InlineMenu::openPage (int page)
{
    if (!juce::isPositiveAndBelow (page, (int)pages.size()))
        return;

    currentPage = page;
    highlightedRow = -1;
    reportHover();
    layoutMenu();
    repaint();
}

void InlineMenu::layoutMenu()
{
    const auto* items = currentItems();
    if (items == nullptr)
        return;

    // The height is the sum of the rows plus topInset above and below. The width comes from the
    // widest text plus the tick and arrow columns.
    int height = 2 * topInset;
    int contentWidth = kMinWidth;
    const auto entryFont = plainFont (kEntryFontHeight);
    const auto headerFont = plainFont (kHeaderFontHeight);

    for (const auto& item : *items)
    {
        height += rowHeight (item);
        if (item.separator)
            continue;
        const auto textWidth = (item.header ? headerFont : entryFont).getStringWidthFloat (item.text);
        contentWidth = juce::jmax (contentWidth, (int)std::ceil (textWidth) + kTextSideSpace);
    }

    // Never negative, even for an area narrower than the margins.
    const int width = juce::jmax (0, juce::jmin (contentWidth, kMaxWidth, area.getWidth() - 8));
    const int areaRight = area.getRight();
    const int areaBottom = area.getBottom();

    // The menu opens to the right of the anchor when it fits with 3 px to spare. Otherwise it is
    // right-aligned 4 px inside the area.
    int x = anchor.x + width < areaRight - 3 ? anchor.x : areaRight - 4 - width;
    int y = 0;

    if (anchor.y + height < areaBottom - 3)
        y = anchor.y; // below the anchor
    else if (area.getY() + 3 < anchor.y - height)
        y = anchor.y - height; // above it
    else
    {
        // Fits neither way: sit on the area's bottom and step beside the anchor so the menu does
        // not hide the point it was opened from.
        y = areaBottom - 4 - height;
        // The menu moves 4 px to the right of the anchor if it fits there, or else to its left if
        // that fits. If neither fits, x stays as chosen above.
        if (anchor.x + width + 4 < areaRight - 3)
            x = anchor.x + 4;
        else if (area.getX() + 3 < anchor.x - 4 - width)
            x = anchor.x - 4 - width;
    }

    // The menu is pulled back 4 px inside the area's left and top edges. An oversized menu
    // therefore stays on screen from its top-left corner.
    x = juce::jmax (x, area.getX() + 4);
    y = juce::jmax (y, area.getY() + 4);
    setBounds (x, y, width, height);
}

void InlineMenu::activate (int id)
{
    // The result function runs last, on a menu that is already hidden and empty, so it may show
    // another menu.
    auto callback = onResult;
    dismiss();
    if (callback)
        callback (id);
}

void InlineMenu::rememberMouse (const juce::MouseEvent& e)
{
    // The position is stored in the parent's coordinates when there is a parent, and in the menu's
    // own coordinates otherwise.
    if (auto* parent = getParentComponent())
        lastMousePosition = parent->getLocalPoint (this, e.position).roundToInt();
    else
        lastMousePosition = e.getPosition();
}

//==============================================================================
void InlineMenu::mouseMove (const juce::MouseEvent& e)
{
    rememberMouse (e);
    setHighlight (rowAt (e.position));
}

void InlineMenu::mouseExit (const juce::MouseEvent&)
{
    if (highlightedRow != -1)
        setHighlight (-1);
}

// A choice is made on mouse release. A release outside the menu, or on a row that can't be chosen,
// does nothing.
void InlineMenu::mouseUp (const juce::MouseEvent& e)
{
    rememberMouse (e);

    const auto* items = currentItems();
    const int row = rowAt (e.position);
    if (items == nullptr || row < 0)
        return;

    const int id = (*items)[(size_t)row].id;
    // Ordinary ids end the menu. Page-link ids stay open and switch the page.
    if (id > firstPageId)
        activate (id);
    else
        openPage (pageOpenedBy (id));
}

void InlineMenu::paint (juce::Graphics& g)
{
    const auto* items = currentItems();
    if (items == nullptr)
        return;

    const auto& palette = Palette::get();
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth();

    g.setColour (palette.menuFill);
    g.fillRoundedRectangle (bounds, kCornerSize);
    g.setColour (palette.outline);
    // The 1.4 px outline is inset by half its width, so the whole stroke lies inside the rounded
    // fill.
    g.drawRoundedRectangle (bounds.getX() + 0.7f, bounds.getY() + 0.7f, juce::jmax (0.0f, w - 1.4f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.4f), kCornerSize, 1.4f);

    const auto entryFont = plainFont (kEntryFontHeight);
    const auto headerFont = plainFont (kHeaderFontHeight);
    // This is the width left for a row's text after the tick and arrow columns. It is never
    // negative.
    const int textWidth = juce::jmax (0, getWidth() - kTextSideSpace);
    int y = topInset;

    for (size_t i = 0; i < items->size(); ++i)
    {
        const auto& item = (*items)[i];
        const float fy = (float)y;

        if (item.separator)
        {
            g.setColour (palette.menuSeparator);
            // A separator is a 1 px line starting 3 px below its row's top, with 10 px of margin
            // on each side.
            g.fillRect (10.0f, fy + 3.0f, w - 20.0f, 1.0f);
        }
        else if (item.header)
        {
            g.setColour (palette.textSecondary);
            g.setFont (headerFont);
            g.drawText (item.text, kTextLeft, y, textWidth, headerHeight, juce::Justification::centredLeft, true);
        }
        else
        {
            if ((int)i == highlightedRow)
            {
                g.setColour (palette.menuHighlight);
                g.fillRect (2.0f, fy, w - 4.0f, (float)entryHeight);
            }

            g.setColour (item.enabled ? palette.textPrimary : palette.textDisabled);
            g.setFont (entryFont);
            g.drawText (item.text, kTextLeft, y, textWidth, entryHeight, juce::Justification::centredLeft, true);

            if (item.ticked)
            {
                juce::Path tick;
                // The tick is drawn in the column left of kTextLeft, from x 7 to 16, inside the
                // row's height.
                tick.startNewSubPath (7.0f, fy + 11.0f);
                tick.lineTo (10.5f, fy + 14.5f);
                tick.lineTo (16.0f, fy + 7.0f);
                g.setColour (palette.amberDark);
                g.strokePath (tick,
                              juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            }

            // Only a link to a later page gets the arrow. A link back to page 0 shows no arrow
            // when seen from a later page.
            if (pageOpenedBy (item.id) > currentPage)
            {
                juce::Path arrow;
                arrow.startNewSubPath (w - 13.5f, fy + 7.0f);
                arrow.lineTo (w - 9.0f, fy + 11.0f);
                arrow.lineTo (w - 13.5f, fy + 15.0f);
                g.setColour (palette.textSecondary);
                g.strokePath (arrow, juce::PathStrokeType (1.5f));
            }
        }

        y += rowHeight (item);
    }
}

bool InlineMenu::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        dismiss();
        return true;
    }

    const auto* items = currentItems();
    if (items == nullptr)
        return false;

    const int count = (int)items->size();
    auto selectable = [items] (int row) { return isSelectable ((*items)[(size_t)row]); };

    // Home goes to the first selectable row. If there is none, it sets -1 and clears the
    // highlight.
    if (key.isKeyCode (juce::KeyPress::homeKey))
    {
        int row = -1;
        for (int i = 0; i < count && row < 0; ++i)
            if (selectable (i))
                row = i;
        setHighlight (row);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::endKey))
    {
        for (int i = count; --i >= 0;)
            if (selectable (i))
            {
                setHighlight (i);
                break;
            }
        return true;
    }

    // With no highlight (-1), the search starts at row 0. At the last selectable row, the
    // highlight stays where it is.
    if (key.isKeyCode (juce::KeyPress::downKey))
    {
        for (int i = juce::jmax (0, highlightedRow + 1); i < count; ++i)
            if (selectable (i))
            {
                setHighlight (i);
                break;
            }
        return true;
    }

    // With no highlight, the start is jmin(-1, count) - 1 = -2, so Up does nothing until a row has
    // been highlighted.
    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        for (int i = juce::jmin (highlightedRow, count) - 1; i >= 0; --i)
            if (selectable (i))
            {
                setHighlight (i);
                break;
            }
        return true;
    }

    // Left always returns to page 0, whichever page is open. On page 0 it is not handled and
    // returns false.
    if (key.isKeyCode (juce::KeyPress::leftKey))
    {
        if (currentPage == 0)
            return false; // lets the key reach the parent
        openPage (0);
        return true;
    }

    const bool isReturn = key.isKeyCode (juce::KeyPress::returnKey);
    if ((isReturn || key.isKeyCode (juce::KeyPress::rightKey)) && juce::isPositiveAndBelow (highlightedRow, count))
    {
        const int id = (*items)[(size_t)highlightedRow].id;
        if (id <= firstPageId)
        {
            openPage (pageOpenedBy (id));
            return true;
        }
        // Right only opens pages. On an ordinary entry it returns false, and only Return chooses
        // the entry.
        if (!isReturn)
            return false;
        activate (id);
        return true;
    }

    return false;
}
