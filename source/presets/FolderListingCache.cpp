/*
 * Keeps the browser's preset listings and its folder tree between calls, and reuses each only
 * while its stamp still holds. presetsIn looks a folder's path up in a list kept most recently
 * used first. It moves a still-valid entry to the front, or drops a stale one and lists the folder
 * afresh, trimming the list to kMaxFolderListings. foldersBelow keeps a single tree whose stamps
 * cover the root and every folder found, and reuses it only while every stamp holds. Each fresh
 * directory walk or listing raises taken.
 */
#include "presets/FolderListingCache.h"

#include "presets/BankListing.h"
#include "presets/PresetStore.h"

#include <algorithm>
#include <ctime>

#include <sys/stat.h>

namespace
{
constexpr std::int64_t kNsPerSecond = 1000000000;

// A folder whose time is this close to the moment of listing may change again within the same clock
// tick without its time moving: such a listing is trusted only while it is this young.
constexpr std::int64_t kSettleNs = kNsPerSecond;
constexpr std::int64_t kUnsettledUseNs = kNsPerSecond / 10;

std::int64_t nowNs()
{
    timespec t {};
    clock_gettime (CLOCK_REALTIME, &t);
    return static_cast<std::int64_t> (t.tv_sec) * kNsPerSecond + t.tv_nsec;
}
} // namespace

std::int64_t FolderListingCache::folderTimeNs (const juce::File& folder)
{
    struct stat info;
    if (stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return static_cast<std::int64_t> (info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec;
}

FolderListingCache::Stamp FolderListingCache::stampNow (const juce::File& folder, std::int64_t listedAtNs)
{
    Stamp s;
    s.path = folder.getFullPathName();
    s.timeNs = folderTimeNs (folder);
    s.listedNs = listedAtNs;
    return s;
}

bool FolderListingCache::stillTrue (const Stamp& stamp)
{
    if (stamp.timeNs == 0 || folderTimeNs (juce::File (stamp.path)) != stamp.timeNs)
        return false;
    // Example: a folder changed at 10.0 s and listed at 10.3 s has a gap of 0.3 s, below
    // kSettleNs, so it is reused only until 10.4 s. Listed at 11.5 s, the gap is 1.5 s, and it is
    // reused for as long as the time stays.
    return stamp.listedNs - stamp.timeNs >= kSettleNs || nowNs() - stamp.listedNs < kUnsettledUseNs;
}

FolderListingCache::Listing FolderListingCache::presetsIn (const juce::File& folder, int generation, int* namesNotShown)
{
    const auto path = folder.getFullPathName();
    // Each path has at most one entry. A stale one is erased and the loop stops at once, since
    // erasing invalidates the iterator.
    for (auto it = listings.begin(); it != listings.end(); ++it)
    {
        if (it->stamp.path != path)
            continue;
        if (it->generation == generation && stillTrue (it->stamp))
        {
            // splice moves the node without copying it. The shared pointer handed out stays valid
            // even after the entry is later evicted.
            listings.splice (listings.begin(), listings, it);
            if (namesNotShown != nullptr)
                *namesNotShown = listings.front().namesNotShown;
            return listings.front().presets;
        }
        listings.erase (it);
        break;
    }

    // The time is taken before the listing: a change during it then shows as a new time next time.
    PresetListing fresh;
    fresh.stamp = stampNow (folder, nowNs());
    fresh.generation = generation;
    fresh.presets =
        std::make_shared<const juce::Array<juce::File>> (listPresetsInFolder (folder, &fresh.namesNotShown));
    if (namesNotShown != nullptr)
        *namesNotShown = fresh.namesNotShown;
    ++taken;

    listings.push_front (std::move (fresh));
    // The back holds the least recently used entry.
    while (listings.size() > kMaxFolderListings)
        listings.pop_back();
    return listings.front().presets;
}

juce::Array<juce::File> FolderListingCache::foldersBelow (const juce::File& root, int generation)
{
    // The first stamp is always the root's, so a call with another root lists afresh.
    if (tree.valid && tree.generation == generation && !tree.stamps.empty() &&
        tree.stamps.front().path == root.getFullPathName() &&
        std::all_of (tree.stamps.begin(), tree.stamps.end(), stillTrue))
        return tree.folders;

    tree = {};
    // Every stamp of one walk gets this one moment, taken before the walk. A folder stamped late
    // is then judged as listed earlier, which can only shorten its unsettled reuse.
    const auto listedAt = nowNs();
    tree.stamps.push_back (stampNow (root, listedAt));
    juce::Array<juce::File> below;
    walkFolders (root, below);
    ++taken;
    for (const auto& folder : below)
        tree.stamps.push_back (stampNow (folder, listedAt));

    PresetStore::sortPathsByComponent (below);
    tree.folders = below;
    tree.generation = generation;
    tree.valid = true;
    return below;
}

void FolderListingCache::clear()
{
    listings.clear();
    tree = {};
}
