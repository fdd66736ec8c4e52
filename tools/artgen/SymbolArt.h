#pragma once

#include <juce_graphics/juce_graphics.h>

// The small pieces of art beside the faceplate: the SHELF-type symbols under the SHELF knob and
// the product logo of the About window.
namespace artgen
{
// 147 x 40: frame 0 (top) the 1952 shelf network, frame 1 the 1957 one; engraved like the face's
// lettering, on transparency, so the window can draw either over the background.
juce::Image drawShelfSymbols();

// One frame of those, 147 x 20: the 1952 network's (false) or the 1957 one's (true).
juce::Image drawShelfSymbol (bool later);

// 348 x 400 on transparency. The About window stretches it into a square, so it is drawn narrowed
// by 348/400 and looks right once stretched.
juce::Image drawLogo();
} // namespace artgen
