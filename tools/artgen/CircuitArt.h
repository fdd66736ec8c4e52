#pragma once

#include <juce_graphics/juce_graphics.h>

// The circuit-dependent layers of the face, made from whole-face renders so that they line up
// with the background pixel for pixel:
//  - an overlay is opaque exactly where the circuit's face differs from the 1952 face (the
//    background), and transparent elsewhere;
//  - a glow is the layer that, alpha-composited over the circuit's face, turns it into the face
//    with that valve lit; glow 2 is made over the face already lit by glow 1, as the window draws
//    glow 2 over glow 1.
namespace artgen
{
// The face of a circuit (0..2), rendered once per process and shared.
const juce::Image& circuitFace (int circuit);

// 1818 x 512; the 1952 overlay is fully transparent.
juce::Image circuitOverlay (int circuit);

// side 0: 854 x 512 (left valve), side 1: 1818 x 512 (right valve); level 1 or 2.
juce::Image valveGlow (int circuit, int side, int level);
} // namespace artgen
