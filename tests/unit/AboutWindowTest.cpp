/*
 * Tests the About panel: its text, where the logo, text and guide link go at several window sizes,
 * whether the logo art is painted, and what clicks do. Layout cases are checked two ways: through
 * the bounds the panel reports, and through a rendered snapshot in which near-white pixels locate
 * the text. The click tests swap xdg-open for a fake that records its arguments and point
 * XDG_DATA_HOME at a scratch folder. The test therefore decides whether a user guide exists and
 * can check which file a link click opens.
 */
#include "ControlsTestSupport.h"
#include "FakeProgramsTestSupport.h"
#include "RenderForReview.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/ControlArt.h"
#include "ui/controls/Palette.h"
#include "ui/editor/UserGuides.h"
#include "ui/editor/VersionWindowGui.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
using fake_programs::FakePrograms;
using fake_programs::pumpUntil;
using fake_programs::ScopedEnv;

// A processor that believes it runs inside the VST3 wrapper, as the built plug-in does.
std::unique_ptr<PluginProcessor> makeVst3Processor()
{
    // The type set here applies to processors created afterwards. Resetting it right after
    // construction keeps later processors in this binary from also reporting VST3.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<PluginProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

class AboutWindowTest : public testing::Test
{
protected:
    // The text's last line names the wrapper, so the fixture builds the VST3 processor.
    std::unique_ptr<PluginProcessor> processor = makeVst3Processor();
    std::unique_ptr<VersionWindowGui> about = std::make_unique<VersionWindowGui> (*processor);

    void TearDown() override { about.reset(); }
};

TEST_F (AboutWindowTest, TextIsNameVersionBuildDateAndWrapperLine)
{
    const auto text = about->getText().toStdString();
    // The build date as the compiler writes it, the day padded with a space ("Nov  6 2026").
    const std::regex expected ("T46 Vuzuzazed v1\\.1\\.4\n\nBuild date: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\n\n"
                               "VST3 plug-in for Linux");
    // regex_match must cover the whole text, so nothing may follow the wrapper line.
    EXPECT_TRUE (std::regex_match (text, expected)) << text;
    // 480 x 250 is the size the panel opens at, the same as the first layout case.
    EXPECT_EQ (about->getWidth(), 480);
    EXPECT_EQ (about->getHeight(), 250);
}

struct AboutLayoutCase
{
    // Expected bounds for one window size. The logo uses floats because it scales with the window
    // (45.4 at 454 wide against 48 at 480).
    int w, h;
    juce::Rectangle<float> logo;
    juce::Rectangle<int> text, link;
};

class AboutLayout : public AboutWindowTest, public testing::WithParamInterface<AboutLayoutCase>
{
};

TEST_P (AboutLayout, LogoBesideTheTextWhenWideAndAboveItWhenTall)
{
    const auto& c = GetParam();
    // In the wide 480 x 250 case the text takes the right half (x 240, width 240) beside the logo.
    // In the tall 250 x 480 case the logo sits above, and the text box starts at y 96 and spans
    // the full width.
    about->setSize (c.w, c.h);
    const auto logo = about->getLogoBounds();
    EXPECT_NEAR (logo.getX(), c.logo.getX(), 0.01f);
    EXPECT_NEAR (logo.getY(), c.logo.getY(), 0.01f);
    EXPECT_NEAR (logo.getWidth(), c.logo.getWidth(), 0.01f);
    EXPECT_NEAR (logo.getHeight(), c.logo.getHeight(), 0.01f);
    EXPECT_EQ (about->getTextBounds(), c.text);
    EXPECT_EQ (about->link.getBounds(), c.link);
}

INSTANTIATE_TEST_SUITE_P (
    Sizes, AboutLayout,
    testing::Values (
        AboutLayoutCase { 480, 250, { 48.0f, 53.0f, 144.0f, 144.0f }, { 240, 0, 240, 250 }, { 24, 230, 432, 15 } },
        // The centre half of a 909 x 495 window.
        AboutLayoutCase { 454, 247, { 45.4f, 55.4f, 136.2f, 136.2f }, { 227, 0, 227, 247 }, { 23, 227, 408, 14 } },
        AboutLayoutCase { 250, 480, { 87.5f, 34.5f, 75.0f, 75.0f }, { 0, 96, 250, 384 }, { 13, 442, 225, 28 } }),
    [] (const testing::TestParamInfo<AboutLayoutCase>& p)
    { return std::to_string (p.param.w) + "x" + std::to_string (p.param.h); });

// The box around the near-white text pixels in an area, leaving out the logo (the link is amber).
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Rectangle<int> logo)
{
    // The box starts inverted, with left at the right edge and right at the left edge, so the
    // first ink pixel sets every side. With no ink, the jmax calls below give a width and height
    // of 0.
    int left = area.getRight(), right = area.getX(), top = area.getBottom(), bottom = area.getY();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (logo.contains (x, y))
                continue;
            const auto p = image.getPixelAt (x, y);
            // Amber has a low blue component, so requiring all three channels above 160 drops the
            // link and keeps near-white text.
            if (p.getRed() > 160 && p.getGreen() > 160 && p.getBlue() > 160)
            {
                left = juce::jmin (left, x);
                // Right and bottom are exclusive, one past the last inked pixel, as
                // juce::Rectangle expects.
                right = juce::jmax (right, x + 1);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y + 1);
            }
        }
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}

TEST_P (AboutLayout, TextIsCentredInItsBox)
{
    const auto& c = GetParam();
    about->setSize (c.w, c.h);
    about->link.setVisible (false); // its text would count as ink in the tall layout
    const auto image = about->createComponentSnapshot (about->getLocalBounds());
    about->link.setVisible (true);
    saveForReview (*about, "about-" + juce::String (c.w) + "x" + juce::String (c.h));

    // In the tall case the logo reaches down to y 109.5 while the text box starts at y 96, so
    // bright logo pixels must be skipped.
    const auto ink = inkBounds (image, c.text, about->getLogoBounds().getSmallestIntegerContainer());
    ASSERT_GT (ink.getHeight(), 20) << "no text drawn";
    // Three centred lines: the widest one sets the box, so its centre is the box's centre.
    EXPECT_NEAR (ink.getCentreX(), c.text.getCentreX(), 2);
    EXPECT_NEAR (ink.getCentreY(), c.text.getCentreY(), 3);
    // Font height 12 at the base height of 250, scaled with the panel's height.
    const float lineHeight = 12.0f * static_cast<float> (c.h) / 250.0f;
    EXPECT_GT (static_cast<float> (ink.getHeight()), 3.5f * lineHeight);
    EXPECT_LT (static_cast<float> (ink.getHeight()), 5.5f * lineHeight);
}

TEST_F (AboutWindowTest, LogoIsDrawnIntoItsSquareOnceTheArtExists)
{
    // The art may be absent from the build. The test then checks that nothing is drawn there
    // instead of failing.
    const bool haveArt = ControlArt::findImage (VersionWindowGui::resourceName) != nullptr;
    ASSERT_EQ (about->logo.isValid(), haveArt);

    const auto image = about->createComponentSnapshot (about->getLocalBounds());
    const auto square = about->getLogoBounds().getSmallestIntegerContainer().reduced (4);
    // The background is sampled at row 4 in the square's centre column, above the logo, whose top
    // is at y 53 in the default size.
    const auto background = image.getPixelAt (square.getCentreX(), 4);
    int painted = 0;
    for (int y = square.getY(); y < square.getBottom(); ++y)
        for (int x = square.getX(); x < square.getRight(); ++x)
            if (image.getPixelAt (x, y) != background)
                ++painted;

    if (haveArt)
    {
        EXPECT_EQ (about->logo.getWidth(), 348);
        EXPECT_EQ (about->logo.getHeight(), 400);
        // At least a tenth of the shrunken square must differ from the background.
        EXPECT_GT (painted, square.getWidth() * square.getHeight() / 10);
    }
    else
    {
        EXPECT_EQ (painted, 0) << "something was drawn where the missing logo goes";
    }
}

TEST (AboutWindowClicks, ALinkClickOpensTheInstalledGuideAndKeepsThePanelOtherClicksCloseIt)
{
    FakePrograms fakes { "xdg-open" };
    const auto data = fakes.scratch() / "data";
    // The guide is looked up under this scratch data folder, so only this test's file can be
    // found.
    ScopedEnv dataHome ("XDG_DATA_HOME", data.getFullPathName().toStdString());
    const auto guide = data.getChildFile (UserGuides::relativePath ("EN"));
    ASSERT_TRUE (guide.getParentDirectory().createDirectory().wasOk());
    // Only a PDF header is written, because the fake never opens the file.
    ASSERT_TRUE (guide.replaceWithText ("%PDF-1.4\n"));

    auto processor = makeVst3Processor();
    VersionWindowGui about (*processor);
    controls_test::HostWindow window (about, 480, 250);
    ASSERT_TRUE (about.link.isVisible());
    EXPECT_EQ (about.link.getButtonText(), "T46 Vuzuzazed User Guide (PDF)");

    // shown = 1 stands for an open panel; a click that closes it sets shown to 0.
    about.shown = 1;
    window.click (about.link.getBounds().getCentre().toFloat(), controls_test::left());
    // The launch is awaited by pumping until the fake records a call, since it may happen after
    // the click returns.
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
    EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { guide.getFullPathName().toStdString() });
    EXPECT_EQ (about.shown, 1);

    // At the default size the logo covers 48..192 by 53..197 and the text takes x 240 onward, so
    // both clicks miss the link.
    window.click ({ 100.0f, 120.0f }, controls_test::left()); // on the logo
    EXPECT_EQ (about.shown, 0);

    about.shown = 1;
    window.click ({ 360.0f, 125.0f }, controls_test::left()); // on the text
    EXPECT_EQ (about.shown, 0);
}

// Without an installed guide there is nothing to open: the link is hidden (no dead link, no
// address of a site that does not exist), and a click where it would be closes the panel.
TEST (AboutWindowClicks, WithoutAGuideTheLinkIsHiddenUntilOneIsInstalled)
{
    FakePrograms fakes { "xdg-open" };
    const auto data = fakes.scratch() / "data";
    ScopedEnv dataHome ("XDG_DATA_HOME", data.getFullPathName().toStdString());

    auto processor = makeVst3Processor();
    VersionWindowGui about (*processor);
    controls_test::HostWindow window (about, 480, 250);
    EXPECT_FALSE (about.link.isVisible());

    about.shown = 1;
    window.click (about.link.getBounds().getCentre().toFloat(), controls_test::left());
    EXPECT_EQ (about.shown, 0);
    // Waiting until every started program has ended means a late xdg-open launch would still show
    // up in the next check.
    ASSERT_TRUE (fake_programs::everyStartedProgramHasEnded());
    EXPECT_FALSE (fakes.wasCalled ("xdg-open"));

    // Installed while the window lives: offered the next time the panel opens.
    const auto guide = data.getChildFile (UserGuides::relativePath ("EN"));
    ASSERT_TRUE (guide.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (guide.replaceWithText ("%PDF-1.4\n"));
    // Hiding and showing the panel makes it look for the guide again.
    about.setVisible (false);
    about.setVisible (true);
    EXPECT_TRUE (about.link.isVisible());
}
} // namespace
