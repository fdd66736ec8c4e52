/*
 * Tests LAFs::ButtonLAF in both of its styles on an MToggleButton. In the bypass-pill style,
 * HeaderPill derives the lamp, text area, font, corner and outline from the switch height; the
 * cases and the pixel probes are worked from those formulas. In the power-switch style, one of two
 * image frames is drawn, scaled into a rectangle set by setLayout; nothing is drawn before the
 * first layout. One test checks that a switch which outlives its look-and-feel keeps working and
 * no longer calls into it.
 */
#include "ui/controls/ButtonLAF.h"
#include "ui/controls/HeaderPill.h"
#include "ui/controls/MToggleButton.h"
#include "ui/controls/Palette.h"

#include "ControlsTestSupport.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

namespace
{
using LAFs::ButtonLAF;

// The expected HeaderPill measurements for a bounds of width by height at the origin.
struct PillCase
{
    float width, height;
    float lampX, lampY, lampDiameter;
    float textX, textWidth, fontHeight;
    float bodyWidth;
};

class PillGeometry : public testing::TestWithParam<PillCase>
{
};

// Hand-worked: H = h - 2, lamp diameter 0.33 H at (1 + 0.28 H, 1 + 0.335 H), text from
// 1 + 0.67 H over W - 0.67 H (never negative), font 0.52 H.
TEST_P (PillGeometry, PartsArePlacedByTheSwitchHeight)
{
    const auto c = GetParam();
    const HeaderPill p ({0.0f, 0.0f, c.width, c.height});
    constexpr float tol = 1e-3f;

    EXPECT_NEAR (p.lamp.getX(), c.lampX, tol);
    EXPECT_NEAR (p.lamp.getY(), c.lampY, tol);
    EXPECT_NEAR (p.lamp.getWidth(), c.lampDiameter, tol);
    EXPECT_NEAR (p.lamp.getHeight(), c.lampDiameter, tol);
    EXPECT_NEAR (p.textArea.getX(), c.textX, tol);
    EXPECT_NEAR (p.textArea.getWidth(), c.textWidth, tol);
    EXPECT_NEAR (p.fontHeight, c.fontHeight, tol);
    EXPECT_NEAR (p.body.getWidth(), c.bodyWidth, tol);
    // H is clamped at zero, so bounds under 2 px tall give no corner and no outline.
    EXPECT_NEAR (p.cornerSize, 0.19f * juce::jmax (0.0f, c.height - 2.0f), tol);
    EXPECT_NEAR (p.outlineThickness, 0.057f * juce::jmax (0.0f, c.height - 2.0f), tol);
}

// Tracing the first case: W = 189 - 2 = 187 and H = 58, so the lamp is at (1 + 16.24, 1 + 19.43)
// and text starts at 1 + 38.86 = 39.86, over 187 - 38.86 = 148.14. With 1 px of height, H = 0, the
// lamp shrinks to a point at (1, 1), and the text keeps the full 38 px.
INSTANTIATE_TEST_SUITE_P (ButtonLAF, PillGeometry,
                          testing::Values (
                              // 60 px tall: H = 58, lamp 19.14 across, text 30.16 high.
                              PillCase{189.0f, 60.0f, 17.24f, 20.43f, 19.14f, 39.86f, 148.14f, 30.16f, 187.0f},
                              // 2 px wide or narrower: a pill of width 0, no room for the text.
                              PillCase{2.0f, 30.0f, 8.84f, 10.38f, 9.24f, 19.76f, 0.0f, 14.56f, 0.0f},
                              PillCase{1.0f, 30.0f, 8.84f, 10.38f, 9.24f, 19.76f, 0.0f, 14.56f, 0.0f},
                              PillCase{40.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 38.0f, 0.0f, 38.0f}));

struct PillFixture : testing::Test
{
    PillFixture()
    {
        button.setLookAndFeel (&laf);
        // These are the proportions of the first PillCase, so the lamp centre and the text start
        // are known from it.
        button.setBounds (0, 0, 189, 60); // the window's proportions
    }
    ~PillFixture() override { button.setLookAndFeel (nullptr); }

    // A fresh snapshot on each call means every read reflects the current toggle state and
    // glowLevel.
    juce::Colour pixel (int x, int y)
    {
        return button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (x, y);
    }

    ButtonLAF laf{ButtonLAF::bypassPillStyle};
    MToggleButton button;
};

TEST_F (PillFixture, LampIsAmberWhenOnAndGreyWhenOff)
{
    // Lamp centre: (17.24 + 9.57, 20.43 + 9.57) = (26.81, 30).
    button.setToggleState (false, juce::dontSendNotification);
    // The off lamp is pinned to a literal grey, while the lit lamp is checked against the
    // palette's amber.
    EXPECT_EQ (pixel (27, 30).getARGB(), 0xff55524au);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (pixel (27, 30).getARGB(), Palette::get().amber.getARGB());

    // The face between the outline and the lamp.
    EXPECT_EQ (pixel (10, 30).getARGB(), Palette::get().buttonFace.getARGB());
}

TEST_F (PillFixture, TextIsDrawnRightOfTheLamp)
{
    const auto image = button.createComponentSnapshot (button.getLocalBounds());
    const auto textColour = Palette::get().buttonText.getARGB();
    // Only pixels exactly in the text colour are counted. Column 39 is the first whole column that
    // can reach the text area, which begins at 39.86.
    int textPixels = 0, leftOfText = 0;

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 189; ++x)
            if (image.getPixelAt (x, y).getARGB() == textColour)
                (x >= 39 ? textPixels : leftOfText) += 1;

    // More than 200 such pixels shows that the label was actually drawn; none to the left shows
    // that the lamp and face never use the text colour.
    EXPECT_GT (textPixels, 200);
    EXPECT_EQ (leftOfText, 0);
}

TEST_F (PillFixture, GlowSurroundsTheLitLampOnly)
{
    button.setToggleState (true, juce::dontSendNotification);
    const auto face = Palette::get().buttonFace;

    // Just outside the lamp's edge (radius 9.57 around x 26.81).
    laf.glowLevel = 0.0f;
    EXPECT_EQ (pixel (39, 30).getARGB(), face.getARGB());
    laf.glowLevel = 1.0f;
    const auto glowing = pixel (39, 30);
    EXPECT_GT (glowing.getRed(), face.getRed() + 10);
    // The glow brightens the surroundings without changing the lamp's own centre.
    EXPECT_EQ (pixel (27, 30).getARGB(), Palette::get().amber.getARGB());

    button.setToggleState (false, juce::dontSendNotification);
    // Even at full glowLevel, an unlit lamp casts no glow.
    EXPECT_EQ (pixel (39, 30).getARGB(), face.getARGB());
}

// The look-and-feel listens to its switch from the first paint on, and stops when it is destroyed:
// a switch that outlives it (or is painted again and again first) must never call it afterwards.
TEST (ButtonLAFListening, SwitchOutlivingItsLookAndFeelCallsItNoMore)
{
    struct ClickCounter : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }
        int clicks = 0;
    };

    // Both styles must stop listening once destroyed.
    for (const int style : { ButtonLAF::powerSwitchStyle, ButtonLAF::bypassPillStyle })
    {
        MToggleButton button;
        button.setBounds (0, 0, 79, 60);
        // Hosting the button in a window lets the synthetic mouse events reach it.
        controls_test::HostWindow window (button, 100, 80);
        ClickCounter counter;
        button.addListener (&counter);
        {
            ButtonLAF laf (style);
            laf.setLayout (79.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            button.setLookAndFeel (&laf);
            // Several paints before the look-and-feel goes away check that repeated painting
            // leaves nothing behind that outlives it.
            for (int i = 0; i < 5; ++i)
                button.createComponentSnapshot (button.getLocalBounds());
            button.setLookAndFeel (nullptr);
        }

        // Mouse traffic and clicks after it is gone reach the live listeners only.
        window.move ({ 120.0f, 70.0f });
        window.click ({ 30.0f, 30.0f }, controls_test::left());
        window.move ({ 120.0f, 70.0f });
        button.triggerClick();
        // triggerClick delivers its click asynchronously, so posted messages are run first; the
        // count of 2 is the real click plus the triggered one.
        ASSERT_TRUE (testwait::deliverPosted());
        EXPECT_EQ (counter.clicks, 2) << style;
        button.removeListener (&counter);
    }
}

struct PowerFixture : testing::Test
{
    PowerFixture()
    {
        button.setLookAndFeel (&laf);
        // 79 by 131 is exactly half of the 158-by-262 frame.
        button.setBounds (0, 0, 79, 131);
    }
    ~PowerFixture() override { button.setLookAndFeel (nullptr); }

    // The reference image is the given frame scaled to fill the whole button, and the
    // look-and-feel's output must match it pixel for pixel.
    juce::Image expected (const juce::Image& frame)
    {
        juce::Image image (juce::Image::ARGB, 79, 131, true);
        juce::Graphics g (image);
        g.drawImage (frame, juce::Rectangle<float> (0.0f, 0.0f, 79.0f, 131.0f));
        return image;
    }

    ButtonLAF laf{ButtonLAF::powerSwitchStyle};
    MToggleButton button;
};

TEST_F (PowerFixture, ShowsFrameOneWhenOnAndFrameZeroWhenOff)
{
    ASSERT_TRUE (laf.getOffImage().isValid());
    ASSERT_TRUE (laf.getOnImage().isValid());
    EXPECT_EQ (laf.getOnImage().getBounds(), juce::Rectangle<int> (0, 0, 158, 262));
    // Zero image size and zero centres lay the frame over the full 79-by-131 bounds, as the last
    // check confirms.
    laf.setLayout (79.0f, 131.0f, 0.0f, 0.0f, 0.0f, 0.0f);

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_EQ (controls_test::countDifferentPixels (on, expected (laf.getOnImage())), 0);
    // Over 100 pixels differ from the other frame, so an exact match cannot happen by chance.
    EXPECT_GT (controls_test::countDifferentPixels (on, expected (laf.getOffImage())), 100);

    button.setToggleState (false, juce::dontSendNotification);
    const auto off = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_EQ (controls_test::countDifferentPixels (off, expected (laf.getOffImage())), 0);
    EXPECT_EQ (laf.getDrawnRectangle(), juce::Rectangle<float> (0.0f, 0.0f, 79.0f, 131.0f));
}

TEST_F (PowerFixture, LayoutPlacesTheImageAroundItsCentre)
{
    // A 40-by-66 image centred on x 30 starts at 30 - 20 = 10; centred on the default 65.5, it
    // starts at 65.5 - 33 = 32.5.
    laf.setLayout (79.0f, 131.0f, 40.0f, 66.0f, 30.0f, 0.0f);
    button.createComponentSnapshot (button.getLocalBounds());
    // Centre x given (30), centre y defaults to half the height (65.5).
    EXPECT_EQ (laf.getDrawnRectangle(), juce::Rectangle<float> (10.0f, 32.5f, 40.0f, 66.0f));
}

TEST_F (PowerFixture, DrawsNothingBeforeTheFirstLayout)
{
    // Even when switched on, the button draws no pixels until setLayout has been called.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (controls_test::countOpaquePixels (button.createComponentSnapshot (button.getLocalBounds())), 0);
}
} // namespace
