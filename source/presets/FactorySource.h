#pragma once

#include <juce_core/juce_core.h>

// Which system folder a new preset bank is seeded from. An install that fills a factory folder puts
// a mark file into it, and its removal takes the mark away with the presets. A folder that only
// holds what someone left there after the removal (a preset of their own, which no uninstaller may
// delete) then no longer hides the factory presets of another install further down the list.
namespace FactorySource
{
// The mark's file name: hidden, and without the preset extension, so no listing of presets shows it.
juce::String markName();

// Whether an install is there: the factory folder (<prefix>/share/Korvane/T46 Vuzuzazed/Presets)
// holds the mark, or its prefix holds the plug-in's module (an install made before the mark; every
// removal takes the module away).
bool isInstalled (const juce::File& factoryFolder);

// The first candidate that is a folder of an install that is there (isInstalled); where none is,
// the first candidate that is a folder at all (one an administrator filled by hand, or what stayed
// of a removed install). The bank itself is never its own source. Returns an empty File when no
// candidate is a folder.
juce::File choose (const juce::Array<juce::File>& candidates, const juce::File& bankRoot);
} // namespace FactorySource
