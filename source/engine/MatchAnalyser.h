#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/*
    MATCH: estimates how much louder or quieter the circuit makes the input, from the input's
    K-weighted power in 48 bands and the circuit's exact power response per band, and glides a
    compensating gain over half a second.

    One per processor. prepare() runs off the audio thread and sizes everything; push(), update()
    and the resets run on the audio thread and never allocate.

    This build carries the preparation and the gain ramp; push() and update() hold the analysis
    place: push() analyses nothing and update() aims the gain at unity.
*/
class MatchAnalyser
{
public:
    static constexpr int kBands = 48;
    static constexpr double kInitialBandPower = 1.0 / 2400.0;
    static constexpr double kRampSeconds = 0.5;
    static constexpr double kSmoothingSeconds = 3.5;
    static constexpr double kWeightRate = 48000.0; // the loudness weighting is defined at 48 kHz

    // Sizes the frames for the rate and lays out the bands; called only from preparation.
    void prepare (int channels, double sampleRate);

    // Feeds one block: `channels` pointers, each to `numSamples` floats.
    void push (const float* const* channelData, int channels, int numSamples) noexcept;
    // Recomputes the MATCH amount and, when it moved, starts a gain ramp. Returns the gain in dB.
    double update() noexcept;

    // Forgets the input heard so far (frames, counters, band powers, FFT progress); the gain stays.
    void resetRunningState() noexcept;
    // Puts the gain back to unity at once.
    void resetGainRamp() noexcept;
    // One sample of the gain ramp; lands exactly on the target.
    double advanceGain() noexcept
    {
        if (rampCount > 0)
        {
            gainCurrent += gainStep;
            if (--rampCount == 0)
                gainCurrent = gainTarget;
        }
        return gainCurrent;
    }

    // The response bank in use (the circuit's power response per band).
    const std::array<double, kBands>& currentResponse() const noexcept
    {
        return responseBanks[static_cast<size_t> (bankIndex)];
    }

    bool prepared = false;
    int channelCount = 1;
    int frameLength = 0; // FFT size, a power of two
    int log2Frame = 0;
    int hop = 0;
    int passCount = 0; // butterfly passes plus the band-power step
    double scale = 0.0;
    double sampleRate = 48000.0;

    std::array<double, kBands + 1> bandEdges {};
    std::array<double, kBands> bandCentres {}, bandWeights {}, smoothedPower {};
    std::array<std::array<double, kBands>, 2> responseBanks {};
    int bankIndex = 0;

    std::vector<int16_t> binToBand;
    std::vector<int> bitReversal;
    std::vector<double> window, fftReal, fftImag;
    std::vector<std::vector<float>> frameRings;
    int ringPosition = 0, fillCount = 0, hopCounter = 0;
    double smoothingCoefficient = 0.0;
    bool firstFrameDone = false;
    int fftState = 0, span = 0, nextChannel = 0;
    double spreadCarry = 0.0;

    double latchedInputDb = 0.0, latchedOutputDb = 0.0;
    bool matchOn = false;
    bool commitPending = false;

    double gainCurrent = 1.0, gainTarget = 1.0, gainStep = 0.0;
    int rampCount = 0, rampLength = 0;
    double gainDb = 0.0;
    double amountDb = 0.0;
};
