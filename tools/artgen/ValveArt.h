#pragma once

#include <juce_graphics/juce_graphics.h>

// The valve bay in the upper middle of the faceplate: a window in the plate through which the two
// valves of the chosen circuit are seen standing on the chassis, and the light they give off.
//
// Circuits: 0 "1952" and 2 "1957 ALT" run the pentode (a tall valve on a moulded octal base),
// 1 "1957" the miniature twin triode (a short all-glass valve on a ceramic socket).
namespace artgen
{
enum class ValveKind
{
    pentode,
    triode,
};

ValveKind valveKindFor (int circuit) noexcept;

// The window's outline on the faceplate.
juce::Rectangle<float> valveBayWindow() noexcept;

// Draws the bay with the circuit's valves cold (the heaters barely warm), inside the window.
void drawValveBay (juce::Image& face, int circuit);

// Draws the window's frame on the faceplate around the bay.
void drawValveBayFrame (juce::Graphics& g);

// The light that one valve (side 0 left, 1 right) adds to the face at glow level 1 (a warm
// filament glow) or 2 (hot, bright), as premultiplied colour to be added; face-sized, with light
// only in the upper rows around that valve.
juce::Image valveLight (int circuit, int side, int level);
} // namespace artgen
