#include <gtest/gtest.h> // before Xlib, whose macros (None) would clash with it

// The framework's X11 declarations, to count what the window sends the X server.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "unit/EditorTestSupport.h"

#include "support/PaintCoverage.h"
#include "support/PreparedProcessor.h"
#include "support/ProcessorTestAccess.h"
#include "support/ProcessorTicks.h"
#include "support/WindowAtRest.h"
#include "ui/editor/X11Connection.h"

// An idle window costs its host almost nothing: with the pointer resting and nothing moving on the
// face, a tick of the window's poll asks the X server nothing, and over a control that can be
// auditioned one question (the pointer's buttons), however many controls the face has. Asking
// every hover target whether it is showing cost a round trip each (the window-manager state of its
// window): about twenty-five requests every 33 ms.
namespace
{
// Requests sent on both of the window's X connections while `work` runs.
template <typename Work>
unsigned long requestsDuring (Work&& work)
{
    auto* framework = juce::XWindowSystem::getInstance()->getDisplay();
    auto* own = static_cast<Display*> (X11Connection::get().nativeDisplay());
    const auto count = [&]
    {
        unsigned long n = framework != nullptr ? XNextRequest (framework) : 0;
        if (own != nullptr)
            n += XNextRequest (own);
        return n;
    };
    const auto before = count();
    work();
    return count() - before;
}
} // namespace

TEST (EditorIdle, APollTickAtRestAsksTheXServerNothingWhateverTheControlCount)
{
    auto processor = editor_test::makeProcessor();
    editor_test::ShownEditor editor (*processor);
    editor_test::pump (200);

    struct Case
    {
        const char* where;
        juce::Point<float> pointer; // editor coordinates; negative: outside the window
        unsigned long requestsPerTick;
    };
    const Case cases[] = {
        { "pointer outside the window", { -50.0f, -50.0f }, 0 },
        { "pointer on the plain face", { 120.0f, 150.0f }, 0 },
        // The modifier keys decide the audition; the pointer's buttons come from the server.
        { "pointer on the BASS knob", editor.centreOf (editor->bassKnob), 1 },
    };

    for (const auto& c : cases)
    {
        if (c.pointer.x >= 0.0f)
            editor.move (c.pointer);
        editor->timerCallback (PluginEditor::pollTimer); // the hover text follows the pointer once

        constexpr int kTicks = 30;
        const auto requests = requestsDuring (
            [&]
            {
                for (int i = 0; i < kTicks; ++i)
                    editor->timerCallback (PluginEditor::pollTimer);
            });
        EXPECT_LE (requests, c.requestsPerTick * kTicks) << c.where;
    }

    // Something that depends on the window being on the screen (here BYPASS breathing) asks for
    // its map state four times a second: one round trip each, which Xlib sends as two requests.
    editor.move ({ -50.0f, -50.0f });
    juce::uint32 now = 100000;
    editor->clock = [&now] { return now; };
    editor->bypassSwitch.setToggleState (true, juce::sendNotificationSync);
    editor->timerCallback (PluginEditor::pollTimer);
    constexpr int kTicks = 30; // 0.9 s of 30 ms ticks: asked at 0.25, 0.51 and 0.78 s
    const auto breathing = requestsDuring (
        [&]
        {
            for (int i = 0; i < kTicks; ++i)
            {
                now += 30;
                editor->timerCallback (PluginEditor::pollTimer);
            }
        });
    EXPECT_LE (breathing, 2u * 3u);
    EXPECT_GE (breathing, 1u * 3u) << "the breathing follows whether the window is on the screen";
    editor->clock = nullptr;
}

namespace
{
// The framework's timer thread in this process ("JUCE Timer"), and how often it has gone to sleep.
long timerThreadSleeps()
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != "JUCE Timer")
            continue;
        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return -1;
}

struct PaintCounter : juce::Component
{
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }
};
} // namespace

// A window at rest lets its process sleep: the platform window's vblank timer, which only hands
// out repaints, stops once nothing is left to draw and starts again with the next repaint. Ticking
// at the display's rate for ever woke the timer thread about two hundred times a second for each
// open window.
TEST (EditorIdle, AWindowAtRestStopsTickingAndWakesForTheNextRepaint)
{
    PaintCounter window;
    window.setBounds (0, 0, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (testwait::pumpUntil ([&window] { return window.paints > 0; }));
    ASSERT_GE (timerThreadSleeps(), 0);

    // At rest once the back buffer is let go, three seconds after the last paint: then a whole
    // second passes with the timer thread waking for its own housekeeping alone (ten times a
    // second). A vblank timer that kept ticking (a hundred times a second) never gets there.
    const auto aQuietSecond = []
    {
        const long before = timerThreadSleeps();
        editor_test::pump (1000);
        return timerThreadSleeps() - before < 40;
    };
    EXPECT_TRUE (testwait::pumpUntil (aQuietSecond));

    const int paintsAtRest = window.paints;
    window.repaint();
    EXPECT_TRUE (testwait::pumpUntil ([&] { return window.paints > paintsAtRest; }));

    window.removeFromDesktop();
}

namespace
{
juce::CaretComponent* caretIn (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* caret = dynamic_cast<juce::CaretComponent*> (child))
            return caret;
        if (auto* inner = caretIn (*child))
            return inner;
    }
    return nullptr;
}

// Whether the caret's blink timer runs (the caret keeps its Timer base private; a C-style cast
// reaches it).
bool blinking (juce::CaretComponent& caret) { return ((juce::Timer*)&caret)->isTimerRunning(); }
} // namespace

// The browser keeps a few text fields (its search field, the save form) hidden in the window. A
// text field's caret blinks while the field has the keyboard focus and stops once it has lost it;
// blinking a hidden caret for ever woke the process three times a second per field.
TEST (EditorIdle, AHiddenTextFieldDoesNotKeepATimerRunning)
{
    juce::Component window;
    window.setBounds (0, 0, 300, 100);
    juce::TextEditor field, other;
    field.setBounds (10, 10, 200, 24);
    other.setBounds (10, 50, 200, 24);
    window.addAndMakeVisible (field);
    window.addAndMakeVisible (other);
    window.addToDesktop (0);
    window.setVisible (true);
    field.setText ("Warm Blanket");
    editor_test::pump (100);

    auto* caret = caretIn (field);
    ASSERT_NE (caret, nullptr);

    // The focus arrives with the X server's focus event, late on a busy machine.
    const auto focusMoves = [] (juce::TextEditor& to)
    {
        to.grabKeyboardFocus();
        return testwait::pumpUntil ([&to] { return to.hasKeyboardFocus (false); });
    };

    ASSERT_TRUE (focusMoves (field));
    EXPECT_TRUE (blinking (*caret)) << "a focused field's caret blinks";
    const int blinkMs = ((juce::Timer*)caret)->getTimerInterval();

    ASSERT_TRUE (focusMoves (other));
    EXPECT_TRUE (testwait::pumpUntil ([caret] { return !blinking (*caret); }))
        << "the caret of a field without the focus stops";

    field.setVisible (false);
    field.setText ("Glass Choir");
    ASSERT_TRUE (testwait::pumpTimerPeriods (blinkMs, 3));
    EXPECT_FALSE (blinking (*caret)) << "a hidden field's caret stays still";

    field.setVisible (true);
    ASSERT_TRUE (focusMoves (field));
    EXPECT_TRUE (blinking (*caret)) << "focus starts the blink again";

    window.removeFromDesktop();
}

// While any global mouse listener exists the desktop asks the X server for the pointer 10 to 50
// times a second. Every text field used to be one (to tell whether a click fell inside it, which
// only matters while clicks outside dismiss the virtual keyboard), so the browser's hidden fields
// kept every window polling.
TEST (EditorIdle, ATextFieldDoesNotMakeTheDesktopPollThePointer)
{
    auto& desktop = juce::Desktop::getInstance();
    // The desktop keeps its Timer base private; a C-style cast reaches it.
    const auto polling = [&desktop] { return ((juce::Timer*)&desktop)->isTimerRunning(); };

    juce::Component window;
    window.setBounds (0, 0, 300, 60);
    juce::TextEditor field;
    field.setBounds (10, 10, 200, 24);
    window.addAndMakeVisible (field);
    window.addToDesktop (0);
    window.setVisible (true);
    editor_test::pump (300);

    EXPECT_FALSE (polling());

    // The option that needs the listener still gets it, and the polling that comes with it.
    field.setClicksOutsideDismissVirtualKeyboard (true);
    EXPECT_TRUE (polling());
    field.setClicksOutsideDismissVirtualKeyboard (false);
    EXPECT_FALSE (polling());

    window.removeFromDesktop();
}

// Every periodic timer wakes the framework's timer thread and then the host's GUI thread, each
// period, whatever its callback does; on a virtual machine those wake-ups were most of what an idle
// window cost. The window's poll and the scope's meters ride on the processor's own housekeeping
// tick, so an open window, with or without its scope, wakes the process about as often as the
// instance alone does. Other tests' windows on the same X server expose and repaint these ones, so
// the suite runs this on a server of its own (EditorWakeUps.OnItsOwnDisplay).
TEST (DISABLED_EditorWakeUps, AnOpenWindowAndItsScopeWakeTheProcessNoMoreThanTheInstanceAlone)
{
    auto processor = editor_test::makeProcessor();
    // The first second after construction has start-up work of its own.
    editor_test::pump (1500);

    const auto sleepsPerSecond = []
    {
        const long before = timerThreadSleeps();
        editor_test::pump (2000);
        return static_cast<double> (timerThreadSleeps() - before) / 2.0;
    };

    // On a busy machine the count of a two-second window varies by tens a second with the load of
    // the moment, so a round that finds them apart is measured again, the instance alone too. A
    // window that wakes the process more than the instance does stays apart in every round.
    constexpr int kRounds = 5;
    double alone = 0.0, withWindow = 0.0, withScope = 0.0;
    const auto within = [&alone] (double sleeps) { return sleeps < alone * 1.15 + 8.0; };
    for (int round = 0; round < kRounds; ++round)
    {
        alone = sleepsPerSecond();
        ASSERT_GT (alone, 0.0);

        editor_test::ShownEditor editor (*processor);
        // The art arrives, the face is painted and the back buffer is let go.
        editor->waitForArt();
        editor_test::pump (4000);
        withWindow = sleepsPerSecond();

        editor->toggleScopeWindow();
        ASSERT_NE (editor->scopeWindow, nullptr);
        editor_test::pump (4000);
        withScope = sleepsPerSecond();

        if (within (withWindow) && within (withScope))
            break;
    }

    // The bank bar's file check (1 s) and the display watch (500 ms) are all the window adds.
    EXPECT_LT (withWindow, alone * 1.15 + 8.0) << "alone " << alone;
    EXPECT_LT (withScope, alone * 1.15 + 8.0) << "alone " << alone;
}

// The poll runs on the processor's tick: a change the processor holds reaches the face with the
// tick, and a window that is gone is never ticked again.
TEST (EditorIdle, ThePollFollowsTheProcessorsTickAndLeavesWithTheWindow)
{
    auto processor = editor_test::makeProcessor();
    auto editor = std::make_unique<editor_test::ShownEditor> (*processor);
    EXPECT_FALSE ((*editor)->isTimerRunning (PluginEditor::pollTimer)) << "no timer of its own";

    editor_test::setReal (*processor, ParamIDs::match, 1.0f);
    ASSERT_FALSE ((*editor)->matchButton.getToggleState());
    ProcessorTestAccess::runTimer (*processor);
    EXPECT_TRUE ((*editor)->matchButton.getToggleState());

    editor.reset();
    // Under the address sanitizer a tick reaching the deleted window fails here.
    ProcessorTestAccess::runTimer (*processor);
    editor_test::pump (100);
}

namespace
{
// Which pixels the paints since `recording` was set were allowed to change.
struct Coverage
{
    juce::Image mask;
    bool recording = false;

    void start (int w, int h)
    {
        mask = paint_coverage::emptyMask (w, h);
        recording = true;
    }

    void add (juce::Graphics& g)
    {
        if (recording)
            paint_coverage::add (g, mask);
    }

    bool covers (int x, int y) const { return paint_coverage::covers (mask, x, y); }

    int coveredIn (juce::Rectangle<int> area) const
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += covers (x, y) ? 1 : 0;
        return n;
    }
};

// Pixels that differ between two pictures of the same size and are not covered, and where they are.
int uncoveredChanges (const juce::Image& before, const juce::Image& after, const Coverage& coverage,
                      juce::Rectangle<int>* where = nullptr)
{
    int n = 0;
    juce::Rectangle<int> area;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y) && !coverage.covers (x, y))
            {
                ++n;
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                      : area.getUnion (juce::Rectangle<int> (x, y, 1, 1));
            }
    if (where != nullptr)
        *where = area;
    return n;
}

struct RecordingEditor : PluginEditor
{
    using PluginEditor::PluginEditor;
    Coverage coverage;
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        coverage.add (g);
        PluginEditor::paint (g);
    }
};
} // namespace

// While audio plays, the valves' glow changes with every tick of the poll. Only the glow images'
// own pixels change, so only they are repainted; repainting the whole valve band redrew half the
// face and every header button thirty times a second. Nothing the glow changes may be left out.
TEST (EditorIdle, AGlowFrameRepaintsWhatTheGlowsChangeAndLittleElse)
{
    auto processor = editor_test::makeProcessor();
    RecordingEditor editor (*processor);
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (0);
    editor.setVisible (true);

    const auto loudBlock = [&]
    { TestEngine::render (*processor, TestEngine::stereoSignal (48000.0, 4800, 0.9f), 512); };
    const auto snapshot = [&]
    {
        editor.waitForArt();
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    };

    // The glows' art is decoded once the valves first glow; then the glow falls back to dark.
    loudBlock();
    editor.updateValveGlows();
    editor.waitForArt();
    ASSERT_TRUE (editor.leftGlow1.isValid() && editor.rightGlow2.isValid());
    ASSERT_TRUE (testwait::pumpUntil ([&] { return editor.valveGlow.opacities().left1 < 0.01f; }));
    // The server's exposure of the window is over before anything is recorded.
    ASSERT_TRUE (testwait::pumpUntilWindowAtRest (editor, [&editor] { return editor.paints; }));
    ProcessorTicks ticks (*processor);
    // Repaints the window still owes are drawn now, inside or outside a recording as asked.
    const auto paintWhatIsDue = [&editor] { ASSERT_TRUE (testwait::paintWhatIsDue (editor)); };

    const auto content = editor.contentArea();
    const juce::Rectangle<int> band (content.getX(), content.getY(), content.getWidth(),
                                     juce::roundToInt (content.getHeight() * 0.517));

    struct Step
    {
        const char* what;
        int waitMs; // after a loud block, on the glow's clock; the held peak falls away over 680 ms
    };
    // Another test's window going away from above this one makes the server expose it, and the
    // repaint of what it exposes is no frame's doing: such a recording is played again.
    testwait::ExposureWatch exposures (editor);
    constexpr int kRecordings = 10;

    const Step steps[] = { { "lighting up", 0 }, { "held", 100 }, { "falling", 400 }, { "dark again", 1200 } };
    for (const auto& step : steps)
    {
        juce::Image before, after;
        for (int recording = 1;; ++recording)
        {
            // Drawn up to date first: waiting for the server's last blit runs the message loop,
            // and a tick in there must not move the glow between the picture and the recording.
            paintWhatIsDue();
            before = snapshot();
            if (exposures.exposedSince())
            {
                // The framework draws what the server exposed before the recording starts.
                ASSERT_TRUE (testwait::pumpUntilWindowAtRest (editor, [&editor] { return editor.paints; }));
                continue;
            }
            editor.coverage.start (editor.getWidth(), editor.getHeight());
            if (step.waitMs == 0)
                loudBlock();
            const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (step.waitMs);
            ASSERT_TRUE (testwait::pumpUntil (
                [until] { return static_cast<juce::int32> (juce::Time::getMillisecondCounter() - until) >= 0; }));
            ASSERT_TRUE (ticks.waitFor (1)) << step.what; // the poll that moves the glow
            paintWhatIsDue();
            editor.coverage.recording = false;
            after = snapshot();
            if (!exposures.exposedSince())
                break;
            ASSERT_LT (recording, kRecordings) << step.what << ": the server exposed the window in every recording";
            ASSERT_TRUE (testwait::pumpUntilWindowAtRest (editor, [&editor] { return editor.paints; }));
        }

        juce::Rectangle<int> uncovered;
        EXPECT_EQ (uncoveredChanges (before, after, editor.coverage, &uncovered), 0)
            << step.what << ": at " << uncovered.toString();
        EXPECT_LT (editor.coverage.coveredIn (band), band.getWidth() * band.getHeight() / 2) << step.what;
        EXPECT_EQ (
            editor.coverage.coveredIn (editor.getLocalArea (&editor.matchButton, editor.matchButton.getLocalBounds())),
            0)
            << step.what << ": MATCH sits in the band but away from the valves";
    }

    editor.removeFromDesktop();
}
