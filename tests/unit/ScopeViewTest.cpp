// The scope view: its curves against the tone circuit's own response, the LOAD and amplifier
// corrections, the red treble marker, the meters' ballistics, hover and help, the buttons, and
// what it paints.

#include "ui/panels/ScopeView.h"
#include "support/PaintCoverage.h"
#include "support/ToneTestSupport.h"
#include "support/Waiting.h"
#include "support/WindowAtRest.h"
#include "unit/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using Curve = std::array<float, ScopeMath::kNumPoints>;

const double* embeddedConstants() { return tonetest::embeddedTable().constants.data(); }

// The level the scope must show for a linear magnitude: 20 log10, floored at -180 dB, as float.
float toDb (double magnitude) { return static_cast<float> (20.0 * std::log10 (std::max (1e-9, magnitude))); }

// The tone stage alone, worked out on a circuit of the test's own.
Curve circuitCurve (const double* constants, int valveType, const ModelSettings& s)
{
    ToneCircuit c;
    c.setParameters (constants);
    c.setValveType (valveType);
    c.setControls (s);
    Curve out {};
    const auto f = ScopeMath::makeFrequencies();
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = toDb (std::abs (c.frequencyResponse (f[i])));
    return out;
}

// |D(f)| of the red-dot rule: how far TREBLE moves the response at f.
double trebleDifferenceDb (const double* constants, int valveType, ModelSettings s, double hz)
{
    ToneCircuit c;
    c.setParameters (constants);
    c.setValveType (valveType);
    c.setControls (s);
    const double with = 20.0 * std::log10 (std::max (1e-12, std::abs (c.frequencyResponse (hz))));
    s.treble = 0.0;
    c.setControls (s);
    const double without = 20.0 * std::log10 (std::max (1e-12, std::abs (c.frequencyResponse (hz))));
    return std::abs (with - without);
}

// A view with hooks that report what a test sets, and a log of the amplifier hooks' calls.
struct ScopeViewFixture : testing::Test
{
    ScopeView view;
    ModelSettings settings = tonetest::knobs (0.6, -0.4, 0, 2200.0, 600.0);
    int valveType = 0;
    double ohms = 0.0;
    bool ampActive = false;
    int loadStep = 0;
    bool highRateTable = false;
    std::vector<std::string> ampLog;
    ScopeMeterLevels meters;

    void SetUp() override
    {
        view.setSize (640, 360);
        view.stopTimer(); // tests run the meter ticks themselves
        connectHooks();
        view.setModelConstants (embeddedConstants());
    }

    void connectHooks()
    {
        view.settingsSource = [this] { return settings; };
        view.valveTypeSource = [this] { return valveType; };
        view.loadOhmsSource = [this] { return ohms; };
        view.ampActiveSource = [this]
        {
            ampLog.push_back ("active");
            return ampActive;
        };
        view.ampTableSelector = [this]
        {
            ampLog.push_back ("table");
            return highRateTable;
        };
        view.loadStepSource = [this]
        {
            ampLog.push_back ("step");
            return loadStep;
        };
        view.ampResponseSource = [this] (int step, double hz, bool table)
        {
            ampLog.push_back ("response " + std::to_string (step) + (table ? " high" : " low"));
            return 0.5 + hz / 40000.0; // any smooth factor that differs from the passive network
        };
        view.meterSource = [this] { return meters; };
    }
};

// With T46_SNAPSHOT_DIR set, the drawing tests leave their pictures there for a person to look at.
void keepSnapshot (const juce::Image& image, const char* name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("T46_SNAPSHOT_DIR", {});
    if (dir.isEmpty())
        return;
    juce::FileOutputStream out (juce::File (dir).getChildFile (name));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

//==============================================================================
TEST_F (ScopeViewFixture, CurvesAreTheCircuitsOwnResponseAtEveryPoint)
{
    for (int type : { 0, 1, 2 })
    {
        valveType = type;
        view.refreshCurves();

        auto bassAlone = settings;
        bassAlone.treble = 0.0;
        auto trebleAlone = settings;
        trebleAlone.bass = 0.0;
        EXPECT_EQ (view.getCurve (0), circuitCurve (embeddedConstants(), type, settings)) << type;
        EXPECT_EQ (view.getCurve (1), circuitCurve (embeddedConstants(), type, bassAlone)) << type;
        EXPECT_EQ (view.getCurve (2), circuitCurve (embeddedConstants(), type, trebleAlone)) << type;
    }
}

TEST_F (ScopeViewFixture, FlatGhostIsWorkedOutOnlyWhileFlatIsOn)
{
    view.refreshCurves();
    EXPECT_EQ (view.getCurve (3), Curve {}); // never computed yet

    view.flatButton.setToggleState (true, juce::dontSendNotification);
    view.refreshCurves();
    auto flat = settings;
    flat.bass = flat.treble = 0.0;
    const auto ghost = circuitCurve (embeddedConstants(), 0, flat);
    EXPECT_EQ (view.getCurve (3), ghost);

    // FLAT off again: the ghost keeps what it had even though the circuit changed.
    view.flatButton.setToggleState (false, juce::dontSendNotification);
    valveType = 2;
    view.refreshCurves();
    EXPECT_EQ (view.getCurve (3), ghost);

    // The button's own click refreshes, so switching FLAT on shows a current ghost.
    view.flatButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_TRUE (view.flatButton.getToggleState());
    EXPECT_EQ (view.getCurve (3), circuitCurve (embeddedConstants(), 2, flat));
}

TEST_F (ScopeViewFixture, LoadCorrectionAppliesOnlyWithoutTheAmplifierPath)
{
    const auto plain = circuitCurve (embeddedConstants(), 0, settings);
    const auto f = view.getFrequencies();

    ohms = 7.0;
    view.refreshCurves();
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR (view.getCurve (0)[i], plain[i] + 20.0 * std::log10 (ScopeMath::loadCorrection (f[i], 7.0)), 1e-4)
            << f[i];
    EXPECT_NEAR (view.getCurve (0)[149] - plain[149], -6.9199f, 2e-3f);

    // The amplifier table replaces the passive network, whatever ohms says.
    ampActive = true;
    loadStep = 5;
    highRateTable = true;
    view.refreshCurves();
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR (view.getCurve (0)[i], plain[i] + 20.0f * std::log10 (0.5f + static_cast<float> (f[i]) / 40000.0f),
                     1e-4f)
            << f[i];

    // Without a table to read, the passive network is back.
    view.ampResponseSource = nullptr;
    view.refreshCurves();
    EXPECT_NEAR (view.getCurve (0)[149] - plain[149], -6.9199f, 2e-3f);
}

TEST_F (ScopeViewFixture, AmplifierHooksAreAskedAtEveryPointInOrder)
{
    ampActive = true;
    loadStep = 3;
    ampLog.clear();
    view.refreshCurves();
    ASSERT_EQ (ampLog.size(), 3u * 150u * 4u);
    for (size_t i = 0; i < ampLog.size(); i += 4)
    {
        ASSERT_EQ (ampLog[i], "active");
        ASSERT_EQ (ampLog[i + 1], "table");
        ASSERT_EQ (ampLog[i + 2], "step");
        ASSERT_EQ (ampLog[i + 3], "response 3 low");
    }
}

TEST_F (ScopeViewFixture, WithoutModelDataTheCurvesSitAt180BelowAndNoMarker)
{
    settings.treble = 1.0;
    view.setModelConstants (nullptr);
    EXPECT_FALSE (view.hasModelConstants());
    for (int c = 0; c < 3; ++c)
        for (float v : view.getCurve (c))
            ASSERT_EQ (v, -180.0f);
    EXPECT_EQ (view.getTrebleBiteHz(), -1.0);
}

TEST_F (ScopeViewFixture, WithoutASettingsHookRefreshChangesNothing)
{
    view.refreshCurves();
    const auto before = view.getCurve (0);
    view.settingsSource = nullptr;
    settings.bass = -1.0;
    view.setModelConstants (embeddedConstants());
    EXPECT_EQ (view.getCurve (0), before);
}

TEST_F (ScopeViewFixture, TrebleMarker)
{
    auto scaled = tonetest::embeddedTable().constants;
    scaled[5] *= 10.0; // a much larger 1952 treble capacitor: TREBLE bites already at 500 Hz

    struct Case
    {
        const char* name;
        const double* constants;
        double treble;
    };
    const Case cases[] = {
        { "within 1e-4 of zero", embeddedConstants(), 0.00009 },
        { "never 3 dB below 20 kHz", embeddedConstants(), 0.01 },
        { "3 dB already at 500 Hz", scaled.data(), 1.0 },
        { "boost", embeddedConstants(), 1.0 },
        { "cut", embeddedConstants(), -0.5 },
    };

    for (const auto& c : cases)
    {
        view.setModelConstants (c.constants);
        settings = tonetest::knobs (0.0, c.treble);
        view.refreshCurves();
        const double hz = view.getTrebleBiteHz();

        const double atTop = trebleDifferenceDb (c.constants, 0, settings, 20000.0);
        const double at500 = trebleDifferenceDb (c.constants, 0, settings, 500.0);
        if (std::abs (c.treble) < 1e-4 || atTop < 3.0)
            EXPECT_EQ (hz, -1.0) << c.name;
        else if (at500 >= 3.0)
            EXPECT_EQ (hz, 500.0) << c.name;
        else
        {
            // Where TREBLE first moves the response by 3 dB, found by an outside check.
            EXPECT_NEAR (trebleDifferenceDb (c.constants, 0, settings, hz), 3.0, 1e-6) << c.name;
            EXPECT_LT (trebleDifferenceDb (c.constants, 0, settings, hz * 0.99), 3.0) << c.name;
        }
    }
    // The cases above must reach every branch.
    settings = tonetest::knobs (0.0, 1.0);
    view.setModelConstants (scaled.data());
    EXPECT_EQ (view.getTrebleBiteHz(), 500.0);
}

//==============================================================================
TEST_F (ScopeViewFixture, ZoomStepsAndRejectsValuesThatWouldBreakTheGrid)
{
    EXPECT_EQ (view.getZoomDb(), 6.0f);
    EXPECT_EQ (view.zoomButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"
                                                                                      "6 dB")));

    view.setZoom (5.0f);
    view.stepZoom (1);
    EXPECT_EQ (view.getZoomDb(), 12.0f);
    view.setZoom (24.0f);
    view.stepZoom (-1);
    EXPECT_EQ (view.getZoomDb(), 3.0f);
    EXPECT_EQ (view.zoomButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"
                                                                                      "3 dB")));

    for (float bad :
         { 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f, std::numeric_limits<float>::infinity() })
    {
        view.setZoom (bad);
        EXPECT_EQ (view.getZoomDb(), 6.0f) << bad;
        // Painting with it must be quick and finite: the grid stays a handful of lines.
        auto image = view.createComponentSnapshot (view.getLocalBounds());
        EXPECT_TRUE (image.isValid());
    }
}

//==============================================================================
struct ScopeMeterFixture : ScopeViewFixture
{
    std::unique_ptr<controls_test::HostWindow> host;

    void SetUp() override
    {
        ScopeViewFixture::SetUp();
        host = std::make_unique<controls_test::HostWindow> (view, 640, 360);
        view.stopTimer();
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            view.timerCallback();
    }
};

TEST_F (ScopeMeterFixture, BarsSettleGeometricallyAndPeaksHoldThenFall)
{
    meters.dryDb = -20.0f;
    meters.outDb = -10.0f;
    float expectedSource = -100.0f, expectedOutput = -100.0f;
    for (int i = 0; i < 30; ++i)
    {
        tick();
        expectedSource += (-20.0f - expectedSource) * 0.10516071f;
        expectedOutput += (-10.0f - expectedOutput) * 0.10516071f;
    }
    auto m = view.getMeterState();
    EXPECT_FLOAT_EQ (m.shownSource, expectedSource);
    EXPECT_FLOAT_EQ (m.shownOutput, expectedOutput);
    EXPECT_NEAR (m.shownSource, -20.0f + (-80.0f) * std::pow (1.0f - 0.10516071f, 30.0f), 1e-3f);

    // One louder tick lifts the hold at once; it stays 45 ticks and falls 35 % per tick after.
    meters.dryDb = -3.0f;
    tick();
    EXPECT_EQ (view.getMeterState().holdSource, -3.0f);
    meters.dryDb = -20.0f;
    tick (45);
    EXPECT_EQ (view.getMeterState().holdSource, -3.0f);
    tick();
    EXPECT_FLOAT_EQ (view.getMeterState().holdSource, -3.0f + (-20.0f + 3.0f) * 0.35f);
    tick();
    EXPECT_FLOAT_EQ (view.getMeterState().holdSource, -8.95f + (-20.0f + 8.95f) * 0.35f);
}

TEST_F (ScopeMeterFixture, MatchReadoutFollowsTheHook)
{
    meters.matchOn = true;
    meters.matchDb = 2.46f;
    tick();
    EXPECT_EQ (view.getMatchText(), "MATCH +2.5");
    meters.matchOn = false;
    tick();
    EXPECT_EQ (view.getMatchText(), "MATCH OFF");
}

TEST_F (ScopeMeterFixture, NothingHappensWhileHiddenOrWithoutAHook)
{
    meters.dryDb = 0.0f;
    view.setVisible (false);
    tick (5);
    EXPECT_EQ (view.getMeterState().shownSource, -100.0f);

    view.setVisible (true);
    view.meterSource = nullptr;
    tick (5);
    EXPECT_EQ (view.getMeterState().shownSource, -100.0f);
}

// Records which pixels the paints were allowed to change.
struct PaintRecordingScope : ScopeView
{
    juce::Image covered;
    int paints = 0;
    bool recording = true; // off while a test takes a snapshot

    void forget()
    {
        covered = paint_coverage::emptyMask (getWidth(), getHeight());
        paints = 0;
    }

    void paint (juce::Graphics& g) override
    {
        if (!recording)
        {
            ScopeView::paint (g);
            return;
        }
        ++paints;
        paint_coverage::add (g, covered);
        ScopeView::paint (g);
    }

    bool covers (int x, int y) const { return paint_coverage::covers (covered, x, y); }
};

// The meter tick repaints the two bars, and the MATCH line when its text changed: not the column's
// scale and captions, nor PIN above it, and nothing at all while no shown value moved. Every pixel
// a tick changes is repainted.
TEST (ScopeMeterRepaint, OnlyWhatTheMetersChangeAndOnlyWhenAShownValueMoved)
{
    PaintRecordingScope view;
    view.setSize (640, 360);
    view.stopTimer();
    ScopeMeterLevels levels;
    levels.dryDb = levels.outDb = -70.0f;
    view.meterSource = [&] { return levels; };
    controls_test::HostWindow host (view, 640, 360);
    // Away from the top-left corner, where other test processes open their windows.
    host.component().setTopLeftPosition (1240, 680);
    const auto paintWhatIsDue = [&host] { ASSERT_TRUE (testwait::paintWhatIsDue (host.component())); };
    const auto snapshot = [&]
    {
        view.recording = false;
        auto image = view.createComponentSnapshot (view.getLocalBounds());
        view.recording = true;
        return image;
    };
    ASSERT_TRUE (testwait::pumpUntilWindowAtRest (host.component(), [&view] { return view.paints; }));
    view.timerCallback(); // the first tick always paints
    paintWhatIsDue();
    view.forget();

    // Below the scale's bottom every bar and peak line is drawn at -48 dB: nothing to repaint.
    for (float level : { -80.0f, -60.0f, -90.0f, -49.0f, -75.0f })
    {
        levels.dryDb = levels.outDb = level;
        view.timerCallback();
    }
    paintWhatIsDue();
    EXPECT_EQ (view.paints, 0);

    struct Case
    {
        const char* what;
        float dryDb, outDb, matchDb;
        bool matchOn;
    };
    const Case cases[] = {
        { "the source bar rises", -10.0f, -75.0f, 0.0f, false },
        { "both bars and their peaks", 2.0f, -3.0f, 0.0f, false },
        { "MATCH comes on", 2.0f, -3.0f, 1.5f, true },
        { "MATCH moves", -20.0f, -30.0f, -4.2f, true },
        { "MATCH goes off, the bars fall", -60.0f, -60.0f, 0.0f, false },
    };
    const auto pin = view.pinButton.getBounds();
    for (const auto& c : cases)
    {
        const auto before = snapshot();
        view.forget();
        levels = { c.dryDb, c.dryDb, c.outDb, c.matchDb, c.matchOn };
        for (int i = 0; i < 3; ++i)
            view.timerCallback();
        paintWhatIsDue();
        const auto after = snapshot();

        EXPECT_GT (view.paints, 0) << c.what;
        int uncovered = 0, coveredOutsideColumn = 0, coveredPin = 0;
        for (int y = 0; y < view.getHeight(); ++y)
            for (int x = 0; x < view.getWidth(); ++x)
            {
                uncovered += before.getPixelAt (x, y) != after.getPixelAt (x, y) && !view.covers (x, y) ? 1 : 0;
                coveredOutsideColumn += view.covers (x, y) && x < 640 - 92 ? 1 : 0;
                coveredPin += view.covers (x, y) && pin.contains (x, y) ? 1 : 0;
            }
        EXPECT_EQ (uncovered, 0) << c.what;
        EXPECT_EQ (coveredOutsideColumn, 0) << c.what;
        EXPECT_EQ (coveredPin, 0) << c.what;
    }
}

// An owner's periodic tick drives the meters instead of the view's timer: one meter tick for
// every 1/30 s that passed, whatever the owner's own period, so the ballistics keep their pace;
// after a stall or a wrap of the millisecond counter it picks up from then, without a burst.
TEST_F (ScopeMeterFixture, AnOwnersClockStepsTheMetersThirtyTimesASecond)
{
    view.startTimerHz (30);
    const auto holdTicks = [this] { return view.getMeterState().holdTicksSource; };
    // A louder reading sets the hold to 45 ticks; every meter tick after it counts one down.
    const auto stepsDuring = [&] (juce::uint32 from, int periodMs, int calls)
    {
        meters.dryDb = -3.0f; // at or above the hold: it restarts
        view.timerCallback();
        meters.dryDb = -33.0f;
        const int start = holdTicks();
        for (int i = 0; i < calls; ++i)
            view.followClock (from + static_cast<juce::uint32> (i * periodMs));
        return start - holdTicks();
    };

    view.followClock (1000);
    EXPECT_FALSE (view.isTimerRunning()) << "the owner's clock stands in for the view's timer";

    struct Case
    {
        const char* what;
        juce::uint32 from;
        int periodMs, calls, steps;
    };
    const Case cases[] = {
        // 30 calls cover 870 ms: ticks at 0, 33.3, ... 866.7 ms.
        { "every 30 ms", 1040, 30, 30, 27 },
        { "every 33 ms", 3000, 33, 31, 30 },
        { "every 10 ms", 5000, 10, 100, 30 },
        // 0.24 s before the wrap (8 ticks), then from the wrap on (19 ticks in 0.63 s).
        { "across the counter's wrap", 0xffffff00u, 30, 31, 27 },
    };
    for (const auto& c : cases)
    {
        // A gap before each case: the clock picks up there without running the missed ticks.
        EXPECT_EQ (stepsDuring (c.from, c.periodMs, c.calls), c.steps) << c.what;
    }
}

TEST_F (ScopeMeterFixture, DryInLabelSwitchesTheSourceBarAtOnce)
{
    view.createComponentSnapshot (view.getLocalBounds()); // lays out the label areas
    meters.dryDb = -30.0f;
    meters.inDb = -12.0f;
    tick (10);
    int changes = 0;
    view.onMeterSourceChanged = [&] { ++changes; };

    const auto label = view.getDryInLabelArea();
    ASSERT_FALSE (label.isEmpty());
    host->click (label.getCentre().toFloat(), controls_test::left());
    EXPECT_TRUE (view.isMeterShowingInput());
    EXPECT_EQ (changes, 1);
    const auto m = view.getMeterState();
    EXPECT_EQ (m.shownSource, -12.0f);
    EXPECT_EQ (m.holdSource, -12.0f);
    EXPECT_EQ (m.holdTicksSource, 0);

    // A press anywhere else does nothing.
    host->click ({ 300.0f, 200.0f }, controls_test::left());
    EXPECT_TRUE (view.isMeterShowingInput());
    EXPECT_EQ (changes, 1);
}

//==============================================================================
TEST_F (ScopeMeterFixture, HoverReadsTheLiveSettingsAcrossThePlot)
{
    view.refreshCurves();
    const int w = view.getWidth();

    host->move ({ 40.0f, 150.0f });
    EXPECT_EQ (view.getHoverX(), 40);
    EXPECT_NEAR (view.getHoverHz(), 10.0, 1e-9);

    host->move ({ static_cast<float> (w - 104), 150.0f });
    EXPECT_EQ (view.getHoverX(), w - 104);
    EXPECT_NEAR (view.getHoverHz(), 20000.0, 1e-6);
    EXPECT_EQ (view.getHoverDb(), view.getCurve (0)[149]);

    // The readout follows the settings now, not the curves of the last refresh.
    settings.treble = 1.0;
    host->move ({ static_cast<float> (w - 105), 150.0f });
    ToneCircuit c;
    c.setParameters (embeddedConstants());
    c.setControls (settings);
    EXPECT_EQ (view.getHoverDb(), toDb (std::abs (c.frequencyResponse (view.getHoverHz()))));

    for (float outside : { 39.0f, static_cast<float> (w - 103) })
    {
        host->move ({ outside, 150.0f });
        EXPECT_EQ (view.getHoverX(), -1) << outside;
    }

    host->move ({ 200.0f, 150.0f });
    EXPECT_EQ (view.getHoverX(), 200);
    view.settingsSource = nullptr;
    host->move ({ 210.0f, 150.0f });
    EXPECT_EQ (view.getHoverX(), -1);
}

TEST_F (ScopeMeterFixture, HelpLineNamesWhatTheMouseIsOver)
{
    view.createComponentSnapshot (view.getLocalBounds());
    const auto help = [&] (juce::Point<int> p)
    {
        host->move (p.toFloat());
        tick();
        return view.getHelpText();
    };

    EXPECT_TRUE (help (view.flatButton.getBounds().getCentre()).startsWith ("FLAT - "));
    EXPECT_TRUE (help (view.pinButton.getBounds().getCentre()).startsWith ("PIN - "));
    EXPECT_TRUE (help (view.zoomButton.getBounds().getCentre()).startsWith ("ZOOM - "));
    EXPECT_TRUE (help (view.getDryInLabelArea().getCentre()).startsWith ("DRY / IN - "));
    EXPECT_TRUE (help (view.getMeterArea().getCentre()).startsWith ("METERS - "));
    EXPECT_TRUE (help (view.getZeroDbLabelArea().getCentre()).contains ("the 1952 circuit"));
    valveType = 2;
    EXPECT_TRUE (help (view.getZeroDbLabelArea().getCentre() + juce::Point<int> (1, 0)).contains ("1957's couplings"));
    EXPECT_EQ (help ({ 300, 200 }), juce::String());
}

TEST_F (ScopeMeterFixture, ZoomButtonRightClickStepsBackAndNeverClicks)
{
    int clicks = 0, rightClicks = 0;
    view.zoomButton.onClick = [&] { ++clicks; };
    view.zoomButton.onRightClick = [&] { ++rightClicks; };
    const auto centre = view.zoomButton.getBounds().getCentre().toFloat();

    host->click (centre, controls_test::right());
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);

    // Released outside the button: nothing.
    host->move (centre);
    host->press (centre, controls_test::right());
    host->drag ({ 300.0f, 200.0f }, controls_test::right());
    host->release ({ 300.0f, 200.0f });
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);

    host->click (centre, controls_test::left());
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 1);
}

//==============================================================================
// Pixels of the plot (inside its edges, away from labels) that carry the trace colour.
int tracePixelsInPlot (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 40; y < image.getHeight() - 70; ++y)
        for (int x = 60; x < image.getWidth() - 110; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getGreen() > 120 && c.getGreen() > c.getRed() + 40 && c.getGreen() > c.getBlue() + 40)
                ++count;
        }
    return count;
}

// The treble marker's line where it runs under the legend (which wraps to two or three lines in
// these sizes): it starts below the letters and is drawn from there down to its dot.
TEST_F (ScopeViewFixture, TrebleMarkerLineStopsBelowTheLegend)
{
    // The marker's faint red over the background: red above green and blue, which stay level
    // (the legend's amber has far less blue than green), in the marker's column or one beside it,
    // since the line may fall between two.
    const auto markerTinted = [] (const juce::Image& image, int x, int y)
    {
        for (int dx = -1; dx <= 1; ++dx)
            if (const auto c = image.getPixelAt (x + dx, y);
                c.getRed() > c.getGreen() + 20 && std::abs (c.getGreen() - c.getBlue()) < 10)
                return true;
        return false;
    };

    for (const auto size : { juce::Point<int> (420, 260), juce::Point<int> (520, 330), juce::Point<int> (640, 360) })
    {
        view.setSize (size.x, size.y);
        settings = tonetest::knobs (0.3, 0.4);
        view.refreshCurves();
        const auto image = view.createComponentSnapshot (view.getLocalBounds());
        const auto legend = view.getLegendBounds().toNearestIntEdges();
        const int x = juce::roundToInt (ScopeMath::xForFrequency (view.getTrebleBiteHz(), size.x));
        const auto where = juce::String (size.x) + " x " + juce::String (size.y) + ", marker at x " + juce::String (x);
        ASSERT_TRUE (x > legend.getX() && x < legend.getRight()) << where << ", legend " << legend.toString();

        int inLegend = 0, below = 0;
        for (int y = legend.getY(); y < size.y - 60; ++y)
            if (markerTinted (image, x, y))
                ++(y <= legend.getBottom() ? inLegend : below);
        EXPECT_EQ (inLegend, 0) << where;
        EXPECT_GT (below, 100) << where;
        keepSnapshot (image, ("scope-marker-" + std::to_string (size.x) + ".png").c_str());
    }
}

TEST_F (ScopeViewFixture, PaintsCurvesOnlyWithModelData)
{
    settings = tonetest::knobs (0.5, 0.5);
    view.refreshCurves();
    const auto withData = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_GT (tracePixelsInPlot (withData), 300);

    // The bold curve runs through its own level where it is flattest (its dip).
    const auto& curve = view.getCurve (0);
    const auto i = static_cast<size_t> (std::min_element (curve.begin(), curve.end()) - curve.begin());
    const auto x = static_cast<int> (ScopeMath::xForFrequency (view.getFrequencies()[i], 640));
    const auto y = static_cast<int> (ScopeMath::yForLevel (curve[i], view.getZoomDb(), 360));
    EXPECT_EQ (withData.getPixelAt (x, y), ScopeColours::trace) << x << ", " << y;

    view.setModelConstants (nullptr);
    const auto without = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (tracePixelsInPlot (without), 0);

    keepSnapshot (withData, "scope-curves.png");
    keepSnapshot (without, "scope-empty.png");
}

TEST_F (ScopeMeterFixture, PaintsTheLiveMetersAndTheHoverReadout)
{
    settings = tonetest::knobs (-0.4, 0.7, 0, 2200.0, 600.0);
    view.flatButton.setToggleState (true, juce::dontSendNotification);
    view.setZoom (12.0f);
    view.refreshCurves();
    meters = { -30.0f, -14.0f, -9.0f, 1.7f, true };
    tick (60);
    meters.outDb = -16.0f; // the output bar falls while its peak line holds
    tick (12);
    host->move ({ 330.0f, 150.0f });

    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    const auto m = view.getMeterState();
    const int w = view.getWidth(), h = view.getHeight();
    const auto meterLevelY = [&] (float db)
    { return static_cast<int> (30.0f + static_cast<float> (h - 64) * std::clamp ((6.0f - db) / 54.0f, 0.0f, 1.0f)); };

    // The bars are filled from their level down, and the output's peak line sits above its bar.
    const auto trough = ScopeColours::background.brighter (0.08f);
    const auto bar = trough.overlaidWith (ScopeColours::trace.withAlpha (0.85f));
    EXPECT_NEAR (image.getPixelAt (w - 70, meterLevelY (m.shownSource) + 3).getGreen(), bar.getGreen(), 2);
    EXPECT_EQ (image.getPixelAt (w - 70, meterLevelY (m.shownSource) - 3), trough);
    EXPECT_GT (m.holdOutput, m.shownOutput + 2.0f);
    int brightest = 0;
    for (int y = meterLevelY (m.holdOutput) - 1; y <= meterLevelY (m.holdOutput) + 1; ++y)
        brightest = std::max (brightest, static_cast<int> (image.getPixelAt (w - 27, y).getGreen()));
    EXPECT_GT (brightest, ScopeColours::trace.getGreen());

    // The hover dot: white at the readout's level in the hovered column.
    ASSERT_EQ (view.getHoverX(), 330);
    const auto dotY = static_cast<int> (ScopeMath::yForLevel (view.getHoverDb(), view.getZoomDb(), h));
    EXPECT_EQ (image.getPixelAt (330, dotY), juce::Colours::white);

    keepSnapshot (image, "scope-live.png");
    keepSnapshot (view.createComponentSnapshot (view.getLocalBounds(), true, 2.0f), "scope-live-2x.png");

    for (auto [sw, sh] : { std::pair { 420, 260 }, { 1280, 720 } })
    {
        host->component().setSize (sw, sh);
        view.setSize (sw, sh);
        view.refreshCurves();
        keepSnapshot (view.createComponentSnapshot (view.getLocalBounds()),
                      ("scope-" + std::to_string (sw) + ".png").c_str());
    }
}

//==============================================================================
// Sizes the scope window takes, from its smallest up.
class ScopeLayout : public ScopeViewFixture, public testing::WithParamInterface<juce::Point<int>>
{
};

// At every size and zoom, with the legend or any help text up: the legend keeps to its band
// above the plot and shows all of its words, and no level label runs into FLAT, ZOOM, PIN or
// another label.
TEST_P (ScopeLayout, NothingOverlapsAtAnySize)
{
    const auto size = GetParam();
    view.setSize (size.x, size.y);
    controls_test::HostWindow host (view, size.x, size.y);
    view.stopTimer();
    view.createComponentSnapshot (view.getLocalBounds()); // the first paint stores the label areas

    const auto flatArea = view.flatButton.getBounds().expanded (3, 2); // with its backdrop
    const auto band = view.legendBand().toFloat();
    const auto words = [] (const juce::String& t) { return t.removeCharacters (" \t"); };

    struct Place
    {
        const char* name;
        std::function<juce::Point<int>()> at;
        int valveType;
    };
    const Place places[] = {
        { "legend", [] { return juce::Point<int> (-10, -10); }, 0 },
        { "FLAT", [&] { return view.flatButton.getBounds().getCentre(); }, 0 },
        { "PIN", [&] { return view.pinButton.getBounds().getCentre(); }, 0 },
        { "ZOOM", [&] { return view.zoomButton.getBounds().getCentre(); }, 0 },
        { "DRY/IN", [&] { return view.getDryInLabelArea().getCentre(); }, 0 },
        { "meters", [&] { return view.getMeterArea().getCentre(); }, 0 },
        { "0 dB, 1952", [&] { return view.getZeroDbLabelArea().getCentre(); }, 0 },
        { "0 dB, 1957", [&] { return view.getZeroDbLabelArea().getCentre() + juce::Point<int> (1, 0); }, 2 },
    };

    for (const float zoom : { 3.0f, 6.0f, 12.0f, 24.0f })
    {
        view.setZoom (zoom);
        const auto context = [&] (const char* what) {
            return juce::String (size.x) + " x " + juce::String (size.y) + ", zoom " + juce::String (zoom) + ", " +
                   what;
        };

        const auto& labels = view.getLevelLabelAreas();
        EXPECT_GE (labels.size(), 3u) << context ("labels");
        for (size_t i = 0; i < labels.size(); ++i)
        {
            EXPECT_FALSE (labels[i].intersects (flatArea)) << context ("FLAT") << " " << labels[i].toString();
            EXPECT_FALSE (labels[i].intersects (view.zoomButton.getBounds())) << context ("ZOOM");
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (labels[i].intersects (labels[j])) << context ("labels");
        }

        for (const auto& place : places)
        {
            valveType = place.valveType;
            host.move (place.at().toFloat());
            view.timerCallback();
            const auto text = view.getHelpText().isNotEmpty() ? view.getHelpText() : view.getLegendShown();
            ASSERT_TRUE (juce::String (place.name) == "legend" || view.getHelpText().isNotEmpty())
                << context (place.name);

            const auto legend = view.getLegendBounds();
            EXPECT_TRUE (band.contains (legend))
                << context (place.name) << ": " << legend.toString() << " outside " << band.toString();
            EXPECT_EQ (words (view.getLegendShown()), words (text)) << context (place.name);
            EXPECT_FALSE (legend.intersects (view.zoomButton.getBounds().toFloat())) << context (place.name);
            EXPECT_FALSE (legend.intersects (view.pinButton.getBounds().toFloat())) << context (place.name);
        }
        host.move ({ -10.0f, -10.0f });
        view.timerCallback();
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, ScopeLayout,
                          testing::Values (juce::Point<int> (420, 260), juce::Point<int> (460, 290),
                                           juce::Point<int> (520, 330), juce::Point<int> (640, 360),
                                           juce::Point<int> (1000, 620), juce::Point<int> (1900, 1000)),
                          [] (const testing::TestParamInfo<juce::Point<int>>& p)
                          { return std::to_string (p.param.x) + "x" + std::to_string (p.param.y); });
} // namespace
