/*
 * Checks how the header controls draw by placing each one in a shared test window at fixed bounds,
 * taking a snapshot at scale 1 and reading pixels at points worked out by hand from the control's
 * size. Hover and press go through the window's mouse moves, so a test that hovers moves the
 * pointer back to (350, 250), clear of any 200 x 100 control, before it ends. Colours are compared
 * exactly with the palette or fixed ARGB values, or within one step per channel where a colour is
 * a mix. Tests that reuse the window for several controls remove each one before adding the next.
 */
#include "ui/controls/HeaderButtons.h"
#include "HeaderControlsTestSupport.h"
#include "ui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
using header_test::near;
using header_test::snapshot;
using header_test::Window;

// Every pill is tested at 200 x 100: body (1, 1, 198, 98), so H = 98. Points worked out by hand:
constexpr int kFaceX = 12, kMidY = 50; // plain face, clear of the outline, lamp and caption
// 28.44 + 16.17 = 44.61, so the pixel column at x = 44 lies inside the lamp dot.
constexpr int kLampX = 44;             // lamp centre (28.44 + 16.17, 50)
// Runs from x = 67 to the right edge (67 + 132 = 199) over the body's full height, so
// caption-colour counts leave out the lamp and the left outline.
const juce::Rectangle<int> kCaptionArea { 67, 1, 132, 98 };

// Colours mixed halfway by hand: each channel (a + b) / 2.
constexpr juce::uint32 kFaceHalfGlow = 0xff8e6d3d;    // ff453a31 halfway to ffd8a04a
// Red 0x65 = 101 and 0x7a = 122 give 111.5, kept as 0x6f = 111.
constexpr juce::uint32 kOutlineHalfGlow = 0xff6f522b; // ff655547 halfway to ff7a4f10

// Counts exact ARGB matches inside area only, by clipping the snapshot before counting.
int countIn (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
{
    return header_test::countPixels (image.getClippedImage (area), argb);
}

// Each test gets its own 400 x 300 window, so controls added in one test never meet those of
// another.
class HeaderButtonsTest : public testing::Test
{
protected:
    Window window { 400, 300 };
    const Palette& palette = Palette::get();
};

TEST_F (HeaderButtonsTest, InputLampDrawsACentredDotByState)
{
    InputOverloadLamp lamp;
    window.add (lamp, { 10, 10, 20, 12 });

    // A fresh lamp is off, and all 240 of its pixels stay fully transparent (ARGB 0).
    EXPECT_EQ (header_test::countPixels (snapshot (lamp), 0), 20 * 12); // off draws nothing

    // Diameter min(20, 12) / 2 = 6 centred at (10, 6): spans x 7..13, y 3..9.
    const std::pair<int, juce::uint32> states[] = { { 1, 0xff6a6456 }, { 2, 0xffd55e00 }, { 5, 0xff6a6456 } };
    for (const auto& [state, argb] : states)
    {
        lamp.state = state;
        const auto image = snapshot (lamp);
        EXPECT_EQ (image.getPixelAt (9, 5).getARGB(), argb) << state;
        EXPECT_EQ (image.getPixelAt (10, 6).getARGB(), argb) << state;
        EXPECT_EQ (image.getPixelAt (5, 6).getAlpha(), 0) << state;
        EXPECT_EQ (image.getPixelAt (15, 6).getAlpha(), 0) << state;
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0) << state;
        EXPECT_EQ (image.getPixelAt (10, 1).getAlpha(), 0) << state;
    }
}

// With modeAllowsIsol false the button ignores toggle, hover and breathing: face, lamp and caption
// all keep their dark forms.
TEST_F (HeaderButtonsTest, IsolInStereoStaysDarkEvenWhenOnAndHovered)
{
    IsolButton isol ("ISOL");
    window.add (isol, { 0, 0, 200, 100 });
    isol.setToggleState (true, juce::dontSendNotification);
    isol.modeAllowsIsol = false;
    isol.breatheActive = true;
    isol.breatheLevel = 1.0f;
    // Putting the pointer at the button's centre makes it hovered. The assert matters because the
    // dark-face checks below would pass anyway if hover never took effect.
    window.move ({ 100.0f, 50.0f });
    ASSERT_TRUE (isol.isOver());

    const auto image = snapshot (isol);
    EXPECT_EQ (image.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFace.getARGB());
    EXPECT_EQ (image.getPixelAt (kLampX, kMidY).getARGB(), 0xff6a6456u);
    // The caption is drawn in a fixed dimmed colour, with no pixel in buttonText.
    EXPECT_GT (countIn (image, kCaptionArea, 0xff85857d), 20);
    EXPECT_EQ (countIn (image, kCaptionArea, palette.buttonText.getARGB()), 0);

    // With a component mode it lights, hovers and uses the normal caption colour.
    isol.modeAllowsIsol = true;
    // Breathing is switched off so the face shows the plain hover colour rather than a glow mix.
    isol.breatheActive = false;
    const auto lit = snapshot (isol);
    EXPECT_EQ (lit.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFaceHover.getARGB());
    EXPECT_EQ (lit.getPixelAt (kLampX, kMidY).getARGB(), palette.amber.getARGB());
    EXPECT_GT (countIn (lit, kCaptionArea, palette.buttonText.getARGB()), 20);
    // Moves the pointer off the button before the button goes out of scope.
    window.move ({ 350.0f, 250.0f });
}

TEST_F (HeaderButtonsTest, IsolBreathingAtFullLevel)
{
    IsolButton isol ("ISOL");
    window.add (isol, { 0, 0, 200, 100 });
    isol.setToggleState (true, juce::dontSendNotification);
    isol.modeAllowsIsol = true;

    // Not breathing: outline 0.057 H = 5.59 px centred on x = 1 reaches x = 3.79, so x = 4 is face.
    const auto calm = snapshot (isol);
    EXPECT_EQ (calm.getPixelAt (4, kMidY).getARGB(), palette.buttonFace.getARGB());
    EXPECT_EQ (calm.getPixelAt (2, kMidY).getARGB(), palette.buttonOutline.getARGB());

    // At breatheLevel 1 the face lands halfway to the glow colour and the outline widens.
    isol.breatheActive = true;
    isol.breatheLevel = 1.0f;
    const auto image = snapshot (isol);
    EXPECT_TRUE (near (image.getPixelAt (kFaceX, kMidY), kFaceHalfGlow, 1));
    // Breathing outline 0.086 H = 8.43 px reaches x = 5.21, so x = 4 is covered.
    EXPECT_TRUE (near (image.getPixelAt (4, kMidY), kOutlineHalfGlow, 1));
    EXPECT_EQ (image.getPixelAt (kLampX, kMidY).getARGB(), 0xfffff0c8u);

    // Breathing needs the switch to be on.
    isol.setToggleState (false, juce::dontSendNotification);
    // breatheActive is still true here, so this shows that the off toggle alone stops the glow and
    // darkens the lamp.
    const auto off = snapshot (isol);
    EXPECT_EQ (off.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFace.getARGB());
    EXPECT_EQ (off.getPixelAt (kLampX, kMidY).getARGB(), 0xff6a6456u);
}

TEST_F (HeaderButtonsTest, ScopeButtonGlowWarmsOnlyTheFace)
{
    ScopeButton scope ("SCOPE");
    window.add (scope, { 0, 0, 200, 100 });
    // A fresh scope button uses amber for its lamp.
    EXPECT_EQ (scope.lampColour, palette.amber);

    const auto plain = snapshot (scope);
    EXPECT_EQ (plain.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFace.getARGB());
    // While off, the lamp is drawn in a fixed dim colour rather than in lampColour.
    EXPECT_EQ (plain.getPixelAt (kLampX, kMidY).getARGB(), 0xff55524au);
    EXPECT_GT (countIn (plain, kCaptionArea, palette.buttonText.getARGB()), 20);

    // Glow level 1 with the toggle on warms the face to the same half mix as ISOL's breathing.
    scope.glowLevel = 1.0f;
    scope.lampColour = juce::Colour (0xff56b4e9);
    scope.setToggleState (true, juce::dontSendNotification);
    const auto glowing = snapshot (scope);
    EXPECT_TRUE (near (glowing.getPixelAt (kFaceX, kMidY), kFaceHalfGlow, 1));
    // Unlike ISOL's breathing, the outline keeps its colour and width: x = 2 is outline, and x = 4
    // already matches the face.
    EXPECT_EQ (glowing.getPixelAt (2, kMidY).getARGB(), palette.buttonOutline.getARGB());
    EXPECT_EQ (glowing.getPixelAt (4, kMidY).getARGB(), glowing.getPixelAt (kFaceX, kMidY).getARGB());
    // When the button is on, the lamp takes lampColour exactly.
    EXPECT_EQ (glowing.getPixelAt (kLampX, kMidY).getARGB(), 0xff56b4e9u);
}

TEST_F (HeaderButtonsTest, MidiLearnIconHasPinHolesAndNotch)
{
    MidiLearnButton learn ("MIDI LEARN");
    window.add (learn, { 0, 0, 200, 100 });

    // Centre (100, 50), r = 0.34 x 98 = 33.32; pins of radius 4.83 at 18.33 from the centre at
    // 0, 45, 90, 135 and 180 degrees (y down); the notch is cut from y 14.84 to 30.17, x 93..107.
    const juce::Point<int> pinHoles[] = { { 118, 50 }, { 112, 62 }, { 100, 68 }, { 86, 62 }, { 81, 50 } };
    // These points are in the icon's ink, away from the pin holes and the notch.
    const juce::Point<int> solid[] = { { 99, 49 }, { 100, 31 }, { 118, 36 }, { 82, 36 }, { 100, 78 } };
    const juce::Point<int> notch { 100, 22 };

    // The geometry is the same on and off; only the ink changes, to amber when on and buttonText
    // when off.
    for (const bool on : { false, true })
    {
        learn.setToggleState (on, juce::dontSendNotification);
        const auto image = snapshot (learn);
        const auto ink = on ? palette.amber : palette.buttonText;
        // Each hole point lies within 4.83 of a pin centre. At 45 degrees the centre is (100 +
        // 12.96, 50 + 12.96) = (112.96, 62.96), so (112, 62) falls inside the hole.
        for (const auto p : pinHoles)
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), palette.buttonFace.getARGB()) << p.toString();
        for (const auto p : solid)
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), ink.getARGB()) << p.toString();
        EXPECT_EQ (image.getPixelAt (notch.x, notch.y).getARGB(), palette.buttonFace.getARGB());
        EXPECT_EQ (image.getPixelAt (kFaceX, kMidY).getARGB(), palette.buttonFace.getARGB());
    }
}

TEST_F (HeaderButtonsTest, HamburgerBarsAndHover)
{
    HamburgerButton menu ("MENU");
    window.add (menu, { 0, 0, 200, 100 });

    // Bars 99 px wide from x 50.5, 8.82 px high, centred at y 32.36, 50 and 67.64.
    auto image = snapshot (menu);
    for (const int y : { 32, 50, 67 })
        EXPECT_EQ (image.getPixelAt (100, y).getARGB(), palette.buttonText.getARGB()) << y;
    // y = 41 lies in the gap between the first bar, which ends at 32.36 + 4.41 = 36.77, and the
    // second, which starts at 45.59. x = 45 is left of the bars' start at 50.5.
    EXPECT_EQ (image.getPixelAt (100, 41).getARGB(), palette.buttonFace.getARGB());
    EXPECT_EQ (image.getPixelAt (45, 50).getARGB(), palette.buttonFace.getARGB());

    // Hover changes the face colour, so the gap pixel turns buttonFaceHover.
    window.move ({ 100.0f, 41.0f });
    image = snapshot (menu);
    EXPECT_EQ (image.getPixelAt (100, 41).getARGB(), palette.buttonFaceHover.getARGB());
    window.move ({ 350.0f, 250.0f });
}

// Pressing must add no look of its own: for each button, the pressed snapshot must equal the
// hovered one pixel for pixel.
TEST_F (HeaderButtonsTest, PressingDrawsLikeHovering)
{
    HamburgerButton menu ("MENU");
    IsolButton isol ("ISOL");
    MidiLearnButton learn ("MIDI LEARN");
    ScopeButton scope ("AMP");
    // Without a component mode ISOL shows no hover, and the comparison with the away snapshot
    // would then fail.
    isol.modeAllowsIsol = true;
    juce::Button* buttons[] = { &menu, &isol, &learn, &scope };

    for (auto* b : buttons)
    {
        window.add (*b, { 0, 0, 200, 100 });
        // (30, 30) lies inside every button's 200 x 100 bounds, so the same point hovers and
        // presses each one.
        window.move ({ 30.0f, 30.0f });
        const auto hovered = snapshot (*b);
        window.press ({ 30.0f, 30.0f }, header_test::leftButton());
        ASSERT_TRUE (b->isDown()) << b->getName();
        const auto pressed = snapshot (*b);
        window.release ({ 30.0f, 30.0f });
        window.move ({ 350.0f, 250.0f });
        const auto away = snapshot (*b);

        int different = 0, differentFromAway = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
            {
                different += hovered.getPixelAt (x, y) != pressed.getPixelAt (x, y) ? 1 : 0;
                differentFromAway += hovered.getPixelAt (x, y) != away.getPixelAt (x, y) ? 1 : 0;
            }
        EXPECT_EQ (different, 0) << b->getName();
        EXPECT_GT (differentFromAway, 0) << b->getName(); // the hover does show
        // Removed so that the next button is hit-tested alone at the same bounds.
        window.component().removeChildComponent (b);
    }
}

// At 2 x 2 every button, even when toggled on, leaves all four pixels transparent.
TEST_F (HeaderButtonsTest, TinyButtonsDrawNothingWithoutFailing)
{
    HamburgerButton menu ("MENU");
    IsolButton isol ("ISOL");
    MidiLearnButton learn ("MIDI LEARN");
    ScopeButton scope ("SCOPE");
    juce::Button* buttons[] = { &menu, &isol, &learn, &scope };

    for (auto* b : buttons)
    {
        window.add (*b, { 0, 0, 2, 2 });
        b->setToggleState (true, juce::dontSendNotification);
        const auto image = snapshot (*b);
        EXPECT_EQ (header_test::countPixels (image, 0), 4) << b->getName();
        window.component().removeChildComponent (b);
    }
}
} // namespace
