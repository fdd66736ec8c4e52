/*
 * Tests for the processor's MIDI map: which parameters can be armed, how a control change binds a
 * controller and sets its parameter, how map files are read and written, and how failed writes are
 * retried, backed off and reported. Each test runs with the per-user map folder removed before and
 * after. Each builds processors prepared at 48 kHz with 64-sample blocks. A processor reads the
 * current or default file when it is made, and writes through saveIfDirty, on a timer tick or when
 * called directly. The last test drives the map from a second thread while the main thread edits
 * it.
 */
#include "processor/MidiMap.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "support/ProcessorTicks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <thread>

namespace
{
using Mapping = MidiMap::Mapping;

// Bass and Treble move in steps of 0.001 over -1..1, so a normalised value lands within half a step
// (0.00025) of what was asked; that is far below the 1/127 between two controller values.
constexpr float kToneHalfStepNormalised = 0.5f * 0.001f / 2.0f;

// The map files live in the per-user folder, which the test main has already moved into a
// temporary HOME; each test starts and ends with that folder gone.
class MidiMapFiles : public testing::Test
{
protected:
    void SetUp() override { wipe(); }
    void TearDown() override { wipe(); }

    static void wipe()
    {
        // Refuses to delete anything unless the folder lies inside the temporary test home.
        ASSERT_TRUE (MidiMap::getFolder().getFullPathName().contains ("t46-test-home-"));
        // Removes the folder's parent, not only the folder, so both map files and anything beside
        // them go.
        MidiMap::getFolder().getParentDirectory().deleteRecursively();
    }

    // Byte for byte: no line-ending conversion.
    static void writeFile (const juce::File& file, const char* text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
    }

    static juce::RangedAudioParameter& parameter (PluginProcessor& p, const juce::String& id)
    {
        return *p.parameters.getParameter (id);
    }

    // Every entry of a folder, hidden ones included (a temporary file would be hidden).
    static juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            names.add (entry.path().filename().string());
        // Case-sensitive sort, so the list compares equal to a fixed array whatever order the
        // directory gives.
        names.sort (false);
        return names;
    }
};

std::unique_ptr<PluginProcessor> makeProcessor()
{
    auto p = std::make_unique<PluginProcessor>();
    p->prepareToPlay (48000.0, 64);
    return p;
}

} // namespace

//==============================================================================
// Which parameters can be learned, and arming.

TEST_F (MidiMapFiles, LearnableParametersAreTheAutomatableOnesInLayoutOrder)
{
    auto p = makeProcessor();
    const std::vector<juce::String> expected { ParamIDs::bass,    ParamIDs::treble,   ParamIDs::shelf, ParamIDs::source,
                                               ParamIDs::inputDb, ParamIDs::outputDb, ParamIDs::inOut, ParamIDs::bypass,
                                               ParamIDs::load,    ParamIDs::circuit };
    EXPECT_EQ (p->midiMap.getLearnableIds(), expected);
}

TEST_F (MidiMapFiles, ArmingAParameterThatCannotBeLearnedIsRefusedAndKeepsTheArmedOne)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;

    ASSERT_TRUE (map.armLearn (ParamIDs::treble));
    // Each of these is refused and not armed.
    for (const auto* id : { &ParamIDs::match, &ParamIDs::amp, &ParamIDs::channelMode })
    {
        EXPECT_FALSE (map.armLearn (*id)) << *id;
        EXPECT_FALSE (map.isArmed (*id)) << *id;
    }
    // An ID that no parameter has is refused the same way.
    EXPECT_FALSE (map.armLearn ("kv_t46_nonexistent"));
    // None of the refusals disarmed Treble.
    EXPECT_TRUE (map.isArmed (ParamIDs::treble));
}

//==============================================================================
// Learning through control changes.

TEST_F (MidiMapFiles, LearningBindsTheNextControllerAppliesItAndWritesWithinATimerTick)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;
    ProcessorTicks ticks (*p);

    // Three timer ticks with nothing changed write no file.
    ASSERT_TRUE (ticks.waitFor (3));
    EXPECT_FALSE (MidiMap::getCurrentFile().exists()) << "written before anything changed";

    ASSERT_TRUE (map.armLearn (ParamIDs::bass));
    EXPECT_TRUE (map.isArmed (ParamIDs::bass));
    // CC 20 at value 127 binds Bass, disarms it and sets it to the top of its range.
    map.handleController (20, 127);

    EXPECT_FALSE (map.isArmed (ParamIDs::bass));
    EXPECT_EQ (map.controllerFor (ParamIDs::bass), 20);
    EXPECT_FLOAT_EQ (parameter (*p, ParamIDs::bass).getValue(), 1.0f);
    EXPECT_TRUE (map.isDirty());

    // One more tick saves the dirty map and clears the flag.
    ASSERT_TRUE (ticks.waitFor (1));
    ASSERT_TRUE (MidiMap::getCurrentFile().existsAsFile());
    EXPECT_FALSE (map.isDirty());

    // What was written is what a new instance starts with.
    auto second = makeProcessor();
    EXPECT_EQ (second->midiMap.getMappings(), (std::vector<Mapping> { { 20, ParamIDs::bass } }));
}

TEST_F (MidiMapFiles, RelearningMovesTheParameterToTheNewControllerAndTakesThatControllerOver)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;

    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);
    map.armLearn (ParamIDs::treble);
    map.handleController (21, 0);

    map.armLearn (ParamIDs::bass);
    // Relearning Bass on 21 drops its old controller 20 and takes 21 from Treble, leaving a single
    // mapping.
    map.handleController (21, 127);

    EXPECT_EQ (map.getMappings(), (std::vector<Mapping> { { 21, ParamIDs::bass } }));
    EXPECT_EQ (map.controllerFor (ParamIDs::treble), -1);
    EXPECT_FLOAT_EQ (parameter (*p, ParamIDs::bass).getValue(), 1.0f);
}

TEST_F (MidiMapFiles, ControllerNumbersOutsideTheRangeAreIgnoredAndTheParameterStaysArmed)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;
    const float before = parameter (*p, ParamIDs::bass).getValue();

    map.armLearn (ParamIDs::bass);
    // 128 and above, negatives and huge values are not controller numbers.
    for (int cc : { 128, 200, -1, 100000 })
        map.handleController (cc, 0);

    EXPECT_TRUE (map.isArmed (ParamIDs::bass));
    EXPECT_TRUE (map.getMappings().empty());
    // Nothing was bound, so there is nothing to save.
    EXPECT_FALSE (map.isDirty());
    EXPECT_EQ (parameter (*p, ParamIDs::bass).getValue(), before);
}

struct ValueCase
{
    int value;
    float expectedNormalised;
};

class MidiMapValues : public MidiMapFiles, public testing::WithParamInterface<ValueCase>
{
};

TEST_P (MidiMapValues, ControllerValueBecomesItsShareOf127)
{
    auto p = makeProcessor();
    p->midiMap.armLearn (ParamIDs::bass);
    p->midiMap.handleController (20, GetParam().value);
    // 64 gives 64 / 127 ≈ 0.504, and Bass must land within half a step of it.
    EXPECT_NEAR (parameter (*p, ParamIDs::bass).getValue(), GetParam().expectedNormalised, kToneHalfStepNormalised);
}

INSTANTIATE_TEST_SUITE_P (Values, MidiMapValues,
                          testing::Values (ValueCase { 0, 0.0f }, ValueCase { 64, 64.0f / 127.0f },
                                           ValueCase { 127, 1.0f }));

TEST_F (MidiMapFiles, ProcessBlockFeedsControlChangesOfAnyChannelButNothingElse)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;
    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);
    map.armLearn (ParamIDs::treble);
    map.handleController (21, 0);

    // Both precisions and both the normal and bypassed paths are driven, each with a silent
    // 64-sample block.
    juce::AudioBuffer<float> floats (2, 64);
    floats.clear();
    juce::AudioBuffer<double> doubles (2, 64);
    doubles.clear();

    struct BlockCase
    {
        const char* name;
        juce::MidiMessage message;
        bool bypassed, doublePrecision;
        const juce::String& expectedId;
        float expected;
    };
    // The cases run in order on one processor, so each expectation also rests on the state before
    // it. The note on leaves Bass at the 0 set by the bypassed block, and the aftertouch leaves
    // Treble at the 32 / 127 set just before it.
    const BlockCase cases[] = {
        { "channel 16 control change", juce::MidiMessage::controllerEvent (16, 20, 64), false, false, ParamIDs::bass,
          64.0f / 127.0f },
        { "channel 1, double precision", juce::MidiMessage::controllerEvent (1, 21, 127), false, true, ParamIDs::treble,
          1.0f },
        { "bypassed block", juce::MidiMessage::controllerEvent (3, 20, 0), true, false, ParamIDs::bass, 0.0f },
        { "bypassed double block", juce::MidiMessage::controllerEvent (3, 21, 32), true, true, ParamIDs::treble,
          32.0f / 127.0f },
        // Note on key 20 velocity 127 and aftertouch on key 21: same data bytes, not controllers.
        { "note on", juce::MidiMessage::noteOn (1, 20, (juce::uint8)127), false, false, ParamIDs::bass, 0.0f },
        { "aftertouch", juce::MidiMessage::aftertouchChange (1, 21, 100), false, false, ParamIDs::treble,
          32.0f / 127.0f },
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer midi;
        midi.addEvent (c.message, 5);
        if (c.doublePrecision)
            c.bypassed ? p->processBlockBypassed (doubles, midi) : p->processBlock (doubles, midi);
        else
            c.bypassed ? p->processBlockBypassed (floats, midi) : p->processBlock (floats, midi);

        EXPECT_NEAR (parameter (*p, c.expectedId).getValue(), c.expected, kToneHalfStepNormalised) << c.name;
        // The control change stays in the MIDI buffer after processing.
        EXPECT_EQ (midi.getNumEvents(), 1) << c.name;
    }
}

TEST_F (MidiMapFiles, ForgetAndClearUnmapAndMarkChangedOnlyWhenSomethingWasMapped)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;

    // With nothing mapped, forgetting and clearing leave the map clean.
    map.forgetParameter (ParamIDs::bass);
    map.clearAll();
    EXPECT_FALSE (map.isDirty());

    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);
    map.armLearn (ParamIDs::treble);
    map.handleController (21, 0);
    // Each step starts from a saved state, so any dirtiness comes from that step alone.
    ASSERT_TRUE (map.saveIfDirty());

    map.forgetParameter (ParamIDs::bass);
    EXPECT_TRUE (map.isDirty());
    EXPECT_EQ (map.getMappings(), (std::vector<Mapping> { { 21, ParamIDs::treble } }));
    ASSERT_TRUE (map.saveIfDirty());

    map.clearAll();
    EXPECT_TRUE (map.isDirty());
    EXPECT_TRUE (map.getMappings().empty());
    EXPECT_TRUE (map.saveIfDirty());
    EXPECT_FALSE (map.saveIfDirty()) << "nothing changed since the last write";
}

//==============================================================================
// Reading map files.

struct FileCase
{
    const char* name;
    const char* current;  // nullptr: no current file
    const char* fallback; // nullptr: no default file
    std::vector<Mapping> expected;
};

class MidiMapFileCases : public MidiMapFiles, public testing::WithParamInterface<FileCase>
{
};

TEST_P (MidiMapFileCases, ReadsWhatItShouldAndSkipsTheRest)
{
    const auto& c = GetParam();
    if (c.current != nullptr)
        writeFile (MidiMap::getCurrentFile(), c.current);
    if (c.fallback != nullptr)
        writeFile (MidiMap::getDefaultFile(), c.fallback);
    // Kept so the check below can show the load left the file as it was.
    const auto currentBefore = MidiMap::getCurrentFile().loadFileAsString();

    auto p = makeProcessor();
    // Mappings come back sorted by controller, whatever the file's order. Per the cases, tag names
    // match without case but parameter IDs must match exactly. A cc reads from its leading digits,
    // after spaces, so " 12" gives 12 and "33rd" gives 33, while "x5", "-1" and "128" are dropped.
    // The default is read only when the current file is missing, unparsable or has the wrong root.
    EXPECT_EQ (p->midiMap.getMappings(), c.expected) << c.name;

    // Loading alone never rewrites the current file.
    EXPECT_FALSE (p->midiMap.isDirty()) << c.name;
    EXPECT_FALSE (p->midiMap.saveIfDirty()) << c.name;
    EXPECT_EQ (MidiMap::getCurrentFile().exists(), c.current != nullptr) << c.name;
    EXPECT_EQ (MidiMap::getCurrentFile().loadFileAsString(), currentBefore) << c.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Files, MidiMapFileCases, testing::Values (
    FileCase{"plain map",
             R"(<?xml version="1.0" encoding="UTF-8"?><T46MIDIMAP><map cc="20" param="kv_t46_bass_s"/><map cc="7" param="kv_t46_output_s"/></T46MIDIMAP>)",
             nullptr, {{7, "kv_t46_output_s"}, {20, "kv_t46_bass_s"}}},
    FileCase{"lower-case root and child tags",
             R"(<t46midimap><MAP cc="20" param="kv_t46_bass_s"/></t46midimap>)",
             nullptr, {{20, "kv_t46_bass_s"}}},
    FileCase{"two controllers for one parameter",
             R"(<T46MIDIMAP><map cc="2" param="kv_t46_treble_s"/><map cc="1" param="kv_t46_treble_s"/></T46MIDIMAP>)",
             nullptr, {{1, "kv_t46_treble_s"}, {2, "kv_t46_treble_s"}}},
    FileCase{"unknown and unlearnable parameters, wrong case of an ID",
             R"(<T46MIDIMAP><map cc="1" param="kv_t46_nothing"/><map cc="2" param="kv_t46_match_b"/><map cc="3" param="KV_T46_BASS_S"/><map cc="4" param="kv_t46_load_s"/></T46MIDIMAP>)",
             nullptr, {{4, "kv_t46_load_s"}}},
    FileCase{"missing, empty, non-numeric and out-of-range cc never reach controller 0",
             R"(<T46MIDIMAP><map param="kv_t46_bass_s"/><map cc="" param="kv_t46_treble_s"/><map cc="abc" param="kv_t46_shelf_s"/><map cc="x5" param="kv_t46_ztap_s"/><map cc="-1" param="kv_t46_source_s"/><map cc="128" param="kv_t46_input_s"/><map cc="99999999999" param="kv_t46_output_s"/></T46MIDIMAP>)",
             nullptr, {}},
    FileCase{"cc read from its leading digits",
             R"(<T46MIDIMAP><map cc="127" param="kv_t46_bass_s"/><map cc=" 12" param="kv_t46_treble_s"/><map cc="0" param="kv_t46_version_s"/><map cc="33rd" param="kv_t46_inout_b"/></T46MIDIMAP>)",
             nullptr, {{0, "kv_t46_version_s"}, {12, "kv_t46_treble_s"}, {33, "kv_t46_inout_b"}, {127, "kv_t46_bass_s"}}},
    FileCase{"a later entry for a controller replaces an earlier one; other elements ignored",
             R"(<T46MIDIMAP><map cc="5" param="kv_t46_bass_s"/><other cc="6" param="kv_t46_bass_s"/><map cc="5" param="kv_t46_bypass_b"/></T46MIDIMAP>)",
             nullptr, {{5, "kv_t46_bypass_b"}}},
    FileCase{"default used when there is no current file",
             nullptr,
             R"(<T46MIDIMAP><map cc="20" param="kv_t46_bass_s"/></T46MIDIMAP>)", {{20, "kv_t46_bass_s"}}},
    FileCase{"default used when the current file is not a map",
             R"(<SOMETHING><map cc="1" param="kv_t46_treble_s"/></SOMETHING>)",
             R"(<T46MIDIMAP><map cc="20" param="kv_t46_bass_s"/></T46MIDIMAP>)", {{20, "kv_t46_bass_s"}}},
    FileCase{"default used when the current file does not parse",
             R"(<T46MIDIMAP><map cc="1" param=)",
             R"(<T46MIDIMAP><map cc="20" param="kv_t46_bass_s"/></T46MIDIMAP>)", {{20, "kv_t46_bass_s"}}},
    FileCase{"an empty current map wins over the default",
             R"(<T46MIDIMAP/>)",
             R"(<T46MIDIMAP><map cc="20" param="kv_t46_bass_s"/></T46MIDIMAP>)", {}},
    FileCase{"neither file usable leaves the map empty",
             "not xml at all", "<T46MIDIMAP", {}}),
    [] (const testing::TestParamInfo<FileCase>& caseInfo) { return "case" + std::to_string (caseInfo.index); });
// clang-format on

TEST_F (MidiMapFiles, LoadingAFileThatIsNotAMapLeavesTheMapAlone)
{
    TempDir dir;
    auto p = makeProcessor();
    auto& map = p->midiMap;
    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);

    writeFile (dir / "wrong.t46midi", "<OTHER/>");
    writeFile (dir / "broken.t46midi", "<T46MIDIMAP><map");
    EXPECT_FALSE (map.loadFromFile (dir / "wrong.t46midi"));
    EXPECT_FALSE (map.loadFromFile (dir / "broken.t46midi"));
    EXPECT_FALSE (map.loadFromFile (dir / "missing.t46midi"));
    // A wrong root, broken XML, a missing file and a folder each return false.
    EXPECT_FALSE (map.loadFromFile (dir.path()));
    // Each failed load kept the mapping learned before it.
    EXPECT_EQ (map.getMappings(), (std::vector<Mapping> { { 20, ParamIDs::bass } }));
}

//==============================================================================
// Writing map files.

TEST_F (MidiMapFiles, WrittenFileIsPlainXmlInControllerOrderAndReadsBackEqual)
{
    TempDir dir;
    auto p = makeProcessor();
    auto& map = p->midiMap;
    writeFile (dir / "in.t46midi",
               R"(<T46MIDIMAP><map cc="99" param="kv_t46_bass_s"/><map cc="3" param="kv_t46_bass_s"/>)"
               R"(<map cc="64" param="kv_t46_bypass_b"/><map cc="0" param="kv_t46_version_s"/></T46MIDIMAP>)");
    ASSERT_TRUE (map.loadFromFile (dir / "in.t46midi"));
    EXPECT_TRUE (map.isDirty()) << "a loaded map becomes the current one at the next save";

    const auto out = dir.path().getChildFile ("sub").getChildFile ("folder").getChildFile ("out.t46midi");
    ASSERT_TRUE (map.saveToFile (out)) << "missing folders are created";

    // The framework's default text form: declaration, blank line, two-space indent, CR LF.
    const juce::String expectedText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                      "\r\n"
                                      "<T46MIDIMAP>\r\n"
                                      "  <map cc=\"0\" param=\"kv_t46_version_s\"/>\r\n"
                                      "  <map cc=\"3\" param=\"kv_t46_bass_s\"/>\r\n"
                                      "  <map cc=\"64\" param=\"kv_t46_bypass_b\"/>\r\n"
                                      "  <map cc=\"99\" param=\"kv_t46_bass_s\"/>\r\n"
                                      "</T46MIDIMAP>\r\n";
    // Entries are written in controller order, although the input listed 99 first.
    EXPECT_EQ (out.loadFileAsString(), expectedText);

    auto other = makeProcessor();
    ASSERT_TRUE (other->midiMap.loadFromFile (out));
    EXPECT_EQ (other->midiMap.getMappings(), map.getMappings());
    // Bass holds CC 3 and CC 99; controllerFor gives the lower.
    EXPECT_EQ (other->midiMap.controllerFor (ParamIDs::bass), 3);
}

TEST_F (MidiMapFiles, SaveIfDirtyKeepsTheChangeWhenTheWriteFailsAndSucceedsLater)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;
    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);

    // A folder in the place of the current file: the rename onto it fails, even for root.
    const auto current = MidiMap::getCurrentFile();
    ASSERT_TRUE (current.createDirectory().wasOk());

    // Fails at 1000, making the next try due 1 s later, so the call at 3000 tries and fails again.
    EXPECT_FALSE (map.saveIfDirtyAt (1000));
    EXPECT_TRUE (map.isDirty());
    EXPECT_FALSE (map.saveIfDirtyAt (3000)) << "retried and failed again";
    EXPECT_TRUE (map.isDirty());
    EXPECT_EQ (filesIn (MidiMap::getFolder()), juce::StringArray ("Current.t46midi")) << "no temporary left";

    ASSERT_TRUE (current.deleteRecursively());
    // At 10000 the 2 s wait after the failure at 3000 has passed, and with the folder gone the
    // write succeeds.
    EXPECT_TRUE (map.saveIfDirtyAt (10000));
    EXPECT_FALSE (map.isDirty());

    auto second = makeProcessor();
    EXPECT_EQ (second->midiMap.getMappings(), (std::vector<Mapping> { { 20, ParamIDs::bass } }));
}

// A current file that cannot be written is not tried every timer tick: after each failure the
// next try waits 1 s, then 2, 4 ... up to 60 s, unless the map changes again or the instance is
// going away. Whether a call tried shows once the obstacle is gone: a try then writes the file.
TEST_F (MidiMapFiles, FailedWritesBackOff)
{
    // 500 ms before the 32-bit millisecond counter wraps, so nearWrap + 1000 wraps to 499.
    constexpr juce::uint32 nearWrap = 0xffffffffu - 500u;
    struct Case
    {
        const char* name;
        std::vector<juce::uint32> failures; // each when a try is due, with a folder in the way
        // Time of the checked call.
        juce::uint32 probeMs;
        // changeFirst edits the map before the probe; finalAttempt is passed as saveIfDirtyAt's
        // second argument; tries is whether the probe writes.
        bool changeFirst, finalAttempt, tries;
    };
    // Waits double with each failure. Failures at 0, 1000, 3000, 7000, 15000 and 31000 wait 1, 2,
    // 4, 8, 16 and 32 s. The one at 63000 would wait 64 s but waits 60 (due 123000), and so does
    // the one at 123000 (due 183000). Each pair probes 1 ms before the due time and at it.
    const Case cases[] = {
        { "1 s after one failure", { 0 }, 999, false, false, false },
        { "", { 0 }, 1000, false, false, true },
        { "2 s after two", { 0, 1000 }, 2999, false, false, false },
        { "", { 0, 1000 }, 3000, false, false, true },
        { "4 s after three", { 0, 1000, 3000 }, 6999, false, false, false },
        { "", { 0, 1000, 3000 }, 7000, false, false, true },
        { "at most 60 s", { 0, 1000, 3000, 7000, 15000, 31000, 63000, 123000 }, 182999, false, false, false },
        { "", { 0, 1000, 3000, 7000, 15000, 31000, 63000, 123000 }, 183000, false, false, true },
        { "across the counter's wrap", { nearWrap }, nearWrap + 999, false, false, false },
        { "", { nearWrap }, nearWrap + 1000, false, false, true },
        { "the map changed", { 0 }, 10, true, false, true },
        { "the last chance", { 0 }, 10, false, true, true },
    };

    const auto current = MidiMap::getCurrentFile();
    for (const auto& c : cases)
    {
        const auto context = juce::String (c.name) + " probe " + juce::String (c.probeMs);
        // A fresh processor per case, so no backoff state carries over between cases.
        auto p = makeProcessor();
        auto& map = p->midiMap;
        map.armLearn (ParamIDs::bass);
        map.handleController (20, 0);

        current.deleteRecursively(); // what the previous case's instance wrote when it went away
        ASSERT_TRUE (current.createDirectory().wasOk());
        for (const auto t : c.failures)
            EXPECT_FALSE (map.saveIfDirtyAt (t)) << context;
        // The folder goes before the probe, so only a probe that tries leaves a file.
        ASSERT_TRUE (current.deleteRecursively());
        ASSERT_FALSE (current.exists());

        if (c.changeFirst)
        {
            map.armLearn (ParamIDs::treble);
            map.handleController (21, 0);
        }
        EXPECT_EQ (map.saveIfDirtyAt (c.probeMs, c.finalAttempt), c.tries) << context;
        EXPECT_EQ (current.existsAsFile(), c.tries) << context;
        current.deleteFile();
    }
}

// One notice per run of failed writes, however long the run; a success ends it.
TEST_F (MidiMapFiles, FailedWritesAreNoticedOncePerRun)
{
    auto p = makeProcessor();
    auto& map = p->midiMap;
    const auto current = MidiMap::getCurrentFile();
    ASSERT_TRUE (current.createDirectory().wasOk());

    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);
    // No notice before any write has failed.
    EXPECT_FALSE (map.takeSaveFailureNotice());
    EXPECT_FALSE (map.saveIfDirtyAt (0));
    EXPECT_TRUE (map.takeSaveFailureNotice());
    // Taking the notice clears it.
    EXPECT_FALSE (map.takeSaveFailureNotice());

    // A further change and two more failures still belong to the first run.
    map.forgetParameter (ParamIDs::bass);
    EXPECT_FALSE (map.saveIfDirtyAt (10));
    EXPECT_FALSE (map.saveIfDirtyAt (5000));
    EXPECT_FALSE (map.takeSaveFailureNotice()) << "still the same run";

    ASSERT_TRUE (current.deleteRecursively());
    // A success at 60000 ends the run.
    EXPECT_TRUE (map.saveIfDirtyAt (60000));
    // Turns the written file back into a folder to start a new run of failures.
    ASSERT_TRUE (current.deleteFile() && current.createDirectory().wasOk());
    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);
    EXPECT_FALSE (map.saveIfDirtyAt (60010));
    EXPECT_TRUE (map.takeSaveFailureNotice()) << "a new run";
    current.deleteRecursively();
}

// The instance says so once, through the message the window shows.
TEST_F (MidiMapFiles, InstanceReportsAFailedWriteOnceToTheWindow)
{
    auto p = makeProcessor();
    ASSERT_TRUE (MidiMap::getCurrentFile().createDirectory().wasOk());
    p->midiMap.armLearn (ParamIDs::bass);
    p->midiMap.handleController (20, 0);
    ProcessorTicks ticks (*p);

    ASSERT_TRUE (ticks.waitFor (1));
    const auto message = ProcessorView (*p).takeStartupMessage();
    EXPECT_TRUE (message.contains ("MIDI map could not be saved")) << message;
    EXPECT_TRUE (message.contains (MidiMap::getCurrentFile().getFullPathName())) << message;

    p->midiMap.forgetParameter (ParamIDs::bass); // another change, another failed try
    ASSERT_TRUE (ticks.waitFor (3));
    // Later failures in the same run add no message, and the map stays dirty.
    EXPECT_TRUE (ProcessorView (*p).takeStartupMessage().isEmpty());
    EXPECT_TRUE (p->midiMap.isDirty());
    MidiMap::getCurrentFile().deleteRecursively();
}

TEST_F (MidiMapFiles, FolderThatCannotBeCreatedFailsTheSave)
{
    TempDir dir;
    auto p = makeProcessor();
    // A plain file stands where the target's parent folder should be, so that folder cannot be
    // created.
    writeFile (dir / "plain", "a file where a folder should be");
    EXPECT_FALSE (p->midiMap.saveToFile (dir.path().getChildFile ("plain").getChildFile ("x.t46midi")));
}

TEST_F (MidiMapFiles, FailedWriteLeavesTheOldFileByteIdenticalAndNoTemporary)
{
    TempDir dir;
    auto p = makeProcessor();
    auto& map = p->midiMap;
    map.armLearn (ParamIDs::bass);
    map.handleController (20, 0);

    const auto target = dir / "map.t46midi";
    // The new text, whose XML declaration alone passes 16 bytes, cannot fit under the limit set
    // below.
    const char oldBytes[] = "old\r\nbytes\n";
    writeFile (target, oldBytes);
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    // A file-size limit makes writing the new text fail part-way, whoever runs the test. The
    // signal it raises is ignored so that write() reports the error instead.
    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto* const previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    // Only the soft limit is lowered, so the saved limits can be put back.
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    const bool written = map.saveToFile (target);

    // Restored before any check, so a failing expectation runs with normal limits.
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (written);
    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (filesIn (dir.path()), juce::StringArray ("map.t46midi"));

    // Without the limit the same call writes the new map, again with no temporary left.
    ASSERT_TRUE (map.saveToFile (target));
    EXPECT_TRUE (target.loadFileAsString().contains (R"(<map cc="20" param="kv_t46_bass_s"/>)"));
    EXPECT_EQ (filesIn (dir.path()), juce::StringArray ("map.t46midi"));
}

//==============================================================================
// Concurrency: run under ThreadSanitizer (T46_SANITIZE=thread) to check the audio-thread side.

TEST_F (MidiMapFiles, ControlChangesDuringClearLoadAndLearnStayConsistent)
{
    TempDir dir;
    writeFile (dir / "a.t46midi",
               R"(<T46MIDIMAP><map cc="1" param="kv_t46_bass_s"/><map cc="2" param="kv_t46_treble_s"/></T46MIDIMAP>)");
    auto p = makeProcessor();
    auto& map = p->midiMap;
    const auto xml = juce::parseXML (R"(<T46MIDIMAP><map cc="3" param="kv_t46_load_s"/></T46MIDIMAP>)");
    ASSERT_NE (xml, nullptr);

    constexpr int kRounds = 400;
    std::atomic<bool> stop { false };
    // The audio-side thread: control changes on all 16 channels for controllers 0..4 go through
    // processBlock. Direct calls reach controllers 0..129, including the out-of-range 128 and 129.
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            for (int n = 0; !stop.load(); ++n)
            {
                midi.clear();
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + n % 16, n % 5, n % 128), 0);
                juce::AudioBuffer<float> buffer (2, 32);
                buffer.clear();
                p->processBlock (buffer, midi);
                map.handleController (n % 130, (n * 7) % 128);
            }
        });

    // Meanwhile, each round the main thread clears, loads, replaces, arms, forgets and reads the
    // map, saving every 50th round.
    for (int round = 0; round < kRounds; ++round)
    {
        map.clearAll();
        EXPECT_TRUE (map.loadFromFile (dir / "a.t46midi"));
        EXPECT_TRUE (map.fromXml (*xml));
        map.armLearn (round % 2 == 0 ? ParamIDs::circuit : ParamIDs::inputDb);
        map.forgetParameter (ParamIDs::treble);
        // Each listed mapping must name a known parameter when it is read.
        for (const auto& m : map.getMappings())
            EXPECT_GE (map.indexOfParameter (m.parameterId), 0);
        (void)map.controllerFor (ParamIDs::circuit);
        (void)map.isArmed (ParamIDs::circuit);
        if (round % 50 == 0)
            map.saveIfDirty();
    }

    stop = true;
    audio.join();

    // A learnable parameter is only ever tied by learning to one controller.
    int circuitControllers = 0;
    for (const auto& m : map.getMappings())
        circuitControllers += (m.parameterId == ParamIDs::circuit) ? 1 : 0;
    // Circuit is armed in alternate rounds, and each new controller for it replaces the old one,
    // so at most one remains.
    EXPECT_LE (circuitControllers, 1);
}
