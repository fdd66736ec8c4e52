#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// The scope's arithmetic, free of any component: the frequency axis, where a frequency or a level
// lands in the plot, the level grid for a zoom, the texts the scope shows and the loudspeaker
// network that LOAD puts behind the tone stage. Tests call these directly.
namespace ScopeMath
{
//==============================================================================
// Frequency axis: 150 points spaced evenly on a log axis from 10 Hz to 20 kHz.
constexpr int kNumPoints = 150;
constexpr double kLowestHz = 10.0;
constexpr double kHighestHz = 20000.0;
constexpr double kLogSpan = 7.600902459542082; // ln (20000 / 10)

std::array<double, kNumPoints> makeFrequencies() noexcept;

//==============================================================================
// Plot geometry in view pixels: the plot spans x = 40 .. W - 104 and y = 12 .. H - 22. The 104
// pixels on the right hold the meter column; the 22 at the bottom the frequency labels.
constexpr int kPlotLeft = 40;
constexpr int kPlotRightInset = 104;
constexpr int kPlotTop = 12;
constexpr int kPlotBottomInset = 22;
constexpr int kPlotWidthInset = kPlotLeft + kPlotRightInset;  // 144
constexpr int kPlotHeightInset = kPlotTop + kPlotBottomInset; // 34

float xForFrequency (double hz, int viewWidth) noexcept;
// +zoomDb lands on the top edge, -zoomDb on the bottom; levels far outside are held three plot
// heights above or four below, so a path stays finite and the clip cuts it off.
float yForLevel (float db, float zoomDb, int viewHeight) noexcept;
// The frequency under a plot column (10 Hz at the left edge, 20 kHz at the right).
double frequencyForColumn (int x, int viewWidth) noexcept;

//==============================================================================
// Vertical zoom: the ring the ZOOM button steps through, and what a stored or requested zoom
// may be. Anything else (0, negative, not a number, absurdly large) would divide by zero or ask
// the grid for millions of lines, so it falls back to the default.
constexpr std::array<float, 4> kZoomRing { 24.0f, 12.0f, 6.0f, 3.0f };
constexpr float kDefaultZoomDb = 6.0f;
constexpr float kMinZoomDb = 1.0f;
constexpr float kMaxZoomDb = 48.0f;

float sanitiseZoom (double zoomDb) noexcept;
// The ring value after `direction` steps from zoomDb; a zoom not in the ring counts as its first.
float steppedZoom (float zoomDb, int direction) noexcept;
juce::String zoomCaption (float zoomDb); // "±6 dB"

struct LevelGrid
{
    float labelStep = 1.0f;
    std::vector<int> labelled; // levels with a line and a label, dB
    std::vector<float> minor;  // unlabelled lines halfway between, dB
};
LevelGrid levelGrid (float zoomDb);

//==============================================================================
// Texts.
juce::String frequencyLabel (int hz);                 // "500", "2k"
juce::String levelLabel (int db);                     // "+6", "0", "-6"
juce::String trebleMarkerLabel (double hz);           // "2.4k", "730"
juce::String hoverText (double hz, float db);         // "1.25 kHz   +3.4 dB"
juce::String matchText (bool matchOn, float matchDb); // "MATCH +2.5", "MATCH OFF"

//==============================================================================
// The loudspeaker network LOAD puts on the amplifier, driven from `ohms` in series with 0.1 mH:
// |ZL| / |Zs + ZL| at hz. The scope shows it relative to 1 kHz, where the engine normalises.
double loadNetworkRatio (double hz, double ohms) noexcept;
// The amplitude factor of the LOAD correction at hz; 1 when ohms is not above 0 (also NaN).
double loadCorrection (double hz, double ohms) noexcept;

//==============================================================================
// The tone circuit's valve type for the Circuit parameter's raw value:
// "1952" -> 0, "1957" -> 2 (triode), "1957 ALT" -> 1 (pentode with the 1957 network).
int valveTypeForCircuit (float circuitRawValue) noexcept;
} // namespace ScopeMath
