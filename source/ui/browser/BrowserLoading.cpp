// Loading a preset from the list into the processor, the clicks and keys that lead to a load, and
// the preset bar's arrows stepping through the current view.

#include "KVBankBrowser.h"

#include "presets/BankListing.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"

namespace
{
// The store keeps modification times in whole seconds (ms), as the file system reports them.
juce::int64 modTimeMs (const juce::File& file)
{
    return (file.getLastModificationTime().toMilliseconds() / 1000) * 1000;
}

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

    // The time is taken before the read: an edit landing between the two then shows up as a change
    // on disk at the next SAVE instead of being taken for what was loaded.
    const auto mtime = modTimeMs (file);
    ProcessorSnapshot snapshot;
    if (!PresetStore::loadPreset (file, snapshot))
    {
        showStatus (file.existsAsFile()
                        ? juce::String ("Could not read that file.")
                        : juce::String ("That preset moved or vanished; ") + "nothing was loaded" + ".");
        return;
    }

    loadedName = file.getFileNameWithoutExtension();
    processor.loadPresetSnapshot (snapshot, loadedName);

    ProcessorView::LoadedPreset record;
    record.file = file;
    record.modTime = mtime;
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
    loadPresetAt (row, false);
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

juce::Array<juce::File> KVBankBrowser::allPresetsInFolderOrder() const
{
    juce::Array<juce::File> all;
    for (const auto& folder : folders)
        all.addArray (listPresetsInFolder (folder));
    return all;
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
        juce::Array<juce::File> fresh;
        const auto& ring = stepRing != nullptr ? *stepRing : (fresh = allPresetsInFolderOrder());
        const int k = ring.indexOf (path);
        if (k >= 0)
        {
            const int n = ring.size();
            stepPrevious = ring.getReference ((k + n - 1) % n).getFullPathName();
            stepNext = ring.getReference ((k + 1) % n).getFullPathName();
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
    const auto all = allPresetsInFolderOrder();
    const int n = all.size();
    if (n == 0)
    {
        showStatus ("Nothing to step through: this folder is empty. Open the browser and pick a folder.");
        return;
    }
    if (n == 1)
    {
        showStatus ("Nothing to step through: " + all.getReference (0).getFileNameWithoutExtension() +
                    " is the only preset in the bank.");
        return;
    }

    const auto loaded = loadedPresetFile();
    const auto wantedName = cleanedName (loadedName);
    int p = -1;
    if (loaded != juce::File())
        p = all.indexOf (loaded);
    if (p < 0 && wantedName.isNotEmpty() && loaded != juce::File())
    {
        const auto folder = loaded.getParentDirectory();
        for (int i = 0; i < n && p < 0; ++i)
            if (all.getReference (i).getParentDirectory() == folder &&
                cleanedName (all.getReference (i).getFileNameWithoutExtension()) == wantedName)
                p = i;
    }
    if (p < 0 && wantedName.isNotEmpty() && loaded == juce::File())
    {
        for (int i = 0; i < n && p < 0; ++i)
            if (presets.contains (all.getReference (i)) &&
                cleanedName (all.getReference (i).getFileNameWithoutExtension()) == wantedName)
                p = i;
        for (int i = 0; i < n && p < 0; ++i)
            if (cleanedName (all.getReference (i).getFileNameWithoutExtension()) == wantedName)
                p = i;
    }

    int target;
    if (p >= 0)
        target = p + direction;
    else if (stepRingKind.isNotEmpty() && stepRingKind == currentStepRingKind())
    {
        const int previousIndex = stepPrevious.isNotEmpty() ? all.indexOf (juce::File (stepPrevious)) : -1;
        const int nextIndex = stepNext.isNotEmpty() ? all.indexOf (juce::File (stepNext)) : -1;
        target = targetFromNeighbours (direction, previousIndex, nextIndex, n);
    }
    else
        target = direction > 0 ? 0 : n - 1;

    const auto& file = all.getReference (wrapped (target, n));
    if (!selectFolderOf (file))
        return;
    const int row = presets.indexOf (file);
    if (row < 0)
        return;

    const auto* before = stepRing;
    stepRing = &all;
    loadPresetAt (row, false);
    stepRing = before;
}
