#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "ABSlotStore.h"
#include "MidiMap.h"
#include "ProcessorSnapshot.h"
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

    //==============================================================================
    // Snapshots, preset loading, A/B slots, host state and the startup Default
    // (ProcessorSnapshots.cpp, ProcessorState.cpp, ProcessorStartup.cpp). Message thread only.

    // The current sound. Neutral leaves out the channel mode, the Channel Mode value and ISOL.
    ProcessorSnapshot makeSnapshot (const juce::String& name, const juce::String& note, bool neutral) const;
    // What an A/B slot keeps: the current sound without In/Out (and, as always, without Bypass).
    ProcessorSnapshot makeCompareSnapshot() const;
    ProcessorSnapshot makeCompareSnapshotInMode (int channelMode) const;
    void applySnapshot (const ProcessorSnapshot& snapshot);
    // A preset's sound: unlisted parameters go to their defaults (In/Out and Bypass keep theirs),
    // no Channel Mode means STEREO; then both A/B slots are seeded with seedName.
    void loadPresetSnapshot (ProcessorSnapshot snapshot, const juce::String& seedName);
    void applyStartupDefault();
    void applyChannelModeAndIsol (const ProcessorSnapshot& snapshot);
    int getEffectiveChannelMode() const noexcept;
    int getLoadStep() const noexcept;
    // The channel mode the audio path will put in force for the Channel Mode parameter as it is now.
    int channelModeFromParameter() const noexcept;
    bool stateLacksUiWidth();
    // The loaded-preset record as the bank browser sets and reads it.
    void setCurrentPreset (const juce::File& file, const juce::String& name);
    juce::File getCurrentPresetFile();

    // Seeds the A/B slots on the message thread after a state load on another thread.
    class SlotSeeder : public juce::AsyncUpdater
    {
    public:
        explicit SlotSeeder (PluginProcessor& processor) noexcept : owner (processor) {}
        ~SlotSeeder() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

    private:
        PluginProcessor& owner;
    };

    ABSlotStore abSlots{*this};
    SlotSeeder slotSeeder{*this};
    juce::String pendingSeedName; // guarded by stateLock

    // Published by the audio path for the state code and the windows; read without a lock.
    std::atomic<int> effectiveChannelMode{0};    // the channel mode in force (0..4)
    std::atomic<bool> matchCommitRequest{false}; // set by the editor, taken by the audio path
    // Asks the audio path to start the MATCH measurement afresh; the analyser belongs to the audio
    // thread, so the message thread never touches it directly.
    std::atomic<bool> matchRestartRequest{false};
    std::atomic<int> modelConstantSerial{0}; // raised whenever the model constants change
    std::atomic<double> matchAmountDb{0.0};  // current MATCH correction, dB
    std::atomic<int> busChannelCount{0};     // main-bus channels at the last prepare

    // Shown by the About window.
    const juce::String wrapperName{juce::AudioProcessor::getWrapperTypeDescription (wrapperType)};
    const juce::String osName{juce::SystemStats::getOperatingSystemName()};

private:
    void timerCallback() override;
    void mirrorSwitches (const juce::String& changedId, float newValue);
    void repairNonFiniteParameters();

    template <typename Sample>
    void processPassThrough (juce::AudioBuffer<Sample>& buffer) noexcept;

    // Startup steps (ProcessorStartup.cpp).
    void runProcessWideSettingsSteps();
    void writeStartupDefaultIfMissing();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
