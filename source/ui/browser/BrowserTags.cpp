// What a preset says about itself: editing its description and tags, the tags menu with its counts
// over the whole bank, and the drops on the category list (starring, moving).

#include "KVBankBrowser.h"

#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"

#include <algorithm>
#include <map>

namespace
{
juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

// ": <the reason>" for a failed rewrite, or nothing when none is known.
juce::String failureCause (const PresetStore::WriteDetails& details)
{
    // A refusal sentence from the writer wins over the system error; its trailing full stops are
    // trimmed because every caller appends its own ".", so "Refused." becomes ": Refused" and then
    // "...tags: Refused."
    if (details.refusal.isNotEmpty())
        return ": " + details.refusal.trimCharactersAtEnd (".");
    // An error of 0 means no system reason is known, so the result is empty and the caller's
    // sentence simply ends, as in "Could not update that preset's tags."
    if (details.error != 0)
        return ": " + PresetStore::describeSystemError (details.error);
    return {};
}

// Items of the tags menu: 100 + i toggles entry i of the menu's tag list.
constexpr int kTagItemBase = 100;
// Both "New tag..." and "More tags..." carry this id, so either one opens the description and tags
// editor.
constexpr int kEditItem = 1;
// The disabled entry shown when the preset cannot be read.
constexpr int kUnreadableItem = 0;
// At most 11 tag entries, so the tag ids run from 100 to 110.
constexpr int kMaxTagItems = 11;
} // namespace

//==============================================================================
void KVBankBrowser::followRewriteOfLoadedPreset (const juce::File& file, const PresetStore::FileIdentity& before,
                                                 const PresetStore::FileIdentity& written)
{
    // Reading the record and setting its new identity happen under one hold of the state lock, so
    // a host restore cannot land between the test and the update.
    const juce::ScopedLock sl (processor.stateLock);
    ProcessorView processorView (processor);
    auto record = processorView.getLoadedPreset();
    // Only a rewrite of the file that is loaded concerns the record; with nothing loaded the
    // record's file is empty and nothing happens.
    if (record.file == juce::File() || record.file != file)
        return;

    // What was rewritten was the file loaded: the rewrite is what SAVE compares with now.
    const bool recordWasCurrent = record.identity.isKnown()
                                      ? PresetStore::describesSameContents (record.identity, before)
                                      : (record.modTime == 0 || record.modTime == before.wholeSecondMs());
    // With a known identity the record counts as current only if it describes the same contents as
    // the bytes just replaced. Without one, the whole-second time decides, and a time of 0 also
    // counts as current.
    if (recordWasCurrent)
    {
        // The record takes the identity of the bytes just written, so the next SAVE compares
        // against the rewrite instead of reporting the file as changed on disk.
        processor.setCurrentPreset (file, record.name, written);
        return;
    }

    // Edited outside since the load: the record keeps what it had, so SAVE still asks the user to
    // reload first. The time a host state keeps must not come to agree with the rewrite by chance
    // (a rewrite landing on the remembered second), or a restored session would lose that.
    if (record.modTime == written.wholeSecondMs())
    {
        // The remembered time is pushed back one second so it can no longer match the rewrite, for
        // example 5000 ms becomes 4000 ms while the rewrite sits at 5000.
        record.modTime -= 1000;
        processorView.setLoadedPreset (record);
    }
}

//==============================================================================
void KVBankBrowser::doEditMetadata()
{
    // The selected row must index into presets; -1 (no selection) fails this test.
    const int row = files.getSelectedRow();
    if (!juce::isPositiveAndBelow (row, presets.size()))
    {
        showStatus ("Select a preset first, then EDIT DESCRIPTION AND TAGS.");
        return;
    }

    DescriptionSource source;
    source.file = presets[row];
    source.name = source.file.getFileNameWithoutExtension();
    ProcessorSnapshot stored;
    juce::String whyRefused;
    // The identity comes from the same read as the note and tags shown, so OK later checks against
    // exactly the bytes the panel was filled from.
    const bool read = PresetStore::loadPreset (source.file, stored, source.identity, &whyRefused); // exactly
    // The whole-second time is derived from that identity and is what changedOnDisk compares with
    // in acceptDescription.
    source.modTime = source.identity.wholeSecondMs();
    if (!read)
    {
        showStatus (describeUnreachable (source.file, "nothing was changed", whyRefused));
        return;
    }

    SavePanelSetup setup;
    setup.mode = SavePanelMode::description;
    setup.nameText = source.name;
    // The note goes into the editor without a mode prefix (false, 0); the stored role is shown
    // separately on the role line.
    setup.descriptionText = PresetStore::noteWithModePrefix (stored.note, false, 0);
    setup.tagsText = PresetStore::normaliseTags (stored.tags);
    setup.roleLine = stored.hasChannelMode ? "Stored role: " + PresetStore::modeWord (stored.channelMode) +
                                                 "  (its sentence is added back on OK)"
                                           : juce::String ("Stored role: none (tone preset)");
    // The source is copied into the handler, so OK works on the file and identity read when the
    // panel opened, even if the selection has moved since.
    setup.onOk = [this, source] { acceptDescription (source); };
    openSavePanel (std::move (setup));
}

void KVBankBrowser::acceptDescription (const DescriptionSource& source)
{
    const auto note = savePanel.descriptionEditor.getText();
    const auto tagsText = savePanel.tagsEditor.getText();
    // Both checks run before the bank lock is taken; on failure the panel stays open with the
    // user's text in place.
    if (!checkNoteLength (note) || !checkTagList (tagsText))
        return;

    // No other instance acts between the check below and the rewrite.
    const PresetStore::BankLock bankLock;

    const auto& file = source.file;
    const auto gone = quoted (source.name) + " is gone (moved or deleted outside T46). Nothing was written.";
    const auto changed = quoted (source.name) +
                         " changed on disk since you opened EDIT DESCRIPTION AND TAGS (another instance, or the file "
                         "manager). Nothing was written - close this and open it again to work from the current "
                         "contents.";
    // A missing file is tested first so that it is reported as gone rather than as changed.
    if (!file.existsAsFile())
    {
        showStatus (gone);
        return;
    }

    // The file is compared with the time and identity recorded when the panel opened; any edit
    // made since then stops the write.
    if (PresetStore::changedOnDisk (file, source.modTime, source.identity))
    {
        showStatus (changed);
        return;
    }

    PresetStore::ExpectedFile expected;
    expected.identity = source.identity;
    PresetStore::WriteDetails details;
    // The fingerprint terms are taken before the rewrite and handed to noteOwnRewrite after it,
    // whatever the result.
    const auto termsBefore = fingerprintTermsAround (file);
    // The rewrite replaces the file only if it still holds the expected identity; each outcome
    // below maps to its own message.
    const auto result =
        PresetStore::rewriteNoteAndTags (file, note, PresetStore::splitTags (tagsText), expected, &details);
    noteOwnRewrite (file, termsBefore); // a failed write may still have touched the folder
    switch (result)
    {
    case PresetStore::ReplaceResult::replaced:
        break;
    case PresetStore::ReplaceResult::missing:
        showStatus (gone);
        return;
    case PresetStore::ReplaceResult::changed:
        showStatus (changed);
        return;
    case PresetStore::ReplaceResult::failed:
        showStatus ("Could not update that preset's description and tags" + failureCause (details) + ".");
        return;
    case PresetStore::ReplaceResult::busy:
        showStatus (otherWriterStuck (quoted (source.name), "Nothing was written"));
        return;
    }

    // Only after a successful rewrite does the loaded-preset record follow the new bytes.
    followRewriteOfLoadedPreset (file, source.identity, details.written);

    closeSavePanel();
    showPresetInfo (files.getSelectedRow());
    // Favorites and Search (view 1 and 2) list presets by their contents, so they are rebuilt
    // after the change.
    if (view != 0)
        rebuildViewLater();

    showStatus ("Description and tags updated for " + quoted (source.name) + ".");
}

//==============================================================================
std::vector<KVBankBrowser::TagCount> KVBankBrowser::collectBankTags (juce::StringArray& displayNames) const
{
    // Each distinct folded tag across the index is counted once per occurrence; with no index,
    // both results are empty.
    displayNames.clear();
    std::vector<TagCount> counts;
    if (index == nullptr)
        return counts;

    // slotOfFold maps a folded tag to its position in counts; firstForms runs parallel to counts
    // and keeps the first spelling seen, trimmed, for display.
    std::map<juce::String, size_t> slotOfFold;
    juce::StringArray firstForms;
    for (const auto& entry : index->entries)
    {
        for (const auto& tag : entry.tags)
        {
            const auto folded = PresetStore::foldForSearch (tag);
            // Tags that fold to nothing are skipped entirely.
            if (folded.isEmpty())
                continue;
            // A folded form seen before only adds to its count; its display spelling stays the
            // first one met.
            if (const auto found = slotOfFold.find (folded); found != slotOfFold.end())
            {
                ++counts[found->second].count;
                continue;
            }
            slotOfFold.emplace (folded, counts.size());
            counts.push_back ({ folded, 1 });
            firstForms.add (tag.trim());
        }
    }

    // Indices are sorted instead of the counts so firstForms can be reordered alongside them:
    // highest count first, ties by folded name ignoring case. For example, lead 5, pad 3, bass 3
    // becomes lead, bass, pad.
    std::vector<size_t> order (counts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(),
                      [&counts] (size_t a, size_t b)
                      {
                          if (counts[a].count != counts[b].count)
                              return counts[a].count > counts[b].count;
                          return counts[a].folded.compareIgnoreCase (counts[b].folded) < 0;
                      });

    std::vector<TagCount> sorted;
    sorted.reserve (order.size());
    for (const auto i : order)
    {
        sorted.push_back (counts[i]);
        // displayNames ends up parallel to the returned vector, entry for entry.
        displayNames.add (firstForms[static_cast<int> (i)]);
    }
    return sorted;
}

void KVBankBrowser::buildTagsMenu (const juce::File& file, MenuItems& items, juce::StringArray& tagList) const
{
    items.clear();
    tagList.clear();

    ProcessorSnapshot stored;
    // A preset that cannot be read gets only the header and one disabled item, with no tag
    // entries.
    const bool readable = PresetStore::loadPreset (file, stored);
    items.push_back (InlineMenu::makeHeader (file.getFileNameWithoutExtension() + " - tags"));
    if (!readable)
    {
        items.push_back (InlineMenu::makeItem (kUnreadableItem, "(could not read that preset)", false));
        return;
    }

    juce::StringArray displayNames;
    const auto counts = collectBankTags (displayNames);
    std::map<juce::String, int> countOfFold;
    for (const auto& c : counts)
        countOfFold[c.folded] = c.count;

    juce::StringArray foldedShown;
    // Each entry's id is 100 plus its index in tagList, which is how tagsMenuChosen finds the tag
    // again; a tag absent from the bank index shows a count of 0.
    const auto addTag = [&] (const juce::String& tag, bool ticked)
    {
        const auto folded = PresetStore::foldForSearch (tag);
        const auto found = countOfFold.find (folded);
        const int count = found != countOfFold.end() ? found->second : 0;
        tagList.add (tag);
        foldedShown.add (folded);
        items.push_back (InlineMenu::makeItem (kTagItemBase + tagList.size() - 1,
                                               tag + "  (" + juce::String (count) + ")", true, ticked));
    };

    // The preset's own tags come first, ticked, up to the cap.
    for (const auto& tag : stored.tags)
        if (tagList.size() < kMaxTagItems)
            addTag (tag, true);

    // The remaining places go to the most used bank tags not already shown, unticked; a preset
    // with 3 tags in a bank of 20 distinct tags gets 8 more.
    for (size_t i = 0; i < counts.size() && tagList.size() < kMaxTagItems; ++i)
        if (!foldedShown.contains (counts[i].folded))
            addTag (displayNames[static_cast<int> (i)], false);

    items.push_back (InlineMenu::makeSeparator());
    items.push_back (InlineMenu::makeItem (kEditItem, "New tag..."));
    // "More tags..." appears only when fewer entries were listed than the bank holds distinct
    // tags.
    if (tagList.size() < static_cast<int> (counts.size()))
        items.push_back (
            InlineMenu::makeItem (kEditItem, "More tags... (" + juce::String (counts.size()) + " in the bank)"));
}

void KVBankBrowser::showTagMenuForSelection()
{
    const int row = files.getSelectedRow();
    if (!juce::isPositiveAndBelow (row, presets.size()))
    {
        showStatus ("Select a preset first; TAGS edits the tags of one preset.");
        return;
    }

    const auto file = presets[row];
    MenuItems items;
    juce::StringArray tagList;
    buildTagsMenu (file, items, tagList);
    // Without a showMenu callback no menu can be shown, and nothing happens.
    if (!showMenu)
        return;

    // The SafePointer makes a choice that arrives after the browser is gone do nothing; file and
    // tagList are copied so the choice applies to the preset the menu was built for.
    juce::Component::SafePointer<KVBankBrowser> safe (this);
    showMenu (&tagsButton, { 0, tagsButton.getHeight() }, std::move (items),
              [safe, file, tagList] (int id)
              {
                  if (auto* b = safe.getComponent())
                      b->tagsMenuChosen (file, tagList, id);
              });
}

void KVBankBrowser::showTagMenu (const juce::File& file, const juce::MouseEvent& event)
{
    MenuItems items;
    juce::StringArray tagList;
    buildTagsMenu (file, items, tagList);

    juce::Component::SafePointer<KVBankBrowser> safe (this);
    showMenuAt (event, std::move (items),
                [safe, file, tagList] (int id)
                {
                    if (auto* b = safe.getComponent())
                        b->tagsMenuChosen (file, tagList, id);
                });
}

void KVBankBrowser::tagsMenuChosen (const juce::File& file, const juce::StringArray& tagList, int id)
{
    // doEditMetadata works on the selection, so the file's row is selected first; if the file is
    // no longer listed, nothing is selected and it asks the user to select a preset.
    if (id == kEditItem)
    {
        files.deselectAllRows();
        for (int row = 0; row < presets.size(); ++row)
            if (presets.getReference (row) == file)
                files.selectRow (row, false, false);
        doEditMetadata();
        return;
    }

    // Ids outside 100 to 100 + list size, such as the disabled 0, change nothing.
    const int i = id - kTagItemBase;
    if (juce::isPositiveAndBelow (i, tagList.size()))
        toggleTag (file, tagList[i]);
}

void KVBankBrowser::toggleTag (const juce::File& file, const juce::String& tag)
{
    // No other instance acts between the read below and the rewrite.
    const PresetStore::BankLock bankLock;

    // Temporary files are left alone, with no message.
    if (PresetStore::isTemporaryFile (file.getFileName()))
        return;
    PresetStore::FileIdentity before; // of exactly the bytes read
    ProcessorSnapshot stored;
    juce::String whyRefused;
    if (!PresetStore::loadPreset (file, stored, before, &whyRefused))
    {
        showStatus (describeUnreachable (file, "no tag was changed", whyRefused));
        return;
    }

    auto tags = stored.tags;
    // The search ignores case, so a tag already present under another capitalisation is removed
    // rather than added twice.
    const int existing = tags.indexOf (tag, true);
    const bool removing = existing >= 0;
    if (removing)
        tags.remove (existing);
    else
    {
        // A new tag is validated alone, then the whole list is checked after normalising, so one
        // tag too many is refused before any write.
        if (const auto message = PresetStore::validateTag (tag); message.isNotEmpty())
        {
            showStatus (capitalised (message));
            return;
        }
        tags.add (tag);
        if (!checkTagList (PresetStore::normaliseTags (tags)))
            return;
    }

    PresetStore::ExpectedFile expected;
    expected.identity = before;
    PresetStore::WriteDetails details;
    const auto termsBefore = fingerprintTermsAround (file);
    // The stored note is written back unchanged; only the tag list differs.
    const auto result = PresetStore::rewriteNoteAndTags (file, stored.note, tags, expected, &details);
    noteOwnRewrite (file, termsBefore); // a failed write may still have touched the folder
    switch (result)
    {
    case PresetStore::ReplaceResult::replaced:
        break;
    case PresetStore::ReplaceResult::missing:
        showStatus (quoted (file.getFileNameWithoutExtension()) +
                    " is gone (moved or deleted outside T46). No tag was changed.");
        return;
    case PresetStore::ReplaceResult::changed:
        showStatus (quoted (file.getFileNameWithoutExtension()) +
                    " changed on disk just now (another instance, or the file manager). No tag was changed - try "
                    "again on what it holds now.");
        return;
    case PresetStore::ReplaceResult::failed:
        showStatus ("Could not update that preset's tags" + failureCause (details) + ".");
        return;
    case PresetStore::ReplaceResult::busy:
        showStatus (otherWriterStuck (quoted (file.getFileNameWithoutExtension()), "No tag was changed"));
        return;
    }

    // As in acceptDescription, the loaded-preset record follows the rewrite only when it matched
    // the bytes replaced.
    followRewriteOfLoadedPreset (file, before, details.written);

    if (view != 0)
        rebuildViewLater();
    showPresetInfo (files.getSelectedRow());

    showStatus ("\"" + tag + (removing ? "\" removed from \"" : "\" added to \"") + file.getFileNameWithoutExtension() +
                "\".");
}

//==============================================================================
void KVBankBrowser::dropOnCategory (const juce::String& description, int row)
{
    // A folder drag carries the prefix before its path; a preset drag is the bare path.
    const auto& prefix = CatListBox::folderDragPrefix;
    const bool isFolder = description.startsWith (prefix);
    const auto path = isFolder ? description.substring (prefix.length()) : description;

    // Row 0 is Favorites and row 1 is Search; rows from 2 upward are folders at index row - 2, and
    // -1 is passed on the same way, as -3.
    if (row == 1)
    {
        showStatus ("Search is a view, not a place. Drop it on a folder, or on Favorites to star it.");
        return;
    }

    if (row >= 2 || row == -1)
    {
        if (isFolder)
            moveFolder (path, row - 2);
        else
            movePreset (path, row - 2);
        return;
    }

    // Any other negative row is ignored.
    if (row != 0)
        return;

    if (isFolder)
    {
        showStatus ("Folders cannot be favorites. Star the presets inside it instead.");
        return;
    }

    // A description is outside text: only an absolute path inside the bank names one of our presets.
    const auto file =
        juce::File::isAbsolutePath (path) && !path.startsWithChar ('~') ? juce::File (path) : juce::File();
    // A preset is starred only if its path is inside the bank, has the preset extension and is not
    // a temporary file.
    if (file == juce::File() || !PresetStore::isInsideBank (file) || !PresetStore::hasPresetExtension (path) ||
        PresetStore::isTemporaryFile (file.getFileName()))
    {
        showStatus ("That preset is not inside the preset bank. It was not starred.");
        return;
    }

    const auto name = file.getFileNameWithoutExtension();
    // A vanished file is marked stale and the lists refreshed, so its row goes away.
    if (!file.existsAsFile())
    {
        showStatus (quoted (name) + " is gone (deleted or moved outside T46). It was not starred.");
        markStale (file);
        refreshAll();
        return;
    }

    if (PresetStore::isFavourite (file))
    {
        showStatus (quoted (name) + " is already a favorite. Click its star to remove it.");
        return;
    }

    // A drop stars, whatever another instance did since the question above: it never takes away a
    // star another instance gave meanwhile.
    juce::String message;
    PresetStore::FavouriteKeys listNow;
    bool alreadySo = false;
    // setFavourite reports a failure through message, returns whether the star is set, gives the
    // list as it now stands and tells whether the preset was already starred.
    const bool starred = PresetStore::setFavourite (file, true, message, &listNow, &alreadySo);
    if (message.isNotEmpty())
    {
        showStatus (message);
        return;
    }

    // The list just read is merged with the current favouriteKeys before it replaces them.
    listNow.keepPlacesStarredOtherwise (favouriteKeys);
    favouriteKeys = std::move (listNow);
    if (view != 0)
        rebuildViewLater();
    // Both lists are repainted so the new star shows at once.
    cats.repaint();
    files.repaint();
    if (!starred)
        showStatus (quoted (name) + " could not be starred. The favorites list is as it was.");
    else if (alreadySo)
        showStatus (quoted (name) + " was starred meanwhile (by another instance of T46); it stays a favorite. "
                                    "The file did not move.");
    else
        showStatus (quoted (name) + " is now a favorite; the file did not move.");
}
