#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where everything sits on the face, as data. Two unit systems place things inside the content
// area (the largest centred 909:495 rectangle of the window): design units, 909 x 495, and art
// units, 1818 x 990 (the background image's pixels). A placed position is the content area's
// corner plus the scaled value truncated toward zero; a placed size is the scaled value truncated.
namespace EditorLayout
{
struct Box
{
    float x, y, w, h;
};

// Scales of one layout pass, in single precision.
struct Frame
{
    explicit Frame (juce::Rectangle<int> contentArea) noexcept;

    juce::Rectangle<int> design (Box b) const noexcept; // b in design units
    juce::Rectangle<int> art (Box b) const noexcept;    // b in art units
    // Fractional rectangles for drawing (no truncation).
    juce::Rectangle<float> designF (Box b) const noexcept;
    juce::Rectangle<float> artF (Box b) const noexcept;

    int x0, y0, width, height;
    float designX, designY; // pixels per design unit
    float artX, artY;       // pixels per art unit
};

//==============================================================================
// The header row: controls centred on a line that depends on whether the preset bar is there.
enum class HeaderControl
{
    abStrip,
    bypass,
    circuit,
    channelMode,
    isol,
    load,
    amp,
    match,
    scope
};

struct HeaderSlot
{
    HeaderControl control;
    int k;     // the control's design x is (r - k) / 2
    int width; // design units
};

constexpr int kHeaderRightWithBar = 1616;
constexpr int kHeaderRightWithoutBar = 1148;
constexpr float kHeaderY = 5.0f;
constexpr float kHeaderHeight = 21.0f;

inline constexpr std::array<HeaderSlot, 9> kHeader { {
    { HeaderControl::abStrip, 1132, 96 },
    { HeaderControl::bypass, 930, 57 },
    { HeaderControl::circuit, 796, 66 },
    { HeaderControl::channelMode, 652, 65 },
    { HeaderControl::isol, 510, 54 },
    { HeaderControl::load, 382, 72 },
    { HeaderControl::amp, 226, 44 },
    { HeaderControl::match, 126, 57 },
    { HeaderControl::scope, 0, 54 },
} };

// The header control's bounds; the x is computed as (r - k) x 0.5 design units.
juce::Rectangle<int> headerBounds (const Frame&, const HeaderSlot&, bool withBar) noexcept;

inline constexpr Box kPresetBar { 8.0f, 5.0f, 226.0f, 21.0f };
inline constexpr Box kMenuButton { 877.0f, 5.0f, 24.0f, 21.0f };
inline constexpr Box kMidiLearnButton { 877.0f, 31.0f, 24.0f, 21.0f };
inline constexpr Box kValveAreaLeft { 325.0f, 45.0f, 90.0f, 185.0f };
inline constexpr Box kValveAreaRight { 425.0f, 47.5f, 90.0f, 185.0f };
inline constexpr Box kInputLamp { 737.0f, 342.5f, 10.0f, 10.0f };
inline constexpr Box kBrowser { 8.0f, 32.0f, 720.0f, 368.0f };
// Height of the header band, design units.
constexpr float kHeaderBandHeight = 31.0f;

//==============================================================================
// The knobs and the power switch, in art units: bounds, and the size of the drawn image.
enum class FaceControl
{
    bass,
    treble,
    shelf,
    source,
    input,
    output,
    inOut
};

struct FaceSlot
{
    FaceControl control;
    Box bounds;
    float imageWidth, imageHeight;
};

inline constexpr std::array<FaceSlot, 7> kFace { {
    { FaceControl::bass, { 110.0f, 719.0f, 123.0f, 159.0f }, 123.0f, 123.0f },
    { FaceControl::treble, { 324.0f, 718.0f, 123.0f, 160.0f }, 123.0f, 124.0f },
    { FaceControl::shelf, { 544.0f, 695.0f, 156.0f, 193.0f }, 156.0f, 157.0f },
    { FaceControl::source, { 1016.0f, 665.0f, 213.0f, 249.0f }, 213.0f, 213.0f },
    { FaceControl::input, { 1371.0f, 719.0f, 123.0f, 159.0f }, 123.0f, 123.0f },
    { FaceControl::output, { 1582.0f, 718.0f, 123.0f, 160.0f }, 123.0f, 124.0f },
    { FaceControl::inOut, { 763.0f, 665.0f, 158.0f, 262.0f }, 158.0f, 262.0f },
} };

// Art units of the painted parts.
inline constexpr Box kShelfSymbol { 548.0f, 870.0f, 147.0f, 20.0f };
inline constexpr Box kStatusStrip { 107.0f, 923.0f, 1604.0f, 56.0f };
// The valves' band: the upper 512 of the art's 990 rows, where the overlays and glows lie.
constexpr int kValveBandArtHeight = 512;
} // namespace EditorLayout
