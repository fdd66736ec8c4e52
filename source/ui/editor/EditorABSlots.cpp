// The A/B strip's actions: switching between the two compare slots and copying one over the
// other. The slots keep the name the preset bar shows and the reference values of the modified
// mark, so both come back with the sound.

#include "PluginEditor.h"

#include "HelpTexts.h"
#include "processor/PluginProcessor.h"

void PluginEditor::switchABSlot (int slot)
{
    auto& slots = processor.abSlots;
    if (bar == nullptr || slot == slots.currentSlot)
        return;

    const auto current = static_cast<size_t> (juce::jlimit (0, 1, slots.currentSlot));
    slots.slotNames[current] = bar->getPresetName();
    slots.slotReferences[current] = referenceValues;

    juce::String message;
    if (slots.switchTo (slot) == ABSlotStore::kApplied)
    {
        const auto target = static_cast<size_t> (juce::jlimit (0, 1, slot));
        bar->setPresetName (slots.slotNames[target]);
        referenceValues = slots.slotReferences[target];

        // A switch never marks the channel mode or IN/OUT as modified: the slots leave both alone.
        // BYPASS is the same switch as IN/OUT seen the other way round, so it is left out too, or
        // an IN/OUT change would still light the mark through it.
        for (const auto& id : { ParamIDs::channelMode, ParamIDs::inOut, ParamIDs::bypass })
            if (const auto* raw = processor.parameters.getRawParameterValue (id))
                if (auto it = referenceValues.find (id); it != referenceValues.end())
                    it->second = raw->load();

        message = HelpTexts::abNowOn (slot, slots.slotNames[target]);
    }
    else
    {
        message = HelpTexts::abStartedFrom (slot);
    }

    statusText = message;
    abStrip.setActiveSlot (slots.currentSlot);
    if (!referenceValues.empty())
        updateModifiedMark();

    if (PluginProcessor::helpTextsOn.load() && isUnderMouse (abStrip))
    {
        statusText = helpFor (abStrip);
        shownHelp = statusText;
    }
    repaintStatusStrip();
}

void PluginEditor::copyABSlot()
{
    if (bar == nullptr)
        return;

    auto& slots = processor.abSlots;
    const int current = juce::jlimit (0, 1, slots.currentSlot);
    slots.slotNames[static_cast<size_t> (current)] = bar->getPresetName();
    slots.slotReferences[static_cast<size_t> (current)] = referenceValues;
    slots.copyCurrentToOther();

    statusText = HelpTexts::abCopied (current);
    repaintStatusStrip();
}
