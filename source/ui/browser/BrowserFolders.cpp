// The bank's folders: creating and renaming one from the save panel, moving one into another by a
// drop, and deleting one (with everything in it) into the user's Trash. Each checks the disk again
// first, never replaces anything, keeps every path inside the bank, and keeps the favourites, the
// processor's loaded-preset record and the browser's lists in step.

#include "KVBankBrowser.h"

#include "presets/MoveToTrash.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "shared/ExternalProgram.h"
#include "shared/NameText.h"

#include <cerrno>

namespace
{
// Wraps a name in straight double quotes for the status lines and the delete question.
juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

// Adds "s" unless n is exactly 1, so 0 gives "0 presets", 1 gives "1 preset" and 3 gives "3 other
// files".
juce::String plural (int n, const juce::String& word) { return juce::String (n) + " " + word + (n == 1 ? "" : "s"); }

// A folder that may receive a new folder or a moved one: the bank root or a folder inside it.
bool isBankPlace (const juce::File& folder)
{
    // The default File is refused first, so an unset parent never counts. The bank root is matched
    // by equality next to isInsideBank, which openRenameFolderPanel treats as not covering the
    // root itself.
    return folder != juce::File() && (folder == PresetStore::getBankRoot() || PresetStore::isInsideBank (folder));
}

// Shared by moveFolder whenever the dragged path or the drop destination no longer resolves to a
// place in the bank.
const juce::String kGoneNothingMoved { "That folder is no longer in the bank. Nothing was moved." };
} // namespace

//==============================================================================
juce::String KVBankBrowser::destinationText (int folderIndex) const
{
    // Index 0 of folders is the bank root (paintListBoxItem uses folders[0] as the root), so it is
    // named in words; every other index shows folderLabel's text in quotes.
    return folderIndex == 0 ? juce::String ("the top of the bank") : quoted (folderLabel (folderIndex));
}

juce::String KVBankBrowser::folderDeleteQuestion (const juce::String& name, int presetCount, int otherCount)
{
    auto question = "Move the folder " + quoted (name) + " to the Trash?";
    if (presetCount == 0 && otherCount == 0)
        return question + "\n\nIt is empty.";

    // Worked case: 2 presets and 1 other file give "It contains 2 presets and 1 other file, which
    // go with it." A total of exactly 1 item switches to "which goes with it".
    question << "\n\nIt contains " << plural (presetCount, "preset");
    if (otherCount > 0)
        question << " and " << plural (otherCount, "other file");
    question << (presetCount + otherCount == 1 ? ", which goes with it." : ", which go with it.");
    return question + " You can put them back from the Trash.";
}

// A directory is opened itself; for a file, its parent folder is opened instead. Returns false for
// the default File or a parent that is not a directory; otherwise it returns openWithDesktop's own
// result.
bool KVBankBrowser::revealInFileManager (const juce::File& item)
{
    if (item == juce::File())
        return false;
    if (item.isDirectory())
        return ExternalProgram::openWithDesktop (item.getFullPathName());
    const auto parent = item.getParentDirectory();
    return parent.isDirectory() && ExternalProgram::openWithDesktop (parent.getFullPathName());
}

void KVBankBrowser::showCreatedOrRenamed (const juce::File& folder)
{
    // Looked up after refreshAll, so the folder must already be in the rebuilt list. Index -1 (not
    // found) leaves the view alone. cats rows sit 2 below the matching folders index.
    const int folderIndex = indexOfFolder (folder);
    if (folderIndex < 0)
        return;
    showFolder (folderIndex);
    cats.selectRow (folderIndex + 2);
}

//==============================================================================
void KVBankBrowser::doNewFolder()
{
    // Only view 0, the folder view, has a current folder to put a new folder in; views 1 and 2 are
    // Favorites and Search, as the message says.
    if (view != 0)
    {
        showStatus (juce::String ("Pick a folder on the left first; ") + (view == 1 ? "Favorites" : "Search") +
                    " is a view, not a place a folder can go inside.");
        return;
    }

    // An out-of-range currentFolder gives the default File, whose path is empty.
    // createOrRenameFolder refuses any parent that is not an absolute path to a place in the bank.
    const auto parent =
        juce::isPositiveAndBelow (currentFolder, folders.size()) ? folders[currentFolder] : juce::File();
    SavePanelSetup setup;
    setup.mode = SavePanelMode::newFolder;
    setup.folderPath = parent.getFullPathName();
    setup.roleLine = "The new folder goes inside " + destinationText (currentFolder) +
                     ". Right-click a folder to create one inside that folder instead.";
    // Both folder panels run the same handler; it tells rename from create only by whether
    // renameFolderPath is empty.
    setup.onOk = [this] { createOrRenameFolder(); };
    openSavePanel (std::move (setup));
}

void KVBankBrowser::openRenameFolderPanel (const juce::File& folder)
{
    // Only folders strictly below the root can be renamed; the root itself is refused with a
    // status line and no panel.
    if (!PresetStore::isInsideBank (folder))
    {
        showStatus ("That is the preset bank itself, not a folder. Select a folder to rename it.");
        return;
    }

    SavePanelSetup setup;
    setup.mode = SavePanelMode::renameFolder;
    setup.folderPath = folder.getFullPathName();
    // The name is shown through NameText::forDisplay, and createOrRenameFolder compares against
    // the same display form to detect an unchanged name.
    setup.nameText = NameText::forDisplay (folder.getFileName());
    setup.roleLine = "Rename the folder. The presets inside keep their own names untouched.";
    setup.onOk = [this] { createOrRenameFolder(); };
    openSavePanel (std::move (setup));
}

// On every refusal it only shows a status line and leaves the panel open, so the user can correct
// the name; the panel closes only after success or an unchanged name.
void KVBankBrowser::createOrRenameFolder()
{
    // No other instance acts between the checks below and the change.
    const PresetStore::BankLock bankLock;

    const auto name = savePanel.nameEditor.getText().trim();
    // The selected preset is captured before anything moves, so after a rename the same preset can
    // be selected again at its new path.
    const int selectedRow = files.getSelectedRow();
    const auto rememberedPreset =
        juce::isPositiveAndBelow (selectedRow, presets.size()) ? presets[selectedRow] : juce::File();

    const bool renaming = renameFolderPath.isNotEmpty();
    // bankPlaceFromPath gives the default File for the root or for a path outside the bank; the
    // check below refuses that case when renaming.
    const auto folder = renaming ? PresetStore::bankPlaceFromPath (renameFolderPath) : juce::File();

    // Left as it was shown: nothing to do, even for a name new folders may not have (too long, a
    // character outside Unicode).
    if (folder != juce::File() && name == NameText::forDisplay (folder.getFileName()).trim())
    {
        closeSavePanel();
        return;
    }

    // An empty message means the name is acceptable; otherwise the message is capitalised and
    // shown, and nothing on disk changes.
    if (const auto message = PresetStore::validateName (name); message.isNotEmpty())
    {
        showStatus (capitalised (message));
        return;
    }

    // A rename keeps the folder's current parent, so it never moves the folder. A new folder needs
    // an absolute newFolderParent; anything else becomes the default File and is refused below.
    const auto parent =
        renaming ? folder.getParentDirectory()
                 : (juce::File::isAbsolutePath (newFolderParent) ? juce::File (newFolderParent) : juce::File());
    // An empty or foreign parent would put the folder at the file system's root or outside the bank.
    const auto target = (renaming && folder == juce::File()) || !isBankPlace (parent)
                            ? juce::File()
                            : PresetStore::childInBank (parent, name);
    // One refusal covers three cases: a rename whose folder did not resolve, a parent outside the
    // bank, and childInBank returning the default File.
    if (target == juce::File())
    {
        showStatus ("That folder is not inside the preset bank. Nothing was changed.");
        return;
    }

    if (renaming)
    {
        // A target equal to the folder itself is passed on to renameNoReplace; any other existing
        // entry with that name is refused before the disk is touched.
        if (target != folder && target.exists())
        {
            showStatus (quoted (name) + " already exists.");
            return;
        }
        // renameNoReplace fails rather than overwrite. EEXIST or ENOTEMPTY mean something took the
        // name between the check above and the rename, even under the bank lock.
        if (int error = 0; !PresetStore::renameNoReplace (folder, target, &error))
        {
            if (error == EEXIST || error == ENOTEMPTY)
                showStatus ("Could not rename that folder to " + quoted (name) +
                            ". Something took that name just now.");
            else
                showStatus ("Could not rename that folder to " + quoted (name) + ": " +
                            PresetStore::describeSystemError (error) + ".");
            return;
        }

        // The order matters: stars are rekeyed to the new paths, the old path is marked stale and
        // the loaded-preset record follows. renameFolderPath is then cleared so the next OK
        // creates a folder, and refreshAll rebuilds the lists before showCreatedOrRenamed looks up
        // the new index.
        juce::String favouritesMessage;
        PresetStore::rekeyFavourites (folder, target, favouritesMessage);
        addStaleFolder (folder);
        followLoadedPreset (folder, target);
        renameFolderPath.clear();
        closeSavePanel();
        refreshAll();

        showCreatedOrRenamed (target);
        // samePlaceUnder maps the remembered preset from the old folder to the new one. For
        // example, bank/Pads/x under a rename of Pads to Keys becomes bank/Keys/x. It gives the
        // default File when that preset was not in the folder.
        if (const auto moved = PresetStore::samePlaceUnder (rememberedPreset, folder, target); moved != juce::File())
            selectPresetRow (moved);

        // A failed favourites save does not undo the rename; it only adds a warning to the status.
        showStatus ("Folder renamed to " + quoted (name) + "." +
                    (favouritesMessage.isNotEmpty()
                         ? juce::String (" The stars inside DID NOT FOLLOW: the favorites list could not be saved.")
                         : juce::String()));
        return;
    }

    // An existing directory is refused here. A file of that name falls through, and
    // createFolderChain reports it as "a file has that name".
    if (target.isDirectory())
    {
        showStatus ("Folder " + quoted (name) + " already exists.");
        return;
    }
    // Success needs both a non-failed Result and a directory that is really there afterwards. The
    // reason given checks for a file in the way first, then the Result's message, then a generic
    // line.
    if (const auto made = PresetStore::createFolderChain (target); made.failed() || !target.isDirectory())
    {
        showStatus ("Could not create that folder: " +
                    (target.existsAsFile() ? juce::String ("a file has that name")
                     : made.failed()       ? made.getErrorMessage().toLowerCase()
                                           : juce::String ("the system gave no reason")) +
                    ".");
        return;
    }

    // The refresh comes first so that the new folder has an index when showCreatedOrRenamed looks
    // it up.
    closeSavePanel();
    refreshAll();
    showCreatedOrRenamed (target);
    showStatus ("Folder " + quoted (name) + " ready; Save will put presets in it.");
}

//==============================================================================
void KVBankBrowser::deleteFolder (const juce::File& requested)
{
    // The root and paths outside the bank both resolve to the default File here, and the folder is
    // refused before any question is asked.
    const auto folder = PresetStore::bankPlaceFromPath (requested.getFullPathName());
    if (folder == juce::File())
    {
        showStatus ("That is the preset bank itself, not a folder. Select a folder to delete it.");
        return;
    }

    const auto name = folder.getFileName();
    // A folder that vanished outside the browser is marked stale and the lists are refreshed so it
    // drops out; nothing is asked.
    if (!folder.isDirectory())
    {
        showStatus ("The folder " + quoted (name) +
                    " is gone (renamed, moved or deleted outside T46). Nothing was deleted.");
        addStaleFolder (folder);
        refreshAll();
        return;
    }

    askToDeleteFolder (folder, {});
}

// The counts taken here go into the question and are captured by the callback, which compares them
// again. lead is text put before the question when it is asked again.
void KVBankBrowser::askToDeleteFolder (const juce::File& folder, const juce::String& lead)
{
    const auto name = folder.getFileName();
    int presetCount = 0, otherCount = 0;
    PresetStore::countFolderContents (folder, presetCount, otherCount);

    confirm (
        lead + folderDeleteQuestion (name, presetCount, otherCount),
        [this, folder, name, presetCount, otherCount]
        {
            // The lock is taken only after the user agrees, so the recount and the move to the
            // Trash happen without another instance acting in between.
            const PresetStore::BankLock bankLock;
            // Marks the folder stale and opens its parent, falling back to index 0 (the root) when
            // the parent is not in the list.
            const auto showParent = [this, folder]
            {
                addStaleFolder (folder);
                currentFolder = juce::jmax (0, indexOfFolder (folder.getParentDirectory()));
                catsActive = false;
                refreshAll();
            };

            const auto gone = [&]
            {
                showStatus ("The folder " + quoted (name) +
                            " is gone (renamed, moved or deleted outside T46). It was NOT moved to the Trash, "
                            "and no stars were changed.");
                showParent();
            };

            if (!folder.isDirectory())
            {
                gone();
                return;
            }

            // Another instance or the file manager may have added or taken something since the
            // question: nothing goes to the Trash that the user was not asked about.
            int presetsNow = 0, othersNow = 0;
            PresetStore::countFolderContents (folder, presetsNow, othersNow);
            // If the counts differ, the user is asked again with the new numbers. For example, a
            // question about 3 presets becomes one about 4 if a preset was added. Nothing is
            // deleted on this pass.
            if (presetsNow != presetCount || othersNow != otherCount)
            {
                askToDeleteFolder (folder, "The folder " + quoted (name) +
                                               " changed on disk since you were asked (another instance, or the "
                                               "file manager).\n\n");
                return;
            }

            // Captures by copy, not by reference like gone, because it is handed to
            // offerDeleteForGood and may run after this callback returns. It clears the
            // loaded-preset record and the stars under the folder, then opens the parent.
            const auto afterDeleted = [this, folder, name, showParent] (const juce::String& done)
            {
                forgetLoadedPresetUnder (folder);

                juce::String favouritesMessage;
                PresetStore::removeFavouritesUnder (folder, favouritesMessage);

                showParent();
                showStatus ("Folder " + quoted (name) + done +
                            (favouritesMessage.isNotEmpty()
                                 ? juce::String (" Its stars are still listed: the favorites list could not be saved.")
                                 : juce::String()));
            };

            int error = 0;
            // Only Result::moved falls through to afterDeleted; every other case reports and
            // returns, except noTrash, which hands the follow-up to offerDeleteForGood.
            switch (PresetTrash::moveToTrash (folder, &error))
            {
            case PresetTrash::Result::moved:
                break;
            case PresetTrash::Result::missing:
                gone();
                return;
            case PresetTrash::Result::nameTooLong:
                showStatus ("Could not move that folder to the Trash: its name is too long for the Trash's "
                            "records. Rename it shorter, then delete it.");
                return;
            case PresetTrash::Result::noTrash:
                offerDeleteForGood (folder, {}, error, [afterDeleted] { afterDeleted (" deleted for good."); });
                return;
            case PresetTrash::Result::failed:
                showStatus ("Could not move that folder to the Trash: " + PresetStore::describeSystemError (error) +
                            ".");
                return;
            }

            afterDeleted (" moved to the Trash.");
        });
}

// path is the dragged folder and destinationIndex indexes folders as the drop saw it; both are
// checked again under the lock because the disk or the list may have changed since the drag began.
void KVBankBrowser::moveFolder (const juce::String& path, int destinationIndex)
{
    // No other instance acts between the checks below and the move.
    const PresetStore::BankLock bankLock;

    const auto folder = PresetStore::bankPlaceFromPath (path);
    if (folder == juce::File())
    {
        showStatus (kGoneNothingMoved);
        refreshAll();
        return;
    }

    const auto name = folder.getFileName();
    if (!folder.isDirectory())
    {
        showStatus ("The folder " + quoted (name) +
                    " is gone (renamed, moved or deleted outside T46). Nothing was moved.");
        addStaleFolder (folder);
        refreshAll();
        return;
    }

    // The list may have been rebuilt since the drop, so the index is bounds-checked before folders
    // is read.
    if (!juce::isPositiveAndBelow (destinationIndex, folders.size()))
    {
        showStatus (kGoneNothingMoved);
        refreshAll();
        return;
    }

    const auto destination = folders[destinationIndex];
    const auto where = destinationText (destinationIndex);

    // Whole path components: "Pad" does not lie inside "Pa".
    if (PresetStore::liesWithin (destination, folder))
    {
        showStatus ("Cannot move " + quoted (name) + " inside itself.");
        return;
    }

    // Dropping a folder on its own parent is a no-op and is reported as one.
    if (folder.getParentDirectory() == destination)
    {
        showStatus (quoted (name) + " is already in " + where + ".");
        return;
    }

    const auto target = isBankPlace (destination) ? PresetStore::childInBank (destination, name) : juce::File();
    if (target == juce::File())
    {
        showStatus (kGoneNothingMoved);
        refreshAll();
        return;
    }
    // juce::File::exists follows links, so a dangling symbolic link with that name would pass it;
    // isSymbolicLink catches that case too.
    if (target.exists() || target.isSymbolicLink())
    {
        showStatus (where + " already has a folder called " + quoted (name) +
                    ". Rename one of them first; nothing was moved.");
        return;
    }

    if (int error = 0; !PresetStore::renameNoReplace (folder, target, &error))
    {
        if (error == EEXIST || error == ENOTEMPTY)
            showStatus ("Could not move folder " + quoted (name) + " to " + where +
                        ". Something took that name just now. Nothing was moved.");
        else
            showStatus ("Could not move folder " + quoted (name) + " to " + where + ": " +
                        PresetStore::describeSystemError (error) + ". Nothing was moved.");
        return;
    }

    // Runs only after a successful rename. A negative starsMoved counts the stars that could not
    // be rekeyed; for example, -2 adds " 2 star(s) inside DID NOT FOLLOW...".
    followLoadedPreset (folder, target);

    juce::String favouritesMessage;
    const int starsMoved = PresetStore::rekeyFavourites (folder, target, favouritesMessage);

    addStaleFolder (folder);
    // The destination becomes the current folder before the refresh, so the browser opens where
    // the folder landed.
    currentFolder = destinationIndex;
    refreshAll();

    juce::String notes;
    if (starsMoved < 0)
        notes << " " << -starsMoved
              << " star(s) inside DID NOT FOLLOW: the destination folder's name holds a character the favorites "
                 "list cannot store. Rename it and star them again.";
    if (favouritesMessage.isNotEmpty())
        notes << " The stars inside DID NOT FOLLOW: the favorites list could not be saved.";
    showStatus ("Moved folder " + quoted (name) + " to " + where + ", with everything in it." + notes);
}
