// The host rules chosen by the host program's executable name. The name is that of the running
// process, so each case runs a copy of this test program named like the host, in its own process.

#include "EditorTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr const char* kExpectVariable = "T46_HOST_RULES_EXPECT";

// Runs inside the copy; skipped in a normal run.
TEST (EditorHostNameProbe, RulesFollowTheExecutableName)
{
    const juce::String expect (std::getenv (kExpectVariable) != nullptr ? std::getenv (kExpectVariable) : "");
    if (expect.isEmpty())
        GTEST_SKIP() << "runs only in a copy of the test program named like a host";

    const bool reaper = expect.contains ("reaper=1");
    const bool ardourOrMixbus = expect.contains ("ardour=1");

    auto p = editor_test::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    {
        const juce::ScopedLock sl (p->stateLock);
        p->parameters.state.setProperty (Product::uiWidthKey, 300, nullptr);
    }
    editor_test::ShownEditor editor (*p);

    EXPECT_EQ (editor->hostRules.reaperHost, reaper);
    EXPECT_EQ (editor->hostRules.ardourOrMixbusHost, ardourOrMixbus);
    // Ardour and Mixbus may not resize a VST3 window; the corner resizer stays.
    EXPECT_EQ (editor->isResizable(), !ardourOrMixbus);
    bool hasCorner = false;
    for (auto* child : editor->getChildren())
        hasCorner = hasCorner || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr;
    EXPECT_TRUE (hasCorner);
    // REAPER watches a window that opened wider than its saved width (300 opens at 454).
    EXPECT_EQ (editor->widthRestoreTicks, reaper ? 90 : 0);
}

TEST (EditorHostName, RulesAreChosenByTheHostsExecutableName)
{
    struct Case
    {
        const char* executable;
        const char* expect;
    };
    const Case cases[] = {
        { "REAPER64", "reaper=1;ardour=0" },
        { "Ardour-8.4", "reaper=0;ardour=1" },
        { "Mixbus32C", "reaper=0;ardour=1" },
        { "bitwig-studio", "reaper=0;ardour=0" },
    };

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    TempDir dir;

    for (const auto& c : cases)
    {
        const auto copy = dir / c.executable;
        ASSERT_TRUE (self.copyFileTo (copy)) << c.executable;
        ASSERT_TRUE (copy.setExecutePermission (true)) << c.executable;

        setenv (kExpectVariable, c.expect, 1);
        juce::ChildProcess child;
        const bool started =
            child.start (juce::StringArray { copy.getFullPathName(), "--gtest_filter=EditorHostNameProbe.*" });
        unsetenv (kExpectVariable);
        ASSERT_TRUE (started) << c.executable;

        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (120000)) << c.executable;
        EXPECT_EQ (child.getExitCode(), 0u) << c.executable << "\n" << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << c.executable << "\n" << output;
        copy.deleteFile();
    }
}
} // namespace
