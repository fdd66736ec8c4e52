/*
 * Checks how the processor captures, applies and loads parameter snapshots, and how it keeps its
 * loaded-preset record. Each fixture test gets a processor from makePreparedProcessor, which first
 * clears the startup Default so every test begins from neutral values. Parameters are set through
 * setReal and read back through real. makeSnapshot and makeCompareSnapshot are checked for which
 * parameters and mode fields they carry. applySnapshot and loadPresetSnapshot are checked for what
 * they change, which match and tone requests they raise, and which host gestures they cause. The
 * last tests cover the mode and load-step getters, setCurrentPreset and the identity fields.
 */
#include "StateTestSupport.h"

#include "support/TempDir.h"

using namespace statetest;

namespace
{
// Separator between a snapshot's name and its mode label, built from UTF-8 bytes so the comparison
// matches the text makeSnapshot appends.
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

class SnapshotTest : public testing::Test
{
protected:
    // Each test gets its own prepared processor, created with the fixture before the test body
    // runs.
    std::unique_ptr<PluginProcessor> p = makePreparedProcessor();
};
} // namespace

//==============================================================================
// Making snapshots

TEST_F (SnapshotTest, ComponentModeSnapshotCarriesModeRoleAndIsol)
{
    setReal (*p, ParamIDs::bass, 0.25f);
    setReal (*p, ParamIDs::channelMode, 1.0f);
    // No audio has run, so the published reading is set by hand; the next test shows that a
    // reading outside the component range gives a stereo snapshot.
    engineOf (*p).readings.effectiveChannelMode = 1;
    p->isolEnabled = true;

    // With the third argument false, the mode label is appended to the name and a mode sentence is
    // put before the note, giving "Warm", the separator and "MID", and "Saved in MID mode.
    // Round.".
    const auto s = p->makeSnapshot ("Warm", "Round.", false);
    EXPECT_EQ (s.name, "Warm" + dash + "MID");
    EXPECT_EQ (s.note, "Saved in MID mode. Round.");
    EXPECT_TRUE (s.hasChannelMode);
    EXPECT_EQ (s.channelMode, 1);
    EXPECT_FLOAT_EQ (s.values.at (ParamIDs::channelMode), 1.0f);
    EXPECT_FLOAT_EQ (s.values.at (ParamIDs::bass), 0.25f);
    EXPECT_TRUE (s.isol);
    // Bypass is left out of every snapshot, so the expected size below is the parameter count
    // minus that one entry.
    EXPECT_EQ (s.values.count (ParamIDs::bypass), 0u);
    // Every parameter but Bypass.
    EXPECT_EQ (s.values.size(), static_cast<size_t> (p->parameterIds.size() - 1));

    // With true, the decorated name and note are stripped back to "Warm" and "Round.", and the
    // mode flag, the mode value, its parameter entry and isol are all dropped, leaving a
    // mode-neutral snapshot.
    const auto neutral = p->makeSnapshot ("Warm" + dash + "MID", "Saved in MID mode. Round.", true);
    EXPECT_EQ (neutral.name, "Warm");
    EXPECT_EQ (neutral.note, "Round.");
    EXPECT_FALSE (neutral.hasChannelMode);
    EXPECT_EQ (neutral.channelMode, 0);
    EXPECT_EQ (neutral.values.count (ParamIDs::channelMode), 0u);
    EXPECT_FALSE (neutral.isol);
}

TEST_F (SnapshotTest, ModeOutsideComponentRangeCountsAsStereo)
{
    // What the audio path publishes on a bus without two channels, or before it ran.
    for (int published : { 0, 5, -1 })
    {
        // Reading 0 is stereo itself; 5 and -1 fall outside the component range. Every case must
        // give a snapshot without a mode and without a label on the name.
        engineOf (*p).readings.effectiveChannelMode = published;
        const auto s = p->makeSnapshot ("X", {}, false);
        EXPECT_FALSE (s.hasChannelMode) << published;
        EXPECT_FLOAT_EQ (s.values.at (ParamIDs::channelMode), 0.0f) << published;
        EXPECT_EQ (s.name, "X");
    }
}

TEST_F (SnapshotTest, CompareSnapshotLeavesOutInOutAndBypass)
{
    // The compare snapshot also drops In/Out, so its size is the parameter count minus two, and it
    // carries no name.
    const auto s = p->makeCompareSnapshot();
    EXPECT_EQ (s.values.count (ParamIDs::inOut), 0u);
    EXPECT_EQ (s.values.count (ParamIDs::bypass), 0u);
    EXPECT_EQ (s.values.size(), static_cast<size_t> (p->parameterIds.size() - 2));
    EXPECT_TRUE (s.name.isEmpty());
}

//==============================================================================
// Applying snapshots

struct ApplyCase
{
    const char* name;
    juce::String id;
    float value;
    // restartsMatch says whether applying this one difference must raise the match-restart
    // request; changesTone says whether applySnapshot itself bumps circuitChangeCount.
    bool restartsMatch, changesTone;
};

class ApplyDifference : public testing::TestWithParam<ApplyCase>
{
};

TEST_P (ApplyDifference, RestartsMatchAndCountsToneChangesOnlyWhereTheyMatter)
{
    const auto& c = GetParam();
    auto p = makePreparedProcessor();
    // Start from a snapshot of the current state and change exactly one value, so any request
    // raised comes from that difference alone.
    auto s = p->makeSnapshot ({}, {}, false);
    s.values[c.id] = c.value;

    // A pending match commit is set first; every case expects applySnapshot to clear it, whether
    // or not the match restarts.
    engineOf (*p).requests.matchCommit = true;
    const int toneBefore = p->circuitChangeCount.load();
    p->applySnapshot (s);

    EXPECT_FLOAT_EQ (real (*p, c.id), c.value) << c.name;
    EXPECT_EQ (engineOf (*p).requests.matchRestart.load(), c.restartsMatch) << c.name;
    // A Circuit change is also counted by the parameter listener itself.
    const int listenerCount = c.id == ParamIDs::circuit ? 1 : 0;
    // For Circuit, applySnapshot's own count and the listener's add up to 2; for Bass the
    // difference is 1, and for Output it is 0.
    EXPECT_EQ (p->circuitChangeCount.load() - toneBefore, (c.changesTone ? 1 : 0) + listenerCount) << c.name;
    EXPECT_FALSE (engineOf (*p).requests.matchCommit.load()) << c.name;
}

// Gain-only changes (Output, Input) neither restart the match nor count as tone. Load restarts the
// match without counting as tone. Bass, Shelf, Source and Circuit do both.
INSTANTIATE_TEST_SUITE_P (Snapshots, ApplyDifference,
                          testing::Values (ApplyCase { "output only", ParamIDs::outputDb, 3.0f, false, false },
                                           ApplyCase { "input only", ParamIDs::inputDb, -2.0f, false, false },
                                           ApplyCase { "load only", ParamIDs::load, 2.0f, true, false },
                                           ApplyCase { "bass", ParamIDs::bass, 0.5f, true, true },
                                           ApplyCase { "shelf", ParamIDs::shelf, 1.0f, true, true },
                                           ApplyCase { "source", ParamIDs::source, 0.4f, true, true },
                                           ApplyCase { "circuit", ParamIDs::circuit, 2.0f, true, true }));

TEST_F (SnapshotTest, IdenticalSnapshotOpensNoGestureButSetsIsolAndDropsCommit)
{
    // A non-default treble makes the snapshot hold a real state, and isol is the only field that
    // then differs from the processor.
    setReal (*p, ParamIDs::treble, -0.3f);
    auto s = p->makeSnapshot ({}, {}, false);
    s.isol = true;

    // The observer counts the begin-gesture and value-change callbacks the host would receive.
    HostObserver host;
    p->addListener (&host);
    engineOf (*p).requests.matchCommit = true;
    const int toneBefore = p->circuitChangeCount.load();
    p->applySnapshot (s);
    p->removeListener (&host);

    // A snapshot equal to the current values opens no gesture and changes nothing. Isol is still
    // taken and the commit still dropped, with no restart and no tone count.
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (host.changes, 0);
    EXPECT_TRUE (p->isolEnabled.load());
    EXPECT_FALSE (engineOf (*p).requests.matchCommit.load());
    EXPECT_FALSE (engineOf (*p).requests.matchRestart.load());
    EXPECT_EQ (p->circuitChangeCount.load(), toneBefore);
}

TEST_F (SnapshotTest, ApplyNeverTakesBypassAndIgnoresUnknownIds)
{
    // Only three entries are listed: Bypass on, an id no parameter has, and an out-of-range Bass.
    ProcessorSnapshot s;
    s.values[ParamIDs::bypass] = 1.0f;
    // applySnapshot must skip this id rather than fail on it.
    s.values["kv_t46_nosuch_s"] = 5.0f;
    s.values[ParamIDs::bass] = 7.0f; // beyond the range: clamped by the parameter

    HostObserver host;
    p->addListener (&host);
    p->applySnapshot (s);
    p->removeListener (&host);

    // Bypass stays off and In/Out stays on. Bass ends at 1, its upper limit, and that single
    // change opens the one gesture counted.
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::bypass), 0.0f);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::inOut), 1.0f);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::bass), 1.0f);
    EXPECT_EQ (host.gestures, 1);
}

//==============================================================================
// Loading a preset's snapshot

struct PresetCase
{
    const char* name;
    // The values the preset lists; every other parameter is absent from it.
    std::map<juce::String, float> listed;
    // The isol flag the preset carries; the processor starts with the opposite value, so taking it
    // is visible.
    bool isol;
    // Expected afterwards; parameters not named here must be at their defaults, except In/Out and
    // Bypass, which must keep the values set before the load.
    std::map<juce::String, float> expected;
};

class PresetLoad : public testing::TestWithParam<PresetCase>
{
};

TEST_P (PresetLoad, ListedValuesTakenOthersDefaultedSwitchesKept)
{
    const auto& c = GetParam();
    auto p = makePreparedProcessor();

    // A sound far from the defaults, with In/Out off (so Bypass on) before the load.
    for (const auto& id : { ParamIDs::bass, ParamIDs::treble, ParamIDs::shelf, ParamIDs::source })
        setReal (*p, id, 0.6f);
    setReal (*p, ParamIDs::inputDb, 5.0f);
    setReal (*p, ParamIDs::outputDb, -7.0f);
    setReal (*p, ParamIDs::match, 1.0f);
    setReal (*p, ParamIDs::amp, 1.0f);
    setReal (*p, ParamIDs::load, 3.0f);
    setReal (*p, ParamIDs::circuit, 1.0f);
    setReal (*p, ParamIDs::channelMode, 2.0f);
    setReal (*p, ParamIDs::inOut, 0.0f);
    // Turning In/Out off must have switched its partner Bypass on once setReal let the switch pair
    // settle.
    ASSERT_FLOAT_EQ (real (*p, ParamIDs::bypass), 1.0f);
    p->isolEnabled = !c.isol;

    ProcessorSnapshot s;
    s.values = c.listed;
    s.isol = c.isol;
    // Expected: listed values are set, unlisted ones return to defaults except the In/Out and
    // Bypass pair, isol is taken, and both A/B slots are seeded under the given name.
    p->loadPresetSnapshot (s, "Loaded");

    for (const auto& id : p->parameterIds)
    {
        // The default comes first, then the kept switch states (In/Out off, Bypass on), and any
        // expectation named by the case overrides both.
        float want = expectedDefault (id);
        if (id == ParamIDs::inOut)
            want = 0.0f;
        if (id == ParamIDs::bypass)
            want = 1.0f;
        if (auto it = c.expected.find (id); it != c.expected.end())
            want = it->second;
        EXPECT_FLOAT_EQ (real (*p, id), want) << c.name << ": " << id;
    }
    EXPECT_EQ (p->isolEnabled.load(), c.isol) << c.name;
    // Both slots are named after the preset and marked valid.
    EXPECT_EQ (p->abSlots.slotNames[0], "Loaded");
    EXPECT_EQ (p->abSlots.slotNames[1], "Loaded");
    EXPECT_TRUE (p->abSlots.slotValid[0] && p->abSlots.slotValid[1]);
}

// Listing In/Out on also releases Bypass. A listed Bypass off is ignored, so the pair stays as it
// was. An empty preset resets everything else to defaults.
INSTANTIATE_TEST_SUITE_P (
    Snapshots, PresetLoad,
    testing::Values (PresetCase { "only bass", { { ParamIDs::bass, -0.4f } }, false, { { ParamIDs::bass, -0.4f } } },
                     PresetCase { "in/out on releases bypass",
                                  { { ParamIDs::inOut, 1.0f } },
                                  false,
                                  { { ParamIDs::inOut, 1.0f }, { ParamIDs::bypass, 0.0f } } },
                     PresetCase { "bypass off is never taken", { { ParamIDs::bypass, 0.0f } }, false, {} },
                     PresetCase { "channel mode and isol",
                                  { { ParamIDs::channelMode, 4.0f } },
                                  true,
                                  { { ParamIDs::channelMode, 4.0f } } },
                     PresetCase { "legacy-free full sound",
                                  { { ParamIDs::amp, 1.0f },
                                    { ParamIDs::load, 5.0f },
                                    { ParamIDs::circuit, 2.0f },
                                    { ParamIDs::match, 1.0f } },
                                  false,
                                  { { ParamIDs::amp, 1.0f },
                                    { ParamIDs::load, 5.0f },
                                    { ParamIDs::circuit, 2.0f },
                                    { ParamIDs::match, 1.0f } } },
                     PresetCase { "empty preset", {}, false, {} }));

TEST_F (SnapshotTest, SlotsAreSeededInTheModeJustLoaded)
{
    // The audio path has not run since the load, so it still publishes STEREO; the slots must
    // nevertheless hold the preset's mode, or the next switch would silently revert it.
    engineOf (*p).readings.effectiveChannelMode = 0;
    ProcessorSnapshot s;
    s.values[ParamIDs::channelMode] = 2.0f;
    // Mode 2 is listed while the published reading is still 0.
    p->loadPresetSnapshot (s, "Side");

    // Each slot must carry mode 2 in all three places: the flag, the field and the parameter
    // value.
    for (size_t slot = 0; slot < 2; ++slot)
    {
        EXPECT_TRUE (p->abSlots.slotSnapshots[slot].hasChannelMode);
        EXPECT_EQ (p->abSlots.slotSnapshots[slot].channelMode, 2);
        EXPECT_FLOAT_EQ (p->abSlots.slotSnapshots[slot].values.at (ParamIDs::channelMode), 2.0f);
    }
}

TEST_F (SnapshotTest, ChannelModeAndIsolOnlyTouchesThose)
{
    ProcessorSnapshot s;
    s.values[ParamIDs::channelMode] = 3.0f;
    s.values[ParamIDs::bass] = 0.9f;
    s.isol = true;
    // Bass is listed too, but applyChannelModeAndIsol takes only the mode and isol, so Bass stays
    // at its default of 0.
    p->applyChannelModeAndIsol (s);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::channelMode), 3.0f);
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::bass), 0.0f);
    EXPECT_TRUE (p->isolEnabled.load());

    HostObserver host;
    p->addListener (&host);
    p->applyChannelModeAndIsol (s); // already in that mode: no gesture
    p->removeListener (&host);
    EXPECT_EQ (host.gestures, 0);
}

TEST_F (SnapshotTest, LoadStepFollowsChoiceUnlessAuditioned)
{
    // For each Load step from 0 to 5, the test expects the step itself whenever the audition mask
    // lacks the value 8. It expects step 0 whenever the mask includes 8, whatever else is combined
    // with it.
    for (int step = 0; step <= 5; ++step)
    {
        setReal (*p, ParamIDs::load, static_cast<float> (step));
        p->auditionMask = 0;
        EXPECT_EQ (p->getLoadStep(), step);
        p->auditionMask = 8;
        EXPECT_EQ (p->getLoadStep(), 0);
        p->auditionMask = 8 | 1 | 32;
        EXPECT_EQ (p->getLoadStep(), 0);
        p->auditionMask = 1 | 2 | 4 | 16 | 32;
        EXPECT_EQ (p->getLoadStep(), step);
    }
}

TEST_F (SnapshotTest, EffectiveChannelModeOutsideRangeIsStereo)
{
    // Readings 0, 1 and 4 pass through unchanged; 5 and -3 fall back to 0.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 4, 4 }, { 5, 0 }, { -3, 0 } };
    for (auto [published, expected] : cases)
    {
        engineOf (*p).readings.effectiveChannelMode = published;
        EXPECT_EQ (p->getEffectiveChannelMode(), expected) << published;
    }
}

//==============================================================================
// The loaded-preset record helpers

TEST_F (SnapshotTest, SetCurrentPresetRecordsWholeSecondsAndClearsMissing)
{
    TempDir dir;
    auto file = dir / "Warm.T46Preset";
    ASSERT_TRUE (file.replaceWithText ("x"));
    // The stamp carries 891 milliseconds, so the check below can see them dropped.
    const auto stamp = juce::Time (2021, 3, 4, 5, 6, 7, 891);
    ASSERT_TRUE (file.setLastModificationTime (stamp));

    {
        // The missing-preset fields are written under stateLock, and a successful setCurrentPreset
        // must clear them.
        const juce::ScopedLock sl (p->stateLock);
        p->missingFile = dir / "Gone.T46Preset";
        p->missingName = "Gone";
    }
    p->setCurrentPreset (file, "Warm");

    EXPECT_EQ (p->getCurrentPresetFile(), file);
    const juce::ScopedLock sl (p->stateLock);
    // Milliseconds are truncated to whole seconds: dividing by 1000 and multiplying back turns a
    // time ending in 7.891 s into one ending in 7.000 s.
    EXPECT_EQ (p->loadedModTime, (stamp.toMilliseconds() / 1000) * 1000);
    EXPECT_EQ (p->loadedName, "Warm");
    EXPECT_EQ (p->missingFile, juce::File());
    EXPECT_TRUE (p->missingName.isEmpty());

    // A file that doesn't exist has no modification time to record, so the record stores 0.
    p->setCurrentPreset (dir / "Absent.T46Preset", "Absent");
    EXPECT_EQ (p->loadedModTime, 0);
}

TEST (ProcessorIdentity, NamesWrapperAndSystem)
{
    auto p = makePreparedProcessor();
    // The expected system name ties this check to Linux.
    EXPECT_EQ (p->osName, "Linux");
    EXPECT_EQ (p->wrapperName, juce::AudioProcessor::getWrapperTypeDescription (p->wrapperType));
    EXPECT_EQ (p->busChannelCount.load(), 2);
}
