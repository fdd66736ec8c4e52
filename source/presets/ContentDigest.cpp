/*
 * Computes and converts SHA-256 digests with nettle. of digests a buffer in one update. ofOpenFile
 * feeds a file in 64 KiB pieces read by offset. Both finish through finished, the only place that
 * marks a computed digest known. toHex and fromHex convert to and from 64 hex digits, and fromHex
 * rejects any other length or character.
 */
#include "presets/ContentDigest.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
// Gives the value of one hex digit in either case, or -1 for any other character; fromHex treats
// -1 as failure.
int hexValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return static_cast<int> (c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int> (c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return static_cast<int> (c - 'A') + 10;
    return -1;
}

// The size of the pieces a file is read in: large enough that the reads cost little beside the
// digest, small enough to live on no more than a page or two of the heap.
constexpr size_t kPieceBytes = 64 * 1024;

ContentDigest finished (sha256_ctx& context)
{
    ContentDigest digest;
    static_assert (sizeof (digest.bytes) == SHA256_DIGEST_SIZE, "a SHA-256 digest is 32 bytes");
    sha256_digest (&context, SHA256_DIGEST_SIZE, digest.bytes.data());
    digest.known = true;
    return digest;
}
} // namespace

ContentDigest ContentDigest::of (const void* data, size_t numBytes)
{
    sha256_ctx context;
    sha256_init (&context);
    sha256_update (&context, numBytes, static_cast<const std::uint8_t*> (data));
    return finished (context);
}

ContentDigest ContentDigest::ofOpenFile (int fd, std::int64_t numBytes)
{
    if (fd < 0 || numBytes < 0)
        return {};
    sha256_ctx context;
    sha256_init (&context);
    std::vector<std::uint8_t> piece (kPieceBytes);
    std::int64_t done = 0;
    while (done < numBytes)
    {
        // Each piece is at most 64 KiB. For numBytes 100000, the reads are 65536 bytes and then
        // 34464.
        const auto wanted = static_cast<size_t> (std::min (numBytes - done, static_cast<std::int64_t> (kPieceBytes)));
        // pread reads at an explicit offset, so the descriptor's position is neither used nor
        // moved.
        const auto got = ::pread (fd, piece.data(), wanted, static_cast<off_t> (done));
        // A read interrupted by a signal is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file is shorter than numBytes. The partial context is dropped
        // and an unknown digest returned.
        if (got <= 0)
            return {}; // an error, or the file ended early
        sha256_update (&context, static_cast<size_t> (got), piece.data());
        done += got;
    }
    return finished (context);
}

juce::String ContentDigest::toHex() const
{
    // A group size of 0 puts no separators between the 64 digits.
    return known ? juce::String::toHexString (bytes.data(), static_cast<int> (bytes.size()), 0) : juce::String();
}

ContentDigest ContentDigest::fromHex (const juce::String& text)
{
    ContentDigest digest;
    // The length must be exactly 64 characters, so short, long or padded text gives an unknown
    // digest.
    if (text.length() != static_cast<int> (2 * digest.bytes.size()))
        return {};
    auto p = text.getCharPointer();
    for (auto& byte : digest.bytes)
    {
        const int high = hexValue (p.getAndAdvance());
        const int low = hexValue (p.getAndAdvance());
        if (high < 0 || low < 0)
            return {};
        // For example, 'A' then 'f' give 10 * 16 + 15 = 175.
        byte = static_cast<std::uint8_t> (high * 16 + low);
    }
    // known is set only after all 32 bytes have parsed; every early return leaves the default,
    // unknown digest.
    digest.known = true;
    return digest;
}
