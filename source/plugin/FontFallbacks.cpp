// FreeType colour-glyph (COLR/CPAL) entry points, defined here so that the text shaper inside the
// module binds to them: they always report that a face has no colour-glyph data, so text is drawn
// from plain outlines and no palette is ever selected. Older system FreeType builds lack these
// symbols entirely, which would otherwise stop the module from loading.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H

#define T46_EXPORT extern "C" __attribute__ ((visibility ("default")))

T46_EXPORT FT_Bool FT_Get_Color_Glyph_Layer (FT_Face, FT_UInt, FT_UInt*, FT_UInt*, FT_LayerIterator*) { return 0; }

T46_EXPORT FT_Bool FT_Get_Color_Glyph_Paint (FT_Face, FT_UInt, FT_Color_Root_Transform, FT_OpaquePaint*) { return 0; }

T46_EXPORT FT_Bool FT_Get_Color_Glyph_ClipBox (FT_Face, FT_UInt, FT_ClipBox*) { return 0; }

T46_EXPORT FT_Bool FT_Get_Paint_Layers (FT_Face, FT_LayerIterator*, FT_OpaquePaint*) { return 0; }

T46_EXPORT FT_Bool FT_Get_Paint (FT_Face, FT_OpaquePaint, FT_COLR_Paint*) { return 0; }

T46_EXPORT FT_Bool FT_Get_Colorline_Stops (FT_Face, FT_ColorStop*, FT_ColorStopIterator*) { return 0; }

T46_EXPORT FT_Error FT_Palette_Select (FT_Face, FT_UShort, FT_Color** apalette)
{
    if (apalette != nullptr)
        *apalette = nullptr;
    return 1;
}
