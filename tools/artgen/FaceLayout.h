#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the window puts things on the faceplate, in art pixels (the background is 1818 x 990 and
// the window scales it as a whole). The faceplate's engraving, sockets and valve bay are drawn
// around these places so the live controls land on them.
namespace artgen::face
{
constexpr int kWidth = 1818;
constexpr int kHeight = 990;
constexpr int kUpperRows = 512;      // rows the circuit overlays and the valve glows cover
constexpr int kLeftGlowWidth = 854;  // columns the left valve's glows cover
constexpr float kHeaderRows = 62.0f; // the window paints its header band over these rows

// The image rectangle of each knob (the filmstrip frame); the knob's skirt has a radius of 0.445
// of the smaller side, as the knob painter draws it.
struct KnobPlace
{
    const char* title;
    juce::Rectangle<float> image;

    juce::Point<float> centre() const noexcept { return image.getCentre(); }
    float skirtRadius() const noexcept { return 0.445f * juce::jmin (image.getWidth(), image.getHeight()); }
};

inline const KnobPlace kBass { "BASS", { 110.0f, 719.0f, 123.0f, 123.0f } };
inline const KnobPlace kTreble { "TREBLE", { 324.0f, 718.0f, 123.0f, 124.0f } };
inline const KnobPlace kShelf { "SHELF", { 544.0f, 695.0f, 156.0f, 157.0f } };
inline const KnobPlace kSource { "SOURCE", { 1016.0f, 665.0f, 213.0f, 213.0f } };
inline const KnobPlace kInput { "INPUT", { 1371.0f, 719.0f, 123.0f, 123.0f } };
inline const KnobPlace kOutput { "OUTPUT", { 1582.0f, 718.0f, 123.0f, 124.0f } };

// The IN/OUT switch frame; its lamp and toggle sit at these fractions of the frame height.
inline const juce::Rectangle<float> kPowerSwitch { 763.0f, 665.0f, 158.0f, 262.0f };
constexpr float kPowerLampY = 0.235f, kPowerToggleY = 0.665f;

inline const juce::Rectangle<float> kValveAreaLeft { 650.0f, 90.0f, 180.0f, 370.0f };
inline const juce::Rectangle<float> kValveAreaRight { 850.0f, 95.0f, 180.0f, 370.0f };
inline const juce::Rectangle<float> kShelfSymbol { 548.0f, 870.0f, 147.0f, 20.0f };
inline const juce::Rectangle<float> kStatusStrip { 107.0f, 923.0f, 1604.0f, 56.0f };
inline const juce::Rectangle<float> kInputLamp { 1474.0f, 685.0f, 20.0f, 20.0f };
inline const juce::Rectangle<float> kMidiLearnButton { 1754.0f, 62.0f, 48.0f, 42.0f };
} // namespace artgen::face
