// The window's size on a real display, the width kept in the host state and in the startup
// Default, and the rules that depend on the plug-in format.

#include "EditorTestSupport.h"
#include "presets/PresetStore.h"
#include "ui/editor/WindowSizing.h"

#include <gtest/gtest.h>

namespace
{
using editor_test::makeProcessor;
using editor_test::ShownEditor;

juce::ResizableCornerComponent* frameworkCorner (PluginEditor& e)
{
    for (auto* child : e.getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child);
            corner != nullptr && corner != e.cornerResizer.get())
            return corner;
    return nullptr;
}

void setSavedWidth (PluginProcessor& p, int width)
{
    const juce::ScopedLock sl (p.stateLock);
    p.parameters.state.setProperty (Product::uiWidthKey, width, nullptr);
}

int savedWidth (PluginProcessor& p)
{
    const juce::ScopedLock sl (p.stateLock);
    return p.parameters.state.getProperty (Product::uiWidthKey, 0);
}

class EditorWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!editor_test::onFullHdDisplay())
            GTEST_SKIP() << "the window tests expect a 1920 x 1080 display (xvfb-run -s \"-screen 0 1920x1080x24\")";
    }
};

TEST_F (EditorWindow, OpensAtTheSavedWidthWithinWhatTheDisplayAllows)
{
    struct Case
    {
        const char* name;
        int saved;
        int width, height;
    };
    const Case cases[] = {
        { "nothing saved", 0, 909, 495 },
        { "saved wider than 90 % of the display", 2000, 1728, 941 },
        { "saved below the minimum", 300, 454, 247 },
        { "saved in range", 1200, 1200, 653 },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        if (c.saved > 0)
            setSavedWidth (*p, c.saved);

        ShownEditor editor (*p);
        EXPECT_EQ (editor->getWidth(), c.width) << c.name;
        EXPECT_EQ (editor->getHeight(), c.height) << c.name;

        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 454) << c.name;
        EXPECT_EQ (constrainer->getMinimumHeight(), 247) << c.name;
        EXPECT_EQ (constrainer->getMaximumWidth(), 1728) << c.name;
        EXPECT_EQ (constrainer->getMaximumHeight(), 941) << c.name;
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), WindowSizing::kAspect) << c.name;
        EXPECT_TRUE (editor->isResizable()) << c.name;
    }
}

TEST_F (EditorWindow, KeepsItsContentWidthInTheHostState)
{
    juce::MemoryBlock saved;
    {
        auto p = makeProcessor();
        ShownEditor editor (*p);
        EXPECT_EQ (savedWidth (*p), 909);

        editor->setSize (1400, WindowSizing::heightForWidth (1400));
        EXPECT_EQ (savedWidth (*p), 1400);

        // Only the 909:495 part counts: a window of another shape stores its content's width.
        editor->setSize (1000, 400);
        EXPECT_EQ (savedWidth (*p), 735);

        editor->setSize (1400, WindowSizing::heightForWidth (1400));
        p->getStateInformation (saved);
    }

    // A new session restores the state, and the window opens as it was.
    auto restored = makeProcessor();
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    ShownEditor editor (*restored);
    EXPECT_EQ (editor->getWidth(), 1400);
}

TEST_F (EditorWindow, AnotherShapeIsLetterboxedAroundACentredFace)
{
    auto p = makeProcessor();
    ShownEditor editor (*p);
    editor->setSize (1000, 400);

    EXPECT_EQ (editor->contentArea(), juce::Rectangle<int> (133, 0, 735, 400));
    EXPECT_TRUE (editor->contentArea().contains (editor->bassKnob.getBounds()));
    EXPECT_TRUE (editor->contentArea().contains (editor->menuButton.getBounds()));

    const auto image = editor.snapshot();
    const juce::Colour letterbox (0xff1b1b1d);
    EXPECT_EQ (image.getPixelAt (60, 200), letterbox);
    EXPECT_EQ (image.getPixelAt (940, 200), letterbox);
    EXPECT_EQ (image.getPixelAt (132, 300), letterbox);
    // The header band starts at the content area's edge.
    EXPECT_NE (image.getPixelAt (134, 14), letterbox);
}

TEST_F (EditorWindow, HostScaleShrinksAWindowTheDisplayCanNoLongerHold)
{
    auto p = makeProcessor();
    ShownEditor editor (*p);
    ASSERT_EQ (editor->getWidth(), 909);

    // At scale 2 the fitted width is 1728 / 2 = 864.
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getWidth(), 864);
    EXPECT_EQ (editor->getHeight(), 470);
    editor_test::pump (50);
    EXPECT_EQ (editor->getWidth(), 864);
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 864);

    // Back at scale 1 the window keeps its width; only the limit grows.
    editor->setScaleFactor (1.0f);
    editor_test::pump (50);
    EXPECT_EQ (editor->getWidth(), 864);
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 1728);
}

TEST_F (EditorWindow, SetDefaultSizeStoresTheWidthForNewWindows)
{
    {
        auto p = makeProcessor();
        ShownEditor editor (*p);
        editor->setSize (1200, WindowSizing::heightForWidth (1200));
        EXPECT_TRUE (editor->setDefaultSize());
        EXPECT_EQ (PresetStore::readDefaultUiWidth(), 1200);
    }

    // A new instance, whose state has no width yet, opens at the stored one.
    auto p = std::make_unique<PluginProcessor>(); // keeps the bank's Default as it is
    ShownEditor editor (*p);
    EXPECT_EQ (editor->getWidth(), 1200);
}

// Rewriting the Default must not make a loaded Default look changed on disk, but must not hide a
// change made outside the plug-in before it either: SAVE would then overwrite that change.
TEST_F (EditorWindow, SetDefaultSizeKeepsTheLoadedDefaultsRecordHonest)
{
    const auto defaultFile = PresetStore::getDefaultPresetFile();
    const auto now = juce::Time::getCurrentTime();
    const auto secondsAgo = [&now] (int s) { return now - juce::RelativeTime::seconds (s); };

    struct Case
    {
        const char* name;
        bool editedOutside;
        bool savedByAnotherMeanwhile;
        bool changedAfterwards;
    };
    const Case cases[] = {
        { "unchanged since loaded: the rewrite is ours", false, false, false },
        { "edited outside since loaded: still reported", true, false, true },
        { "saved by another instance during the rewrite: kept, and reported", false, true, true },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        ShownEditor editor (*p);
        ASSERT_TRUE (defaultFile.existsAsFile());

        defaultFile.setLastModificationTime (secondsAgo (20));
        p->setCurrentPreset (defaultFile, "Default");
        if (c.editedOutside)
            defaultFile.setLastModificationTime (secondsAgo (10));

        ProcessorSnapshot theirs;
        theirs.name = "Default";
        theirs.note = "their sound";
        if (c.savedByAnotherMeanwhile)
            PresetStore::faultInjection::setBeforeReplace (
                [&] (const juce::File& target)
                {
                    PresetStore::faultInjection::setBeforeReplace ({}); // once
                    ASSERT_TRUE (PresetStore::savePreset (target, theirs));
                });
        const bool stored = editor->setDefaultSize();
        PresetStore::faultInjection::setBeforeReplace ({});
        ASSERT_TRUE (stored) << c.name;

        const auto record = editor->view.getLoadedPreset();
        EXPECT_EQ (record.file, defaultFile) << c.name;
        EXPECT_EQ (record.name, "Default") << c.name;
        EXPECT_EQ (PresetStore::changedOnDisk (record.file, record.modTime, record.identity), c.changedAfterwards)
            << c.name;
        if (!c.savedByAnotherMeanwhile)
        {
            EXPECT_EQ (PresetStore::changedOnDisk (record.file, record.modTime), c.changedAfterwards) << c.name;
        }

        ProcessorSnapshot onDisk;
        ASSERT_TRUE (PresetStore::loadPreset (defaultFile, onDisk));
        EXPECT_EQ (onDisk.note == theirs.note, c.savedByAnotherMeanwhile) << c.name;
        EXPECT_EQ (PresetStore::readDefaultUiWidth(), editor->contentArea().getWidth()) << c.name;
    }
}

TEST_F (EditorWindow, SetDefaultSizeLeavesAnotherLoadedPresetAlone)
{
    auto p = makeProcessor();
    ShownEditor editor (*p);
    const auto other = PresetStore::getBankRoot().getChildFile ("Other" + Product::presetExtension);
    ASSERT_TRUE (PresetStore::savePreset (other, p->makeSnapshot ("Other", {}, true)));
    other.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (30));
    p->setCurrentPreset (other, "Other");
    const auto before = editor->view.getLoadedPreset();

    ASSERT_TRUE (editor->setDefaultSize());
    const auto after = editor->view.getLoadedPreset();
    EXPECT_EQ (after.file, before.file);
    EXPECT_EQ (after.modTime, before.modTime);
    other.deleteFile();
}

//==============================================================================
TEST_F (EditorWindow, Lv2LetsTheHostSizeTheWindowAndCapsTheFace)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_LV2);
    ShownEditor editor (*p);

    EXPECT_TRUE (editor->hostRules.lv2);
    EXPECT_EQ (frameworkCorner (*editor), nullptr);
    EXPECT_EQ (editor->cornerResizer, nullptr); // only in REAPER
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 16384);
    EXPECT_EQ (editor->lv2FittedWidth, 1728);

    // The host may make the window larger than the display allows; the face stays fitted.
    editor->setSize (1818, 990);
    EXPECT_EQ (editor->getWidth(), 1818);
    EXPECT_EQ (editor->contentArea(), juce::Rectangle<int> (45, 25, 1728, 941));
}

TEST_F (EditorWindow, Vst3KeepsTheAspectWithTheFrameworksCorner)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    ShownEditor editor (*p);

    EXPECT_TRUE (editor->hostRules.vst3);
    EXPECT_NE (frameworkCorner (*editor), nullptr);
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), WindowSizing::kAspect);

    // Wider than the display allows is taken back to the fitted size.
    editor->setSize (1818, 990);
    editor->applySizeLimits();
    EXPECT_EQ (editor->getWidth(), 1728);
}

TEST_F (EditorWindow, AaxWindowAppliesTheStartupDefaultOnceForANewInstance)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_AAX);
    // The bank's Default now holds a sound the AAX processor did not apply itself.
    auto snapshot = p->makeSnapshot ("Default", {}, true);
    snapshot.values[ParamIDs::bass] = 0.5;
    ASSERT_TRUE (PresetStore::savePreset (PresetStore::getDefaultPresetFile(), snapshot));
    ASSERT_EQ (editor_test::real (*p, ParamIDs::bass), 0.0f);

    {
        ShownEditor editor (*p);
        EXPECT_FLOAT_EQ (editor_test::real (*p, ParamIDs::bass), 0.5f);
    }

    // The state now holds a width: a second window changes nothing.
    editor_test::setReal (*p, ParamIDs::bass, 0.1f);
    ShownEditor again (*p);
    EXPECT_NEAR (editor_test::real (*p, ParamIDs::bass), 0.1f, 1e-6f);
}

TEST_F (EditorWindow, OtherFormatsLeaveTheStartupDefaultToTheProcessor)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto snapshot = p->makeSnapshot ("Default", {}, true);
    snapshot.values[ParamIDs::bass] = 0.5;
    ASSERT_TRUE (PresetStore::savePreset (PresetStore::getDefaultPresetFile(), snapshot));

    ShownEditor editor (*p);
    EXPECT_EQ (editor_test::real (*p, ParamIDs::bass), 0.0f);
}
} // namespace

// Painting only draws. A paint that lays components out (a knob's look rebuilding the knob's value
// box at its first draw after a new size) races with the window's layout whenever that runs on
// another thread, as it does in a host that resizes the window from its own thread while the
// framework's message thread paints. Every component of the window is watched while the whole
// window paints, after each of a few sizes, and none may move, resize, gain or lose a child.
class LayoutWatch : private juce::ComponentListener
{
public:
    explicit LayoutWatch (juce::Component& root) { watch (root); }

    ~LayoutWatch() override
    {
        for (auto& component : watched)
            if (component != nullptr)
                component->removeComponentListener (this);
    }

    std::vector<std::string> changes;

private:
    void watch (juce::Component& component)
    {
        component.addComponentListener (this);
        watched.emplace_back (&component);
        for (auto* child : component.getChildren())
            watch (*child);
    }

    static std::string describe (juce::Component& component)
    {
        auto name = component.getName().toStdString();
        if (name.empty())
            name = typeid (component).name();
        return name;
    }

    void componentMovedOrResized (juce::Component& component, bool, bool) override
    {
        changes.push_back (describe (component) + " moved or resized");
    }

    void componentChildrenChanged (juce::Component& component) override
    {
        changes.push_back (describe (component) + " gained or lost a child");
    }

    std::vector<juce::Component::SafePointer<juce::Component>> watched;

    JUCE_DECLARE_NON_COPYABLE (LayoutWatch)
};

TEST (EditorPaint, PaintingChangesNoComponentsLayout)
{
    auto p = makeProcessor();
    PluginEditor editor (*p);
    for (const int width : { 909, 1200, 640, 1500 })
    {
        editor.setSize (width, juce::roundToInt (width / WindowSizing::kAspect));
        const LayoutWatch watch (editor);
        editor.createComponentSnapshot (editor.getLocalBounds());
        std::string changed;
        for (const auto& change : watch.changes)
            changed += "\n  " + change;
        EXPECT_TRUE (watch.changes.empty()) << "painting at width " << width << " changed the layout:" << changed;
    }
}
