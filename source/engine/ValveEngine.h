#pragma once

#include "engine/ChannelChain.h"
#include "engine/ChannelModeSwitch.h"
#include "engine/EngineSettings.h"
#include "engine/MatchStage.h"
#include "engine/ModelData.h"
#include "engine/WetJob.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

class WetWorker;

// NaN and infinities in a block become silence; finite samples stay untouched.
void sanitiseNonFinite (float* const* channels, int numChannels, int numSamples) noexcept;

// The block road of one plug-in instance: one ChannelChain per channel, the channel modes and
// ISOL, the INPUT and OUTPUT gains with the wet/dry mix, MATCH, the meters and the hand-off of a
// channel to the worker thread. Fed once per block with the converted settings; knows nothing of
// parameters, hosts or windows.
//
// Threads: prepare() on the message thread while no audio runs; process() and reset() on the audio
// thread (with channel 0's wet job on the worker thread in a handed-off block). Other threads only
// write the requests, read the readings, load model data (published as an immutable table, which
// the audio thread takes without a lock) and refresh the MATCH response under the model lock.
class ValveEngine
{
public:
    // Asked by other threads; the audio thread takes each at a fixed point of its next block.
    struct Requests
    {
        std::atomic<bool> reset { false };        // start afresh (host reset, offline render start, song jump)
        std::atomic<bool> matchRestart { false }; // measure MATCH afresh: a new sound was applied
        std::atomic<bool> matchCommit { false };  // fold MATCH's gain into OUTPUT once MATCH is off
    };

    // Published by the audio thread once per block; read without a lock by any thread.
    struct Readings
    {
        std::atomic<float> dryDb { -100.0f };            // raw input, dB of the block's mean square
        std::atomic<float> inputDb { -100.0f };          // after the INPUT gain
        std::atomic<float> outputDb { -100.0f };         // at the output, DC removed
        std::atomic<juce::uint32> meterTimeMs { 0 };     // millisecond counter at the block's start
        std::array<std::atomic<float>, 2> driveLamps {}; // left and right valve drive, decaying
        std::atomic<bool> ampOverload { false };         // the power stage is (or was just) overdriven
        std::atomic<bool> ampRateAllowed { true };       // the rate lets the AMP run in real time
        std::atomic<int> effectiveChannelMode { 0 };     // the mode in force, 0..4
        std::atomic<double> matchAmountDb { 0.0 };       // MATCH's present correction
    };

    ValveEngine();
    ~ValveEngine();

    // The worker that a qualifying block hands channel 0 to; null runs every channel here. Set
    // before preparation; the worker must outlive the engine's use of it.
    void setWorker (WetWorker* newWorker) noexcept { worker = newWorker; }
    // OUTPUT's range in dB, which a MATCH commit stays within.
    void setOutputRange (double lowDb, double highDb) noexcept { match.setOutputRange (lowDb, highDb); }

    // Sizes every chain, buffer and ramp for the rate (48 kHz when not positive), the largest block
    // (8192 when not positive) and the bus's channels, and settles the state the first block starts
    // from without clicks. Allocates; waits for a handed-off job to finish first.
    void prepare (double sampleRate, int maxBlock, int numChannels, const EngineSettings& settings);
    // A fresh start on the audio thread: models, delay lines, fades, MATCH's measurement.
    void reset() noexcept;
    // One block in place: numChannels pointers to numSamples floats each. Any size from 0 to the
    // prepared maximum; never allocates or locks within it.
    void process (float* const* channels, int numChannels, int numSamples, const EngineSettings& settings) noexcept;

    // Host samples of delay through the circuit and the LOAD stage (the dry path is delayed alike).
    int getLatencySamples() const noexcept { return latency; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getNumChannels() const noexcept { return static_cast<int> (chains.size()); }

    //==============================================================================================
    // Model data.

    // Accepts a model data block when it passes the table's test; the next block loads it into
    // the circuits. False keeps the previous table.
    bool loadModelConstantTable (const void* data, size_t numBytes);
    const ModelData& getModelData() const noexcept { return model; }
    ModelData& getModelData() noexcept { return model; }

    // Recomputes MATCH's response for the settings when they changed. Takes the model lock, or
    // only tries to when waitForLock is false (the timer never waits for the audio thread).
    void refreshMatchResponse (const EngineSettings& settings, bool waitForLock) noexcept;

    //==============================================================================================
    // For tests and diagnostics.
    MatchStage& getMatch() noexcept { return match; }
    const ChannelChain& getChain (int channel) const noexcept { return chains[static_cast<size_t> (channel)]; }
    // Off runs every LOAD stage's real network on every sample (see ChannelChain::setLoadShadowing);
    // kept across prepare.
    void setLoadShadowing (bool shouldShadow) noexcept
    {
        loadShadowing = shouldShadow;
        for (auto& chain : chains)
            chain.setLoadShadowing (shouldShadow);
    }

    Requests requests;
    Readings readings;

private:
    // A block's worth of samples per channel in one allocation.
    struct Scratch
    {
        std::vector<float> data;
        int channels = 0, length = 0;
        void setSize (int numChannels, int numSamples);
        float* channel (int ch) noexcept
        {
            return data.data() + static_cast<size_t> (ch) * static_cast<size_t> (length);
        }
        const float* channel (int ch) const noexcept
        {
            return data.data() + static_cast<size_t> (ch) * static_cast<size_t> (length);
        }
    };

    // Per-sample gains and fades of the block, shared by every channel's job.
    struct Ramps
    {
        std::vector<double> inputGain, outputGain, modeFade, isol;
        void setSize (size_t n);
    };

    // The block road's steps, in the order process() takes them.
    bool waitForWorker (int numSamples) noexcept;
    void takeRequests() noexcept;
    bool loadModelDataIntoCircuits() noexcept;
    void passDryAligned (float* const* io, int channels, int numSamples) noexcept;
    void followControls (const EngineSettings& settings) noexcept;
    void startFirstBlock (const EngineSettings& settings, double wetTarget) noexcept;
    void growBeyondPreparedSize (int channels, int numSamples);
    void copyDry (float* const* io, int channels, int numSamples) noexcept;
    bool stepChannelMode (const EngineSettings& settings, int channels, int numSamples) noexcept;
    void runMatch (const EngineSettings& settings, bool componentMode, int channels, int numSamples) noexcept;
    void fillRamps (int numSamples) noexcept;
    double processComponentPath (float* const* io, int numSamples, double wetTarget, double& drivePeak) noexcept;
    double processStereoPath (float* const* io, int channels, int numSamples, const EngineSettings& settings,
                              double wetTarget, std::array<double, 2>& drivePeaks, int& meterCount) noexcept;
    void publishMeters (float* const* io, int channels, int numSamples, double inputSquares, int inputCount,
                        const std::array<double, 2>& drivePeaks) noexcept;

    // Helpers.
    void applyControls (const EngineSettings& settings, bool force, bool snapValveType) noexcept;
    void commitMatch() noexcept;
    void refreshMatchResponseLocked (const EngineSettings& settings) noexcept;
    void fillJob (WetJob& job, ChannelChain& chain, const float* input, float* output, const float* dry, int numSamples,
                  bool ampOn, double wetTarget) noexcept;

    // The hand-off of channel 0 to the worker (ValveEngineHandOff.cpp).
    bool handOffAllowed (float* const* io, int channels, int numSamples, bool offline) noexcept;
    double processHandOff (float* const* io, int numSamples, double wetTarget, std::array<double, 2>& drivePeaks,
                           int& meterCount, bool& deadlineMissed) noexcept;
    void passDryWhileWorkerBusy (float* const* io, int numChannels, int numSamples) noexcept;

    ModelData model;
    int modelSerialLoaded = -1;
    bool modelsLoaded = false;

    std::vector<ChannelChain> chains;
    bool loadShadowing = true;
    ChannelChain::Timing timing;
    ChannelModeSwitch modes;
    MatchStage match;

    // Sizes.
    double rate = 48000.0; // the prepared rate, 48 kHz when the host gave none
    double hostRate = 0.0; // the rate as the host gave it
    int maxBlockSize = 0;
    int latency = 0;

    // What the circuits were last set to.
    ModelSettings lastTone;
    EngineSettings::KnobPositions lastKnobs;
    AuditionMask lastAudition;
    int circuitChangeSeen = 0;
    bool forceReconfigure = true;

    // Gains and the wet/dry mix.
    double wetMix = 1.0;
    bool inOut = true; // the latest In/Out: a reset starts the mix there
    double inputGainTarget = 1.0, outputGainTarget = 1.0;
    double inputGainSmoothed = 1.0, outputGainSmoothed = 1.0, gainSmoothing = 0.0;
    bool firstBlock = true;

    // Block scratch.
    Scratch dryCopy, components;
    Ramps ramps;
    std::vector<const float*> matchInputs;
    int dryRingIndex = 0; // position in every chain's dry line
    double meterCoefficient = 0.0;

    // The hand-off.
    WetWorker* worker = nullptr;
    WetJob jobA, jobB;
    std::vector<float> handOffInput, handOffOutput;
    juce::int64 blockStartNs = 0;
    // Dry history for blocks passed while the worker still runs.
    std::array<std::vector<float>, 2> busyDryLines;
    int busyDryIndex = 0;
    bool busyDryValid = false;
    int handedOffSamples = 0, handedOffRingIndex = 0; // the block whose job the worker may still run
};
