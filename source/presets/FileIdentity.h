#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "presets/ContentDigest.h"

namespace PresetStore
{
// The identity of a file's present contents: what stat reports (device and inode, size,
// modification time to the nanosecond, and the change time, which the system sets on every change
// of the file and no program can set back) and `content`, the digest of the bytes the file held when
// the identity was taken, when they were read.
//
// What stat reports tells files apart only on some file systems: one may give the inode number a
// replace freed to the next file written, and keep times in whole seconds (ext2, ext3 with small
// inodes, some network and removable disks) or in clock ticks of a few milliseconds (the change
// times of many kernels), so another instance's file written in the same second with the same size
// can have all of it. Where the bytes are known, they decide (describesSameContents): stat only
// tells quickly that a file is another, never that it is the same.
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

// True when the two describe the same file with the same contents: the same device, inode, size and
// modification time, and, where both digests are known, the same bytes (the change time does not
// matter then: a rename, a backup's hard link or a change of mode moves it); where either is not
// known, the same change time.
bool describesSameContents (const FileIdentity& a, const FileIdentity& b) noexcept;
} // namespace PresetStore
