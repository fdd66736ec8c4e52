/*
 * Tests the parameter text helpers: decimal texts, leading-number parsing, the source-impedance
 * mapping between position and ohms with its texts and parser, and switch-text parsing. Each test
 * walks a case table and streams the input with each failing expectation, so a failure names its
 * case.
 */
#include "processor/ParameterTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ParameterTexts;

TEST (DecimalTexts, RoundHalfAwayAndNeverShowMinusZero)
{
    // Cases where rounding matters: -0.0004 and -0.004 round to zero and must print without a
    // minus sign, and 0.125 is exactly representable, so its two-decimal "0.13" shows that halves
    // round away from zero.
    struct Case
    {
        float value;
        const char* three;
        const char* two;
    } cases[] = {
        { 0.0f, "0.000", "0.00" },       { -0.0f, "0.000", "0.00" },     { -0.0004f, "0.000", "0.00" },
        { -1.0f, "-1.000", "-1.00" },    { 0.125f, "0.125", "0.13" },    { 11.999f, "11.999", "12.00" },
        { -24.0f, "-24.000", "-24.00" }, { 3.5f, "3.500", "3.50" },      { -0.004f, "-0.004", "0.00" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (threeDecimalText (c.value), c.three) << c.value;
        EXPECT_EQ (twoDecimalText (c.value), c.two) << c.value;
    }
}

TEST (NumberParsing, LeadingNumberOrZero)
{
    EXPECT_FLOAT_EQ (parseFloatText ("  0.25 dB"), 0.25f);
    EXPECT_FLOAT_EQ (parseFloatText ("-3"), -3.0f);
    EXPECT_FLOAT_EQ (parseFloatText ("abc"), 0.0f);
    EXPECT_FLOAT_EQ (parseFloatText ("1e999"), 0.0f); // overflows to infinity: never stored
}

// Independent check of the mapping: impedances at the breakpoints and halfway (geometric mean)
// between them, computed by hand.
TEST (SourceOhms, PositionToOhmsAtBreakpointsAndGeometricMidpoints)
{
    // Breakpoints sit at ninths of the position range (1/9 gives 300, 2/9 gives 600). Halfway
    // between two of them the expected value is their geometric mean: at 3/9 that is sqrt(600 *
    // 2500), about 1224.7. Positions below 0 give 0, and positions above 1 or NaN give 250000.
    struct Case
    {
        double position, ohms;
    } cases[] = {
        { -0.5, 0.0 },
        { 0.0, 0.0 },
        { 1.0 / 9.0, 300.0 },
        { 2.0 / 9.0, 600.0 },
        { 3.0 / 9.0, std::sqrt (600.0 * 2500.0) },
        { 4.0 / 9.0, 2500.0 },
        { 6.0 / 9.0, 10000.0 },
        { 7.5 / 9.0, std::sqrt (39000.0 * 125000.0) },
        { 1.0, 250000.0 },
        { 2.0, 250000.0 },
        { std::numeric_limits<double>::quiet_NaN(), 250000.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (sourcePositionToOhms (c.position), c.ohms, c.ohms * 1e-12 + 1e-9) << c.position;
}

TEST (SourceOhms, TextsAtLabelledPositions)
{
    struct Case
    {
        float position;
        const char* text;
    } cases[] = {
        { 0.0f, "0 ohm" },
        { 2.0f / 9.0f, "600 ohm" },
        { 4.0f / 9.0f, "2.50k ohm" },
        { 6.0f / 9.0f, "10.0k ohm" },
        { 7.0f / 9.0f, "39.0k ohm" },
        { 1.0f, "250.0k ohm" },
        { 0.3f, "989 ohm" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ohmsValueToText (c.position), c.text) << c.position;
}

TEST (SourceOhms, ParserAcceptsEveryOhmSpellingAndClamps)
{
    struct Case
    {
        // The parser reads "k" as thousands and takes any of the listed ohm spellings, including
        // three UTF-8 omega forms. 300000 clamps to 1, while "-5" and text with no number give 0.
        const char* text;
        float position;
    } cases[] = {
        { "2.5k", 4.0f / 9.0f },
        { "2.5 kohm", 4.0f / 9.0f },
        { "2500 ohms", 4.0f / 9.0f },
        { "2500 OHM", 4.0f / 9.0f },
        { "2500\xce\xa9", 4.0f / 9.0f },      // capital omega
        { "2.5k\xe2\x84\xa6", 4.0f / 9.0f },  // ohm sign
        { "2.5k\xcf\x89", 4.0f / 9.0f },      // small omega, what lowering can produce
        { "600", 2.0f / 9.0f },
        { "300", 1.0f / 9.0f },
        { "300000", 1.0f },
        { "-5", 0.0f },
        { "nothing", 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ohmsTextToValue (juce::String::fromUTF8 (c.text)), c.position, 1e-6) << c.text;
}

TEST (SourceOhms, TextAndParserAreInverseUpToTextPrecision)
{
    // There are 91 positions, at steps of 1/90 from 0 to 1. The 2e-3 tolerance absorbs what the
    // printed text's few digits lose.
    for (int i = 0; i <= 90; ++i)
    {
        const float position = static_cast<float> (i) / 90.0f;
        const float back = ohmsTextToValue (ohmsValueToText (position));
        EXPECT_NEAR (back, position, 2e-3) << ohmsValueToText (position);
    }
}

TEST (SwitchParser, OwnTextsFirstThenCommonWords)
{
    // Each parser is built from its parameter's own text function, so the words a switch prints
    // are tried first. That is why "on" differs between the two parsers.
    const auto inOut = parseSwitchText ([] (float v, int n) { return onOffText (v, n); });
    const auto bypass = parseSwitchText ([] (float v, int n) { return bypassText (v, n); });

    struct Case
    {
        const char* text;
        bool inOut, bypass;
    } cases[] = {
        { "on", true, false }, // Bypass's own text for "not bypassed" is ON
        { " ON ", true, false },  { "BYPASSED", false, true }, { "bypassed", false, true },
        { "yes", true, true },    { "TRUE", true, true },      { "1", true, true },
        { "7", true, true },      { "off", false, false },     { "no", false, false },
        { "0", false, false },    { "false", false, false },   { "maybe", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (inOut (c.text), c.inOut) << c.text;
        EXPECT_EQ (bypass (c.text), c.bypass) << c.text;
    }
}
