#pragma once

// Every image the window draws, named once. Each row is
//
//     ART (resource, width, height, frames, painter)
//
//   resource  the embedded resource's identifier (BinaryData::resource); the PNG file that
//             tools/artgen writes and the build embeds is the same name with its final "_png"
//             turned into ".png" ("_T46_background_png" <- "_T46_background.png")
//   width     image width in pixels
//   height    image height in pixels; a filmstrip stacks its frames top to bottom, so its frame
//             height is height / frames
//   frames    frame count (1 for a still image)
//   painter   the tools/artgen function that draws it (artgen::painters::painter)
//
// Three readers expand this one list: tools/artgen (what to draw), cmake/Resources.cmake (what to
// embed; it reads the rows with a regular expression, so keep one ART (...) per line) and
// ControlArt (the run-time lookup). Nothing else lists the images.
//
// The glow images are drawn over the background and the circuit overlay at the window's glow
// opacities; the left glows cover only the left part of the face (854 of 1818 pixels).

#define T46_ART_MANIFEST(ART)                                                                                          \
    ART (T46_knob_small1_141f_png, 123, 17343, 141, knobSmall1)                                                        \
    ART (T46_knob_small2_141f_png, 123, 17484, 141, knobSmall2)                                                        \
    ART (T46_knob_mid_141f_png, 156, 22137, 141, knobMid)                                                              \
    ART (T46_knob_big_141f_png, 213, 30033, 141, knobBig)                                                              \
    ART (T46_knob_small3_141f_png, 123, 17343, 141, knobSmall3)                                                        \
    ART (T46_knob_small4_141f_png, 123, 17484, 141, knobSmall4)                                                        \
    ART (T46_button_power_2f_png, 158, 524, 2, powerSwitch)                                                            \
    ART (_T46_background_png, 1818, 990, 1, background)                                                                \
    ART (_T46_overlay_year1_1952_png, 1818, 512, 1, overlay1952)                                                       \
    ART (_T46_overlay_year2_1957_png, 1818, 512, 1, overlay1957)                                                       \
    ART (_T46_overlay_year3_1957a_png, 1818, 512, 1, overlay1957Alt)                                                   \
    ART (_T46_valve_year1_1952_L_glow1_png, 854, 512, 1, glow1952Left1)                                                \
    ART (_T46_valve_year1_1952_L_glow2_png, 854, 512, 1, glow1952Left2)                                                \
    ART (_T46_valve_year1_1952_R_glow1_png, 1818, 512, 1, glow1952Right1)                                              \
    ART (_T46_valve_year1_1952_R_glow2_png, 1818, 512, 1, glow1952Right2)                                              \
    ART (_T46_valve_year2_1957_L_glow1_png, 854, 512, 1, glow1957Left1)                                                \
    ART (_T46_valve_year2_1957_L_glow2_png, 854, 512, 1, glow1957Left2)                                                \
    ART (_T46_valve_year2_1957_R_glow1_png, 1818, 512, 1, glow1957Right1)                                              \
    ART (_T46_valve_year2_1957_R_glow2_png, 1818, 512, 1, glow1957Right2)                                              \
    ART (_T46_valve_year3_1957a_L_glow1_png, 854, 512, 1, glow1957AltLeft1)                                            \
    ART (_T46_valve_year3_1957a_L_glow2_png, 854, 512, 1, glow1957AltLeft2)                                            \
    ART (_T46_valve_year3_1957a_R_glow1_png, 1818, 512, 1, glow1957AltRight1)                                          \
    ART (_T46_valve_year3_1957a_R_glow2_png, 1818, 512, 1, glow1957AltRight2)                                          \
    ART (T46_symbol_shelf_type_2f_png, 147, 40, 2, shelfSymbol)                                                        \
    ART (T46_logo_png, 348, 400, 1, logo)
