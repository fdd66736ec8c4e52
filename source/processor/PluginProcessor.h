#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "ABSlotStore.h"
#include "MidiMap.h"
#include "ProcessorSnapshot.h"
#include "SharedConstants.h"
#include "engine/LoadStage.h"
#include "engine/MatchAnalyser.h"
#include "engine/ModelConstantTable.h"
#include "engine/NetworkModel.h"
#include "engine/ToneCircuit.h"
#include "engine/ValveStage.h"
#include "engine/WetJob.h"
#include "engine/WorkerScheduling.h"

#include <array>
#include <cstdint>
#include <vector>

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

    // In/Out and Bypass follow whichever of the two was written last. The audio path takes the
    // pair from the atomics at once; the partner parameter follows from the message thread
    // (settleSwitches), where the host is told in the same step, so that a host never sees a value
    // it did not write and is never told a value older than its own last write.
    struct SwitchWrite
    {
        enum Writer
        {
            none = 0,
            inOut = 1,
            bypass = 2
        };
        int writer = none;
        bool effectOn = true; // In/Out on, Bypass off
        juce::uint32 serial = 0;

        static juce::uint32 pack (int writer, bool effectOn, juce::uint32 serial) noexcept;
        static SwitchWrite unpack (juce::uint32 packed) noexcept;
    };
    std::atomic<juce::uint32> lastSwitchWrite { 0 }; // a packed SwitchWrite
    std::atomic<bool> switchSettleDue { false };     // raised on any thread, taken by settleSwitches
    std::atomic<void*> settlingThread { nullptr };   // the thread inside settleSwitches, if any

    // Message thread: sets the partner of the switch written last to its mirrored value (and tells
    // the host). The timer calls it every tick; callers that change a switch themselves call it to
    // see the pair settled at once (from inside a host's own parameter call the framework would
    // not pass the change on, so the host calls are left to the timer).
    void settleSwitches();

    juce::RangedAudioParameter* inOutParameter = nullptr;
    juce::RangedAudioParameter* bypassParameter = nullptr;

    // Controller-to-parameter map and learn; saved by the timer and the destructor.
    MidiMap midiMap { parameters };

    juce::CriticalSection priorityLock; // the worker's scheduling state
    std::atomic<bool> resetRequested { false };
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

    //==============================================================================
    // MATCH and the response data (MatchResponse.cpp) and the knob-to-circuit mapping
    // (ModelSettingsMapping.cpp).

    // BASS, TREBLE, SHELF and SOURCE as circuit values, with auditioned controls at neutral.
    // Callable from any thread: it reads only atomics.
    ModelSettings makeModelSettings() const noexcept;
    // Recomputes the circuit's power response at the MATCH bands when a control, the LOAD step,
    // the circuit or the AMP-path condition changed, and publishes it to the analyser. Callers
    // hold scopeLock (the audio thread and the timer only try-lock it).
    void updateMatchResponse() noexcept;
    // The AMP path's amplitude factor for a LOAD step at hz; 1 until model data has arrived.
    // Lock-free: the tables do not change once accepted.
    double responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept;
    // Copies the 45 model constants (message thread, takes scopeLock); false until they arrived.
    bool copyModelValuesForEditor (double* destination) const;

    ModelConstantTable modelTable;                  // written under scopeLock, then flagged accepted
    std::atomic<bool> modelTableAccepted { false }; // the model data has arrived
    MatchAnalyser matchAnalyser;

    // What updateMatchResponse last computed for, on its own analysis circuit.
    struct MatchResponseState
    {
        ToneCircuit circuit;  // the analysis circuit, separate from the channels'
        NetworkModel speaker; // only its closed-form loudspeaker impedance is used
        ModelSettings settings;
        int loadStep = 0, circuitIndex = 0;
        bool ampPath = false;
        bool valid = false; // cleared to force the next update (preparation, new model data)
    };
    MatchResponseState matchResponse;
    // The engine: preparation (ProcessorPrepare.cpp), the block road (ProcessorEngine.cpp), the
    // wet channel job (WetChannelJob.cpp), the block entries (BlockEntries.cpp), channel modes
    // and ISOL (ChannelModes.cpp), the control mapping (ModelSettingsMapping.cpp) and the MATCH
    // response (MatchResponse.cpp). Everything below is touched by the audio thread only, unless
    // it is atomic or said otherwise. effectiveChannelMode, matchCommitRequest, matchRestartRequest,
    // modelConstantSerial, matchAmountDb and busChannelCount are declared with the state's fields.
    enum ChannelMode
    {
        stereoMode = 0,
        midMode = 1,
        sideMode = 2,
        leftMode = 3,
        rightMode = 4
    };

    // Accepts a model data block when it passes the table's acceptance test; the next block loads
    // it into the circuits. Returns false, and keeps the previous table, when it is refused.
    bool loadModelConstantTable (const void* data, size_t numBytes);

    double processWetJob (WetJob& job) noexcept;
    double processChannelModel (int channel, double x) noexcept;
    double updateCircuitControls (bool force) noexcept;
    void processAudio (juce::AudioBuffer<float>& buffer) noexcept;
    bool waitForWorker (int numSamples) noexcept;
    void waitForWorkerIdle() noexcept;
    void resetModelState (bool full) noexcept;
    bool isAmpActive() const noexcept;
    void checkTransportJump (int numSamples) noexcept;
    template <typename Sample>
    void processSubBlocks (juce::AudioBuffer<Sample>& buffer) noexcept;
    void processPreparedBlock (juce::AudioBuffer<float>& buffer) noexcept { processAudio (buffer); }
    void processPreparedBlock (juce::AudioBuffer<double>& buffer) noexcept { processDoubleBlock (buffer); }
    void snapLoadNetworks() noexcept;
    void processDoubleBlock (juce::AudioBuffer<double>& buffer) noexcept;
    static void sanitiseNonFinite (juce::AudioBuffer<float>& buffer) noexcept;

    // Channel modes and ISOL.
    int requestedChannelMode (int channels) const noexcept;
    void channelModeStep (int channels) noexcept;
    void channelModeReset() noexcept;
    void encodeComponents (int numSamples) noexcept;
    void advanceModeFade() noexcept;
    void advanceIsol() noexcept;
    double processComponentPath (juce::AudioBuffer<float>& buffer, int numSamples, double wetTarget,
                                 double& drivePeak) noexcept;
    double processStereoPath (juce::AudioBuffer<float>& buffer, int channels, int numSamples, double wetTarget,
                              std::array<double, 2>& drivePeaks, int& meterCount) noexcept;
    void passDryAligned (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept;
    void commitMatch (double rate) noexcept;
    double sampleRateOr48k() const noexcept;

    // Model data.
    int modelTableLoadedGeneration = -1;
    bool modelsLoaded = false;

    // Per-channel models.
    std::vector<ToneCircuit> liveCircuits, typeFadeCircuits, shelfFadeCircuits;
    std::vector<int> typeFadeCountdown, shelfFadeCountdown;
    std::vector<char> shelfFadeNewer;
    float lastBass = 0.0f, lastTreble = 0.0f, lastSource = 0.0f, lastShelf = 0.0f;
    int lastAuditionMask = 0;
    ModelSettings lastSettings;
    std::vector<NetworkModel> ampNetworks, ampNetworkSnapshots;
    std::vector<ValveStage> valveStages;
    std::vector<LoadStage> loadStages;
    std::vector<int> ampFadeCountdown, ampStepInUse, overloadHold, quietRun;
    std::vector<double> overloadCountSeen;
    std::vector<char> ampActive, ampStateKnown, channelAsleep;
    int overloadHoldLength = 0, sleepAfter = 48000, crossfadeLength = 720;
    std::atomic<bool> ampOverload { false }, ampRateAllowed { true };
    bool forcingReset = false;

    // Block sizes and scratch.
    int maxBlockSize = 0;
    int preparedChannels = 0;
    double preparedRate = 0.0;
    std::vector<float> handOffInput, handOffOutput;
    ModelSettings modelSettings;
    juce::AudioBuffer<float> dryCopy, doubleScratch, componentBuffer;
    std::vector<std::vector<float>> dryRings;
    int dryRingIndex = 0;
    std::vector<double> otherDelay;
    int otherDelayLength = 0, otherDelayIndex = 0;

    // Channel mode and ISOL.
    int currentChannelMode = stereoMode;
    int modeFadeState = 0; // 0 idle, 1 fading out, 2 fading in, 3 flushing
    double modeFade = 1.0, modeFadeStep = 1.0 / 576.0;
    int modeFlushLength = 1, modeFlushCountdown = 0;
    bool modeSwitchImmediate = true, forceReconfigure = true;
    double isolValue = 0.0, isolStep = 0.0, isolTarget = 0.0;

    // Gains and the wet/dry mix.
    double wetMix = 1.0, wetMixStep = 0.0;
    double inputGainTarget = 1.0, outputGainTarget = 1.0;
    double inputGainSmoothed = 1.0, outputGainSmoothed = 1.0, gainSmoothing = 0.0;
    bool firstBlock = true;
    std::vector<double> inputGainRamp, outputGainRamp, modeFadeRamp, isolRamp;

    // MATCH.
    std::vector<const float*> analyserInputs;
    std::atomic<bool> responseRefreshRequest { false };
    bool matchHandover = false, matchLatched = false;
    double handoverGain = 1.0, handoverStep = 0.0, handoverOutputGain = 1.0;
    int handoverCountdown = 0, handoverWait = 0;
    int offlineRefreshCount = 0;

    // Block bookkeeping.
    juce::int64 blockStartNs = 0;
    int circuitChangeSeen = 0;
    std::atomic<bool> hostBypassed { false };
    int subBlockOffset = 0;
    bool transportTracking = false, hasSamplePosition = false, hasPpqPosition = false;
    juce::int64 expectedSamplePosition = 0;
    double expectedPpqPosition = 0.0;

    //==============================================================================
    // Worker hand-off (WetWorker.cpp, WorkerHandOff.cpp). In a qualifying block the audio thread
    // runs channel 1's job and hands channel 0's to this thread, which lives from preparation to
    // destruction.
    class WetWorker : public juce::Thread
    {
    public:
        WetWorker();
        ~WetWorker() override; // the owner has stopped the thread before
        void run() override;

        std::atomic<WetJob*> jobSlot { nullptr }; // published by the audio side, taken by one party
        std::atomic<bool> done { true };          // the last handed-over job has finished
        juce::WaitableEvent wake;                 // auto-reset: one signal wakes the worker once
        std::atomic<int> threadId { 0 };          // kernel thread id while the body runs

        // Tests only: keeps a job the worker has taken unfinished, to play a late worker.
        std::atomic<bool> holdTakenJobs { false };

    private:
        JUCE_DECLARE_NON_COPYABLE (WetWorker)
    };

    WetJob jobA, jobB;
    WetWorker wetWorker;

    // Scheduling of the worker; everything but the atomics under priorityLock, which the timer
    // only try-locks.
    WorkerScheduling workerScheduling;
    std::atomic<bool> workerStarted { false };
    double workerStartRate = 0.0;
    int workerStartBlockSize = 0;
    // The audio thread's identity: written by the audio thread, read by the timer.
    std::atomic<int> audioThreadId { 0 };
    std::atomic<bool> audioThreadKnown { false };
    juce::Thread::ThreadID audioThreadHandle = nullptr; // audio thread only

    void trySyncWorkerPriority();
    void syncWorkerPriority();               // caller holds priorityLock
    void releaseRealtimeKitGrant() noexcept; // caller holds priorityLock
    void stopWorker();                       // caller holds priorityLock
    void noteAudioThread() noexcept;
    bool handOffAllowed (const juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept;
    double processHandOff (juce::AudioBuffer<float>& buffer, int numSamples, double wetTarget,
                           std::array<double, 2>& drivePeaks, int& meterCount, bool& deadlineMissed) noexcept;
    void passDryWhileWorkerBusy (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // What became of hand-offs, for tests and diagnostics.
    std::atomic<int> handOffBlocks { 0 };     // blocks whose channel 0 was handed to the worker
    std::atomic<int> jobsTakenBack { 0 };     // handed-off jobs the worker had not taken yet
    std::atomic<int> deadlinesMissed { 0 };   // blocks whose channel 0 repeated channel 1
    std::atomic<int> entryWaitTimeouts { 0 }; // blocks passed dry because the worker still ran
    // Tests only: lengthens the wait for the worker after a hand-off (0 in use), so that slow
    // instrumented builds still compare outputs exactly.
    std::atomic<juce::int64> handOffExtraWaitNs { 0 };

    // Dry history for blocks passed while the worker still runs; audio thread only.
    std::vector<std::vector<float>> busyDryLines;
    int busyDryIndex = 0;
    bool busyDryValid = false;
    int handedOffSamples = 0, handedOffRingIndex = 0; // the block whose job the worker may still run

    // Meters, read by the editor without a lock.
    std::atomic<float> dryLevelDb { -100.0f }, inputLevelDb { -100.0f }, outputLevelDb { -100.0f };
    std::atomic<juce::uint32> meterTimeMs { 0 };
    std::array<std::atomic<float>, 2> driveLamps {};
    std::vector<double> dcBlockerY, dcBlockerX;
    double dcBlockerCoeff = 0.0;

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
    friend class ProcessorView; // the window's published view reads the engine's fields

    void timerCallback() override;
    void noteSwitchWrite (const juce::String& changedId, float newValue) noexcept;
    void repairNonFiniteParameters();

    // Startup steps (ProcessorStartup.cpp).
    void runProcessWideSettingsSteps();
    void writeStartupDefaultIfMissing();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
