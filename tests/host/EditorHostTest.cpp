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
