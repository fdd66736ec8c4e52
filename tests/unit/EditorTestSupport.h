#pragma once

// Helpers for the window tests: a processor made for a given plug-in format, the editor on the
// desktop as a host shows it, mouse events injected through its peer (so the framework's own
// mouse handling runs), and pixel reads from its snapshot.

#include "processor/PluginProcessor.h"
#include "support/Waiting.h"
#include "ui/editor/PluginEditor.h"
#include "unit/StateTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace editor_test
{
// A prepared stereo processor that believes it runs in the given plug-in format. The format is
// read once, when the processor is built.
inline std::unique_ptr<PluginProcessor>
makeProcessor (juce::AudioProcessor::WrapperType format = juce::AudioProcessor::wrapperType_Undefined)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (format);
    auto processor = statetest::makePreparedProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Lets timers and posted calls run, as a host's message loop would.
inline void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

inline juce::ModifierKeys leftButton (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

// The editor shown as a top-level window, with mouse events sent through its peer.
class ShownEditor
{
public:
    explicit ShownEditor (PluginProcessor& p) : editor (std::make_unique<PluginEditor> (p))
    {
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~ShownEditor()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    PluginEditor& operator*() { return *editor; }
    PluginEditor* operator->() { return editor.get(); }

    void close()
    {
        editor->removeFromDesktop();
        editor.reset();
    }

    // Mouse events in editor coordinates. Times advance far enough apart that separate gestures
    // never count as a double click unless soon() asked for it.
    void move (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withoutMouseButtons()); }
    void press (juce::Point<float> p, juce::ModifierKeys mods) { send (p, mods); }
    void drag (juce::Point<float> p, juce::ModifierKeys mods) { send (p, mods); }
    void release (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withoutMouseButtons()); }
    void soon() { nextGap = 30; }

    void click (juce::Point<float> p, juce::ModifierKeys mods = editor_test::leftButton())
    {
        move (p, mods);
        press (p, mods);
        release (p, mods);
    }

    // A press at `from`, a drag in steps to `to`, a release there.
    void dragFromTo (juce::Point<float> from, juce::Point<float> to,
                     juce::ModifierKeys mods = editor_test::leftButton())
    {
        move (from, mods);
        press (from, mods);
        for (int i = 1; i <= 10; ++i)
            drag (from + (to - from) * (static_cast<float> (i) / 10.0f), mods);
        release (to, mods);
    }

    static juce::ModifierKeys leftButton (int extra = 0) { return editor_test::leftButton (extra); }

    // The face as it stands once its art (decoded in the background) has all arrived.
    juce::Image snapshot()
    {
        editor->waitForArt();
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    // The centre of a child in editor coordinates.
    juce::Point<float> centreOf (juce::Component& c)
    {
        return editor->getLocalArea (c.getParentComponent(), c.getBounds()).getCentre().toFloat();
    }

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        time += nextGap;
        nextGap = 1000;
        // The framework takes the keyboard modifiers of mouse events from its global state.
        juce::ModifierKeys::currentModifiers = mods;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, time);
    }

    std::unique_ptr<PluginEditor> editor;
    juce::int64 time = juce::Time::currentTimeMillis();
    juce::int64 nextGap = 1000;
};

inline float real (PluginProcessor& p, const juce::String& id) { return statetest::real (p, id); }
inline void setReal (PluginProcessor& p, const juce::String& id, float value) { statetest::setReal (p, id, value); }

// True when every channel is within tolerance of the expected colour.
inline bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance &&
           std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

// The primary display's usable area is the 1920 x 1080 the window tests are specified for.
inline bool onFullHdDisplay()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr && display->userArea == juce::Rectangle<int> (0, 0, 1920, 1080);
}
} // namespace editor_test
