#include "ui/controls/ArtManifest.h"
#include "ui/art/KnobPainting.h"
#include "ui/controls/ControlArt.h"
#include "ui/controls/Palette.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

// The drawn art as the window uses it: every manifest image embedded at its size, and probes of
// the images whose painters could go wrong without anyone noticing until the window is opened
// (a glow that is blank or leaks over the whole face, an overlay that hides the background, a
// status area with something engraved in it).
namespace
{
juce::Image decode (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t)size);
}

int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }

// The faceplate as the window gets it: its stored bands stacked.
juce::Image faceplate()
{
    juce::Image face (juce::Image::ARGB, 1818, 990, true);
    juce::Graphics g (face);
    int y = 0;
    for (const auto& band : ControlArt::bandsOf ("_T46_background"))
    {
        const auto image = decode (band.toRawUTF8());
        g.drawImageAt (image, 0, y);
        y += image.getHeight();
    }
    return y == 990 ? face : juce::Image();
}

// Turns a sum of 8-bit values over an area into a mean in 0..1.
double p_scale (juce::Rectangle<int> area) { return 1.0 / (255.0 * area.getWidth() * area.getHeight()); }

// Pixels with any coverage inside an area.
int coveredPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (alphaAt (image, x, y) > 0)
                ++count;
    return count;
}

// The window's valve areas in art pixels (design units x 2).
const juce::Rectangle<int> kLeftValve { 650, 90, 180, 370 };
const juce::Rectangle<int> kRightValve { 850, 95, 180, 370 };
const juce::Rectangle<int> kStatusStrip { 107, 923, 1604, 56 };
const juce::Rectangle<int> kSourceKnob { 1016, 665, 213, 213 };

struct ManifestRow
{
    const char* resource;
    int width, height, frames;
};

#define T46_TEST_ROW(resource, width, height, frames, painter) ManifestRow { #resource, width, height, frames },
const std::vector<ManifestRow> kRows { T46_ART_MANIFEST (T46_TEST_ROW) };
#undef T46_TEST_ROW

TEST (ArtManifest, EveryImageIsEmbeddedOnceAtItsSizeAndFrameCount)
{
    std::set<std::string> names;

    for (const auto& row : kRows)
    {
        SCOPED_TRACE (row.resource);
        EXPECT_TRUE (names.insert (row.resource).second) << "listed twice";
        EXPECT_EQ (row.height % row.frames, 0) << "frames of unequal height";

        // Embedded under the file name the build derives from the resource name.
        const auto file = juce::String (row.resource).dropLastCharacters (4) + ".png";
        EXPECT_EQ (juce::String (BinaryData::getNamedResourceOriginalFilename (row.resource)), file);

        const auto image = decode (row.resource);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), row.width);
        EXPECT_EQ (image.getHeight(), row.height);

        // The run-time lookup serves the same facts and the same decoded image.
        const auto* entry = ControlArt::findImage (row.resource);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->width, row.width);
        EXPECT_EQ (entry->height, row.height);
        EXPECT_EQ (entry->frameCount, row.frames);
        const auto loaded = ControlArt::loadImage (row.resource);
        EXPECT_EQ (loaded.getWidth(), row.width);
        EXPECT_EQ (loaded.getHeight(), row.height);
    }

    // Nothing is embedded that the manifest does not name, besides the three fonts: the build's
    // resource list and the manifest agree.
    EXPECT_EQ (ControlArt::allImages().size(), kRows.size());
    EXPECT_EQ (BinaryData::namedResourceListSize, (int)kRows.size() + 3);

    EXPECT_EQ (ControlArt::findImage ("T46_no_such_png"), nullptr);
    EXPECT_FALSE (ControlArt::loadImage ("T46_no_such_png").isValid());
}

TEST (ArtManifest, TheWindowsImagesCarryTheNamesItAsksFor)
{
    const char* names[] = { "_T46_background_band0_png",
                            "_T46_background_band5_png",
                            "_T46_overlay_year1_1952_png",
                            "_T46_overlay_year2_1957_png",
                            "_T46_overlay_year3_1957a_png",
                            "_T46_valve_year1_1952_L_glow1_png",
                            "_T46_valve_year1_1952_L_glow2_png",
                            "_T46_valve_year1_1952_R_glow1_png",
                            "_T46_valve_year1_1952_R_glow2_png",
                            "_T46_valve_year2_1957_L_glow1_png",
                            "_T46_valve_year2_1957_L_glow2_png",
                            "_T46_valve_year2_1957_R_glow1_png",
                            "_T46_valve_year2_1957_R_glow2_png",
                            "_T46_valve_year3_1957a_L_glow1_png",
                            "_T46_valve_year3_1957a_L_glow2_png",
                            "_T46_valve_year3_1957a_R_glow1_png",
                            "_T46_valve_year3_1957a_R_glow2_png",
                            "T46_symbol_shelf_type_2f_png",
                            "T46_logo_png" };

    for (const auto* name : names)
        EXPECT_NE (ControlArt::findImage (name), nullptr) << name;
}

//==============================================================================
TEST (FaceArt, BackgroundIsOpaqueAndLeavesTheStatusStripPlain)
{
    const auto face = faceplate();
    ASSERT_TRUE (face.isValid());

    for (int y = 0; y < face.getHeight(); y += 37)
        for (int x = 0; x < face.getWidth(); x += 41)
            ASSERT_EQ (alphaAt (face, x, y), 255) << x << "," << y;

    // The window lays a translucent strip with text over this area: the plate's own texture may
    // vary a little down each column, engraving or parts would vary a lot.
    for (int x = kStatusStrip.getX(); x < kStatusStrip.getRight(); ++x)
    {
        float lo = 1.0f, hi = 0.0f;
        for (int y = kStatusStrip.getY(); y < kStatusStrip.getBottom(); ++y)
        {
            const float b = face.getPixelAt (x, y).getPerceivedBrightness();
            lo = juce::jmin (lo, b);
            hi = juce::jmax (hi, b);
        }
        ASSERT_LT (hi - lo, 0.1f) << "column " << x;
    }
}

struct GlowCase
{
    const char* resource;
    bool left;
};

class ValveGlow : public testing::TestWithParam<GlowCase>
{
};

TEST_P (ValveGlow, LightsItsOwnValveWarmlyAndNothingFarAway)
{
    const auto& c = GetParam();
    const auto glow = decode (c.resource);
    ASSERT_TRUE (glow.isValid());

    const auto own = c.left ? kLeftValve : kRightValve;
    const auto other = c.left ? kRightValve : kLeftValve;

    // Transparent in the corners and over the far parts of the face.
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (glow.getWidth() - 1, 0),
                           juce::Point<int> (0, glow.getHeight() - 1),
                           juce::Point<int> (glow.getWidth() - 1, glow.getHeight() - 1), juce::Point<int> (300, 250) })
        EXPECT_EQ (alphaAt (glow, p.x, p.y), 0) << p.x << "," << p.y;

    // Its strongest light is on its own valve.
    int best = -1;
    juce::Point<int> at;
    for (int y = 0; y < glow.getHeight(); ++y)
        for (int x = 0; x < glow.getWidth(); ++x)
        {
            const auto p = glow.getPixelAt (x, y);
            const int strength = p.getAlpha() * (p.getRed() + p.getGreen());
            if (strength > best)
            {
                best = strength;
                at = { x, y };
            }
        }
    EXPECT_TRUE (own.contains (at)) << at.x << "," << at.y;
    EXPECT_GT (glow.getPixelAt (at.x, at.y).getAlpha(), 160);

    // The light it adds there is warm and strong, and the other valve gets little of it.
    auto light = [&glow] (juce::Rectangle<int> area, int channel)
    {
        double sum = 0;
        for (int y = area.getY(); y < juce::jmin (area.getBottom(), glow.getHeight()); ++y)
            for (int x = area.getX(); x < juce::jmin (area.getRight(), glow.getWidth()); ++x)
            {
                const auto p = glow.getPixelAt (x, y);
                sum += channel == 0 ? p.getRed() : channel == 2 ? p.getBlue() : p.getAlpha();
            }
        return sum * p_scale (area);
    };
    const double ownAlpha = light (own, 3);
    EXPECT_GT (ownAlpha, 0.08);
    EXPECT_GT (light (own, 0), 1.6 * light (own, 2));
    EXPECT_LT (light (other, 3), 0.25 * ownAlpha);

    // The left images stop short of their right edge, so no seam shows where they end.
    if (c.left)
    {
        for (int y = 0; y < glow.getHeight(); ++y)
            ASSERT_EQ (alphaAt (glow, glow.getWidth() - 1, y), 0) << y;
    }
}

INSTANTIATE_TEST_SUITE_P (
    FaceArt, ValveGlow,
    testing::Values (
        GlowCase { "_T46_valve_year1_1952_L_glow1_png", true }, GlowCase { "_T46_valve_year1_1952_L_glow2_png", true },
        GlowCase { "_T46_valve_year1_1952_R_glow1_png", false },
        GlowCase { "_T46_valve_year1_1952_R_glow2_png", false }, GlowCase { "_T46_valve_year2_1957_L_glow1_png", true },
        GlowCase { "_T46_valve_year2_1957_L_glow2_png", true }, GlowCase { "_T46_valve_year2_1957_R_glow1_png", false },
        GlowCase { "_T46_valve_year2_1957_R_glow2_png", false },
        GlowCase { "_T46_valve_year3_1957a_L_glow1_png", true },
        GlowCase { "_T46_valve_year3_1957a_L_glow2_png", true },
        GlowCase { "_T46_valve_year3_1957a_R_glow1_png", false },
        GlowCase { "_T46_valve_year3_1957a_R_glow2_png", false }),
    [] (const testing::TestParamInfo<GlowCase>& p) {
        return juce::String (p.param.resource).substring (11).upToLastOccurrenceOf ("_png", false, false).toStdString();
    });

TEST (FaceArt, AGlowBrightensTheFaceUnderIt)
{
    // Composited as the window does (background, then the glow at full opacity), the heater's
    // surroundings get brighter; at half opacity, about half as much.
    const auto face = faceplate();
    const auto glow = decode ("_T46_valve_year1_1952_L_glow1_png");
    ASSERT_TRUE (face.isValid() && glow.isValid());

    auto composite = [&] (float opacity)
    {
        juce::Image out = face.createCopy();
        juce::Graphics g (out);
        g.setOpacity (opacity);
        g.drawImageAt (glow, 0, 0);
        return out;
    };

    auto brightness = [] (const juce::Image& image)
    {
        double sum = 0;
        for (int y = kLeftValve.getY(); y < kLeftValve.getBottom(); ++y)
            for (int x = kLeftValve.getX(); x < kLeftValve.getRight(); ++x)
                sum += image.getPixelAt (x, y).getPerceivedBrightness();
        return sum / (kLeftValve.getWidth() * kLeftValve.getHeight());
    };

    const double dark = brightness (face);
    const double half = brightness (composite (0.5f));
    const double full = brightness (composite (1.0f));
    EXPECT_GT (full - dark, 0.08);
    EXPECT_NEAR (half - dark, 0.5 * (full - dark), 0.2 * (full - dark));
}

TEST (FaceArt, OverlaysCoverOnlyWhatTheirCircuitChanges)
{
    const juce::Rectangle<int> branding { 40, 100, 560, 360 }; // left of the valve bay

    const auto none = decode ("_T46_overlay_year1_1952_png");
    ASSERT_TRUE (none.isValid());
    EXPECT_LT (coveredPixels (none, none.getBounds()), none.getWidth() * none.getHeight() / 1000);

    // 1957: other valves and another plate.
    const auto later = decode ("_T46_overlay_year2_1957_png");
    ASSERT_TRUE (later.isValid());
    EXPECT_GT (coveredPixels (later, kLeftValve), kLeftValve.getWidth() * kLeftValve.getHeight() / 5);
    EXPECT_GT (coveredPixels (later, kRightValve), kRightValve.getWidth() * kRightValve.getHeight() / 5);
    EXPECT_GT (coveredPixels (later, { 1060, 62, 758, 450 }), 2000);
    EXPECT_EQ (coveredPixels (later, branding), 0);

    // 1957 ALT: the 1952 valves, so only the plate changes.
    const auto alt = decode ("_T46_overlay_year3_1957a_png");
    ASSERT_TRUE (alt.isValid());
    EXPECT_LT (coveredPixels (alt, kLeftValve), kLeftValve.getWidth() * kLeftValve.getHeight() / 100);
    EXPECT_GT (coveredPixels (alt, { 1060, 62, 758, 450 }), 2000);
    EXPECT_EQ (coveredPixels (alt, branding), 0);

    // Where an overlay covers, it covers fully, so the background never shows through it.
    for (const auto* image : { &later, &alt })
        for (int y = 0; y < image->getHeight(); y += 3)
            for (int x = 0; x < image->getWidth(); x += 3)
            {
                const int a = alphaAt (*image, x, y);
                ASSERT_TRUE (a == 0 || a == 255) << x << "," << y << " alpha " << a;
            }
}

TEST (FaceArt, ShelfSymbolFramesDifferAndLogoStandsFree)
{
    const auto symbols = decode ("T46_symbol_shelf_type_2f_png");
    ASSERT_TRUE (symbols.isValid());
    const auto first = symbols.getClippedImage ({ 0, 0, 147, 20 });
    const auto second = symbols.getClippedImage ({ 0, 20, 147, 20 });
    EXPECT_GT (coveredPixels (first, first.getBounds()), 300);
    EXPECT_GT (coveredPixels (second, second.getBounds()), 300);

    int differing = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 147; ++x)
            if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                ++differing;
    EXPECT_GT (differing, 40);

    const auto logo = decode ("T46_logo_png");
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (alphaAt (logo, 0, 0), 0);
    EXPECT_EQ (alphaAt (logo, 347, 0), 0);
    EXPECT_EQ (alphaAt (logo, 174, 160), 255);
}

// The paint of one label of a knob's scale: what lies in a narrow sector of the ring outside the
// tick ends, around the label's place on the knob's travel (0..1).
struct LabelPaint
{
    int painted = 0; // bright paint, whatever its colour
    int amber = 0;   // of that, the palette's amber
};

LabelPaint labelPaint (const juce::Image& face, juce::Rectangle<int> knob, float position)
{
    const auto centre = knob.toFloat().getCentre();
    const float skirt = 0.445f * (float)knob.getWidth();
    const float angle =
        juce::degreesToRadians (KnobPainting::kKnobStartDegrees + KnobPainting::kKnobSweepDegrees * position);
    const auto amber = Palette::get().amber;

    LabelPaint paint;
    for (int y = knob.getY() - 90; y < knob.getBottom() + 90; ++y)
        for (int x = knob.getX() - 110; x < knob.getRight() + 110; ++x)
        {
            const float dx = (float)x + 0.5f - centre.x, dy = (float)y + 0.5f - centre.y;
            const float distance = std::hypot (dx, dy);
            const float off = std::remainder (std::atan2 (dx, -dy) - angle, juce::MathConstants<float>::twoPi);
            if (distance < skirt + 24.0f || distance > skirt + 80.0f || std::abs (off) > juce::degreesToRadians (13.0f))
                continue;

            const auto p = face.getPixelAt (x, y);
            if (p.getPerceivedBrightness() <= 0.45f)
                continue;
            ++paint.painted;
            if (std::abs (p.getRed() - amber.getRed()) + std::abs (p.getGreen() - amber.getGreen()) +
                    std::abs (p.getBlue() - amber.getBlue()) <
                60)
                ++paint.amber;
        }
    return paint;
}

TEST (FaceArt, SourceScaleMarksItsNormBoldAndItsLimitAmber)
{
    // The SOURCE help text points at them: 600 (bold) is the 1952 norm, 10k (amber) the stated
    // limit. The scale's ten labels sit at ninths of the travel: 0, 300, 600, 1.2k, 2.5k, 5k, 10k,
    // 39k, 125k, 250k.
    const auto face = faceplate();
    ASSERT_TRUE (face.isValid());

    std::vector<LabelPaint> labels;
    for (int i = 0; i < 10; ++i)
        labels.push_back (labelPaint (face, kSourceKnob, (float)i / 9.0f));

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_GT (labels[(size_t)i].painted, 30) << "every label is there";
        if (i == 6)
            EXPECT_GT (labels[(size_t)i].amber, labels[(size_t)i].painted / 3) << "10k is amber";
        else
            EXPECT_EQ (labels[(size_t)i].amber, 0) << "only 10k is amber";
    }

    // 600 and its neighbour 300 have the same three figures' shapes nearly; cut in heavier type,
    // 600 carries clearly more paint.
    EXPECT_GT (labels[2].painted, 1.3 * labels[1].painted);
}
} // namespace
