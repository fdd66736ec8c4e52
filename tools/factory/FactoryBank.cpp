// Makes the factory bank from tools/factory/FactoryPresets.txt with the plug-in's own preset
// writer, and listens to it by measurement.
//
//   t46_factory_bank write TABLE FOLDER   writes every preset below FOLDER (made afresh)
//   t46_factory_bank measure TABLE        renders every preset and prints its loudness change,
//                                         tilt and peak as a Markdown table; exits 1 when one
//                                         lies outside the bank's tolerances
//   t46_factory_bank try "SOUND"          the same for one sound line ("circuit 1957; bass 0.3")
//
// It runs in a temporary HOME of its own, so the user's bank, maps and settings are never touched.

#include "FactoryTable.h"
#include "IsolatedHome.h"
#include "SoundMeasure.h"

#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

#include <cstdio>
#include <iostream>

namespace
{
// What the bank promises: no preset jumps in loudness against its input, with noise or with
// music, and none comes near full scale with music at -18 dBFS RMS.
constexpr double kLoudnessToleranceLu = 1.0;
constexpr double kPeakCeilingDbfs = -1.0;

int fail (const juce::String& message)
{
    std::cerr << "t46_factory_bank: " << message << "\n";
    return 1;
}

bool readTable (const juce::String& path, std::vector<FactoryPreset>& presets, juce::String& error)
{
    const juce::File table (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (!table.existsAsFile())
    {
        error = "no table at " + table.getFullPathName();
        return false;
    }
    if (!FactoryTable::parse (table.loadFileAsString(), presets, error))
    {
        error = table.getFileName() + ", " + error;
        return false;
    }
    return true;
}

// Only a folder this tool made (presets and folders, nothing else) is ever removed.
bool clearOutput (const juce::File& folder, juce::String& error)
{
    if (!folder.exists())
        return true;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        if (!entry.isDirectory() && !PresetStore::hasPresetExtension (entry.getFile().getFileName()))
        {
            error =
                "refusing to replace " + folder.getFullPathName() + ": it holds " + entry.getFile().getFullPathName();
            return false;
        }
    if (!folder.deleteRecursively())
    {
        error = "could not remove " + folder.getFullPathName();
        return false;
    }
    return true;
}

// Values come back as their written text (six decimals for the continuous SOURCE).
bool sameSound (const ProcessorSnapshot& a, const ProcessorSnapshot& b)
{
    if (a.values.size() != b.values.size() || a.note != b.note || a.tags != b.tags || a.isol != b.isol ||
        a.channelMode != b.channelMode)
        return false;
    for (const auto& [id, value] : a.values)
        if (const auto it = b.values.find (id); it == b.values.end() || std::abs (it->second - value) > 1e-5f)
            return false;
    return true;
}

int write (const juce::String& tablePath, const juce::String& outPath)
{
    std::vector<FactoryPreset> presets;
    juce::String error;
    if (!readTable (tablePath, presets, error))
        return fail (error);

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (outPath));
    if (!clearOutput (out, error))
        return fail (error);

    PluginProcessor processor;
    const auto lookup = PresetStore::parameterLookupFor (processor);
    for (const auto& preset : presets)
    {
        ProcessorSnapshot sound;
        if (!FactoryTable::makeSnapshot (preset, processor, sound, error))
            return fail (error);
        const auto file = out.getChildFile (FactoryTable::relativePath (preset, sound));
        if (!PresetStore::savePreset (file, sound, lookup))
            return fail ("could not write " + file.getFullPathName());

        // Read back as the bank will: a preset that does not load as written must not ship.
        ProcessorSnapshot back;
        juce::String why;
        if (!PresetStore::loadPreset (file, back, &why) || !sameSound (back, sound))
            return fail (file.getFullPathName() + " does not read back as written " + why);
    }
    std::cout << "t46_factory_bank: " << presets.size() << " presets in " << out.getFullPathName() << "\n";
    return 0;
}

juce::String number (double value, int decimals)
{
    // An ASCII hyphen-minus, never a typographic one; no "-0.0".
    const double rounded = std::round (value * std::pow (10.0, decimals)) / std::pow (10.0, decimals);
    return juce::String (rounded == 0.0 ? 0.0 : rounded, decimals);
}

bool report (const juce::String& folder, const juce::String& name, const ProcessorSnapshot& sound, bool bands = false)
{
    const auto m = SoundMeasurement::measure (sound);
    juce::StringArray faults;
    if (!m.finite)
        faults.add ("NOT FINITE");
    if (std::abs (m.pinkLu) > kLoudnessToleranceLu || std::abs (m.musicLu) > kLoudnessToleranceLu)
        faults.add ("LOUDNESS");
    if (m.peakDbfs > kPeakCeilingDbfs)
        faults.add ("PEAK");
    std::cout << "| " << folder << " | " << name << " | " << number (m.pinkLu, 2) << " | " << number (m.musicLu, 2)
              << " | " << number (m.tiltDbPerOctave, 2) << " | " << number (m.lowDb, 1) << " | " << number (m.highDb, 1)
              << " | " << number (m.peakDbfs, 1) << " | " << number (m.crestDb, 1) << " | "
              << (faults.isEmpty() ? juce::String ("ok") : faults.joinIntoString (" ")) << " |" << std::endl;
    if (bands)
    {
        std::cout << "\nGain per octave band (pink noise):\n";
        for (size_t k = 0; k < m.bandGainDb.size(); ++k)
            std::cout << "  " << number (31.25 * std::pow (2.0, static_cast<double> (k)), 0)
                      << " Hz: " << number (m.bandGainDb[k], 2) << " dB\n";
    }
    return faults.isEmpty();
}

void printHeader()
{
    std::cout << "| Folder | Preset | Pink (LU) | Music (LU) | Tilt (dB/oct) | 63-125 Hz (dB) | 8-16 kHz (dB) "
                 "| Music peak (dBFS) | Crest (dB) | |\n|---|---|---|---|---|---|---|---|---|---|"
              << std::endl;
}

int measure (const juce::String& tablePath)
{
    std::vector<FactoryPreset> presets;
    juce::String error;
    if (!readTable (tablePath, presets, error))
        return fail (error);

    PluginProcessor processor;
    const auto lookup = PresetStore::parameterLookupFor (processor);
    const auto scratch = PresetStore::getBankRoot().getChildFile ("Measured");
    printHeader();
    bool allWithin = true;
    for (const auto& preset : presets)
    {
        ProcessorSnapshot sound, loaded;
        if (!FactoryTable::makeSnapshot (preset, processor, sound, error))
            return fail (error);
        // Measured as the bank plays it: written and read back through the preset store.
        const auto file = scratch.getChildFile (FactoryTable::relativePath (preset, sound));
        if (!PresetStore::savePreset (file, sound, lookup) || !PresetStore::loadPreset (file, loaded))
            return fail ("could not write and read back " + file.getFullPathName());
        allWithin = report (preset.folder, sound.name, loaded) && allWithin;
    }
    std::cout << "\nTolerances: loudness within " << kLoudnessToleranceLu << " LU of the input with both signals, "
              << "music peaks at or below " << kPeakCeilingDbfs << " dBFS (input -18 dBFS RMS, music peaks at "
              << number (SoundMeasurement::musicInputPeakDbfs(), 1) << " dBFS).\n";
    return allWithin ? 0 : 1;
}

int trySound (const juce::String& soundLine)
{
    std::vector<FactoryPreset> presets;
    juce::String error;
    const auto table =
        "folder Try\npreset Try\nnote A sound tried from the command line.\ntags try\nsound " + soundLine;
    if (!FactoryTable::parse (table, presets, error))
        return fail (error);
    PluginProcessor processor;
    ProcessorSnapshot sound;
    if (!FactoryTable::makeSnapshot (presets.front(), processor, sound, error))
        return fail (error);
    printHeader();
    const bool within = report ("-", soundLine, sound, true);
    std::cout << "\nMusic input peak " << number (SoundMeasurement::musicInputPeakDbfs(), 1) << " dBFS\n";
    return within ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String command (argc > 1 ? argv[1] : "");
    const bool known =
        (command == "write" && argc == 4) || (command == "measure" && argc == 3) || (command == "try" && argc == 3);
    if (!known)
    {
        std::cerr << "usage: t46_factory_bank write TABLE FOLDER | measure TABLE | try \"SOUND\"\n";
        return 2;
    }

    IsolatedHome home ("t46-factory-home");
    if (!home.isReady())
        return fail ("could not make a temporary home folder");

    juce::ScopedJuceInitialiser_GUI juce;
    if (command == "write")
        return write (argv[2], argv[3]);
    if (command == "measure")
        return measure (argv[2]);
    return trySound (juce::String::fromUTF8 (argv[2]));
}
