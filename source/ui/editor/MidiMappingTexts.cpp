/*
 * Builds the texts for forgetting a parameter's MIDI mappings: controllersMappedTo collects the
 * parameter's controllers from the map, and the three text functions format such a list, so a
 * caller gathers it once and passes the same array to each.
 */
#include "MidiMappingTexts.h"

#include "processor/MidiMap.h"

namespace MidiMappingTexts
{
juce::Array<int> controllersMappedTo (const MidiMap& map, const juce::String& parameterId)
{
    juce::Array<int> controllers;
    for (const auto& mapping : map.getMappings()) // ascending controller order
        if (mapping.parameterId == parameterId)
            controllers.add (mapping.controller);
    return controllers;
}

juce::String controllerList (const juce::Array<int>& controllers)
{
    juce::StringArray parts;
    for (const int cc : controllers)
        parts.add ("CC " + juce::String (cc));
    return parts.joinIntoString (", ");
}

juce::String forgetItemText (const juce::Array<int>& controllers)
{
    return "MIDI Forget (" + controllerList (controllers) + ")";
}

juce::String removeQuestion (const juce::String& displayName, const juce::Array<int>& controllers)
{
    // Only two or more controllers take the plural head; an empty list takes the singular one and
    // leaves nothing after the three spaces.
    const auto head = controllers.size() > 1 ? "Remove these MIDI mappings?\n\n" : "Remove this MIDI mapping?\n\n";
    return juce::String (head) + displayName + "   " + controllerList (controllers);
}
} // namespace MidiMappingTexts
