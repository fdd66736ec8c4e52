#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

// The scope window's place and options as the host project keeps them: the "scopeUI" child of
// the processor's state tree. Values come from outside (a project file, a hand-edited state), so
// reading clamps every number into what the window can show; writing uses the types the state
// has always held.
struct ScopeState
{
    static constexpr int kMinWidth = 420, kMinHeight = 260; // the window's size limits, pixels
    static constexpr int kMaxWidth = 4000, kMaxHeight = 3000;
    static constexpr int kFallbackX = 120, kFallbackY = 120; // where a lost window reappears
    static constexpr int kDefaultWidth = 640, kDefaultHeight = 360;
    static constexpr int kEditorGap = 8; // between the editor and a window placed beside it

    bool open = false;
    int x = kFallbackX, y = kFallbackY;
    int w = kDefaultWidth, h = kDefaultHeight;
    bool pin = true;          // always on top
    bool ghost = false;       // FLAT
    float zoom = 6.0f;        // vertical half-range, dB
    bool meterIn = false;     // the left meter shows the level after INPUT
    bool hasPosition = false; // the state names a position ("x" present): the window was placed before

    // Reads the child (an invalid tree gives the defaults).
    static ScopeState read (const juce::ValueTree& scopeUI);
    // Writes "open"; the other eight keys only with withWindow (they describe a window that exists).
    void write (juce::ValueTree& scopeUI, bool withWindow) const;
    // The "scopeUI" child directly under root, created when missing (no undo).
    static juce::ValueTree getOrCreateChild (juce::ValueTree root);

    // Where the window opens, given the user areas of all displays and the editor's bounds on the
    // screen: a position off every display falls back to (120, 120); a window never placed goes
    // beside the editor; then the window is kept inside one display's user area as far as its
    // size allows.
    juce::Rectangle<int> placeWindow (const juce::Array<juce::Rectangle<int>>& userAreas,
                                      juce::Rectangle<int> editorOnScreen) const;

    // Right of the editor, else left of it, else below it; kept inside userArea and shrunk to it.
    static juce::Rectangle<int> besideEditor (juce::Rectangle<int> editor, juce::Rectangle<int> userArea, int w, int h);
};
