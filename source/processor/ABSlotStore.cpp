/*
 * Keeps the two A/B compare slots in step with the live sound. Switching always captures the sound
 * being left before applying the other slot, and seeding fills both slots with one sound, name and
 * set of references. The processor builds and applies the snapshots.
 */
#include "ABSlotStore.h"

#include "PluginProcessor.h"

int ABSlotStore::switchTo (int target)
{
    // Switching to the slot already current, or to any index but 0 or 1, changes nothing.
    if (target == currentSlot || (target != 0 && target != 1))
        return kNothingDone;

    const auto current = static_cast<size_t> (currentSlot);
    const auto next = static_cast<size_t> (target);

    // The slot being left is captured first, so edits made since arriving there are kept for the
    // way back.
    slotSnapshots[current] = owner->makeCompareSnapshot();
    slotValid[current] = true;

    if (slotValid[next])
    {
        owner->applySnapshot (slotSnapshots[next]);
        currentSlot = target;
        return kApplied;
    }

    // An empty target takes a copy of the current slot, so nothing is applied and the sound does
    // not change.
    slotSnapshots[next] = slotSnapshots[current];
    slotNames[next] = slotNames[current];
    slotReferences[next] = slotReferences[current];
    slotValid[next] = true;
    currentSlot = target;
    return kClonedIntoEmpty;
}

void ABSlotStore::copyCurrentToOther()
{
    const auto current = static_cast<size_t> (currentSlot);
    const auto other = static_cast<size_t> (1 - currentSlot);

    slotSnapshots[other] = owner->makeCompareSnapshot();
    slotValid[other] = true;
    slotNames[other] = slotNames[current];
    slotReferences[other] = slotReferences[current];
}

void ABSlotStore::seedBoth (const juce::String& name) { seed (name, owner->makeCompareSnapshot()); }

void ABSlotStore::seedBothInMode (const juce::String& name, int channelMode)
{
    seed (name, owner->makeCompareSnapshotInMode (channelMode));
}

void ABSlotStore::seed (const juce::String& name, const ProcessorSnapshot& sound)
{
    // References come from the live parameter values, not from the given sound.
    std::map<juce::String, float> references;
    for (const auto& id : owner->parameterIds)
        if (auto* raw = owner->parameters.getRawParameterValue (id))
            references[id] = raw->load();

    for (size_t slot = 0; slot < 2; ++slot)
    {
        slotSnapshots[slot] = sound;
        slotValid[slot] = true;
        slotNames[slot] = name;
        slotReferences[slot] = references;
    }
}
