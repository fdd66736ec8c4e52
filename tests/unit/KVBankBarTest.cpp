#include "BrowserTestSupport.h"

#include "ui/controls/EmbeddedFonts.h"
#include "ui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
using browsertest::BrowserTest;
using header_test::Window;

class BankBarTest : public BrowserTest
{
protected:
    KVBankBar& makeBar (int width = 226, int height = 21)
    {
        makeBrowser();
        bar = std::make_unique<KVBankBar> (*processor, *browser);
        bar->setSize (width, height);
        bar->onStep = [this] (int direction) { steps.push_back (direction); };
        bar->onOpenBrowser = [this] { ++opens; };
        return *bar;
    }

    void TearDown() override
    {
        bar.reset();
        BrowserTest::TearDown();
    }

    std::unique_ptr<KVBankBar> bar;
    std::vector<int> steps;
    int opens = 0;
};

struct GeometryCase
{
    int width, height;
    juce::Rectangle<int> left, name, right;
};

TEST_F (BankBarTest, AreasFollowTheHeightAndNeverGoNegative)
{
    const GeometryCase cases[] = {
        { 226, 21, { 0, 0, 20, 21 }, { 22, 0, 182, 21 }, { 206, 0, 20, 21 } },
        { 452, 42, { 0, 0, 40, 42 }, { 44, 0, 364, 42 }, { 412, 0, 40, 42 } },
        { 44, 21, { 0, 0, 20, 21 }, { 22, 0, 0, 21 }, { 24, 0, 20, 21 } },
        { 30, 21, { 0, 0, 20, 21 }, { 22, 0, 0, 21 }, { 20, 0, 10, 21 } },
        // Narrower than one arrow: the left box takes it all, the rest is empty.
        { 12, 21, { 0, 0, 12, 21 }, { 14, 0, 0, 21 }, { 12, 0, 0, 21 } },
    };

    auto& b = makeBar();
    for (const auto& c : cases)
    {
        b.setSize (c.width, c.height);
        EXPECT_EQ (b.getLeftArrowArea(), c.left) << c.width << "x" << c.height;
        EXPECT_EQ (b.getNameArea(), c.name) << c.width << "x" << c.height;
        EXPECT_EQ (b.getRightArrowArea(), c.right) << c.width << "x" << c.height;
    }
}

struct ClickCase
{
    const char* what;
    float x, y;
    bool rightButton;
    int expectedStep; // 0 = none
    int expectedOpens;
};

TEST_F (BankBarTest, PressesActOnHalfOpenAreas)
{
    const ClickCase cases[] = {
        { "left arrow, first pixel", 0, 10, false, -1, 0 },
        { "left arrow, last pixel", 19, 10, false, -1, 0 },
        { "right edge of the left box is the gap", 20, 10, false, 0, 0 },
        { "gap before the name", 21, 10, false, 0, 0 },
        { "name, first pixel", 22, 10, false, 0, 1 },
        { "name, last pixel", 203, 10, false, 0, 1 },
        { "gap after the name", 204, 10, false, 0, 0 },
        { "right arrow", 206, 10, false, 1, 0 },
        { "right arrow, last pixel", 225, 20, false, 1, 0 },
        { "right button on the name does nothing", 100, 10, true, 0, 0 },
        { "right button on an arrow steps", 5, 10, true, -1, 0 },
        { "right button on the right arrow steps", 210, 10, true, 1, 0 },
    };

    auto& b = makeBar();
    Window window (300, 60);
    window.add (b, { 0, 0, 226, 21 });

    for (const auto& c : cases)
    {
        steps.clear();
        opens = 0;
        window.click ({ c.x, c.y }, c.rightButton ? header_test::rightButton() : header_test::leftButton());
        if (c.expectedStep == 0)
            EXPECT_TRUE (steps.empty()) << c.what;
        else
            EXPECT_EQ (steps, std::vector<int> { c.expectedStep }) << c.what;
        EXPECT_EQ (opens, c.expectedOpens) << c.what;
    }

    // The bottom edge belongs to nothing: the bar is 21 high.
    steps.clear();
    window.click ({ 5.0f, 21.0f }, header_test::leftButton());
    EXPECT_TRUE (steps.empty());
}

TEST_F (BankBarTest, DeletedMarkFollowsTheLoadedFile)
{
    const auto file = preset ("Warm");
    auto& b = makeBar();
    b.setPresetName ("Warm");
    recordLoaded (file, "Warm");

    b.timerCallback();
    EXPECT_FALSE (b.isDeleted());
    EXPECT_EQ (b.shownText(), "Warm");

    ASSERT_TRUE (file.deleteFile());
    b.timerCallback();
    EXPECT_TRUE (b.isDeleted());
    EXPECT_EQ (b.shownText(), "Warm (deleted)");

    // A folder that takes the file's name does not bring the preset back.
    ASSERT_TRUE (file.createDirectory());
    b.timerCallback();
    EXPECT_TRUE (b.isDeleted());

    ASSERT_TRUE (file.deleteRecursively());
    preset ("Warm");
    b.timerCallback();
    EXPECT_FALSE (b.isDeleted());

    // A preset recorded as loaded that exists clears the mark at once.
    ASSERT_TRUE (file.deleteFile());
    b.timerCallback();
    ASSERT_TRUE (b.isDeleted());
    recordLoaded (preset ("Other"), "Other");
    b.timerCallback();
    EXPECT_FALSE (b.isDeleted());
}

TEST_F (BankBarTest, MissingPresetOfARestoredSessionCountsOnlyWhileItsNameShows)
{
    auto& b = makeBar();
    ProcessorView::LoadedPreset restored;
    restored.name = "Gone";
    restored.missingFile = inBank ("Gone" + Product::presetExtension);
    restored.missingName = "Gone";
    ProcessorView (*processor).setLoadedPreset (restored);

    b.timerCallback();
    EXPECT_TRUE (b.isDeleted());

    // The file turns up again.
    preset ("Gone");
    b.timerCallback();
    EXPECT_FALSE (b.isDeleted());
    ASSERT_TRUE (restored.missingFile.deleteFile());
    b.timerCallback();
    ASSERT_TRUE (b.isDeleted());

    // Another name is in the bar now: the restored file no longer speaks for it.
    restored.name = "INIT";
    ProcessorView (*processor).setLoadedPreset (restored);
    b.timerCallback();
    EXPECT_FALSE (b.isDeleted());
}

TEST_F (BankBarTest, PaintsTheModifiedDotAndOnlyTheArrowsThatFit)
{
    const auto& pal = Palette::get();
    auto& b = makeBar (226, 21);
    b.setPresetName ("Warm");

    // The dot: diameter 6, its left edge 6 right of the name area, on the area's centre line.
    const juce::Point<int> dotCentre (22 + 6 + 3, 10);
    auto image = header_test::snapshot (b);
    EXPECT_FALSE (header_test::near (image.getPixelAt (dotCentre.x, dotCentre.y), pal.amberDark.getARGB(), 8));
    b.setModified (true);
    image = header_test::snapshot (b);
    EXPECT_TRUE (header_test::near (image.getPixelAt (dotCentre.x, dotCentre.y), pal.amberDark.getARGB(), 8));

    // The triangles sit in the arrow boxes' centres.
    EXPECT_TRUE (header_test::near (image.getPixelAt (10, 10), pal.buttonText.getARGB(), 40));
    EXPECT_TRUE (header_test::near (image.getPixelAt (216, 10), pal.buttonText.getARGB(), 40));

    // Narrower than one arrow: the left box alone, its triangle in the middle of what there is.
    b.setSize (12, 21);
    image = header_test::snapshot (b);
    EXPECT_TRUE (header_test::near (image.getPixelAt (6, 10), pal.buttonText.getARGB(), 40));
}

TEST_F (BankBarTest, DeletedNameUsesABoldFaceThatHasTheGlyphs)
{
    const auto file = preset ("Warm");
    auto& b = makeBar();
    recordLoaded (file, "Warm");
    b.setPresetName ("Warm");
    EXPECT_TRUE (b.nameFont().isBold());

    ASSERT_TRUE (file.deleteFile());
    b.timerCallback();

    // The embedded Inter Bold Italic, which has every glyph the upright faces have.
    const auto font = b.nameFont();
    EXPECT_EQ (font.getTypefacePtr(), EmbeddedFonts::boldItalic());
    EXPECT_TRUE (font.isBold());
    EXPECT_TRUE (font.isItalic());
    EXPECT_EQ (font.getHeight(), 0.68f * 21.0f);
}
} // namespace
