/*
 * Keeps the window's colours as named juce::Colour members of one shared Palette, built on first
 * use, and lets callers read a colour by name or by entry index. Index reads go through a table of
 * member pointers in entry order. Two compile-time checks tie the struct's size and that table's
 * length to numEntries, so a colour added in one place but not the others stops the build. The
 * constructor sets the members in entry order and copies or derives some from members set earlier.
 */
#include "Palette.h"

#include <iterator>

// Equal sizes also rule out any member that is not a Colour, and any padding.
static_assert (sizeof (Palette) == Palette::numEntries * sizeof (juce::Colour),
               "Palette must hold exactly its 70 colours and nothing else");

namespace
{
// The members in entry order.
constexpr juce::Colour Palette::*kEntries[] = {
    &Palette::spare00,         &Palette::midiPanelTop,  &Palette::midiPanelBottom, &Palette::raisedFill,
    &Palette::browserFill,     &Palette::fieldFill,     &Palette::menuFill,        &Palette::browserButtonFace,
    &Palette::deepFill,        &Palette::spare09,       &Palette::fieldFillClear,  &Palette::windowTop,
    &Palette::windowBottom,    &Palette::buttonFace,    &Palette::buttonFaceHover, &Palette::black,
    &Palette::spare16,         &Palette::spare17,       &Palette::spare18,         &Palette::spare19,
    &Palette::spare20,         &Palette::textPrimary,   &Palette::textSecondary,   &Palette::textDisabled,
    &Palette::textPlaceholder, &Palette::gold,          &Palette::buttonText,      &Palette::spare27,
    &Palette::spare28,         &Palette::fieldText,     &Palette::spare30,         &Palette::textFaint,
    &Palette::aboutText,       &Palette::spare33,       &Palette::spare34,         &Palette::spare35,
    &Palette::spare36,         &Palette::spare37,       &Palette::amberDark,       &Palette::amber,
    &Palette::linkText,        &Palette::spare41,       &Palette::selectionFill,   &Palette::selectionFillStrong,
    &Palette::spare44,         &Palette::menuHighlight, &Palette::spare46,         &Palette::spare47,
    &Palette::spare48,         &Palette::spare49,       &Palette::spare50,         &Palette::spare51,
    &Palette::spare52,         &Palette::alertRed,      &Palette::spare54,         &Palette::spare55,
    &Palette::spare56,         &Palette::spare57,       &Palette::outline,         &Palette::menuSeparator,
    &Palette::spare60,         &Palette::spare61,       &Palette::buttonOutline,   &Palette::spare63,
    &Palette::spare64,         &Palette::spare65,       &Palette::spare66,         &Palette::spare67,
    &Palette::spare68,         &Palette::spare69,
};

// A member counted in numEntries but missing here would make entry() index past the end of this
// table. This check fails the build instead.
static_assert (std::size (kEntries) == Palette::numEntries);
} // namespace

const Palette& Palette::get()
{
    // A function-local static is built on the first call, with the language guarding concurrent
    // first calls, and it lives until the program exits.
    static const Palette instance;
    return instance;
}

const juce::Colour& Palette::entry (int index) const noexcept
{
    // Debug builds stop on a bad index. Release builds clamp it, so entry (-5) returns spare00 and
    // entry (70) returns spare69.
    jassert (juce::isPositiveAndBelow (index, numEntries));
    return this->*kEntries[juce::jlimit (0, numEntries - 1, index)];
}

Palette::Palette()
{
    using C = juce::Colour;
    // blackLiteral exists before the black member is set. spare48 and spare49 therefore come out
    // equal, one derived from each.
    const auto white = C (0xffffffff);
    const auto blackLiteral = C (0xff000000);

    // Derived entries use the framework's own colour operations (alpha rounded half to even,
    // brighter and darker truncated), and follow the entries they come from.
    spare00 = C (0xff1b1b1d);
    midiPanelTop = C (0xff3a3029);
    midiPanelBottom = C (0xff2a231d);
    raisedFill = C (0xff342b25);
    browserFill = C (0xff2e2620);
    fieldFill = C (0xff3f352c);
    menuFill = raisedFill;
    browserButtonFace = C (0xff453a31);
    deepFill = C (0xff16160f);
    // withAlpha scales its fraction to 0–255: 0.62 × 255 = 158.1, stored as 158.
    spare09 = blackLiteral.withAlpha (0.62f);
    fieldFillClear = white.withAlpha (0.06f);
    windowTop = C (0xff332a24);
    windowBottom = C (0xff1e1813);
    buttonFace = C (0xff453a31);
    buttonFaceHover = C (0xff54473c);
    black = C (0xff000000);
    spare16 = white.withAlpha (0.08f);
    spare17 = white.withAlpha (0.11f);
    spare18 = white.withAlpha (0.17f);
    spare19 = white.withAlpha (0.24f);
    spare20 = white.withAlpha (0.05f);
    textPrimary = C (0xffe4dccf);
    textSecondary = C (0xffa2968a);
    textDisabled = textSecondary.withAlpha (0.55f);
    textPlaceholder = textSecondary.withAlpha (0.80f);
    gold = C (0xffd9b36a);
    buttonText = C (0xffe4dccf);
    spare27 = C (0xff1a1a16);
    spare28 = C (0xff8a8a82);
    fieldText = C (0xffffffff);
    spare30 = white.withAlpha (0.75f);
    textFaint = white.withAlpha (0.55f);
    aboutText = C (0xffffffff);
    // These copy the value fieldText holds at this point. A later change to fieldText would not
    // reach spare33 or spare34.
    spare33 = fieldText;
    spare34 = fieldText;
    spare35 = C (0xffffffff);
    spare36 = white.withAlpha (0.40f);
    spare37 = C (0xff000000);
    amberDark = C (0xffa05a14);
    amber = C (0xffe8a83c);
    linkText = amber;
    spare41 = C (0xffffa500);
    selectionFill = amberDark.withAlpha (0.22f);
    selectionFillStrong = amberDark.withAlpha (0.30f);
    // brighter and darker read the source as it is set above. Moving fieldFill or outline below
    // these lines would derive from a default-constructed colour instead.
    spare44 = fieldFill.brighter (0.03f);
    menuHighlight = selectionFill;
    spare46 = amberDark.withAlpha (0.40f);
    spare47 = C (0xff55524a);
    spare48 = blackLiteral.withAlpha (0.20f);
    spare49 = black.withAlpha (0.20f);
    spare50 = black.withAlpha (0.55f);
    spare51 = white.withAlpha (0.30f);
    // spare52 derives from another spare entry, so spare41 cannot be dropped or moved below this
    // line without changing it.
    spare52 = spare41.withAlpha (0.35f);
    alertRed = C (0xffff0000);
    spare54 = C (0xff008000);
    spare55 = C (0xffadff2f);
    spare56 = C (0xff006400);
    spare57 = C (0xff8b0000);
    outline = C (0xff6b5a4b);
    menuSeparator = outline.withAlpha (0.45f);
    spare60 = outline.brighter (0.15f);
    spare61 = fieldFill.darker (0.25f);
    buttonOutline = C (0xff655547);
    spare63 = C (0xff3f3f3a);
    spare64 = white.withAlpha (0.25f);
    spare65 = white.withAlpha (0.55f);
    spare66 = white.withAlpha (0.40f);
    spare67 = white.withAlpha (0.16f);
    spare68 = white.withAlpha (0.45f);
    spare69 = C (0xffff0000);
}
