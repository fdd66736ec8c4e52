#include "presets/ContentDigest.h"

#include <cstring>

namespace
{
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

constexpr std::uint32_t rotateRight (std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

void compress (std::uint32_t state[8], const std::uint8_t block[64]) noexcept
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t (block[4 * i]) << 24) | (std::uint32_t (block[4 * i + 1]) << 16) |
               (std::uint32_t (block[4 * i + 2]) << 8) | std::uint32_t (block[4 * i + 3]);
    for (int i = 16; i < 64; ++i)
    {
        const auto s0 = rotateRight (w[i - 15], 7) ^ rotateRight (w[i - 15], 18) ^ (w[i - 15] >> 3);
        const auto s1 = rotateRight (w[i - 2], 17) ^ rotateRight (w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i)
    {
        const auto s1 = rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25);
        const auto choice = (e & f) ^ (~e & g);
        const auto t1 = h + s1 + choice + kRoundConstants[i] + w[i];
        const auto s0 = rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22);
        const auto majority = (a & b) ^ (a & c) ^ (b & c);
        const auto t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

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
} // namespace

ContentDigest ContentDigest::of (const void* data, size_t numBytes)
{
    std::uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

    const auto* p = static_cast<const std::uint8_t*> (data);
    size_t left = numBytes;
    for (; left >= 64; left -= 64, p += 64)
        compress (state, p);

    // The last block: the rest, a one bit, zeros, and the length in bits as a big-endian 64-bit count
    // (spilling into a second block when the rest leaves no room for it).
    std::uint8_t tail[128] = {};
    if (left > 0)
        std::memcpy (tail, p, left);
    tail[left] = 0x80;
    const size_t tailBlocks = left + 1 + 8 <= 64 ? 1 : 2;
    const auto bits = static_cast<std::uint64_t> (numBytes) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailBlocks * 64 - 1 - static_cast<size_t> (i)] = static_cast<std::uint8_t> (bits >> (8 * i));
    for (size_t block = 0; block < tailBlocks; ++block)
        compress (state, tail + 64 * block);

    ContentDigest digest;
    for (size_t i = 0; i < 8; ++i)
        for (size_t k = 0; k < 4; ++k)
            digest.bytes[4 * i + k] = static_cast<std::uint8_t> (state[i] >> (24 - 8 * k));
    digest.known = true;
    return digest;
}

juce::String ContentDigest::toHex() const
{
    return known ? juce::String::toHexString (bytes.data(), static_cast<int> (bytes.size()), 0) : juce::String();
}

ContentDigest ContentDigest::fromHex (const juce::String& text)
{
    ContentDigest digest;
    if (text.length() != static_cast<int> (2 * digest.bytes.size()))
        return {};
    auto p = text.getCharPointer();
    for (auto& byte : digest.bytes)
    {
        const int high = hexValue (p.getAndAdvance());
        const int low = hexValue (p.getAndAdvance());
        if (high < 0 || low < 0)
            return {};
        byte = static_cast<std::uint8_t> (high * 16 + low);
    }
    digest.known = true;
    return digest;
}
