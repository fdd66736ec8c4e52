#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ScopeMath.h"
#include "engine/ToneCircuit.h"

#include <array>
#include <functional>
#include <vector>

// The scope's own colours; the rest of the window uses the shared palette.
namespace ScopeColours
{
inline const juce::Colour background { 0xff101210 };   // window and view, backdrops
inline const juce::Colour grid { 0xff232823 };         // minor grid lines, outlines
inline const juce::Colour gridStrong { 0xff3a423a };   // decade lines, 0 dB lines
inline const juce::Colour tick { 0xff333b33 };         // secondary meter scale lines
inline const juce::Colour trace { 0xff7fd88f };        // curves, meter bars, active labels
inline const juce::Colour ghost { 0xff8a8a90 };        // FLAT ghost curve
inline const juce::Colour label { 0xff6f7a6f };        // scale labels, captions
inline const juce::Colour legend { 0xffd9b36a };       // legend and help line
inline const juce::Colour trebleMarker { 0xffe2564a }; // the red dot only
} // namespace ScopeColours

// What the meter hook reports: RMS levels per block in dB (-100 = silence or stale) and MATCH.
struct ScopeMeterLevels
{
    float dryDb = -100.0f; // raw input
    float inDb = -100.0f;  // after the INPUT gain: what drives the valve
    float outDb = -100.0f; // output
    float matchDb = -100.0f;
    bool matchOn = false;
};

// The content of the floating scope window: the tone stage's exact frequency response (bold for
// the current settings, faint for BASS and TREBLE alone, a dashed FLAT ghost with both at zero, a
// red dot where TREBLE starts to act), two RMS meters with peak hold and the MATCH readout.
//
// It learns everything about the processor through the hooks below, which its owner fills in;
// with empty hooks it draws its grid and idle meters. The curves are computed on its own
// ToneCircuit copy when refreshCurves is called, and every path and text layout that painting
// needs is rebuilt when its inputs change, so paint only draws. Message thread only.
class ScopeView : public juce::Component, public juce::Timer
{
public:
    // A text button that reports a right click (press and release over it) through onRightClick
    // instead of clicking.
    class CycleTextButton : public juce::TextButton
    {
    public:
        CycleTextButton() = default;
        ~CycleTextButton() override = default;

        std::function<void()> onRightClick;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        bool rightButtonDown = false;
    };

    // Caption above a centred tick box (FLAT sits in the plot's lower-left corner).
    class StackedToggleLNF : public juce::LookAndFeel_V4
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    // The framework's standard look for PIN and ZOOM, with the captions set in the product's
    // typeface (the framework would take the system's default one).
    class ButtonLNF : public juce::LookAndFeel_V4
    {
    public:
        ButtonLNF();
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    ScopeView();
    ~ScopeView() override;

    //==============================================================================
    // Curve hooks.
    std::function<ModelSettings()> settingsSource; // controls the curves are drawn for
    std::function<double()> loadOhmsSource;        // LOAD impedance, ohms; 0 = LOAD OFF
    std::function<bool()> ampActiveSource;         // the amplifier-and-speaker table applies
    std::function<int()> loadStepSource;           // LOAD step 0..5
    std::function<bool()> ampTableSelector;        // use the high-rate response table
    std::function<double (int step, double hz, bool table)> ampResponseSource; // linear factor
    std::function<int()> valveTypeSource;                                      // ToneCircuit valve type

    juce::ToggleButton flatButton { "FLAT" };
    juce::ToggleButton pinButton { "PIN" };
    CycleTextButton zoomButton;

    std::function<ScopeMeterLevels()> meterSource;
    std::function<void()> onMeterSourceChanged;

    //==============================================================================
    // Model constants (45 values) or null to clear them; refreshes the curves.
    void setModelConstants (const double* constants);
    // Recomputes the red dot and the curves from the hooks and repaints; nothing without
    // settingsSource.
    void refreshCurves();

    void setZoom (float zoomDb);   // out-of-range values fall back to 6 dB
    void stepZoom (int direction); // through 24, 12, 6, 3 dB
    float getZoomDb() const noexcept { return zoomDb; }

    bool isMeterShowingInput() const noexcept { return meterShowsInput; }
    void setMeterShowsInput (bool showInput); // repaints; does not call onMeterSourceChanged

    //==============================================================================
    // Read-outs for the owner and the tests.
    const std::array<double, ScopeMath::kNumPoints>& getFrequencies() const noexcept { return frequencies; }
    const std::array<float, ScopeMath::kNumPoints>& getCurve (int index) const noexcept
    {
        return curves[(size_t)index];
    }
    double getTrebleBiteHz() const noexcept { return trebleBiteHz; }
    bool hasModelConstants() const noexcept { return circuit.isLoaded(); }
    const juce::String& getHelpText() const noexcept { return helpText; }
    juce::String getMatchText() const { return ScopeMath::matchText (levels.matchOn, levels.matchDb); }
    int getHoverX() const noexcept { return hoverX; }
    double getHoverHz() const noexcept { return hoverHz; }
    float getHoverDb() const noexcept { return hoverDb; }
    juce::Rectangle<int> getDryInLabelArea() const noexcept { return dryInLabelArea; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
    juce::Rectangle<int> getZeroDbLabelArea() const noexcept { return zeroDbLabelArea; }
    // Where the legend line's letters are, and the letters it shows (for the layout tests).
    juce::Rectangle<float> getLegendBounds() const { return legendGlyphs.getBoundingBox (0, -1, false); }
    // Where the treble marker's line starts at x: at the plot's top, or below the legend where the
    // line would cross its letters.
    float trebleMarkerTop (float x) const;
    juce::String getLegendShown() const;
    // The boxes of the level labels the grid shows.
    const std::vector<juce::Rectangle<int>>& getLevelLabelAreas() const noexcept { return levelLabelAreas; }
    // The band at the top of the plot the legend keeps to; a help change repaints it.
    juce::Rectangle<int> legendBand() const noexcept { return { 78, 8, std::max (0, getWidth() - 174), 52 }; }

    struct MeterState
    {
        float shownSource, shownOutput, holdSource, holdOutput;
        int holdTicksSource, holdTicksOutput;
    };
    MeterState getMeterState() const noexcept
    {
        return { shownSource, shownOutput, holdSource, holdOutput, holdTicksSource, holdTicksOutput };
    }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // The 30 Hz meter tick: levels, smoothing, peak hold, MATCH text and the help line.
    void timerCallback() override;

    // An owner that already wakes periodically (the window's poll) drives the meters instead of
    // the view's own timer: the first call stops that timer, and each call runs one meter tick for
    // every 1/30 s that has passed since the last, so the meters move as they would on their own
    // timer while the host is woken once per period instead of twice.
    void followClock (juce::uint32 nowMs);

    // Meter ballistics per 33 ms tick: the bar moves this fraction of the way to the level; the
    // peak line holds for kHoldTicks, then falls this fraction of the remaining gap per tick.
    static constexpr float kMeterSmoothing = 0.10516071f;
    static constexpr int kHoldTicks = 45;
    static constexpr float kHoldRelease = 0.35f;
    static constexpr float kMeterTopDb = 6.0f;
    static constexpr float kMeterBottomDb = -48.0f;
    static constexpr int kMeterColumnWidth = 92;

private:
    // Rectangles and text layouts in the colours they are drawn in, built when their inputs
    // change and replayed by paint.
    struct DrawList
    {
        struct Fill
        {
            juce::Colour colour;
            juce::RectangleList<float> rects;
        };
        struct Text
        {
            juce::Colour colour;
            juce::GlyphArrangement glyphs;
        };
        std::vector<Fill> fills;
        std::vector<Text> texts;

        void clear();
        void addRect (juce::Colour, juce::Rectangle<float>);
        void addText (juce::Colour, const juce::Font&, const juce::String&, juce::Rectangle<float>,
                      juce::Justification);
        void drawFills (juce::Graphics&) const;
        void drawTexts (juce::Graphics&) const;
    };

    // One tick of the meters, the MATCH text and the help line, the view being on the screen.
    void meterTick();
    void computeCurve (const ModelSettings& s, std::array<float, ScopeMath::kNumPoints>& out);
    float responseDb (double hz, double ohms);
    double trebleBiteFrequency (const ModelSettings& s);
    int valveType() const;
    void updateHover (int x);
    void updateHelpText();
    juce::String chooseHelpText() const;
    void paintPlot (juce::Graphics&);
    void paintMeters (juce::Graphics&);
    // A meter's trough (bar, peak line and outline stay inside it, give or take the outline's
    // anti-aliasing) for a bar at x in a view h high.
    static juce::Rectangle<float> meterTrough (int x, int h)
    {
        return { static_cast<float> (x), 30.0f, 18.0f, static_cast<float> (h - 64) };
    }
    void paintHover (juce::Graphics&);
    juce::Rectangle<int> hoverStrip (int column) const;

    void rebuildCurvePaths();
    void rebuildGrid();
    void rebuildMeterScale();
    void rebuildLegend();
    void rebuildMatchText();

    ButtonLNF buttonLook;
    StackedToggleLNF stackedLook;

    ToneCircuit circuit;
    double trebleBiteHz = -1.0;
    const std::array<double, ScopeMath::kNumPoints> frequencies = ScopeMath::makeFrequencies();
    // 0 current settings, 1 TREBLE at 0 (BASS alone), 2 BASS at 0 (TREBLE alone), 3 both at 0.
    std::array<std::array<float, ScopeMath::kNumPoints>, 4> curves {};
    float zoomDb = ScopeMath::kDefaultZoomDb;

    int hoverX = -1;
    double hoverHz = 0.0;
    float hoverDb = 0.0f;
    juce::String hoverLabel;

    juce::String helpText;
    bool mouseInside = false;   // the mouse is over the view itself (not over one of its buttons)
    juce::Point<int> lastMouse; // its last position there

    bool meterShowsInput = false;
    float shownSource = -100.0f, shownOutput = -100.0f;
    float holdSource = -100.0f, holdOutput = -100.0f;
    int holdTicksSource = 0, holdTicksOutput = 0;
    ScopeMeterLevels levels;
    std::array<float, 4> paintedValues { 1e9f, 1e9f, 1e9f, 1e9f };
    bool clockFollowed = false; // the owner's clock drives the meters
    double nextMeterTickMs = 0.0;
    bool showingKnown = false, showingCached = false;
    double showingAskedMs = 0.0;
    juce::String paintedMatchText;

    juce::Rectangle<int> dryInLabelArea, zeroDbLabelArea, meterArea;
    std::vector<juce::Rectangle<int>> levelLabelAreas;

    // Painting caches.
    std::array<juce::Path, 3> curveOutlines; // stroked curves 1, 2 (faint) and 0 (bold)
    juce::Path ghostOutline;                 // dashed stroke of curve 3
    DrawList gridLayer, meterScaleLayer;
    juce::GlyphArrangement legendGlyphs, matchGlyphs;
    juce::Font plainFont, boldFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeView)
};
