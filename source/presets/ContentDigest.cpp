#include "presets/ContentDigest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>

namespace
{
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
    const auto raw = juce::SHA256 (data, numBytes).getRawData();
    ContentDigest digest;
    jassert (raw.getSize() == digest.bytes.size());
    std::memcpy (digest.bytes.data(), raw.getData(), std::min (digest.bytes.size(), raw.getSize()));
    digest.known = raw.getSize() == digest.bytes.size();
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
