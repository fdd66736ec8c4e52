#pragma once

#include "presets/PresetStore.h"

// Helpers shared by the preset store's source files; not part of its interface.
namespace PresetStore::detail
{
// A new, empty temporary file beside `target`, named "<stem>_temp<hex>" plus the target's extension
// and created exclusively (O_EXCL), so it never takes over an existing file. Returns the open
// descriptor (or -1) and sets `temporary`.
int createTemporaryBeside (const juce::File& target, juce::File& temporary);

// Writes all bytes, syncs and checks the size on disk. Closes fd in every case.
bool writeSyncAndClose (int fd, const void* data, size_t numBytes);

bool faultInjected (faultInjection::WriteFault step) noexcept;
bool renameNoReplaceForcedUnsupported() noexcept;

// Stem and extension of a file name split as the framework does.
inline bool endsWithPresetExtension (const juce::String& fileName, bool ignoreCase)
{
    const auto& ext = Product::presetExtension;
    if (fileName.length() <= ext.length())
        return false;
    const auto tail = fileName.getLastCharacters (ext.length());
    return ignoreCase ? tail.equalsIgnoreCase (ext) : tail == ext;
}
} // namespace PresetStore::detail
