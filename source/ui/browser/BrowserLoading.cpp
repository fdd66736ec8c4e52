// Loading a preset from the list into the processor, the clicks and keys that lead to a load, and
// the preset bar's arrows stepping through the current view.

#include "KVBankBrowser.h"

#include "presets/BankListing.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "shared/SharedConstants.h"

namespace
{
juce::String cleanedName (const juce::String& name) { return PresetStore::sanitiseNote (name); }

int lastIndexOf (const juce::Array<juce::File>& list, const juce::File& file)
{
    for (int i = list.size(); --i >= 0;)
        if (list.getReference (i) == file)
            return i;
    return -1;
}

// The row an arrow goes to when the loaded preset is not in the list but the neighbours remembered
// from the last load are.
int targetFromNeighbours (int direction, int previousRow, int nextRow, int size)
{
    if (direction > 0)
    {
        if (nextRow >= 0)
            return nextRow;
        if (previousRow >= 0)
            return previousRow + 1;
        return 0;
    }
    if (previousRow >= 0)
        return previousRow;
    if (nextRow >= 0)
        return nextRow - 1;
    return size - 1;
}

int wrapped (int target, int size) { return target < 0 ? size - 1 : (target >= size ? 0 : target); }
} // namespace

//==============================================================================
void KVBankBrowser::loadPresetAt (int row, bool close)
{
    if (!juce::isPositiveAndBelow (row, presets.size()))
        return;

    const auto file = presets[row];
    if (PresetStore::isTemporaryFile (file.getFileName()))
        return; // another instance's write in flight is never a preset (lists never hold one)

    // The identity of exactly the bytes read: an edit landing after the read then shows up as a
    // change on disk at the next SAVE instead of being taken for what was loaded.
    PresetStore::FileIdentity identity;
    ProcessorSnapshot snapshot;
    juce::String whyRefused;
    if (!PresetStore::loadPreset (file, snapshot, identity, &whyRefused))
    {
        showStatus (describeUnreachable (file, "nothing was loaded", whyRefused));
        return;
    }

    loadedName = file.getFileNameWithoutExtension();
    processor.loadPresetSnapshot (snapshot, loadedName);

    ProcessorView::LoadedPreset record;
    record.file = file;
    record.modTime = identity.wholeSecondMs();
    record.identity = identity;
    record.name = loadedName;
    ProcessorView (processor).setLoadedPreset (record);

    if (savePanel.isVisible())
        closeSavePanel();

    files.selectRow (row);
    computeStepNeighbours (row);

    if (onPresetLoaded)
        onPresetLoaded (loadedName);
    if (snapshot.note.isNotEmpty() && onStatus)
        onStatus (snapshot.note);
    if (close)
        setShown (false);
}

bool KVBankBrowser::inStarBox (int row, const juce::MouseEvent& e) const
{
    if (!juce::isPositiveAndBelow (row, presets.size()))
        return false;

    const int h = files.getRowHeight();
    const int m = juce::jmax (2, h / 8);
    const int s = juce::jmax (12, h - 2 * m);

    // The press position in the row's own coordinates.
    const auto inList = e.getEventRelativeTo (const_cast<BrowserListBox*> (&files)).getPosition();
    const auto rowBounds = files.getRowPosition (row, true);
    const auto p = inList - rowBounds.getPosition();
    return p.x >= m && p.x < m + s && p.y >= m && p.y < m + s;
}

bool KVBankBrowser::isReleaseOfLongPress (const HoldToMenu& hold, const juce::MouseEvent& e) const
{
    return hold.fired && e.mouseDownTime == hold.firedDownTime && !e.mods.isRightButtonDown();
}

void KVBankBrowser::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (isReleaseOfLongPress (filesHold, e))
        return;

    catsActive = false;

    if (e.mods.isRightButtonDown())
    {
        files.selectRow (row);
        showFileMenu (row, e);
        showPresetInfo (row);
        return;
    }

    if (inStarBox (row, e))
    {
        toggleStar (row);
        return;
    }

    showPresetInfo (row);

    // The framework reports the click on the press for a row that was not selected yet; the button
    // is then still down, and the press may yet turn into a drag.
    if (e.source.isDragging())
    {
        loadOnRelease.arm (row, presets[row], e.mouseDownTime);
        return;
    }
    loadPresetAt (row, false);
}

void KVBankBrowser::LoadOnRelease::arm (int r, const juce::File& f, juce::Time t)
{
    row = r;
    file = f;
    downTime = t;
}

void KVBankBrowser::LoadOnRelease::mouseDrag (const juce::MouseEvent& e)
{
    // The list starts dragging the row at the same point.
    if (isArmed() && e.mouseDownTime == downTime && e.mouseWasDraggedSinceMouseDown())
        row = -1;
}

void KVBankBrowser::LoadOnRelease::mouseUp (const juce::MouseEvent& e)
{
    if (!isArmed() || e.mouseDownTime != downTime)
        return;
    const int r = std::exchange (row, -1);
    if (browser.isReleaseOfLongPress (browser.filesHold, e))
        return; // held for the menu
    if (browser.presets[r] == file)
        browser.loadPresetAt (r, false);
}

void KVBankBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    if (inStarBox (row, e))
        return;
    loadPresetAt (row, true);
}

void KVBankBrowser::backgroundClicked (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showFileMenu (-1, e);
}

//==============================================================================
void KVBankBrowser::selectLoadedPreset()
{
    const auto file = loadedPresetFile();
    if (file == juce::File() || !file.existsAsFile())
        return;

    if (view == 0)
        selectFolderOf (file);

    const int row = presets.indexOf (file);
    if (row < 0)
        return;
    files.selectRow (row);
    catsActive = false;
    computeStepNeighbours (row);
}

juce::Array<juce::File> KVBankBrowser::allPresetsInFolderOrder()
{
    juce::Array<juce::File> all;
    for (int i = 0; i < folders.size(); ++i)
        all.addArray (*presetsOfFolder (i));
    return all;
}

//==============================================================================
FolderListingCache::Listing KVBankBrowser::presetsOfFolder (int folderIndex)
{
    if (!juce::isPositiveAndBelow (folderIndex, folders.size()))
        return std::make_shared<const juce::Array<juce::File>>();
    return listings.presetsIn (folders.getReference (folderIndex), bankGeneration);
}

KVBankBrowser::RingPlace KVBankBrowser::ringPlaceOf (const juce::File& file)
{
    const int folder = folders.indexOf (file.getParentDirectory());
    if (folder < 0)
        return {};
    const int i = presetsOfFolder (folder)->indexOf (file);
    return i >= 0 ? RingPlace { folder, i } : RingPlace {};
}

KVBankBrowser::RingPlace KVBankBrowser::ringStep (RingPlace from, int direction)
{
    const int step = direction < 0 ? -1 : 1;
    if (from.isValid())
        if (const int i = from.index + step; juce::isPositiveAndBelow (i, presetsOfFolder (from.folder)->size()))
            return { from.folder, i };

    // Over the edge of the folder: the next folder in folder-list order that holds presets, wrapping
    // round the bank (back into the same folder when it is the only one with presets).
    const int n = folders.size();
    const int start = from.isValid() ? from.folder : (step > 0 ? n - 1 : 0);
    for (int k = 1; k <= n; ++k)
    {
        const int f = ((start + step * k) % n + n) % n;
        const int size = presetsOfFolder (f)->size();
        if (size > 0)
            return { f, step > 0 ? 0 : size - 1 };
    }
    return {};
}

KVBankBrowser::RingPlace KVBankBrowser::firstRingPlace() { return ringStep ({}, +1); }

juce::File KVBankBrowser::ringFile (RingPlace place)
{
    if (!place.isValid())
        return {};
    const auto list = presetsOfFolder (place.folder);
    return juce::isPositiveAndBelow (place.index, list->size()) ? (*list)[place.index] : juce::File();
}

// Where the loaded preset stands when its file is not in the ring, by its cleaned name: with a
// remembered file, the first preset of that file's folder with the name; without one, the first row
// of the list with it, else the first preset of the bank with it.
KVBankBrowser::RingPlace KVBankBrowser::ringPlaceByName (const juce::String& wanted, const juce::File& loaded)
{
    const auto nameMatches = [&wanted] (const juce::File& f)
    { return cleanedName (f.getFileNameWithoutExtension()) == wanted; };

    if (loaded != juce::File())
    {
        const int folder = folders.indexOf (loaded.getParentDirectory());
        const auto list = presetsOfFolder (folder);
        for (int i = 0; i < list->size(); ++i)
            if (nameMatches (list->getReference (i)))
                return { folder, i };
        return {};
    }

    for (const auto& row : presets)
        if (nameMatches (row))
            if (const auto place = ringPlaceOf (row); place.isValid())
                return place;

    // Rare (a name without a file, not in the list shown, as after a session whose preset is gone):
    // the index names the candidates, the earliest in folder order wins. Without an index yet,
    // folder by folder until it turns up.
    if (index != nullptr)
    {
        RingPlace best;
        for (const auto& entry : index->entries)
        {
            const auto name = entry.path.fromLastOccurrenceOf ("/", false, false);
            if (cleanedName (name.dropLastCharacters (Product::presetExtension.length())) != wanted)
                continue;
            const auto place = ringPlaceOf (juce::File (entry.path));
            if (place.isValid() && (!best.isValid() || place.folder < best.folder ||
                                    (place.folder == best.folder && place.index < best.index)))
                best = place;
        }
        return best;
    }

    for (int f = 0; f < folders.size(); ++f)
    {
        const auto list = presetsOfFolder (f);
        for (int i = 0; i < list->size(); ++i)
            if (nameMatches (list->getReference (i)))
                return { f, i };
    }
    return {};
}

juce::String KVBankBrowser::currentStepRingKind() const
{
    if (view == 1)
        return "*";
    if (view == 2)
        return "?" + search.getText();
    return "walk";
}

void KVBankBrowser::computeStepNeighbours (int row)
{
    if (!juce::isPositiveAndBelow (row, presets.size()))
    {
        stepPrevious.clear();
        stepNext.clear();
        stepRingKind.clear();
        return;
    }

    const auto& path = presets.getReference (row);
    if (view == 0)
    {
        if (const auto place = ringPlaceOf (path); place.isValid())
        {
            stepPrevious = ringFile (ringStep (place, -1)).getFullPathName();
            stepNext = ringFile (ringStep (place, +1)).getFullPathName();
            stepRingKind = currentStepRingKind();
            return;
        }
    }

    const int n = presets.size();
    stepPrevious = presets.getReference ((row + n - 1) % n).getFullPathName();
    stepNext = presets.getReference ((row + 1) % n).getFullPathName();
    stepRingKind = currentStepRingKind();
}

void KVBankBrowser::stepPreset (int direction)
{
    if (!isVisible())
    {
        // A hidden browser may not have looked at the bank for a long time.
        refreshAll();
        if (view == 0)
        {
            const auto loaded = loadedPresetFile();
            if (loaded != juce::File() && loaded.existsAsFile() && !presets.contains (loaded))
                selectFolderOf (loaded);
        }
    }

    if (view == 0)
    {
        stepAll (direction);
        return;
    }

    const int n = presets.size();
    if (n == 0)
    {
        showStatus (juce::String ("Nothing to step through: ") + (view == 1 ? "Favorites" : "Search") + " is empty" +
                    ". Open the browser and pick a folder.");
        return;
    }

    const auto loaded = loadedPresetFile();
    int p = loaded != juce::File() ? lastIndexOf (presets, loaded) : -1;
    const auto wantedName = cleanedName (loadedName);
    if (p < 0 && wantedName.isNotEmpty())
        for (int i = n; --i >= 0;)
            if (cleanedName (presets.getReference (i).getFileNameWithoutExtension()) == wantedName)
            {
                p = i;
                break;
            }

    int target;
    if (p >= 0)
    {
        computeStepNeighbours (p);
        target = p + direction;
    }
    else if (stepRingKind.isNotEmpty() && stepRingKind == currentStepRingKind())
    {
        const int previousRow = stepPrevious.isNotEmpty() ? lastIndexOf (presets, juce::File (stepPrevious)) : -1;
        const int nextRow = stepNext.isNotEmpty() ? lastIndexOf (presets, juce::File (stepNext)) : -1;
        target = targetFromNeighbours (direction, previousRow, nextRow, n);
    }
    else
        target = direction > 0 ? 0 : n - 1;

    loadPresetAt (wrapped (target, n), false);
}

void KVBankBrowser::stepAll (int direction)
{
    const auto loaded = loadedPresetFile();
    const auto wantedName = cleanedName (loadedName);
    RingPlace p;
    if (loaded != juce::File())
        p = ringPlaceOf (loaded);
    if (!p.isValid() && wantedName.isNotEmpty())
        p = ringPlaceByName (wantedName, loaded);

    // The first place of the ring is only looked for when needed: finding it lists folders from the
    // top of the bank until one holds a preset.
    const auto first = p.isValid() ? RingPlace {} : firstRingPlace();
    if (!p.isValid() && !first.isValid())
    {
        showStatus ("Nothing to step through: this folder is empty. Open the browser and pick a folder.");
        return;
    }
    const auto some = p.isValid() ? p : first;
    if (ringStep (some, +1) == some)
    {
        showStatus ("Nothing to step through: " + ringFile (some).getFileNameWithoutExtension() +
                    " is the only preset in the bank.");
        return;
    }

    RingPlace target;
    if (p.isValid())
        target = ringStep (p, direction);
    else if (stepRingKind.isNotEmpty() && stepRingKind == currentStepRingKind())
    {
        const auto previous = stepPrevious.isNotEmpty() ? ringPlaceOf (juce::File (stepPrevious)) : RingPlace {};
        const auto next = stepNext.isNotEmpty() ? ringPlaceOf (juce::File (stepNext)) : RingPlace {};
        if (direction > 0)
            target = next.isValid() ? next : (previous.isValid() ? ringStep (previous, +1) : first);
        else
            target = previous.isValid() ? previous : ringStep (next.isValid() ? next : first, -1);
    }
    else
        target = direction > 0 ? first : ringStep (first, -1);

    const auto file = ringFile (target);
    if (file == juce::File() || !selectFolderOf (file))
        return;
    const int row = presets.indexOf (file);
    if (row < 0)
        return;
    loadPresetAt (row, false);
}
