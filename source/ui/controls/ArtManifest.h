#pragma once

// Every image the window draws, named once. The embedded images, one row each:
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
//
// The faceplate is stored as six bands of 165 rows, stacked top to bottom into one image when the
// window loads it: decoding one 1818 x 990 PNG took the better part of a third of a second, six
// bands decode side by side. One row per image made of bands:
//
//     BANDS (name, count)      the bands are the resources name_band0_png .. name_band<count-1>_png
//
// The knobs are not embedded: the window draws each frame it shows at run time with the same
// painter (ui/art/KnobPainting), bit for bit the frame a stored strip would hold. As PNG strips,
// 141 frames of six knobs would take 20 MB of the library and seconds to decode. One row each:
//
//     KNOB (name, style, frameWidth, frameHeight, frames, look)
//
//   name      what the strip is called where one is drawn for review (t46_artgen, t46_artpreview)
//   style     the knob look-and-feel's style id
//   look      the painter's look (KnobPainting::looks::look)

#define T46_ART_MANIFEST(ART)                                                                                          \
    ART (T46_button_power_2f_png, 158, 524, 2, powerSwitch)                                                            \
    ART (_T46_background_band0_png, 1818, 165, 1, backgroundBand0)                                                   \
    ART (_T46_background_band1_png, 1818, 165, 1, backgroundBand1)                                                   \
    ART (_T46_background_band2_png, 1818, 165, 1, backgroundBand2)                                                   \
    ART (_T46_background_band3_png, 1818, 165, 1, backgroundBand3)                                                   \
    ART (_T46_background_band4_png, 1818, 165, 1, backgroundBand4)                                                   \
    ART (_T46_background_band5_png, 1818, 165, 1, backgroundBand5)                                                   \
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

#define T46_KNOB_MANIFEST(KNOB)                                                                                          \
    KNOB (T46_knob_small1_141f, 15, 123, 123, 141, small1)                                                             \
    KNOB (T46_knob_small2_141f, 16, 123, 124, 141, small2)                                                             \
    KNOB (T46_knob_mid_141f, 17, 156, 157, 141, mid)                                                                   \
    KNOB (T46_knob_big_141f, 18, 213, 213, 141, big)                                                                   \
    KNOB (T46_knob_small3_141f, 19, 123, 123, 141, small3)                                                             \
    KNOB (T46_knob_small4_141f, 20, 123, 124, 141, small4)

#define T46_ART_BANDS(BANDS) BANDS (_T46_background, 6)
