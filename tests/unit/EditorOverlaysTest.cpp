// The About window and the MIDI-mapping panel as overlays of the real window, and the MIDI map file
// dialogs reached from the window.

#include "EditorTestSupport.h"
#include "FakeProgramsTestSupport.h"
#include "MidiMapTestSupport.h"
#include "RenderForReview.h"
#include "support/ProcessorTicks.h"

#include <gtest/gtest.h>

namespace
{
using editor_test::makeProcessor;
using editor_test::pump;
using editor_test::ShownEditor;
using fake_programs::FakePrograms;
using fake_programs::pumpUntil;
using fake_programs::ScopedEnv;

// Keeps, in child order, each visible child except the About window, the MIDI-map panel and the
// resize corner, so that comparing two results checks both which face controls show and their
// order.
std::vector<juce::Component*> visibleFaceChildren (PluginEditor& e)
{
    std::vector<juce::Component*> result;
    for (auto* child : e.getChildren())
        if (child->isVisible() && child != e.aboutWindow.get() && child != e.midiMapPanel.get() &&
            dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            result.push_back (child);
    return result;
}

// Builds a VST3 processor and a shown editor on top of the map folder that MapFolderTest prepares;
// TearDown drops the editor before the processor it was made from, then undoes the base setup.
class EditorOverlays : public midimap_test::MapFolderTest
{
protected:
    void SetUp() override
    {
        if (!editor_test::onFullHdDisplay())
            GTEST_SKIP() << "the window tests expect a 1920 x 1080 display (xvfb-run -s \"-screen 0 1920x1080x24\")";
        MapFolderTest::SetUp();
        processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        editor = std::make_unique<ShownEditor> (*processor);
        // Lets the window settle first; the 909-wide face is what the panel and About bounds below
        // are measured against.
        pump (100);
        ASSERT_EQ ((*editor)->getWidth(), 909);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        MapFolderTest::TearDown();
    }

    PluginEditor& e() { return **editor; }

    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<ShownEditor> editor;
};

TEST_F (EditorOverlays, ThePanelCoversTheFaceAndClosingItRestoresExactlyWhatWasShown)
{
    // Hiding one control beforehand shows that closing the panel restores the saved set rather
    // than showing every control.
    e().isolButton.setVisible (false); // hidden before the panel opens: must stay hidden
    const auto before = visibleFaceChildren (e());
    ASSERT_FALSE (before.empty());

    e().showMidiManagePanel();
    ASSERT_NE (e().midiMapPanel, nullptr);
    EXPECT_TRUE (e().midiMapPanel->isVisible());
    // 55 % by 60 % of the 909 x 495 face, centred.
    EXPECT_EQ (e().midiMapPanel->getBounds(), juce::Rectangle<int> (204, 99, 500, 297));
    EXPECT_TRUE (visibleFaceChildren (e()).empty());
    EXPECT_TRUE (e().backdrop.isValid());
    // The panel's Load and Close buttons must not take keyboard focus.
    for (auto* button : { &e().midiMapPanel->getLoadButton(), &e().midiMapPanel->getCloseButton() })
        EXPECT_FALSE (button->getWantsKeyboardFocus());
    saveForReview (e(), "editor-midi-panel");

    // Something made visible meanwhile is hidden again by the next poll.
    ProcessorTicks ticks (*processor);
    // Showing a control under the open panel checks that each poll hides the face again, not only
    // the opening.
    e().menuButton.setVisible (true);
    ASSERT_TRUE (ticks.waitFor (1));
    EXPECT_TRUE (visibleFaceChildren (e()).empty());

    e().midiMapPanel->getCloseButton().triggerClick();
    // The close is delivered through posted messages, so these must be run before the panel can be
    // seen as hidden.
    ASSERT_TRUE (testwait::deliverPosted());
    EXPECT_FALSE (e().midiMapPanel->isVisible());
    EXPECT_EQ (visibleFaceChildren (e()), before);
    EXPECT_FALSE (e().isolButton.isVisible());
}

TEST_F (EditorOverlays, AboutOpensAtThePollAndAClickBesideItClosesIt)
{
    const auto before = visibleFaceChildren (e());
    ProcessorTicks ticks (*processor);
    e().showAbout();
    ASSERT_TRUE (ticks.waitFor (1));
    EXPECT_TRUE (e().aboutWindow->isVisible());
    EXPECT_EQ (e().aboutWindow->getBounds(), juce::Rectangle<int> (227, 123, 454, 247));
    saveForReview (e(), "editor-about");
    EXPECT_TRUE (visibleFaceChildren (e()).empty());

    // This point is outside the About window's 227..681 by 123..370 area, so the click lands on
    // the face.
    editor->click ({ 20.0f, 20.0f }); // on the blurred face, outside the About window
    ASSERT_TRUE (ticks.waitFor (1));
    EXPECT_FALSE (e().aboutWindow->isVisible());
    EXPECT_EQ (visibleFaceChildren (e()), before);
}

TEST_F (EditorOverlays, AboutOverThePanelKeepsThePictureAndTheFaceStaysHiddenUntilBothClose)
{
    const auto before = visibleFaceChildren (e());
    e().showMidiManagePanel();
    // juce::Image copies share their pixels, so equal getPixelData pointers below mean no new
    // picture replaced the backdrop.
    const auto picture = e().backdrop;
    ProcessorTicks ticks (*processor);
    e().showAbout();
    ASSERT_TRUE (ticks.waitFor (1));
    EXPECT_TRUE (e().aboutWindow->isVisible());
    EXPECT_EQ (e().backdrop.getPixelData(), picture.getPixelData()) << "a new picture of the covered face was taken";

    // With About still open, closing the panel must leave the face hidden.
    e().onMidiPanelClosed();
    ASSERT_TRUE (ticks.waitFor (1));
    EXPECT_TRUE (visibleFaceChildren (e()).empty());

    // Clearing shown closes the About window directly; the next tick then brings the face back.
    e().aboutWindow->shown = 0;
    ASSERT_TRUE (ticks.waitFor (1));
    EXPECT_EQ (visibleFaceChildren (e()), before);
}

TEST_F (EditorOverlays, LoadingFromThePanelUpdatesItsListAtOnceAndARefusalShowsOnThePanel)
{
    FakePrograms fakes { "zenity" };
    TempDir temp;
    const auto chosen = temp / "Live Set.t46midi";
    // A one-row map, CC 21 to treble, so the panel's list should hold exactly one row once the
    // load ends.
    ASSERT_TRUE (chosen.replaceWithText (midimap_test::mapXml ({ { 21, ParamIDs::treble } })->toString()));

    e().showMidiManagePanel();
    auto& panel = *e().midiMapPanel;
    panel.setVisible (true);
    ScopedEnv answer ("T46_FAKE_ANSWER", chosen.getFullPathName().toStdString());
    panel.getLoadButton().triggerClick();
    // The load finishes asynchronously, so the test pumps until the row appears.
    ASSERT_TRUE (pumpUntil ([&] { return panel.getAllRows().size() == 1; }));
    EXPECT_EQ (panel.getAllRows()[0].cc, 21);

    const auto notMap = temp / "Notes.t46midi";
    ASSERT_TRUE (notMap.replaceWithText ("<NOTES/>"));
    // This second ScopedEnv overrides the earlier answer for the rest of the test.
    ScopedEnv refused ("T46_FAKE_ANSWER", notMap.getFullPathName().toStdString());
    panel.getLoadButton().triggerClick();
    // A file whose root is not a map is refused; the refusal shows as a notice on the panel and
    // leaves the one loaded row in place.
    ASSERT_TRUE (pumpUntil ([&] { return panel.getConfirmOverlay().isVisible(); }));
    EXPECT_TRUE (panel.getConfirmOverlay().isNotice());
    EXPECT_TRUE (panel.getConfirmOverlay().message.startsWith ("MIDI - \"Notes.t46midi\""));
    EXPECT_EQ (panel.getAllRows().size(), 1u);
}

TEST_F (EditorOverlays, ARefusedLoadWithoutThePanelGoesToTheStatusStripAndMakesNoPanel)
{
    FakePrograms fakes { "zenity" };
    TempDir temp;
    const auto notMap = temp / "Notes.t46midi";
    ASSERT_TRUE (notMap.replaceWithText ("<NOTES/>"));
    ScopedEnv answer ("T46_FAKE_ANSWER", notMap.getFullPathName().toStdString());

    // With no panel open, the refusal goes to statusText and no panel is created for it.
    e().loadMidiMappingsDialog();
    ASSERT_TRUE (pumpUntil ([&] { return e().statusText.startsWith ("MIDI - "); }));
    EXPECT_EQ (e().midiMapPanel, nullptr);
}
} // namespace
