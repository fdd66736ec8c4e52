// Keeping the browser's lists current: the full re-read on the message thread, the 250 ms timer,
// the background walk and the hand-over of the index it builds, and the records of the browser's
// own changes that the index does not know yet.

#include "KVBankBrowser.h"

#include "presets/BankListing.h"
#include "presets/PresetStore.h"

namespace
{
juce::int32 since (juce::uint32 now, juce::uint32 then) { return static_cast<juce::int32> (now - then); }
} // namespace

void KVBankBrowser::refreshAll()
{
    const auto rememberedFolder =
        juce::isPositiveAndBelow (currentFolder, folders.size()) ? folders.getReference (currentFolder) : juce::File();
    const int selectedRow = files.getSelectedRow();
    const auto rememberedPreset =
        juce::isPositiveAndBelow (selectedRow, presets.size()) ? presets[selectedRow] : juce::File();

    folders.clearQuick();
    presets.clearQuick();
    infoCache.clear();

    const auto root = PresetStore::getBankRoot();
    if (!root.exists())
        root.createDirectory();

    folders.add (root);
    folders.addArray (listings.foldersBelow (root, bankGeneration));

    currentFolder = 0;
    if (rememberedFolder != juce::File())
        currentFolder = juce::jmax (0, folders.indexOf (rememberedFolder));

    bankHasEntries = root.isDirectory() && PresetStore::holdsVisibleEntries (root);
    PresetStore::pruneMissingFavourites (bankHasEntries);
    juce::String unreadable;
    bool beingWritten = false;
    favouriteKeys = PresetStore::loadFavouriteKeys (&unreadable, &beingWritten);
    PresetStore::findPlacesStarredOtherwise (favouriteKeys);
    noteUnreadableFavourites (unreadable, beingWritten);

    if (view == 1)
        refreshFavourites();
    else if (view == 2)
        runSearch();
    else
        showFolder (currentFolder);

    cats.updateContent();
    selectCategoryRowOfView();
    cats.repaint();

    if (rememberedPreset != juce::File())
        for (int i = 0; i < presets.size(); ++i)
            if (presets.getReference (i) == rememberedPreset)
                files.selectRow (i, false, false);
    // The preset that stayed selected keeps its line of information.
    if (const int row = files.getSelectedRow(); rememberedPreset != juce::File() && row >= 0)
        showPresetInfo (row);

    // The fingerprint only matters while the browser is shown (a walk's result is compared with it
    // then), and showing it re-reads: a hidden re-read before an arrow step does not walk the bank.
    if (isVisible())
        lastFingerprint = root.isDirectory() ? walkBank (root, root, nullptr, nullptr, nullptr, nullptr) : 0;
}

void KVBankBrowser::startWalk()
{
    if (!poller.isThreadRunning())
        poller.startPoll (index, bankGeneration);
}

void KVBankBrowser::timerCallback()
{
    if (savePanel.isVisible())
        updateSavePanelHelp();
    else
    {
        updateHoverInfo();
        if (savePanel.hoverHelp.isNotEmpty())
            savePanel.hoverHelp.clear();
    }

    if (statusExpiry != 0 && since (millisecondCounter(), statusExpiry) > 0)
    {
        statusExpiry = 0;
        statusText.clear();
        repaint();
    }

    if (++pollTick % kPollEveryTicks != 0)
        return;

    if (view == 1)
    {
        if (savePanel.isVisible())
            return;

        const auto before = favouriteKeys;
        favouriteKeys = PresetStore::loadFavouriteKeys();
        if (favouriteKeys == before)
            favouriteKeys.keepPlacesStarredOtherwise (before);
        else
        {
            PresetStore::findPlacesStarredOtherwise (favouriteKeys);
            const int selected = files.getSelectedRow();
            const auto remembered =
                juce::isPositiveAndBelow (selected, presets.size()) ? presets[selected] : juce::File();
            refreshFavourites();
            files.updateContent();
            for (int i = 0; i < presets.size(); ++i)
                if (presets.getReference (i) == remembered)
                    files.selectRow (i, false, false);
            cats.repaint();
        }
    }

    if (!savePanel.isVisible())
        startWalk();
}

void KVBankBrowser::onIndexReady (juce::int64 fingerprint, std::shared_ptr<BankIndex> newIndex, int generation)
{
    // A walk that started before one of the browser's own changes describes the bank as it was; its
    // fingerprint differs from the one the browser took after that change, but nobody outside
    // touched the bank. Only a walk of the current generation may announce a change.
    const bool current = generation == bankGeneration;

    if (newIndex != nullptr)
    {
        if (!newIndex->staleTemporaries.empty())
            removeStaleTemporaries (newIndex->staleTemporaries);
        index = std::move (newIndex);
        if (current)
        {
            stalePaths.clear();
            stalePrefixes.clear();
        }
        if (!isVisible())
            return;

        if (view == 2 && !savePanel.isVisible())
        {
            const int selected = files.getSelectedRow();
            const auto remembered =
                juce::isPositiveAndBelow (selected, presets.size()) ? presets[selected] : juce::File();
            runSearch();
            files.updateContent();
            for (int i = 0; i < presets.size(); ++i)
                if (presets.getReference (i) == remembered)
                    files.selectRow (i, false, false);
        }
        repaint();
    }

    if (current && isVisible() && fingerprint != lastFingerprint && !savePanel.isVisible())
    {
        lastFingerprint = fingerprint;
        listings.clear();
        refreshAll();
        showStatus ("The bank changed on disk; the list has been re-read.");
    }
}

void KVBankBrowser::removeStaleTemporaries (const std::vector<juce::String>& paths)
{
    // Each is looked at again: only a file still stale and still named as a temporary one goes. A
    // stray an hour old is nobody's write in flight, so this is right without the lock, and the
    // walk's housekeeping never waits for another process's lock.
    const PresetStore::BankLock bankLock (PresetStore::BankLock::Wait::never);
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && PresetStore::isInsideBank (juce::File (path)))
            PresetStore::removeStaleTemporary (juce::File (path));
}

//==============================================================================
juce::int64 KVBankBrowser::fingerprintTermsAround (const juce::File& file) const
{
    // The atomic write renames into the file's folder, so that folder's time moves too (the root's
    // own time is not part of the fingerprint).
    auto sum = static_cast<std::uint64_t> (fingerprintTermOf (file));
    const auto folder = file.getParentDirectory();
    if (folder != PresetStore::getBankRoot())
        sum += static_cast<std::uint64_t> (fingerprintTermOf (folder));
    return static_cast<juce::int64> (sum);
}

void KVBankBrowser::noteOwnRewrite (const juce::File& file, juce::int64 termsBefore)
{
    lastFingerprint = static_cast<juce::int64> (static_cast<std::uint64_t> (lastFingerprint) -
                                                static_cast<std::uint64_t> (termsBefore) +
                                                static_cast<std::uint64_t> (fingerprintTermsAround (file)));
    // A walk already under way saw the bank before the write; its result must not count as current
    // (the installed index also still holds the old description and tags).
    ++bankGeneration;
}

void KVBankBrowser::markStale (const juce::File& preset)
{
    stalePaths.insert (preset.getFullPathName());
    ++bankGeneration;
}

void KVBankBrowser::addStaleFolder (const juce::File& folder)
{
    stalePrefixes.push_back (folder.getFullPathName() + juce::File::getSeparatorString());
    ++bankGeneration;
}

bool KVBankBrowser::isStale (const juce::String& path) const
{
    if (stalePaths.count (path) != 0)
        return true;
    for (const auto& prefix : stalePrefixes)
        if (path.startsWith (prefix))
            return true;
    return false;
}

void KVBankBrowser::noteUnreadableFavourites (const juce::String& whyUnreadable, bool beingWritten)
{
    // Said once for each way the file fails to read (the stars it holds are not shown, and no change
    // is written over it until it reads again), not at every re-read of the bank.
    if (whyUnreadable == favouritesUnreadableShown)
        return;
    favouritesUnreadableShown = whyUnreadable;
    if (whyUnreadable.isNotEmpty() && beingWritten)
        showStatus ("The favorites list cannot be shown right now: " + whyUnreadable +
                    " Nothing needs repairing; T46 changes nothing in it and reads it again at the next refresh.");
    else if (whyUnreadable.isNotEmpty())
        showStatus ("The favorites list cannot be shown: " + whyUnreadable +
                    " Its stars and settings are kept as they are, at \"" +
                    PresetStore::getGlobalsSettingsFile().getFullPathName() +
                    "\"; T46 changes nothing in it until it reads again. Repair that file, or move it away to "
                    "start a new list.");
}
