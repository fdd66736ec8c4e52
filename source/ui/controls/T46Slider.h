#pragma once

#include "MSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

// One of the window's six knobs: an MSlider that sets its drag sensitivity at every press (fine
// with Alt), offers a Shift + double-click hook, draws a translucent highlight while its owner
// flags it, and never takes a non-finite value.
class T46Slider : public MSlider
{
public:
    // Pixels of drag for the full range.
    static constexpr int normalDragPixels = 250;
    static constexpr int fineDragPixels = 2000;

    explicit T46Slider (const juce::String& name);
    ~T46Slider() override;

    bool highlighted = false;                        // owner sets it and repaints
    std::function<void()> doubleClickHook;           // called only with Shift held
    juce::RangedAudioParameter* parameter = nullptr; // not owned; for the owner's hooks

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (T46Slider)
};
