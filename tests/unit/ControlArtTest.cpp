#include "ui/controls/ControlArt.h"
#include "ui/controls/EmbeddedFonts.h"

#include "BinaryData.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct StripCase
{
    const char* resourceName;
    int frames, stripWidth, stripHeight, frameWidth, frameHeight;
};

const StripCase kStrips[] = {
    {"T46_knob_small1_141f_png", 141, 123, 17343, 123, 123}, {"T46_knob_small2_141f_png", 141, 123, 17484, 123, 124},
    {"T46_knob_mid_141f_png", 141, 156, 22137, 156, 157},    {"T46_knob_big_141f_png", 141, 213, 30033, 213, 213},
    {"T46_knob_small3_141f_png", 141, 123, 17343, 123, 123}, {"T46_knob_small4_141f_png", 141, 123, 17484, 123, 124},
    {"T46_button_power_2f_png", 2, 158, 524, 158, 262},
};

class EmbeddedStrip : public testing::TestWithParam<StripCase>
{
};

juce::Image decode (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t)size);
}

TEST_P (EmbeddedStrip, HasItsNameFrameCountAndSize)
{
    const auto& c = GetParam();
    const auto strip = decode (c.resourceName);
    ASSERT_TRUE (strip.isValid()) << c.resourceName;

    EXPECT_EQ (strip.getWidth(), c.stripWidth);
    EXPECT_EQ (strip.getHeight(), c.stripHeight);
    EXPECT_EQ (strip.getHeight() % c.frames, 0);
    EXPECT_EQ (strip.getHeight() / c.frames, c.frameHeight);
    EXPECT_EQ (juce::String (c.resourceName).contains ("_" + juce::String (c.frames) + "f_"), true);

    // The controls find it by name through the same table.
    bool listed = false;
    for (const auto& s : ControlArt::allStrips())
        if (juce::String (s.resourceName) == c.resourceName)
        {
            listed = true;
            EXPECT_EQ (s.frameCount, c.frames);
            EXPECT_EQ (s.stripWidth, c.stripWidth);
            EXPECT_EQ (s.stripHeight, c.stripHeight);
        }
    EXPECT_TRUE (listed);
}

TEST_P (EmbeddedStrip, EveryFrameDiffersFromItsNeighboursAndShowsSomething)
{
    const auto& c = GetParam();
    const auto frames = ControlArt::cutFrames (decode (c.resourceName), c.frames);
    ASSERT_EQ (frames.size(), c.frames);

    for (int i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ (frames[i].getWidth(), c.frameWidth);
        EXPECT_EQ (frames[i].getHeight(), c.frameHeight);
        // A drawn control, not a blank or a sliver: at least a sixth of the frame is painted.
        EXPECT_GT (controls_test::countOpaquePixels (frames[i]), c.frameWidth * c.frameHeight / 6) << "frame " << i;

        if (i > 0)
        {
            EXPECT_GT (controls_test::countDifferentPixels (frames[i - 1], frames[i]), 20)
                << c.resourceName << " frames " << i - 1 << " and " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    ControlArt, EmbeddedStrip, testing::ValuesIn (kStrips),
    [] (const testing::TestParamInfo<StripCase>& p)
    { return juce::String (p.param.resourceName).upToLastOccurrenceOf ("_png", false, false).toStdString(); });

TEST (ControlArt, PowerSwitchLampIsLitOnlyInTheOnFrame)
{
    // The jewel sits on the centre line in the upper quarter of the frame; lit it is bright amber.
    const auto frames = ControlArt::cutFrames (decode ("T46_button_power_2f_png"), 2);
    ASSERT_EQ (frames.size(), 2);
    const auto off = frames[0].getPixelAt (79, 62);
    const auto on = frames[1].getPixelAt (79, 62);

    EXPECT_GT (on.getBrightness(), 0.8f);
    EXPECT_GT (on.getRed(), on.getBlue() + 60);
    EXPECT_LT (off.getBrightness(), 0.5f);
}

TEST (ControlArt, UnknownStyleHasNoStrip)
{
    EXPECT_EQ (ControlArt::findStrip (49), nullptr);
    EXPECT_EQ (ControlArt::findStrip (0), nullptr);
    ASSERT_NE (ControlArt::findStrip (18), nullptr);
    EXPECT_STREQ (ControlArt::findStrip (18)->resourceName, "T46_knob_big_141f_png");
}

TEST (EmbeddedFonts, InterRegularAndBoldLoad)
{
    const auto regular = EmbeddedFonts::regular();
    const auto bold = EmbeddedFonts::bold();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_EQ (regular->getName(), "Inter");
    EXPECT_EQ (bold->getName(), "Inter");
    EXPECT_NE (regular->getStyle(), bold->getStyle());

    // Bold glyphs are wider than regular ones.
    const juce::Font r (regular), b (bold);
    EXPECT_GT (b.withHeight (20.0f).getStringWidthFloat ("BYPASS"),
               r.withHeight (20.0f).getStringWidthFloat ("BYPASS"));
}
} // namespace
