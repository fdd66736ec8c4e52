/*
 * Checks how the mouse hooks on MSlider and MToggleButton decide whether a press and its release
 * reach the framework's own handling, then exercises T46Slider's drag sensitivity, Shift
 * double-click hook, snapping of non-finite values and highlight painting. Each entry of
 * kHookCases runs on a fresh control: installHooks gives it lambdas that answer from the case and
 * count their calls in a HookCounters the test owns. The test sets that counter's releasing flag
 * just before the release, so a click hook can answer one way at the press and another at the
 * release. Mouse input goes through HostWindow, so the framework's own mouse tracking runs, and
 * DragCounter sees drag starts and ends through the slider listener interface.
 */
#include "ui/controls/MSlider.h"
#include "ui/controls/MToggleButton.h"
#include "ui/controls/T46Slider.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace
{
using controls_test::HostWindow;

// What a hook answers at the press and at the release; nullopt = the hook is not set.
struct HookCase
{
    // Also the test-name suffix, so it must hold only characters gtest accepts in a parameter
    // name.
    const char* name;
    // Picks controls_test::right() over left() for every event of the gesture.
    bool rightButton;
    // The click hook is installed only when clickAtPress holds a value, and it reads
    // clickAtRelease once releasing is set, so a case that sets one must set both.
    std::optional<bool> clickAtPress, clickAtRelease;
    // When set, the right-click hook is installed and returns this answer on every call.
    std::optional<bool> rightClick;
    // Expected:
    bool pressReachesControl;
    bool releaseReachesControl; // observable only when the press reached it
    // Two in each left-button case with a click hook, one call at the press and one at the
    // release, even when the press was taken. rightHookDeclines installs a click hook yet expects
    // 0, so the right button never consults it.
    int clickHookCalls;
    // One exactly where the click hook took the press; a hook that takes only the release gets no
    // after-click call.
    int afterClickCalls;
};

// A press the framework took always gets its release there, whatever the hook answers by then and
// whatever the button: a drag that began must end (it holds a host gesture open).
const HookCase kHookCases[] = {
    {"noHooks", false, {}, {}, {}, true, true, 0, 0},
    {"clickHookDeclines", false, false, false, {}, true, true, 2, 0},
    {"clickHookTakesBoth", false, true, true, {}, false, false, 2, 1},
    {"clickHookTakesPressOnly", false, true, false, {}, false, false, 2, 1},
    {"clickHookTakesReleaseOnly", false, false, true, {}, true, true, 2, 0},
    {"rightHookTakesPress", true, true, true, true, false, false, 0, 0},
    {"rightHookDeclines", true, true, true, false, true, true, 0, 0},
    {"rightWithoutHook", true, {}, {}, {}, true, true, 0, 0},
};

// Shared by the hook lambdas, which capture it by reference, and the test body, so it must outlive
// every event sent to the control.
struct HookCounters
{
    int clickCalls = 0, afterCalls = 0, rightCalls = 0;
    // False while pressing and dragging, true from just before the release; it selects which
    // answer the click hook returns.
    bool releasing = false;
};

// Works for any control type with clickHook, afterClickHook and rightClickHook members. The case
// is copied into each lambda, while the counters are captured by reference.
template <typename Control>
void installHooks (Control& control, const HookCase& c, HookCounters& n)
{
    // With no answer given, the click hook stays unset, which is the "hook is not set" half of
    // each case.
    if (c.clickAtPress.has_value())
        control.clickHook = [&n, c]
        {
            ++n.clickCalls;
            // For clickHookTakesPressOnly this returns true at the press and false at the release,
            // yet the release still lands where the press went.
            return n.releasing ? *c.clickAtRelease : *c.clickAtPress;
        };
    // Installed in every case, so afterCalls counts only the calls the control itself makes.
    control.afterClickHook = [&n] { ++n.afterCalls; };
    if (c.rightClick.has_value())
        control.rightClickHook = [&n, c]
        {
            ++n.rightCalls;
            return *c.rightClick;
        };
}

// Counts gesture begin and end only; these track whether the framework handled the press and the
// release.
struct DragCounter : juce::Slider::Listener
{
    // Value changes are not counted; a press that reaches a linear slider moves the value without
    // being a separate signal here.
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { ++started; }
    void sliderDragEnded (juce::Slider*) override { ++ended; }
    int started = 0, ended = 0;
};

class SliderHooks : public testing::TestWithParam<HookCase>
{
};

// One press, a 50 px drag left and a release, with the hooks of one case, checked against that
// case's expectations.
TEST_P (SliderHooks, PressAndReleaseFollowTheHooks)
{
    const auto& c = GetParam();
    // A linear slider jumps to the press position when the framework handles the press.
    MSlider slider ("kv_t46_bass_s");
    // A linear style jumps the value to the press point, so a press that reaches the framework
    // leaves the value away from 0.
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // No text box, so the whole 200 px width is track.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setBounds (0, 0, 200, 40);
    DragCounter drags;
    slider.addListener (&drags);
    HookCounters n;
    installHooks (slider, c, n);
    // The window is built after the hooks are installed, so the first event already meets them.
    HostWindow window (slider, 220, 60);

    const auto mods = c.rightButton ? controls_test::right() : controls_test::left();
    // At x 150 of 200 the press point is well inside the track, far from the 0 end.
    const juce::Point<float> at (150.0f, 20.0f);
    // The pointer enters at the press point before the button goes down, as a real mouse would.
    window.move (at);
    window.press (at, mods);
    // A press the control did not get never drags it either.
    window.drag (at.translated (-50.0f, 0.0f), mods);
    // Set before the release so the click hook answers with clickAtRelease from here on.
    n.releasing = true;
    window.release (at.translated (-50.0f, 0.0f), mods);

    EXPECT_EQ (drags.started, c.pressReachesControl ? 1 : 0) << c.name;
    // A drag end is only possible when the press started one, hence the conjunction.
    EXPECT_EQ (drags.ended, c.pressReachesControl && c.releaseReachesControl ? 1 : 0) << c.name;
    EXPECT_EQ (n.clickCalls, c.clickHookCalls) << c.name;
    EXPECT_EQ (n.afterCalls, c.afterClickCalls) << c.name;
    // The right-click hook is asked once, at the press, and only for a right-button gesture on a
    // control that has it.
    EXPECT_EQ (n.rightCalls, c.rightClick.has_value() && c.rightButton ? 1 : 0) << c.name;
    if (!c.pressReachesControl)
    {
        // Only a press the framework never got is sure to leave the value at its initial 0;
        // otherwise the press jumps it.
        EXPECT_EQ (slider.getValue(), 0.0) << c.name;
    }
    // drags is destroyed before slider, so the listener is removed while both still exist.
    slider.removeListener (&drags);
}

// Tests are named by case, e.g. MSlider/SliderHooks.PressAndReleaseFollowTheHooks/noHooks.
INSTANTIATE_TEST_SUITE_P (MSlider, SliderHooks, testing::ValuesIn (kHookCases),
                          [] (const testing::TestParamInfo<HookCase>& p) { return std::string (p.param.name); });

class ToggleHooks : public testing::TestWithParam<HookCase>
{
};

// The switch flips only when both its press and its release reach the framework, and never on
// the right button; a press it took is let up by its release in every case.
TEST_P (ToggleHooks, FlipsOnlyWhenPressAndReleaseReachIt)
{
    const auto& c = GetParam();
    MToggleButton button;
    button.setBounds (0, 0, 80, 40);
    HookCounters n;
    installHooks (button, c, n);
    HostWindow window (button, 100, 60);

    const auto mods = c.rightButton ? controls_test::right() : controls_test::left();
    const juce::Point<float> at (40.0f, 20.0f);
    window.move (at);
    window.press (at, mods);
    // isDown() right after the press shows whether the framework took it.
    EXPECT_EQ (button.isDown(), c.pressReachesControl) << c.name;
    // Set before the release so the click hook answers with clickAtRelease from here on.
    n.releasing = true;
    window.release (at, mods);

    // clickHookTakesReleaseOnly still flips, because its press reached the button and the release
    // of a taken press always reaches it too; rightHookDeclines never flips because it uses the
    // right button.
    const bool flips = !c.rightButton && c.pressReachesControl && c.releaseReachesControl;
    EXPECT_EQ (button.getToggleState(), flips) << c.name;
    // Checked for every case, including those where the hook took the release, so no button stays
    // held down.
    EXPECT_FALSE (button.isDown()) << c.name;
    EXPECT_EQ (n.clickCalls, c.clickHookCalls) << c.name;
    EXPECT_EQ (n.afterCalls, c.afterClickCalls) << c.name;
}

INSTANTIATE_TEST_SUITE_P (MToggleButton, ToggleHooks, testing::ValuesIn (kHookCases),
                          [] (const testing::TestParamInfo<HookCase>& p) { return std::string (p.param.name); });

// The owner's way out when the window goes with a knob held: the drag ends once, at once.
TEST (MSlider, EndPressEndsAnOpenDragOnce)
{
    MSlider slider ("kv_t46_bass_s");
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setBounds (0, 0, 200, 40);
    DragCounter drags;
    slider.addListener (&drags);
    HostWindow window (slider, 220, 60);

    // With no press held, endPress must not send a stray drag end.
    slider.endPress(); // nothing held: nothing happens
    EXPECT_EQ (drags.ended, 0);

    // Both buttons start a drag on this slider, so each pass adds one start.
    for (const auto mods : { controls_test::left(), controls_test::right() })
    {
        window.move ({ 50.0f, 20.0f });
        window.press ({ 50.0f, 20.0f }, mods);
        window.drag ({ 80.0f, 20.0f }, mods);
        // The drag ends here, and the release that follows must not end it again, so each pass
        // adds one end and not two.
        slider.endPress();
        window.release ({ 80.0f, 20.0f }, mods);
    }

    EXPECT_EQ (drags.started, 2);
    EXPECT_EQ (drags.ended, 2);
    slider.removeListener (&drags);
}

TEST (ControlHitTest, EveryPointInsideCounts)
{
    MSlider slider ("s");
    MToggleButton button;
    slider.setBounds (0, 0, 50, 30);
    button.setBounds (0, 0, 50, 30);
    for (auto* c : {static_cast<juce::Component*> (&slider), static_cast<juce::Component*> (&button)})
    {
        // Both corners of the 50 x 30 bounds count as inside.
        EXPECT_TRUE (c->hitTest (0, 0));
        EXPECT_TRUE (c->hitTest (49, 29));
        // The bounds are half-open: x 50 is just past the right edge, and -1 is just before the
        // left one.
        EXPECT_FALSE (c->hitTest (50, 10));
        EXPECT_FALSE (c->hitTest (-1, 10));
    }
}

// Knob drags: 250 px for the full range, 2000 px with Alt alone.
struct DragCase
{
    const char* name;
    // Keyboard flags added to the left button; 0 is a plain drag.
    int modifiers;
    double expectedDelta; // for a 20 px drag upwards
};

class KnobDrag : public testing::TestWithParam<DragCase>
{
};

// Two gestures per case: an Alt drag first, then the case's own; only the value after the second
// one is checked.
TEST_P (KnobDrag, SensitivityFollowsTheModifiersOfEachPress)
{
    const auto& c = GetParam();
    T46Slider knob ("kv_t46_input_s");
    // With this style an upward drag raises the value.
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange (0.0, 1.0);
    knob.setVelocityModeParameters (1.0, 1, 0.0, false); // no key swaps into velocity mode here
    knob.setBounds (0, 0, 100, 100);
    HostWindow window (knob, 120, 200);

    // An Alt drag first, so a sensitivity that stuck would show in the cases after it.
    for (const int first : {(int)juce::ModifierKeys::altModifier, c.modifiers})
    {
        // Each pass restarts from 0.5, so a delta of up to 0.08 either way stays inside 0..1.
        knob.setValue (0.5);
        const auto mods = controls_test::left (first);
        window.move ({50.0f, 80.0f}, mods);
        window.press ({50.0f, 80.0f}, mods);
        // A 20 px drag upwards, from y 80 to y 60.
        window.drag ({50.0f, 60.0f}, mods);
        window.release ({50.0f, 60.0f}, mods);
    }

    // The tight tolerance means the mapping is linear: 20 px gives 20/250 = 0.08 plain and 20/2000
    // = 0.01 with Alt.
    EXPECT_NEAR (knob.getValue() - 0.5, c.expectedDelta, 1e-9) << c.name;
}

// Only Alt alone slows the drag; Ctrl+Alt and Shift keep the 250 px rate.
INSTANTIATE_TEST_SUITE_P (T46Slider, KnobDrag,
                          testing::Values (DragCase{"plain", 0, 20.0 / 250.0},
                                           DragCase{"alt", juce::ModifierKeys::altModifier, 20.0 / 2000.0},
                                           DragCase{"ctrlAlt",
                                                    juce::ModifierKeys::altModifier | juce::ModifierKeys::ctrlModifier,
                                                    20.0 / 250.0},
                                           DragCase{"shift", juce::ModifierKeys::shiftModifier, 20.0 / 250.0}),
                          [] (const testing::TestParamInfo<DragCase>& p) { return std::string (p.param.name); });

TEST (T46Slider, ShiftDoubleClickCallsTheHookAfterTheSlidersOwnReset)
{
    T46Slider knob ("kv_t46_bass_s");
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange (0.0, 1.0);
    // The empty modifier set lets a plain double click reset the value to 0.25.
    knob.setDoubleClickReturnValue (true, 0.25, {});
    knob.setBounds (0, 0, 100, 100);
    int calls = 0;
    double valueSeenByHook = -1.0;
    // Records the value at the moment of the call, to show whether the slider's own reset happened
    // first.
    knob.doubleClickHook = [&]
    {
        ++calls;
        valueSeenByHook = knob.getValue();
    };
    HostWindow window (knob, 120, 120);
    const juce::Point<float> at (50.0f, 50.0f);

    // soon() before each later event makes that gap 30 ms rather than 1000, so the two presses
    // form one double click.
    auto doubleClick = [&] (int modifiers)
    {
        const auto mods = controls_test::left (modifiers);
        window.move (at, mods);
        window.press (at, mods);
        window.soon();
        window.release (at, mods);
        window.soon();
        window.press (at, mods);
        window.soon();
        window.release (at, mods);
    };

    knob.setValue (0.9);
    doubleClick (0);
    // Without Shift the hook is not called, yet the value still resets.
    EXPECT_EQ (calls, 0);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.25); // the framework's own double click still resets

    knob.setValue (0.9);
    doubleClick (juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (calls, 1);
    // The hook saw 0.25, not 0.9, so it ran after the slider's own reset.
    EXPECT_DOUBLE_EQ (valueSeenByHook, 0.25);
}

TEST (T46Slider, NonFiniteValuesSnapToTheCurrentOne)
{
    T46Slider knob ("kv_t46_source_s");
    knob.setRange (0.0, 1.0);
    knob.setValue (0.3);

    const double attempts[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    for (const double v : attempts)
        EXPECT_DOUBLE_EQ (knob.snapValue (v, juce::Slider::notDragging), 0.3) << v;
    // A finite value passes through unchanged.
    EXPECT_DOUBLE_EQ (knob.snapValue (0.7, juce::Slider::absoluteDrag), 0.7);

    // Typed entry that converts to NaN leaves the knob where it was.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    // Taller bounds leave room for the 20 px text box below the knob.
    knob.setBounds (0, 0, 100, 120);
    // "bad" converts to NaN; any other text converts as a plain number.
    knob.valueFromTextFunction = [] (const juce::String& text)
    { return text == "bad" ? std::numeric_limits<double>::quiet_NaN() : text.getDoubleValue(); };
    // Opens the editor on the slider's value label, which the loop below looks for among the
    // children.
    knob.showTextBox();
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            ASSERT_NE (label->getCurrentTextEditor(), nullptr);
            label->getCurrentTextEditor()->setText ("bad");
            // Passing false keeps the typed text, so it goes through valueFromTextFunction and
            // reaches the slider.
            label->hideEditor (false);
        }
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.3);

    MSlider plain ("plain");
    // A plain MSlider passes NaN through, so the snapping belongs to T46Slider.
    EXPECT_TRUE (std::isnan (plain.snapValue (std::numeric_limits<double>::quiet_NaN(), juce::Slider::notDragging)));
}

TEST (T46Slider, HighlightCoversTheKnobWhileFlagged)
{
    T46Slider knob ("kv_t46_bass_s");
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // With every face colour transparent, whatever shows in the snapshot is the highlight alone.
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
    knob.setBounds (0, 0, 100, 100);

    // Before the flag, the top-middle pixel is fully clear.
    EXPECT_EQ (knob.createComponentSnapshot (knob.getLocalBounds()).getPixelAt (50, 5).getAlpha(), 0);

    knob.highlighted = true;
    const auto image = knob.createComponentSnapshot (knob.getLocalBounds());
    const auto mid = image.getPixelAt (50, 5);
    // The tolerances allow for rounding when the highlight colour is blended.
    EXPECT_NEAR (mid.getAlpha(), 0x9e, 1);
    EXPECT_NEAR (mid.getRed(), 0x9a, 2);
    EXPECT_NEAR (mid.getBlue(), 0x94, 2);
    // Rounded corners: radius 9 px, so the very corner stays clear.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x40);
    // At (9, 9) the pixel is inside the rounded corner and gets the full highlight.
    EXPECT_NEAR (image.getPixelAt (9, 9).getAlpha(), 0x9e, 1);
}
} // namespace
