// The scope's arithmetic: the LOAD correction against independently computed figures, the axes,
// the zoom rules (including stored values that would divide by zero or loop for ever), the level
// grid and every text the scope shows.

#include "ui/panels/ScopeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ScopeMath;

namespace
{
struct LoadCase
{
    double ohms, hz, expectedDb;
};

class ScopeLoadCorrection : public testing::TestWithParam<LoadCase>
{
};

// The returned factor is an amplitude ratio, turned into dB by 20·log10 and compared to within
// 0.001 dB.
TEST_P (ScopeLoadCorrection, MatchesTheLoudspeakerNetworkFigures)
{
    const auto& c = GetParam();
    EXPECT_NEAR (20.0 * std::log10 (loadCorrection (c.hz, c.ohms)), c.expectedDb, 1e-3)
        << c.ohms << " ohm at " << c.hz << " Hz";
}

// Two impedance steps are each checked at five frequencies, and both read 0 dB at 1 kHz.
INSTANTIATE_TEST_SUITE_P (Steps, ScopeLoadCorrection,
                          testing::Values (LoadCase { 7.0, 10.0, -3.8462 }, LoadCase { 7.0, 100.0, -0.6263 },
                                           LoadCase { 7.0, 1000.0, 0.0 }, LoadCase { 7.0, 5000.0, -2.8951 },
                                           LoadCase { 7.0, 20000.0, -6.9199 }, LoadCase { 0.7, 10.0, -0.6864 },
                                           LoadCase { 0.7, 100.0, -0.1606 }, LoadCase { 0.7, 1000.0, 0.0 },
                                           LoadCase { 0.7, 5000.0, 0.4185 }, LoadCase { 0.7, 20000.0, -6.2630 }));

TEST (ScopeLoadCorrectionEdges, UnityAt1kForEveryStepAndWithoutLoad)
{
    // The stored 1 kHz reference must be the same network: every step reads 0 dB there.
    for (double ohms : { 0.7, 1.5, 2.5, 3.5, 7.0 })
        EXPECT_NEAR (loadCorrection (1000.0, ohms), 1.0, 1e-12) << ohms;

    // Zero, negative and NaN impedance give a factor of exactly 1, so no correction is applied.
    for (double ohms : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (loadCorrection (5000.0, ohms), 1.0) << ohms;
}

TEST (ScopeAxes, FrequenciesAndPlotEdges)
{
    // The ratio from the first point to the last is 20000 / 10 = 2000, so a constant step of
    // 2000^(1/149) means 149 steps and 150 points.
    const auto f = makeFrequencies();
    EXPECT_EQ (f.front(), 10.0);
    EXPECT_EQ (f.back(), 20000.0);
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_NEAR (f[i] / f[i - 1], std::pow (2000.0, 1.0 / 149.0), 1e-12);

    // At each width the plot runs from x = 40 at 10 Hz to w − 104 at 20 kHz, and
    // frequencyForColumn inverts xForFrequency at both ends.
    for (int w : { 420, 640, 1920 })
    {
        EXPECT_FLOAT_EQ (xForFrequency (10.0, w), 40.0f);
        EXPECT_FLOAT_EQ (xForFrequency (20000.0, w), static_cast<float> (w - 104));
        EXPECT_NEAR (frequencyForColumn (40, w), 10.0, 1e-9);
        EXPECT_NEAR (frequencyForColumn (w - 104, w), 20000.0, 1e-6);
    }

    // +zoom on the top edge, -zoom on the bottom, far values held 3 above / 4 below.
    EXPECT_FLOAT_EQ (yForLevel (6.0f, 6.0f, 360), 12.0f);
    EXPECT_FLOAT_EQ (yForLevel (-6.0f, 6.0f, 360), 338.0f);
    // At a height of 360 the plot spans y = 12 to 338, which is 326 pixels, so 0 dB falls at the
    // middle, 12 + 163 = 175.
    EXPECT_FLOAT_EQ (yForLevel (0.0f, 24.0f, 360), 175.0f);
    // 1000 dB at a zoom of 6 is held at three plot heights above the top edge rather than drawn
    // far off the screen.
    EXPECT_FLOAT_EQ (yForLevel (1000.0f, 6.0f, 360), 12.0f - 3.0f * 326.0f);
    EXPECT_FLOAT_EQ (yForLevel (-180.0f, 6.0f, 360), 12.0f + 4.0f * 326.0f);
}

TEST (ScopeZoom, StoredOrRequestedValuesOutsideTheUsableRangeFallBackToSix)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, non-finite, huge values, and 0.5 and 48.5 just outside the range 1 to 48,
    // all become 6.
    for (double bad : { 0.0, -0.0, -6.0, nan, inf, -inf, 1e9, 1e300, 0.5, 48.5 })
        EXPECT_EQ (sanitiseZoom (bad), 6.0f) << bad;
    for (double good : { 1.0, 3.0, 5.0, 6.0, 12.0, 24.0, 48.0 })
        EXPECT_EQ (sanitiseZoom (good), static_cast<float> (good)) << good;
}

TEST (ScopeZoom, StepsThroughTheRingAndWraps)
{
    struct Step
    {
        float from;
        int direction;
        float to;
    };
    // +1 steps 24 → 12 → 6 → 3 and wraps to 24, and −1 goes the other way. 5, which is not on the
    // ring, goes to 12 with +1 and to 3 with −1, and 6.005 moves as 6 does.
    for (const auto& s : { Step { 24, 1, 12 }, Step { 12, 1, 6 }, Step { 6, 1, 3 }, Step { 3, 1, 24 },
                           Step { 24, -1, 3 }, Step { 3, -1, 6 }, Step { 6, -1, 12 }, Step { 12, -1, 24 },
                           Step { 5, 1, 12 }, Step { 5, -1, 3 }, Step { 6.005f, 1, 3 } })
        EXPECT_EQ (steppedZoom (s.from, s.direction), s.to) << s.from << " by " << s.direction;

    EXPECT_EQ (zoomCaption (24.0f), juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"
                                                                          "24 dB")));
    // 5.9 shows as 5 dB, so the caption cuts the zoom to whole dB instead of rounding it.
    EXPECT_EQ (zoomCaption (5.9f), juce::String (juce::CharPointer_UTF8 ("\xc2\xb1"
                                                                         "5 dB")));
}

TEST (ScopeLevelGrid, LabelledAndMinorLinesPerZoom)
{
    struct GridCase
    {
        float zoom;
        std::vector<int> labelled;
        std::vector<float> minor;
    };
    const GridCase cases[] = {
        { 24.0f, { -18, -12, -6, 0, 6, 12, 18 }, { -21, -15, -9, -3, 3, 9, 15, 21 } },
        { 12.0f, { -9, -6, -3, 0, 3, 6, 9 }, { -10.5f, -7.5f, -4.5f, -1.5f, 1.5f, 4.5f, 7.5f, 10.5f } },
        { 6.0f, { -4, -2, 0, 2, 4 }, { -5, -3, -1, 1, 3, 5 } },
        { 3.0f, { -2, -1, 0, 1, 2 }, { -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f } },
    };
    for (const auto& c : cases)
    {
        // Labelled lines are whole dB, with minor lines midway between them. At a zoom of 24,
        // labels fall every 6 dB from −18 to 18, and minor lines fall at odd multiples of 3 out to
        // ±21.
        const auto g = levelGrid (c.zoom);
        EXPECT_EQ (g.labelled, c.labelled) << c.zoom;
        ASSERT_EQ (g.minor.size(), c.minor.size()) << c.zoom;
        for (size_t i = 0; i < c.minor.size(); ++i)
            EXPECT_NEAR (g.minor[i], c.minor[i], 1e-4) << c.zoom;
    }

    // Whatever a state asks for, the grid stays a handful of lines.
    for (double bad : { 1e9, 1e300, -1.0, 0.0 })
        EXPECT_LE (levelGrid (sanitiseZoom (bad)).labelled.size(), 16u) << bad;
}

TEST (ScopeTexts, ReadoutsAndLabels)
{
    struct TextCase
    {
        juce::String actual, expected;
    };
    // Levels show one decimal, with + only above zero, so −0.04 shows as 0.0. Frequencies below 1
    // kHz show whole Hz, and 9999 rounds to 10.00 kHz while 20 kHz shows one decimal. Treble
    // markers use k with one decimal from 1000 up, and whole Hz below, so 730.4 shows as 730.
    const TextCase cases[] = {
        { matchText (true, -0.04f), "MATCH 0.0" },
        { matchText (true, 2.46f), "MATCH +2.5" },
        { matchText (true, -1.26f), "MATCH -1.3" },
        { matchText (true, -0.26f), "MATCH -0.3" },
        { matchText (true, 24.0f), "MATCH +24.0" },
        { matchText (false, 2.46f), "MATCH OFF" },
        { hoverText (1250.0, 3.44f), "1.25 kHz   +3.4 dB" },
        { hoverText (10.0, -0.04f), "10 Hz   0.0 dB" },
        { hoverText (20000.0, -12.345f), "20.0 kHz   -12.3 dB" },
        { hoverText (999.4, 0.05f), "999 Hz   +0.1 dB" },
        { hoverText (9999.0, 0.0f), "10.00 kHz   0.0 dB" },
        { frequencyLabel (10), "10" },
        { frequencyLabel (500), "500" },
        { frequencyLabel (1000), "1k" },
        { frequencyLabel (20000), "20k" },
        { levelLabel (6), "+6" },
        { levelLabel (0), "0" },
        { levelLabel (-18), "-18" },
        { trebleMarkerLabel (2400.0), "2.4k" },
        { trebleMarkerLabel (1000.0), "1.0k" },
        { trebleMarkerLabel (730.4), "730" },
        { trebleMarkerLabel (500.0), "500" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected);
}

TEST (ScopeCircuitChoice, ValveTypeForEachCircuit)
{
    EXPECT_EQ (valveTypeForCircuit (0.0f), 0); // 1952: pentode, 1952 network
    EXPECT_EQ (valveTypeForCircuit (1.0f), 2); // 1957: triode
    EXPECT_EQ (valveTypeForCircuit (2.0f), 1); // 1957 ALT: pentode, 1957 network
    // The circuit value is rounded to the nearest: 0.49 goes to 0, and 1.5 goes to 2, whose valve
    // type is 1.
    EXPECT_EQ (valveTypeForCircuit (0.49f), 0);
    EXPECT_EQ (valveTypeForCircuit (1.5f), 1);
}
} // namespace
