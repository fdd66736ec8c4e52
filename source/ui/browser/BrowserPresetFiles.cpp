// Renaming a preset, moving it into another folder and deleting it into the user's Trash. Each
// checks the disk again first, never replaces anything, and keeps the favourites, the processor's
// loaded-preset record and the browser's lists in step with the file.

#include "KVBankBrowser.h"

#include "presets/FileLock.h"
#include "presets/MoveToTrash.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "shared/NameText.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

// Why a rename of a preset failed, for the message that says nothing was changed.
juce::String renameFailure (int error, const juce::String& doing, const juce::String& nothingWas)
{
    if (error == EEXIST || error == ENOTEMPTY)
        return "Could not " + doing + ". Something took that name just now. " + nothingWas;
    return "Could not " + doing + ": " + PresetStore::describeSystemError (error) + ". " + nothingWas;
}
} // namespace

juce::String KVBankBrowser::otherWriterStuck (const juce::String& what, const juce::String& nothingWas)
{
    return "Another instance of T46 was in the middle of writing " + what +
           " and did not finish in time (it may be stopped or not responding). " + nothingWas + "; try again.";
}

juce::String KVBankBrowser::describeUnreachable (const juce::File& file, const juce::String& nothingWas,
                                                 const juce::String& whyRefused)
{
    int error = 0;
    const auto identity = PresetStore::identityOf (file, &error);
    if (identity.isKnown())
    {
        // There, but not readable as a preset: closed to us, or not a preset at all.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close (fd);
        else if (errno == EACCES || errno == EPERM)
            return "No permission to read that preset; " + nothingWas + ".";
        if (whyRefused.isNotEmpty())
            return whyRefused + " " + capitalised (nothingWas) + ".";
        return "Could not read that file.";
    }

    switch (error)
    {
    case ENAMETOOLONG:
        return "That preset's path is longer than the system allows; " + nothingWas + ".";
    case ELOOP:
        return "That preset's path leads round a loop of links; " + nothingWas + ".";
    case EACCES:
    case EPERM:
        return "No permission to reach that preset (a folder on its way is closed to you); " + nothingWas + ".";
    case ENOENT:
    case ENOTDIR:
        return "That preset moved or vanished; " + nothingWas + ".";
    default:
        return "Could not reach that preset (" + PresetStore::describeSystemError (error) + "); " + nothingWas + ".";
    }
}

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
    record.identity = {};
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

    // The identity of exactly the bytes read: an edit landing after the read shows up as a change
    // at OK, even one that kept the size and set the time back.
    RenameSource source;
    source.file = file;
    source.name = file.getFileNameWithoutExtension();
    juce::String whyRefused;
    const bool read = PresetStore::loadPreset (file, source.snapshot, source.identity, &whyRefused);
    source.modTime = source.identity.wholeSecondMs();
    if (!read)
    {
        showStatus (describeUnreachable (file, "nothing was renamed", whyRefused));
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

    // No other instance acts between the checks below and the rename and rewrite they allow.
    const PresetStore::BankLock bankLock;

    const auto& file = source.file;
    if (!file.existsAsFile())
    {
        int error = 0;
        PresetStore::identityOf (file, &error);
        if (error != ENOENT && error != ENOTDIR && error != 0)
            showStatus (describeUnreachable (file, "nothing was renamed"));
        else if (!file.getParentDirectory().isDirectory())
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

    const auto changedMessage =
        quoted (source.name) + " changed on disk since you opened RENAME (another instance, or the " + "file manager" +
        "). Nothing was renamed - close this and reopen RENAME to work from the current contents.";
    if (PresetStore::changedOnDisk (file, source.modTime, source.identity))
    {
        showStatus (changedMessage);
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

    // Moved only while it is still the file checked when RENAME opened: another instance's write of
    // it in between stays under its name and nothing is renamed.
    PresetStore::ExpectedFile renamed;
    renamed.identity = source.identity;
    if (moving)
    {
        int error = 0;
        switch (PresetStore::moveIfUnchanged (file, target, renamed, &error))
        {
        case PresetStore::MoveResult::moved:
            break;
        case PresetStore::MoveResult::missing:
            showStatus (quoted (source.name) + " is gone (moved or deleted outside T46). Nothing was renamed.");
            return;
        case PresetStore::MoveResult::changed:
            showStatus (changedMessage);
            return;
        case PresetStore::MoveResult::busy:
            showStatus (otherWriterStuck (quoted (source.name), "Nothing was renamed"));
            return;
        case PresetStore::MoveResult::failed:
            showStatus (renameFailure (error, "rename that file to " + quoted (finalName), "Nothing was renamed."));
            return;
        }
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

    PresetStore::WriteDetails details;
    const bool written =
        PresetStore::savePresetOver (target, contents, renamed, &details) == PresetStore::ReplaceResult::replaced;

    bool wasLoaded = false, anyLoaded = false;
    {
        const juce::ScopedLock sl (processor.stateLock);
        ProcessorView processorView (processor);
        auto record = processorView.getLoadedPreset();
        wasLoaded = record.file == file;
        anyLoaded = record.file != juce::File();
        if (wasLoaded)
        {
            // The file held what was recorded: what was written is the file to compare against.
            // Had it been edited outside since the load, the record keeps what it had (under the
            // new name), so the next SAVE is still refused as changed on disk.
            const bool recordWasCurrent = record.identity.isKnown()
                                              ? PresetStore::describesSameContents (record.identity, source.identity)
                                              : (record.modTime == 0 || record.modTime == source.modTime);
            if (recordWasCurrent && written)
                processor.setCurrentPreset (target, finalName, details.written);
            else if (recordWasCurrent)
                processor.setCurrentPreset (target, finalName, source.identity);
            else
            {
                // The time a host state keeps must not come to agree with the rewrite by chance.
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

    // The question is about the preset as it is now: a change before OK is not deleted unseen.
    confirm ("Delete " + quoted (file.getFileNameWithoutExtension()) + "?",
             [this, file, asked = PresetStore::identityWithContent (file)] { deletePreset (file, asked); });
}

void KVBankBrowser::deletePreset (const juce::File& file) { deletePreset (file, {}); }

void KVBankBrowser::deletePreset (const juce::File& file, const PresetStore::FileIdentity& asked)
{
    // No other instance acts between the checks below and the move into the Trash.
    const PresetStore::BankLock bankLock;

    const auto name = file.getFileNameWithoutExtension();
    const auto alreadyGone = [&]
    {
        showStatus (quoted (name) + " is already gone (deleted or moved outside T46). It was NOT moved to the Trash.");
        markStale (file);
        refreshAll();
    };
    const auto afterDeleted = [this, file] (const juce::String& done)
    {
        forgetLoadedPresetUnder (file);

        juce::String favouritesMessage;
        PresetStore::removeFavouritesUnder (file, favouritesMessage);

        markStale (file);
        refreshAll();

        showStatus (done + (favouritesMessage.isNotEmpty()
                                ? " Its star is still listed: the favorites list could not be saved."
                                : ""));
    };

    // Held from the check to the move: another instance's write of the preset cannot come in between
    // and go to the Trash in place of the version the user was asked about.
    const PresetStore::FileLock lock (file);
    if (lock.state() == PresetStore::FileLock::State::busy)
    {
        showStatus (otherWriterStuck (quoted (name), "It was NOT deleted"));
        return;
    }

    int error = 0;
    const auto now = PresetStore::identityWithContent (file, &error);
    if (!file.existsAsFile())
    {
        if (error == ENOENT || error == ENOTDIR || error == 0)
            alreadyGone();
        else
            showStatus (describeUnreachable (file, "it was NOT deleted"));
        return;
    }
    // The very file held must be at the path and hold the bytes the user was asked about; a file that
    // took its place while this waited for it is another.
    PresetStore::ExpectedFile expected;
    expected.identity = asked;
    if (lock.state() == PresetStore::FileLock::State::replaced || (lock.isHeld() && !lock.isAt (file)) ||
        (asked.isKnown() && !(lock.isHeld() ? lock.holds (expected) : expected.matches (now))))
    {
        showStatus (quoted (name) +
                    " changed on disk since you asked to delete it (another instance, or the file manager). It was "
                    "NOT deleted - look at it again, and delete it then if you still want to.");
        refreshAll();
        return;
    }

    switch (PresetTrash::moveToTrash (file, &error))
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
    case PresetTrash::Result::noTrash:
        offerDeleteForGood (file, now, error, [afterDeleted] { afterDeleted ("Deleted for good."); });
        return;
    case PresetTrash::Result::failed:
        showStatus ("Could not move that preset to the Trash: " + PresetStore::describeSystemError (error) +
                    ". It was NOT deleted.");
        return;
    }

    afterDeleted ("Deleted (moved to the Trash).");
}

void KVBankBrowser::offerDeleteForGood (const juce::File& item, const PresetStore::FileIdentity& asked, int trashError,
                                        std::function<void()> afterDeleted)
{
    const bool folder = item.isDirectory();
    const auto name = folder ? item.getFileName() : item.getFileNameWithoutExtension();
    confirm ("There is no Trash on the disk that holds " + quoted (name) + ", and none can be made there (" +
                 PresetStore::describeSystemError (trashError) + "). Delete " +
                 (folder ? "the folder and everything in it" : "it") + " for good? This cannot be undone.",
             [this, item, asked, folder, name, afterDeleted]
             {
                 const PresetStore::BankLock bankLock;
                 PresetStore::ExpectedFile expected;
                 expected.identity = asked;
                 const bool same = folder ? item.isDirectory() : expected.isAt (item);
                 if (!same)
                 {
                     showStatus (quoted (name) + " changed or moved on disk since you were asked. It was NOT deleted.");
                     refreshAll();
                     return;
                 }
                 const bool deleted =
                     folder ? item.deleteRecursively (false) : ::unlink (item.getFullPathName().toRawUTF8()) == 0;
                 if (!deleted)
                 {
                     showStatus ("Could not delete " + quoted (name) + ": " + PresetStore::describeSystemError (errno) +
                                 ". Nothing was deleted.");
                     refreshAll();
                     return;
                 }
                 if (afterDeleted)
                     afterDeleted();
             });
}

//==============================================================================
void KVBankBrowser::movePreset (const juce::String& path, int folderIndex)
{
    // No other instance acts between the checks below and the move.
    const PresetStore::BankLock bankLock;

    // The path comes from a drag: only an absolute path inside the bank is a preset of ours, and
    // never another instance's write in flight.
    const auto file = PresetStore::bankPlaceFromPath (path);
    const auto name = file.getFileNameWithoutExtension();
    if (file == juce::File() || PresetStore::isTemporaryFile (file.getFileName()))
    {
        showStatus ("That preset is not inside the preset bank. Nothing was moved.");
        return;
    }

    if (!file.existsAsFile())
    {
        if (int error = 0; !PresetStore::identityOf (file, &error).isKnown() && error != ENOENT && error != ENOTDIR)
        {
            showStatus (describeUnreachable (file, "nothing was moved"));
            return;
        }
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

    if (int error = 0; !PresetStore::renameNoReplace (file, target, &error))
    {
        if (error == ENOENT)
        {
            showStatus (quoted (name) + " is gone (deleted or moved outside T46). Nothing was moved.");
            markStale (file);
            refreshAll();
        }
        else
            showStatus (renameFailure (error, "move " + quoted (name) + " to " + label, "Nothing was moved."));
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
