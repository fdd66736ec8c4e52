#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "ABSlotStore.h"
#include "MidiMap.h"
#include "ProcessorTickClient.h"
#include "SwitchPair.h"
#include "engine/EngineSettings.h"
#include "engine/ValveEngine.h"
#include "engine/WetWorker.h"
#include "presets/FileIdentity.h"
#include "shared/PluginThreads.h"
#include "shared/ProcessorSnapshot.h"
#include "shared/SharedConstants.h"

#include <array>
#include <cstdint>
#include <vector>

// The one object a host creates per plug-in instance: buses, the thirteen parameters with an
// atomic copy of each value, the housekeeping timer and the engine. Its VST3 client takes the
// parameter values it reports with the audio (the switches' partners, SwitchPair).
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::VST3ParameterReports,
                        private juce::Timer
{
    // First, so that it goes last of the members: while it lives, the end of the process leaves the
    // module's statics for this instance's release.
    PluginThreads::InstanceAlive alive;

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

    // The preset last loaded. A host state carries the time in whole seconds and, beside it, the
    // whole identity with the digest of the file's bytes.
    juce::File loadedFile;
    juce::int64 loadedModTime = 0;
    PresetStore::FileIdentity loadedIdentity;
    juce::File missingFile;
    juce::String missingName;
    juce::String loadedName;

    juce::String startupMessage; // for the window to show once (start-up, MIDI map); guarded by stateLock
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

    // In/Out and Bypass: the partner of the switch written last follows, and the host hears of it.
    SwitchPair switches { *parameters.getParameter (ParamIDs::inOut), *parameters.getParameter (ParamIDs::bypass),
                          inOutValue, bypassValue, *this };

    // Controller-to-parameter map and learn; saved by the timer and the destructor.
    MidiMap midiMap { parameters };

    juce::CriticalSection priorityLock; // the worker's scheduling state
    std::atomic<bool> isolEnabled { false };
    std::atomic<int> circuitChangeCount { 0 };
    std::atomic<int> auditionMask { 0 }; // AuditionMask bits, written by the window
    std::atomic<bool> nonFiniteSeen { false };
    std::atomic<int> lv2AnnounceCountdown { 0 };
    std::atomic<bool> lv2AnnounceDue { false };
    double outputRangeStart = -24.0, outputRangeEnd = 24.0;

    //==============================================================================
    // The one place where parameter values become engine values (ModelSettingsMapping.cpp).
    // Callable from any thread: they read only atomics.

    // BASS, TREBLE, SHELF and SOURCE as circuit values, with auditioned controls at neutral.
    ModelSettings makeModelSettings() const noexcept;
    // Everything the engine takes for a block, as the parameters and the window's requests stand
    // (the song time only inside a block, from readSongTime).
    EngineSettings makeEngineSettings() const noexcept;

    // Accepts a model data block when it passes the table's acceptance test; the next block loads
    // it into the circuits. Returns false, and keeps the previous table, when it is refused.
    bool loadModelConstantTable (const void* data, size_t numBytes);
    // Whether the AMP path plays now: on, with a LOAD step, in STEREO, at a rate that allows it.
    bool isAmpActive() const noexcept;

    //==============================================================================
    // The block entries (BlockEntries.cpp): host blocks cut into prepared-size pieces, double
    // precision converted, each piece one engine block.
    void checkTransportJump (int numSamples) noexcept;
    template <typename Sample>
    void processSubBlocks (juce::AudioBuffer<Sample>& buffer) noexcept;
    void processPreparedBlock (juce::AudioBuffer<float>& buffer) noexcept;
    void processPreparedBlock (juce::AudioBuffer<double>& buffer) noexcept;
    double sampleRateOr48k() const noexcept;

    std::atomic<bool> hostBypassed { false };
    int subBlockOffset = 0;
    bool transportTracking = false, hasSamplePosition = false, hasPpqPosition = false;
    juce::int64 expectedSamplePosition = 0, lastSamplePosition = 0;
    double expectedPpqPosition = 0.0, lastPpqPosition = 0.0;
    juce::AudioBuffer<float> doubleScratch;

    //==============================================================================
    // The worker thread (ProcessorWorker.cpp): started at preparation, stopped at destruction; in a
    // qualifying block the engine hands it channel 0's wet job.
    WetWorker wetWorker;
    double workerStartRate = 0.0;
    int workerStartBlockSize = 0;
    // The worker is started through this membership, so that a process ending with this instance
    // alive stops it before the module's statics go; the destructor leaves first.
    PluginThreads::Member workerThreads { [this] { stopWorkerForGood(); } };
    void stopWorkerForGood();

    void trySyncWorkerPriority();
    void syncWorkerPriority();                                    // caller holds priorityLock
    void releaseRealtimeKitGrant() noexcept;                      // caller holds priorityLock
    void stopWorker();                                            // caller holds priorityLock
    void startWorkerFor (double sampleRate, int samplesPerBlock); // caller holds priorityLock

    // Whether the window shows its help texts; one switch for the whole process.
    static std::atomic<bool> helpTextsOn;

    // Waits up to timeoutMs for a call posted to the message thread to run.
    static bool t46MessageThreadIsResponsive (int timeoutMs);

    //==============================================================================
    // Snapshots, preset loading, A/B slots, host state and the startup Default
    // (ProcessorSnapshots.cpp, ProcessorState.cpp, ProcessorStartup.cpp). Message thread only.

    // The current sound. Neutral leaves out the channel mode, the Channel Mode value and ISOL.
    ProcessorSnapshot makeSnapshot (const juce::String& name, const juce::String& note, bool neutral) const;
    // What an A/B slot keeps: the current sound without In/Out (and, as always, without Bypass), in
    // the channel mode the parameter asks for (or in the given one).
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
    // The loaded-preset record as the bank browser sets and reads it. Without an identity, the one
    // the file has now is recorded; a writer passes the identity of what it wrote.
    void setCurrentPreset (const juce::File& file, const juce::String& name);
    void setCurrentPreset (const juce::File& file, const juce::String& name, const PresetStore::FileIdentity& identity);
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

    ABSlotStore abSlots { *this };
    SlotSeeder slotSeeder { *this };
    juce::String pendingSeedName; // guarded by stateLock

    std::atomic<int> busChannelCount { 0 }; // main-bus channels at the last prepare

    // Work on the message thread that rides on this processor's housekeeping tick (see
    // ProcessorTickClient). Message thread only; a client removes itself before it goes.
    void addTickClient (ProcessorTickClient* client) { tickClients.addIfNotAlreadyThere (client); }
    void removeTickClient (ProcessorTickClient* client) { tickClients.removeFirstMatchingValue (client); }

    // Shown by the About window.
    const juce::String wrapperName { juce::AudioProcessor::getWrapperTypeDescription (wrapperType) };
    const juce::String osName { juce::SystemStats::getOperatingSystemName() };

private:
    friend class ProcessorView;        // the window's published view reads the engine's fields
    friend struct ProcessorTestAccess; // tests reach the engine without widening this header

    // The block road; audio thread, apart from its requests, readings and model data.
    ValveEngine engine;

    ModelSettings makeModelSettings (AuditionMask mask) const noexcept;
    // The host's song position for the circuits' supply drift; the play head is only valid within
    // the host's process call.
    void readSongTime (EngineSettings& settings) const noexcept;

    void timerCallback() override;
    juce::Array<ProcessorTickClient*> tickClients;
    void repairNonFiniteParameters();
    // A new sound (a snapshot, a host state) replaces OUTPUT: a MATCH commit asked for or computed
    // for the old one is dropped, and its held gain hands over to the new OUTPUT and glides out.
    void dropPendingMatchCommit() noexcept;

    // Startup steps (ProcessorStartup.cpp).
    void runProcessWideSettingsSteps();
    void writeStartupDefaultIfMissing();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
