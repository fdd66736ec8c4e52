#pragma once

#include <juce_graphics/juce_graphics.h>

// Finishing touches shared by the faceplate, its plates and the small symbols: paint-filled
// engraving, screws and soft shadows, all lit from the upper left like the knobs.
namespace artgen
{
// Colours of the faceplate's lettering.
inline const juce::Colour kEngravingCream { 0xffe2d7c2 };
inline const juce::Colour kEngravingGold { 0xffd9b36a };
inline const juce::Colour kEngravingDark { 0xff1d1814 };

// A paint-filled cut: the shape in `fill`, with the cut's upper-left wall in shade and its lower
// lip catching the light. `depth` in pixels.
void engrave (juce::Graphics& g, const juce::Path& shape, juce::Colour fill, float depth = 1.0f);

// A cut filled with gold paint that catches the light: brighter along its top, deeper below.
void engraveGilt (juce::Graphics& g, const juce::Path& shape, float depth = 1.0f);

// The same cut on a bright metal plate: the shade is lighter and the lip brighter.
void engraveOnMetal (juce::Graphics& g, const juce::Path& shape, juce::Colour fill, float depth = 1.0f);

// A stroked line engraved like text.
juce::Path lineShape (juce::Line<float> line, float thickness);

// A chromed cross-head screw with its shadow; `turn` rotates the cross (radians).
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float turn);

// A blurred copy of a shape, drawn as a shadow under it (offset down and right, away from the light).
void dropShadow (juce::Graphics& g, const juce::Path& shape, juce::Point<float> offset, float blurRadius,
                 float opacity);
} // namespace artgen
