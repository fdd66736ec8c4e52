#include "TestHost.h"

// Opening and closing the window repeatedly, as a user toggling it in a DAW does. The editor is
// embedded in a host window the way a DAW embeds it. A separate ctest entry runs this under
// valgrind to catch leaks and invalid accesses.
TEST (EditorHost, OpensAndClosesRepeatedly)
{
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    const int rounds = juce::SystemStats::getEnvironmentVariable ("T46_EDITOR_ROUNDS", "50").getIntValue();
    for (int i = 0; i < rounds; ++i)
    {
        juce::DocumentWindow window ("host", juce::Colours::black, 0, true);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        TestHost::pump (5);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        window.clearContentComponent();
        editor.reset();
    }
}

namespace
{
// The window width in the state the host saves with its project. The VST3 host keeps the
// plug-in's bytes base64-encoded in the "IComponent" child of its own state; the plug-in's bytes
// begin with the framework's binary wrapper around our XML.
int savedUiWidth (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto hostXml =
        juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (hostXml == nullptr)
        return -1;

    juce::MemoryBlock component;
    component.fromBase64Encoding (hostXml->getChildElementAllSubText ("IComponent", {}));
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    return xml != nullptr ? xml->getIntAttribute ("uiWidth", -1) : -1;
}
} // namespace

// What a host sees of a new window: the design size, and its width kept in the saved state.
TEST (EditorHost, OpensAtTheDesignSizeAndKeepsItsWidthInTheState)
{
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (savedUiWidth (*plugin), -1);

    {
        juce::DocumentWindow window ("host", juce::Colours::black, 0, true);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        TestHost::pump (50);
        EXPECT_EQ (editor->getWidth(), 909);
        EXPECT_EQ (editor->getHeight(), 495);
        window.clearContentComponent();
    }

    EXPECT_EQ (savedUiWidth (*plugin), 909);
}

namespace
{
// Counts the host's "the project has unsaved changes outside the parameters" notices.
struct DirtyLog : juce::AudioProcessorListener
{
    int notices = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++notices;
    }
};
} // namespace

// A project opened with the window showing must not count as modified: the window tells the host
// of a restored state only when it had to write its own width back into it.
TEST (EditorHost, RestoringAStateMarksTheProjectOnlyWhenTheWindowChangesIt)
{
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);

    juce::DocumentWindow window ("host", juce::Colours::black, 0, true);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    TestHost::pump (100);
    ASSERT_EQ (editor->getWidth(), 909);

    juce::MemoryBlock sameWidth, otherWidth;
    plugin->getStateInformation (sameWidth);
    editor->setSize (1200, 647);
    ASSERT_TRUE (TestHost::pumpUntil ([&plugin] { return savedUiWidth (*plugin) > 909; }));
    plugin->getStateInformation (otherWidth);
    editor->setSize (909, 495);
    ASSERT_TRUE (TestHost::pumpUntil ([&plugin] { return savedUiWidth (*plugin) == 909; }));

    DirtyLog log;
    plugin->addListener (&log);

    plugin->setStateInformation (sameWidth.getData(), static_cast<int> (sameWidth.getSize()));
    TestHost::pump (300);
    EXPECT_EQ (log.notices, 0);

    plugin->setStateInformation (otherWidth.getData(), static_cast<int> (otherWidth.getSize()));
    EXPECT_TRUE (TestHost::pumpUntil ([&log] { return log.notices > 0; }));
    TestHost::pump (300);
    EXPECT_EQ (log.notices, 1);
    EXPECT_EQ (savedUiWidth (*plugin), 909);

    plugin->removeListener (&log);
    window.clearContentComponent();
}
