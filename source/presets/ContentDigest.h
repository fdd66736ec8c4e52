#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The SHA-256 of a file's bytes: what tells two files apart when everything stat reports of them
// but the change time is the same (a rewrite in place that kept the size and set the time back, or a
// hard link a backup tool made, which changes nothing else). Kept beside a file's identity in memory
// and, as hex text, in the host state. Any thread.
//
// Computed by nettle (Debian's libnettle), which uses the processor's SHA instructions where it has
// them: a star click digests the settings file three times, and with thousands of stars the
// framework's own SHA-256 (about 85 MB/s here, against nettle's 1.2 GB/s) made up a third of it.
struct ContentDigest
{
    std::array<std::uint8_t, 32> bytes {};
    bool known = false;

    static ContentDigest of (const void* data, size_t numBytes);

    // The digest of the first `numBytes` bytes of the open file `fd`, read in pieces of a fixed size
    // from its start (the file's position is not used or moved), so that a file of any size is
    // digested without holding it in memory. Not known when fewer bytes could be read.
    static ContentDigest ofOpenFile (int fd, std::int64_t numBytes);

    // 64 lower-case hex digits; empty when not known.
    juce::String toHex() const;

    // Exactly 64 hex digits (either case); anything else gives a digest that is not known.
    static ContentDigest fromHex (const juce::String& text);

    // Two digests agree only when both are known.
    bool sameAs (const ContentDigest& other) const noexcept { return known && other.known && bytes == other.bytes; }
};
