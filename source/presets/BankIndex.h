#pragma once

#include <juce_core/juce_core.h>

#include "presets/FileIdentity.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// The searchable index of the preset bank: one entry per preset file below the bank root, with the
// folded search text, description and tags of each, plus a 64-bit fingerprint of the whole folder
// tree. Built away from the message thread by the bank poll thread and shared by std::shared_ptr;
// once an index has been handed to another thread nobody changes it any more.
class BankIndex
{
public:
    struct Entry
    {
        juce::String path;            // full path of the preset file
        juce::int64 mtime = 0;        // modification time, ms since 1970 (whole seconds times 1000)
        juce::String haystack;        // folded search text: name, folder, description and tags
        juce::String note;            // the description as read from the file
        juce::StringArray tags;       // the tags as read from the file
        juce::StringArray foldedTags; // each tag folded, same order
        std::uint16_t flags = 0;      // kReadFlag when read, plus kValidFlag when it parsed as a preset

        bool wasRead() const noexcept { return (flags & 0xff) != 0; }
        bool isValidPreset() const noexcept { return (flags & 0xff00) != 0; }
    };

    // Low byte: the file has been read. High byte: that read parsed it as a preset.
    static constexpr std::uint16_t kReadFlag = 0x0001;
    static constexpr std::uint16_t kValidFlag = 0x0100;

    std::vector<Entry> entries;                      // sorted by full path
    std::unordered_map<juce::String, int> pathToRow; // full path (with case) -> row
    int unreadCount = 0;                             // entries left unread by the read budget
    juce::int64 fingerprint = 0;                     // of the bank tree when it was walked

    // Unfinished saves of writes that ended long ago (a host killed in the middle of a save), for the
    // message thread to remove (PresetStore::removeStaleTemporary); never indexed. Only what the
    // sweep may act on: exact names, one link, not a whole preset.
    std::vector<juce::String> staleTemporaries;

    // Strays under such a name that read as whole presets (a save cut off after its last byte, or a
    // preset someone named that way): never removed, and, while stat says the same of them, not
    // read again by the next walks.
    std::unordered_map<juce::String, PresetStore::FileIdentity> wholeStrays;

    BankIndex() { pathToRow.max_load_factor (1.0f); }

    // The entry for exactly this path (letter case counts), or null.
    const Entry* find (const juce::String& fullPath) const;

    // Back to the state of a new index: no entries, empty map, nothing unread, fingerprint 0, no
    // stale temporary files.
    void reset();
};

// Preset files read per walk of the poll thread: a large bank is read over several walks instead of
// holding up the first one.
constexpr int kBankReadBudgetPerWalk = 2000;

// Walks `folder` (below `root`) and returns the fingerprint of its subtree: the wrapping sum over every
// visible file and folder of its full-path hash (String::hashCode64) plus its listed modification time
// in ms. Hidden names and symbolic links are skipped and never entered.
//
// With an index, appends one entry per preset file: unchanged read entries of `previous` are copied,
// other files are read while *readBudget is positive (and counted down), the rest are left unread.
// Returns 0 as soon as `thread` (when given) has been told to stop. A null readBudget means no reads.
juce::int64 walkBank (const juce::File& root, const juce::File& folder, const juce::Thread* thread, BankIndex* index,
                      const BankIndex* previous, int* readBudget);

// What one visible file or folder adds to walkBank's fingerprint as it stands now: the hash of its
// full path plus its modification time in ms (whole seconds); 0 when it is missing or a symbolic link.
// A change the caller made itself can so be taken out of the fingerprint without walking the bank.
juce::int64 fingerprintTermOf (const juce::File& item);

// Fills `index` with the whole bank below `root`, sorted and mapped. False when the root is not an
// existing folder (index untouched) or when `thread` was told to stop (index incomplete).
bool buildIndex (const juce::File& root, const juce::Thread* thread, BankIndex& index, const BankIndex* previous,
                 int readBudget);

// How many times in this process a walk stopped in its middle because its thread was told to stop
// (a window closing while it read the bank). Tests check that a closing window cuts the walk short
// by this count, not by the time the closing took, which a loaded machine can stretch.
int walksCutShort() noexcept;
