// What the host hears of the window's presses: every edit gesture a press begins ends, whatever
// the button and however the press ends, the host closing the window in the middle of it too; and
// a press that MIDI learn takes never moves a knob.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using editor_test::makeProcessor;
using editor_test::real;
using editor_test::setReal;
using editor_test::ShownEditor;

// The edit gestures the processor announced to its host, per parameter index.
struct GestureLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begun[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ended[index]; }

    // The parameters whose gestures began and ended a different number of times.
    juce::String unbalanced (PluginProcessor& p) const
    {
        juce::String names;
        for (const auto& [index, n] : begun)
            if (const auto e = ended.find (index); e == ended.end() || e->second != n)
                names << p.getParameters()[index]->getName (64) << " ";
        for (const auto& [index, n] : ended)
            if (begun.find (index) == begun.end())
                names << p.getParameters()[index]->getName (64) << " ";
        return names;
    }

    int begunFor (PluginProcessor& p, const juce::String& id) const
    {
        const auto& all = p.getParameters();
        for (int i = 0; i < all.size(); ++i)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
                withId && withId->paramID == id)
                return begun.count (i) != 0 ? begun.at (i) : 0;
        return 0;
    }

    std::map<int, int> begun, ended;
};

enum class Knob
{
    bass,
    input,
    output
};

struct PressCase
{
    const char* name;
    Knob knob;
    int buttons;           // juce::ModifierKeys mouse-button flags held at the press
    int keys;              // Shift, Ctrl held at the press
    const char* gestureOf; // the ID of a parameter whose gesture must have begun
    const char* alsoOf;    // a second one (the INPUT/OUTPUT link), or nullptr
};

const PressCase kPressCases[] = {
    { "leftOnBass", Knob::bass, juce::ModifierKeys::leftButtonModifier, 0, "kv_t46_bass_s", nullptr },
    // A right drag turns a knob finely when no MIDI mapping claims the right button.
    { "rightOnBass", Knob::bass, juce::ModifierKeys::rightButtonModifier, 0, "kv_t46_bass_s", nullptr },
    { "middleOnBass", Knob::bass, juce::ModifierKeys::middleButtonModifier, 0, "kv_t46_bass_s", nullptr },
    { "ctrlLeftOnOutput", Knob::output, juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::ctrlModifier,
      "kv_t46_output_s", nullptr },
    { "shiftLeftOnInput", Knob::input, juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::shiftModifier,
      "kv_t46_input_s", "kv_t46_output_s" },
    { "rightOnInput", Knob::input, juce::ModifierKeys::rightButtonModifier, 0, "kv_t46_input_s", nullptr },
};

class EditorGestures : public testing::TestWithParam<PressCase>
{
protected:
    // A right press goes to the knob only while no controller is mapped to it; the map other
    // tests of this process saved may hold some.
    void SetUp() override { processor->midiMap.clearAll(); }

    T46Slider& knobOf (PluginEditor& e, Knob k)
    {
        return k == Knob::bass ? e.bassKnob : (k == Knob::input ? e.inputKnob : e.outputKnob);
    }

    // Presses the case's knob and drags it upwards; the release is left to the test.
    void pressAndDrag (ShownEditor& editor, const PressCase& c)
    {
        const auto centre = editor.centreOf (knobOf (*editor, c.knob));
        const juce::ModifierKeys mods (c.buttons | c.keys);
        editor.move (centre, mods.withoutMouseButtons());
        editor.press (centre, mods);
        for (int i = 1; i <= 4; ++i)
            editor.drag (centre.translated (0.0f, -5.0f * static_cast<float> (i)), mods);
    }

    void expectEveryGestureEnded (const PressCase& c)
    {
        EXPECT_GE (log.begunFor (*processor, c.gestureOf), 1) << c.name;
        if (c.alsoOf != nullptr)
        {
            EXPECT_GE (log.begunFor (*processor, c.alsoOf), 1) << c.name;
        }
        EXPECT_EQ (log.unbalanced (*processor), "") << c.name;
    }

    std::unique_ptr<PluginProcessor> processor = makeProcessor();
    GestureLog log;
};

TEST_P (EditorGestures, EveryPressEndsTheGestureItBegan)
{
    const auto& c = GetParam();
    ShownEditor editor (*processor);
    processor->addListener (&log);

    pressAndDrag (editor, c);
    editor.release (editor.centreOf (knobOf (*editor, c.knob)).translated (0.0f, -20.0f));
    processor->removeListener (&log);
    expectEveryGestureEnded (c);
}

// The host closes the window while the button is still down: the window's teardown ends the drag
// and the gestures, and nothing it calls on the way reaches a part of it already gone.
TEST_P (EditorGestures, ClosingTheWindowMidPressEndsEveryGesture)
{
    const auto& c = GetParam();
    ShownEditor editor (*processor);
    processor->addListener (&log);

    pressAndDrag (editor, c);
    editor.close();
    processor->removeListener (&log);
    expectEveryGestureEnded (c);
}

INSTANTIATE_TEST_SUITE_P (Knobs, EditorGestures, testing::ValuesIn (kPressCases),
                          [] (const testing::TestParamInfo<PressCase>& p) { return std::string (p.param.name); });

// A right press on a knob with a MIDI mapping opens the forget menu and turns nothing.
TEST (EditorGesturesWithMapping, RightPressThatOpensTheForgetMenuBeginsNoGesture)
{
    auto processor = makeProcessor();
    juce::XmlElement map (MidiMap::rootTag);
    auto* entry = map.createNewChildElement (MidiMap::mapTag);
    entry->setAttribute (MidiMap::ccAttribute, 7);
    entry->setAttribute (MidiMap::paramAttribute, ParamIDs::bass);
    ASSERT_TRUE (processor->midiMap.fromXml (map));
    ASSERT_EQ (processor->midiMap.controllerFor (ParamIDs::bass), 7);

    ShownEditor editor (*processor);
    GestureLog log;
    processor->addListener (&log);
    const auto centre = editor.centreOf (editor->bassKnob);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    editor.move (centre);
    editor.press (centre, right);
    editor.drag (centre.translated (0.0f, -30.0f), right);
    editor.release (centre.translated (0.0f, -30.0f));
    processor->removeListener (&log);

    EXPECT_TRUE (editor->inlineMenu.isVisible());
    EXPECT_TRUE (log.begun.empty());
    EXPECT_EQ (real (*processor, ParamIDs::bass), 0.0f);
}

// A knob turned before learn mode went on: in learn mode a drag and a double click on it arm
// learn and change nothing (the framework's drag state of the earlier turn must not carry over).
TEST (EditorGesturesWithMapping, LearnModeDragAndDoubleClickLeaveAKnobTurnedBeforeAlone)
{
    auto processor = makeProcessor();
    ShownEditor editor (*processor);
    auto& e = *editor;
    const auto bass = editor.centreOf (e.bassKnob);
    editor.dragFromTo (bass, bass.translated (0.0f, -30.0f));
    const float turned = real (*processor, ParamIDs::bass);
    ASSERT_GT (turned, 0.0f);

    editor.click (editor.centreOf (e.midiLearnButton));
    ASSERT_TRUE (processor->midiMap.learnMode.load());
    GestureLog log;
    processor->addListener (&log);
    editor.dragFromTo (bass, bass.translated (0.0f, -30.0f));
    editor.press (bass, ShownEditor::leftButton());
    editor.soon();
    editor.release (bass);
    editor.soon();
    editor.press (bass, ShownEditor::leftButton());
    editor.soon();
    editor.release (bass);
    processor->removeListener (&log);

    EXPECT_TRUE (processor->midiMap.isArmed (ParamIDs::bass));
    EXPECT_EQ (real (*processor, ParamIDs::bass), turned);
    EXPECT_TRUE (log.begun.empty());
    processor->midiMap.learnMode = false;
}
} // namespace
