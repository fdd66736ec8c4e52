// The window's small pure pieces: the knobs' value texts, the valve glow's hold and fade, and the
// art resampler.

#include "ui/editor/KnobTexts.h"
#include "ui/editor/ScaledArt.h"
#include "ui/editor/ValveGlow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (KnobTexts, TypedTextBecomesAValue)
{
    struct Case
    {
        const char* knob;
        const char* text;
        double expected;
    };
    const Case cases[] = {
        { "tone", "250", 0.25 },   { "tone", "-2", -0.002 },     { "tone", "0.5", 0.5 },     { "tone", "5000", 1.0 },
        { "tone", "-750", -0.75 }, { "tone", "+300", 0.3 },      { "tone", "abc", 0.0 },     { "tone", "1e999", 1.0 },
        { "shelf", "ALT", 1.0 },   { "shelf", "1957 alt", 1.0 }, { "shelf", " 1952 ", 0.0 }, { "shelf", "300", 0.3 },
        { "shelf", "-40", 0.0 },   { "shelf", "0.4", 0.4 },
    };
    for (const auto& c : cases)
    {
        const double value =
            juce::String (c.knob) == "tone" ? KnobTexts::toneValue (c.text) : KnobTexts::shelfValue (c.text);
        EXPECT_NEAR (value, c.expected, 1e-12) << c.knob << " '" << c.text << "'";
    }

    EXPECT_DOUBLE_EQ (KnobTexts::decibelValue ("-3.5", -12.0, 12.0), -3.5);
    EXPECT_DOUBLE_EQ (KnobTexts::decibelValue ("30 dB", -12.0, 12.0), 12.0);
    EXPECT_DOUBLE_EQ (KnobTexts::decibelValue ("-30", -24.0, 24.0), -24.0);
}

TEST (KnobTexts, ValuesShowAsTheValueBoxesWriteThem)
{
    const std::pair<double, const char*> tone[] = {
        { 0.25, "+250" }, { 0.0, "0" }, { -0.25, "-250" }, { 0.0004, "0" }, { 1.0, "+1000" }
    };
    for (const auto& [value, text] : tone)
        EXPECT_EQ (KnobTexts::toneText (value), text) << value;

    EXPECT_EQ (KnobTexts::shelfText (0.3), "300");
    EXPECT_EQ (KnobTexts::shelfText (1.0), "1000");

    const std::pair<double, const char*> decibels[] = {
        { -3.5, "-3.50 dB" }, { 2.25, "2.25 dB" }, { -0.001, "0.00 dB" }, { 12.0, "12.00 dB" }, { -0.004, "0.00 dB" },
    };
    for (const auto& [value, text] : decibels)
        EXPECT_EQ (KnobTexts::decibelText (value), text) << value;
}

TEST (ValveGlow, SilenceStaysDarkAndAFullPeakLightsBothLevels)
{
    EXPECT_EQ (ValveGlow::opacitiesFor (0.0f), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (ValveGlow::opacitiesFor (-0.5f), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (ValveGlow::opacitiesFor (1.0f), std::make_pair (1.0f, 1.0f));
    EXPECT_EQ (ValveGlow::opacitiesFor (4.0f), std::make_pair (1.0f, 1.0f));

    // A moderate drive warms the valve without the hot level: 0.2^0.6 = 0.3807, soft =
    // smooth(0.3807 / 0.65) = 0.6273; the hot level starts at 0.55.
    const auto [soft, hot] = ValveGlow::opacitiesFor (0.2f);
    EXPECT_NEAR (soft, 0.6273f, 1e-3f);
    EXPECT_EQ (hot, 0.0f);

    ValveGlow glow;
    for (juce::uint32 t = 1000; t < 3000; t += 33)
        EXPECT_FALSE (glow.update ({ 0.0f, 0.0f }, t));
    EXPECT_EQ (glow.opacities().left1, 0.0f);
}

TEST (ValveGlow, APeakIsHeldAndFallsAwayOver680Milliseconds)
{
    // Across the millisecond counter's wrap, so a late start of the host cannot freeze the glow.
    const juce::uint32 start = 0xffffff00u;
    ValveGlow glow;
    ASSERT_TRUE (glow.update ({ 1.0f, 0.0f }, start));
    EXPECT_EQ (glow.opacities().left1, 1.0f);
    EXPECT_EQ (glow.opacities().left2, 1.0f);
    EXPECT_EQ (glow.opacities().right1, 0.0f);

    // Halfway, the held level is a quarter: 0.25^0.6 = 0.4353, soft = smooth(0.6697) = 0.7448.
    EXPECT_TRUE (glow.update ({ 0.0f, 0.0f }, start + 340));
    EXPECT_NEAR (glow.opacities().left1, 0.7448f, 1e-3f);
    EXPECT_EQ (glow.opacities().left2, 0.0f);

    EXPECT_TRUE (glow.update ({ 0.0f, 0.0f }, start + 680));
    EXPECT_EQ (glow.opacities().left1, 0.0f);

    // A change below one 8-bit step repaints nothing.
    ASSERT_TRUE (glow.update ({ 0.5f, 0.5f }, start + 1000));
    const auto before = glow.opacities();
    EXPECT_FALSE (glow.update ({ 0.5005f, 0.5f }, start + 1001));
    EXPECT_EQ (glow.opacities().left1, before.left1);
}

juce::Image filled (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

TEST (ScaledArt, ShrinkingAveragesEverySourcePixelItCovers)
{
    // Columns alternate black and white: at half size every pixel is their even mix.
    juce::Image stripes (juce::Image::ARGB, 8, 4, true);
    for (int x = 0; x < 8; ++x)
        stripes.clear ({ x, 0, 1, 4 }, x % 2 == 0 ? juce::Colours::black : juce::Colours::white);

    const auto half = ScaledArt::resample (stripes, 0.5f, 0.5f, 4, 2);
    ASSERT_EQ (half.getWidth(), 4);
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR (half.getPixelAt (x, 1).getRed(), 128, 1) << x;

    // A ratio that does not divide evenly still averages: 3 source pixels into 2.
    const auto third = ScaledArt::resample (stripes, 2.0f / 3.0f, 1.0f, 5, 4);
    EXPECT_NEAR (third.getPixelAt (0, 0).getRed(), 255 * 0.5 / 1.5, 1.5);
}

TEST (ScaledArt, TransparentNeighboursAddNoColour)
{
    // One opaque red column beside a transparent one: the mix is half-transparent pure red, not a
    // dark fringe (which an average of unpremultiplied pixels would give).
    juce::Image image (juce::Image::ARGB, 2, 2, true);
    image.clear ({ 0, 0, 1, 2 }, juce::Colours::red);
    const auto mixed = ScaledArt::resample (image, 0.5f, 0.5f, 1, 1).getPixelAt (0, 0);
    EXPECT_NEAR (mixed.getAlpha(), 128, 1);
    EXPECT_EQ (mixed.getRed(), 255);
    EXPECT_EQ (mixed.getGreen(), 0);

    EXPECT_FALSE (ScaledArt::resample ({}, 0.5f, 0.5f, 4, 4).isValid());
    EXPECT_FALSE (ScaledArt::resample (filled (4, 4, juce::Colours::red), 0.5f, 0.5f, 0, 4).isValid());
}

TEST (ScaledArt, SlotRescalesOnlyWhenTheSourceOrScaleChanges)
{
    const auto a = filled (10, 10, juce::Colours::red);
    const auto b = filled (10, 10, juce::Colours::blue);
    ScaledArt::Slot slot;

    const auto first = slot.get (a, 0.5f, 0.5f);
    EXPECT_EQ (first.getWidth(), 5);
    EXPECT_TRUE (slot.get (a, 0.5f, 0.5f) == first); // the same pixels, not a new image
    EXPECT_EQ (slot.get (a, 0.55f, 0.55f).getWidth(), 6);
    EXPECT_EQ (slot.get (b, 0.55f, 0.55f).getPixelAt (2, 2).getBlue(), 255);
}

TEST (ScaledArt, SlotKeepsOnlyTheVisiblePartWhereItBelongs)
{
    // A glow-like image: transparent but for a 4 x 2 block at (10, 4).
    juce::Image glow (juce::Image::ARGB, 20, 10, true);
    glow.clear ({ 10, 4, 4, 2 }, juce::Colours::orange);

    ScaledArt::Slot slot;
    const auto& visible = slot.get (glow, 0.5f, 0.5f);
    EXPECT_EQ (visible.getBounds(), juce::Rectangle<int> (0, 0, 2, 1));
    EXPECT_EQ (slot.offset(), juce::Point<int> (5, 2));

    juce::Image canvas (juce::Image::ARGB, 30, 20, true);
    {
        juce::Graphics g (canvas);
        slot.draw (g, glow, 0.5f, 0.5f, 3, 4);
    }
    EXPECT_EQ (ScaledArt::visibleBounds (canvas), juce::Rectangle<int> (8, 6, 2, 1));
    EXPECT_EQ (canvas.getPixelAt (8, 6), juce::Colours::orange);

    // Nothing visible draws nothing.
    ScaledArt::Slot empty;
    EXPECT_FALSE (empty.get (juce::Image (juce::Image::ARGB, 8, 8, true), 0.5f, 0.5f).isValid());
}
} // namespace
