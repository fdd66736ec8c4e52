#pragma once

class ChannelChain;

// One channel's block of wet processing: INPUT gain, tone circuit, LOAD, AMP, OUTPUT gain and the
// slewed wet/dry mix. The block road fills it and either runs it itself or hands it to the worker
// thread; both run it through ChannelChain::runWetJob. Whoever runs it owns the chain until the job
// has finished. Aligned to a cache line: the worker writes one job's results while the audio thread
// writes the other's.
struct alignas (64) WetJob
{
    ChannelChain* chain = nullptr;      // whose state the job uses
    const float* input = nullptr;       // the channel's wet input for the block
    float* output = nullptr;            // may alias input: each sample is read before it is written
    const float* dry = nullptr;         // the channel's input as the host gave it, for the dry side
    const double* inputGain = nullptr;  // per sample: INPUT gain
    const double* outputGain = nullptr; // per sample: OUTPUT gain times MATCH and its hand-over
    const double* modeFade = nullptr;   // per sample: the channel-mode switch's fade
    int numSamples = 0;
    bool ampOn = false;
    double mixTarget = 1.0; // 0 dry, 1 wet
    double mixStart = 1.0;
    int dryRingIndexIn = 0;

    double sumSquares = 0.0; // stored by whoever ran the job
    double mixEnd = 1.0;
    double driveLevel = 0.0;
    int dryRingIndexOut = 0;
};
