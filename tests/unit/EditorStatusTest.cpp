// The window as it follows the processor and explains itself: hover help and status messages in
// the strip, the help switch, the header's captions and colours, the audition mask, MATCH's
// breathing and the pick-up of a restored host state.

#include "EditorTestSupport.h"
#include "presets/PresetStore.h"
#include "shared/SettingsFile.h"
#include "support/ProcessorTestAccess.h"
#include "ui/controls/Palette.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/HelpTexts.h"
#include "ui/editor/StatusStripLayout.h"
#include "ui/editor/WindowSizing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace
{
using editor_test::makeProcessor;
using editor_test::real;
using editor_test::setReal;
using editor_test::ShownEditor;

// Runs one pass of the editor's poll timer, as the running plugin would. Anything the editor only
// picks up in the poll appears just after this call: captions, colours, readings, and the hover
// target of controls that report no mouse events.
void tick (PluginEditor& e) { e.timerCallback (PluginEditor::pollTimer); }

// The process-wide help switch, put back as it was when the test ends.
struct HelpSwitch
{
    explicit HelpSwitch (bool on) { PluginProcessor::helpTextsOn = on; }
    ~HelpSwitch() { PluginProcessor::helpTextsOn = before; }
    // Members are initialised before the constructor body runs, so this records the switch as it
    // was before the test changed it. The destructor then restores that value, including when an
    // ASSERT returns from the test early.
    const bool before = PluginProcessor::helpTextsOn.load();
};

// What the audio path publishes about the amplifier and MATCH, as it would after a block.
void publishAmp (PluginProcessor& p, bool live, bool overdriven)
{
    // Writes straight into the engine's published readings, with no audio block processed. The
    // next tick therefore sees exactly these values.
    engineOf (p).readings.ampRateAllowed = live;
    engineOf (p).readings.ampOverload = overdriven;
}
// Sets the published MATCH amount in decibels directly, for the same reason as above: the next
// poll reads this value.
void publishMatchDb (PluginProcessor& p, double db) { engineOf (p).readings.matchAmountDb = db; }

int storedHelpSwitch()
{
    // Opens the globals file from disk on each call, so the result reflects what was stored rather
    // than what this process holds in memory.
    const SettingsFile globals (PresetStore::globalsSettingsOptions().getDefaultFile());
    // Gives -1 when the key is absent. No expectation accepts -1, so a switch that was never
    // written fails the test.
    return globals.getIntValue ("tooltip_on", -1);
}

// Each test gets its own processor and a shown editor on it. The editor's clock is replaced, so
// tests move time by changing `now` instead of waiting.
class EditorStatus : public testing::Test
{
protected:
    EditorStatus()
    {
        // Captures `this` and reads `now` at every call, so any later change to `now` is seen by
        // the editor.
        editor->clock = [this] { return now; };
    }

    // A point on the face where no control lies.
    juce::Point<float> background() { return { 455.0f, 300.0f }; }
    // Taken from the editor's own strip area, so it follows the window's current size.
    juce::Point<float> stripCentre() { return editor->statusStripArea().getCentre(); }

    // Declared before the editor, so it is constructed first and destroyed last, which outlives
    // the editor that refers to it.
    std::unique_ptr<PluginProcessor> processor = makeProcessor();
    ShownEditor editor { *processor };
    // The starting counter value. Tests that need a particular point in the counter's range assign
    // `now` themselves.
    juce::uint32 now = 100000;
};

//==============================================================================
TEST_F (EditorStatus, HoverShowsTheControlsHelpAndTheBackgroundTheWelcome)
{
    HelpSwitch help (true);
    auto& e = *editor;

    // The knob reports hover itself, so its help appears on the move alone, without a tick.
    editor.move (editor.centreOf (e.bassKnob));
    EXPECT_TRUE (e.statusText.startsWith ("BASS - ")) << e.statusText;

    // The poll finds the controls that take no listener (AMP, the valves) and the background.
    editor.move (editor.centreOf (e.valveAreaLeft));
    // The valve area takes no listener, so only the poll finds that the mouse is over it.
    tick (e);
    EXPECT_TRUE (e.statusText.startsWith ("SP61 - ")) << e.statusText;

    editor.move (background());
    // With no control under the mouse, the poll shows the welcome line.
    tick (e);
    EXPECT_EQ (e.statusText, "T46 VUZUZAZED - hover any control to see how it works.");

    // Over the open bank browser the strip is left alone: the browser explains its own rows.
    editor.move (editor.centreOf (e.bassKnob));
    e.browser->setShown (true);
    editor.move (editor.centreOf (*e.browser));
    tick (e);
    EXPECT_TRUE (e.statusText.startsWith ("BASS - ")) << e.statusText;
    e.browser->setShown (false);

    // Set directly rather than toggled, so nothing is stored. The strip empties at the next poll
    // over a new control.
    PluginProcessor::helpTextsOn = false;
    editor.move (editor.centreOf (e.trebleKnob));
    tick (e);
    EXPECT_TRUE (e.statusText.isEmpty()) << e.statusText;
}

// One start point for the message-hold test, named for the test's suffix.
struct HoldCase
{
    const char* name;
    juce::uint32 start; // the counter when the message arrives
};

class StatusHold : public EditorStatus, public testing::WithParamInterface<HoldCase>
{
};

TEST_P (StatusHold, MessageOutlastsHoverForFourSecondsAcrossTheCountersWrap)
{
    HelpSwitch help (true);
    auto& e = *editor;
    // Puts the counter at the case's start before the message arrives. The hold is then measured
    // from there.
    now = GetParam().start;

    editor.move (editor.centreOf (e.bassKnob));
    // The message is shown while the mouse is over BASS. Moving to TREBLE and polling must not
    // replace it while the hold lasts.
    e.showStatusMessage ("Saved \"Warm Bus\".");

    editor.move (editor.centreOf (e.trebleKnob));
    tick (e);
    // 3999 ms after the message, it still stands. For atWrap, 0xfffff060 plus 4000 is exactly
    // 2^32, so this tick falls on the counter's last value before zero.
    now += 3999;
    tick (e);
    EXPECT_EQ (e.statusText, "Saved \"Warm Bus\".");

    // Now 4001 ms have passed, which is beyond the four-second hold. For justBeforeWrap,
    // 0xffffff00 plus 4001 wraps to 3745, so the end of the hold must be found across the wrap.
    now += 2;
    tick (e);
    EXPECT_TRUE (e.statusText.startsWith ("TREBLE - ")) << e.statusText;

    // A hold that has ended stays ended, however far the counter goes on.
    now += 0x80000000u + 100u;
    editor.move (editor.centreOf (e.inputKnob));
    tick (e);
    EXPECT_TRUE (e.statusText.startsWith ("INPUT - ")) << e.statusText;
}

// Start points well before the wrap, shortly before it, and placed so the hold ends right at the
// wrap. The lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P (Counter, StatusHold,
                          testing::Values (HoldCase { "early", 1000u }, HoldCase { "justBeforeWrap", 0xffffff00u },
                                           HoldCase { "atWrap", 0xfffff060u }),
                          [] (const testing::TestParamInfo<HoldCase>& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
struct StripClickCase
{
    // Milliseconds between the first click and the second click on the strip.
    juce::uint32 gapMs;
    // How many of the two clicks count. The first click always counts, and the second counts only
    // outside the bounce window.
    int expectedToggles;
};

class StripClicks : public EditorStatus, public testing::WithParamInterface<StripClickCase>
{
};

TEST_P (StripClicks, TogglesHelpOncePerClickNotPerBounceAndStoresIt)
{
    HelpSwitch help (true);
    // The first click turns help off. The second click turns it back on only if it comes late
    // enough to count as a click of its own.
    editor.click (stripCentre());
    now += GetParam().gapMs;
    editor.click (stripCentre());

    // Help starts on, so an even number of toggles ends on and an odd number ends off.
    const bool expectOn = GetParam().expectedToggles % 2 == 0;
    EXPECT_EQ (PluginProcessor::helpTextsOn.load(), expectOn);
    // The stored value must match the process-wide switch: 1 for on, 0 for off.
    EXPECT_EQ (storedHelpSwitch(), expectOn ? 1 : 0);
    // The bank browser asks the same switch.
    ASSERT_TRUE (tooltipsEnabled());
    EXPECT_EQ (tooltipsEnabled()(), expectOn);
}

// From the cases, 40 ms and 60 ms give one toggle while 61 ms and 80 ms give two. A second click
// up to 60 ms after the first is therefore taken as a bounce.
INSTANTIATE_TEST_SUITE_P (Gaps, StripClicks,
                          testing::Values (StripClickCase { 40, 1 }, StripClickCase { 60, 1 }, StripClickCase { 61, 2 },
                                           StripClickCase { 80, 2 }),
                          [] (const testing::TestParamInfo<StripClickCase>& testInfo)
                          { return std::to_string (testInfo.param.gapMs) + "ms"; });

TEST_F (EditorStatus, StripIgnoresRightClicksAndClicksElsewhereOrWhileLearning)
{
    HelpSwitch help (true);
    // A right-click on the strip must not toggle help.
    editor.click (stripCentre(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // Each attempt is 1000 ms apart, well past the bounce window, so any attempt that counted
    // would show in the final check.
    now += 1000;
    editor.click (background());
    now += 1000;
    // While MIDI learn is on, a left click on the strip must not toggle help either. Learn is
    // turned off again right after.
    processor->midiMap.learnMode = true;
    editor.click (stripCentre());
    processor->midiMap.learnMode = false;
    EXPECT_TRUE (PluginProcessor::helpTextsOn.load());
}

TEST_F (EditorStatus, HelpSwitchIsSharedByEveryOpenWindow)
{
    HelpSwitch help (true);
    // A second processor and window. The switch is a static of the processor class, so both
    // windows read the same value.
    auto other = makeProcessor();
    ShownEditor second (*other);
    second.move (second.centreOf (second->bassKnob));
    EXPECT_TRUE (second->statusText.startsWith ("BASS - "));

    // Toggling in the first window turns help off for both windows and stores 0.
    editor->toggleHelpTexts();
    EXPECT_EQ (storedHelpSwitch(), 0);

    // The other window's strip empties once the control under its mouse changes.
    second.move (second.centreOf (second->outputKnob));
    tick (*second);
    EXPECT_TRUE (second->statusText.isEmpty()) << second->statusText;

    // Toggling from the second window turns help back on and stores 1.
    second->toggleHelpTexts();
    EXPECT_TRUE (PluginProcessor::helpTextsOn.load());
    EXPECT_EQ (storedHelpSwitch(), 1);
}

// A settings file that cannot be read is never written over: the switch then changes for this
// process only, and the strip says so and why.
TEST_F (EditorStatus, AHelpSwitchThatCannotBeStoredIsSaid)
{
    // Starts off, so the cases alternate: on, off, on.
    HelpSwitch help (false);
    const auto settings = PresetStore::globalsSettingsOptions().getDefaultFile();
    // Makes sure the folder exists so the broken file can be written into it.
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* because;
    };
    // Each case gives raw file contents and a phrase the strip must quote as the reason.
    const Case cases[] = {
        { "a value edited by hand with a bare &",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"favourites\" val=\"Keep & Co\"/>\n"
          "</PROPERTIES>\n",
          "not well-formed" },
        { "an empty file", "", "could not be read" },
        { "UTF-16", std::string ("\xff\xfe<\0P\0R\0O\0P\0", 12), "could not be read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            // (The framework's replaceWithData deletes a file instead of writing no bytes.)
            std::ofstream out (settings.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            // Writes the raw bytes, which may be none, into the truncated file.
            out.write (c.bytes.data(), static_cast<std::streamsize> (c.bytes.size()));
        }
        // Ten seconds between cases, well past the four-second message hold.
        now += 10000;
        // Read before toggling so the expected message can name the direction the switch moved.
        const bool before = PluginProcessor::helpTextsOn.load();
        editor->toggleHelpTexts();
        EXPECT_NE (PluginProcessor::helpTextsOn.load(), before) << "switched for now all the same";
        // The message must give the new state, the file name, and that the file could not be read.
        EXPECT_TRUE (editor->statusText.startsWith (juce::String ("HELP TEXTS - switched ") + (before ? "off" : "on") +
                                                    " for now, but NOT stored for the next start: \"" +
                                                    settings.getFileName() + "\" could not be read: "))
            << editor->statusText;
        EXPECT_TRUE (editor->statusText.contains (c.because)) << editor->statusText;
        EXPECT_TRUE (editor->statusText.contains (settings.getFullPathName())) << editor->statusText;
        // Reads the file back and compares it byte for byte with what was written, so a rewrite of
        // any kind fails.
        juce::MemoryBlock onDisk;
        EXPECT_TRUE (settings.loadFileAsData (onDisk));
        EXPECT_TRUE (onDisk == juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << "written over";
    }
    // Removed so later tests do not start from a broken globals file.
    settings.deleteFile();
}

//==============================================================================
struct BusCase
{
    const char* name;
    // Used for both the input bus and the output bus.
    juce::AudioChannelSet layout;
    // Whether the processor is prepared before the window opens. The table pairs each layout with
    // and without preparation, and both must give the same results.
    bool prepared;
    juce::String caption;
    // Whether the button may be stepped. Only stereo allows it.
    bool clickable;
    juce::String helpStart;
};

// A plain fixture, not EditorStatus, because each case builds its own processor with the case's
// bus layout.
class ChannelModeByBus : public testing::TestWithParam<BusCase>
{
};

TEST_P (ChannelModeByBus, CaptionHelpAndSteppingFollowTheBusLayout)
{
    const auto& c = GetParam();
    statetest::resetStartupDefault();
    auto p = std::make_unique<PluginProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.layout);
    layout.outputBuses.add (c.layout);
    // ASSERT stops a case whose layout the processor refuses, so nothing after it tests the wrong
    // buses.
    ASSERT_TRUE (p->setBusesLayout (layout));
    if (c.prepared)
    {
        p->setRateAndBufferSizeDetails (48000.0, 512);
        // Sets the rate details, then prepares, the order a host follows.
        p->prepareToPlay (48000.0, 512);
    }

    ShownEditor editor (*p);
    auto& e = *editor;
    EXPECT_EQ (e.channelModeButton.caption, c.caption) << c.name;
    EXPECT_EQ (e.channelModeButton.clickable, c.clickable) << c.name;
    EXPECT_TRUE (e.helpFor (e.channelModeButton).startsWith (c.helpStart)) << c.name;

    // Stepping from mode 0 reaches 1 only on a stereo bus. Mono and multi-channel buses stay at 0.
    e.stepChannelMode (+1);
    EXPECT_EQ (real (*p, ParamIDs::channelMode), c.clickable ? 1.0f : 0.0f) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Layouts, ChannelModeByBus,
                          testing::Values (BusCase { "monoBeforePrepare", juce::AudioChannelSet::mono(), false, "MONO",
                                                     false, "CHANNEL MODE - this bus is MONO" },
                                           BusCase { "stereoBeforePrepare", juce::AudioChannelSet::stereo(), false,
                                                     "STEREO", true, "CHANNEL MODE: STEREO" },
                                           BusCase { "sixBeforePrepare", juce::AudioChannelSet::create5point1(), false,
                                                     "MULTI", false,
                                                     "CHANNEL MODE - this bus has more than two channels" },
                                           BusCase { "mono", juce::AudioChannelSet::mono(), true, "MONO", false,
                                                     "CHANNEL MODE - this bus is MONO" },
                                           BusCase { "stereo", juce::AudioChannelSet::stereo(), true, "STEREO", true,
                                                     "CHANNEL MODE: STEREO" },
                                           BusCase { "six", juce::AudioChannelSet::create5point1(), true, "MULTI",
                                                     false, "CHANNEL MODE - this bus has more than two channels" }),
                          [] (const testing::TestParamInfo<BusCase>& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (EditorStatus, LoadCaptionFollowsTheParameterAndTheStripFollowsTheStep)
{
    HelpSwitch help (true);
    auto& e = *editor;
    // The caption for each LOAD step, indexed by the parameter's real value 0 to 5.
    const char* captions[] = { "LOAD", "LOAD 0.7", "LOAD 1.5", "LOAD 2.5", "LOAD 3.5", "LOAD 7.0" };
    for (int step = 0; step < 6; ++step)
    {
        setReal (*processor, ParamIDs::load, static_cast<float> (step));
        tick (e);
        EXPECT_EQ (e.loadButton.caption, captions[step]);
        // Lit for every step above 0, the OFF step.
        EXPECT_EQ (e.loadButton.lit, step > 0) << step;
    }

    // Stepping the button under the mouse explains the new step at once.
    setReal (*processor, ParamIDs::load, 0.0f);
    tick (e);
    editor.move (editor.centreOf (e.loadButton));
    EXPECT_TRUE (e.statusText.startsWith ("LOAD - how tightly")) << e.statusText;
    // A right-click from step 0 gives the caption of step 5, so right-clicking steps backwards and
    // wraps from the first step to the last.
    editor.click (editor.centreOf (e.loadButton), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (e.loadButton.caption, "LOAD 7.0");
    // Without a tick, the strip already explains the new step, because the button under the mouse
    // is the one that changed.
    EXPECT_TRUE (e.statusText.startsWith (juce::String::fromUTF8 ("LOAD 7.0 \xce\xa9"))) << e.statusText;
}

TEST_F (EditorStatus, CircuitAndChannelModeCaptionsAndColoursAndShelfHelpFollowTheParameters)
{
    HelpSwitch help (true);
    auto& e = *editor;
    // Indexed by circuit value, the same as `names`.
    const juce::Colour colours[] = { Palette::get().amber, juce::Colour (0xffdfe9f2), juce::Colour (0xff56b4e9) };
    const char* names[] = { "1952", "1957", "1957 ALT" };

    // The mouse rests on SHELF, whose help text depends on the circuit.
    editor.move (editor.centreOf (e.shelfKnob));
    // Visits circuits 1 and 2 before 0, so the test ends on circuit 0.
    for (int circuit : { 1, 2, 0 })
    {
        setReal (*processor, ParamIDs::circuit, static_cast<float> (circuit));
        tick (e);
        EXPECT_EQ (e.circuitButton.caption, names[circuit]);
        EXPECT_EQ (e.circuitButton.accent, colours[circuit]) << circuit;
        // Circuit 0 has one SHELF text, and circuits 1 and 2 share the other.
        EXPECT_TRUE (e.statusText.startsWith (circuit == 0 ? "SHELF - how a TREBLE move" : "SHELF - Vuzuzazed's"))
            << circuit << ": " << e.statusText;
    }

    // Channel modes: amber STEREO, blue MID and SIDE, white L and R.
    const juce::Colour modeColours[] = { Palette::get().amber, juce::Colour (0xff56b4e9), juce::Colour (0xff56b4e9),
                                         juce::Colour (0xffdfe9f2), juce::Colour (0xffdfe9f2) };
    // Five channel modes, checked against the product's own list of names.
    for (int mode = 0; mode < 5; ++mode)
    {
        setReal (*processor, ParamIDs::channelMode, static_cast<float> (mode));
        tick (e);
        EXPECT_EQ (e.channelModeButton.caption, Product::channelModeNames[mode]);
        EXPECT_EQ (e.channelModeButton.accent, modeColours[mode]) << mode;
    }
}

struct AmpCase
{
    const char* name;
    // What the audio path would publish: whether the amplifier may run at this rate, and whether
    // it is overloaded.
    bool live, over;
    float load;        // LOAD's step; OFF leaves the amplifier nothing to drive
    int effectiveMode; // a component mode (MID..R) keeps the amplifier out too
    bool enabled;
    // The button's expected opacity.
    float alpha;
    // The expected lamp colour on the AMP button.
    juce::Colour colour;
    int lampWithAmpOn; // 0 hidden
};

class AmpStates : public EditorStatus, public testing::WithParamInterface<AmpCase>
{
};

TEST_P (AmpStates, ButtonAndInputLampShowWhereTheAmplifierStands)
{
    const auto& c = GetParam();
    auto& e = *editor;
    publishAmp (*processor, c.live, c.over);
    // Writes the channel mode the engine says it is really running.
    engineOf (*processor).readings.effectiveChannelMode = c.effectiveMode;
    setReal (*processor, ParamIDs::load, c.load);
    // AMP is switched on for the first checks. The lamp is checked again with AMP off below.
    setReal (*processor, ParamIDs::amp, 1.0f);
    tick (e);

    // From the table, the button is enabled only with LOAD above OFF and effective mode 0. It is
    // 0.7 opaque when offline, 1.0 when live, and 0.35 whenever disabled.
    EXPECT_EQ (e.ampButton.isEnabled(), c.enabled) << c.name;
    EXPECT_NEAR (e.ampButton.getAlpha(), c.alpha, 0.5f / 255.0f) << c.name; // alpha is kept in 8 bits
    // The lamp colour follows the readings alone, enabled or not: violet when offline (overloaded
    // or not), amber when live, red when overdriven.
    EXPECT_EQ (e.ampButton.lampColour, c.colour) << c.name;
    // The input lamp shows 1 when live and 2 when overdriven, but only while the button is
    // enabled. Otherwise it shows 0 and is hidden.
    EXPECT_EQ (e.inputLamp.isVisible(), c.lampWithAmpOn != 0) << c.name;
    EXPECT_EQ (e.inputLamp.state, c.lampWithAmpOn) << c.name;

    // With AMP off, the input lamp is hidden in every case.
    setReal (*processor, ParamIDs::amp, 0.0f);
    tick (e);
    EXPECT_FALSE (e.inputLamp.isVisible()) << c.name;
    EXPECT_EQ (e.inputLamp.state, 0) << c.name;
}

// The offline and overdriven lamp colours used in the table.
const juce::Colour offlineViolet { 0xff8f7ad6 }, overdrivenRed { 0xffd55e00 };

INSTANTIATE_TEST_SUITE_P (
    Table, AmpStates,
    testing::Values (AmpCase { "offlineAllowed", false, false, 2.0f, 0, true, 0.7f, offlineViolet, 0 },
                     AmpCase { "offlineOverAllowed", false, true, 2.0f, 0, true, 0.7f, offlineViolet, 0 },
                     AmpCase { "offlineNotAllowed", false, false, 0.0f, 0, false, 0.35f, offlineViolet, 0 },
                     AmpCase { "liveAllowed", true, false, 2.0f, 0, true, 1.0f, Palette::get().amber, 1 },
                     AmpCase { "liveNotAllowed", true, false, 0.0f, 0, false, 0.35f, Palette::get().amber, 0 },
                     AmpCase { "liveInMidMode", true, false, 2.0f, 1, false, 0.35f, Palette::get().amber, 0 },
                     AmpCase { "liveInRightMode", true, false, 5.0f, 4, false, 0.35f, Palette::get().amber, 0 },
                     AmpCase { "overdrivenAllowed", true, true, 2.0f, 0, true, 1.0f, overdrivenRed, 2 },
                     AmpCase { "overdrivenNotAllowed", true, true, 0.0f, 0, false, 0.35f, overdrivenRed, 0 }),
    [] (const testing::TestParamInfo<AmpCase>& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct AuditionCase
{
    const char* name;
    T46Slider PluginEditor::*knob; // null: the LOAD button or SHELF as named
    bool overLoadButton;
    bool shift;
    // The mask's bits: 1 bass, 2 treble, 4 source, 8 load, 16 input, 32 output.
    std::uint32_t expected;
};

class Audition : public EditorStatus, public testing::WithParamInterface<AuditionCase>
{
};

TEST_P (Audition, CtrlAltHoldsTheControlUnderTheMouseAtNeutralUntilReleased)
{
    const auto& c = GetParam();
    auto& e = *editor;
    juce::ModifierKeys keys;
    // Replaces the keyboard query so the test sets the keys itself. `keys` is captured by
    // reference, so each later assignment is seen.
    e.modifierSource = [&keys] { return keys; };

    // The load case has no knob member, so the LOAD button is used as the target instead.
    auto& target =
        c.overLoadButton ? static_cast<juce::Component&> (e.loadButton) : static_cast<juce::Component&> (e.*(c.knob));
    editor.move (editor.centreOf (target));

    // Ctrl alone, or Alt alone, auditions nothing.
    keys = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    tick (e);
    EXPECT_TRUE (e.view.getAuditionMask().empty()) << c.name;

    // Ctrl plus Alt auditions the control under the mouse. Shift with INPUT or OUTPUT gives 48,
    // holding both at once, while Shift with BASS still gives 1 and SHELF gives 0.
    keys = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier |
                               (c.shift ? juce::ModifierKeys::shiftModifier : 0));
    tick (e);
    EXPECT_EQ (e.view.getAuditionMask().bits, c.expected) << c.name;

    // Each highlight must mirror its own bit in the mask. SHELF is never highlighted.
    const auto mask = e.view.getAuditionMask();
    EXPECT_EQ (e.bassKnob.highlighted, mask.has (AuditionMask::bass)) << c.name;
    EXPECT_EQ (e.trebleKnob.highlighted, mask.has (AuditionMask::treble)) << c.name;
    EXPECT_EQ (e.sourceKnob.highlighted, mask.has (AuditionMask::source)) << c.name;
    EXPECT_EQ (e.loadButton.auditionHighlight, mask.has (AuditionMask::load)) << c.name;
    EXPECT_EQ (e.inputKnob.highlighted, mask.has (AuditionMask::inputDb)) << c.name;
    EXPECT_EQ (e.outputKnob.highlighted, mask.has (AuditionMask::outputDb)) << c.name;
    EXPECT_FALSE (e.shelfKnob.highlighted) << c.name;

    // Releasing every key clears the mask and every highlight at the next poll.
    keys = {};
    tick (e);
    EXPECT_TRUE (e.view.getAuditionMask().empty()) << c.name;
    for (auto* knob : e.knobs())
        EXPECT_FALSE (knob->highlighted) << c.name;
    EXPECT_FALSE (e.loadButton.auditionHighlight) << c.name;
}

// One case per control, plus the Shift pairs for INPUT and OUTPUT, Shift on a tone knob, and
// SHELF, which has no bit.
INSTANTIATE_TEST_SUITE_P (Controls, Audition,
                          testing::Values (AuditionCase { "bass", &PluginEditor::bassKnob, false, false, 1 },
                                           AuditionCase { "treble", &PluginEditor::trebleKnob, false, false, 2 },
                                           AuditionCase { "source", &PluginEditor::sourceKnob, false, false, 4 },
                                           AuditionCase { "load", nullptr, true, false, 8 },
                                           AuditionCase { "input", &PluginEditor::inputKnob, false, false, 16 },
                                           AuditionCase { "output", &PluginEditor::outputKnob, false, false, 32 },
                                           AuditionCase { "inputWithShift", &PluginEditor::inputKnob, false, true, 48 },
                                           AuditionCase { "outputWithShift", &PluginEditor::outputKnob, false, true,
                                                          48 },
                                           AuditionCase { "bassWithShift", &PluginEditor::bassKnob, false, true, 1 },
                                           AuditionCase { "shelf", &PluginEditor::shelfKnob, false, false, 0 }),
                          [] (const testing::TestParamInfo<AuditionCase>& testInfo)
                          { return std::string (testInfo.param.name); });

TEST_F (EditorStatus, AuditionRedrawsAnOpenScopeInTheSameTick)
{
    auto& e = *editor;
    juce::ModifierKeys keys;
    e.modifierSource = [&keys] { return keys; };
    // Puts BASS away from neutral so the audition's effect is visible in the scope's inputs.
    setReal (*processor, ParamIDs::bass, 0.5f);
    e.openScope();
    tick (e);
    // ASSERT stops the test if the scope did not open, so the later checks are not run without
    // one.
    ASSERT_NE (e.scopeWindow, nullptr);
    EXPECT_NEAR (e.lastScopeInputs.settings.bass, 0.5, 1e-6);

    editor.move (editor.centreOf (e.bassKnob));
    keys = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    // A single tick with Ctrl and Alt over BASS already hands the scope bass at 0.0. No second
    // tick is needed.
    tick (e);
    EXPECT_EQ (e.lastScopeInputs.settings.bass, 0.0);
}

//==============================================================================
struct MatchCase
{
    const char* name;
    double db;
    // Whether the button should glow. Only amounts of at least 23.95 dB in either direction do.
    bool breathes;
};

class MatchBreath : public EditorStatus, public testing::WithParamInterface<MatchCase>
{
};

TEST_P (MatchBreath, MatchBreathesOnlyAtItsLimit)
{
    const auto& c = GetParam();
    auto& e = *editor;
    // MATCH is switched on, so the published amount is the one the button judges.
    setReal (*processor, ParamIDs::match, 1.0f);
    publishMatchDb (*processor, c.db);
    now = 1000; // a quarter into the four-second breath: half glow
    tick (e);
    // Of the cases, ±23.95 and 24.0 breathe while ±23.9 do not, so the limit lies between those
    // magnitudes.
    EXPECT_FLOAT_EQ (e.matchButton.glowLevel, c.breathes ? 0.5f : 0.0f) << c.name;

    // Back inside the range, the glow goes out.
    publishMatchDb (*processor, 0.0);
    tick (e);
    EXPECT_EQ (e.matchButton.glowLevel, 0.0f) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Amounts, MatchBreath,
                          testing::Values (MatchCase { "up23_95", 23.95, true },
                                           MatchCase { "down23_95", -23.95, true }, MatchCase { "up24", 24.0, true },
                                           MatchCase { "up23_9", 23.9, false }, MatchCase { "down23_9", -23.9, false }),
                          [] (const testing::TestParamInfo<MatchCase>& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
struct HostLog : juce::AudioProcessorListener
{
    // Counts only notices that say non-parameter state changed. Parameter changes are ignored.
    int otherChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Counts only the notices whose flags mark a non-parameter state change.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++otherChanges;
    }
};

struct RestoreCase
{
    const char* name;
    int savedWidth; // 0: the state holds no width; -1: the window's own
    // How many non-parameter notices the host should get across the two polls.
    int expectedNotices;
    juce::String loadedName; // the preset the state names; the bar shows "INIT" for none
};

class StateRestore : public EditorStatus, public testing::WithParamInterface<RestoreCase>
{
};

TEST_P (StateRestore, NextPollPicksUpTheStateAndTellsTheHostOnlyOfItsOwnChange)
{
    const auto& c = GetParam();
    auto& e = *editor;
    // The window's own width, which the state must hold after the restore in every case.
    const int width = e.contentArea().getWidth();

    {
        // The state tree is edited under the processor's state lock.
        const juce::ScopedLock sl (processor->stateLock);
        auto& state = processor->parameters.state;
        if (c.savedWidth == 0)
            state.removeProperty (Product::uiWidthKey, nullptr);
        else
            state.setProperty (Product::uiWidthKey, c.savedWidth < 0 ? width : c.savedWidth, nullptr);
    }
    // The state holds a sound the window has not taken as its reference yet.
    setReal (*processor, ParamIDs::bass, 0.5f);
    // Names the preset the window records as loaded, so the saved state carries that name.
    ProcessorView::LoadedPreset record;
    record.name = c.loadedName;
    e.view.setLoadedPreset (record);
    juce::MemoryBlock blob;
    // Captures the state, including the width and the BASS setting prepared above.
    processor->getStateInformation (blob);
    // A different name in the bar, so the test can see the restore replace it.
    e.bar->setPresetName ("Something Else");

    // Slot B is active before the restore and must still be active after it.
    processor->abSlots.currentSlot = 1;
    processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    // Attached only after the restore, so only notices raised by the two polls are counted.
    HostLog log;
    processor->addListener (&log);
    tick (e);
    // A second poll must not raise another notice. The restore is picked up once.
    tick (e);
    processor->removeListener (&log);

    EXPECT_EQ (log.otherChanges, c.expectedNotices) << c.name;
    EXPECT_EQ (e.abStrip.getActiveSlot(), 1) << c.name;
    // A restored state with no preset name shows INIT.
    EXPECT_EQ (e.bar->getPresetName(), c.loadedName.isEmpty() ? juce::String ("INIT") : c.loadedName) << c.name;
    EXPECT_FALSE (e.bar->isModified()) << c.name << ": the restored sound is the new reference";
    const juce::ScopedLock sl (processor->stateLock);
    // Afterwards the state holds the window's width in every case. When the saved width differed
    // or was missing, writing it back is the one notice the host gets.
    EXPECT_EQ (static_cast<int> (processor->parameters.state.getProperty (Product::uiWidthKey)), width) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Widths, StateRestore,
                          testing::Values (RestoreCase { "sameWidth", -1, 0, "Warm Bus" },
                                           RestoreCase { "otherWidth", 1200, 1, {} },
                                           RestoreCase { "noWidth", 0, 1, {} }),
                          [] (const testing::TestParamInfo<RestoreCase>& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (EditorStatus, AbSwitchAndCopyKeepNamesReferencesAndSayWhatHappened)
{
    HelpSwitch help (false); // so the messages stay in the strip
    auto& e = *editor;
    auto& slots = processor->abSlots;
    // A holds a sound and B is empty, so switching to B starts B from A.
    slots.slotValid = { true, false };
    // A's name is kept with slot A when the window leaves it.
    e.bar->setPresetName ("Warm Bus");
    const float bassOnA = real (*processor, ParamIDs::bass);

    e.switchABSlot (1);
    EXPECT_EQ (e.statusText, "A/B - B started from A; change something, then compare.");
    EXPECT_EQ (e.abStrip.getActiveSlot(), 1);
    EXPECT_EQ (slots.slotNames[0], "Warm Bus");

    // On B: a tone change, and IN/OUT off, which the slots leave alone.
    setReal (*processor, ParamIDs::bass, 0.5f);
    setReal (*processor, ParamIDs::inOut, 0.0f);
    e.switchABSlot (0);
    EXPECT_EQ (e.statusText, "A/B - now on A: Warm Bus.");
    EXPECT_EQ (e.bar->getPresetName(), "Warm Bus");
    EXPECT_EQ (real (*processor, ParamIDs::bass), bassOnA);
    EXPECT_EQ (real (*processor, ParamIDs::inOut), 0.0f);
    EXPECT_FALSE (e.bar->isModified()) << "IN/OUT left as it was must not count as a change";

    // After copying, B holds A's sound and A's name.
    e.copyABSlot();
    EXPECT_EQ (e.statusText, "A/B - copied A over B; both slots now match.");
    EXPECT_EQ (slots.slotNames[1], "Warm Bus");

    // With help on and the mouse on the strip, the strip explains where the user now is.
    PluginProcessor::helpTextsOn = true;
    editor.move (editor.centreOf (e.abStrip));
    e.switchABSlot (1);
    EXPECT_TRUE (e.statusText.startsWith ("A/B - two temporary compare slots; you are on B.")) << e.statusText;
}

TEST_F (EditorStatus, StripTopBoundsTheMenuAtEveryWidth)
{
    auto& e = *editor;
    for (int width : { 909, 1363, 454 })
    {
        // The height comes from the width, as the window sizes itself. The three widths are the
        // middle size, a larger one and the smallest.
        e.setSize (width, WindowSizing::heightForWidth (width));
        // 923 of 990 art rows: 461 design units down, whatever the scale.
        EXPECT_NEAR (e.statusStripTop(), 461, 1) << width;
    }
}

//==============================================================================
// The strip's text: one size per window width, whatever the text's length, never below a legible
// 9 px, and every line of the longest help text inside the strip.
struct StripSizeCase
{
    int width;
    // The expected text size in pixels for this width.
    float textPx;
};

// A plain fixture, because this checks only the layout calculation and no window is needed.
class StripTextSize : public testing::TestWithParam<StripSizeCase>
{
};

TEST_P (StripTextSize, OneSizePerWidthAndEveryLineInsideTheStrip)
{
    const auto& c = GetParam();
    // Height scales with width: 909 gives 495, and 454 gives 247.2, rounded to 247, the size the
    // smallest-window tests use.
    const juce::Rectangle<int> content (0, 0, c.width,
                                        juce::roundToInt (static_cast<float> (c.width) * 495.0f / 909.0f));
    // The strip as drawn on the artwork at this size, before it grows.
    const auto base = EditorLayout::Frame (content).artF (EditorLayout::kStatusStrip);
    // Returns 0 for any name, so the help texts are built without live parameter values.
    const auto value = [] (const juce::String&) { return 0.0f; };
    // From a one-word message to the longest help text.
    const juce::String texts[] = { "Saved.", HelpTexts::tooltipText ("tt_inout", value),
                                   HelpTexts::tooltipText ("tt_midilearn", value),
                                   HelpTexts::tooltipText ("kv_t46_source_s", value),
                                   HelpTexts::tooltipText ("tt_match", value) };

    for (const auto& text : texts)
    {
        const auto l = StatusStripLayout::compute (content, base, text);
        // From the table, the size is width divided by 90.9, with a floor of 9: 909 gives 10, 1200
        // gives about 13.2, and 600 would give 6.6, so it uses 9.
        EXPECT_FLOAT_EQ (l.textPx, c.textPx) << text;
        EXPECT_GE (l.textPx, StatusStripLayout::kMinTextPx);
        // Fewer lines than the maximum, so no text is cut off.
        EXPECT_LT (l.lines, StatusStripLayout::kMaxLines) << "nothing cut: " << text;
        // The strip grows only upward. Its bottom stays on the artwork's strip.
        EXPECT_FLOAT_EQ (l.strip.getBottom(), base.getBottom());
        EXPECT_TRUE (l.strip.contains (l.text)) << text;
        EXPECT_GE (l.strip.getY(), 0.0f);
        const auto layout = l.makeTextLayout (text, juce::Colours::white);
        // The text layout actually built must wrap into the number of lines the calculation gave.
        EXPECT_EQ (layout.getNumLines(), l.lines);
        EXPECT_LE (layout.getHeight(), l.text.getHeight() + 0.5f) << text;
        // Text that fits on one line leaves the strip exactly as drawn on the face.
        if (l.lines == 1)
        {
            EXPECT_EQ (l.strip, base) << "a line fits the strip as drawn on the face";
        }
    }
}

// The narrow cases hit the 9 px floor, and the wider ones scale with width. The lambda names each
// case by its width.
INSTANTIATE_TEST_SUITE_P (Widths, StripTextSize,
                          testing::Values (StripSizeCase { 454, 9.0f }, StripSizeCase { 600, 9.0f },
                                           StripSizeCase { 909, 10.0f }, StripSizeCase { 1200, 1200.0f / 90.9f },
                                           StripSizeCase { 1728, 1728.0f / 90.9f }),
                          [] (const testing::TestParamInfo<StripSizeCase>& p)
                          { return std::to_string (p.param.width); });

// What the strip really paints: the rows of the window where the message's glyphs change pixels
// against the same strip holding a blank, grouped into lines; their height is the drawn text size.
std::vector<int> drawnLineHeights (PluginEditor& e, const juce::String& message)
{
    // The face at this size is composed in the background; both pictures must show the same one.
    e.waitForArt();
    // A blank of the same length, so both snapshots show the strip in the same state and differ
    // only by the glyphs.
    e.showStatusMessage (juce::String::repeatedString (" ", message.length()));
    const auto without = e.createComponentSnapshot (e.getLocalBounds());
    e.showStatusMessage (message);
    const auto with = e.createComponentSnapshot (e.getLocalBounds());
    // A pixel counts as text when its red, green and blue differences add up to more than 60.
    const auto differs = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) >
               60;
    };
    // Only columns inside the strip are compared.
    const auto strip = e.statusStripArea();
    std::vector<int> heights;
    int run = 0;
    // Scans every row. Each run of consecutive rows holding text becomes one entry in the result.
    for (int y = 0; y < with.getHeight(); ++y)
    {
        bool text = false;
        // Stops at the first differing pixel in a row, since one is enough to mark the row.
        for (int x = static_cast<int> (strip.getX()); x < static_cast<int> (strip.getRight()) && !text; ++x)
            text = differs (with.getPixelAt (x, y), without.getPixelAt (x, y));
        if (text)
            ++run;
        else if (run > 0)
        {
            heights.push_back (run);
            run = 0;
        }
    }
    return heights;
}

TEST_F (EditorStatus, TheStripDrawsLongAndShortTextsAtOneLegibleSizeAtTheSmallestWindow)
{
    // The smallest window size, the one the layout test rounds 454 wide to.
    editor->setSize (454, 247);
    const auto value = [] (const juce::String&) { return 0.0f; };
    const juce::String longest = HelpTexts::tooltipText ("tt_match", value), shortest = "Saved, tidy.";

    // The short message should draw one line, and the long one several lines at that same size.
    const auto one = drawnLineHeights (*editor, shortest);
    const auto many = drawnLineHeights (*editor, longest);

    // Glyph rows of a 9 px monospaced face span about 8 px with capitals and descenders; the 6 px
    // face the strip used to draw a line with, 5. Wrapped lines at that size touch, so the long text
    // is measured by the rows it covers: its lines at the one-line size, not two squeezed ones.
    ASSERT_EQ (one.size(), 1u) << testing::PrintToString (one);
    // A one-line text at the legible size covers at least 7 rows.
    EXPECT_GE (one.front(), 7);
    // Wrapped lines may touch and merge into one run, so the rows are summed instead of counting
    // runs.
    int covered = 0;
    for (const int h : many)
        covered += h;
    // At least four lines' worth of rows, so the long text is wrapped at the one-line size and not
    // shrunk.
    EXPECT_GE (covered, 4 * one.front()) << "wrapped rather than squeezed: " << testing::PrintToString (many);
}
} // namespace

namespace
{
// A help text that grows the strip over the knob row at the smallest window is drawn above the
// knobs: turning every knob from one end to the other changes nothing in the grown strip but what
// shows faintly through its backdrop.
TEST_F (EditorStatus, AGrownStripIsDrawnAboveTheKnobs)
{
    editor->setSize (454, 247);
    const auto value = [] (const juce::String&) { return 0.0f; };
    const auto message = HelpTexts::tooltipText ("tt_match", value);
    const auto content = editor->getLocalBounds();
    const auto base = editor->statusStripArea();
    const auto layout = StatusStripLayout::compute (content, base, message);
    // Grown by more than 8 px, so the region left after trimming the corners below is not empty.
    ASSERT_GT (layout.strip.getHeight(), base.getHeight() + 8.0f) << "the text should need more than the strip";

    const juce::StringArray knobs { ParamIDs::bass,   ParamIDs::treble,  ParamIDs::shelf,
                                    ParamIDs::source, ParamIDs::inputDb, ParamIDs::outputDb };
    // Sets every knob's parameter to one end through the host path, shows the message again, and
    // takes a picture of the whole window.
    const auto snapshotWithKnobsAt = [&] (bool top)
    {
        for (const auto& id : knobs)
        {
            auto* parameter = processor->parameters.getParameter (id);
            parameter->setValueNotifyingHost (top ? 1.0f : 0.0f);
        }
        // Shown again before each picture, so both pictures hold the grown strip.
        editor->showStatusMessage (message);
        return editor->createComponentSnapshot (editor->getLocalBounds());
    };
    const auto low = snapshotWithKnobsAt (false);
    const auto high = snapshotWithKnobsAt (true);

    // Only the grown part, inside the rounded corners.
    const auto grown = layout.strip.withBottom (base.getY()).reduced (8.0f, 2.0f).toNearestInt();
    ASSERT_FALSE (grown.isEmpty());
    // The largest single-channel difference anywhere in that region between the two pictures.
    int largest = 0;
    for (int y = grown.getY(); y < grown.getBottom(); ++y)
        for (int x = grown.getX(); x < grown.getRight(); ++x)
        {
            const auto a = low.getPixelAt (x, y), b = high.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()) });
        }
    // The backdrop lets about an eighth of the art through.
    EXPECT_LE (largest, 40) << "a knob shows through the strip's text";
}
} // namespace
