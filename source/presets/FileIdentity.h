#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "presets/ContentDigest.h"

namespace PresetStore
{
// The identity of a file's present contents as stat reports it: device and inode, size,
// modification time to the nanosecond, and the change time, which the system sets on every change
// of the file (its contents, its names, its links, its mode) and no program can set back. A file
// replaced by another has another identity, even when the other keeps the time to the second
// (another instance's SAVE within the same second, `cp -p`, an unpacked archive, a restored backup);
// a file rewritten in place that kept its size and had its time set back differs in its change
// time. Where only the change time differs (a rename, a hard link a backup tool made, a change of
// mode), the contents decide: `content` is the digest of the bytes the file held when the identity
// was taken, when they were read.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    juce::int64 size = -1; // -1: not known (no such file, or never looked at)
    juce::int64 modTimeNs = 0;
    juce::int64 changeTimeNs = 0;
    ContentDigest content;

    bool isKnown() const noexcept { return size >= 0; }

    // The modification time in whole seconds, as milliseconds: what the framework reports and what
    // the host state stores ("t46_loadedmtime"); 0 when not known.
    juce::int64 wholeSecondMs() const noexcept;

    // Everything stat reports agrees (the contents digest is not compared).
    bool operator== (const FileIdentity& other) const noexcept;
    bool operator!= (const FileIdentity& other) const noexcept { return !(*this == other); }

    // Everything stat reports agrees except the change time.
    bool sameExceptChangeTime (const FileIdentity& other) const noexcept;
};

// True when the two describe the same file with the same contents: the same identity, or one that
// differs only in its change time while the contents read at both moments are the same bytes.
bool describesSameContents (const FileIdentity& a, const FileIdentity& b) noexcept;
} // namespace PresetStore
