#include "FactorySource.h"

// The install rules write the mark under the same name (cmake/Install.cmake defines it for both).
#ifndef T46_FACTORY_MARK
#error "T46_FACTORY_MARK names the mark file an install puts into a factory folder"
#endif

namespace FactorySource
{
juce::String markName() { return T46_FACTORY_MARK; }

juce::File choose (const juce::Array<juce::File>& candidates, const juce::File& bankRoot)
{
    juce::File firstFolder;
    for (const auto& candidate : candidates)
    {
        if (candidate == bankRoot || !candidate.isDirectory())
            continue;
        if (candidate.getChildFile (markName()).existsAsFile())
            return candidate;
        if (firstFolder == juce::File())
            firstFolder = candidate;
    }
    return firstFolder;
}
} // namespace FactorySource
