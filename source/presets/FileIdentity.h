#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace PresetStore
{
// The identity of a file's present contents as stat reports it: device and inode, size, and
// modification time to the nanosecond. A file replaced by another has another identity, even
// when the other keeps the time to the second (another instance's SAVE within the same second,
// `cp -p`, an unpacked archive, a restored backup). Renaming or moving a file keeps it.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    juce::int64 size = -1; // -1: not known (no such file, or never looked at)
    juce::int64 modTimeNs = 0;

    bool isKnown() const noexcept { return size >= 0; }

    // The modification time in whole seconds, as milliseconds: what the framework reports and what
    // the host state stores ("t46_loadedmtime"); 0 when not known.
    juce::int64 wholeSecondMs() const noexcept;

    bool operator== (const FileIdentity& other) const noexcept;
    bool operator!= (const FileIdentity& other) const noexcept { return !(*this == other); }
};
} // namespace PresetStore
