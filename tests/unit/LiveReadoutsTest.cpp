// The live readouts of BASS, TREBLE and SOURCE: their wording and number forms, their dB figures
// against an independent solve of the circuit, the treble hinge, and how the window shows them
// (throttled, only for the user's own moves, empty without model data).

#include "ui/editor/LiveReadouts.h"
#include "EditorTestSupport.h"
#include "processor/ParameterTexts.h"
#include "support/ToneReference.h"
#include "support/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using editor_test::makeProcessor;
using editor_test::ShownEditor;

//==============================================================================
TEST (LiveReadoutTexts, NumbersAreRoundedHalvesAwayFromZeroAndZeroHasNoSign)
{
    struct Case
    {
        double value;
        const char* db;   // tenths, "+" when positive
        const char* knob; // hundredths, no "+"
    };
    // Rounding is half away from zero: 0.05 gives "+0.1", -1.25 gives "-1.3" and 0.125 gives
    // "0.13". A value that rounds to zero loses its sign, so -0.04 reads "0.0" in dB but "-0.04"
    // as a knob value. NaN reads as zero in both forms.
    const Case cases[] = {
        { 0.0, "0.0", "0.00" },           { -0.0, "0.0", "0.00" },       { -0.04, "0.0", "-0.04" },
        { -0.004, "0.0", "0.00" },        { 0.05, "+0.1", "0.05" },      { 2.46, "+2.5", "2.46" },
        { -1.25, "-1.3", "-1.25" },       { 0.125, "+0.1", "0.13" },     { -0.125, "-0.1", "-0.13" },
        { 12.0, "+12.0", "12.00" },       { -24.04, "-24.0", "-24.04" }, { 1.0, "+1.0", "1.00" },
        { std::nan (""), "0.0", "0.00" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (LiveReadouts::decibelText (c.value), c.db) << c.value;
        EXPECT_EQ (LiveReadouts::knobValueText (c.value), c.knob) << c.value;
    }
}

TEST (LiveReadoutTexts, FrequenciesBelowOneKilohertzAreWholeHertzHalvesToEven)
{
    // Below 1 kHz, values are whole hertz with halves to even, so 812.5 gives 812 and 813.5 gives
    // 814. From 1000 up, values are kHz with one decimal, so 1250 gives "1.3 kHz".
    const std::pair<double, const char*> cases[] = {
        { 2340.0, "2.3 kHz" }, { 812.5, "812 Hz" },   { 813.5, "814 Hz" },   { 500.0, "500 Hz" },
        { 999.4, "999 Hz" },   { 1000.0, "1.0 kHz" }, { 1250.0, "1.3 kHz" }, { 20000.0, "20.0 kHz" },
    };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (LiveReadouts::frequencyText (hz), text) << hz;
}

TEST (LiveReadoutTexts, LinesAreWordedAsTheStripShowsThem)
{
    EXPECT_EQ (LiveReadouts::bassLine (0.0, 0.0, 0.0), "BASS 0.00 -> 0.0 dB @ 80 Hz, 0.0 dB @ 20 Hz (shelf depth)");
    EXPECT_EQ (LiveReadouts::bassLine (-0.5, -3.26, -7.04),
               "BASS -0.50 -> -3.3 dB @ 80 Hz, -7.0 dB @ 20 Hz (shelf depth)");
    EXPECT_EQ (LiveReadouts::trebleLine (0.0, 0.0, {}), "TREBLE 0.00 -> 0.0 dB @ 10 kHz");
    // The hinge text is appended as given, including its leading " - ".
    EXPECT_EQ (LiveReadouts::trebleLine (0.75, 6.04, " - 3 dB hinge ~ 2.3 kHz"),
               "TREBLE 0.75 -> +6.0 dB @ 10 kHz - 3 dB hinge ~ 2.3 kHz");
    EXPECT_EQ (LiveReadouts::sourceLine ("600 ohm", -0.04, -1.26),
               "SOURCE 600 ohm -> 0.0 dB @ 1 kHz, -1.3 dB @ 10 kHz (vs an ideal driver)");
}

//==============================================================================
// The figures against the test-only reference solver, which shares no code with the engine.
const double* constants() { return tonetest::embeddedTable().constants.data(); }

using tonetest::toReference;

// The dB difference between two knob settings, computed as 20·log10 of the ratio of the reference
// solver's response magnitudes at hz.
double referenceDb (int valveType, const ModelSettings& with, const ModelSettings& without, double hz)
{
    return 20.0 * std::log10 (std::abs (ToneReference::response (constants(), valveType, toReference (with), hz)) /
                              std::abs (ToneReference::response (constants(), valveType, toReference (without), hz)));
}

// A circuit loaded with the same embedded constants the reference uses, so engine and reference
// model the same network.
ToneCircuit loadedCircuit (int valveType)
{
    ToneCircuit c;
    c.setParameters (constants());
    c.setValveType (valveType);
    return c;
}

enum class Knob
{
    bass,
    treble,
    source
};

struct ResponseCase
{
    const char* name;
    double circuitValue; // the Circuit parameter: 0 "1952", 1 "1957", 2 "1957 ALT"
    int valveType;       // what that choice must select
    Knob knob;
    double v; // BASS/TREBLE -1..1, SOURCE normalised 0..1
    double hz;
};

class LiveReadoutResponse : public testing::TestWithParam<ResponseCase>
{
};

// The other controls start away from neutral, and the readout must keep them while moving only its
// own knob.
TEST_P (LiveReadoutResponse, MatchesAnIndependentSolveOfTheKnobAgainstItsNeutralPoint)
{
    const auto& c = GetParam();
    // Pins how the Circuit parameter maps to a valve type: "1957" gives 2 and "1957 ALT" gives 1,
    // as the cases show.
    ASSERT_EQ (LiveReadouts::valveTypeForCircuitValue (c.circuitValue), c.valveType);

    // The other controls away from neutral: the readout must keep them and move only its own knob.
    const auto base = tonetest::knobs (0.4, -0.3, 0, 46200.0, 2500.0);
    auto circuit = loadedCircuit (c.valveType);

    double got = 0.0, want = 0.0;
    // with and without differ only in the tested knob. Its neutral point is 0 for BASS and TREBLE
    // and 0 ohm, an ideal driver, for SOURCE.
    auto with = base, without = base;
    switch (c.knob)
    {
    case Knob::bass:
        got = LiveReadouts::knobResponseDb (circuit, base, true, c.v, c.hz);
        with.bass = c.v;
        without.bass = 0.0;
        break;
    case Knob::treble:
        got = LiveReadouts::knobResponseDb (circuit, base, false, c.v, c.hz);
        with.treble = c.v;
        without.treble = 0.0;
        break;
    case Knob::source:
        got = LiveReadouts::sourceResponseDb (circuit, base, c.v, c.hz);
        // SOURCE is given normalised, so the reference needs the same position converted to ohms.
        with.sourceOhms = ParameterTexts::sourcePositionToOhms (c.v);
        without.sourceOhms = 0.0;
        break;
    }
    want = referenceDb (c.valveType, with, without, c.hz);
    EXPECT_NEAR (got, want, 1e-6) << c.name;
    // Each case moves the response by a visible amount, so a readout stuck at 0 fails.
    EXPECT_GT (std::abs (want), 0.2) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LiveReadoutResponse,
    testing::Values (ResponseCase { "bass up 1952 at 80 Hz", 0.0, 0, Knob::bass, 1.0, 80.0 },
                     ResponseCase { "bass down 1957 at 20 Hz", 1.0, 2, Knob::bass, -0.7, 20.0 },
                     ResponseCase { "bass up 1957 ALT at 80 Hz", 2.0, 1, Knob::bass, 0.6, 80.0 },
                     ResponseCase { "treble up 1952 at 10 kHz", 0.0, 0, Knob::treble, 0.8, 10000.0 },
                     ResponseCase { "treble down 1957 at 10 kHz", 1.0, 2, Knob::treble, -1.0, 10000.0 },
                     ResponseCase { "source 39k 1952 at 10 kHz", 0.0, 0, Knob::source, 7.0 / 9.0, 10000.0 },
                     ResponseCase { "source full 1957 ALT at 1 kHz", 2.0, 1, Knob::source, 1.0, 1000.0 }));

// For every valve type and several moves, the hinge must be the lowest frequency where the
// reference move reaches 3 dB, within 1 % either side.
TEST (LiveReadoutHinge, TheHingeIsWhereTheTrebleMoveCrossesThreeDecibels)
{
    const auto base = tonetest::knobs (0.0, 0.0);
    for (int type : { 0, 1, 2 })
        for (double v : { 1.0, -1.0, 0.6 })
        {
            auto circuit = loadedCircuit (type);
            const double hinge = LiveReadouts::trebleHingeHz (circuit, base, v);
            auto with = base;
            with.treble = v;
            const auto moveAt = [&] (double hz) { return std::abs (referenceDb (type, with, base, hz)); };

            // When even 20 kHz stays under 3 dB, there is no hinge and the frequency is 0.
            if (moveAt (20000.0) < 3.0)
            {
                EXPECT_EQ (hinge, 0.0) << "type " << type << " treble " << v;
                continue;
            }
            // 500 Hz is the lowest hinge reported. A hinge of exactly 500 means the move already
            // reaches 3 dB there, so no crossing is checked below it.
            ASSERT_GE (hinge, 500.0) << "type " << type << " treble " << v;
            if (hinge > 500.0)
            {
                EXPECT_LT (moveAt (hinge * 0.99), 3.0) << "type " << type << " treble " << v;
                EXPECT_GE (moveAt (hinge * 1.01), 3.0) << "type " << type << " treble " << v;
            }
            else
            {
                EXPECT_GE (moveAt (500.0), 3.0);
            }
            EXPECT_EQ (LiveReadouts::trebleHingeText (circuit, base, v),
                       " - 3 dB hinge ~ " + LiveReadouts::frequencyText (hinge));
        }
}

TEST (LiveReadoutHinge, NoHingeWithTrebleCentredOrAMoveThatStaysUnderThreeDecibels)
{
    const auto base = tonetest::knobs (0.0, 0.0);
    auto circuit = loadedCircuit (0);
    EXPECT_EQ (LiveReadouts::trebleHingeText (circuit, base, 0.0), "");
    // A move this small counts as centred and names no hinge.
    EXPECT_EQ (LiveReadouts::trebleHingeText (circuit, base, 0.00009), "");

    // A small move: under 3 dB even at 20 kHz by the reference, so no hinge is named.
    auto with = base;
    with.treble = 0.05;
    ASSERT_LT (std::abs (referenceDb (0, with, base, 20000.0)), 3.0);
    EXPECT_EQ (LiveReadouts::trebleHingeText (circuit, base, 0.05), "");

    // Without model data every response is 0: floored, the move is 0 dB and there is no hinge.
    ToneCircuit empty;
    // A circuit with no parameters reads 0 everywhere, and the ratio is floored to 0 dB rather
    // than NaN or infinity.
    EXPECT_EQ (LiveReadouts::trebleHingeText (empty, base, 1.0), "");
    EXPECT_EQ (LiveReadouts::knobResponseDb (empty, base, true, 1.0, 80.0), 0.0);
}

//==============================================================================
// The readouts in the window.
class EditorReadouts : public testing::Test
{
protected:
    // The injected clock makes the throttle follow now rather than real time, so timings below are
    // exact.
    void SetUp() override
    {
        if (!editor_test::onFullHdDisplay())
            GTEST_SKIP() << "the window tests expect a 1920 x 1080 display";
        editor->clock = [this] { return now; };
        ASSERT_TRUE (editor->readoutCircuit.isLoaded());
    }

    // Calls the editor's timer with the poll-timer id, as one real tick would.
    void tick() { editor->timerCallback (PluginEditor::pollTimer); }

    juce::uint32 now = 100000;
    std::unique_ptr<PluginProcessor> processor = makeProcessor();
    ShownEditor editor { *processor };
};

TEST_F (EditorReadouts, CentredKnobsAndAnIdealSourceReadZero)
{
    auto& e = *editor;
    e.showBassReadout();
    EXPECT_EQ (e.statusText, "BASS 0.00 -> 0.0 dB @ 80 Hz, 0.0 dB @ 20 Hz (shelf depth)");
    // Each step of 100 ms puts the next readout past the throttle window, so it shows at once.
    now += 100;
    e.showTrebleReadout();
    EXPECT_EQ (e.statusText, "TREBLE 0.00 -> 0.0 dB @ 10 kHz");
    now += 100;
    e.showSourceReadout();
    EXPECT_EQ (e.statusText, "SOURCE 0 ohm -> 0.0 dB @ 1 kHz, 0.0 dB @ 10 kHz (vs an ideal driver)");
}

TEST_F (EditorReadouts, FiguresFollowTheKnobsAndTheCircuitChoice)
{
    auto& e = *editor;
    // Other tests set real parameter values the same way, and the editor's knobs and model
    // settings follow them.
    editor_test::setReal (*processor, ParamIDs::circuit, 1.0f); // "1957": the triode network
    editor_test::setReal (*processor, ParamIDs::treble, -1.0f);
    editor_test::setReal (*processor, ParamIDs::source, 0.5f);

    auto expected = e.view.getModelSettings();
    // Circuit value 1.0 selects valve type 2, matching the mapping checked in the response cases.
    auto circuit = loadedCircuit (2);
    const auto db10k = LiveReadouts::knobResponseDb (circuit, expected, false, -1.0, 10000.0);
    const auto hinge = LiveReadouts::trebleHingeText (circuit, expected, -1.0);
    // A move over 1 dB makes sure the "-" sign checked below is not a rounding accident.
    ASSERT_GT (std::abs (db10k), 1.0);

    e.showTrebleReadout();
    EXPECT_EQ (e.statusText, LiveReadouts::trebleLine (-1.0, db10k, hinge));
    EXPECT_TRUE (e.statusText.startsWith ("TREBLE -1.00 -> -")) << e.statusText;

    now += 100;
    e.showSourceReadout();
    const auto ohmsText = ParameterTexts::ohmsValueToText (0.5f);
    EXPECT_TRUE (e.statusText.startsWith ("SOURCE " + ohmsText + " -> -")) << e.statusText;
    EXPECT_TRUE (e.statusText.endsWith (" dB @ 10 kHz (vs an ideal driver)")) << e.statusText;
}

TEST_F (EditorReadouts, AReadoutReplacesAHeldMessageWithoutHoldingTheStripItself)
{
    auto& e = *editor;
    e.showStatusMessage ("PRESET - something the browser said");
    // The message is held, yet a readout still overwrites it at once.
    ASSERT_NE (e.statusHoldUntil, 0u);
    e.showBassReadout();
    EXPECT_TRUE (e.statusText.startsWith ("BASS ")) << e.statusText;
}

TEST_F (EditorReadouts, WithoutModelDataTheStripIsEmpty)
{
    auto& e = *editor;
    e.statusText = "something";
    // With the parameters cleared, the readout leaves the strip empty instead of showing zeros.
    e.readoutCircuit.clearParameters();
    e.showBassReadout();
    EXPECT_EQ (e.statusText, "");
}

TEST_F (EditorReadouts, FastChangesShowAtMostEvery33MsAndOnceMoreWhenTheTurnRests)
{
    auto& e = *editor;
    const auto turn = [&] (double v)
    {
        e.bassKnob.setValue (v, juce::dontSendNotification);
        e.showBassReadout();
    };

    // The first change shows at once, at now = 100000.
    turn (0.1);
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.10 ")) << e.statusText;

    now += 10;
    turn (0.2);
    // At 32 ms after the last shown readout, still under 33 ms, both 0.2 and 0.3 are held back.
    now += 22; // 32 ms after the shown one
    turn (0.3);
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.10 ")) << "held back: " << e.statusText;

    now += 8; // 40 ms: not yet more than 40
    // From the comment above, a tick shows the held value only after more than 40 ms since the
    // last readout, so at 40 nothing changes and at 41 the final value, 0.30, appears.
    tick();
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.10 ")) << e.statusText;
    now += 1;
    tick();
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.30 ")) << "the final value: " << e.statusText;

    // Shown once: the next tick leaves it, and the next change is shown at once.
    e.statusText = "marker";
    // The held value was cleared when shown, so a later tick writes nothing. Being more than 33 ms
    // later, the next turn shows at once.
    now += 50;
    tick();
    EXPECT_EQ (e.statusText, "marker");
    turn (0.4);
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.40 ")) << e.statusText;
}

TEST_F (EditorReadouts, ThrottleWorksAcrossTheMillisecondCounterWrap)
{
    auto& e = *editor;
    // The first readout is shown at 0xfffffffa. Adding 20 wraps now to 14, and unsigned
    // subtraction still gives 20 ms, so 0.2 is held. 30 ms later the gap is 50 ms, and the tick
    // shows it.
    now = 0xffffffffu - 5;
    e.bassKnob.setValue (0.1, juce::dontSendNotification);
    e.showBassReadout();
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.10 "));

    now += 20; // wrapped past 0
    e.bassKnob.setValue (0.2, juce::dontSendNotification);
    e.showBassReadout();
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.10 ")) << e.statusText;
    now += 30;
    tick();
    EXPECT_TRUE (e.statusText.startsWith ("BASS 0.20 ")) << e.statusText;
}

TEST_F (EditorReadouts, OnlyTheUsersOwnTurnWritesAReadout)
{
    auto& e = *editor;

    // A spot on the bare face, over no control.
    juce::Point<float> bare;
    // Scans a 7-pixel grid from (40, 40) for a point where the editor itself is hit, outside the
    // status strip. The break leaves only the inner loop, and the outer condition stops once bare
    // is set.
    for (int y = 40; y < e.getHeight() && bare.isOrigin(); y += 7)
        for (int x = 40; x < e.getWidth(); x += 7)
            if (e.getComponentAt (x, y) == &e &&
                !e.statusStripArea().contains (static_cast<float> (x), static_cast<float> (y)))
            {
                bare = { static_cast<float> (x), static_cast<float> (y) };
                break;
            }
    ASSERT_FALSE (bare.isOrigin());

    // The host (automation, a preset, an A/B switch) moves the knobs with the pointer elsewhere:
    // the message in the strip stays.
    editor.move (bare);
    e.showStatusMessage ("A/B - switched to B");
    editor_test::setReal (*processor, ParamIDs::bass, 0.5f);
    editor_test::setReal (*processor, ParamIDs::treble, -0.5f);
    editor_test::setReal (*processor, ParamIDs::source, 0.7f);
    // The knob follows the parameter asynchronously, so the test pumps until it has moved.
    ASSERT_TRUE (testwait::pumpUntil ([&e] { return std::abs (e.bassKnob.getValue() - 0.5) <= 1e-6; }))
        << "the knob follows";
    now += 50;
    // With the pointer over no control, host-driven moves must not replace the message, even after
    // a tick.
    tick();
    EXPECT_EQ (e.statusText, "A/B - switched to B");

    // The user's drag on BASS: a readout at once, the rest once the turn rests.
    const auto knob = editor.centreOf (e.bassKnob);
    // Dragging up by 60 pixels raises BASS above its 0.5, and the readout appears during the drag.
    editor.dragFromTo (knob, knob.translated (0.0f, -60.0f));
    EXPECT_TRUE (e.statusText.startsWith ("BASS ")) << e.statusText;
    const double settled = e.bassKnob.getValue();
    ASSERT_GT (settled, 0.5);
    now += 50;
    tick();
    // After the rest tick, the strip shows the settled value with a positive dB figure.
    EXPECT_TRUE (e.statusText.startsWith ("BASS " + LiveReadouts::knobValueText (settled) + " -> +")) << e.statusText;
}
} // namespace
