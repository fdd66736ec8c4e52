// The scope window and the hooks that connect its view to a real processor: the window's frame
// and callbacks, where it opens and what it keeps, and the values the hooks read.

#include "ui/panels/ScopeWindow.h"
#include "engine/NetworkModel.h"
#include "processor/ProcessorView.h"
#include "support/PreparedProcessor.h"
#include "support/ToneTestSupport.h"
#include "support/Waiting.h"
#include "ui/panels/ScopeHooks.h"

#include <gtest/gtest.h>

namespace
{
TEST (ScopeWindowFrame, TitleLimitsAndStyle)
{
    ScopeWindow window;
    EXPECT_EQ (window.getName(), "T46 SCOPE");
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getContentComponent(), &window.view);

    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 420);
    EXPECT_EQ (limits->getMinimumHeight(), 260);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMaximumHeight(), 3000);

    const int flags = window.getDesktopWindowStyleFlags();
    // The same flags are compared with the live peer's flags below, so the style the window asks
    // for must be the style its peer was created with.
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIsResizable, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_EQ (window.getPeer()->getStyleFlags(), flags);
}

// Closing only reports to the owner through onClose, and the window stays visible. Bounds changes
// reach onBoundsChanged through the message loop, so each check pumps the loop until the counter
// moves instead of reading it at once.
TEST (ScopeWindowFrame, CloseAndBoundsReportToTheOwnerOnly)
{
    ScopeWindow window;
    window.setBounds (200, 200, 640, 360);
    window.setVisible (true);
    int closes = 0, boundsChanges = 0;
    window.onClose = [&] { ++closes; };
    window.onBoundsChanged = [&] { ++boundsChanges; };

    window.closeButtonPressed();
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (window.isVisible()); // hiding is the owner's decision

    window.setTopLeftPosition (260, 240);
    EXPECT_TRUE (testwait::pumpUntil ([&] { return boundsChanges >= 1; }));
    // The count after the move is kept so that the resize has to produce a notification of its own
    // rather than pass on the move's.
    const int afterMove = boundsChanges;
    window.setSize (700, 400);
    EXPECT_TRUE (testwait::pumpUntil ([&] { return boundsChanges > afterMove; }));
    EXPECT_EQ (window.view.getBounds(), window.getLocalBounds()); // the view fills the window

    // Without callbacks the same events do nothing.
    window.onClose = nullptr;
    // With both callbacks cleared, the close and the resize below must simply go through with
    // nothing to call.
    window.onBoundsChanged = nullptr;
    window.closeButtonPressed();
    window.setSize (720, 420);
}

// With no stored position, the window opens to the right of the editor, level with its top: x =
// 100 + 909 + 8 = 1017, y = 100, at the default size of 640 by 360. The other defaults are pinned
// on top, flat off, zoom 6 dB and the meter showing output.
TEST (ScopeWindowState, FirstOpeningBesideTheEditorWithDefaults)
{
    ScopeWindow window;
    const juce::Rectangle<int> editor (100, 100, 909, 495);
    window.applyState (ScopeState::read (juce::ValueTree (Product::scopeUiKey)), editor);

    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (1017, 100, 640, 360));
    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_TRUE (window.view.pinButton.getToggleState());
    EXPECT_FALSE (window.view.flatButton.getToggleState());
    EXPECT_EQ (window.view.getZoomDb(), 6.0f);
    EXPECT_FALSE (window.view.isMeterShowingInput());

    juce::ValueTree tree (Product::scopeUiKey);
    window.captureState (true).write (tree, true);
    // Capturing with open set writes nine properties. Reading them back gives the window's exact
    // bounds, and hasPosition is now set because a position was stored.
    EXPECT_EQ (tree.getNumProperties(), 9);
    const auto back = ScopeState::read (tree);
    EXPECT_TRUE (back.open);
    EXPECT_EQ (juce::Rectangle<int> (back.x, back.y, back.w, back.h), window.getBounds());
    EXPECT_TRUE (back.hasPosition);
}

// An x of -5000 lies on no display, so the stored position is dropped and the window goes to the
// editor's top-left plus 20 in each direction, (120, 120). A zoom of 1e300 falls back to 6 dB. The
// ghost key drives the flat button, and a stored pin of false clears always-on-top.
TEST (ScopeWindowState, StoredOptionsAndAPositionOffEveryDisplay)
{
    ScopeWindow window;
    juce::ValueTree tree (Product::scopeUiKey);
    tree.setProperty (Product::scopeXKey, -5000, nullptr);
    tree.setProperty (Product::scopeYKey, 300, nullptr);
    tree.setProperty (Product::scopePinKey, false, nullptr);
    tree.setProperty (Product::scopeGhostKey, true, nullptr);
    tree.setProperty (Product::scopeZoomKey, 1e300, nullptr);
    tree.setProperty (Product::scopeMeterInKey, true, nullptr);

    // Counting clicks shows that restoring sets the flat button's toggle without calling its
    // onClick.
    int flatClicks = 0;
    window.view.flatButton.onClick = [&] { ++flatClicks; };
    window.applyState (ScopeState::read (tree), { 100, 100, 909, 495 });

    EXPECT_EQ (window.getPosition(), juce::Point<int> (120, 120));
    EXPECT_FALSE (window.isAlwaysOnTop());
    EXPECT_TRUE (window.view.flatButton.getToggleState());
    EXPECT_EQ (flatClicks, 0); // restoring is not a click
    EXPECT_EQ (window.view.getZoomDb(), 6.0f);
    EXPECT_TRUE (window.view.isMeterShowingInput());
}

//==============================================================================
struct ScopeHooksFixture : testing::Test
{
    // The view holds a reference to the processor, so it has to be declared after it, because
    // members are built in declaration order.
    std::unique_ptr<PluginProcessor> processor = TestEngine::makePrepared();
    ProcessorView view { *processor };
};

// The meters count as fresh for up to 250 ms after meterTimeMs and then read -100 dB: now = stamp
// + 250 keeps the values, and stamp + 251 silences them. In both cases matchOn follows the flag
// passed in, and matchDb is the double reading narrowed to float, which is why it is compared with
// FLOAT_EQ.
TEST_F (ScopeHooksFixture, MetersGoSilentWhenStaleAndShowTheAppliedMatchCorrection)
{
    engineOf (*processor).readings.dryDb = -21.0f;
    engineOf (*processor).readings.inputDb = -15.0f;
    engineOf (*processor).readings.outputDb = -9.0f;
    engineOf (*processor).readings.matchAmountDb = 2.46;

    for (juce::uint32 stamp : { 1000u, 0xffffff00u }) // also across the counter's wrap
    {
        engineOf (*processor).readings.meterTimeMs = stamp;
        const auto fresh = ScopeHooks::readMeters (view, true, stamp + 250u);
        EXPECT_EQ (fresh.dryDb, -21.0f);
        EXPECT_EQ (fresh.inDb, -15.0f);
        EXPECT_EQ (fresh.outDb, -9.0f);
        EXPECT_FLOAT_EQ (fresh.matchDb, 2.46f);
        EXPECT_TRUE (fresh.matchOn);

        const auto stale = ScopeHooks::readMeters (view, false, stamp + 251u);
        EXPECT_EQ (stale.dryDb, -100.0f);
        EXPECT_EQ (stale.inDb, -100.0f);
        EXPECT_EQ (stale.outDb, -100.0f);
        EXPECT_FLOAT_EQ (stale.matchDb, 2.46f); // MATCH is shown whatever the meters' age
        EXPECT_FALSE (stale.matchOn);
    }
}

// The path is active only with amp on, a nonzero load step, channel mode 0 and an allowed rate.
// Channel modes 1 and 4 both turn it off, and offline rendering makes up for a rate that is not
// allowed, as the last case shows.
TEST_F (ScopeHooksFixture, AmplifierPathNeedsAmpLoadStereoAndALiveRate)
{
    struct Case
    {
        bool amp;
        int load;
        int channelMode;
        bool rateAllowed, offline;
        bool expected;
    };
    const Case cases[] = {
        { true, 3, 0, true, false, true },  { false, 3, 0, true, false, false }, { true, 0, 0, true, false, false },
        { true, 3, 1, true, false, false }, { true, 3, 4, true, false, false },  { true, 3, 0, false, false, false },
        { true, 3, 0, false, true, true },
    };
    for (const auto& c : cases)
    {
        processor->ampOn = c.amp;
        TestEngine::set (*processor, ParamIDs::load, static_cast<float> (c.load));
        engineOf (*processor).readings.effectiveChannelMode = c.channelMode;
        engineOf (*processor).readings.ampRateAllowed = c.rateAllowed;
        processor->setNonRealtime (c.offline);
        // The streamed fields name the failing case, since all the cases run inside one loop.
        EXPECT_EQ (ScopeHooks::ampPathActive (view), c.expected)
            << c.amp << " " << c.load << " " << c.channelMode << " " << c.rateAllowed << " " << c.offline;
    }
}

// The expected curve is built separately from a ToneCircuit fed the same constants, valve type 2
// and control settings. With amp off, curve 0 is 20·log10 of the response magnitude times the
// 7-ohm load correction, checked to 1e-4 dB at every tenth frequency.
TEST_F (ScopeHooksFixture, ConnectedViewDrawsTheProcessorsSettings)
{
    TestEngine::set (*processor, ParamIDs::bass, 0.3f);
    TestEngine::set (*processor, ParamIDs::treble, -0.6f);
    TestEngine::set (*processor, ParamIDs::load, 5.0f);    // 7.0 ohm
    TestEngine::set (*processor, ParamIDs::circuit, 1.0f); // "1957": the triode
    processor->ampOn = false;

    ScopeView scope;
    scope.setSize (640, 360);
    ScopeHooks::connect (scope, *processor);
    // The scope is given the processor's model constants before any curve is compared;
    // copyModelConstants fills all kNumConstants entries.
    std::array<double, ToneCircuit::kNumConstants> constants {};
    ASSERT_TRUE (view.copyModelConstants (constants.data()));
    scope.setModelConstants (constants.data());

    EXPECT_EQ (scope.loadOhmsSource(), loadOhmsForStep (5));
    // According to this assertion, a circuit parameter of 1 is read as valve type 2.
    EXPECT_EQ (scope.valveTypeSource(), 2);
    EXPECT_FALSE (scope.ampTableSelector()); // 48 kHz reads the low-rate table

    ToneCircuit c;
    c.setParameters (constants.data());
    c.setValveType (2);
    c.setControls (view.getModelSettings());
    const auto& f = scope.getFrequencies();
    for (size_t i = 0; i < f.size(); i += 10)
    {
        const double expected =
            20.0 * std::log10 (std::abs (c.frequencyResponse (f[i])) * ScopeMath::loadCorrection (f[i], 7.0));
        EXPECT_NEAR (scope.getCurve (0)[i], expected, 1e-4) << f[i];
    }

    // With the amplifier path on, the processor's response table takes LOAD's place.
    processor->ampOn = true;
    // refreshCurves recomputes curve 0 so that it reflects ampOn having been switched on.
    scope.refreshCurves();
    for (size_t i = 0; i < f.size(); i += 10)
    {
        const double expected =
            20.0 * std::log10 (std::abs (c.frequencyResponse (f[i])) * view.responseCurveLookup (5, false, f[i]));
        EXPECT_NEAR (scope.getCurve (0)[i], expected, 1e-4) << f[i];
    }
}
} // namespace
