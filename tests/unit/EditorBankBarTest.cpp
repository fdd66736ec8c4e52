// The preset bar and the bank browser inside the window: built with it, wired to it, torn down
// with it.

#include "EditorTestSupport.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using editor_test::pump;

// Each test gets a fresh bank from BankTest, a processor built over it and a shown editor, and
// tears them down in reverse order.
class EditorBankBar : public presettest::BankTest
{
protected:
    // The bank must be set up before the processor, because building the processor writes into it.
    void SetUp() override
    {
        presettest::BankTest::SetUp();
        processor = editor_test::makeProcessor(); // writes the startup Default into the empty bank
        editor = std::make_unique<editor_test::ShownEditor> (*processor);
    }

    void TearDown() override
    {
        // The editor goes first, while the processor it was built on still exists.
        editor.reset();
        processor.reset();
        presettest::BankTest::TearDown();
    }

    // The first dereference opens the unique_ptr and the second gets the PluginEditor from
    // ShownEditor.
    PluginEditor& e() { return **editor; }

    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<editor_test::ShownEditor> editor;
};

TEST_F (EditorBankBar, BuiltWithTheWindowTheBarVisibleTheBrowserHidden)
{
    ASSERT_NE (e().bar, nullptr);
    ASSERT_NE (e().browser, nullptr);
    EXPECT_TRUE (e().bar->isVisible());
    EXPECT_FALSE (e().browser->isVisible());
    EXPECT_EQ (e().bar->getParentComponent(), &e());
    EXPECT_EQ (e().browser->getParentComponent(), &e());
    // The current A/B slot's name, which the startup Default set.
    EXPECT_EQ (e().bar->getPresetName(),
               processor->abSlots.slotNames[static_cast<size_t> (processor->abSlots.currentSlot)]);
    // The browser and the bar start out showing the same loaded name.
    EXPECT_EQ (e().browser->getLoadedName(), e().bar->getPresetName());
}

TEST_F (EditorBankBar, TheNameOpensAndTheCatcherClosesTheBrowser)
{
    auto& bar = *e().bar;
    const auto name = editor->centreOf (bar);

    // A click on the bar's centre, where its name sits, opens the browser.
    editor->click (name);
    EXPECT_TRUE (e().browser->isVisible());

    // Over the open browser the bar is behind the outside catcher: the click only closes it.
    editor->click (name);
    EXPECT_FALSE (e().browser->isVisible());
    pump (450); // the rest of a double click has passed
    editor->click (name);
    // After the pause this click counts as a new single click and opens the browser again.
    EXPECT_TRUE (e().browser->isVisible());
}

TEST_F (EditorBankBar, ALoadShowsTheNameAndTheModifiedMarkFollowsTheKnobs)
{
    auto& browser = *e().browser;
    browser.setShown (true);
    browser.loadPresetAt (0, false); // the startup Default, "Default" first in the root

    EXPECT_EQ (e().bar->getPresetName(), "Default");
    EXPECT_EQ (browser.getLoadedName(), "Default");
    EXPECT_FALSE (e().bar->isModified());
    const auto slot = static_cast<size_t> (processor->abSlots.currentSlot);
    // A load stores the editor's reference values in the current slot; the modified mark is
    // measured against them.
    EXPECT_EQ (processor->abSlots.slotReferences[slot], e().referenceValues);

    editor_test::setReal (*processor, ParamIDs::bass, 0.3f);
    // Only a poll tick recomputes the modified mark.
    e().timerCallback (PluginEditor::pollTimer);
    EXPECT_TRUE (e().bar->isModified());
    editor_test::setReal (*processor, ParamIDs::bass, 0.0f);
    e().timerCallback (PluginEditor::pollTimer);
    // Moving the knob back to its loaded value clears the mark again, so the mark follows the
    // difference rather than staying set.
    EXPECT_FALSE (e().bar->isModified());
}

TEST_F (EditorBankBar, MessagesOfAHiddenBrowserReachTheStatusStrip)
{
    e().browser->showStatus ("Nothing to step through: this folder is empty. Open the browser and pick a folder.");
    // With the browser hidden, its message lands word for word in the editor's status text.
    EXPECT_EQ (e().statusText, "Nothing to step through: this folder is empty. Open the browser and pick a folder.");
}

TEST_F (EditorBankBar, ARestoredSessionNamesTheBarAndClosesTheForms)
{
    auto& browser = *e().browser;
    browser.setShown (true);
    browser.openSavePanel ({});
    ASSERT_TRUE (browser.isPanelOpen());

    // The restored state carries this preset name through the get/set round trip.
    processor->setCurrentPreset (PresetStore::getDefaultPresetFile(), "Restored Sound");
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The poll after the restore renames both the bar and the browser, and closes the save panel
    // opened above.
    e().timerCallback (PluginEditor::pollTimer);

    EXPECT_EQ (e().bar->getPresetName(), "Restored Sound");
    EXPECT_EQ (browser.getLoadedName(), "Restored Sound");
    EXPECT_FALSE (browser.isPanelOpen());
}

TEST_F (EditorBankBar, ClosingTheWindowKeepsTheShownNameInTheSlot)
{
    e().bar->setPresetName ("Kept Name");
    // Closing writes the bar's shown name into the current slot, even though the name was never
    // saved as a preset.
    editor->close();
    EXPECT_EQ (processor->abSlots.slotNames[static_cast<size_t> (processor->abSlots.currentSlot)], "Kept Name");
}
} // namespace
