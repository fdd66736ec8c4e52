#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>

#include "shared/ProcessorSnapshot.h"

class PluginProcessor;

// The two A/B compare slots. Each holds a whole sound, the name shown for it and the reference
// values from which the preset bar judges whether the sound was modified. They live only as long
// as the processor: never saved with the host state, never written to a file.
//
// Message thread only; no lock. Capturing reads the parameter atomics without a lock.
class ABSlotStore
{
public:
    explicit ABSlotStore (PluginProcessor& processor) noexcept : owner (&processor) {}

    // Result of switchTo.
    static constexpr int kNothingDone = 0;
    static constexpr int kClonedIntoEmpty = 1; // target was empty and now holds a copy of the current slot
    static constexpr int kApplied = 2;         // the target's sound was applied

    // Captures the current sound into the current slot, then either applies the target's sound or,
    // when the target is empty, clones the current slot into it. Never changes In/Out or Bypass.
    int switchTo (int target);

    // Overwrites the other slot with the current sound and the current slot's name and references.
    void copyCurrentToOther();

    // Both slots take the current sound and the given name; the current slot stays.
    void seedBoth (const juce::String& name);

    // As seedBoth, but capturing the sound in the given channel mode (0..4) instead of the one the
    // audio path last published. Right after a load the audio path has not yet seen the mode just
    // applied, and a slot captured in the old mode would switch the sound back to it.
    void seedBothInMode (const juce::String& name, int channelMode);

    PluginProcessor* owner;
    std::array<ProcessorSnapshot, 2> slotSnapshots;
    std::array<bool, 2> slotValid { false, false };
    int currentSlot = 0;
    std::array<juce::String, 2> slotNames { juce::String ("INIT"), juce::String ("INIT") };
    std::array<std::map<juce::String, float>, 2> slotReferences;

private:
    void seed (const juce::String& name, const ProcessorSnapshot& sound);

    JUCE_DECLARE_NON_COPYABLE (ABSlotStore)
};
