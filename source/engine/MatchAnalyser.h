#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

/*
    MATCH: estimates how much louder or quieter the circuit makes the input and glides a
    compensating gain over half a second.

    It never measures the output. It measures the input's power in 48 loudness-weighted bands
    (a Hann-windowed FFT of the last frame, one channel per hop, round robin) and multiplies it with
    the circuit's exact power response at the band centres, which the engine publishes into a
    triple buffer. So the estimate ignores level changes of the output itself and follows a control
    move at once.

    A frame of N real samples goes through a complex FFT of N/2 points (even samples as the real
    part, odd ones as the imaginary part), whose bins are then split into the real frame's. The
    transform is cut into its radix-2 passes, the split and the band sums, and spread over the blocks
    of the next hop, so no audio block pays for a whole transform. Twiddle factors come from tables
    built in prepare(), not from a recurrence.

    One per engine. prepare() runs off the audio thread and sizes everything; push(), update(),
    the resets and the gain ramp run on the audio thread and never allocate. publishResponse() runs
    under the engine's model lock on whichever thread refreshes the response; gainDb is read by
    the editor without a lock.
*/
class MatchAnalyser
{
public:
    static constexpr int kBands = 48;
    static constexpr double kInitialBandPower = 1.0 / 2400.0;
    static constexpr double kRampSeconds = 0.5;
    static constexpr double kSmoothingSeconds = 3.5;
    static constexpr double kWeightRate = 48000.0; // the loudness weighting is defined at 48 kHz
    static constexpr double kLowestEdgeHz = 20.0;
    static constexpr double kHighestEdgeHz = 20000.0;
    static constexpr double kMaxAmountDb = 24.0;
    static constexpr double kSilentFramePower = 1e-10; // mean windowed power below which a frame is skipped

    using BandArray = std::array<double, kBands>;

    MatchAnalyser() = default;
    MatchAnalyser (const MatchAnalyser&) = delete;
    MatchAnalyser& operator= (const MatchAnalyser&) = delete;

    // Sizes the frames for the rate (48 kHz when not positive), lays out the bands, their weights
    // and time constants and resets everything to the start of a measurement with unity gain.
    // Allocates; called only from preparation.
    void prepare (int channels, double sampleRate);

    // Feeds one block: `given` pointers, each to `numSamples` floats. Analysed channels beyond
    // `given` (or with a null pointer) hear silence.
    void push (const float* const* channelData, int given, int numSamples) noexcept;
    // One step of the current frame's analysis: a butterfly pass, or the bin or band powers at the end.
    void runFftStep() noexcept;
    // Recomputes the MATCH amount and, when the target gain moved, starts a ramp of rampLength
    // samples towards it. Returns the current gain in dB.
    double update() noexcept;

    // Forgets the input heard so far (frames, counters, band powers, FFT progress, channel
    // rotation) so the next measurement starts afresh; the gain ramp stays.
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

    // The newest response published (the circuit's power response per band). The reading
    // thread's own bank: it takes a fresher one here, and nothing writes it while it holds it.
    // One reading thread at a time (the audio thread while it runs).
    const BandArray& currentResponse() noexcept
    {
        if ((sharedBank.load (std::memory_order_relaxed) & kFreshBank) != 0)
            readBank = sharedBank.exchange (readBank, std::memory_order_acq_rel) & ~kFreshBank;
        return responseBanks[static_cast<size_t> (readBank)];
    }
    // Writes a new response into the writer's own bank and offers it to the reader. Callers hold
    // the engine's model lock.
    void publishResponse (const BandArray& powers) noexcept;

    // |K(e^jw)|^2 of the loudness weighting (high-pass times shelf) at `hz`, at 48 kHz.
    static double loudnessWeight (double hz) noexcept;

    // Whether a band-power measurement has completed since preparation or the last restart.
    bool hasMeasured() const noexcept { return firstFrameDone; }

    //==========================================================================================
    bool prepared = false;
    int channelCount = 1;
    int frameLength = 0; // frame size N, a power of two
    int log2Frame = 0;
    int halfLength = 0; // N / 2: the size of the complex FFT
    int hop = 0;        // samples between frames
    int passCount = 0;  // transform steps per frame: the butterfly passes plus the band-power step
    double scale = 0.0; // 2 / (0.375 N^2): power of a Hann-windowed bin
    double sampleRate = 48000.0;

    std::array<double, kBands + 1> bandEdges {}; // Hz
    BandArray bandCentres {};                    // Hz, geometric centres of the bands
    BandArray bandWeights {};
    BandArray smoothedPower {};
    // Three response banks: the writer's, the reader's and one handed between them. With two, a
    // second publish while the audio thread is held up mid-read would overwrite the bank it is
    // reading. Each side swaps its own bank with the shared one; kFreshBank marks a shared bank
    // published and not yet taken.
    static constexpr int kFreshBank = 4;
    std::array<BandArray, 3> responseBanks {};
    int writeBank = 1; // the writer's, under the model lock
    int readBank = 0;  // the reader's
    std::atomic<int> sharedBank { 2 };

    std::vector<int16_t> binToBand; // per bin 0..N/2; -1 outside every band
    // The bins of band b are bandFirstBin[b] .. bandFirstBin[b + 1] - 1 (bands are contiguous runs
    // of bins; a band narrower than a bin is empty). All lie in 1 .. N/2 - 1.
    std::array<int, kBands + 1> bandFirstBin {};
    std::vector<int> bitReversal; // FFT input position of the frame's sample pair n (samples 2n, 2n + 1)
    std::vector<double> window;
    // Storage the butterfly passes load two doubles at a time from, with aligned loads (the
    // default allocator promises 16 bytes only on some platforms and under some sanitizers).
    template <typename T>
    struct Aligned16
    {
        using value_type = T;
        Aligned16() = default;
        template <typename U>
        Aligned16 (const Aligned16<U>&) noexcept
        {
        }
        T* allocate (size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t (16))); }
        void deallocate (T* p, size_t) noexcept { ::operator delete (p, std::align_val_t (16)); }
        bool operator== (const Aligned16&) const noexcept { return true; }
        bool operator!= (const Aligned16&) const noexcept { return false; }
    };
    using AlignedVector = std::vector<double, Aligned16<double>>;

    AlignedVector fftReal, fftImag; // N/2 points, split real and imaginary parts
    // exp(-2 pi i k / s) of the pass of butterfly size s at index s / 2 + k (k < s / 2), so each
    // pass reads its factors in order.
    AlignedVector passTwiddleRe, passTwiddleIm;
    // exp(-2 pi i k / N), k < N/2: the split of the half-length transform into the real frame's bins.
    std::vector<double> splitTwiddleRe, splitTwiddleIm;
    std::vector<double> binPower;               // 4 |X[k]|^2 of the bins inside the bands, between the last two steps
    std::vector<std::vector<float>> frameRings; // the last N input samples per channel
    int ringPosition = 0, fillCount = 0, hopCounter = 0;
    double smoothingCoefficient = 0.0;
    bool firstFrameDone = false;
    int fftState = 0; // 0 idle, 1 butterfly passes running, 2 bin powers next, 3 band powers next
    int span = 0;     // butterfly size of the next pass
    int nextChannel = 0;
    double spreadCarry = 0.0; // fractional FFT steps carried between blocks

    double latchedInputDb = 0.0, latchedOutputDb = 0.0;
    bool matchOn = false;
    bool commitPending = false; // a MATCH commit is being handed to OUTPUT; matchOn stays clear

    double gainCurrent = 1.0, gainTarget = 1.0, gainStep = 0.0;
    int rampCount = 0, rampLength = 0;
    std::atomic<double> gainDb { 0.0 }; // 20 log10 of the current gain; read by the editor
    double amountDb = 0.0;              // the proposed OUTPUT correction, -24..24 dB

private:
    void analyseFrame() noexcept;
    void runTrivialPass (int size) noexcept;
    void runPass (int size) noexcept;
    void splitBins() noexcept;
    void finishBandPowers() noexcept;
};
