// Renaming a preset, moving it into another folder and deleting it into the user's Trash. Each
// checks the disk again first, never replaces anything, and keeps the favourites, the processor's
// loaded-preset record and the browser's lists in step with the file.

#include "KVBankBrowser.h"

#include "presets/MoveToTrash.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "shared/NameText.h"

namespace
{
juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
} // namespace

//==============================================================================
bool KVBankBrowser::followLoadedPreset (const juce::File& oldPlace, const juce::File& newPlace)
{
    const juce::ScopedLock sl (processor.stateLock);
    ProcessorView processorView (processor);
    auto record = processorView.getLoadedPreset();

    // Compared and rebuilt on the paths' bytes: the relative part is appended, never parsed, so a
    // name in it that begins with '~' stays a name in the bank.
    const auto followed =
        record.file == juce::File() ? juce::File() : PresetStore::samePlaceUnder (record.file, oldPlace, newPlace);
    if (followed == juce::File())
        return false;
    record.file = followed;

    record.missingFile = juce::File();
    record.missingName.clear();
    processorView.setLoadedPreset (record);
    return true;
}

bool KVBankBrowser::forgetLoadedPresetUnder (const juce::File& place)
{
    const juce::ScopedLock sl (processor.stateLock);
    ProcessorView processorView (processor);
    auto record = processorView.getLoadedPreset();
    if (!PresetStore::liesWithin (record.file, place))
        return false;

    record.file = juce::File();
    record.modTime = 0;
    record.missingFile = juce::File();
    record.missingName.clear();
    processorView.setLoadedPreset (record); // the name stays: the bar keeps showing what is loaded
    return true;
}

//==============================================================================
void KVBankBrowser::doRename()
{
    const int row = files.getSelectedRow();
    if (!juce::isPositiveAndBelow (row, presets.size()))
    {
        if (!catsActive)
            showStatus ("Select a preset to rename, or pick a folder on the left.");
        else if (view != 0)
            showStatus (juce::String (view == 1 ? "Favorites" : "Search") +
                        " is a view, not a folder. Click a preset to rename it, or pick a folder on the left.");
        else if (currentFolder > 0 && currentFolder < folders.size())
            openRenameFolderPanel (folders[currentFolder]);
        else
            showStatus ("That is the preset bank itself, not a folder. Select a folder to rename it.");
        return;
    }

    resetSavePanel();

    const auto file = presets[row];
    if (file == PresetStore::getDefaultPresetFile())
    {
        showStatus ("\"Default\" is the startup preset and cannot be renamed. Every new instance looks for it by that "
                    "name.");
        return;
    }

    // The time before the read: an edit landing in between shows up as a change at OK.
    RenameSource source;
    source.file = file;
    source.name = file.getFileNameWithoutExtension();
    source.modTime = fileTimeMs (file);
    if (!PresetStore::loadPreset (file, source.snapshot))
    {
        showStatus (file.existsAsFile()
                        ? juce::String ("Could not read that file.")
                        : juce::String ("That preset moved or vanished; ") + "nothing was renamed" + ".");
        return;
    }

    const auto& stored = source.snapshot;
    SavePanelSetup setup;
    setup.mode = SavePanelMode::rename;
    setup.nameText = NameText::forDisplay (source.name);
    setup.descriptionText = PresetStore::noteWithModePrefix (stored.note, false, 0);
    setup.tagsText = PresetStore::normaliseTags (stored.tags);
    setup.roleLine = stored.hasChannelMode ? "Stored role: " + PresetStore::modeWord (stored.channelMode) +
                                                 "  (the name will keep its suffix)"
                                           : juce::String ("Stored role: none (tone preset)");
    setup.onOk = [this, source] { acceptRename (source); };
    openSavePanel (std::move (setup));
}

void KVBankBrowser::acceptRename (const RenameSource& source)
{
    // The name field starts with the file's name as it can be shown; left as it was, the file keeps
    // its name exactly (even one that new names may not have: too long, a leading dot or blank, a
    // character outside Unicode), and only the description and tags are written.
    const auto newName = savePanel.nameEditor.getText().trim();
    const bool nameUntouched = newName.isNotEmpty() && newName == NameText::forDisplay (source.name).trim();
    if (const auto message = nameUntouched ? juce::String() : PresetStore::validateName (newName); message.isNotEmpty())
    {
        showStatus (capitalised (message));
        return;
    }

    const auto description = savePanel.descriptionEditor.getText();
    const auto tagsText = savePanel.tagsEditor.getText();
    if (!checkNoteLength (description) || !checkTagList (tagsText))
        return;

    const auto& file = source.file;
    if (!file.existsAsFile())
    {
        if (!file.getParentDirectory().isDirectory())
            showStatus ("The folder that held " + quoted (source.name) +
                        " was renamed, moved or deleted outside T46. T46 does not guess which folder it became. "
                        "Nothing was renamed - close this, find the preset in the browser and rename it there.");
        else if (file.isDirectory())
            showStatus ("A folder now has the name " + quoted (source.name) +
                        ". The preset file is gone. Nothing was renamed.");
        else
            showStatus (quoted (source.name) + " is gone (moved or deleted outside T46). Nothing was renamed.");
        return;
    }

    if (PresetStore::changedOnDisk (file, source.modTime))
    {
        showStatus (quoted (source.name) + " changed on disk since you opened RENAME (another instance, or the " +
                    "file manager" +
                    "). Nothing was renamed - close this and reopen RENAME to work from the current contents.");
        return;
    }

    auto contents = source.snapshot;
    contents.name = PresetStore::nameWithRole (newName, contents.hasChannelMode, contents.channelMode);
    contents.note = PresetStore::noteWithModePrefix (description, contents.hasChannelMode, contents.channelMode);
    contents.tags = PresetStore::splitTags (tagsText);
    const bool keepsFileName = nameUntouched && contents.name == newName;
    if (keepsFileName)
        contents.name = source.name;
    const auto& finalName = contents.name;

    if (const auto message = keepsFileName ? juce::String() : PresetStore::validateName (finalName);
        message.isNotEmpty())
    {
        showStatus (capitalised (message));
        return;
    }

    const auto target =
        keepsFileName ? file
                      : PresetStore::childInBank (file.getParentDirectory(), finalName + Product::presetExtension);
    if (target == juce::File() || !PresetStore::isInsideBank (file))
    {
        showStatus ("That preset is not inside the preset bank. Nothing was renamed.");
        return;
    }
    const bool moving = target != file;
    if (moving && target.existsAsFile())
    {
        showStatus (quoted (finalName) + " already exists there. Nothing was renamed.");
        return;
    }

    if (!PresetStore::renameNoReplace (file, target))
    {
        showStatus ("Could not rename that file to " + quoted (finalName) +
                    ". Something took that name just now, or the folder refused the write. Nothing was renamed.");
        return;
    }

    juce::String starNote;
    if (moving)
    {
        juce::String favouritesMessage;
        PresetStore::rekeyFavourites (file, target, favouritesMessage);
        if (favouritesMessage.isNotEmpty())
            starNote = " Its star DID NOT FOLLOW: the favorites list could not be saved.";
        markStale (file);
    }

    const bool written = PresetStore::savePreset (target, contents);

    bool wasLoaded = false, anyLoaded = false;
    {
        const juce::ScopedLock sl (processor.stateLock);
        ProcessorView processorView (processor);
        auto record = processorView.getLoadedPreset();
        wasLoaded = record.file == file;
        anyLoaded = record.file != juce::File();
        if (wasLoaded)
        {
            // The file held what was recorded: its new time is the one to compare against. Had it
            // been edited outside since the load, the record keeps a time the rewritten file does
            // not have, so the next SAVE is still refused as changed on disk.
            if (record.modTime == 0 || record.modTime == source.modTime)
                processor.setCurrentPreset (target, finalName);
            else
            {
                const auto rewritten = fileTimeMs (target);
                if (record.modTime == rewritten)
                    record.modTime = rewritten - 1000;
                record.file = target;
                record.name = finalName;
                record.missingFile = juce::File();
                record.missingName.clear();
                processorView.setLoadedPreset (record);
            }
        }
    }

    if (wasLoaded || (!anyLoaded && loadedName == source.name))
    {
        loadedName = finalName;
        if (onPresetRenamed)
            onPresetRenamed (loadedName);
    }

    closeSavePanel();
    refreshAll();
    selectPresetRow (target);

    showStatus (
        "Renamed to " + finalName +
        (written
             ? juce::String()
             : juce::String (", but could not update the file's contents - its description and tags are still the old "
                             "ones.")) +
        starNote);
}

//==============================================================================
void KVBankBrowser::doDelete()
{
    if (catsActive)
    {
        if (view != 0)
            showStatus (juce::String (view == 1 ? "Favorites" : "Search") +
                        " is a view, not a folder. Click a preset to delete it, or pick a folder on the left.");
        else if (currentFolder > 0 && currentFolder < folders.size())
            deleteFolder (folders[currentFolder]);
        else
            showStatus ("That is the preset bank itself, not a folder. Select a folder to delete it.");
        return;
    }

    const int row = files.getSelectedRow();
    if (!juce::isPositiveAndBelow (row, presets.size()))
    {
        showStatus ("Select a preset to delete, or pick a folder on the left.");
        return;
    }

    const auto file = presets[row];
    if (file == PresetStore::getDefaultPresetFile())
    {
        showStatus ("\"Default\" is the startup preset and cannot be deleted here. Save over it to change what a new "
                    "instance starts with.");
        return;
    }

    confirm ("Delete " + quoted (file.getFileNameWithoutExtension()) + "?", [this, file] { deletePreset (file); });
}

void KVBankBrowser::deletePreset (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    const auto alreadyGone = [&]
    {
        showStatus (quoted (name) + " is already gone (deleted or moved outside T46). It was NOT moved to the Trash.");
        markStale (file);
        refreshAll();
    };

    if (!file.existsAsFile())
    {
        alreadyGone();
        return;
    }

    switch (PresetTrash::moveToTrash (file))
    {
    case PresetTrash::Result::moved:
        break;
    case PresetTrash::Result::missing:
        alreadyGone(); // vanished between the check and the move: nothing went to the Trash
        return;
    case PresetTrash::Result::nameTooLong:
        showStatus ("Could not move that preset to the Trash: its name is too long for the Trash's records. Rename it "
                    "shorter, then delete it. It was NOT deleted.");
        return;
    case PresetTrash::Result::failed:
        showStatus ("Could not move that preset to the Trash (permissions?). It was NOT deleted.");
        return;
    }

    forgetLoadedPresetUnder (file);

    juce::String favouritesMessage;
    PresetStore::removeFavouritesUnder (file, favouritesMessage);

    markStale (file);
    refreshAll();

    showStatus (
        juce::String ("Deleted (moved to the Trash).") +
        (favouritesMessage.isNotEmpty() ? " Its star is still listed: the favorites list could not be saved." : ""));
}

//==============================================================================
void KVBankBrowser::movePreset (const juce::String& path, int folderIndex)
{
    // The path comes from a drag: only an absolute path inside the bank is a preset of ours.
    const auto file = PresetStore::bankPlaceFromPath (path);
    const auto name = file.getFileNameWithoutExtension();
    if (file == juce::File())
    {
        showStatus ("That preset is not inside the preset bank. Nothing was moved.");
        return;
    }

    if (!file.existsAsFile())
    {
        showStatus (quoted (name) + " is gone (deleted or moved outside T46). Nothing was moved.");
        markStale (file);
        refreshAll();
        return;
    }

    if (file == PresetStore::getDefaultPresetFile())
    {
        showStatus ("\"Default\" is the startup preset and stays in the bank root. Nothing was moved.");
        return;
    }

    if (!juce::isPositiveAndBelow (folderIndex, folders.size()))
    {
        showStatus ("That folder is no longer in the bank. Nothing was moved.");
        refreshAll();
        return;
    }

    const auto destination = folders[folderIndex];
    const auto label = folderIndex == 0 ? juce::String ("the top of the bank") : quoted (destination.getFileName());

    if (file.getParentDirectory() == destination)
    {
        showStatus (quoted (name) + " is already in " + label + ".");
        return;
    }

    const auto target = PresetStore::childInBank (destination, file.getFileName());
    if (target == juce::File())
    {
        showStatus ("That folder is no longer in the bank. Nothing was moved.");
        refreshAll();
        return;
    }
    if (target.existsAsFile())
    {
        showStatus (label + " already has a " + quoted (name) + ". Rename one of them first; nothing was moved.");
        return;
    }

    if (!PresetStore::renameNoReplace (file, target))
    {
        showStatus ("Could not move " + quoted (name) + " to " + label +
                    ". Something took that name just now, or the folder refused the write. Nothing was moved.");
        return;
    }

    followLoadedPreset (file, target);

    juce::String favouritesMessage;
    const int starsMoved = PresetStore::rekeyFavourites (file, target, favouritesMessage);

    markStale (file);
    currentFolder = folderIndex;
    refreshAll();
    selectPresetRow (target);

    juce::String notes;
    if (starsMoved < 0)
        notes += " ITS STAR DID NOT FOLLOW: that folder's name holds a character the favorites list cannot store. "
                 "Rename the folder and star it again.";
    if (favouritesMessage.isNotEmpty())
        notes += " ITS STAR DID NOT FOLLOW: the favorites list could not be saved.";
    showStatus ("Moved " + quoted (name) + " to " + label + "." + notes);
}
