#pragma once

#include <juce_core/juce_core.h>

#include "engine/ToneCircuit.h"
#include "presets/FileIdentity.h"
#include "shared/AuditionMask.h"

#include <array>

class PluginProcessor;

// Everything the window, the scope and the bank browser may read of the processor's engine and
// the few requests they may make of it. The window never touches engine objects: it holds one of
// these (cheap to make, it only keeps a reference) and the processor it points at outlives it.
//
// Threads: the readers are lock-free loads of values the audio thread publishes once per block
// and may be called from the message thread at any rate. The loaded-preset record and the start-up
// message go through the processor's state lock. Host-facing things (parameters, the state tree,
// the state lock, snapshots, A/B slots, the MIDI map) stay on PluginProcessor itself.
class ProcessorView
{
public:
    explicit ProcessorView (PluginProcessor& processor) noexcept : owner (processor) {}

    //==============================================================================
    // Requests the window may make.

    // ISOL: the processed component alone. Only meaningful in MID, SIDE, L or R.
    bool isIsolEnabled() const noexcept;
    void setIsolEnabled (bool enabled) noexcept;

    // True folds the MATCH correction into OUTPUT when MATCH goes off; false when MATCH goes on.
    void setMatchCommitRequest (bool commit) noexcept;
    bool isMatchCommitRequested() const noexcept; // the request not yet taken by the audio path

    // Controls held at their neutral values while Ctrl+Alt is down over them.
    AuditionMask getAuditionMask() const noexcept;
    void setAuditionMask (AuditionMask mask) noexcept;

    //==============================================================================
    // Published by the audio path.

    static constexpr juce::uint32 meterStaleMs = 251; // a reading this old or older counts as silence

    struct MeterLevels
    {
        float dryDb = -100.0f;    // raw input, dB of the block's mean square (floor 1e-10)
        float inputDb = -100.0f;  // after the INPUT gain
        float outputDb = -100.0f; // at the output
        juce::uint32 stampMs = 0; // millisecond counter at the start of the block they describe
    };
    // Raw fields and their stamp; the caller decides staleness with meterStaleMs.
    MeterLevels getMeterLevels() const noexcept;
    // The same with every level at -100 dB once the stamp is meterStaleMs or older at nowMs
    // (compared by unsigned 32-bit difference, so the counter's wrap does no harm).
    MeterLevels getFreshMeterLevels (juce::uint32 nowMs) const noexcept;

    // Left and right valve drive (0..1 after clamping); both 0 once older than meterStaleMs.
    std::array<float, 2> getDriveLamps (juce::uint32 nowMs) const noexcept;

    double getMatchAmountDb() const noexcept;     // current MATCH correction, within +-24 dB
    bool isAmpOverloaded() const noexcept;        // the power stage is (or was just) overdriven
    bool isAmpRateAllowed() const noexcept;       // the sample rate lets the AMP run live (< 100 kHz)
    bool isAmpOn() const noexcept;                // the Amp switch as the audio path sees it
    int getEffectiveChannelMode() const noexcept; // 0 STEREO, 1 MID, 2 SIDE, 3 L, 4 R
    int getBusChannelCount() const noexcept;      // main-bus channels at the last prepare (0 before)
    int getStateGeneration() const noexcept;      // raised by every host state restore
    int getLoadStep() const noexcept;             // 0 OFF (also while LOAD is auditioned), 1..5
    double getSampleRate() const noexcept;
    bool isNonRealtime() const noexcept;

    //==============================================================================
    // The circuit model, for the window's and the scope's own ToneCircuit copies.

    int getModelConstantSerial() const noexcept; // raised whenever the 45 constants change
    // Copies the 45 model constants; false (nothing copied) until the model data arrived.
    bool copyModelConstants (double* destination45) const;
    // BASS, TREBLE, SHELF and SOURCE as circuit values, auditioned controls at neutral.
    ModelSettings getModelSettings() const noexcept;
    // The AMP path's amplitude factor for a LOAD step at hz (1 until model data arrived).
    double responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept;

    //==============================================================================
    // The loaded-preset record and the start-up message (under the processor's state lock).

    struct LoadedPreset
    {
        juce::File file;         // the file the sound was loaded from or last saved to
        juce::int64 modTime = 0; // its modification time when recorded (ms, whole seconds), 0 none
        juce::String name;       // what the preset bar shows
        juce::File missingFile;  // a preset a restored state named but that did not exist
        juce::String missingName;
        PresetStore::FileIdentity identity; // of the file when recorded, or as a restored state stored it
    };
    LoadedPreset getLoadedPreset() const;
    void setLoadedPreset (const LoadedPreset& record);

    // A start-up failure message for the first window to show; returns it once, then empty.
    juce::String takeStartupMessage();

private:
    PluginProcessor& owner;
};
