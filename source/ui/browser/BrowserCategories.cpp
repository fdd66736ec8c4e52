// The category list (Favorites, Search and the bank's folders), the Favorites view, the info of
// the selected preset and the hover information the timer keeps up to date.

#include "KVBankBrowser.h"

#include "BrowserFonts.h"
#include "presets/PresetStore.h"
#include "shared/NameText.h"
#include "shared/ProcessorSnapshot.h"
#include "ui/controls/Glyphs.h"
#include "ui/controls/Palette.h"
#include "ui/controls/TooltipsEnabled.h"

#include <cmath>

namespace
{
// The escapes are UTF-8 bytes decoded by fromUTF8; the wide separator carries two spaces on each
// side instead of one.
const juce::String kMiddleDot = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::String kWideDot = juce::String::fromUTF8 ("  \xc2\xb7  ");
const juce::String kStar = juce::String::fromUTF8 ("\xe2\x98\x85");

// Help texts of the browser's controls.
namespace help
{
    // These texts are shown by updateHoverInfoAt only when helpTextsShown() is true and the
    // pointer is over the matching visible control, not over a preset row.
    const juce::String cats {
        "Click a folder to show its presets. Drag a preset onto a folder to move it. Right-click to "
        "add, rename, or delete."
    };
    const juce::String filesFavourites { "Starred presets from across the bank. Click a preset's star to unstar it." };
    const juce::String filesSearch { "Presets matching every word you typed. Click to load; double-click to load and "
                                     "close." };
    const juce::String filesFolder { "Click to load; double-click to load and close. Click the star to add a favorite. "
                                     "Right-click for more." };
    const juce::String newFolder { "Creates a folder inside the selected folder." };
    const juce::String save { "Overwrites the preset you loaded, in its own folder, keeping its name and description. "
                              "Nothing loaded? Use SAVE AS." };
    const juce::String saveAs {
        "Names a new preset. Saved from MID/SIDE/L/R it becomes a ROLE preset: it restores that "
        "mode on load, gets the mode appended to its name, and seeds the description."
    };
    const juce::String renameFolder {
        "Renames the FOLDER highlighted on the left, because that is what you clicked last. "
        "The presets inside keep their own names untouched."
    };
    const juce::String renamePreset {
        "Renames the selected preset and re-edits its description. The role suffix is kept "
        "correct automatically. Click a folder on the left first if you mean to rename the "
        "folder."
    };
    const juce::String deleteFolder { "Moves the selected folder and everything in it to the Trash." };
    const juce::String deletePreset { "Moves the selected preset to the Trash." };
    const juce::String close { "Closes the browser. Nothing is saved or discarded by closing." };
    const juce::String search {
        "Search names, folders, descriptions, and tags. Start a word with # to search tags only."
    };
    const juce::String tags { "Add or remove tags for this preset. Choose New tag... to create one." };
    const juce::String star { "While lit, search results are restricted to favorites. It stacks with the search box; "
                              "nothing else does." };
} // namespace help

// Truncated to whole seconds, so 1,234,567 ms becomes 1,234,000. The index entry check and the
// info cache in updateHoverInfoAt both compare against this value.
juce::int64 modTimeMs (const juce::File& file)
{
    return (file.getLastModificationTime().toMilliseconds() / 1000) * 1000;
}
} // namespace

//==============================================================================
int KVBankBrowser::CatModel::getNumRows() { return browser != nullptr ? browser->folders.size() + 2 : 0; }

// Row 0 is Favorites and row 1 is Search. Row 2 onward maps to folders[row - 2], whose entry 0 is
// the bank root, so getNumRows is folders.size() + 2. Rows outside that range get a default
// RowLook.
KVBankBrowser::CatModel::RowLook KVBankBrowser::CatModel::rowLook (int row, int h, bool selected) const
{
    RowLook look;
    if (browser == nullptr || row < 0 || row >= browser->folders.size() + 2)
        return look;

    const auto& b = *browser;
    const auto& pal = Palette::get();
    const float fh = static_cast<float> (h);
    // The indent scales with row height: for h = 25 the text starts at 10 pixels.
    look.textX = juce::roundToInt (0.4f * fh);

    if (row == 0)
    {
        look.text = kStar + "  Favorites (" + juce::String (b.favouriteKeys.size()) + ")";
        look.colour = pal.amberDark;
    }
    else if (row == 1)
    {
        look.text =
            juce::String::charToString (Glyphs::search) +
            (b.view == 2 ? "  Search (" + juce::String (b.matchCount) + ")" : juce::String ("  Search (type above)"));
        look.colour = b.view == 2 ? pal.amberDark : pal.textSecondary;
    }
    else if (row == 2)
    {
        look.text = "All / root";
        look.colour = selected ? pal.textPrimary : pal.textSecondary;
    }
    else
    {
        look.text = NameText::forDisplay (b.folders.getReference (row - 2).getFileName());
        // Each folder level adds roundToInt(0.55 * h): with h = 25 that is 14, so a folder two
        // levels below the root starts at 10 + 28 = 38.
        look.textX += b.folderDepth (row - 2) * juce::roundToInt (0.55f * fh);
        look.colour = selected ? pal.textPrimary : pal.textSecondary;
    }
    return look;
}

// The selection fill is drawn first. A drag's drop target is then painted over it with a stronger
// fill and an outline, so the drop target stays visible even on the selected row.
void KVBankBrowser::CatModel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (browser == nullptr || row < 0 || row >= browser->folders.size() + 2)
        return;

    const auto& pal = Palette::get();
    const float fh = static_cast<float> (h);

    if (selected)
    {
        g.setColour (pal.selectionFill);
        g.fillRect (0, 0, w, h);
    }
    if (browser->dropTargetRow == row)
    {
        g.setColour (pal.selectionFillStrong);
        g.fillRect (0, 0, w, h);
        g.setColour (pal.amberDark);
        // The outline is at least one pixel thick. For h = 20 it is roundToInt(2.0) = 2.
        g.drawRect (0, 0, w, h, juce::jmax (1, juce::roundToInt (0.1f * fh)));
    }

    const auto look = rowLook (row, h, selected);
    const auto font = selected ? BrowserFonts::bold (0.6f * fh) : BrowserFonts::plain (0.6f * fh);
    // The right margin is 0.2 of the row height. The text width is clamped at zero so a very
    // narrow list gives an empty box rather than a negative one.
    const int right = w - juce::roundToInt (0.2f * fh);

    // The Search row's mark has no glyph in the typeface; the helper draws it as a path.
    g.setColour (look.colour);
    g.setFont (font);
    Glyphs::drawText (g, look.text,
                      juce::Rectangle<int> (look.textX, 0, juce::jmax (0, right - look.textX), h).toFloat(),
                      juce::Justification::centredLeft, true);
}

void KVBankBrowser::CatModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (browser != nullptr)
        browser->categoryClicked (row, e);
}

// A right-click on the empty area below the rows opens the category menu with row -1.
void KVBankBrowser::CatModel::backgroundClicked (const juce::MouseEvent& e)
{
    if (browser != nullptr && e.mods.isRightButtonDown())
        browser->showCatMenu (-1, e);
}

// The release that ends a long press is ignored here. Setting catsActive makes the rename and
// delete help texts speak of the folder. Row 1 only focuses the search box. Clicking the folder
// already shown in folder view neither re-shows it nor clears the search. The row is selected
// before any right-click menu opens.
void KVBankBrowser::categoryClicked (int row, const juce::MouseEvent& e)
{
    if (isReleaseOfLongPress (catsHold, e))
        return;

    catsActive = true;
    if (row == 0)
        refreshFavourites();
    else if (row == 1)
    {
        if (search.isShowing())
            search.grabKeyboardFocus();
    }
    else if (row >= 2 && !(view == 0 && currentFolder == row - 2))
    {
        showFolder (row - 2);
        clearSearch();
    }

    cats.selectRow (row);
    if (e.mods.isRightButtonDown())
        showCatMenu (row, e);
}

//==============================================================================
void KVBankBrowser::refreshFavourites()
{
    // Switching to the Favorites view replaces the whole list, so the old selection and its info
    // line no longer apply and are cleared.
    view = 1;
    presets = PresetStore::getFavouriteFiles();
    files.updateContent();
    files.deselectAllRows();
    files.repaint();
    selectedInfo.clear();
    repaint();
}

// The label is the path below the root, with each separator replaced by kMiddleDot. Index 0, which
// is the root, and any out-of-range index both give "All / root".
juce::String KVBankBrowser::folderLabel (int i) const
{
    if (i > 0 && i < folders.size())
        return NameText::forDisplay (folders.getReference (i)
                                         .getRelativePathFrom (folders.getReference (0))
                                         .replace (juce::File::getSeparatorString(), kMiddleDot));
    return "All / root";
}

int KVBankBrowser::folderDepth (int i) const
{
    // Depth counts the path components below the root: root/A/B gives 2. The root itself and
    // out-of-range indices give 0.
    if (i > 0 && i < folders.size())
        return juce::StringArray::fromTokens (folders.getReference (i).getRelativePathFrom (folders.getReference (0)),
                                              juce::File::getSeparatorString(), {})
            .size();
    return 0;
}

int KVBankBrowser::indexOfFolder (const juce::File& folder) const
{
    // A default File returns -1 without being searched for.
    return folder == juce::File() ? -1 : folders.indexOf (folder);
}

//==============================================================================
juce::String KVBankBrowser::presetInfoSuffix (const juce::StringArray& tags, const juce::String& note)
{
    // With tags {"warm", "bass"} and an empty note this gives kWideDot + "warm, bass" + "  (no
    // description)". With no tags the leading separator is omitted.
    juce::String text;
    if (!tags.isEmpty())
        text << kWideDot << tags.joinIntoString (", ");
    text << (note.isNotEmpty() ? kWideDot + note : juce::String ("  (no description)"));
    return text;
}

// Reads the preset from disk rather than the index, so the info line reflects the file as it is
// now. Load failure shows "(unreadable preset)".
void KVBankBrowser::showPresetInfo (int row)
{
    if (!juce::isPositiveAndBelow (row, presets.size()))
        selectedInfo.clear();
    else
    {
        ProcessorSnapshot snapshot;
        if (!PresetStore::loadPreset (presets.getReference (row), snapshot))
            selectedInfo = "(unreadable preset)";
        else
        {
            auto text = snapshot.note;
            if (snapshot.hasChannelMode)
            {
                const auto word = PresetStore::modeWord (snapshot.channelMode);
                // A role preset's description may already open with the seeded "Saved in <mode>
                // mode." sentence. In that case the role prefix is not added again.
                if (!text.startsWith ("Saved in " + word + " mode."))
                    text = "[role: " + word + "]  " + text;
            }
            if (!snapshot.tags.isEmpty())
                text = snapshot.tags.joinIntoString (", ") + kWideDot + text;
            selectedInfo = text;
        }
    }
    repaint();
}

void KVBankBrowser::toggleStar (int row)
{
    if (!juce::isPositiveAndBelow (row, presets.size()))
        return;

    const auto file = presets[row];
    // A file that no longer exists gets no star change. markStale raises bankGeneration, so a walk
    // already in flight cannot count as current, and isStale keeps reporting the path until a
    // current walk's index clears the set. refreshAll then re-reads the lists.
    if (!file.existsAsFile())
    {
        // Another instance deleted or moved it since the list was read: no star for a file gone.
        showStatus ("\"" + file.getFileNameWithoutExtension() +
                    "\" is gone (deleted or moved outside T46). Its star was not changed.");
        markStale (file);
        refreshAll();
        return;
    }

    juce::String message;
    PresetStore::FavouriteKeys listNow;
    const bool starred = PresetStore::toggleFavourite (file, message, &listNow);
    // Any message from toggleFavourite is shown in place of the star confirmation, and
    // favouriteKeys keeps its previous value.
    if (message.isNotEmpty())
    {
        showStatus (message);
        return;
    }

    // The stars of presets an entry spelled otherwise stands for stay shown (this click removed the
    // entries it un-starred, and with them their places).
    listNow.keepPlacesStarredOtherwise (favouriteKeys);
    favouriteKeys = std::move (listNow);
    // In folder view only this row's star changes. In Favorites or Search the list's contents may
    // change, so the view is rebuilt later.
    if (view != 0)
        rebuildViewLater();
    else
        files.repaintRow (row);
    cats.repaint();
    showStatus ("\"" + file.getFileNameWithoutExtension() + (starred ? "\" starred." : "\" un-starred."));
}

//==============================================================================
void KVBankBrowser::updateHoverInfo()
{
    // When the pointer is outside the browser, (-1, -1) lies over no control, so the hover text
    // becomes empty.
    updateHoverInfoAt (isMouseOver (true) ? getMouseXYRelative() : juce::Point<int> (-1, -1));
}

void KVBankBrowser::updateHoverInfoAt (juce::Point<int> p)
{
    juce::String text;
    const auto over = [p] (const juce::Component& c) { return c.isVisible() && c.getBounds().contains (p); };

    int row = -1;
    if (over (files))
    {
        // The row lookup needs coordinates relative to the list, not to the browser.
        const auto inList = p - files.getPosition();
        row = files.getRowContainingPosition (inList.x, inList.y);
    }

    if (juce::isPositiveAndBelow (row, presets.size()))
    {
        const auto& file = presets.getReference (row);
        const auto path = file.getFullPathName();
        const auto mtime = modTimeMs (file);
        juce::String info;

        // Lookup order: first the walk's index entry, if it was read and its modification time
        // still matches; then the per-path cache, under the same time check; otherwise the file is
        // loaded and the result cached. A preset rewritten since the walk is therefore read again
        // rather than shown stale.
        const BankIndex::Entry* entry = index != nullptr ? index->find (path) : nullptr;
        if (entry != nullptr && entry->wasRead() && entry->mtime == mtime)
            info = entry->isValidPreset() ? presetInfoSuffix (entry->tags, entry->note)
                                          : juce::String ("  (unreadable preset)");
        else if (const auto cached = infoCache.find (path); cached != infoCache.end() && cached->second.first == mtime)
            info = cached->second.second;
        else
        {
            ProcessorSnapshot snapshot;
            info = PresetStore::loadPreset (file, snapshot) ? presetInfoSuffix (snapshot.tags, snapshot.note)
                                                            : juce::String ("  (unreadable preset)");
            infoCache[path] = { mtime, info };
        }
        text = NameText::forDisplay (file.getFileNameWithoutExtension()) + info;
    }
    else if (helpTextsShown())
    {
        if (over (cats))
            text = help::cats;
        else if (over (files))
            text = view == 1 ? help::filesFavourites : (view == 2 ? help::filesSearch : help::filesFolder);
        else if (over (newFolderButton))
            text = help::newFolder;
        else if (over (saveButton))
            text = help::save;
        else if (over (saveAsButton))
            text = help::saveAs;
        else if (over (renameButton))
            text = catsActive ? help::renameFolder : help::renamePreset;
        else if (over (deleteButton))
            text = catsActive ? help::deleteFolder : help::deletePreset;
        else if (over (closeButton))
            text = help::close;
        else if (over (search))
            text = help::search;
        else if (over (tagsButton))
            text = help::tags;
        else if (over (starButton))
            text = help::star;
    }

    // The timer calls this on every tick, so the browser repaints only when the text actually
    // changes.
    if (text != hoverInfo)
    {
        hoverInfo = text;
        repaint();
    }
}
