// The window's controls: what they are bound to, what the host learns about them, the value
// boxes, the INPUT/OUTPUT link, MIDI learn, the layout, the painted face and the teardown.

#include "EditorTestSupport.h"
#include "support/PreparedProcessor.h"
#include "ui/controls/Palette.h"
#include "ui/editor/EditorArt.h"
#include "ui/editor/WindowSizing.h"

#include <gtest/gtest.h>

namespace
{
using editor_test::makeProcessor;
using editor_test::real;
using editor_test::setReal;
using editor_test::ShownEditor;

// Linear search over the processor's parameters. Those without an ID are skipped, and -1 means no
// parameter has this ID.
int indexOfParameter (PluginProcessor& p, const juce::String& id)
{
    const auto& parameters = p.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            if (withId->paramID == id)
                return i;
    return -1;
}

// Runs a quarter second of audio so the audio path puts the current settings in force.
void playBlocks (PluginProcessor& p) { TestEngine::render (p, TestEngine::stereoSignal (48000.0, 12000), 512); }

// Members are built in declaration order, so the processor exists before the editor is built on
// it.
class EditorControls : public testing::Test
{
protected:
    std::unique_ptr<PluginProcessor> processor = makeProcessor();
    ShownEditor editor { *processor };
};

TEST_F (EditorControls, HostFindsTheParameterOfEveryControlThatEditsOne)
{
    auto& e = *editor;
    const std::pair<juce::Component*, const juce::String*> bound[] = {
        { &e.bassKnob, &ParamIDs::bass },         { &e.trebleKnob, &ParamIDs::treble },
        { &e.shelfKnob, &ParamIDs::shelf },       { &e.sourceKnob, &ParamIDs::source },
        { &e.inputKnob, &ParamIDs::inputDb },     { &e.outputKnob, &ParamIDs::outputDb },
        { &e.circuitButton, &ParamIDs::circuit }, { &e.channelModeButton, &ParamIDs::channelMode },
        { &e.loadButton, &ParamIDs::load },       { &e.bypassSwitch, &ParamIDs::bypass },
        { &e.inOutSwitch, &ParamIDs::inOut },     { &e.matchButton, &ParamIDs::match },
        { &e.ampButton, &ParamIDs::amp },
    };
    for (const auto& [control, id] : bound)
    {
        // Asserting first stops the test before a missing ID could pass as -1 equal to -1.
        ASSERT_GE (indexOfParameter (*processor, *id), 0) << *id;
        EXPECT_EQ (e.getControlParameterIndex (*control), indexOfParameter (*processor, *id)) << *id;
    }

    // Controls that edit a parameter by their own hand carry its ID as their name.
    for (auto* named : std::initializer_list<juce::Component*> {
             &e.bassKnob, &e.trebleKnob, &e.shelfKnob, &e.sourceKnob, &e.inputKnob, &e.outputKnob, &e.circuitButton,
             &e.channelModeButton, &e.loadButton, &e.bypassSwitch })
        EXPECT_GE (indexOfParameter (*processor, named->getName()), 0) << named->getName();

    // None of these controls is bound to a parameter, so the host gets -1 for each.
    for (auto* unbound :
         std::initializer_list<juce::Component*> { &e.abStrip, &e.isolButton, &e.scopeButton, &e.menuButton,
                                                   &e.midiLearnButton, &e.valveAreaLeft, &e.inputLamp })
        EXPECT_EQ (e.getControlParameterIndex (*unbound), -1) << unbound->getName();
}

TEST_F (EditorControls, KnobsAndSwitchesMoveTheirParameters)
{
    auto& e = *editor;
    // A synchronous notification makes the attachment write the parameter before the check.
    e.bassKnob.setValue (0.4, juce::sendNotificationSync);
    EXPECT_NEAR (real (*processor, ParamIDs::bass), 0.4f, 1e-6f);
    e.outputKnob.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (real (*processor, ParamIDs::outputDb), -6.0f, 1e-6f);

    // The other direction: the host sets the parameter and the knob follows at once.
    setReal (*processor, ParamIDs::shelf, 0.7f);
    EXPECT_NEAR (e.shelfKnob.getValue(), 0.7, 1e-6);

    editor.click (editor.centreOf (e.inOutSwitch));
    EXPECT_EQ (real (*processor, ParamIDs::inOut), 0.0f);

    // AMP needs a speaker to grip: with LOAD off it is disabled and a click does nothing.
    editor.click (editor.centreOf (e.ampButton));
    EXPECT_EQ (real (*processor, ParamIDs::amp), 0.0f);
    // Setting LOAD to a speaker choice, then polling, enables AMP, so the same click now turns it
    // on.
    setReal (*processor, ParamIDs::load, 2.0f);
    e.timerCallback (PluginEditor::pollTimer);
    editor.click (editor.centreOf (e.ampButton));
    EXPECT_EQ (real (*processor, ParamIDs::amp), 1.0f);
}

TEST_F (EditorControls, ValueBoxesReadAndWriteTheProductsTexts)
{
    auto& e = *editor;
    struct Typed
    {
        T46Slider* knob;
        const char* text;
        double value;
    };
    // Bass reads 250 as 0.25 and -2 as -0.002, yet 0.5 stays 0.5, and 5000 stops at 1.0. Shelf
    // reads ALT as 1.0 and 1952 as 0.0. Gains stop at their ends: 30 dB becomes 12 and -30 dB
    // becomes -24.
    const Typed typed[] = {
        { &e.bassKnob, "250", 0.25 },    { &e.bassKnob, "-2", -0.002 },   { &e.bassKnob, "0.5", 0.5 },
        { &e.bassKnob, "5000", 1.0 },    { &e.trebleKnob, "-300", -0.3 }, { &e.shelfKnob, "ALT", 1.0 },
        { &e.shelfKnob, "1952", 0.0 },   { &e.shelfKnob, "300", 0.3 },    { &e.inputKnob, "30", 12.0 },
        { &e.outputKnob, "-30", -24.0 },
    };
    for (const auto& t : typed)
        EXPECT_NEAR (t.knob->getValueFromText (t.text), t.value, 1e-9) << t.knob->getName() << " " << t.text;

    // Bass and treble show the value times 1000 with a sign; the gains show two decimals and dB.
    EXPECT_EQ (e.bassKnob.getTextFromValue (0.25), "+250");
    EXPECT_EQ (e.trebleKnob.getTextFromValue (-0.25), "-250");
    EXPECT_EQ (e.shelfKnob.getTextFromValue (0.3), "300");
    EXPECT_EQ (e.inputKnob.getTextFromValue (-3.5), "-3.50 dB");
    EXPECT_EQ (e.outputKnob.getTextFromValue (2.25), "2.25 dB");

    // The value boxes were refreshed with these texts when the window opened.
    setReal (*processor, ParamIDs::inputDb, -3.5f);
    EXPECT_EQ (e.inputKnob.getTextFromValue (e.inputKnob.getValue()), "-3.50 dB");
}

TEST_F (EditorControls, ShiftDragOfInputMovesOutputTheOtherWay)
{
    auto& e = *editor;
    const auto centre = editor.centreOf (e.inputKnob);
    const auto shiftLeft = ShownEditor::leftButton (juce::ModifierKeys::shiftModifier);

    // Shift held at the press links the knobs for the whole drag, even once it is let go.
    editor.move (centre);
    editor.press (centre, shiftLeft);
    // Five 4 px steps with Shift held, then three more without it; the link chosen at the press
    // holds for all eight.
    for (int i = 1; i <= 5; ++i)
        editor.drag (centre.translated (0.0f, -4.0f * static_cast<float> (i)), shiftLeft);
    for (int i = 6; i <= 8; ++i)
        editor.drag (centre.translated (0.0f, -4.0f * static_cast<float> (i)), ShownEditor::leftButton());
    editor.release (centre.translated (0.0f, -32.0f));

    const float input = real (*processor, ParamIDs::inputDb);
    EXPECT_GT (input, 2.0f);
    // OUTPUT mirrors INPUT to within 0.011 dB.
    EXPECT_NEAR (real (*processor, ParamIDs::outputDb), -input, 0.011f);

    // A plain drag leaves OUTPUT where it is.
    const float output = real (*processor, ParamIDs::outputDb);
    editor.dragFromTo (centre, centre.translated (0.0f, -20.0f));
    EXPECT_GT (real (*processor, ParamIDs::inputDb), input);
    // Exact equality: a drag without Shift sends OUTPUT no change at all.
    EXPECT_EQ (real (*processor, ParamIDs::outputDb), output);
}

TEST_F (EditorControls, LinkedGainStopsAtTheEndOfItsRange)
{
    auto& e = *editor;
    // One dB above OUTPUT's -24 floor, so the linked move runs out of range almost at once.
    setReal (*processor, ParamIDs::outputDb, -23.0f);
    const auto centre = editor.centreOf (e.inputKnob);
    editor.dragFromTo (centre, centre.translated (0.0f, -40.0f),
                       ShownEditor::leftButton (juce::ModifierKeys::shiftModifier));

    EXPECT_GT (real (*processor, ParamIDs::inputDb), 3.0f);
    // OUTPUT stops at -24 while INPUT keeps rising past 3 dB, so the link does not hold INPUT
    // back.
    EXPECT_EQ (real (*processor, ParamIDs::outputDb), -24.0f);
}

TEST_F (EditorControls, ShiftDoubleClickResetsBothGains)
{
    auto& e = *editor;
    setReal (*processor, ParamIDs::inputDb, 5.0f);
    setReal (*processor, ParamIDs::outputDb, -5.0f);

    const auto centre = editor.centreOf (e.outputKnob);
    const auto shiftLeft = ShownEditor::leftButton (juce::ModifierKeys::shiftModifier);
    // Shift is held through both clicks of the double click on OUTPUT, with 30 ms gaps from
    // soon().
    editor.move (centre, shiftLeft);
    editor.press (centre, shiftLeft);
    editor.soon();
    editor.release (centre, shiftLeft);
    editor.soon();
    editor.press (centre, shiftLeft);
    editor.soon();
    editor.release (centre, shiftLeft);

    EXPECT_EQ (real (*processor, ParamIDs::outputDb), 0.0f);
    EXPECT_EQ (real (*processor, ParamIDs::inputDb), 0.0f);
}

TEST_F (EditorControls, LearnModeArmsTheClickedControlInsteadOfMovingIt)
{
    auto& e = *editor;
    auto& map = processor->midiMap;
    const auto bass = editor.centreOf (e.bassKnob);

    editor.click (editor.centreOf (e.midiLearnButton));
    ASSERT_TRUE (map.learnMode.load());
    // The blink timer starts together with learn mode.
    EXPECT_TRUE (e.isTimerRunning (PluginEditor::learnBlinkTimer));

    // In learn mode a drag arms the knob's parameter and leaves its value alone.
    editor.dragFromTo (bass, bass.translated (0.0f, -30.0f));
    EXPECT_TRUE (map.isArmed (ParamIDs::bass));
    EXPECT_EQ (real (*processor, ParamIDs::bass), 0.0f);

    // A click on a mode button arms it too, without stepping it.
    editor.click (editor.centreOf (e.loadButton));
    EXPECT_TRUE (map.isArmed (ParamIDs::load));
    EXPECT_EQ (real (*processor, ParamIDs::load), 0.0f);

    // Learn off disarms, and the same drag turns the knob again.
    editor.click (editor.centreOf (e.midiLearnButton));
    EXPECT_FALSE (map.learnMode.load());
    // Leaving learn mode clears the armed index to -1.
    EXPECT_EQ (map.armedIndex.load(), -1);
    editor.dragFromTo (bass, bass.translated (0.0f, -30.0f));
    EXPECT_GT (real (*processor, ParamIDs::bass), 0.0f);
}

TEST_F (EditorControls, ClicksStepTheModeButtonsAndRightClicksStepBack)
{
    auto& e = *editor;
    const auto load = editor.centreOf (e.loadButton);
    // A left click steps LOAD from 0 to 1, shown as "LOAD 0.7".
    editor.click (load, ShownEditor::leftButton());
    EXPECT_EQ (real (*processor, ParamIDs::load), 1.0f);
    EXPECT_EQ (e.loadButton.caption, "LOAD 0.7");

    editor.click (load, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    editor.click (load, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // Two right clicks step back from 1 to 0 and then wrap around to 5, shown as "LOAD 7.0".
    EXPECT_EQ (real (*processor, ParamIDs::load), 5.0f);
    EXPECT_EQ (e.loadButton.caption, "LOAD 7.0");

    editor.click (editor.centreOf (e.circuitButton));
    EXPECT_EQ (real (*processor, ParamIDs::circuit), 1.0f);
    EXPECT_EQ (e.circuitButton.caption, "1957");

    editor.click (editor.centreOf (e.channelModeButton));
    EXPECT_EQ (real (*processor, ParamIDs::channelMode), 1.0f);
    EXPECT_EQ (e.channelModeButton.caption, "MID");
}

TEST_F (EditorControls, IsolFollowsTheChannelModeInForce)
{
    auto& e = *editor;
    // In STEREO, the starting mode, the poll hides ISOL and marks the mode as not allowing it.
    e.timerCallback (PluginEditor::pollTimer);
    EXPECT_FALSE (e.isolButton.isVisible());
    EXPECT_FALSE (e.isolButton.modeAllowsIsol);

    // In STEREO a click (on the hidden switch's place) changes nothing.
    e.isolButton.setVisible (true);
    editor.click (editor.centreOf (e.isolButton));
    EXPECT_FALSE (e.view.isIsolEnabled());
    EXPECT_FALSE (e.isolButton.getToggleState());

    setReal (*processor, ParamIDs::channelMode, 1.0f);
    // The poll reads the channel mode the audio path has in force, so blocks are played before it.
    playBlocks (*processor);
    e.timerCallback (PluginEditor::pollTimer);
    EXPECT_TRUE (e.isolButton.isVisible());
    EXPECT_TRUE (e.isolButton.modeAllowsIsol);

    editor.click (editor.centreOf (e.isolButton));
    EXPECT_TRUE (e.view.isIsolEnabled());
    EXPECT_TRUE (e.isolButton.getToggleState());
}

TEST_F (EditorControls, MatchSwitchAsksTheAudioPathToFoldItsGainWhenTurnedOff)
{
    auto& e = *editor;
    editor.click (editor.centreOf (e.matchButton));
    EXPECT_EQ (real (*processor, ParamIDs::match), 1.0f);
    // Turning MATCH on asks for no commit; only turning it off does.
    EXPECT_FALSE (e.view.isMatchCommitRequested());

    editor.click (editor.centreOf (e.matchButton));
    EXPECT_EQ (real (*processor, ParamIDs::match), 0.0f);
    EXPECT_TRUE (e.view.isMatchCommitRequested());

    // The host switching MATCH is shown at the next poll.
    setReal (*processor, ParamIDs::match, 1.0f);
    e.timerCallback (PluginEditor::pollTimer);
    EXPECT_TRUE (e.matchButton.getToggleState());
}

//==============================================================================
TEST_F (EditorControls, LayoutAtTheDesignSizeMatchesTheTable)
{
    auto& e = *editor;
    // Asserting the design size first keeps the table from being compared at some other size.
    ASSERT_EQ (e.getWidth(), 909);
    ASSERT_EQ (e.getHeight(), 495);

    // Design units map 1:1 here, art units by half (truncated): worked out by hand. The header
    // row makes room for the preset bar at its left.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &e.bassKnob, { 55, 359, 61, 79 } },         { &e.trebleKnob, { 162, 359, 61, 80 } },
        { &e.shelfKnob, { 272, 347, 78, 96 } },       { &e.sourceKnob, { 508, 332, 106, 124 } },
        { &e.inputKnob, { 685, 359, 61, 79 } },       { &e.outputKnob, { 791, 359, 61, 80 } },
        { &e.inOutSwitch, { 381, 332, 79, 131 } },    { &e.menuButton, { 877, 5, 24, 21 } },
        { &e.midiLearnButton, { 877, 31, 24, 21 } },  { &e.abStrip, { 242, 5, 96, 21 } },
        { &e.bypassSwitch, { 343, 5, 57, 21 } },      { &e.circuitButton, { 410, 5, 66, 21 } },
        { &e.channelModeButton, { 482, 5, 65, 21 } }, { &e.isolButton, { 553, 5, 54, 21 } },
        { &e.loadButton, { 617, 5, 72, 21 } },        { &e.ampButton, { 695, 5, 44, 21 } },
        { &e.matchButton, { 745, 5, 57, 21 } },       { &e.scopeButton, { 808, 5, 54, 21 } },
        { e.bar.get(), { 8, 5, 226, 21 } },           { e.browser.get(), { 8, 32, 720, 368 } },
        { &e.valveAreaLeft, { 325, 45, 90, 185 } },   { &e.valveAreaRight, { 425, 47, 90, 185 } },
        { &e.inputLamp, { 737, 342, 10, 10 } },
    };
    // The title is printed along with the name, since several controls may share an empty name.
    for (const auto& [control, expected] : table)
        EXPECT_EQ (control->getBounds(), expected) << control->getName() << " " << control->getTitle();
    EXPECT_FLOAT_EQ (e.scaleFactor, 1.0f);

    // At the art's own size every art value is a pixel.
    e.setSize (1818, 990);
    EXPECT_EQ (e.bassKnob.getBounds(), juce::Rectangle<int> (110, 719, 123, 159));
    EXPECT_EQ (e.sourceKnob.getBounds(), juce::Rectangle<int> (1016, 665, 213, 249));
    EXPECT_EQ (e.menuButton.getBounds(), juce::Rectangle<int> (1754, 10, 48, 42));
    EXPECT_FLOAT_EQ (e.scaleFactor, 2.0f);
}

// Where MIDI learn draws: the control's bounds grown by 2 on every side.
juce::Rectangle<float> learnOutline (PluginEditor& e, juce::Component& c)
{
    // Maps the control's bounds from its parent into editor coordinates before growing them, since
    // not every control sits directly in the editor.
    return e.getLocalArea (c.getParentComponent(), c.getBounds()).toFloat().expanded (2.0f);
}

TEST_F (EditorControls, LearnModeOutlinesArmedMappedAndFreeControls)
{
    auto& e = *editor;
    auto& map = processor->midiMap;
    // Treble is armed, then mapped to CC 7 by a controller message, then bass is armed: this gives
    // one armed, one mapped and one free knob to compare.
    map.armLearn (ParamIDs::treble);
    map.handleController (7, 64);
    ASSERT_EQ (map.controllerFor (ParamIDs::treble), 7);
    map.armLearn (ParamIDs::bass);

    // Taken before learn mode is on, as the reference for each comparison below.
    const auto plain = editor.snapshot();
    map.learnMode = true;
    const auto learning = editor.snapshot();

    // Armed: an orange outline two pixels wide over a translucent orange fill.
    const auto bass = learnOutline (e, e.bassKnob);
    // Sampled on the outline's left edge at mid height.
    const auto armedEdge = learning.getPixelAt (juce::roundToInt (bass.getX()), juce::roundToInt (bass.getCentreY()));
    EXPECT_TRUE (editor_test::near (armedEdge, juce::Colour (0xffffa500), 40)) << armedEdge.toDisplayString (true);
    const juce::Point<int> inside (juce::roundToInt (bass.getX() + 3.0f), juce::roundToInt (bass.getY() + 3.0f));
    // Three pixels in from the corner, inside the outline, the orange fill raises red above the
    // plain image.
    EXPECT_GT (learning.getPixelAt (inside.x, inside.y).getRed(), plain.getPixelAt (inside.x, inside.y).getRed());

    // Mapped: an accent outline and a badge "CC7" centred on the outline's top edge, ending at
    // its right edge.
    const auto treble = learnOutline (e, e.trebleKnob);
    // The badge is at least 11 px tall, or 24% of the outline height when that is larger: treble's
    // 80 px bounds grow to an 84 px outline, which gives about 20.2 px.
    const float badgeHeight = juce::jmax (11.0f, 0.24f * treble.getHeight());
    // Three characters at 0.62 of the height each, plus 4 px, give the badge width: about 41.5 px
    // for a 20.2 px badge. The sampled point sits 2 px inside its left end, on the outline's top
    // edge.
    const juce::Point<int> badgeLeftEnd (juce::roundToInt (treble.getRight() - (3 * 0.62f * badgeHeight + 4.0f) + 2.0f),
                                         juce::roundToInt (treble.getY()));
    EXPECT_TRUE (editor_test::near (learning.getPixelAt (badgeLeftEnd.x, badgeLeftEnd.y), Palette::get().amber, 8));
    // The same pixel is not amber without learn mode, so the badge is what made it amber.
    EXPECT_FALSE (editor_test::near (plain.getPixelAt (badgeLeftEnd.x, badgeLeftEnd.y), Palette::get().amber, 8));

    // Free: a faint white outline only.
    const auto shelf = learnOutline (e, e.shelfKnob);
    const juce::Point<int> shelfEdge (juce::roundToInt (shelf.getX()), juce::roundToInt (shelf.getCentreY()));
    // The free knob's outline brightens its edge by more than 0.2.
    EXPECT_GT (learning.getPixelAt (shelfEdge.x, shelfEdge.y).getBrightness(),
               plain.getPixelAt (shelfEdge.x, shelfEdge.y).getBrightness() + 0.2f);

    map.learnMode = false;
}

TEST_F (EditorControls, CircuitArtFollowsTheCircuitParameter)
{
    auto& e = *editor;
    EXPECT_EQ (e.shownCircuitArt, 0);
    EXPECT_FALSE (e.circuitOverlay.isValid()); // 1952 is the background itself

    const auto& sets = EditorArt::circuitSets();
    const auto before = editor.snapshot();

    setReal (*processor, ParamIDs::circuit, 1.0f);
    // A poll tick picks up the new circuit and switches the art set, the index and the caption.
    e.timerCallback (PluginEditor::pollTimer);
    EXPECT_EQ (e.shownCircuitArt, 1);
    EXPECT_EQ (e.circuitIndex, 1);
    EXPECT_EQ (e.circuitButton.caption, "1957");
    // Waits for the art to be ready before images are compared.
    e.waitForArt();
    EXPECT_TRUE (e.circuitOverlay == e.art->stillNow (sets[1].overlay));
    // The glows are decoded only once the valves glow.
    EXPECT_FALSE (e.leftGlow1.isValid());

    // The pixel comparison runs only when an overlay image is present.
    if (e.circuitOverlay.isValid())
    {
        const auto after = editor.snapshot();
        int changed = 0;
        // Every fourth pixel of the valves' band, from x 300 to 540 and y 40 to 240, is sampled.
        for (int y = 40; y < 240; y += 4)
            for (int x = 300; x < 540; x += 4)
                changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (changed, 50) << "the 1957 overlay changes the valves' band";
    }

    TestEngine::render (*processor, TestEngine::stereoSignal (48000.0, 12000, 0.9f), 512);
    // The loud render above publishes a drive, and this reads it and asks for the glow images of
    // set 1.
    e.updateValveGlows();
    e.waitForArt();
    EXPECT_TRUE (e.leftGlow1 == e.art->stillNow (sets[1].leftGlow1));

    // Out-of-range indices take the nearest set.
    e.setCircuitArt (5);
    e.waitForArt();
    EXPECT_TRUE (e.rightGlow2 == e.art->stillNow (sets[2].rightGlow2));
    e.setCircuitArt (-3);
    EXPECT_FALSE (e.circuitOverlay.isValid());
}

// The valves' band, summed: brighter when a valve glows.
double bandBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    // Every second pixel in each direction is sampled, which is enough to compare a dark band with
    // a lit one.
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            sum += image.getPixelAt (x, y).getBrightness();
    return sum;
}

TEST_F (EditorControls, ValvesGlowWithTheDriveTheAudioPathPublishes)
{
    auto& e = *editor;
    // With no audio played yet, the published drive gives zero opacity.
    e.updateValveGlows();
    EXPECT_EQ (e.valveGlow.opacities().left1, 0.0f);
    const auto dark = editor.snapshot();

    // A loud tone through the processor; the window reads the drive it publishes.
    TestEngine::render (*processor, TestEngine::stereoSignal (48000.0, 12000, 0.9f), 512);
    e.updateValveGlows();
    EXPECT_GT (e.valveGlow.opacities().left1, 0.2f);
    EXPECT_GT (e.valveGlow.opacities().right1, 0.2f);

    const auto lit = editor.snapshot();
    // The brightness check runs only when the glow image is present, and the lit band must be at
    // least 5% brighter.
    if (e.leftGlow1.isValid())
    {
        EXPECT_GT (bandBrightness (lit, e.valveAreaLeft.getBounds()),
                   bandBrightness (dark, e.valveAreaLeft.getBounds()) * 1.05);
    }
}

TEST_F (EditorControls, StartupMessageShowsOnceAndIsHeld)
{
    // The first window is closed before the message is set, so the windows opened below are the
    // first to read it.
    editor.close();
    {
        // startupMessage is written under the processor's state lock.
        const juce::ScopedLock sl (processor->stateLock);
        processor->startupMessage = "The startup Default could not be written.";
    }

    // Held for seconds from when the window opened, counted from before it opened: a loaded machine
    // may take long to open it, which must not look like a short hold.
    const auto beforeOpening = juce::Time::getMillisecondCounter();
    ShownEditor first (*processor);
    EXPECT_EQ (first->statusText, "The startup Default could not be written.");
    // Casting the difference to int32 keeps it right across a wrap of the millisecond counter; the
    // hold must reach at least 7000 ms after opening began.
    EXPECT_GE (static_cast<juce::int32> (first->statusHoldUntil - beforeOpening), 7000);

    ShownEditor second (*processor);
    // A second window does not show the message again: it is shown once.
    EXPECT_NE (second->statusText, "The startup Default could not be written.");
}

TEST_F (EditorControls, BoldTextDrawsInInterBoldWhileAWindowIsOpen)
{
    // While the fixture's window is open, both bold and plain default fonts resolve to Inter in
    // its Bold and Regular styles.
    const auto bold = juce::Font (12.0f, juce::Font::bold).getTypefacePtr();
    const auto plain = juce::Font (12.0f, juce::Font::plain).getTypefacePtr();
    ASSERT_NE (bold, nullptr);
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (bold->getName(), "Inter");
    EXPECT_EQ (bold->getStyle(), "Bold");
    EXPECT_EQ (plain->getName(), "Inter");
    EXPECT_EQ (plain->getStyle(), "Regular");
}

//==============================================================================
struct HostLog : juce::AudioProcessorListener
{
    // Any callback at all during closing shows up in one of these three counts.
    int parameterChanges = 0, gestures = 0, otherChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++otherChanges; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
};

TEST_F (EditorControls, ClosingTheWindowEndsTheAuditionAndTellsTheHostNothing)
{
    auto& e = *editor;
    // An audition mask, a highlighted knob and learn mode are all left active, to see that closing
    // clears them without the host being told.
    e.view.setAuditionMask (AuditionMask { AuditionMask::inputDb | AuditionMask::outputDb });
    e.inputKnob.highlighted = true;
    processor->midiMap.learnMode = true;

    HostLog log;
    processor->addListener (&log);
    editor.close();
    processor->removeListener (&log);

    // A fresh ProcessorView reads an empty mask, so the close cleared it in the processor and not
    // only in the editor.
    EXPECT_TRUE (ProcessorView (*processor).getAuditionMask().empty());
    EXPECT_EQ (log.parameterChanges, 0);
    EXPECT_EQ (log.gestures, 0);
    EXPECT_EQ (log.otherChanges, 0);
    // learnMode is put back by hand after the check.
    processor->midiMap.learnMode = false;
}
} // namespace
