#pragma once

#include <juce_core/juce_core.h>

class MidiMap;

// Texts that describe what forgetting a parameter's MIDI mapping does. Forgetting always clears
// every controller mapped to the parameter, so each text names all of them, lowest first.
namespace MidiMappingTexts
{
// The controllers (0..127) mapped to the parameter, ascending; empty when none.
juce::Array<int> controllersMappedTo (const MidiMap& map, const juce::String& parameterId);

// "CC 7" or "CC 7, CC 12".
juce::String controllerList (const juce::Array<int>& controllers);

// The knob's right-click item: "MIDI Forget (CC 7)", or "MIDI Forget (CC 7, CC 12)".
juce::String forgetItemText (const juce::Array<int>& controllers);

// The mapping manager's question before removing a row's parameter:
// "Remove this MIDI mapping?\n\nBass   CC 7", or for several controllers
// "Remove these MIDI mappings?\n\nBass   CC 7, CC 12".
juce::String removeQuestion (const juce::String& displayName, const juce::Array<int>& controllers);
} // namespace MidiMappingTexts
