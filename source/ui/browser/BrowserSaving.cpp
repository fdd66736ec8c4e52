// Saving the current sound: SAVE over the loaded preset (under a new role name when the instance's
// channel mode changed), SAVE AS into the folder shown, and the startup Default. Every write goes
// through the preset store's atomic writer; a new file is created without ever replacing one.

#include "KVBankBrowser.h"

#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "shared/NameText.h"

#include <unistd.h>

namespace
{
const juce::String kNothingLoaded { "Nothing loaded to overwrite. Use SAVE AS (or load a preset first)." };
const juce::String kChangedOnDisk { "Changed on disk since you loaded it (another instance, or the file manager). "
                                    "Reload it, or use SAVE AS." };
const juce::String kOutsideBank { "That preset is not inside the preset bank. Nothing was changed." };
const juce::String kDefaultNote { "Loaded on every new instance of T46." };

// "Could not write that file (the disk is full). Nothing was changed.": the writer's own sentence
// about the target when it refused it, else the system's reason.
juce::String writeFailed (const PresetStore::WriteDetails& details)
{
    if (details.refusal.isNotEmpty())
        return details.refusal;
    return "Could not write that file (" + PresetStore::describeSystemError (details.error) + "). Nothing was changed.";
}

juce::String roleLineFor (int mode)
{
    if (mode == 0)
        return "Role: none - loading will set instances to STEREO / MONO";
    const auto word = PresetStore::modeWord (mode);
    return "Role: " + word + "  (loading will set instances to " + word + ")";
}
} // namespace

juce::int64 KVBankBrowser::fileTimeMs (const juce::File& file)
{
    return (file.getLastModificationTime().toMilliseconds() / 1000) * 1000;
}

//==============================================================================
void KVBankBrowser::doSave (bool saveAs)
{
    if (saveAs && view != 0)
    {
        showStatus ("Pick a folder on the left to save into; " + juce::String (view == 1 ? "Favorites" : "Search") +
                    " is a view, not a folder. SAVE (overwrite the loaded preset) still works from here.");
        return;
    }

    resetSavePanel();

    const auto loaded = loadedPresetFile();
    if (!saveAs)
    {
        if (loaded == juce::File())
        {
            showStatus (kNothingLoaded);
            return;
        }
        if (!loaded.existsAsFile())
        {
            showStatus (PresetStore::describeMissingLoadedPreset (loaded));
            return;
        }
    }

    const int mode = ProcessorView (processor).getEffectiveChannelMode();

    SavePanelSetup setup;
    setup.mode = saveAs ? SavePanelMode::saveAs : SavePanelMode::save;
    setup.roleLine = roleLineFor (mode);
    setup.roleToggleShown = mode != 0; // a shown toggle starts ticked
    setup.onOk = [this, saveAs] { acceptSave (saveAs); };

    if (!saveAs)
    {
        setup.nameText =
            NameText::forDisplay (PresetStore::nameWithRole (loaded.getFileNameWithoutExtension(), mode != 0, mode));

        // The name follows the toggle: SAVE writes the loaded preset under its role name, or
        // without one as a plain tone preset.
        setup.onRoleToggle = [this]
        {
            const auto file = loadedPresetFile();
            const int m = ProcessorView (processor).getEffectiveChannelMode();
            const bool withRole = m != 0 && savePanel.roleToggle.getToggleState();
            savePanel.nameEditor.setText (
                NameText::forDisplay (PresetStore::nameWithRole (file.getFileNameWithoutExtension(), withRole, m)),
                false);
        };

        ProcessorSnapshot stored;
        if (PresetStore::loadPreset (loaded, stored))
        {
            setup.descriptionText = PresetStore::noteWithModePrefix (stored.note, false, 0);
            setup.tagsText = PresetStore::normaliseTags (stored.tags);
        }
    }

    openSavePanel (std::move (setup));
}

void KVBankBrowser::acceptSave (bool saveAs)
{
    const bool plainTone = savePanel.roleToggle.isVisible() && !savePanel.roleToggle.getToggleState();

    // SAVE keeps the loaded file's own name; the snapshot puts the role suffix back on.
    const auto name = saveAs ? savePanel.nameEditor.getText().trim() : loadedPresetFile().getFileNameWithoutExtension();

    if (saveAs)
    {
        const auto message = PresetStore::validateName (name);
        if (message.isNotEmpty())
        {
            showStatus (capitalised (message));
            return;
        }
    }

    if (name.isEmpty())
    {
        showStatus ("There is nothing loaded to overwrite any more (the host restored this session's state). Use SAVE "
                    "AS.");
        closeSavePanel();
        return;
    }

    const auto note = savePanel.descriptionEditor.getText();
    if (!checkNoteLength (note))
        return;

    const auto tagsText = savePanel.tagsEditor.getText();
    if (!checkTagList (tagsText))
        return;

    writePreset (name, note, tagsText, plainTone, saveAs);
}

void KVBankBrowser::writePreset (const juce::String& name, const juce::String& note, const juce::String& tagsText,
                                 bool plainTone, bool saveAs)
{
    auto snapshot = processor.makeSnapshot (name, note, plainTone);
    snapshot.tags = PresetStore::splitTags (tagsText);

    const auto folder =
        juce::isPositiveAndBelow (currentFolder, folders.size()) ? folders[currentFolder] : juce::File();

    // No other instance acts between the checks below and the write they allow: a DELETE, a
    // RENAME or a SAVE of the same preset comes before or after, never in between.
    const PresetStore::BankLock bankLock;

    // File, time and identity in one lock section: a host restore in between must not pair one
    // record's file with another's time.
    const auto record = ProcessorView (processor).getLoadedPreset();

    const auto decision =
        PresetStore::checkSaveTarget (record.file, record.modTime, folder, saveAs, snapshot.name, record.identity);
    if (decision.message.isNotEmpty())
    {
        showStatus (decision.message);
        return;
    }

    const auto& target = decision.target;
    const auto& renameFrom = decision.renameFrom;

    // SAVE over the loaded file under its own name keeps that name exactly as it is on disk (with
    // any blanks around it), in the file and in the preset bar.
    if (!saveAs && renameFrom == juce::File() && target == record.file)
        snapshot.name = target.getFileNameWithoutExtension();
    if (!PresetStore::isInsideBank (target) || (renameFrom != juce::File() && !PresetStore::isInsideBank (renameFrom)))
    {
        showStatus (kOutsideBank);
        return;
    }

    // The file SAVE may replace: the one the record describes, to the inode and the nanosecond, with
    // the bytes it held (only to the second after a host restored a state of an older version).
    PresetStore::ExpectedFile loaded;
    loaded.identity = record.identity;
    loaded.wholeSecondMs = record.modTime;

    juce::String starNote;
    juce::String leftoverNote;
    const bool renaming = renameFrom != juce::File() && renameFrom != target;
    PresetStore::WriteDetails details;

    // Writes over the loaded file, but only over that very file: one another instance saved, a
    // copy put there (even keeping the time) or a preset deleted meanwhile is never overwritten or
    // brought back. False when nothing was written; the reason is shown.
    const auto overwriteLoaded = [&] (const juce::File& file)
    {
        switch (PresetStore::savePresetOver (file, snapshot, loaded, &details))
        {
        case PresetStore::ReplaceResult::replaced:
            return true;
        case PresetStore::ReplaceResult::missing:
            showStatus (PresetStore::describeMissingLoadedPreset (file));
            return false;
        case PresetStore::ReplaceResult::changed:
            showStatus (kChangedOnDisk);
            return false;
        case PresetStore::ReplaceResult::failed:
            showStatus (writeFailed (details));
            return false;
        case PresetStore::ReplaceResult::busy:
            showStatus (otherWriterStuck ("that preset", "Nothing was saved"));
            return false;
        }
        return false;
    };

    if (renaming)
    {
        // The new sound goes into a new file under the new name, created without replacing; only
        // then does the old name go. A failure before that leaves the old file as it was.
        const auto created = PresetStore::createPreset (target, snapshot, {}, renameFrom, &details);
        if (created == PresetStore::CreateResult::failed)
        {
            showStatus (writeFailed (details));
            return;
        }

        if (created == PresetStore::CreateResult::taken)
        {
            // Something took the new name since the check: SAVE still overwrites the loaded preset,
            // under its old name.
            if (!overwriteLoaded (renameFrom))
                return;
            processor.setCurrentPreset (renameFrom, renameFrom.getFileNameWithoutExtension(), details.written);
            loadedName = renameFrom.getFileNameWithoutExtension();
            closeSavePanel();
            refreshAll();
            if (onPresetLoaded)
                onPresetLoaded (loadedName);
            showStatus ("Saved, but could not rename the file to \"" + snapshot.name +
                        "\" (something took that name, or permissions). The name will follow on the next save.");
            return;
        }

        // The old file goes only when it is still the one loaded; one changed meanwhile stays.
        switch (PresetStore::removeIfUnchanged (renameFrom, loaded))
        {
        case PresetStore::RemoveResult::removed:
        case PresetStore::RemoveResult::missing:
            break;
        case PresetStore::RemoveResult::changed:
            leftoverNote = " The old file \"" + renameFrom.getFileNameWithoutExtension() +
                           "\" changed on disk meanwhile (another instance, or the file manager), so it was kept: "
                           "both are in the folder now.";
            break;
        case PresetStore::RemoveResult::failed:
            leftoverNote = " The old file \"" + renameFrom.getFileNameWithoutExtension() +
                           "\" could not be removed, so both are in the folder now.";
            break;
        case PresetStore::RemoveResult::busy:
            leftoverNote = " The old file \"" + renameFrom.getFileNameWithoutExtension() +
                           "\" was being written by another instance that did not finish in time, so it was kept: "
                           "both are in the folder now.";
            break;
        }

        juce::String favouritesMessage;
        PresetStore::rekeyFavourites (renameFrom, target, favouritesMessage);
        if (favouritesMessage.isNotEmpty())
            starNote = " Its star DID NOT FOLLOW the new name: the favorites list could not be saved.";
        markStale (renameFrom);
    }
    else if (target == record.file)
    {
        if (!overwriteLoaded (target))
            return;
    }
    else
    {
        // A new file (SAVE AS, or a role name beside the startup Default): never over one that
        // appeared since the check.
        const auto created = PresetStore::createPreset (target, snapshot, {}, {}, &details);
        if (created == PresetStore::CreateResult::taken)
        {
            showStatus ("\"" + snapshot.name + "\" is taken here. Pick another name, or rename the other one first.");
            return;
        }
        if (created == PresetStore::CreateResult::failed)
        {
            showStatus (writeFailed (details));
            return;
        }
    }

    processor.applyChannelModeAndIsol (snapshot);
    processor.setCurrentPreset (target, snapshot.name, details.written);

    loadedName = snapshot.name;
    closeSavePanel();
    refreshAll();
    selectPresetRow (target);
    if (onPresetLoaded)
        onPresetLoaded (loadedName);

    const auto defaultFile = PresetStore::getDefaultPresetFile();
    const bool besideDefault = !saveAs && !renaming && target != defaultFile &&
                               processor.getCurrentPresetFile() == target &&
                               target.getParentDirectory() == defaultFile.getParentDirectory() &&
                               target.getFileNameWithoutExtension().startsWith ("Default");

    juce::String suffix;
    if (besideDefault)
        suffix = " - your startup Default is kept unchanged";
    else if (snapshot.hasChannelMode)
        suffix = " (role " + PresetStore::modeWord (snapshot.channelMode) + ")";
    else
        suffix = " (tone preset)";

    showStatus ("Saved " + snapshot.name + suffix + starNote + leftoverNote);
}

void KVBankBrowser::saveStartupDefault()
{
    const PresetStore::BankLock bankLock; // lessens contention; the write below is right without it
    const auto defaultFile = PresetStore::getDefaultPresetFile();
    const auto parameters = PresetStore::parameterLookupFor (processor);

    // The Default keeps its description, tags and stored window width: they are read, and the new
    // sound is put in place only over the very file they were read from. Should another instance
    // rewrite the Default in between (its width, its description), they are read again.
    PresetStore::FileIdentity before;
    PresetStore::WriteDetails details;
    bool written = false, failed = false, otherStuck = false;
    for (int attempt = 0; attempt < PresetStore::kRewriteAttempts && !written && !failed && !otherStuck; ++attempt)
    {
        if (attempt > 0)
            PresetStore::pauseBeforeAnotherTry();

        // Its description and tags come from exactly the bytes the write will expect to replace.
        auto snapshot = processor.makeSnapshot ("Default", kDefaultNote, true);
        ProcessorSnapshot existing;
        const bool readable = PresetStore::loadPreset (defaultFile, existing, before);
        if (!before.isKnown())
            before = PresetStore::identityWithContent (defaultFile); // there, but not a file a preset can be
        if (readable)
        {
            snapshot.tags = existing.tags;
            if (existing.note.trim().isNotEmpty())
                snapshot.note = existing.note;
        }

        details = {};
        if (before.isKnown())
        {
            PresetStore::ExpectedFile read;
            read.identity = before;
            const auto result = PresetStore::savePresetOver (defaultFile, snapshot, read, &details, parameters);
            failed = result == PresetStore::ReplaceResult::failed;
            written = result == PresetStore::ReplaceResult::replaced;
            otherStuck = result == PresetStore::ReplaceResult::busy;
        }
        else
        {
            // Taken by another instance's Default meanwhile: that one is read next time. Anything
            // else that holds the name (a link that leads nowhere) stays as it is.
            const auto result = PresetStore::createPreset (defaultFile, snapshot, parameters, {}, &details);
            failed = result == PresetStore::CreateResult::failed ||
                     (result == PresetStore::CreateResult::taken && !PresetStore::identityOf (defaultFile).isKnown());
            written = result == PresetStore::CreateResult::created;
        }
    }
    if (!written)
    {
        showStatus (failed       ? juce::String ("Could not write the startup default. Nothing was changed.")
                    : otherStuck ? otherWriterStuck ("the startup default", "Nothing was changed")
                                 : juce::String ("The startup default was rewritten by other instances again and "
                                                 "again while T46 saved it. Nothing was changed; try again."));
        return;
    }

    {
        // The loaded Default now holds exactly what was written: its new identity is the one to
        // compare against, when the record described the Default as it was before. One section, so
        // a restore cannot slip between the test and the write.
        const juce::ScopedLock sl (processor.stateLock);
        const auto record = ProcessorView (processor).getLoadedPreset();
        if (record.file == defaultFile &&
            (!record.identity.isKnown() || PresetStore::describesSameContents (record.identity, before)))
            processor.setCurrentPreset (defaultFile, record.name, details.written);
    }

    refreshAll();
    if (view == 2)
        clearSearch();
    showFolder (0);
    cats.selectRow (2);
    for (int row = 0; row < presets.size(); ++row)
        if (presets.getReference (row) == defaultFile)
            files.selectRow (row, false, false);

    showStatus ("Saved as the startup default (in the bank root); every new insert of T46 starts here. Save over it "
                "again to change it.");
}
