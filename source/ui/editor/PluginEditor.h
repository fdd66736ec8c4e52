#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

// The plug-in window. It keeps a plain pointer to its processor, which always outlives it.
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    PluginProcessor* getProcessor() const noexcept { return processor; }
    const juce::String& getStatusText() const noexcept { return statusText; }

private:
    PluginProcessor* processor;
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
