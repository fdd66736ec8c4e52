// The scope window as the plug-in window drives it: the SCOPE button, the "scopeUI" child of the
// host state, the window following the editor on and off screen and following a restored state,
// the curves following what they are drawn from, and the window surviving the editor's close.

#include "EditorTestSupport.h"
#include "engine/ModelConstantTable.h"
#include "support/PreparedProcessor.h"
#include "support/Waiting.h"
#include "support/WindowAtRest.h"
#include <X11/Xlib.h>
#undef KeyPress // an X event number; the framework has a class of that name

#include <gtest/gtest.h>

namespace
{
using editor_test::makeProcessor;
using editor_test::pump;
using editor_test::ShownEditor;

// Counts what the host hears about state that is not a parameter.
struct HostLog : juce::AudioProcessorListener
{
    int stateChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
};

// A copy of the state's "scopeUI" child (invalid when there is none).
juce::ValueTree scopeUi (PluginProcessor& p)
{
    const juce::ScopedLock sl (p.stateLock);
    return p.parameters.state.getChildWithName (Product::scopeUiKey).createCopy();
}

// Loads the processor's own state back with its "scopeUI" child edited, as a host restoring a
// project does.
void restoreWithScope (PluginProcessor& p, const std::function<void (juce::XmlElement&)>& edit)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_NE (xml, nullptr);
    auto* child = xml->getChildByName ("scopeUI");
    if (child == nullptr)
        child = xml->createNewChildElement ("scopeUI");
    edit (*child);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    statetest::loadState (p, out);
}

class EditorScope : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!editor_test::onFullHdDisplay())
            GTEST_SKIP() << "the window tests expect a 1920 x 1080 display (xvfb-run -s \"-screen 0 1920x1080x24\")";
    }

    void TearDown() override { processor->removeListener (&log); }

    void tick() { editor->timerCallback (PluginEditor::pollTimer); }
    ScopeWindow* scope() { return editor->scopeWindow.get(); }
    void clickScopeButton() { editor.click (editor.centreOf (editor->scopeButton)); }

    // Starts counting what the host is told from here on.
    void listen()
    {
        processor->removeListener (&log);
        log.stateChanges = 0;
        processor->addListener (&log);
    }

    std::unique_ptr<PluginProcessor> processor = makeProcessor();
    ShownEditor editor { *processor };
    HostLog log;
};

TEST_F (EditorScope, ScopeButtonOpensBesideTheWindowWithTheFirstDefaults)
{
    ASSERT_EQ (scope(), nullptr);
    listen();
    clickScopeButton();

    ASSERT_NE (scope(), nullptr);
    EXPECT_TRUE (scope()->isVisible());
    EXPECT_TRUE (editor->scopeButton.getToggleState());
    const auto e = editor->getScreenBounds();
    EXPECT_EQ (scope()->getBounds(), juce::Rectangle<int> (e.getRight() + 8, e.getY(), 640, 360));
    EXPECT_TRUE (scope()->isAlwaysOnTop());
    EXPECT_TRUE (scope()->view.pinButton.getToggleState());
    EXPECT_FALSE (scope()->view.flatButton.getToggleState());
    EXPECT_EQ (scope()->view.getZoomDb(), 6.0f);
    EXPECT_FALSE (scope()->view.isMeterShowingInput());
    EXPECT_TRUE (scope()->view.hasModelConstants());

    const auto ui = scopeUi (*processor);
    EXPECT_EQ (ui.getNumProperties(), 9);
    EXPECT_TRUE (static_cast<bool> (ui["open"]));
    EXPECT_EQ (static_cast<int> (ui["x"]), e.getRight() + 8);
    EXPECT_EQ (static_cast<int> (ui["y"]), e.getY());
    EXPECT_EQ (static_cast<int> (ui["w"]), 640);
    EXPECT_EQ (static_cast<int> (ui["h"]), 360);
    EXPECT_TRUE (static_cast<bool> (ui["pin"]));
    EXPECT_FALSE (static_cast<bool> (ui["ghost"]));
    EXPECT_TRUE (ui["zoom"].isDouble());
    EXPECT_EQ (static_cast<double> (ui["zoom"]), 6.0);
    EXPECT_FALSE (static_cast<bool> (ui["meterIn"]));
    EXPECT_GE (log.stateChanges, 1);

    // A pinned window is always in front: the button closes it, and the window object stays.
    auto* const made = scope();
    scope()->view.zoomButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    const float zoom = scope()->view.getZoomDb();
    EXPECT_NE (zoom, 6.0f);
    listen();
    clickScopeButton();
    EXPECT_FALSE (scope()->isVisible());
    EXPECT_FALSE (editor->scopeButton.getToggleState());
    EXPECT_FALSE (static_cast<bool> (scopeUi (*processor)["open"]));
    EXPECT_EQ (log.stateChanges, 1);

    // Reopening shows the same window with its last options; the state is not read again.
    restoreWithScope (*processor, [] (juce::XmlElement& s) { s.setAttribute ("zoom", 24.0); });
    clickScopeButton();
    EXPECT_EQ (scope(), made);
    EXPECT_TRUE (scope()->isVisible());
    EXPECT_EQ (scope()->view.getZoomDb(), zoom);
    EXPECT_TRUE (static_cast<bool> (scopeUi (*processor)["open"]));
}

// Where two top-level windows sit in the X server's stacking order (bottom first); -1 when one
// is not a child of the root (the test server has no window manager and no frames).
int stackingIndex (juce::Component& window)
{
    auto* display = XOpenDisplay (nullptr);
    auto* peer = window.getPeer();
    if (display == nullptr || peer == nullptr)
        return -1;
    const auto target = static_cast<Window> (reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()));
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int index = -1;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == target)
                index = static_cast<int> (i);
    if (children != nullptr)
        XFree (children);
    XCloseDisplay (display);
    return index;
}

struct FrontCase
{
    const char* name;
    bool pinned;
    bool otherWindow; // another application's window is on the screen
    bool otherCovers; // ... over part of the scope window (else beside it, and active)
    bool raisedFirst; // the first click raises the scope window, the second closes it
};

class ScopeButtonFront : public EditorScope, public testing::WithParamInterface<FrontCase>
{
};

// SCOPE raises a scope window that other windows hide and closes one in front; which window is
// active does not decide it (the click itself makes this window the active one).
TEST_P (ScopeButtonFront, RaisesAHiddenWindowAndClosesOneInFront)
{
    const auto& c = GetParam();
    // Far from the top-left corner, where other test processes' windows open.
    restoreWithScope (*processor,
                      [&] (juce::XmlElement& s)
                      {
                          s.setAttribute ("pin", c.pinned ? 1 : 0);
                          s.setAttribute ("x", 1250);
                          s.setAttribute ("y", 650);
                          s.setAttribute ("w", 420);
                          s.setAttribute ("h", 260);
                      });
    clickScopeButton();
    ASSERT_NE (scope(), nullptr);
    ASSERT_TRUE (testwait::pumpUntilMapped (*scope())) << c.name;

    juce::DocumentWindow other ("other application", juce::Colours::darkgrey, 0, true);
    if (c.otherWindow)
    {
        other.setBounds (c.otherCovers ? juce::Rectangle<int> (1400, 700, 300, 200)
                                       : juce::Rectangle<int> (1250, 400, 300, 200));
        other.setVisible (true);
        other.toFront (true);
        // The server restacks and moves the focus when it gets to it.
        if (c.otherCovers)
        {
            ASSERT_TRUE (testwait::pumpUntil ([&] { return stackingIndex (other) > stackingIndex (*scope()); }))
                << c.name;
        }
        else
        {
            ASSERT_TRUE (testwait::pumpUntil ([&] { return !scope()->isActiveWindow(); })) << c.name;
        }
    }

    clickScopeButton();
    pump (100);
    if (c.raisedFirst)
    {
        EXPECT_TRUE (scope()->isVisible()) << c.name;
        EXPECT_TRUE (editor->scopeButton.getToggleState()) << c.name;
        EXPECT_TRUE (static_cast<bool> (scopeUi (*processor)["open"])) << c.name;
        EXPECT_TRUE (testwait::pumpUntil ([&] { return stackingIndex (*scope()) > stackingIndex (other); })) << c.name;

        clickScopeButton(); // now it is in front
        pump (50);
    }
    EXPECT_FALSE (scope()->isVisible()) << c.name;
    EXPECT_FALSE (editor->scopeButton.getToggleState()) << c.name;
    EXPECT_FALSE (static_cast<bool> (scopeUi (*processor)["open"])) << c.name;
}

// Which window is in front is a property of the whole X server: other test processes opening and
// raising windows on a shared display would decide it, so these run on a display of their own
// (tests/CMakeLists.txt) and are disabled in the shared run.
INSTANTIATE_TEST_SUITE_P (DISABLED_EditorScope, ScopeButtonFront,
                          testing::Values (FrontCase { "pinnedInFront", true, false, false, false },
                                           FrontCase { "pinnedUnderAnotherWindow", true, true, true, true },
                                           FrontCase { "unpinnedUnderAnotherWindow", false, true, true, true },
                                           FrontCase { "unpinnedBesideTheActiveWindow", false, true, false, false }),
                          [] (const testing::TestParamInfo<FrontCase>& p) { return std::string (p.param.name); });

TEST_F (EditorScope, OptionChangesTellTheHostAndMovesOnlyRecordThePlace)
{
    clickScopeButton();
    ASSERT_NE (scope(), nullptr);
    pump (50);
    auto& view = scope()->view;

    struct Change
    {
        const char* name;
        std::function<void()> act;
        const char* key;
        std::function<juce::var()> expected;
    };
    const Change changes[] = {
        { "PIN off", [&] { view.pinButton.triggerClick(); }, "pin", [] { return juce::var (false); } },
        { "FLAT on", [&] { view.flatButton.triggerClick(); }, "ghost", [] { return juce::var (true); } },
        { "ZOOM", [&] { view.zoomButton.triggerClick(); }, "zoom",
          [&] { return juce::var ((double)view.getZoomDb()); } },
        { "ZOOM back", [&] { view.zoomButton.onRightClick(); }, "zoom", [] { return juce::var (6.0); } },
    };
    for (const auto& c : changes)
    {
        listen();
        c.act();
        ASSERT_TRUE (testwait::deliverPosted()) << c.name;
        EXPECT_EQ (scopeUi (*processor)[c.key], c.expected()) << c.name;
        EXPECT_EQ (log.stateChanges, 1) << c.name;
    }
    EXPECT_FALSE (scope()->isAlwaysOnTop()); // PIN off let the window down

    // The meter caption is clicked in the window itself.
    listen();
    const auto label = view.getDryInLabelArea().getCentre().toFloat();
    const auto time = juce::Time::currentTimeMillis();
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        scope()->getPeer()->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse, scope()->getLocalPoint (&view, label), mods,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    EXPECT_TRUE (view.isMeterShowingInput());
    EXPECT_TRUE (static_cast<bool> (scopeUi (*processor)["meterIn"]));
    EXPECT_EQ (log.stateChanges, 1);

    // Moving and resizing are recorded without bothering the host.
    listen();
    scope()->setBounds (300, 200, 700, 400);
    pump (50);
    const auto ui = scopeUi (*processor);
    EXPECT_EQ (juce::Rectangle<int> (ui["x"], ui["y"], ui["w"], ui["h"]), juce::Rectangle<int> (300, 200, 700, 400));
    EXPECT_EQ (log.stateChanges, 0);
}

TEST_F (EditorScope, FollowsTheWindowOffAndOnScreenWhileScopeIsOn)
{
    clickScopeButton();
    ASSERT_NE (scope(), nullptr);
    tick();

    editor->setVisible (false);
    tick();
    EXPECT_FALSE (scope()->isVisible());
    EXPECT_TRUE (editor->scopeButton.getToggleState());
    EXPECT_TRUE (static_cast<bool> (scopeUi (*processor)["open"])); // still open for the user

    editor->setVisible (true);
    tick();
    EXPECT_TRUE (scope()->isVisible());

    // Closed by a restored state while the window is off screen: SCOPE goes off, the host hears
    // of it once, and the window does not come back with the editor.
    editor->setVisible (false);
    tick();
    restoreWithScope (*processor, [] (juce::XmlElement& s) { s.setAttribute ("open", 0); });
    tick();
    EXPECT_FALSE (editor->scopeButton.getToggleState());
    EXPECT_FALSE (static_cast<bool> (scopeUi (*processor)["open"]));
    listen();
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ (log.stateChanges, 0);

    editor->setVisible (true);
    tick();
    EXPECT_FALSE (scope()->isVisible());
}

TEST_F (EditorScope, RestoredStateOpensAndClosesTheWindow)
{
    // The first window opens where the restored state says, with its options.
    restoreWithScope (*processor,
                      [] (juce::XmlElement& s)
                      {
                          s.setAttribute ("open", 1);
                          s.setAttribute ("x", 300);
                          s.setAttribute ("y", 200);
                          s.setAttribute ("w", 700);
                          s.setAttribute ("h", 400);
                          s.setAttribute ("pin", 0);
                          s.setAttribute ("ghost", 1);
                          s.setAttribute ("zoom", 24.0);
                          s.setAttribute ("meterIn", 1);
                      });
    tick();
    ASSERT_NE (scope(), nullptr);
    EXPECT_TRUE (scope()->isVisible());
    EXPECT_TRUE (editor->scopeButton.getToggleState());
    EXPECT_EQ (scope()->getBounds(), juce::Rectangle<int> (300, 200, 700, 400));
    EXPECT_FALSE (scope()->isAlwaysOnTop());
    EXPECT_TRUE (scope()->view.flatButton.getToggleState());
    EXPECT_EQ (scope()->view.getZoomDb(), 24.0f);
    EXPECT_TRUE (scope()->view.isMeterShowingInput());

    restoreWithScope (*processor, [] (juce::XmlElement& s) { s.setAttribute ("open", 0); });
    listen();
    tick();
    EXPECT_FALSE (scope()->isVisible());
    EXPECT_FALSE (editor->scopeButton.getToggleState());
    EXPECT_GE (log.stateChanges, 1);

    restoreWithScope (*processor, [] (juce::XmlElement& s) { s.setAttribute ("open", 1); });
    tick();
    EXPECT_TRUE (scope()->isVisible());
    EXPECT_TRUE (editor->scopeButton.getToggleState());
}

TEST_F (EditorScope, CurvesFollowEverythingTheyAreDrawnFrom)
{
    clickScopeButton();
    ASSERT_NE (scope(), nullptr);
    auto& view = scope()->view;
    tick();

    // After each change one poll leaves the window showing the curves a fresh drawing gives.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "BASS", [&] { editor_test::setReal (*processor, ParamIDs::bass, 0.7f); } },
        { "LOAD", [&] { editor_test::setReal (*processor, ParamIDs::load, 5.0f); } },
        { "AMP", [&] { editor_test::setReal (*processor, ParamIDs::amp, 1.0f); } },
        { "circuit", [&] { editor_test::setReal (*processor, ParamIDs::circuit, 2.0f); } },
    };
    for (const auto& [name, change] : changes)
    {
        const auto before = view.getCurve (0);
        change();
        tick();
        const auto shown = view.getCurve (0);
        EXPECT_NE (shown, before) << name;
        view.refreshCurves();
        EXPECT_EQ (shown, view.getCurve (0)) << name;
    }
}

TEST (EditorScopeModel, NewModelConstantsReachAnOpenWindow)
{
    // Before the first prepare there is no model data: the scope draws only its grid.
    statetest::resetStartupDefault();
    PluginProcessor processor;
    ShownEditor editor { processor };
    editor.click (editor.centreOf (editor->scopeButton));
    ASSERT_NE (editor->scopeWindow, nullptr);
    EXPECT_FALSE (editor->scopeWindow->view.hasModelConstants());

    ASSERT_TRUE (
        processor.loadModelConstantTable (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize()));
    editor->timerCallback (PluginEditor::pollTimer);
    EXPECT_TRUE (editor->scopeWindow->view.hasModelConstants());
}

TEST (EditorScopeTeardown, TheNextWindowReopensTheScopeUnlessTheUserClosedIt)
{
    if (!editor_test::onFullHdDisplay())
        GTEST_SKIP() << "the window tests expect a 1920 x 1080 display";

    struct Case
    {
        const char* name;
        std::function<void (ShownEditor&)> beforeClosing;
        bool reopens;
    };
    const Case cases[] = {
        { "showing", [] (ShownEditor&) {}, true },
        // Hosts often hide their plug-in window before they close it.
        { "hidden with the window",
          [] (ShownEditor& e)
          {
              e->timerCallback (PluginEditor::pollTimer);
              e->setVisible (false);
              e->timerCallback (PluginEditor::pollTimer);
              ASSERT_FALSE (e->scopeWindow->isVisible());
          },
          true },
        { "closed by the user", [] (ShownEditor& e) { e->scopeWindow->closeButtonPressed(); }, false },
    };
    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        {
            ShownEditor first { *processor };
            first.click (first.centreOf (first->scopeButton));
            ASSERT_NE (first->scopeWindow, nullptr) << c.name;
            c.beforeClosing (first);

            HostLog log;
            processor->addListener (&log);
            first.close();
            processor->removeListener (&log);
            EXPECT_EQ (log.stateChanges, 0) << c.name; // the host saves what it finds
        }
        EXPECT_EQ (static_cast<bool> (scopeUi (*processor)["open"]), c.reopens) << c.name;

        ShownEditor second { *processor };
        EXPECT_EQ (second->scopeWindow != nullptr && second->scopeWindow->isVisible(), c.reopens) << c.name;
        EXPECT_EQ (second->scopeButton.getToggleState(), c.reopens) << c.name;
    }
}
} // namespace
