#pragma once

#include <juce_graphics/juce_graphics.h>

// The one colour table of the user interface: 70 ARGB colours in a fixed order, built once on
// first use and never changed. Windows and controls name a colour by its member; the order of
// the members is also the entry number (0..69) by which the colours are catalogued.
struct Palette
{
    juce::Colour spare00, midiPanelTop, midiPanelBottom, raisedFill, browserFill, fieldFill, menuFill,
        browserButtonFace, deepFill, spare09, fieldFillClear, windowTop, windowBottom, buttonFace, buttonFaceHover,
        black, spare16, spare17, spare18, spare19, spare20, textPrimary, textSecondary, textDisabled, textPlaceholder,
        gold, buttonText, spare27, spare28, fieldText, spare30, textFaint, aboutText, spare33, spare34, spare35,
        spare36, spare37, amberDark, amber, linkText, spare41, selectionFill, selectionFillStrong, spare44,
        menuHighlight, spare46, spare47, spare48, spare49, spare50, spare51, spare52, alertRed, spare54, spare55,
        spare56, spare57, outline, menuSeparator, spare60, spare61, buttonOutline, spare63, spare64, spare65, spare66,
        spare67, spare68, spare69;

    static constexpr int numEntries = 70;

    // The shared instance; the first call builds it (thread-safe local static).
    static const Palette& get();

    // Entry by number, 0..numEntries - 1, for code that walks the table.
    const juce::Colour& entry (int index) const noexcept;

    Palette (const Palette&) = delete;
    Palette& operator= (const Palette&) = delete;

private:
    Palette();
};

// The colours that the window's buttons, strips and switch looks share, taken from the table when
// the library loads.
namespace ControlColours
{
inline const juce::Colour& textPrimary = Palette::get().textPrimary;
inline const juce::Colour& textSecondary = Palette::get().textSecondary;
inline const juce::Colour& amber = Palette::get().amber;
inline const juce::Colour& buttonFace = Palette::get().buttonFace;
inline const juce::Colour& buttonFaceHover = Palette::get().buttonFaceHover;
inline const juce::Colour& buttonOutline = Palette::get().buttonOutline;
inline const juce::Colour& buttonText = Palette::get().buttonText;
} // namespace ControlColours
