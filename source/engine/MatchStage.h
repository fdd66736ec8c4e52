#pragma once

#include "engine/EngineSettings.h"
#include "engine/MatchAnalyser.h"
#include "engine/MatchBandResponse.h"

#include <atomic>

// MATCH in the block road: the analyser with the circuit's response it multiplies with, the gain
// that follows its estimate, the levels it latches, and the commit that folds the gain into OUTPUT
// when MATCH goes off: the gain holds until OUTPUT carries it (or half a second passes in real
// time), then hands over to OUTPUT and glides out.
//
// Threads: the audio thread, except the response refresh (under the engine's model lock, from
// any thread) and the commit result, which the processor's timer writes into OUTPUT.
class MatchStage
{
public:
    // A commit's new OUTPUT value; the processor's timer sets the parameter and marks it applied.
    struct CommitResult
    {
        std::atomic<bool> ready { false };   // a value waits to be written into OUTPUT
        std::atomic<bool> applied { false }; // OUTPUT carries it
        std::atomic<float> outputDb { 0.0f };
    };

    void setOutputRange (double lowDb, double highDb) noexcept;
    // Sizes the analyser for the channels and rate and marks the response stale; allocates.
    void prepare (int channels, double rate);
    bool isPrepared() const noexcept { return analyser.prepared; }

    // Forgets the input heard so far; the gain stays.
    void restartMeasurement() noexcept { analyser.resetRunningState(); }
    // Recomputes the response if its inputs changed. The caller holds the engine's model lock.
    void refreshResponse (const ModelConstantTable& table, const MatchBandResponse::Inputs& inputs) noexcept;

    //==============================================================================================
    // The commit and its hand-over to OUTPUT.

    // Holds the current gain, stops MATCH and publishes the OUTPUT value that carries the gain.
    void commit (double outputGain, double rate) noexcept;
    // No hand-over in progress (a preparation without a commit).
    void clearHandOver() noexcept;
    bool isHandingOver() const noexcept { return handingOver; }
    // The OUTPUT gain the output glides from while the hand-over waits.
    double handOverOutputGain() const noexcept { return handOverOutput; }
    // Once per block: ends the hold when OUTPUT carries the committed value (taking the OUTPUT
    // glide's state along) or the wait ran out, then starts the glide of the held gain to unity.
    void advanceHandOver (double outputGain, double& outputGainSmoothed, int numSamples, bool offline,
                          double rate) noexcept;

    //==============================================================================================
    // Per block.

    // The first block after preparation starts at the gain the present response asks for,
    // without a glide. The caller has refreshed the response.
    void snapGain (const EngineSettings& settings) noexcept;
    // Latches the levels MATCH measures against and switches it on or off with the parameter.
    void follow (const EngineSettings& settings) noexcept;
    // Feeds the block's input (the component the circuit hears in a channel mode).
    void push (const float* const* inputs, int numChannels, int numSamples) noexcept;
    // Offline the response follows the controls every 1/30 s of audio, without the timer.
    bool offlineRefreshDue (int numSamples, double rate) noexcept;
    // Asks for a refresh at the next chance (new model data, preparation).
    void requestRefresh() noexcept { refreshRequest = true; }
    // Advances the estimate; returns the MATCH amount in dB.
    double update() noexcept;
    // Per sample: the gain MATCH and its hand-over apply to the output.
    double nextGain() noexcept
    {
        if (handOverCountdown > 0)
        {
            --handOverCountdown;
            handOverGain = handOverCountdown == 0 ? 1.0 : handOverGain + handOverStep;
        }
        return analyser.advanceGain() * handOverGain;
    }

    MatchAnalyser& getAnalyser() noexcept { return analyser; }
    const MatchAnalyser& getAnalyser() const noexcept { return analyser; }
    MatchBandResponse& getResponse() noexcept { return response; }

    CommitResult result;

private:
    MatchAnalyser analyser;
    MatchBandResponse response;
    std::atomic<bool> refreshRequest { false };

    double outputLowDb = -24.0, outputHighDb = 24.0; // OUTPUT's range
    bool latched = false;
    bool handingOver = false;
    double handOverGain = 1.0, handOverStep = 0.0, handOverOutput = 1.0;
    int handOverCountdown = 0, handOverWait = 0;
    int offlineRefreshCount = 0;
};
