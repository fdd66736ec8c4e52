/*
 * Draws a frequency-response plot of the tone circuit, with two level meters in a right-hand
 * column, a hover readout and context help. Curves come from callbacks (settingsSource,
 * loadOhmsSource, the amp sources) fed through the circuit model, and are cached as stroked paths.
 * The grid, meter scale, legend and match line are likewise built into cached fill lists and
 * glyphs whenever size, zoom or text changes, so paint only replays them. Meters update at 30 Hz,
 * first from the component's timer and then from followClock once it is called, and they repaint
 * only their own bars.
 */
#include "ScopeView.h"

#include "ui/controls/EmbeddedFonts.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace ScopeMath;

// Read as UTF-8 so that each group of escaped bytes forms one character instead of one character
// per byte.
const juce::String kDefaultLegend = juce::String (
    juce::CharPointer_UTF8 ("bold line = what you hear   \xc2\xb7   faint = each tone knob on its own   \xc2\xb7   "
                            "red dot = where the treble starts to bite"));

const juce::String kHelpFlat = "FLAT - a ghost curve with bass and treble at zero: what SOURCE, SHELF and LOAD are "
                               "doing under your tone move.";
const juce::String kHelpPin =
    "PIN - keeps this window above the others so it stays visible while you work in the host.";
const juce::String kHelpZoom =
    "ZOOM - vertical scale. Open it up to see small moves, close it down to fit a big boost on screen.";
const juce::String kHelpDryIn = "DRY / IN - switches the top meter between the raw inlet and the level after INPUT, "
                                "which is what drives the tube.";
const juce::String kHelpMeters =
    "METERS - both bars read RMS. The bright line holds the highest reading briefly, so a quick move stays visible.";
// chooseHelpText picks between the two 0 dB texts by valveType: any non-zero type gives the 1957
// text.
const juce::String kHelpZeroDb1957 = "0 dB - unity. Flat runs under it and drops away at the bottom: 1957's couplings "
                                     "are far smaller than 1952's, so the low end rolls off by design.";
const juce::String kHelpZeroDb1952 = "0 dB - unity. Flat sits a shade under it: the 1952 circuit has a small insertion "
                                     "loss of its own, from Vuzuzazed's output load and the tube's finite gain.";

constexpr int kStripHalfWidth = 130; // hover repaint strip either side of the column

// The legend line: its first baseline, left edge and letter heights in pixels.
constexpr float kLegendFirstBaseline = 21.0f;
constexpr float kLegendLeft = 80.0f;
constexpr float kLegendFontHeight = 12.5f;
constexpr float kLegendSmallestFontHeight = 10.0f; // still easy to read at a 100 % display scale
constexpr float kLegendFontStep = 0.5f;

// When the embedded face is unavailable, a default typeface is used at the same height and weight,
// so callers always get a usable font.
juce::Font interFont (float height, bool bold)
{
    const auto face = bold ? EmbeddedFonts::bold() : EmbeddedFonts::regular();
    if (face == nullptr)
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    return juce::Font (face).withHeight (height);
}

// Maps kMeterTopDb to y 30 and kMeterBottomDb to y height-34, clamping beyond both ends. For
// example, with a height of 394 the span is 330 pixels, so the level halfway between the limits
// lands at y 195.
float meterY (float db, int viewHeight) noexcept
{
    const float fraction =
        std::clamp ((ScopeView::kMeterTopDb - db) / (ScopeView::kMeterTopDb - ScopeView::kMeterBottomDb), 0.0f, 1.0f);
    return 30.0f + static_cast<float> (viewHeight - 64) * fraction;
}

float clampToMeter (float db) noexcept { return std::clamp (db, ScopeView::kMeterBottomDb, ScopeView::kMeterTopDb); }

// One bar's peak line: a louder reading lifts it at once and restarts the hold; once the hold
// has run out it falls towards the reading. The count keeps going below zero.
void tickHold (float level, float& hold, int& ticks) noexcept
{
    // Equal counts as louder, so a steady level keeps the hold fresh and its count restarted.
    if (level >= hold)
    {
        hold = level;
        ticks = ScopeView::kHoldTicks;
        return;
    }
    // Each quieter tick decrements the count, and decay starts on the tick that takes it from 0 to
    // -1. With kHoldTicks N, that is the (N+1)th quieter tick in a row. Each decaying tick then
    // closes kHoldRelease of the gap.
    if (--ticks < 0)
        hold += (level - hold) * ScopeView::kHoldRelease;
}
} // namespace

//==============================================================================
void ScopeView::CycleTextButton::mouseDown (const juce::MouseEvent& e)
{
    // A right press is remembered and not passed to the base class, so the button never goes down
    // and no ordinary click fires.
    if (e.mods.isRightButtonDown())
    {
        rightButtonDown = true;
        return;
    }
    rightButtonDown = false;
    juce::TextButton::mouseDown (e);
}

void ScopeView::CycleTextButton::mouseUp (const juce::MouseEvent& e)
{
    if (!rightButtonDown)
    {
        juce::TextButton::mouseUp (e);
        return;
    }
    rightButtonDown = false;
    // Like a normal click, the right-click action runs only if the release is still inside the
    // button.
    if (onRightClick && getLocalBounds().contains (e.getPosition()))
        onRightClick();
}

//==============================================================================
void ScopeView::StackedToggleLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted,
                                                    bool down)
{
    // The caption fills a 16-pixel row at the top and the tick box is centred 17 pixels above the
    // bottom, so the button must be tall enough for both.
    const auto w = b.getWidth();
    const auto h = b.getHeight();
    g.setColour (b.findColour (juce::ToggleButton::textColourId, false));
    g.setFont (interFont (13.0f, false));
    g.drawText (b.getButtonText(), juce::Rectangle<int> (0, 0, w, 16), juce::Justification::centred, true);
    drawTickBox (g, b, static_cast<float> (w) / 2.0f - 8.0f, static_cast<float> (h - 17), 16.0f, 16.0f,
                 b.getToggleState(), b.isEnabled(), highlighted, down);
}

ScopeView::ButtonLNF::ButtonLNF() { setColour (juce::ComboBox::outlineColourId, ScopeColours::gridStrong); }

juce::Font ScopeView::ButtonLNF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text height is 60% of the button height, capped at 16; the 20-pixel zoom button gets 12.
    return interFont (std::min (16.0f, static_cast<float> (buttonHeight) * 0.6f), false);
}

void ScopeView::ButtonLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down)
{
    // The standard toggle layout: tick box on the left, caption after it.
    const float fontSize = std::min (15.0f, static_cast<float> (b.getHeight()) * 0.75f);
    const float tickWidth = fontSize * 1.1f;
    drawTickBox (g, b, 4.0f, (static_cast<float> (b.getHeight()) - tickWidth) * 0.5f, tickWidth, tickWidth,
                 b.getToggleState(), b.isEnabled(), highlighted, down);

    g.setColour (b.findColour (juce::ToggleButton::textColourId));
    g.setFont (interFont (fontSize, false));
    // Only the caption dims when disabled; the tick box uses its own disabled colour.
    if (!b.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (b.getButtonText(),
                      b.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

//==============================================================================
void ScopeView::DrawList::clear()
{
    fills.clear();
    texts.clear();
}

void ScopeView::DrawList::addRect (juce::Colour colour, juce::Rectangle<float> r)
{
    // Consecutive rectangles of one colour share a list, so they fill in one call.
    if (fills.empty() || fills.back().colour != colour)
        fills.push_back ({ colour, {} });
    // Rectangles stay unmerged. Colour groups fill in the order they were added, so a later group
    // paints over an earlier one.
    fills.back().rects.addWithoutMerging (r);
}

void ScopeView::DrawList::addText (juce::Colour colour, const juce::Font& font, const juce::String& text,
                                   juce::Rectangle<float> box, juce::Justification justification)
{
    // The same layout Graphics::drawText makes: one line, an ellipsis when too long.
    Text t { colour, {} };
    // The text is laid at the origin and curtailed to the box width, then justified into the box.
    t.glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), true);
    t.glyphs.justifyGlyphs (0, t.glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                            justification);
    texts.push_back (std::move (t));
}

void ScopeView::DrawList::drawFills (juce::Graphics& g) const
{
    // Fills and texts are replayed separately, so callers can draw other things, such as the meter
    // bars, between them.
    for (const auto& f : fills)
    {
        g.setColour (f.colour);
        g.fillRectList (f.rects);
    }
}

void ScopeView::DrawList::drawTexts (juce::Graphics& g) const
{
    for (const auto& t : texts)
    {
        g.setColour (t.colour);
        t.glyphs.draw (g);
    }
}

//==============================================================================
ScopeView::ScopeView() : plainFont (interFont (10.0f, false)), boldFont (interFont (10.0f, true))
{
    // The child buttons use buttonLook unless given their own; FLAT gets stackedLook below.
    setLookAndFeel (&buttonLook);

    addAndMakeVisible (zoomButton);
    zoomButton.setButtonText (zoomCaption (zoomDb));
    zoomButton.setColour (juce::TextButton::buttonColourId, ScopeColours::background.brighter (0.08f));
    zoomButton.setColour (juce::TextButton::textColourOffId, ScopeColours::label);
    zoomButton.setWantsKeyboardFocus (false);

    for (auto* b : { &flatButton, &pinButton })
    {
        addAndMakeVisible (*b);
        b->setColour (juce::ToggleButton::textColourId, ScopeColours::label);
        b->setColour (juce::ToggleButton::tickColourId, ScopeColours::trace);
        b->setColour (juce::ToggleButton::tickDisabledColourId, ScopeColours::grid);
        b->setWantsKeyboardFocus (false);
    }

    // Turning FLAT on needs a refresh, because the ghost curve is only computed while FLAT is on.
    flatButton.onClick = [this] { refreshCurves(); };
    flatButton.setLookAndFeel (&stackedLook);

    setOpaque (true);
    rebuildMatchText();
    // The timer drives the meters until followClock first runs and stops it.
    startTimerHz (30);
}

ScopeView::~ScopeView()
{
    // The look-and-feel pointers are cleared before the member look-and-feels are destroyed, so no
    // component still refers to them.
    stopTimer();
    flatButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void ScopeView::setModelConstants (const double* constants)
{
    // The curves are refreshed whether the model was loaded or cleared, so the stored curves
    // follow the change.
    if (constants != nullptr)
        circuit.setParameters (constants);
    else
        circuit.clearParameters();
    refreshCurves();
}

// With no source the type is 0, which gives the 1952 help text.
int ScopeView::valveType() const { return valveTypeSource ? valveTypeSource() : 0; }

void ScopeView::refreshCurves()
{
    // Without settings, the old curves and the marker stay as they were.
    if (!settingsSource)
        return;

    const ModelSettings s = settingsSource();
    trebleBiteHz = trebleBiteFrequency (s);

    // Slot 0 is the full response, 1 is bass alone (treble zeroed), 2 is treble alone (bass
    // zeroed) and 3 is the flat ghost. rebuildCurvePaths relies on this order.
    computeCurve (s, curves[0]);
    auto bassAlone = s;
    bassAlone.treble = 0.0;
    computeCurve (bassAlone, curves[1]);
    auto trebleAlone = s;
    trebleAlone.bass = 0.0;
    computeCurve (trebleAlone, curves[2]);
    // The ghost is worked out only while it shows; switching FLAT on refreshes.
    if (flatButton.getToggleState())
    {
        auto flat = s;
        flat.bass = 0.0;
        flat.treble = 0.0;
        computeCurve (flat, curves[3]);
    }

    rebuildCurvePaths();
    repaint();
}

void ScopeView::computeCurve (const ModelSettings& s, std::array<float, kNumPoints>& out)
{
    // The valve type and controls are set on the shared circuit before each curve, because other
    // methods leave it at other settings.
    circuit.setValveType (valveType());
    circuit.setControls (s);
    // The load is read once per curve, and zero means no load correction.
    const double ohms = loadOhmsSource ? loadOhmsSource() : 0.0;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = responseDb (frequencies[i], ohms);
}

float ScopeView::responseDb (double hz, double ohms)
{
    double m = std::abs (circuit.frequencyResponse (hz));

    // With the amplifier path on, its measured table already holds the loudspeaker load, so the
    // passive network is not applied on top of it.
    if (ampActiveSource && ampActiveSource() && ampResponseSource)
    {
        // A missing selector or step source gives false and step 0.
        const bool table = ampTableSelector ? ampTableSelector() : false;
        const int step = loadStepSource ? loadStepSource() : 0;
        m *= ampResponseSource (step, hz, table);
    }
    else if (ohms > 0.0)
    {
        m *= loadCorrection (hz, ohms);
    }
    // The 1e-9 floor keeps log10 finite, so a zero magnitude reads as -180 dB.
    return static_cast<float> (20.0 * std::log10 (std::max (1e-9, m)));
}

double ScopeView::trebleBiteFrequency (const ModelSettings& s)
{
    // levelDb switches the circuit's controls on every probe, leaving it at the last probed
    // settings. refreshCurves' computeCurve calls set them again afterwards.
    circuit.setValveType (valveType());
    // -1 means no marker; paintPlot draws one only for values above zero.
    if (std::abs (s.treble) < 1e-4)
        return -1.0;

    auto flatTreble = s;
    flatTreble.treble = 0.0;
    const auto levelDb = [this] (const ModelSettings& controls, double hz)
    {
        circuit.setControls (controls);
        return 20.0 * std::log10 (std::max (1e-12, std::abs (circuit.frequencyResponse (hz))));
    };
    const auto difference = [&] (double hz) { return std::abs (levelDb (s, hz) - levelDb (flatTreble, hz)); };

    constexpr double kBiteDb = 3.0;
    // If treble moves the level by less than 3 dB even at the top frequency, there is no bite to
    // mark.
    if (difference (kHighestHz) < kBiteDb)
        return -1.0;
    // If the curves are already 3 dB apart at 500 Hz, the marker sits at 500 and no lower
    // frequency is searched.
    if (difference (500.0) >= kBiteDb)
        return 500.0;

    // The difference grows with frequency above 500 Hz: bisect on a log scale for where it
    // reaches 3 dB. 40 halvings pin it far below a pixel.
    double lo = 500.0, hi = kHighestHz;
    for (int i = 0; i < 40; ++i)
    {
        // The midpoint is geometric, so each step halves the interval in octaves. For example, lo
        // 500 and hi 8000 give 2000.
        const double mid = std::sqrt (lo * hi);
        if (difference (mid) < kBiteDb)
            lo = mid;
        else
            hi = mid;
    }
    // The result is the geometric centre of the final bracket.
    return std::sqrt (lo * hi);
}

//==============================================================================
void ScopeView::setZoom (float z)
{
    // sanitiseZoom turns any value into one the grid can use. The grid and curves are rebuilt
    // because yForLevel depends on the zoom.
    zoomDb = sanitiseZoom (static_cast<double> (z));
    zoomButton.setButtonText (zoomCaption (zoomDb));
    rebuildGrid();
    rebuildCurvePaths();
    repaint();
}

void ScopeView::stepZoom (int direction) { setZoom (steppedZoom (zoomDb, direction)); }

void ScopeView::setMeterShowsInput (bool showInput)
{
    meterShowsInput = showInput;
    // Rebuilding the scale swaps the DRY/IN caption and its colour.
    rebuildMeterScale();
    repaint();
}

//==============================================================================
void ScopeView::timerCallback()
{
    // The meter work is skipped while the view is not on screen.
    if (isShowing())
        meterTick();
}

void ScopeView::meterTick()
{
    if (!meterSource)
        return;

    // The levels are kept whole so that mouseDown can jump the bar to the other source.
    levels = meterSource();
    const float source = meterShowsInput ? levels.inDb : levels.dryDb;
    const float output = levels.outDb;

    // One-pole smoothing: each tick moves kMeterSmoothing of the way toward the new reading.
    shownSource += (source - shownSource) * kMeterSmoothing;
    shownOutput += (output - shownOutput) * kMeterSmoothing;
    tickHold (source, holdSource, holdTicksSource);
    tickHold (output, holdOutput, holdTicksOutput);

    const auto text = getMatchText();
    // Values are compared after clamping to the scale, so changes beyond its ends cause no
    // repaint. A change above 0.05 dB in any of the four counts as movement.
    const std::array<float, 4> now { clampToMeter (shownSource), clampToMeter (shownOutput), clampToMeter (holdSource),
                                     clampToMeter (holdOutput) };
    bool moved = text != paintedMatchText;
    for (size_t i = 0; i < now.size(); ++i)
        moved = moved || std::abs (now[i] - paintedValues[i]) > 0.05f;

    if (moved)
    {
        // Only the two bars and, when it changed, the MATCH line below them: the column's scale,
        // captions and PIN stay as they are.
        const int w = getWidth(), h = getHeight();
        // These are the bars' left edges, the same ones paintMeters uses. The trough is widened 2
        // pixels to cover its outline.
        for (const int x : { w - 78, w - 36 })
            repaint (meterTrough (x, h).getSmallestIntegerContainer().expanded (2));
        if (text != paintedMatchText)
            repaint (w - kMeterColumnWidth, h - 18, kMeterColumnWidth, 18);
        paintedValues = now;
        paintedMatchText = text;
        // repaint only schedules the painting, so the glyphs rebuilt here are the ones that get
        // painted.
        rebuildMatchText();
    }

    // Help is checked on every tick, because the buttons' hover state changes without the view
    // seeing a mouse move.
    updateHelpText();
}

void ScopeView::followClock (juce::uint32 nowMs)
{
    constexpr double kTickMs = 1000.0 / 30.0;
    const double now = static_cast<double> (nowMs);
    if (!clockFollowed)
    {
        // The first call hands metering over from the timer for good; after that, meter ticks come
        // only from these calls.
        clockFollowed = true;
        stopTimer();
        nextMeterTickMs = now;
    }

    // After a stall (a modal loop, a suspended host) the meters pick up from now rather than
    // running the missed ticks in a burst; so does a millisecond counter that wrapped.
    if (now < nextMeterTickMs - kTickMs || now > nextMeterTickMs + 4.0 * kTickMs)
        nextMeterTickMs = now;

    // Whether the window is minimised costs a round trip to the X server: asked four times a
    // second, not for every tick.
    if (!showingKnown || now < showingAskedMs || now - showingAskedMs >= 250.0)
    {
        // The check for now below showingAskedMs catches a wrapped counter, which would otherwise
        // leave the cache stale.
        showingCached = isShowing();
        showingAskedMs = now;
        showingKnown = true;
    }

    // The resync above keeps now at most four tick lengths past the due time, so this loop runs at
    // most five ticks.
    while (now >= nextMeterTickMs)
    {
        if (showingCached)
            meterTick();
        nextMeterTickMs += kTickMs;
    }
}

juce::String ScopeView::chooseHelpText() const
{
    // The buttons track the mouse entering and leaving them; the view keeps the last position
    // it saw over itself (none once the mouse left it or went onto a button).
    if (flatButton.isOver())
        return kHelpFlat;
    if (pinButton.isOver())
        return kHelpPin;
    if (zoomButton.isOver())
        return kHelpZoom;

    if (!mouseInside)
        return {};
    if (dryInLabelArea.contains (lastMouse))
        return kHelpDryIn;
    if (meterArea.contains (lastMouse))
        return kHelpMeters;
    // This needs the 0 dB label to have been drawn; a label dropped beside FLAT leaves the area
    // empty.
    if (zeroDbLabelArea.contains (lastMouse))
        return valveType() != 0 ? kHelpZeroDb1957 : kHelpZeroDb1952;
    return {};
}

void ScopeView::updateHelpText()
{
    auto text = chooseHelpText();
    // Unchanged help costs nothing; only a change rebuilds the legend and repaints its band.
    if (text == helpText)
        return;
    helpText = std::move (text);
    rebuildLegend();
    repaint (legendBand());
}

//==============================================================================
void ScopeView::updateHover (int x)
{
    const int w = getWidth();
    // A column outside the plot, or no settings to compute from, clears the hover.
    if (x < kPlotLeft || x > w - kPlotRightInset || !settingsSource)
    {
        hoverX = -1;
        return;
    }

    hoverX = x;
    hoverHz = frequencyForColumn (x, w);
    // The readout follows the live settings, not the stored curves.
    circuit.setValveType (valveType());
    circuit.setControls (settingsSource());
    const double ohms = loadOhmsSource ? loadOhmsSource() : 0.0;
    // This takes the same path as the curves, including the amp table or load correction, so the
    // dot lands on the bold curve when settings are unchanged.
    hoverDb = responseDb (hoverHz, ohms);
    hoverLabel = hoverText (hoverHz, hoverDb);
}

juce::Rectangle<int> ScopeView::hoverStrip (int column) const
{
    // An empty rectangle for no column lets the union in mouseMove cover only the other strip.
    if (column < 0 || getHeight() <= kPlotHeightInset)
        return {};
    // The readout box reaches 118 pixels either side of the column, and the 130-pixel half-width
    // covers it.
    return { column - kStripHalfWidth, kPlotTop, 2 * kStripHalfWidth, getHeight() - kPlotHeightInset };
}

void ScopeView::mouseMove (const juce::MouseEvent& e)
{
    mouseInside = true;
    lastMouse = e.getPosition();
    const int old = hoverX;
    updateHover (e.x);
    // An unchanged column needs no repaint.
    if (hoverX == old)
        return;
    repaint (hoverStrip (old).getUnion (hoverStrip (hoverX)));
}

void ScopeView::mouseEnter (const juce::MouseEvent& e) { mouseMove (e); }
void ScopeView::mouseDrag (const juce::MouseEvent& e) { mouseMove (e); }

void ScopeView::mouseExit (const juce::MouseEvent&)
{
    mouseInside = false;
    // With no hover drawn there is nothing to erase.
    if (hoverX < 0)
        return;
    repaint (hoverStrip (hoverX));
    hoverX = -1;
}

void ScopeView::mouseDown (const juce::MouseEvent& e)
{
    // Only a press on the DRY/IN caption does anything.
    if (!dryInLabelArea.contains (e.getPosition()))
        return;

    meterShowsInput = !meterShowsInput;
    // The bar jumps to the new source rather than sliding over from the old one.
    const float v = meterShowsInput ? levels.inDb : levels.dryDb;
    shownSource = v;
    holdSource = v;
    // With zero ticks, the hold starts decaying on the next quieter reading.
    holdTicksSource = 0;
    if (onMeterSourceChanged)
        onMeterSourceChanged();
    rebuildMeterScale();
    repaint();
}

//==============================================================================
void ScopeView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Bounds are set before the rebuilds, because rebuildGrid reads FLAT's bounds to drop a
    // colliding label.
    zoomButton.setBounds (4, 4, 68, 20);
    pinButton.setBounds (w - 76, 4, 60, 20);
    flatButton.setBounds (4, h - 62, 46, 36);
    // A column means another frequency at another width; the next mouse move sets it again.
    hoverX = -1;

    rebuildGrid();
    rebuildMeterScale();
    rebuildCurvePaths();
    rebuildLegend();
    rebuildMatchText();
}

void ScopeView::rebuildGrid()
{
    const int w = getWidth();
    const int h = getHeight();
    gridLayer.clear();
    zeroDbLabelArea = {};
    if (w <= 0 || h <= 0)
        return;

    const float left = static_cast<float> (kPlotLeft);
    const float right = static_cast<float> (w - kPlotRightInset);
    const float top = static_cast<float> (kPlotTop);
    const float plotHeight = static_cast<float> (h - kPlotHeightInset);

    // One-pixel lines sit on whole pixels so they stay sharp at any integer display scale.
    const auto vertical = [&] (float x) { return juce::Rectangle<float> (std::floor (x), top, 1.0f, plotHeight); };
    const auto horizontal = [&] (float y, float thickness)
    {
        const float centre = std::floor (y) + 0.5f;
        return juce::Rectangle<float> (left, centre - thickness * 0.5f, right - left, thickness);
    };

    // Frequency grid: decades strong, 2x and 5x faint.
    struct FrequencyLine
    {
        int hz;
        bool decade;
    };
    std::vector<FrequencyLine> lines;
    // Lines go in at 1, 2 and 5 times each decade from 10 Hz, giving 10, 20, 50, 100 and so on; a
    // multiple above kHighestHz is left out.
    for (int d = 10; d <= 10000; d *= 10)
        for (int m : { 1, 2, 5 })
            if (d * m <= static_cast<int> (kHighestHz))
                lines.push_back ({ d * m, m == 1 });

    // Faint lines go into the draw list first, so the strong decade lines paint over them.
    for (const auto& l : lines)
        if (!l.decade)
            gridLayer.addRect (ScopeColours::grid, vertical (xForFrequency (l.hz, w)));
    for (const auto& l : lines)
        if (l.decade)
            gridLayer.addRect (ScopeColours::gridStrong, vertical (xForFrequency (l.hz, w)));

    for (const auto& l : lines)
    {
        const float x = xForFrequency (l.hz, w);
        gridLayer.addText (ScopeColours::label, plainFont, frequencyLabel (l.hz),
                           { x - 16.0f, static_cast<float> (h - 18), 32.0f, 14.0f }, juce::Justification::centred);
    }

    // Level grid: minor lines first (under), then the labelled ones, the 0 dB line strongest.
    const auto grid = levelGrid (zoomDb);
    for (float m : grid.minor)
        gridLayer.addRect (ScopeColours::grid.withAlpha (0.5f), horizontal (yForLevel (m, zoomDb, h), 1.0f));
    for (int v : grid.labelled)
        if (v != 0)
            gridLayer.addRect (ScopeColours::grid, horizontal (yForLevel (static_cast<float> (v), zoomDb, h), 1.0f));
    for (int v : grid.labelled)
        if (v == 0)
            gridLayer.addRect (ScopeColours::gridStrong, horizontal (yForLevel (0.0f, zoomDb, h), 1.4f));

    // A label that would run into FLAT (and the backdrop behind it) is left out; its line stays.
    // That happens only to the lowest one, in a window less than about 330 pixels high.
    const auto flatArea = flatButton.getBounds().expanded (3, 2);
    levelLabelAreas.clear();
    for (int v : grid.labelled)
    {
        const float y = yForLevel (static_cast<float> (v), zoomDb, h);
        // The box is 14 pixels high, centred on the line, and 32 pixels wide at the left margin,
        // with the text right-aligned.
        const juce::Rectangle<int> box (2, static_cast<int> (y) - 7, 32, 14);
        if (box.intersects (flatArea))
            continue;
        gridLayer.addText (ScopeColours::label, plainFont, levelLabel (v), box.toFloat(),
                           juce::Justification::centredRight);
        levelLabelAreas.push_back (box);
        if (v == 0)
            zeroDbLabelArea = box;
    }
}

void ScopeView::rebuildMeterScale()
{
    const int w = getWidth();
    const int h = getHeight();
    meterScaleLayer.clear();
    if (w <= 0 || h <= 0)
        return;

    // Scale lines run 66 pixels across both bars from w-81, and labels sit between the bars,
    // centred near w-48.
    const float lineLeft = static_cast<float> (w - 81);
    const float lineWidth = 66.0f;
    const auto line = [&] (float db)
    { return juce::Rectangle<float> (lineLeft, std::floor (meterY (db, h)), lineWidth, 1.0f); };
    const auto scaleFont = plainFont.withHeight (9.0f);
    std::vector<int> labelled;
    const auto addLabel = [&] (int db)
    {
        const juce::Rectangle<float> box (
            static_cast<float> (w - 58),
            static_cast<float> (static_cast<int> (meterY (static_cast<float> (db), h)) - 6), 20.0f, 12.0f);
        meterScaleLayer.addText (ScopeColours::label.withAlpha (0.7f), scaleFont, juce::String (db), box,
                                 juce::Justification::centred);
        labelled.push_back (db);
    };

    // Secondary lines get their labels only when the scale is tall enough to keep them apart.
    const bool tall = h - 34 > 281;
    for (int db : { 3, -3, -9, -15 })
    {
        meterScaleLayer.addRect (ScopeColours::tick, line (static_cast<float> (db)));
        if (tall)
            addLabel (db);
    }
    for (int db : { 6, 0, -6, -12, -18, -24, -30, -36, -42, -48 })
    {
        meterScaleLayer.addRect (db == 0 ? ScopeColours::gridStrong : ScopeColours::grid,
                                 line (static_cast<float> (db)));
        addLabel (db);
    }

    // The lines stop short of each label, so the figures between the bars read cleanly.
    for (int db : labelled)
    {
        // Each labelled level gets a gap the label's width plus 4, in the column's background
        // colour, painted over its line.
        const float textWidth = scaleFont.getStringWidthFloat (juce::String (db));
        const float y = std::floor (meterY (static_cast<float> (db), h));
        meterScaleLayer.addRect (ScopeColours::background.brighter (0.03f),
                                 { static_cast<float> (w - 48) - textWidth * 0.5f - 2.0f, y, textWidth + 4.0f, 1.0f });
    }

    // These areas are used only for hit tests in chooseHelpText and mouseDown.
    meterArea = { w - 78, 30, 60, h - 64 };
    dryInLabelArea = { w - 84, h - 31, 30, 14 };

    const auto captionFont = boldFont.withHeight (10.0f);
    meterScaleLayer.addText (meterShowsInput ? ScopeColours::trace : ScopeColours::label, captionFont,
                             meterShowsInput ? "IN" : "DRY", dryInLabelArea.toFloat(), juce::Justification::centred);
    meterScaleLayer.addText (ScopeColours::label, captionFont, "OUT",
                             { static_cast<float> (w - 42), static_cast<float> (h - 31), 30.0f, 14.0f },
                             juce::Justification::centred);
}

void ScopeView::rebuildCurvePaths()
{
    const int w = getWidth();
    const int h = getHeight();
    for (auto& p : curveOutlines)
        p.clear();
    ghostOutline.clear();
    if (w <= 0 || h <= 0)
        return;

    const auto makePath = [&] (const std::array<float, kNumPoints>& curve)
    {
        juce::Path p;
        p.preallocateSpace (3 * kNumPoints + 3);
        p.startNewSubPath (xForFrequency (frequencies[0], w), yForLevel (curve[0], zoomDb, h));
        for (size_t i = 1; i < curve.size(); ++i)
            p.lineTo (xForFrequency (frequencies[i], w), yForLevel (curve[i], zoomDb, h));
        return p;
    };

    const juce::PathStrokeType faint (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    const juce::PathStrokeType bold (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    // The outline slots differ from the curve slots: outlines 0 and 1 are bass alone and treble
    // alone, and 2 is the full curve, so paint draws the bold one last.
    faint.createStrokedPath (curveOutlines[0], makePath (curves[1]));
    faint.createStrokedPath (curveOutlines[1], makePath (curves[2]));
    bold.createStrokedPath (curveOutlines[2], makePath (curves[0]));

    const float dashes[] = { 6.0f, 5.0f };
    const juce::PathStrokeType dashed (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // The ghost is built from slot 3 whatever its age; it is only drawn while FLAT is on. The
    // dashes are 6 pixels on and 5 off.
    dashed.createDashedStroke (ghostOutline, makePath (curves[3]), dashes, 2);
}

void ScopeView::rebuildLegend()
{
    const auto& text = helpText.isNotEmpty() ? helpText : kDefaultLegend;
    legendGlyphs.clear();
    // A window 178 pixels wide or less gets no legend.
    const int width = getWidth() - 178;
    if (width <= 0)
        return;

    // The legend keeps to its band at the top of the plot (the strip a help change repaints), so
    // it never runs on down into the curves: in a narrow window its letters get smaller, down to
    // a floor, and a text that would still not fit there ends in an ellipsis. Its first line
    // starts where the full-size line does.
    const auto band = legendBand().toFloat();
    const float top = kLegendFirstBaseline - plainFont.withHeight (kLegendFontHeight).getAscent();
    // The sizes tried are 12.5, 12, 11.5, 11, 10.5 and 10, six in all. The first size whose
    // wrapped text ends inside the band is kept.
    for (float height = kLegendFontHeight; height >= kLegendSmallestFontHeight; height -= kLegendFontStep)
    {
        const auto font = plainFont.withHeight (height);
        legendGlyphs.clear();
        legendGlyphs.addJustifiedText (font, text, kLegendLeft, top + font.getAscent(), static_cast<float> (width),
                                       juce::Justification::left, 0.0f);
        if (legendGlyphs.getBoundingBox (0, -1, false).getBottom() <= band.getBottom())
            return;
    }

    const auto font = plainFont.withHeight (kLegendSmallestFontHeight);
    legendGlyphs.clear();
    // As a last resort the smallest font is used, with as many lines as fit in the band (at least
    // one) and the text curtailed at the end. There is no horizontal squeeze.
    legendGlyphs.addFittedText (font, text, kLegendLeft, top, static_cast<float> (width), band.getBottom() - top,
                                juce::Justification::topLeft,
                                std::max (1, static_cast<int> ((band.getBottom() - top) / font.getHeight())), 1.0f);
}

float ScopeView::trebleMarkerTop (float x) const
{
    const auto legend = getLegendBounds();
    // With a 2-pixel margin either side of the legend, a marker under it starts 4 pixels below its
    // last line, so the line never crosses the letters.
    const bool underLegend = !legend.isEmpty() && x >= legend.getX() - 2.0f && x <= legend.getRight() + 2.0f;
    return underLegend ? std::max (static_cast<float> (kPlotTop), legend.getBottom() + 4.0f)
                       : static_cast<float> (kPlotTop);
}

juce::String ScopeView::getLegendShown() const
{
    juce::String shown;
    // The result is read back from the glyphs, so a shrunk or curtailed legend shows in it as
    // drawn.
    for (const auto& glyph : legendGlyphs)
        shown << juce::String::charToString (glyph.getCharacter());
    return shown;
}

void ScopeView::rebuildMatchText()
{
    matchGlyphs.clear();
    const int w = getWidth();
    const int h = getHeight();
    const auto text = getMatchText();
    // The match line is curtailed to the meter column's width and centred in a 14-pixel row near
    // the bottom.
    matchGlyphs.addCurtailedLineOfText (plainFont.withHeight (10.0f), text, 0.0f, 0.0f,
                                        static_cast<float> (kMeterColumnWidth), true);
    matchGlyphs.justifyGlyphs (0, matchGlyphs.getNumGlyphs(), static_cast<float> (w - kMeterColumnWidth),
                               static_cast<float> (h - 16), static_cast<float> (kMeterColumnWidth), 14.0f,
                               juce::Justification::centred);
}

//==============================================================================
void ScopeView::paint (juce::Graphics& g)
{
    // The whole view is filled first; then each half is drawn only if the clip touches it.
    g.fillAll (ScopeColours::background);

    // The meter tick repaints only the meter column; the plot is skipped then.
    if (g.clipRegionIntersects ({ 0, 0, getWidth() - kMeterColumnWidth, getHeight() }))
        paintPlot (g);
    if (g.clipRegionIntersects ({ getWidth() - kMeterColumnWidth, 0, kMeterColumnWidth, getHeight() }))
        paintMeters (g);
}

void ScopeView::paintPlot (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    gridLayer.drawFills (g);
    gridLayer.drawTexts (g);

    // trebleBiteFrequency returns -1 for no bite, so no marker is drawn then.
    if (trebleBiteHz > 0.0)
    {
        const float x = xForFrequency (trebleBiteHz, w);
        const float bottom = static_cast<float> (h - kPlotBottomInset);
        g.setColour (ScopeColours::trebleMarker.withAlpha (0.35f));
        g.drawLine (x, trebleMarkerTop (x), x, bottom, 1.0f);
        g.setColour (ScopeColours::trebleMarker);
        g.fillEllipse (x - 4.0f, bottom - 4.0f, 8.0f, 8.0f);
        g.setFont (boldFont.withHeight (9.5f));
        g.drawText (trebleMarkerLabel (trebleBiteHz), juce::Rectangle<int> (static_cast<int> (x) - 24, h - 44, 48, 12),
                    juce::Justification::centred, true);
    }

    // Without model data there is nothing to draw a curve, a readout or the legend for.
    if (!circuit.isLoaded())
        return;

    {
        juce::Graphics::ScopedSaveState saved (g);
        // Curves are clipped to the plot, so levels beyond the zoom range don't spill into the
        // labels or the meter column.
        g.reduceClipRegion (kPlotLeft, kPlotTop, w - kPlotWidthInset, h - kPlotHeightInset);

        if (flatButton.getToggleState())
        {
            g.setColour (ScopeColours::ghost.withAlpha (0.55f));
            g.fillPath (ghostOutline);
        }

        // Keeps the grid and the ghost from showing through the FLAT caption.
        const auto fb = flatButton.getBounds();
        g.setColour (ScopeColours::background.withAlpha (0.82f));
        // The max(0) guards keep the backdrop size non-negative when FLAT has no size yet.
        g.fillRoundedRectangle (juce::Rectangle<int> (fb.getX() - 3, fb.getY() - 2, std::max (0, fb.getWidth() + 6),
                                                      std::max (0, fb.getHeight() + 4))
                                    .toFloat(),
                                3.0f);

        g.setColour (ScopeColours::trace.withAlpha (0.3f));
        g.fillPath (curveOutlines[0]);
        g.fillPath (curveOutlines[1]);
        g.setColour (ScopeColours::trace);
        g.fillPath (curveOutlines[2]);
    }

    paintHover (g);

    // A dark rim around the letters keeps the line readable where a curve runs through it.
    // The letters come from the glyph cache, so the offset copies cost little.
    g.setColour (ScopeColours::background.withAlpha (0.7f));
    // The four one-pixel offset copies form the rim, and the main pass goes on top of them.
    for (const auto& [dx, dy] : { std::pair { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0f, 1.0f }, { 0.0f, -1.0f } })
        legendGlyphs.draw (g, juce::AffineTransform::translation (dx, dy));
    g.setColour (ScopeColours::legend);
    legendGlyphs.draw (g);
}

void ScopeView::paintHover (juce::Graphics& g)
{
    if (hoverX < 0)
        return;

    const int w = getWidth();
    const int h = getHeight();
    const float yd = yForLevel (hoverDb, zoomDb, h);
    const float x = static_cast<float> (hoverX);

    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawLine (x, static_cast<float> (kPlotTop), x, static_cast<float> (h - kPlotBottomInset), 1.0f);
    // The dot appears only when the level falls within the plot; the vertical line always shows.
    if (yd >= static_cast<float> (kPlotTop) && yd <= static_cast<float> (h - kPlotBottomInset))
    {
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.fillEllipse (x - 5.0f, yd - 5.0f, 10.0f, 10.0f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (x - 2.5f, yd - 2.5f, 5.0f, 5.0f);
    }

    // The box sits right of the column unless it would run into the meters, and below the
    // legend band unless the point is low in the plot.
    const int bx = hoverX + 113 < w - kPlotRightInset ? hoverX + 10 : hoverX - 114;
    const int above = static_cast<int> (yd) - 24;
    // The box goes 24 pixels above the point, clamped between y 30 and h-40. For example, a point
    // at y 40 gives above 16, so the box sits at 30.
    const int by = above < 30 ? 30 : std::min (above, h - 40);
    g.setColour (ScopeColours::background.withAlpha (0.85f));
    g.fillRoundedRectangle (static_cast<float> (bx - 4), static_cast<float> (by), 112.0f, 16.0f, 3.0f);
    g.setColour (juce::Colours::white);
    g.setFont (boldFont.withHeight (11.0f));
    g.drawText (hoverLabel, juce::Rectangle<int> (bx, by, 104, 16), juce::Justification::centredLeft, true);
}

void ScopeView::paintMeters (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float left = static_cast<float> (w - kMeterColumnWidth);

    g.setColour (ScopeColours::background.brighter (0.03f));
    g.fillRect (left, 0.0f, static_cast<float> (kMeterColumnWidth), static_cast<float> (h));
    g.setColour (ScopeColours::grid);
    g.fillRect (left, 0.0f, 1.0f, static_cast<float> (h));

    meterScaleLayer.drawFills (g);

    // Bars rise from h-34, the same y that meterY gives for the bottom of the scale.
    const float bottom = static_cast<float> (h - 34);
    const auto drawBar = [&] (int x, float shown, float hold)
    {
        const auto trough = meterTrough (x, h);
        g.setColour (ScopeColours::background.brighter (0.08f));
        g.fillRect (trough);
        const float ys = meterY (shown, h);
        // A level at the bottom of the scale gives no fill.
        if (bottom > ys)
        {
            g.setColour (ScopeColours::trace.withAlpha (0.85f));
            g.fillRect (static_cast<float> (x), ys, 18.0f, bottom - ys);
        }
        const float yh = std::floor (meterY (hold, h)) + 0.5f; // a sharp line on a whole pixel row
        g.setColour (ScopeColours::trace.brighter (0.4f));
        g.drawLine (static_cast<float> (x), yh, static_cast<float> (x + 18), yh, 1.4f);
        g.setColour (ScopeColours::grid);
        g.drawRect (trough, 1.0f);
    };
    drawBar (w - 78, shownSource, holdSource);
    drawBar (w - 36, shownOutput, holdOutput);

    meterScaleLayer.drawTexts (g);

    // The colour follows levels.matchOn from the last meter tick.
    g.setColour (levels.matchOn ? ScopeColours::trace : ScopeColours::label.withAlpha (0.5f));
    matchGlyphs.draw (g);
}
