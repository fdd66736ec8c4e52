#include "ui/controls/ControlArt.h"
#include "ui/art/KnobPainting.h"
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
    { "T46_button_power_2f_png", 2, 158, 524, 158, 262 },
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
    EXPECT_EQ (ControlArt::findStrip (18), nullptr); // a knob: drawn at run time, not embedded
    ASSERT_NE (ControlArt::findStrip (48), nullptr);
    EXPECT_STREQ (ControlArt::findStrip (48)->resourceName, "T46_button_power_2f_png");
}

//==============================================================================
// The knobs are drawn at run time, frame by frame, by the same painter the art generator used
// for the strips the window was approved with. Every frame equals the approved strip's, bit for
// bit: the painter's output, rounded as the PNG it was stored in rounds translucent colours. The
// fixture holds hashes of the approved frames 0, 35, 70, 105 and 140 of each knob.
juce::uint64 pixelHash (const juce::Image& image)
{
    juce::uint64 h = 1469598103934665603ull; // FNV-1a over the premultiplied ARGB bytes
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
        {
            const auto* p = d.getPixelPointer (x, y);
            for (int c = 0; c < 4; ++c)
                h = (h ^ p[c]) * 1099511628211ull;
        }
    return h;
}

struct KnobCase
{
    int styleId;
    const char* name;
    int frameWidth, frameHeight;
};

class KnobFrames : public testing::TestWithParam<KnobCase>
{
};

TEST_P (KnobFrames, AreTheApprovedFramesBitForBit)
{
    const auto& c = GetParam();
    const auto* knob = ControlArt::findKnob (c.styleId);
    ASSERT_NE (knob, nullptr);
    EXPECT_STREQ (knob->name, c.name);
    EXPECT_EQ (knob->frameCount, 141);

    const auto lines = juce::StringArray::fromLines (
        juce::File (T46_FIXTURES_DIR).getChildFile ("knob-frames/hashes.txt").loadFileAsString());
    int checked = 0;
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", {});
        if (fields.size() != 3 || fields[0] != c.name)
            continue;
        const int index = fields[1].getIntValue();
        const auto frame =
            KnobPainting::renderFrame (knob->look(), knob->frameWidth, knob->frameHeight, index, knob->frameCount);
        ASSERT_EQ (frame.getWidth(), c.frameWidth);
        ASSERT_EQ (frame.getHeight(), c.frameHeight);
        EXPECT_EQ (juce::String::toHexString ((juce::int64)pixelHash (frame)), fields[2]) << "frame " << index;
        ++checked;
    }
    EXPECT_EQ (checked, 5);

    // A drawn control, not a blank, and the next frame turns it.
    const auto first = KnobPainting::renderFrame (knob->look(), knob->frameWidth, knob->frameHeight, 0, 141);
    const auto second = KnobPainting::renderFrame (knob->look(), knob->frameWidth, knob->frameHeight, 1, 141);
    EXPECT_GT (controls_test::countOpaquePixels (first), c.frameWidth * c.frameHeight / 6);
    EXPECT_GT (controls_test::countDifferentPixels (first, second), 20);
}

INSTANTIATE_TEST_SUITE_P (ControlArt, KnobFrames,
                          testing::Values (KnobCase { 15, "T46_knob_small1_141f", 123, 123 },
                                           KnobCase { 16, "T46_knob_small2_141f", 123, 124 },
                                           KnobCase { 17, "T46_knob_mid_141f", 156, 157 },
                                           KnobCase { 18, "T46_knob_big_141f", 213, 213 },
                                           KnobCase { 19, "T46_knob_small3_141f", 123, 123 },
                                           KnobCase { 20, "T46_knob_small4_141f", 123, 124 }),
                          [] (const testing::TestParamInfo<KnobCase>& p) { return std::string (p.param.name); });

TEST (ControlArt, KnobStylesOutsideTheSixHaveNoKnob)
{
    for (int style : { 0, 14, 21, 48, 49 })
        EXPECT_EQ (ControlArt::findKnob (style), nullptr) << style;
    EXPECT_EQ (ControlArt::allKnobs().size(), 6u);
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
