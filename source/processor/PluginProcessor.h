#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "MidiMap.h"
#include "SharedConstants.h"

// The one object a host creates per plug-in instance: buses, the thirteen parameters with an
// atomic copy of each value, the housekeeping timer and the engine.
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        private juce::Timer
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // One program only. Hosts reject an unnamed program, so it carries the product's neutral name.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // Parameter layout (ParameterLayout.cpp).
    using TextFromValue = std::function<juce::String (float, int)>;
    using ValueFromText = std::function<float (const juce::String&)>;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (PluginProcessor& processor);
    static void addFloatParameter (PluginProcessor& processor,
                                   juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                                   const juce::String& name, std::atomic<float>& target, bool symmetricSkew,
                                   float minimum, float maximum, float interval, float skew, TextFromValue valueToText,
                                   ValueFromText textToValue);
    static void addBoolParameter (PluginProcessor& processor,
                                  juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                                  const juce::String& name, std::atomic<float>& target, TextFromValue valueToText,
                                  ValueFromText textToValue);
    static void addChoiceParameter (PluginProcessor& processor,
                                    juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                                    const juce::String& name, std::atomic<float>& target,
                                    const juce::StringArray& choices, TextFromValue valueToText = {});

    //==============================================================================
    // Entered by the destructor when the message thread answered in time; released last.
    juce::MessageManager::Lock messageThreadLock;

    juce::CriticalSection stateLock; // recursive: state, loaded-preset record, editor queries

    // The preset last loaded.
    juce::File loadedFile;
    juce::int64 loadedModTime = 0;
    juce::File missingFile;
    juce::String missingName;
    juce::String loadedName;

    juce::String startupMessage; // shown once by the first editor; guarded by stateLock
    bool startupDefaultApplied = false;
    std::atomic<int> stateGeneration { 0 };

    std::atomic<bool> ampOn { false };
    std::atomic<float> ampValue { 0.0f };

    juce::StringArray parameterIds;

    // The real-world value of every parameter (choices as their index), written only by
    // parameterChanged and read once per block by the audio path.
    std::atomic<float> bassValue { 0.0f };
    std::atomic<float> trebleValue { 0.0f };
    std::atomic<float> shelfValue { 0.0f };
    std::atomic<float> sourceValue { 0.0f };
    std::atomic<float> inputDbValue { 0.0f };
    std::atomic<float> outputDbValue { 0.0f };
    std::atomic<float> inOutValue { 1.0f };
    std::atomic<float> matchValue { 0.0f };
    std::atomic<float> bypassValue { 0.0f };
    std::atomic<float> loadValue { 0.0f };
    std::atomic<float> circuitValue { 0.0f };
    std::atomic<float> channelModeValue { 0.0f };

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<bool> mirrorGuard { false };

    // The framework's VST3 client drops a parameter change that a plug-in makes while it is
    // handling a host's change, so a mirrored switch is announced to the host again from the
    // message thread once the host's call has returned.
    struct SwitchAnnouncer : juce::AsyncUpdater
    {
        explicit SwitchAnnouncer (PluginProcessor& p) : owner (p) {}
        ~SwitchAnnouncer() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;
        PluginProcessor& owner;
    } switchAnnouncer { *this };
    juce::RangedAudioParameter* inOutParameter = nullptr;
    juce::RangedAudioParameter* bypassParameter = nullptr;

    // Controller-to-parameter map and learn; saved by the timer and the destructor.
    MidiMap midiMap { parameters };

    juce::CriticalSection priorityLock; // the worker's scheduling state
    bool resetRequested = false;
    std::atomic<bool> isolEnabled { false };
    std::atomic<int> circuitChangeCount { 0 };
    std::atomic<int> auditionMask { 0 };
    std::atomic<bool> nonFiniteSeen { false };
    std::atomic<int> lv2AnnounceCountdown { 0 };
    std::atomic<bool> lv2AnnounceDue { false };
    juce::CriticalSection scopeLock; // response data and model constants
    double outputRangeStart = -24.0, outputRangeEnd = 24.0;
    std::atomic<bool> matchResultReady { false }, matchResultApplied { false };
    std::atomic<float> matchResultDb { 0.0f };

    // Whether the window shows its help texts; one switch for the whole process.
    static std::atomic<bool> helpTextsOn;

    // Waits up to timeoutMs for a call posted to the message thread to run.
    static bool t46MessageThreadIsResponsive (int timeoutMs);

private:
    void timerCallback() override;
    void mirrorSwitches (const juce::String& changedId, float newValue);
    void repairNonFiniteParameters();

    template <typename Sample>
    void processPassThrough (juce::AudioBuffer<Sample>& buffer) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
