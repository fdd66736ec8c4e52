#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Shift-dragging INPUT moves OUTPUT the opposite way (and the reverse), so the drive into the
// valve changes while the level leaving the plug-in stays put. One record per direction: it
// follows its source knob's drag and moves the other parameter inside one change gesture.
struct InputOutputLink
{
    juce::Slider* source = nullptr;
    juce::RangedAudioParameter* other = nullptr;
    bool active = false;
    double sourceStart = 0.0; // the source knob's value when the drag began
    float otherStart = 0.0f;  // the other parameter's real-world value then
    float ratio = -1.0f;      // other's change per unit of the source's change

    // Decided once, at the start of the drag: releasing Shift halfway does not break the link.
    void dragStarted (juce::ModifierKeys modifiers);
    void valueChanged();
    void dragEnded();
};
