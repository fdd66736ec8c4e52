// The window as host of what floats over its face: the inline menu placed and scaled with the face
// and kept above the status strip, and the overlays giving back exactly the controls they hid.

#include "EditorTestSupport.h"
#include "ui/editor/WindowSizing.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using editor_test::makeProcessor;
using editor_test::ShownEditor;

void tick (PluginEditor& e) { e.timerCallback (PluginEditor::pollTimer); }

MenuPages twoEntries()
{
    MenuPages pages (1);
    pages[0].push_back (InlineMenu::makeItem (1, "About"));
    pages[0].push_back (InlineMenu::makeItem (2, "Open Preset Folder"));
    return pages;
}

// A component's area in the editor's coordinates, through the transform the menu carries.
juce::Rectangle<float> inEditor (PluginEditor& e, juce::Component& c)
{
    return e.getLocalArea (&c, c.getLocalBounds().toFloat());
}

std::set<juce::Component*> visibleFaceChildren (PluginEditor& e)
{
    std::set<juce::Component*> result;
    for (auto* child : e.getChildren())
        if (child->isVisible() && child != e.aboutWindow.get() && child != e.midiMapPanel.get() &&
            dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            result.insert (child);
    return result;
}

class EditorInlineMenu : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!editor_test::onFullHdDisplay())
            GTEST_SKIP() << "the window tests expect a 1920 x 1080 display";
    }

    void setWidth (int width) { editor->setSize (width, WindowSizing::heightForWidth (width)); }

    std::unique_ptr<PluginProcessor> processor = makeProcessor();
    ShownEditor editor { *processor };
};

TEST_F (EditorInlineMenu, MainMenuOpensAtTheSamePlaceOnTheFaceAndScalesAtEveryWindowSize)
{
    auto& e = *editor;
    juce::Rectangle<float> atDesignScale;

    for (int width : { 909, 1364 })
    {
        setWidth (width);
        const float s = static_cast<float> (e.contentArea().getWidth()) / 909.0f;
        e.showInlineMenu (&e.menuButton, { 0, e.menuButton.getHeight() }, twoEntries(), nullptr);
        ASSERT_TRUE (e.inlineMenu.isVisible());

        // Back in design units, the menu sits in one place whatever the window's size.
        const auto origin = e.contentArea().getPosition().toFloat();
        const auto menu = inEditor (e, e.inlineMenu);
        const juce::Rectangle<float> design ((menu.getX() - origin.x) / s, (menu.getY() - origin.y) / s,
                                             menu.getWidth() / s, menu.getHeight() / s);
        if (width == 909)
            atDesignScale = design;
        else
        {
            EXPECT_NEAR (design.getX(), atDesignScale.getX(), 1.0f);
            EXPECT_NEAR (design.getY(), atDesignScale.getY(), 1.0f);
            EXPECT_NEAR (design.getWidth(), atDesignScale.getWidth(), 1.0f);
            EXPECT_NEAR (design.getHeight(), atDesignScale.getHeight(), 1.0f);
        }

        // Just below the MENU button, and inside the window.
        const auto button = inEditor (e, e.menuButton);
        EXPECT_NEAR (menu.getY(), button.getBottom(), 2.0f * s) << width;
        EXPECT_LE (menu.getRight(), static_cast<float> (e.getWidth())) << width;

        // A press anywhere else in the window lands on the backdrop and closes the menu.
        EXPECT_TRUE (inEditor (e, e.inlineMenu.getBackdrop()).contains (e.getLocalBounds().toFloat())) << width;
        e.inlineMenu.dismiss();
    }
}

TEST_F (EditorInlineMenu, MenuOpenedLowOnTheFaceStaysAboveTheStatusStrip)
{
    auto& e = *editor;
    for (int width : { 909, 1364 })
    {
        setWidth (width);
        // Below the OUTPUT knob: inside the strip.
        e.showInlineMenu (&e.outputKnob, { 0, e.outputKnob.getHeight() + 20 }, twoEntries(), nullptr);
        ASSERT_TRUE (e.inlineMenu.isVisible());
        EXPECT_LE (inEditor (e, e.inlineMenu).getBottom(), e.statusStripArea().getY() + 1.0f) << width;
        e.inlineMenu.dismiss();
    }
}

TEST_F (EditorInlineMenu, OnePageMenuForOtherWindowsReportsTheChosenEntry)
{
    auto& e = *editor;
    int chosen = 0;
    MenuItems page;
    page.push_back (InlineMenu::makeItem (1, "MIDI Forget (CC 7)"));
    showInlineMenuFor (e, &e.bassKnob, { 0, e.bassKnob.getHeight() }, std::move (page),
                       [&chosen] (int id) { chosen = id; });

    ASSERT_TRUE (e.inlineMenu.isVisible());
    EXPECT_EQ (e.inlineMenu.getParentComponent(), &e);
    e.inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    e.inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (chosen, 1);
    EXPECT_FALSE (e.inlineMenu.isVisible());

    // The bank browser's menus come through the same host.
    ASSERT_TRUE (e.browser->showMenu);
    MenuItems browserPage;
    browserPage.push_back (InlineMenu::makeItem (7, "Rename..."));
    e.browser->showMenu (e.browser.get(), { 20, 20 }, std::move (browserPage), [&chosen] (int id) { chosen = id; });
    EXPECT_TRUE (e.inlineMenu.isVisible());
    e.inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    e.inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (chosen, 7);
}

//==============================================================================
enum class Extra
{
    visible,
    hidden,
    deletedWhileCovered
};

struct OverlayCase
{
    const char* name;
    Extra extra; // a child of the window's own, like the bank browser
};

class OverlayRestore : public EditorInlineMenu, public testing::WithParamInterface<OverlayCase>
{
};

TEST_P (OverlayRestore, ClosingAboutGivesBackExactlyWhatWasVisible)
{
    const auto& c = GetParam();
    auto& e = *editor;
    auto extra = std::make_unique<juce::Component>();
    e.addChildComponent (*extra);
    extra->setVisible (c.extra != Extra::hidden);
    tick (e);

    auto before = visibleFaceChildren (e);
    e.showAbout();
    tick (e);
    EXPECT_TRUE (e.aboutWindow->isVisible()) << c.name;
    EXPECT_TRUE (visibleFaceChildren (e).empty()) << c.name;

    if (c.extra == Extra::deletedWhileCovered)
    {
        before.erase (extra.get());
        extra.reset();
    }

    e.aboutWindow->shown = 0;
    tick (e);
    EXPECT_FALSE (e.aboutWindow->isVisible()) << c.name;
    EXPECT_EQ (visibleFaceChildren (e), before) << c.name;
    if (extra != nullptr)
    {
        EXPECT_EQ (extra->isVisible(), c.extra == Extra::visible) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Children, OverlayRestore,
                          testing::Values (OverlayCase { "visibleChildComesBack", Extra::visible },
                                           OverlayCase { "hiddenChildStaysHidden", Extra::hidden },
                                           OverlayCase { "deletedChildIsSkipped", Extra::deletedWhileCovered }),
                          [] (const testing::TestParamInfo<OverlayCase>& testInfo)
                          { return std::string (testInfo.param.name); });

TEST_F (EditorInlineMenu, OneBlurredPictureForEachOpening)
{
    auto& e = *editor;
    tick (e);
    const auto sharp = e.createComponentSnapshot (e.contentArea(), true, 1.0f);

    e.showInlineMenu (&e.menuButton, { 0, e.menuButton.getHeight() }, twoEntries(), nullptr);
    e.showAbout();
    ASSERT_TRUE (e.backdrop.isValid());
    const auto picture = e.backdrop; // held, so a new picture cannot reuse its pixels

    // The picture is the face, blurred.
    const juce::Image::BitmapData blurredPixels (e.backdrop, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData sharpPixels (const_cast<juce::Image&> (sharp), juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < sharp.getHeight(); y += 3)
        for (int x = 0; x < sharp.getWidth(); x += 3)
            differing += blurredPixels.getPixelColour (x, y) != sharpPixels.getPixelColour (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100);

    // Polls while it is up, and opening About again, keep that picture; the menu closed.
    for (int i = 0; i < 3; ++i)
        tick (e);
    e.showAbout();
    tick (e);
    EXPECT_EQ (e.backdrop.getPixelData(), picture.getPixelData());
    EXPECT_FALSE (e.inlineMenu.isVisible());

    // The next opening takes a new one.
    e.aboutWindow->shown = 0;
    tick (e);
    e.showAbout();
    EXPECT_NE (e.backdrop.getPixelData(), picture.getPixelData());
}
} // namespace
