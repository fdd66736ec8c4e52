#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <list>
#include <memory>

// The browser's folder listings (the folders below the bank root, and the presets of one folder),
// kept between uses so that loading, stepping and re-reading on the message thread list only what
// changed instead of the whole bank.
//
// A listing is reused while the folder's own modification time (nanoseconds) is what it was when
// the listing was taken, and the owner's generation (raised by its own changes) is the same: adding,
// removing or renaming an entry changes the folder's time. A listing taken within a second of its
// folder's last change is reused only for a tenth of a second (the steps of one load or arrow
// press), since a further change in that same clock tick could leave the time as it was. Message
// thread only.
class FolderListingCache
{
public:
    // The presets of `folder` in list order (listPresetsInFolder). Shared, never null, never changed:
    // a folder of 40,000 presets is not copied for every look at it. When asked, the number of
    // names the listing could not show (not UTF-8) is given too.
    using Listing = std::shared_ptr<const juce::Array<juce::File>>;
    Listing presetsIn (const juce::File& folder, int generation, int* namesNotShown = nullptr);

    // The visible folders below `root`, sorted by path component by component (natural order,
    // ignoring case): walkFolders, sorted. Checked against the time of the root and of every folder.
    juce::Array<juce::File> foldersBelow (const juce::File& root, int generation);

    // Forgets everything: the next call lists afresh.
    void clear();

    // Directory listings taken since construction (for tests and benchmarks).
    int listingsTaken() const noexcept { return taken; }

    // Preset listings kept at most; the least recently used goes first.
    static constexpr size_t kMaxFolderListings = 8;

    // A folder's modification time in nanoseconds since 1970; 0 when it cannot be read.
    static std::int64_t folderTimeNs (const juce::File& folder);

private:
    struct Stamp
    {
        juce::String path;
        std::int64_t timeNs = 0;   // the folder's time when listed; 0 when it could not be read
        std::int64_t listedNs = 0; // when the listing was taken
    };

    struct PresetListing
    {
        Stamp stamp;
        int generation = 0;
        Listing presets;
        int namesNotShown = 0;
    };

    struct FolderTree
    {
        bool valid = false;
        int generation = 0;
        std::vector<Stamp> stamps; // the root and every folder below it
        juce::Array<juce::File> folders;
    };

    static bool stillTrue (const Stamp& stamp);
    static Stamp stampNow (const juce::File& folder, std::int64_t listedAtNs);

    std::list<PresetListing> listings; // most recently used first
    FolderTree tree;
    int taken = 0;
};
