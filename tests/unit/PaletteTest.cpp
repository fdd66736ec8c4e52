/*
 * Checks the shared colour palette in three ways: every numbered entry against a written-out table
 * of ARGB values, named members against the numbered entries they should be, and that Palette::get
 * gives one instance whose members the ControlColours references point into. The last two tests
 * compare addresses rather than colours, so a member that only has the right value but lives in a
 * separate object still fails.
 */
#include "ui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
// One row of the expected table: the entry's number, a name that only appears in failure messages,
// and its packed ARGB value with alpha in the top byte, as getARGB returns it.
struct PaletteEntry
{
    int index;
    const char* name;
    juce::uint32 argb;
};

// The colour table as catalogued, every value written out: derived entries included, so the
// framework's rounding and truncation are checked rather than assumed.
const PaletteEntry kExpected[] = {
    {0, "spare00", 0xff1b1b1du},          {1, "midiPanelTop", 0xff3a3029u},
    {2, "midiPanelBottom", 0xff2a231du},  {3, "raisedFill", 0xff342b25u},
    {4, "browserFill", 0xff2e2620u},      {5, "fieldFill", 0xff3f352cu},
    {6, "menuFill", 0xff342b25u},         {7, "browserButtonFace", 0xff453a31u},
    {8, "deepFill", 0xff16160fu},         {9, "spare09", 0x9e000000u},
    {10, "fieldFillClear", 0x0fffffffu},  {11, "windowTop", 0xff332a24u},
    {12, "windowBottom", 0xff1e1813u},    {13, "buttonFace", 0xff453a31u},
    {14, "buttonFaceHover", 0xff54473cu}, {15, "black", 0xff000000u},
    {16, "spare16", 0x14ffffffu},         {17, "spare17", 0x1cffffffu},
    {18, "spare18", 0x2bffffffu},         {19, "spare19", 0x3dffffffu},
    {20, "spare20", 0x0dffffffu},         {21, "textPrimary", 0xffe4dccfu},
    {22, "textSecondary", 0xffa2968au},   {23, "textDisabled", 0x8ca2968au},
    {24, "textPlaceholder", 0xcca2968au}, {25, "gold", 0xffd9b36au},
    {26, "buttonText", 0xffe4dccfu},      {27, "spare27", 0xff1a1a16u},
    {28, "spare28", 0xff8a8a82u},         {29, "fieldText", 0xffffffffu},
    {30, "spare30", 0xbfffffffu},         {31, "textFaint", 0x8cffffffu},
    {32, "aboutText", 0xffffffffu},       {33, "spare33", 0xffffffffu},
    {34, "spare34", 0xffffffffu},         {35, "spare35", 0xffffffffu},
    {36, "spare36", 0x66ffffffu},         {37, "spare37", 0xff000000u},
    {38, "amberDark", 0xffa05a14u},       {39, "amber", 0xffe8a83cu},
    {40, "linkText", 0xffe8a83cu},        {41, "spare41", 0xffffa500u},
    {42, "selectionFill", 0x38a05a14u},   {43, "selectionFillStrong", 0x4ca05a14u},
    {44, "spare44", 0xff443a32u},         {45, "menuHighlight", 0x38a05a14u},
    {46, "spare46", 0x66a05a14u},         {47, "spare47", 0xff55524au},
    {48, "spare48", 0x33000000u},         {49, "spare49", 0x33000000u},
    {50, "spare50", 0x8c000000u},         {51, "spare51", 0x4cffffffu},
    {52, "spare52", 0x59ffa500u},         {53, "alertRed", 0xffff0000u},
    {54, "spare54", 0xff008000u},         {55, "spare55", 0xffadff2fu},
    {56, "spare56", 0xff006400u},         {57, "spare57", 0xff8b0000u},
    {58, "outline", 0xff6b5a4bu},         {59, "menuSeparator", 0x736b5a4bu},
    {60, "spare60", 0xff7e6f62u},         {61, "spare61", 0xff322a23u},
    {62, "buttonOutline", 0xff655547u},   {63, "spare63", 0xff3f3f3au},
    {64, "spare64", 0x40ffffffu},         {65, "spare65", 0x8cffffffu},
    {66, "spare66", 0x66ffffffu},         {67, "spare67", 0x29ffffffu},
    {68, "spare68", 0x73ffffffu},         {69, "spare69", 0xffff0000u},
};

TEST (Palette, EveryEntryHasItsCataloguedValue)
{
    // The table and Palette::numEntries must have the same length or the build stops, so a new
    // palette entry cannot go unchecked here; the indexes themselves are not checked to run
    // without gaps.
    static_assert (std::size (kExpected) == Palette::numEntries);
    const auto& palette = Palette::get();

    // The message adds the entry's name and its actual colour with alpha, because the ARGB numbers
    // alone do not say which entry failed.
    for (const auto& e : kExpected)
        EXPECT_EQ (palette.entry (e.index).getARGB(), e.argb)
            << "entry " << e.index << " " << e.name << " is " << palette.entry (e.index).toDisplayString (true);
}

TEST (Palette, NamedMembersAreTheNumberedEntries)
{
    const auto& p = Palette::get();
    // Each member is held by reference so that its address survives; copying it into a
    // juce::Colour would lose that identity.
    const struct
    {
        int index;
        const juce::Colour& member;
    } named[] = {
        {0, p.spare00},  {6, p.menuFill},    {11, p.windowTop}, {13, p.buttonFace},    {21, p.textPrimary},
        {25, p.gold},    {26, p.buttonText}, {39, p.amber},     {44, p.spare44},       {45, p.menuHighlight},
        {58, p.outline}, {60, p.spare60},    {61, p.spare61},   {62, p.buttonOutline}, {69, p.spare69},
    };

    // Comparing addresses means entry(n) and the named member must be the same object, not two
    // objects that hold one colour.
    for (const auto& n : named)
        EXPECT_EQ (&p.entry (n.index), &n.member) << "entry " << n.index;
}

TEST (Palette, OneSharedInstanceAndControlReferencesPointIntoIt)
{
    const auto& p = Palette::get();
    // Two calls giving one address show that get returns a single shared palette rather than
    // building one per call.
    EXPECT_EQ (&p, &Palette::get());

    // Equal addresses make each ControlColours name an alias of the palette member, so controls
    // read whatever the palette holds.
    EXPECT_EQ (&ControlColours::textPrimary, &p.textPrimary);
    EXPECT_EQ (&ControlColours::textSecondary, &p.textSecondary);
    EXPECT_EQ (&ControlColours::amber, &p.amber);
    EXPECT_EQ (&ControlColours::buttonFace, &p.buttonFace);
    EXPECT_EQ (&ControlColours::buttonFaceHover, &p.buttonFaceHover);
    EXPECT_EQ (&ControlColours::buttonOutline, &p.buttonOutline);
    EXPECT_EQ (&ControlColours::buttonText, &p.buttonText);
}
} // namespace
