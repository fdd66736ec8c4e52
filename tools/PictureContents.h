#pragma once

// What a picture of the window shows, for the user guides' check that a figure which shows part of
// the window never cuts a control or a text: every component that draws something, every run of
// text and every line of the face's engraved lettering, each as the part of the picture where it
// shows. A crop must hold each of them whole or leave it out.
//
// Where a thing shows follows the order in which the window is painted: a parent first, then its
// children back to front. A component shows where it paints (the box round its ink, at the opacity
// it and its holders have, so a value box faded out shows nowhere), inside the bounds of every
// component that holds it, except where a component painted after it covers it with an opaque face
// (one that fills at least nine tenths of its bounds without a see-through pixel). Which component
// drew a run of text is not known, so a run counts as drawn on an opaque component that holds it
// whole and beneath one that covers only part of it (a panel's own texts stay; a line a panel half
// hides shows on either side of it). The face's lettering lies beneath every component.

#include "TextSizeRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct PictureItem
{
    juce::String kind;                // "control", "text" or "lettering"
    juce::String label;               // what it is, for the check's messages
    juce::RectangleList<float> shown; // where it shows, in the picture's pixels
};

class PictureContents
{
public:
    // The components inside `top` (not `top` itself) in a picture `scale` times its size, as
    // snapshotWithText draws it.
    PictureContents (juce::Component& top, float scale);

    // Runs of text (snapshotWithText) and a line of the face's lettering, in the picture's pixels.
    void addText (const std::vector<TextBox>& runs);
    void addLettering (const juce::String& text, juce::Rectangle<float> box);

    const std::vector<PictureItem>& getItems() const noexcept { return items; }

    // One line per item, shifted by `offset`: kind, label and the rectangles where it shows
    // ("left top right bottom", separated by ";"), separated by tabs.
    juce::String lines (juce::Point<float> offset = {}) const;

private:
    void add (const juce::String& kind, const juce::String& label, juce::Rectangle<float> box, bool onTop);

    std::vector<PictureItem> items;
    std::vector<juce::Rectangle<float>> opaqueAreas; // the opaque components, in the picture's pixels
};
