#pragma once

// The factory bank's one readable source, tools/factory/FactoryPresets.txt, and how its rows become
// sounds. A row names its folder, the preset, a one-line description, tags and the settings as the
// texts a host shows for each control ("bass 0.150; source 2.50k ohm; circuit 1957 ALT"); each text
// is read through the parameter's own text parser, so the table and the window speak alike.

#include "shared/ProcessorSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

struct FactoryPreset
{
    int line = 0;        // where the preset starts in the table, for messages
    juce::String folder; // relative to the bank, '/' between folders
    juce::String name;   // without the role suffix of a channel mode
    juce::String note;   // without the mode sentence
    juce::StringArray tags;

    struct Setting
    {
        juce::String key, text;
    };
    std::vector<Setting> sound; // in table order; unlisted controls keep their defaults
};

namespace FactoryTable
{
// Reads the table. On a fault returns false with "line N: what is wrong" in `error`.
bool parse (const juce::String& text, std::vector<FactoryPreset>& presets, juce::String& error);

// The keys of the sound line and the parameters they set ("isol" is the ISOL switch, no parameter).
const juce::StringArray& keys();

// The preset's whole sound on the processor's parameters: every parameter but Bypass at its
// default, In/Out on, then the listed settings. A component channel mode marks the name and the
// description as the window's own save does. Returns false with a message for a setting whose
// text the parameter does not take, or a name, description or tag the bank would refuse.
bool makeSnapshot (const FactoryPreset& preset, juce::AudioProcessor& processor, ProcessorSnapshot& snapshot,
                   juce::String& error);

// Where the preset is written below the factory folder: "<folder>/<name with role>.T46Preset".
juce::String relativePath (const FactoryPreset& preset, const ProcessorSnapshot& snapshot);
} // namespace FactoryTable
