// Fuzzes the host-state reader of one long-lived processor, as a host restoring project after
// project would. Every value stays finite, and the state the processor then saves loads back to
// the same values.

#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <climits>
#include <cmath>
#include <vector>

namespace
{
PluginProcessor* processor = nullptr;

void checkFinite()
{
    for (auto* p : processor->getParameters())
        if (!std::isfinite (p->getValue()))
            fuzz::broken ("every parameter value is finite after a state load");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::isolateHomeAndStartFramework();
    processor = new PluginProcessor();
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static unsigned runs = 0;
    if (size > INT_MAX)
        return 0;

    // The raw bytes first (a host hands over whatever the project holds), then as wrapped text.
    processor->setStateInformation (data, static_cast<int> (size));
    checkFinite();
    const auto wrapped = fuzz::wrappedUnlessWrapped (data, size);
    processor->setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));
    checkFinite();

    // Saving and loading back changes no value. (The bytes may change once: a crafted state can keep
    // a value in an element that is not a PARAM, which the reader then completes.)
    std::vector<float> before;
    for (auto* p : processor->getParameters())
        before.push_back (p->getValue());
    const bool isolBefore = processor->isolEnabled.load();

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    size_t i = 0;
    for (auto* p : processor->getParameters())
        if (p->getValue() != before[i++])
        {
            std::fprintf (stderr, "saved:\n%s\n%s: %g became %g\n", saved.toString().toRawUTF8() + 8,
                          p->getName (64).toRawUTF8(), static_cast<double> (before[i - 1]),
                          static_cast<double> (p->getValue()));
            fuzz::broken ("a saved state loads back to the same values");
        }
    if (processor->isolEnabled.load() != isolBefore)
        fuzz::broken ("a saved state loads back to the same ISOL");

    if ((++runs & 255) == 0)
        fuzz::drainMessages();
    return 0;
}
