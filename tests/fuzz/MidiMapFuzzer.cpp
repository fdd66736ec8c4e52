// Fuzzes the MIDI map reader: the bytes are loaded as a map file, and as the current map of a new
// map. A map that reads is written back and must read back the same.

#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

namespace
{
PluginProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::isolateHomeAndStartFramework();
    processor = new PluginProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static unsigned runs = 0;
    auto& map = processor->midiMap;
    const auto file = fuzz::scratchFile ("Input.t46midi");
    fuzz::writeInput (file, data, size);

    map.clearAll();
    juce::String why;
    if (!map.loadFromFile (file, &why))
    {
        if (why.isEmpty())
            fuzz::broken ("a refused map comes with a reason");
        if (!map.getMappings().empty())
            fuzz::broken ("a refused map leaves the map as it was");
    }
    else
    {
        const auto mappings = map.getMappings();
        for (const auto& m : mappings)
            if (m.controller < 0 || m.controller >= MidiMap::numControllers || map.indexOfParameter (m.parameterId) < 0)
                fuzz::broken ("a map ties controllers 0..127 to learnable parameters only");

        const auto copy = fuzz::scratchFile ("Copy.t46midi");
        if (!map.saveToFile (copy))
            fuzz::broken ("a map that was read can be written");
        map.clearAll();
        if (!map.loadFromFile (copy) || map.getMappings() != mappings)
            fuzz::broken ("a written map reads back the same");
    }

    if ((++runs & 255) == 0)
        fuzz::drainMessages();
    return 0;
}
