#include "ui/art/ArtCache.h"
#include "ui/art/KnobPainting.h"
#include "ui/controls/ControlArt.h"

#include "ControlsTestSupport.h"
#include "support/Waiting.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

// The process's store of the window's images: what it hands out equals what the art was made as,
// nothing asked for ever waits on the asking thread, and knob frames stay within their budget.
namespace
{
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    return a.isValid() && b.isValid() && a.getBounds() == b.getBounds() &&
           controls_test::countDifferentPixels (a, b) == 0;
}

juce::Image decode (const juce::String& resource)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resource.toRawUTF8(), size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size)) : juce::Image();
}
} // namespace

TEST (ArtCache, AStillArrivesInTheBackgroundAndTellsItsListeners)
{
    ArtCache cache;
    int heard = 0;
    ArtListener listener (cache, [&heard] { ++heard; });

    const auto* name = "_T46_overlay_year2_1957_png";
    EXPECT_FALSE (cache.still (name).isValid()) << "nothing is decoded on the asking thread";
    cache.waitUntilIdle();
    const auto ready = cache.still (name);
    ASSERT_TRUE (ready.isValid());
    EXPECT_TRUE (samePixels (ready, decode (name)));
    EXPECT_TRUE (ready == cache.stillNow (name)) << "decoded once, shared after";

    EXPECT_TRUE (testwait::pumpUntil ([&heard] { return heard > 0; })) << "listeners hear on the message thread";

    // A name that is not art is answered, and stays invalid, without a wait.
    EXPECT_FALSE (cache.stillNow ("T46_no_such_png").isValid());
    EXPECT_FALSE (cache.stillNow ("T46_knob_big_141f_png").isValid()) << "knobs are not embedded";
}

TEST (ArtCache, TheFaceplateIsItsBandsStacked)
{
    ArtCache cache;
    const auto face = cache.stillNow ("_T46_background");
    ASSERT_TRUE (face.isValid());
    EXPECT_EQ (face.getBounds(), juce::Rectangle<int> (0, 0, 1818, 990));

    const auto bands = ControlArt::bandsOf ("_T46_background");
    ASSERT_EQ (bands.size(), 6u);
    int y = 0;
    for (const auto& band : bands)
    {
        const auto image = decode (band);
        ASSERT_TRUE (image.isValid()) << band;
        EXPECT_TRUE (samePixels (face.getClippedImage ({ 0, y, 1818, image.getHeight() }).createCopy(), image)) << band;
        y += image.getHeight();
    }
    EXPECT_EQ (y, 990);
}

TEST (ArtCache, KnobFramesAreDrawnOnceAndTheNearestStandsInMeanwhile)
{
    ArtCache cache;
    constexpr int kStyle = 16; // TREBLE
    const auto* knob = ControlArt::findKnob (kStyle);
    ASSERT_NE (knob, nullptr);

    EXPECT_FALSE (cache.knobFrame (kStyle, 40).isValid());
    EXPECT_FALSE (cache.nearestKnobFrame (kStyle, 40).isValid()) << "nothing of this knob is ready yet";
    cache.waitUntilIdle();
    const auto forty = cache.knobFrame (kStyle, 40);
    EXPECT_TRUE (samePixels (forty, KnobPainting::renderFrame (knob->look(), 123, 124, 40, 141)));

    // Frame 47 is not drawn yet: 40 is the nearest ready one; once 50 is ready, 50 is.
    EXPECT_TRUE (cache.nearestKnobFrame (kStyle, 47) == forty);
    cache.knobFrameNow (kStyle, 50);
    EXPECT_FALSE (cache.nearestKnobFrame (kStyle, 47) == forty);
    EXPECT_TRUE (cache.nearestKnobFrame (kStyle, 47) == cache.knobFrame (kStyle, 50));

    // Out of the travel, or a style without a knob: nothing, at once.
    EXPECT_FALSE (cache.knobFrameNow (kStyle, 141).isValid());
    EXPECT_FALSE (cache.knobFrameNow (kStyle, -1).isValid());
    EXPECT_FALSE (cache.knobFrameNow (48, 0).isValid());
}

TEST (ArtCache, KnobFramesStayWithinTheirBudgetKeepingTheLatest)
{
    ArtCache cache;
    // SOURCE's frames are the largest (213 x 213, 181 kB each): the whole travel is twice the
    // budget.
    constexpr int kStyle = 18;
    cache.prefetchKnobFrames (kStyle, 0, 140);
    cache.waitUntilIdle();
    EXPECT_LE (cache.knobBytesHeld(), ArtCache::knobBudgetBytes);
    EXPECT_GT (cache.knobBytesHeld(), ArtCache::knobBudgetBytes / 2);

    // The one just shown is kept, whatever came before it.
    const auto shown = cache.knobFrameNow (kStyle, 3);
    cache.prefetchKnobFrames (kStyle, 100, 140);
    cache.waitUntilIdle();
    EXPECT_TRUE (cache.knobFrame (kStyle, 3) == shown);
    EXPECT_LE (cache.knobBytesHeld(), ArtCache::knobBudgetBytes);
}
