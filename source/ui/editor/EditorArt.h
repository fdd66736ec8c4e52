#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The window's images, by embedded resource name, loaded through the process's art store
// (ui/art/ArtCache). A missing or undecodable image comes back invalid and the painter skips it,
// so the window still works with part of its art.
namespace EditorArt
{
inline constexpr const char* background = "_T46_background";               // 1818 x 990, stored in bands
inline constexpr const char* shelfSymbol = "T46_symbol_shelf_type_2f_png"; // 147 x 40, two frames stacked
inline constexpr int shelfSymbolFrames = 2;

// What changes on the upper face with the circuit: an overlay over the background's upper
// 512 rows (none for 1952, which the background shows) and the two glow levels of each valve.
struct CircuitSet
{
    const char* overlay; // nullptr: nothing drawn
    const char* leftGlow1;
    const char* leftGlow2;
    const char* rightGlow1;
    const char* rightGlow2;
};

inline constexpr int numCircuits = 3;

// Index 0 "1952", 1 "1957", 2 "1957 ALT".
const std::array<CircuitSet, numCircuits>& circuitSets();

// The set for a circuit index: 0 at or below 0, 2 at or above 2.
int setIndexFor (int circuitIndex) noexcept;
} // namespace EditorArt
