#pragma once

#include <juce_core/juce_core.h>

#include <map>

// One whole sound, independent of any file: what a preset file holds, what an A/B slot keeps and
// what the startup Default applies. A plain value type.
struct ProcessorSnapshot
{
    juce::String name;
    juce::String note;
    juce::StringArray tags;

    // Format number of the preset file it was read from; files are written as format 1.
    int fmt = 1;

    // The sound was made in a component channel mode (1 MID, 2 SIDE, 3 L, 4 R); channelMode is 0
    // whenever hasChannelMode is false.
    bool hasChannelMode = false;
    int channelMode = 0;

    // Real-world parameter values (dB, source position, choice index) keyed by parameter ID.
    // juce::String orders by code point, so iteration (and the file's PARAM order) is by ID.
    std::map<juce::String, float> values;

    bool isol = false;
};
