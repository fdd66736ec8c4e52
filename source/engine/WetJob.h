#pragma once

class PluginProcessor;

// One channel's block of wet processing: INPUT gain, tone circuit, LOAD, AMP, OUTPUT gain and the
// slewed wet/dry mix. The block road fills it and either runs it itself or hands it to the worker;
// both run it through PluginProcessor::processWetJob. Fields are filled in this order.
struct WetJob
{
    PluginProcessor* owner = nullptr; // whose per-channel state the job uses
    const float* input = nullptr;     // the channel's wet input for the block
    float* output = nullptr;          // may alias input: each sample is read before it is written
    int channel = 0;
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
