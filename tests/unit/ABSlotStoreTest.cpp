/*
 * Exercises the A/B slot store of a prepared processor: switching between two slots, cloning into
 * a slot not yet filled, copying the current slot over the other, and seeding both slots when a
 * preset loads. Each test reads and writes the store's public fields directly (validity, names,
 * reference maps, stored snapshots, current slot) and checks live parameters through setReal and
 * real. A switch stores the live sound of the slot it leaves before it applies the target's. That
 * is why an edit made on one slot comes back when the user returns to it.
 */
#include "StateTestSupport.h"

using namespace statetest;

namespace
{
// Each test gets its own prepared processor. ab is bound from p, so it must stay declared after p.
class ABSlots : public testing::Test
{
protected:
    std::unique_ptr<PluginProcessor> p = makePreparedProcessor();
    ABSlotStore& ab = p->abSlots;

    // The slots as a fresh instance has them when no startup Default could be read.
    void emptySlots()
    {
        ab.slotValid = { false, false };
        ab.slotNames = { juce::String ("INIT"), juce::String ("INIT") };
        // Both reference maps start empty, so the clone test can see exactly which entries the
        // clone copies.
        ab.slotReferences = {};
        ab.currentSlot = 0;
    }

    // Loading a preset seeds both slots, as the last test checks, so this sets the stored sound of
    // A and B alike.
    void loadPresetWithBass (float bass, const juce::String& name)
    {
        ProcessorSnapshot s;
        s.values[ParamIDs::bass] = bass;
        p->loadPresetSnapshot (s, name);
    }
};
} // namespace

TEST_F (ABSlots, SwitchReturnCodes)
{
    struct Step
    {
        int target, expected, currentAfter;
    };
    // Fresh slots (as after a Default that could not be read): the first switch clones.
    emptySlots();
    // Switching to the slot already current (0) or to an index outside 0..1 (2, -1) returns 0 and
    // moves nothing. The first switch into invalid slot 1 returns 1, the cloning case, and
    // repeating it returns 0. From then on both slots are valid, so each real switch returns 2.
    const Step steps[] = { { 0, 0, 0 }, { 2, 0, 0 }, { -1, 0, 0 }, { 1, 1, 1 }, { 1, 0, 1 }, { 0, 2, 0 }, { 1, 2, 1 } };
    for (const auto& step : steps)
    {
        // Streaming the target names the failing step, since the same two checks run seven times.
        EXPECT_EQ (ab.switchTo (step.target), step.expected) << step.target;
        EXPECT_EQ (ab.currentSlot, step.currentAfter) << step.target;
    }
}

TEST_F (ABSlots, FirstSwitchIntoEmptySlotClonesWithoutChangingSound)
{
    emptySlots();
    // The live bass (0.3) differs from slot A's reference (0.1), so the checks below tell which
    // value the clone puts in which field.
    setReal (*p, ParamIDs::bass, 0.3f);
    ab.slotNames[0] = "Mine";
    ab.slotReferences[0][ParamIDs::bass] = 0.1f;

    HostObserver host;
    p->addListener (&host);
    EXPECT_EQ (ab.switchTo (1), ABSlotStore::kClonedIntoEmpty);
    p->removeListener (&host);

    // No parameter notification reached the host, so the clone left the sound as it was.
    EXPECT_EQ (host.changes, 0);
    EXPECT_EQ (ab.slotNames[1], "Mine");
    EXPECT_FLOAT_EQ (ab.slotReferences[1].at (ParamIDs::bass), 0.1f);
    // B's stored sound takes the live value 0.3, while its references take A's 0.1.
    EXPECT_FLOAT_EQ (ab.slotSnapshots[1].values.at (ParamIDs::bass), 0.3f);
    EXPECT_TRUE (ab.slotValid[0] && ab.slotValid[1]);
}

TEST_F (ABSlots, SwitchingRestoresEachSlotsSound)
{
    loadPresetWithBass (-0.5f, "Preset");
    // This edit is never stored explicitly; switching away from A has to capture it.
    setReal (*p, ParamIDs::bass, 0.7f); // edited on A

    EXPECT_EQ (ab.switchTo (1), ABSlotStore::kApplied);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::bass), -0.5f);
    EXPECT_EQ (ab.switchTo (0), ABSlotStore::kApplied);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::bass), 0.7f);
}

TEST_F (ABSlots, SwitchNeverTouchesInOutOrBypass)
{
    loadPresetWithBass (0.0f, "Preset");
    setReal (*p, ParamIDs::inOut, 0.0f);
    // Bypass reads 1 while In/Out is 0, and reads 0 once In/Out is 1. Both switches leave this
    // pair as the user set it, whatever the slots hold.
    ASSERT_FLOAT_EQ (real (*p, ParamIDs::bypass), 1.0f);

    EXPECT_EQ (ab.switchTo (1), ABSlotStore::kApplied);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::inOut), 0.0f);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::bypass), 1.0f);

    setReal (*p, ParamIDs::inOut, 1.0f);
    EXPECT_EQ (ab.switchTo (0), ABSlotStore::kApplied);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::inOut), 1.0f);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::bypass), 0.0f);
}

TEST_F (ABSlots, SlotCapturedInMidRestoresModeAndIsol)
{
    loadPresetWithBass (0.0f, "Preset");
    setReal (*p, ParamIDs::channelMode, 1.0f);
    // No audio block runs here, so the reading the audio path would publish is set by hand to
    // match the parameter.
    engineOf (*p).readings.effectiveChannelMode = 1; // as the audio path publishes it
    p->isolEnabled = true;

    EXPECT_EQ (ab.switchTo (1), ABSlotStore::kApplied); // B: STEREO from the preset
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::channelMode), 0.0f);
    EXPECT_FALSE (p->isolEnabled.load());
    // Stands in for the audio path putting B's STEREO in force before the switch back.
    engineOf (*p).readings.effectiveChannelMode = 0;

    EXPECT_EQ (ab.switchTo (0), ABSlotStore::kApplied);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::channelMode), 1.0f);
    EXPECT_TRUE (p->isolEnabled.load());
}

// A mode chosen just before a switch is what the slot keeps, although the audio path puts it in
// force only after its fade (one block in) or not at all (no audio).
TEST_F (ABSlots, SwitchAndCopyCaptureTheRequestedChannelMode)
{
    // A fresh processor per case keeps one case's mode, slots and fade from reaching the next
    // case.
    for (const int blocksBeforeSwitch : { 0, 1 })
        for (const bool viaCopy : { false, true })
        {
            const auto context = juce::String (blocksBeforeSwitch) + " blocks, " + (viaCopy ? "copy" : "switch");
            auto proc = makePreparedProcessor();
            auto& slots = proc->abSlots;
            ProcessorSnapshot stereo;
            proc->loadPresetSnapshot (stereo, "Preset"); // both slots: STEREO
            ASSERT_EQ (proc->getEffectiveChannelMode(), 0);

            // The first block after preparing takes any mode at once; later ones fade for 12 ms.
            juce::AudioBuffer<float> block (2, 64);
            juce::MidiBuffer midi;
            // This first block uses up the at-once change. The MID set below therefore has to fade
            // and is not in force when the switch comes.
            proc->processBlock (block, midi);

            setReal (*proc, ParamIDs::channelMode, 1.0f); // MID on A
            for (int i = 0; i < blocksBeforeSwitch; ++i)
            {
                block.clear();
                proc->processBlock (block, midi);
            }

            if (viaCopy)
                slots.copyCurrentToOther();
            EXPECT_EQ (slots.switchTo (1), ABSlotStore::kApplied) << context;
            // B keeps the preset's STEREO unless the copy put A's MID there first.
            EXPECT_FLOAT_EQ (real (*proc, ParamIDs::channelMode), viaCopy ? 1.0f : 0.0f) << context;
            EXPECT_EQ (slots.switchTo (0), ABSlotStore::kApplied) << context;
            EXPECT_FLOAT_EQ (real (*proc, ParamIDs::channelMode), 1.0f) << context;
            // In all four cases A's stored snapshot holds the requested MID (1), not the mode the
            // audio path has in force.
            EXPECT_EQ (slots.slotSnapshots[0].channelMode, 1) << context;
        }
}

TEST_F (ABSlots, CopyOverwritesOtherWithCurrentSoundNameAndReferences)
{
    loadPresetWithBass (-0.2f, "Preset");
    setReal (*p, ParamIDs::treble, 0.4f);
    ab.slotNames[0] = "Edited";
    ab.slotReferences[0][ParamIDs::treble] = 0.4f;
    // Kept to show that the copy writes only the other slot.
    const auto storedA = ab.slotSnapshots[0].values;

    ab.copyCurrentToOther();
    EXPECT_EQ (ab.currentSlot, 0);
    EXPECT_EQ (ab.slotNames[1], "Edited");
    EXPECT_FLOAT_EQ (ab.slotReferences[1].at (ParamIDs::treble), 0.4f);
    EXPECT_EQ (ab.slotSnapshots[0].values, storedA); // the current slot's stored sound stays

    HostObserver host;
    p->addListener (&host);
    EXPECT_EQ (ab.switchTo (1), ABSlotStore::kApplied);
    p->removeListener (&host);
    // The copy gave B the live sound, so switching to it changes no parameter the host can see.
    EXPECT_EQ (host.changes, 0); // nothing audible changes
}

TEST_F (ABSlots, SeedingKeepsCurrentSlotAndRecordsEveryParameter)
{
    loadPresetWithBass (0.1f, "One");
    EXPECT_EQ (ab.switchTo (1), ABSlotStore::kApplied);
    // Loading while on B reseeds both slots, not only the current one.
    loadPresetWithBass (0.2f, "Two");

    EXPECT_EQ (ab.currentSlot, 1);
    for (size_t slot = 0; slot < 2; ++slot)
    {
        EXPECT_EQ (ab.slotNames[slot], "Two");
        // References hold every parameter, In/Out and Bypass included.
        EXPECT_EQ (ab.slotReferences[slot].size(), static_cast<size_t> (p->parameterIds.size()));
        EXPECT_FLOAT_EQ (ab.slotReferences[slot].at (ParamIDs::bass), 0.2f);
        // The stored snapshot holds no In/Out value, which matches the switch test above that
        // leaves In/Out alone, while the references still list it.
        EXPECT_EQ (ab.slotSnapshots[slot].values.count (ParamIDs::inOut), 0u);
    }
}
