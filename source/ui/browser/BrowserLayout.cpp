// Where the browser's children sit, how the browser paints its frame, info strip and preset rows,
// and the small services other parts of the browser call for menus and deferred rebuilds.

#include "KVBankBrowser.h"

#include "BrowserFonts.h"
#include "presets/PresetStore.h"
#include "shared/NameText.h"
#include "ui/controls/Palette.h"

#include <cmath>

namespace
{
// Turns design units into whole pixels at scale s; for example, 22 units at scale 1.5 give 33.
int scaled (float units, float s) { return juce::roundToInt (units * s); }

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
} // namespace

// The top row is cut from right to left: match label, then a square star button as tall as the
// row, then tags, with search taking what is left. The bottom is cut as buttons, gap, info strip
// and gap, and the two lists share the rest, cats at a fixed 190 units.
void KVBankBrowser::resized()
{
    const float s = scale();
    const int w = getWidth(), h = getHeight();

    auto area = getLocalBounds().reduced (scaled (10, s));
    auto top = area.removeFromTop (scaled (22, s));
    area.removeFromTop (scaled (6, s));

    matchLabel.setBounds (top.removeFromRight (scaled (90, s)));
    top.removeFromRight (scaled (8, s));
    starButton.setBounds (top.removeFromRight (top.getHeight()));
    top.removeFromRight (scaled (8, s));
    tagsButton.setBounds (top.removeFromRight (scaled (90, s)));
    top.removeFromRight (scaled (8, s));
    search.setBounds (top);

    search.setFont (BrowserFonts::plain (15.0f * s));
    matchLabel.setFont (BrowserFonts::plain (10.0f * s));

    auto bottomRow = area.removeFromBottom (scaled (24, s));
    area.removeFromBottom (scaled (6, s));
    area.removeFromBottom (scaled (38, s)); // the info strip, painted only
    area.removeFromBottom (scaled (6, s));

    auto lists = area;
    cats.setBounds (lists.removeFromLeft (scaled (190, s)));
    lists.removeFromLeft (scaled (8, s));
    files.setBounds (lists);
    // jmax keeps the row height at least 1 pixel when scale is tiny.
    cats.setRowHeight (juce::jmax (1, scaled (24, s)));
    files.setRowHeight (juce::jmax (1, scaled (24, s)));

    auto buttons = actionButtons();
    const int n = static_cast<int> (buttons.size());
    const int gap = scaled (6, s);
    // Equal shares, with any leftover pixels left at the right. For example, a 400-pixel row with
    // 4 buttons and gap 6 gives (400 - 18) / 4 = 95 each.
    const int each = juce::jmax (0, (bottomRow.getWidth() - (n - 1) * gap) / n);
    for (int i = 0; i < n; ++i)
    {
        buttons[static_cast<size_t> (i)]->setBounds (bottomRow.removeFromLeft (each));
        bottomRow.removeFromLeft (gap);
    }

    // The save panel is inset by a sixth of the width and an eighth of the height on each side.
    // The warning panel is 80% by 40% of the browser, placed at 10% across and 30% down.
    savePanel.setBounds (getLocalBounds().reduced (w / 6, h / 8));
    warningPanel.setBounds (
        juce::roundToInt (0.1f * static_cast<float> (w)), juce::roundToInt (0.3f * static_cast<float> (h)),
        juce::roundToInt (0.8f * static_cast<float> (w)), juce::roundToInt (0.4f * static_cast<float> (h)));
}

// Must mirror resized: the 30 units removed here are its 24-unit button row plus the 6-unit gap,
// and 38 is the strip height. Changing one without the other moves the painted strip off its slot.
juce::Rectangle<int> KVBankBrowser::infoStripBounds() const
{
    const float s = scale();
    auto area = getLocalBounds().reduced (scaled (10, s));
    area.removeFromBottom (scaled (30, s)); // the button row and its gap
    return area.removeFromBottom (scaled (38, s));
}

void KVBankBrowser::paint (juce::Graphics& g)
{
    const auto& pal = Palette::get();
    const float s = scale();
    const auto r = getLocalBounds().toFloat();

    g.setColour (pal.browserFill);
    g.fillRoundedRectangle (r, 8.0f * s);
    g.setColour (pal.outline);
    g.drawRoundedRectangle (r, 8.0f * s, 1.4f * s);

    const auto strip = infoStripBounds();
    g.setColour (pal.deepFill);
    g.fillRoundedRectangle (strip.toFloat(), 4.0f * s);

    g.setColour (pal.gold);
    g.setFont (BrowserFonts::plain (15.0f * s));
    // Wraps to at most two lines inside the strip's inner padding.
    g.drawFittedText (infoStripText(), strip.reduced (scaled (10, s), scaled (4, s)), juce::Justification::centredLeft,
                      2);
}

// The status line wins over the hover information, which wins over the selected preset's info.
juce::String KVBankBrowser::infoStripText() const
{
    // A status counts only while statusExpiry is non-zero; leftover statusText with expiry 0 is
    // ignored.
    if (statusExpiry != 0 && statusText.isNotEmpty())
        return statusText;
    if (hoverInfo.isNotEmpty())
        return hoverInfo;
    if (selectedInfo.isNotEmpty())
        return selectedInfo;
    return defaultInfoText();
}

juce::String KVBankBrowser::defaultInfoText() const
{
    // Only the folder view reports unshowable names; for example, 1 gives "1 name in this folder
    // cannot be shown ... Rename it ... to see it here."
    if (view == 0 && namesNotShown > 0)
        return juce::String (namesNotShown) + (namesNotShown == 1 ? " name" : " names") +
               " in this folder cannot be shown: not valid UTF-8 (made on another system?). Rename " +
               (namesNotShown == 1 ? "it" : "them") + " in your file manager to see " +
               (namesNotShown == 1 ? "it" : "them") + " here.";
    // Folder view with no hidden names, and Favorites (view 1), get the general hint; only view 2,
    // Search, reports match counts.
    if (view != 2)
        return "hover a preset to read what it does. Click loads; double-click loads and closes.";

    const auto q = quoted (search.getText().trim());
    const int m = matchCount;
    // A null index means the first reading pass has not finished, so no counts exist yet.
    if (index == nullptr)
        return "still reading the bank - " + q + " will be answered as soon as the first pass finishes.";

    const int unread = index->unreadCount;
    const int total = static_cast<int> (index->entries.size());
    // More matches than kMaxSearchRows means the list is capped, so the text asks for a narrower
    // search.
    if (m > kMaxSearchRows)
        return "showing the first " + juce::String (kMaxSearchRows) + " of " + juce::String (m) +
               " matches - type another word.";
    if (m >= 1)
    {
        auto text = juce::String (m) + " match" + (m != 1 ? "es" : "") + " for " + q +
                    " - the folder each one lives in is on the right.";
        if (unread > 0)
            text << " Still reading " << unread << " presets.";
        return text;
    }
    if (unread > 0)
        return "no match yet for " + q + " - still reading " + juce::String (unread) + " of " + juce::String (total) +
               " presets.";

    auto text = "nothing matches " + q + ". Descriptions and tags are searched too; type #tag to search tags only.";
    if (favouritesOnly)
        text << " The star is lit, so only favorites were considered.";
    return text;
}

// Rows out of range, and presets with no favourite key, are never starred.
bool KVBankBrowser::isFavouriteRow (int row) const
{
    if (!juce::isPositiveAndBelow (row, presets.size()))
        return false;
    const auto key = PresetStore::favouriteKeyFor (presets.getReference (row));
    return key.isNotEmpty() && favouriteKeys.starsPlace (key);
}

void KVBankBrowser::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (!juce::isPositiveAndBelow (row, presets.size()))
        return;

    const auto& pal = Palette::get();
    const auto& file = presets.getReference (row);
    // A name from disk may hold characters that cannot be drawn (control characters, a broken
    // encoding): they show as U+FFFD.
    const auto name = NameText::forDisplay (file.getFileNameWithoutExtension());
    const float fh = static_cast<float> (h);

    if (selected)
    {
        g.setColour (pal.selectionFill);
        g.fillRect (0, 0, w, h);
    }

    // For example, h = 24 gives pad 3 and side 18. The star square never goes below 12 pixels,
    // even in very short rows.
    const int pad = juce::jmax (2, h / 8);
    const int side = juce::jmax (12, h - 2 * pad);

    const bool fav = isFavouriteRow (row);
    g.setColour (fav ? pal.amberDark : pal.textSecondary);
    g.setFont (BrowserFonts::plain (0.95f * static_cast<float> (side)));
    g.drawFittedText (juce::String::fromUTF8 (fav ? "\xe2\x98\x85" : "\xe2\x98\x86"), pad, pad, side, side,
                      juce::Justification::centred, 1);

    const int x0 = pad + side + juce::roundToInt (0.3f * fh);
    const int margin = juce::roundToInt (0.2f * fh);
    int available = juce::jmax (0, w - x0 - margin);

    // Outside the folder view, rows come from many folders, so each row gets a right-aligned tag.
    // The tag is "root" for the bank root; otherwise it is the path from the root with separators
    // replaced by the divider string.
    if (view != 0 && !folders.isEmpty())
    {
        const auto folder = file.getParentDirectory();
        const auto& root = folders.getReference (0);
        const auto tag = folder == root ? juce::String ("root")
                                        : NameText::forDisplay (folder.getRelativePathFrom (root).replace (
                                              juce::File::getSeparatorString(), juce::String::fromUTF8 (" \xc2\xb7 ")));
        const auto tagFont = BrowserFonts::plain (0.5f * fh);
        // The tag width is its text width plus 0.4h of padding, capped at half the free width so
        // the name keeps the rest. For example, h = 24, 200 free and text 150 give min(160, 100) =
        // 100.
        const int t =
            juce::jmin (static_cast<int> (std::ceil (tagFont.getStringWidthFloat (tag))) + juce::roundToInt (0.4f * fh),
                        available / 2);
        g.setColour (pal.textSecondary);
        g.setFont (tagFont);
        g.drawText (tag, w - margin - t, 0, t, h, juce::Justification::centredRight, true);
        available -= t;
    }

    g.setColour (pal.textPrimary);
    g.setFont (BrowserFonts::plain (0.6f * fh));
    g.drawText (name, x0, 0, available, h, juce::Justification::centredLeft, true);
}

// showMenu is an optional callback; while it is unset, no menu appears and onResult is never
// called.
void KVBankBrowser::showMenuAt (const juce::MouseEvent& event, MenuItems items, std::function<void (int)> onResult)
{
    if (showMenu)
        showMenu (event.eventComponent, event.getPosition(), std::move (items), std::move (onResult));
}

// The rebuild is deferred to the message thread. The SafePointer makes the call do nothing if the
// browser is deleted first, and the folder view is skipped because it has nothing to rebuild here.
void KVBankBrowser::rebuildViewLater()
{
    juce::Component::SafePointer<KVBankBrowser> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            auto* b = safe.getComponent();
            if (b == nullptr || b->view == 0)
                return;
            if (b->view == 1)
                b->refreshFavourites();
            else
                b->runSearch();
            b->files.updateContent();
            b->files.repaint();
            b->cats.repaint();
        });
}
