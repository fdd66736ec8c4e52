#include "HeaderControlsTestSupport.h"
#include "ui/controls/ABStrip.h"
#include "ui/controls/ModeButton.h"
#include "ui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
using header_test::near;
using header_test::snapshot;
using header_test::Window;

// Counts the repaints a component asks for: the framework hands every repaint of a component
// with a cached image to that image first.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++repaints;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++repaints;
        return true;
    }
    void releaseResources() override {}
    int repaints = 0;
};

class ModeButtonTest : public testing::Test
{
protected:
    ModeButtonTest()
    {
        button.paletteLook = true;
        button.onClick = [this] { ++clicks; };
        button.onRightClick = [this] { ++rightClicks; };
        window.add (button, { 0, 0, 200, 100 });
        counter = new RepaintCounter();
        button.setCachedComponentImage (counter); // the button owns it
    }

    // Body (1, 1, 198, 98), e = 98; points worked out by hand as for the header pills.
    static constexpr int kFaceX = 12, kMidY = 50, kLampX = 44;

    Window window { 400, 300 };
    ModeButton button { "kv_t46_chanmode_s" };
    RepaintCounter* counter = nullptr;
    const Palette& palette = Palette::get();
    int clicks = 0, rightClicks = 0;
};

TEST_F (ModeButtonTest, StartsAsAnUnlitClickableStereoButton)
{
    EXPECT_EQ (button.getName(), "kv_t46_chanmode_s");
    EXPECT_EQ (button.caption, "STEREO");
    EXPECT_FALSE (button.lit);
    EXPECT_TRUE (button.clickable);
    EXPECT_EQ (button.accent, palette.amber);
    EXPECT_FALSE (button.auditionHighlight);
}

TEST_F (ModeButtonTest, SetStateRepaintsOnlyOnChange)
{
    counter->repaints = 0; // installing the counter invalidates it once
    button.setState ("STEREO", false, true);
    EXPECT_EQ (counter->repaints, 0);

    button.setState ("MID", true, true);
    EXPECT_EQ (counter->repaints, 1);
    EXPECT_EQ (button.caption, "MID");
    EXPECT_TRUE (button.lit);

    // Only clickable changes: the cursor follows it.
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    button.setState ("MID", true, false);
    EXPECT_EQ (counter->repaints, 2);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    button.setState ("MID", true, true);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (ModeButtonTest, LampCaptionAndAuditionVeil)
{
    auto image = snapshot (button);
    EXPECT_EQ (image.getPixelAt (kLampX, kMidY).getARGB(), 0xff55524au);
    EXPECT_EQ (image.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFace.getARGB());
    EXPECT_GT (header_test::countPixels (image, palette.buttonText.getARGB()), 20);

    button.accent = juce::Colour (0xff56b4e9);
    button.setState ("MONO", true, false);
    window.move ({ 100.0f, 50.0f }); // not clickable: no hover face
    image = snapshot (button);
    EXPECT_EQ (image.getPixelAt (kLampX, kMidY).getARGB(), 0xff56b4e9u);
    EXPECT_EQ (image.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFace.getARGB());
    EXPECT_GT (header_test::countPixels (image, 0xff8a8a82), 20);
    EXPECT_EQ (header_test::countPixels (image, palette.buttonText.getARGB()), 0);

    button.setState ("MONO", true, true);
    image = snapshot (button);
    EXPECT_EQ (image.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFaceHover.getARGB());

    // The veil 9e9a9a94 over the face ff453a31, blended by hand: ff7a766e.
    window.move ({ 350.0f, 250.0f });
    button.auditionHighlight = true;
    image = snapshot (button);
    EXPECT_TRUE (near (image.getPixelAt (kFaceX, kMidY), 0xff7a766e, 2));
}

TEST_F (ModeButtonTest, LeftAndRightClicks)
{
    window.click ({ 100.0f, 50.0f }, header_test::leftButton());
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 0);

    window.click ({ 100.0f, 50.0f }, header_test::rightButton());
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 1);

    // A right press released outside the button does nothing at all.
    window.move ({ 100.0f, 50.0f });
    window.press ({ 100.0f, 50.0f }, header_test::rightButton());
    window.release ({ 300.0f, 200.0f });
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 1);

    // Not clickable changes only the look.
    button.setState ("MONO", true, false);
    window.click ({ 100.0f, 50.0f }, header_test::leftButton());
    EXPECT_EQ (clicks, 2);
}

TEST_F (ModeButtonTest, ClickHookTakesTheLeftPress)
{
    bool learning = true;
    int armed = 0;
    button.clickHook = [&] { return learning; };
    button.afterClickHook = [&] { ++armed; };

    window.click ({ 100.0f, 50.0f }, header_test::leftButton());
    EXPECT_EQ (armed, 1);
    EXPECT_EQ (clicks, 0);

    // The hook never sees right presses.
    window.click ({ 100.0f, 50.0f }, header_test::rightButton());
    EXPECT_EQ (armed, 1);
    EXPECT_EQ (rightClicks, 1);

    learning = false;
    window.click ({ 100.0f, 50.0f }, header_test::leftButton());
    EXPECT_EQ (armed, 1);
    EXPECT_EQ (clicks, 1);
}

//==============================================================================
class ABStripTest : public testing::Test
{
protected:
    ABStripTest()
    {
        strip.onSlotClicked = [this] (int slot) { asked.push_back (slot); };
        window.add (strip, { 0, 0, 120, 20 });
    }

    Window window { 300, 100 };
    ABStrip strip;
    std::vector<int> asked;
    const Palette& palette = Palette::get();
};

TEST_F (ABStripTest, BoxesFollowTheHeight)
{
    EXPECT_EQ (strip.getSlotBoxA(), juce::Rectangle<int> (0, 0, 25, 20));
    EXPECT_EQ (strip.getSlotBoxB(), juce::Rectangle<int> (25, 0, 25, 20));
    EXPECT_EQ (strip.getCopyBox(), juce::Rectangle<int> (55, 0, 65, 20));

    // 1.24 x 30 = 37.2 and 0.24 x 30 = 7.2 round down; 1.24 x 25 = 31 and 0.24 x 25 = 6 exactly.
    strip.setSize (150, 30);
    EXPECT_EQ (strip.getSlotBoxB(), juce::Rectangle<int> (37, 0, 37, 30));
    EXPECT_EQ (strip.getCopyBox(), juce::Rectangle<int> (81, 0, 69, 30));
    strip.setSize (60, 25);
    EXPECT_EQ (strip.getCopyBox(), juce::Rectangle<int> (68, 0, 0, 25)); // too narrow: width 0
    const auto image = snapshot (strip);                                 // draws without failing
    EXPECT_EQ (image.getWidth(), 60);
}

TEST_F (ABStripTest, EveryClickOnASlotAsksForTheInactiveOne)
{
    const std::pair<int, float> clicks[] = { { 0, 5.0f }, { 0, 40.0f }, { 1, 5.0f }, { 1, 40.0f } };
    for (const auto& [active, x] : clicks)
    {
        strip.setActiveSlot (active);
        asked.clear();
        window.click ({ x, 10.0f }, header_test::leftButton());
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0], 1 - active) << "active " << active << " click at " << x;
        EXPECT_EQ (strip.getActiveSlot(), active); // the owner switches, not the strip
    }

    // Any button; the gap between B and the copy box asks nothing.
    asked.clear();
    window.click ({ 10.0f, 10.0f }, header_test::rightButton());
    window.click ({ 52.0f, 10.0f }, header_test::leftButton());
    EXPECT_EQ (asked, std::vector<int> { 0 });
}

TEST_F (ABStripTest, CopyClickFlashesForItsTimerEvenWithoutCallback)
{
    window.click ({ 100.0f, 10.0f }, header_test::leftButton());
    EXPECT_TRUE (strip.isCopyFlashing());
    EXPECT_TRUE (strip.isFlashTimerRunning());
    EXPECT_TRUE (asked.empty());

    // Lit copy box: amber at alpha 0.85 (d9e8a83c) on a transparent background, clear of the text.
    auto image = snapshot (strip);
    EXPECT_TRUE (near (image.getPixelAt (60, 3), 0xd9e8a83c, 2));

    strip.timerCallback();
    EXPECT_FALSE (strip.isCopyFlashing());
    EXPECT_FALSE (strip.isFlashTimerRunning());
    image = snapshot (strip);
    EXPECT_EQ (image.getPixelAt (60, 3).getARGB(), palette.buttonFaceHover.getARGB()); // still under the mouse

    int copies = 0;
    strip.onCopy = [&]
    {
        ++copies;
        EXPECT_TRUE (strip.isCopyFlashing()); // the flash is already on when the owner copies
    };
    window.click ({ 100.0f, 10.0f }, header_test::leftButton());
    EXPECT_EQ (copies, 1);
}

TEST_F (ABStripTest, ActiveSlotIsLitAndHoverFollowsTheMouse)
{
    // A lit: amber at 0.85 over the face, blended by hand: ffd0983a.
    auto image = snapshot (strip);
    EXPECT_TRUE (near (image.getPixelAt (3, 10), 0xffd0983a, 2));
    EXPECT_EQ (image.getPixelAt (28, 10).getARGB(), palette.buttonFace.getARGB());

    window.move ({ 40.0f, 10.0f });
    EXPECT_EQ (strip.getHoverIndex(), 1);
    image = snapshot (strip);
    EXPECT_EQ (image.getPixelAt (28, 10).getARGB(), palette.buttonFaceHover.getARGB());

    window.move ({ 100.0f, 10.0f });
    EXPECT_EQ (strip.getHoverIndex(), 2);
    EXPECT_EQ (snapshot (strip).getPixelAt (60, 3).getARGB(), palette.buttonFaceHover.getARGB());
    window.move ({ 52.0f, 10.0f });
    EXPECT_EQ (strip.getHoverIndex(), -1);
    window.move ({ 10.0f, 10.0f });
    EXPECT_EQ (strip.getHoverIndex(), 0);
    window.move ({ 250.0f, 50.0f });
    EXPECT_EQ (strip.getHoverIndex(), -1);

    strip.setActiveSlot (1);
    image = snapshot (strip);
    EXPECT_EQ (image.getPixelAt (3, 10).getARGB(), palette.buttonFace.getARGB());
    EXPECT_TRUE (near (image.getPixelAt (28, 10), 0xffd0983a, 2));
}

TEST_F (ABStripTest, CopyLabelNamesTheDirection)
{
    EXPECT_EQ (ABStrip::copyLabel (0), juce::String::fromUTF8 ("A \xe2\x96\xb8 B"));
    EXPECT_EQ (ABStrip::copyLabel (1), juce::String::fromUTF8 ("B \xe2\x96\xb8 A"));

    // The face has no glyph for the arrow, so it is drawn: a small triangle between the letters,
    // no taller than 0.42 x the font height (19.2 px at 40 px high) around the middle, where a
    // missing-glyph box would stand as tall as the letters. Copy box x 110..200, centre 155.
    strip.setSize (200, 40);
    for (const int active : { 0, 1 })
    {
        strip.setActiveSlot (active);
        const auto image = snapshot (strip);
        int top = 40, bottom = -1;
        for (int x = 152; x <= 158; ++x)
            for (int y = 2; y < 38; ++y)
                if (image.getPixelAt (x, y).getARGB() == palette.buttonText.getARGB())
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
        EXPECT_GE (top, 15) << active;
        EXPECT_LE (bottom, 25) << active;
        EXPECT_GE (bottom, top) << active;
    }
}

// However narrow the copy box, the face is never asked for the arrow it lacks (the framework would
// then draw whatever another installed face has for it, or an empty box, in its place), and the
// label shows its first letter while there is room for one.
TEST_F (ABStripTest, NarrowCopyBoxNeverAsksTheFaceForTheArrow)
{
    struct GlyphRecorder : juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
        void drawGlyph (int glyph, const juce::AffineTransform& t) override
        {
            glyphs.push_back (glyph);
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
        }
        std::vector<int> glyphs;
    };

    // The embedded faces number their glyphs by character.
    const juce::Array<int> letters { 'A', 'B' };
    const int arrow = 0x25b8;

    // Height 20: slot boxes 25 wide and a gap of 5, so the copy box is width - 55 wide.
    for (const int width : { 200, 75, 66, 58, 56, 55 })
    {
        strip.setSize (width, 20);
        juce::Image image (juce::Image::ARGB, width, 20, true);
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            strip.paintEntireComponent (g, false);
        }
        int letterCount = 0;
        for (const int glyph : recorder.glyphs)
        {
            EXPECT_NE (glyph, arrow) << width;
            letterCount += letters.contains (glyph) ? 1 : 0;
        }
        // The slots' A and B, and the label's first letter while it has room, both in a wide box.
        const int copyWidth = width - 55;
        EXPECT_GE (letterCount, copyWidth >= 10 ? 3 : 2) << width;
        EXPECT_LE (letterCount, copyWidth == 0 ? 2 : 4) << width;
        if (copyWidth >= 100)
        {
            EXPECT_EQ (letterCount, 4);
        }
    }
}

} // namespace
