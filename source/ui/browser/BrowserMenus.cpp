// The browser's context menus (the preset menu of the preset list, the category menu of the folder
// list) and what a drag from either list carries. A menu captures the preset and folder it was
// opened on, so a bank that changes while it is open never redirects a choice to another file.

#include "KVBankBrowser.h"

#include "presets/PresetStore.h"
#include "shared/NameText.h"

namespace
{
// Preset menu ids.
enum FileMenuId
{
    // The choice callback in showFileMenu matches these ids; an id it does not list reaches the
    // default case and does nothing.
    fileLoad = 1,
    fileSaveHere = 2,
    fileRename = 3,
    fileDelete = 4,
    fileReveal = 5,
    fileStartupDefault = 6,
    fileEditDescription = 7,
    fileTags = 8
};

// Category menu ids.
enum CatMenuId
{
    // A numbering separate from the preset menu's, so the same number means different things in
    // the two menus; each callback compares only against its own enum.
    catNewFolder = 1,
    catRename = 2,
    catDelete = 3,
    catReveal = 4
};

// The single selected row, or -1 when none or several are selected.
int singleSelectedRow (const juce::SparseSet<int>& rows)
{
    // Counts every selected row across all ranges. For example, {4} gives a count of 1 and returns
    // 4, {2..4} gives 3 and returns -1, and an empty set gives 0 and returns -1.
    int count = 0;
    for (int i = 0; i < rows.getNumRanges(); ++i)
        count += rows.getRange (i).getLength();
    return count == 1 ? rows[0] : -1;
}
} // namespace

//==============================================================================
MenuItems KVBankBrowser::buildFileMenuItems (int row) const
{
    // Row items are enabled only for a real row; without one the header falls back to the view's
    // name or the current folder's name.
    const bool valid = juce::isPositiveAndBelow (row, presets.size());

    // Stays empty when no row was hit, the view is 0 and currentFolder is out of range.
    juce::String header;
    if (valid)
        header = presets.getReference (row).getFileNameWithoutExtension();
    else if (view == 1)
        header = "Favorites";
    else if (view == 2)
        header = "Search";
    else if (juce::isPositiveAndBelow (currentFolder, folders.size()))
        header = folders.getReference (currentFolder).getFileName();

    // "Save here..." is enabled only in view 0. The startup default and reveal items are always
    // enabled, whatever was clicked.
    return {
        InlineMenu::makeHeader (NameText::forDisplay (header)),
        InlineMenu::makeItem (fileLoad, "Load preset", valid),
        InlineMenu::makeSeparator(),
        InlineMenu::makeItem (fileSaveHere, "Save here...", view == 0),
        InlineMenu::makeItem (fileRename, "Rename...", valid),
        InlineMenu::makeItem (fileEditDescription, "Edit description and tags...", valid),
        InlineMenu::makeItem (fileTags, "Tags", valid),
        InlineMenu::makeItem (fileDelete, "Delete", valid),
        InlineMenu::makeSeparator(),
        InlineMenu::makeItem (fileStartupDefault, "Save these settings as the startup default"),
        InlineMenu::makeSeparator(),
        InlineMenu::makeItem (fileReveal, "Show in file manager"),
    };
}

void KVBankBrowser::showFileMenu (int row, const juce::MouseEvent& event)
{
    // The preset and folder are resolved now, at opening, and copied into the callback, so a later
    // change to the list cannot point a choice at another file.
    const bool rowHit = juce::isPositiveAndBelow (row, presets.size());
    const auto presetFile = rowHit ? presets[row] : juce::File();
    // In view 0 this is the current folder, or an empty File when currentFolder is out of range;
    // the other views use the bank root.
    const auto folder =
        view == 0 ? (juce::isPositiveAndBelow (currentFolder, folders.size()) ? folders[currentFolder] : juce::File())
                  : PresetStore::getBankRoot();

    // The choice can arrive after the browser is gone; the callback checks the safe pointer and
    // returns when it is null.
    juce::Component::SafePointer<KVBankBrowser> safe (this);
    showMenuAt (event, buildFileMenuItems (row),
                [safe, presetFile, folder, rowHit, event] (int id)
                {
                    auto* b = safe.getComponent();
                    if (b == nullptr)
                        return;

                    switch (id)
                    {
                    case fileLoad:
                    {
                        // Looks the captured file up again, because rows may have shifted while
                        // the menu was open. A preset still listed is loaded from its current row
                        // and the browser closes; otherwise the status says it was unreachable.
                        const int found = b->presets.indexOf (presetFile);
                        if (presetFile != juce::File() && found >= 0)
                            b->loadPresetAt (found, true);
                        else
                            b->showStatus (describeUnreachable (presetFile, "nothing was loaded"));
                        break;
                    }
                    case fileSaveHere:
                        b->doSave (true);
                        break;
                    case fileRename:
                        b->doRename();
                        break;
                    case fileEditDescription:
                        b->doEditMetadata();
                        break;
                    case fileTags:
                        // The tag menu opens at the point tagMenuAnchor recovers from the window's
                        // menu, not at the original right-click.
                        b->showTagMenu (presetFile, event.withNewPosition (b->tagMenuAnchor (event)));
                        break;
                    case fileDelete:
                        b->doDelete();
                        break;
                    case fileStartupDefault:
                        b->saveStartupDefault();
                        break;
                    case fileReveal:
                        // Reveals the preset when a row was hit, else the folder, which can be an
                        // empty File in view 0.
                        if (!revealInFileManager (rowHit ? presetFile : folder))
                            b->showStatus ("Could not open the file manager (xdg-open is missing or did not start).");
                        break;
                    default:
                        break;
                    }
                });
}

// Walks up the ancestors and stops at the first InlineMenu found among any ancestor's children.
// Its last mouse position is converted from that ancestor's coordinates into the event
// component's. Without such a menu, or without an event component, the event's own position is
// used.
juce::Point<int> KVBankBrowser::tagMenuAnchor (const juce::MouseEvent& event) const
{
    // The window's menu remembers where the "Tags" item was chosen; it is hidden by the time the
    // choice arrives here, so it is found among the enclosing components' children.
    for (auto* owner = getParentComponent(); owner != nullptr; owner = owner->getParentComponent())
        for (auto* child : owner->getChildren())
            if (auto* menu = dynamic_cast<InlineMenu*> (child))
            {
                if (event.eventComponent == nullptr)
                    return event.getPosition();
                return event.eventComponent->getLocalPoint (owner, menu->getLastMousePosition());
            }
    return event.getPosition();
}

//==============================================================================
MenuItems KVBankBrowser::buildCatMenuItems (int row) const
{
    // Rows 0 and 1 are the Favorites and Search views; they get only the bank reveal item.
    if (row == 0 || row == 1)
        return { InlineMenu::makeHeader (row == 0 ? "Favorites" : "Search"),
                 InlineMenu::makeItem (catReveal, "Show preset bank in file manager") };

    // Folder rows start at 3 and map to folders[row - 2]. Row 2 and any row past the folder list
    // fall through to the bank menu below.
    if (row >= 3 && row - 2 < folders.size())
    {
        const auto& folder = folders.getReference (row - 2);
        int presetCount = 0, otherCount = 0;
        // The preset count goes into the delete caption, e.g. 5 gives "Delete folder (5
        // presets)...".
        PresetStore::countFolderContents (folder, presetCount, otherCount);
        return {
            InlineMenu::makeHeader (NameText::forDisplay (folder.getFileName())),
            InlineMenu::makeItem (catNewFolder, "New folder..."),
            InlineMenu::makeItem (catRename, "Rename folder..."),
            InlineMenu::makeItem (catDelete, presetCount > 0
                                                 ? "Delete folder (" + juce::String (presetCount) + " presets)..."
                                                 : juce::String ("Delete folder...")),
            InlineMenu::makeSeparator(),
            InlineMenu::makeItem (catReveal, "Show in file manager"),
        };
    }

    return { InlineMenu::makeHeader ("Preset bank"), InlineMenu::makeItem (catNewFolder, "New folder..."),
             InlineMenu::makeSeparator(), InlineMenu::makeItem (catReveal, "Show in file manager") };
}

void KVBankBrowser::showCatMenu (int row, const juce::MouseEvent& event)
{
    // The same row classification as buildCatMenuItems, so the choice acts on what the menu
    // showed.
    const bool viewRow = row == 0 || row == 1;
    const bool folderRow = row >= 3 && row - 2 < folders.size();
    const auto folder = folderRow ? folders[row - 2] : juce::File();

    juce::Component::SafePointer<KVBankBrowser> safe (this);
    showMenuAt (event, buildCatMenuItems (row),
                [safe, folder, folderRow, viewRow] (int id)
                {
                    auto* b = safe.getComponent();
                    if (b == nullptr)
                        return;

                    // Reveal works from every row: folder rows open their folder, all others open
                    // the bank root.
                    if (id == catReveal)
                    {
                        if (!revealInFileManager (folderRow ? folder : PresetStore::getBankRoot()))
                            b->showStatus ("Could not open the file manager (xdg-open is missing or did not start).");
                    }
                    else if (viewRow)
                        return;
                    else if (id == catNewFolder)
                        b->doNewFolder();
                    else if (id == catRename && folderRow)
                        b->openRenameFolderPanel (folder);
                    else if (id == catDelete && folderRow)
                        b->deleteFolder (folder);
                });
}

//==============================================================================
juce::var KVBankBrowser::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // Only a single selected row describes a drag; several rows or none give -1, which fails the
    // range check and returns an empty var.
    const int row = singleSelectedRow (rows);
    if (!juce::isPositiveAndBelow (row, presets.size()))
        return {};
    // A preset drag carries the bare full path.
    return presets.getReference (row).getFullPathName();
}

juce::var KVBankBrowser::CatModel::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // A model with no browser attached describes nothing.
    if (browser == nullptr)
        return {};
    // The row maps to a folder index by subtracting 2. The < 1 test rejects rows 0 to 2, as well
    // as the -3 that a multiple selection produces.
    const int folderIndex = singleSelectedRow (rows) - 2;
    if (folderIndex < 1 || folderIndex >= browser->folders.size())
        return {};
    // The prefix tells a folder drag apart from a preset drag, which carries only a path.
    return CatListBox::folderDragPrefix + browser->folders.getReference (folderIndex).getFullPathName();
}
