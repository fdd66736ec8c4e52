// Fuzzes the host-state reader of one long-lived processor, as a host restoring project after
// project would. Every value stays finite, and the state the processor then saves loads back to
// the very same state.

#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <climits>
#include <cmath>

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

    juce::MemoryBlock saved, savedAgain;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    processor->getStateInformation (savedAgain);
    if (saved != savedAgain)
        fuzz::broken ("a saved state loads back to the same state");

    if ((++runs & 255) == 0)
        fuzz::drainMessages();
    return 0;
}
