#pragma once

// How large the text in a render is, for the user guides' check that every picture's smallest text
// prints at a readable size. A snapshot taken through `snapshotWithText` notes every glyph the
// window draws as text (its type size and its ink box in the picture's pixels); the face's engraved
// lettering, which is part of the art and never drawn as text, comes from the art generator's table
// (t46_artgen --lettering) and is placed with the face.
//
// The type size is the framework's point height of the font: its ascent, which is a little under
// the em of the window's fonts (0.97 em for Inter, 0.93 for DejaVu Sans Mono), so a size read this
// way errs on the small side.
//
// The same snapshot also joins the glyphs into runs of text, one per line a text call set: the
// glyphs drawn one after the other in one font and colour on one baseline, each no further than
// an em from the one before. A figure of the user guides may show a run whole or leave it out, but
// never cut it (PictureContents.h).

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct TextBox
{
    float size = 0.0f;          // type size in the picture's pixels
    juce::Rectangle<float> box; // ink, in the picture's pixels
    bool lettering = false;     // engraved on the face rather than drawn as text
};

// Paints `component` into an image `scale` times its size, as Component::createComponentSnapshot
// does, and appends the glyphs that show to `boxes` and, when given, the runs of text they form to
// `runs`.
juce::Image snapshotWithText (juce::Component& component, float scale, std::vector<TextBox>& boxes,
                              std::vector<TextBox>* runs = nullptr);

// One line of the art generator's lettering table.
struct FaceLettering
{
    int circuit = 0;
    float size = 0.0f;
    juce::Rectangle<float> bounds; // art pixels
    juce::String text;
};

std::vector<FaceLettering> readFaceLettering (const juce::File& table);

// Writes the boxes, shifted by `offset`, one a line: size, left, top, right, bottom, kind.
juce::String textBoxLines (const std::vector<TextBox>& boxes, juce::Point<float> offset = {});
