#include "EditorArt.h"

namespace EditorArt
{
const std::array<CircuitSet, numCircuits>& circuitSets()
{
    // The 1952 overlay ("_T46_overlay_year1_1952_png") is embedded but nearly transparent: the
    // background already shows that circuit, so it is never drawn.
    static const std::array<CircuitSet, numCircuits> sets { {
        { nullptr, "_T46_valve_year1_1952_L_glow1_png", "_T46_valve_year1_1952_L_glow2_png",
          "_T46_valve_year1_1952_R_glow1_png", "_T46_valve_year1_1952_R_glow2_png" },
        { "_T46_overlay_year2_1957_png", "_T46_valve_year2_1957_L_glow1_png", "_T46_valve_year2_1957_L_glow2_png",
          "_T46_valve_year2_1957_R_glow1_png", "_T46_valve_year2_1957_R_glow2_png" },
        { "_T46_overlay_year3_1957a_png", "_T46_valve_year3_1957a_L_glow1_png", "_T46_valve_year3_1957a_L_glow2_png",
          "_T46_valve_year3_1957a_R_glow1_png", "_T46_valve_year3_1957a_R_glow2_png" },
    } };
    return sets;
}

int setIndexFor (int circuitIndex) noexcept { return juce::jlimit (0, numCircuits - 1, circuitIndex); }
} // namespace EditorArt
