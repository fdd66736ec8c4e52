/*
 * Decides whether a factory folder belongs to an install still present, and picks the folder a new
 * bank is seeded from. It prefers an installed candidate over the first plain folder.
 */
#include "FactorySource.h"

// The install rules write the mark and the module under these names (cmake/Install.cmake defines
// them for both).
#ifndef T46_FACTORY_MARK
#error "T46_FACTORY_MARK names the mark file an install puts into a factory folder"
#endif
#ifndef T46_INSTALLED_MODULE
#error "T46_INSTALLED_MODULE names the plug-in's module below an install's prefix"
#endif

namespace FactorySource
{
juce::String markName() { return T46_FACTORY_MARK; }

bool isInstalled (const juce::File& factoryFolder)
{
    // The mark alone is enough; without it, the module is looked for below the prefix.
    if (factoryFolder.getChildFile (markName()).existsAsFile())
        return true;
    // <prefix>/share/Korvane/T46 Vuzuzazed/Presets
    const auto prefix =
        factoryFolder.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
    return prefix.getChildFile (T46_INSTALLED_MODULE).existsAsFile();
}

juce::File choose (const juce::Array<juce::File>& candidates, const juce::File& bankRoot)
{
    juce::File firstFolder;
    for (const auto& candidate : candidates)
    {
        // The bank root and anything that is not a directory are skipped, so the bank never seeds
        // itself.
        if (candidate == bankRoot || !candidate.isDirectory())
            continue;
        if (isInstalled (candidate))
            return candidate;
        // Only the first plain folder is remembered; a later installed folder still wins.
        if (firstFolder == juce::File())
            firstFolder = candidate;
    }
    return firstFolder;
}
} // namespace FactorySource
