// Fuzzes the preset reader: the bytes become the startup Default, which is read as a preset and for
// its stored window width. A preset that reads is written back and must read back the same.

#include "FuzzSupport.h"

#include "presets/PresetStore.h"

#include <cmath>

namespace
{
juce::String describe (const ProcessorSnapshot& s)
{
    juce::String out;
    out << "note [" << s.note << "] isol " << (s.isol ? 1 : 0) << " mode " << s.channelMode << "\n";
    for (const auto& [id, value] : s.values)
        out << "  [" << id << "] = " << juce::String (static_cast<double> (value), 9) << "\n";
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::isolateHomeAndStartFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = fuzz::wrappedUnlessWrapped (data, size);
    const auto file = PresetStore::getDefaultPresetFile();
    fuzz::writeInput (file, static_cast<const uint8_t*> (input.getData()), input.getSize());

    const int width = PresetStore::readDefaultUiWidth();
    if (width != 0 && (width < PresetStore::kMinDefaultUiWidth || width > PresetStore::kMaxDefaultUiWidth))
        fuzz::broken ("a stored width is 0 or within its range");

    ProcessorSnapshot snapshot;
    juce::String why;
    if (!PresetStore::loadPreset (file, snapshot, &why))
    {
        if (why.isEmpty())
            fuzz::broken ("a refused preset comes with a reason");
        return 0;
    }

    for (const auto& [id, value] : snapshot.values)
        if (!std::isfinite (value))
            fuzz::broken ("a preset's values are finite");
    if (snapshot.hasChannelMode != (snapshot.channelMode >= 1 && snapshot.channelMode <= 4))
        fuzz::broken ("a channel mode is 1..4 exactly when there is one");

    // What the writer makes of the sound reads back as the same sound.
    const auto copy = fuzz::scratchFile ("Copy.T46Preset");
    if (!PresetStore::savePreset (copy, snapshot))
        fuzz::broken ("a preset that was read can be written");
    ProcessorSnapshot again;
    if (!PresetStore::loadPreset (copy, again))
        fuzz::broken ("a written preset reads back");
    // (The channel mode is left out: with two Channel Mode entries the first gives the mode and the
    // last the value, and only the value is written.)
    if (again.values != snapshot.values || again.note != snapshot.note || again.isol != snapshot.isol)
    {
        std::fprintf (stderr, "read:\n%s\nread back:\n%s\n", describe (snapshot).toRawUTF8(),
                      describe (again).toRawUTF8());
        fuzz::broken ("a written preset reads back as the same sound");
    }
    return 0;
}
