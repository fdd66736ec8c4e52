#pragma once

#include "ArtText.h"

#include <juce_graphics/juce_graphics.h>

// The faceplate: enamelled steel with the product's branding, the engraved scales and titles of
// every control, the sockets of the lamps, the valve bay and the circuit plate.
namespace artgen
{
// The whole face (1818 x 990, opaque) as it looks with the given circuit (0 "1952", 1 "1957",
// 2 "1957 ALT") and cold valves. Only the valve bay and the circuit plate differ between circuits,
// and both lie in the upper 512 rows.
juce::Image renderFace (int circuit);

// Every line of lettering the window shows on the face with that circuit, in art pixels: the
// faceplate's, the valve bay's and the circuit plate's, and the SHELF-type symbol's in its place.
std::vector<Lettering> faceLettering (int circuit);
} // namespace artgen
