#include "MatchAnalyser.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Loudness weighting at 48 kHz: a second-order high-pass near 38 Hz (the ear's bass loss) times a
// second-order high shelf of about +4 dB above 2 kHz (the head's acoustic effect).
constexpr double kHighPassB[3] = { 1.0, -2.0, 1.0 };
constexpr double kHighPassA[3] = { 1.0, -1.99004745483398, 0.99007225036621 };
constexpr double kShelfB[3] = { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
constexpr double kShelfA[3] = { 1.0, -1.69065929318241, 0.73248077421585 };

std::complex<double> biquadAt (const double* b, const double* a, std::complex<double> zInv) noexcept
{
    const auto zInv2 = zInv * zInv;
    return (b[0] + b[1] * zInv + b[2] * zInv2) / (a[0] + a[1] * zInv + a[2] * zInv2);
}

int bitReverse (int value, int bits) noexcept
{
    int result = 0;
    for (int b = 0; b < bits; ++b)
        result |= ((value >> b) & 1) << (bits - 1 - b);
    return result;
}
} // namespace

double MatchAnalyser::loudnessWeight (double hz) noexcept
{
    const double omega = kTwoPi * hz / kWeightRate;
    const auto zInv = std::polar (1.0, -omega);
    return std::norm (biquadAt (kHighPassB, kHighPassA, zInv) * biquadAt (kShelfB, kShelfA, zInv));
}

void MatchAnalyser::prepare (int channels, double rate)
{
    prepared = false;
    channelCount = std::max (1, channels);
    sampleRate = rate > 0.0 ? rate : 48000.0;

    // Longer frames at higher rates keep the bins about as narrow in Hz as at 48 kHz.
    if (sampleRate <= 50000.0)
    {
        frameLength = 4096;
        hop = 2048;
    }
    else if (sampleRate <= 100000.0)
    {
        frameLength = 8192;
        hop = 4096;
    }
    else
    {
        frameLength = 16384;
        hop = 8192;
    }
    log2Frame = 0;
    while ((1 << log2Frame) < frameLength)
        ++log2Frame;
    const double n = static_cast<double> (frameLength);
    scale = 2.0 / (0.375 * n * n);

    // 48 bands evenly spaced in log frequency from 20 Hz to 20 kHz, or to 0.45 x rate where that is
    // lower, so no band reaches into the anti-aliasing roll-off.
    const double top = std::min (0.45 * sampleRate, kHighestEdgeHz);
    for (int j = 0; j <= kBands; ++j)
        bandEdges[static_cast<size_t> (j)] = kLowestEdgeHz * std::pow (top / kLowestEdgeHz, j / double (kBands));
    for (size_t j = 0; j < static_cast<size_t> (kBands); ++j)
    {
        bandCentres[j] = std::sqrt (bandEdges[j] * bandEdges[j + 1]);
        bandWeights[j] = loudnessWeight (bandCentres[j]);
    }

    const int bins = frameLength / 2;
    binToBand.assign (static_cast<size_t> (bins + 1), int16_t (-1));
    const double logSpan = std::log (top / kLowestEdgeHz);
    for (int i = 1; i <= bins; ++i)
    {
        const double f = i * sampleRate / n;
        if (f >= bandEdges[0] && f < bandEdges[static_cast<size_t> (kBands)])
        {
            const int band = static_cast<int> (std::floor (kBands * std::log (f / kLowestEdgeHz) / logSpan));
            binToBand[static_cast<size_t> (i)] = static_cast<int16_t> (std::clamp (band, 0, kBands - 1));
        }
    }

    window.resize (static_cast<size_t> (frameLength));
    bitReversal.resize (static_cast<size_t> (frameLength));
    for (int j = 0; j < frameLength; ++j)
    {
        window[static_cast<size_t> (j)] = 0.5 * (1.0 - std::cos (kTwoPi * j / (n - 1.0)));
        bitReversal[static_cast<size_t> (j)] = bitReverse (j, log2Frame);
    }
    frameRings.resize (static_cast<size_t> (channelCount));
    for (auto& ring : frameRings)
        ring.assign (static_cast<size_t> (frameLength), 0.0f);
    fftReal.assign (static_cast<size_t> (frameLength), 0.0);
    fftImag.assign (static_cast<size_t> (frameLength), 0.0);

    smoothingCoefficient = 1.0 - std::exp (-hop / (kSmoothingSeconds * sampleRate));
    rampLength = static_cast<int> (kRampSeconds * sampleRate);
    passCount = log2Frame + 1;

    for (auto& bank : responseBanks)
        bank.fill (1.0);
    writeBank = 1;
    readBank = 0;
    sharedBank.store (2);
    resetRunningState();
    gainCurrent = gainTarget = 1.0;
    gainStep = 0.0;
    rampCount = 0;
    gainDb.store (0.0);
    amountDb = 0.0;
    matchOn = false;
    commitPending = false;
    latchedInputDb = latchedOutputDb = 0.0;

    prepared = true;
}

void MatchAnalyser::resetRunningState() noexcept
{
    for (auto& ring : frameRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    ringPosition = fillCount = hopCounter = 0;
    smoothedPower.fill (kInitialBandPower);
    firstFrameDone = false;
    fftState = 0;
    span = 0;
    spreadCarry = 0.0;
    nextChannel = 0;
}

void MatchAnalyser::resetGainRamp() noexcept
{
    gainCurrent = gainTarget = 1.0;
    gainStep = 0.0;
    rampCount = 0;
    gainDb.store (0.0);
}

void MatchAnalyser::push (const float* const* channelData, int given, int numSamples) noexcept
{
    if (!prepared || numSamples <= 0 || channelCount <= 0 || frameLength <= 0)
        return;

    const int mask = frameLength - 1;
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < channelCount; ++c)
        {
            const float* source = (c < given && channelData != nullptr) ? channelData[c] : nullptr;
            frameRings[static_cast<size_t> (c)][static_cast<size_t> (ringPosition)] =
                source != nullptr ? source[i] : 0.0f;
        }
        ringPosition = (ringPosition + 1) & mask;
        if (fillCount < frameLength)
            ++fillCount;
        ++hopCounter;
        if (fillCount >= frameLength && hopCounter >= hop)
        {
            hopCounter = 0;
            analyseFrame();
        }
    }

    if (fftState != 0)
    {
        // Two spare steps per hop make sure a frame is done before the next one is due.
        const double budget = (passCount + 2) * double (numSamples) / hop + spreadCarry;
        const double whole = std::floor (budget);
        spreadCarry = budget - whole;
        for (long long step = 0; step < static_cast<long long> (whole) && fftState != 0; ++step)
            runFftStep();
    }
}

void MatchAnalyser::analyseFrame() noexcept
{
    while (fftState != 0) // a frame still in progress is finished before the next starts
        runFftStep();

    const auto& ring = frameRings[static_cast<size_t> (nextChannel)];
    nextChannel = (nextChannel + 1) % channelCount;

    const int mask = frameLength - 1;
    double sum = 0.0;
    for (int k = 0; k < frameLength; ++k)
    {
        const double sample = ring[static_cast<size_t> ((ringPosition + k) & mask)];
        if (!std::isfinite (sample))
            return; // a damaged frame says nothing about the input's spectrum
        const double v = sample * window[static_cast<size_t> (k)];
        fftReal[static_cast<size_t> (bitReversal[static_cast<size_t> (k)])] = v;
        sum += v * v;
    }
    if (sum / (0.375 * frameLength) < kSilentFramePower)
        return; // silence keeps the last measurement

    std::fill (fftImag.begin(), fftImag.end(), 0.0);
    fftState = 1;
    span = 2;
}

void MatchAnalyser::runFftStep() noexcept
{
    if (fftState == 1)
    {
        // One radix-2 decimation-in-time pass of butterflies of size `span`, in place.
        const int a = span;
        const int half = a / 2;
        const double stepRe = std::cos (-kTwoPi / a);
        const double stepIm = std::sin (-kTwoPi / a);
        double* re = fftReal.data();
        double* im = fftImag.data();
        for (int start = 0; start < frameLength; start += a)
        {
            double wRe = 1.0, wIm = 0.0;
            for (int k = 0; k < half; ++k)
            {
                const int top = start + k;
                const int bottom = top + half;
                const double tRe = wRe * re[bottom] - wIm * im[bottom];
                const double tIm = wRe * im[bottom] + wIm * re[bottom];
                re[bottom] = re[top] - tRe;
                im[bottom] = im[top] - tIm;
                re[top] += tRe;
                im[top] += tIm;
                const double nextRe = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
            }
        }
        span = 2 * a;
        if (span > frameLength)
            fftState = 2;
    }
    else if (fftState == 2)
    {
        BandArray power {};
        const int bins = frameLength / 2;
        for (int k = 1; k <= bins; ++k)
        {
            const int band = binToBand[static_cast<size_t> (k)];
            if (band >= 0)
            {
                const auto idx = static_cast<size_t> (k);
                power[static_cast<size_t> (band)] += fftReal[idx] * fftReal[idx] + fftImag[idx] * fftImag[idx];
            }
        }
        for (size_t b = 0; b < static_cast<size_t> (kBands); ++b)
        {
            const double p = scale * power[b];
            if (firstFrameDone)
                smoothedPower[b] += (p - smoothedPower[b]) * smoothingCoefficient;
            else
                smoothedPower[b] = p;
        }
        firstFrameDone = true;
        fftState = 0;
    }
}

double MatchAnalyser::update() noexcept
{
    if (!prepared)
        return gainDb.load();

    const auto& response = currentResponse();
    double powerIn = 0.0, powerOut = 0.0;
    for (size_t b = 0; b < static_cast<size_t> (kBands); ++b)
    {
        const double weighted = bandWeights[b] * smoothedPower[b];
        powerIn += weighted;
        powerOut += weighted * response[b];
    }
    const double ratio = powerIn > 0.0 ? powerOut / std::max (powerIn, 1e-12) : 1.0;
    const double d = latchedInputDb + latchedOutputDb + 10.0 * std::log10 (ratio);

    if (!std::isfinite (d))
        amountDb = 0.0;
    else
        amountDb = std::clamp (-d, -kMaxAmountDb, kMaxAmountDb);

    const double g = matchOn ? std::pow (10.0, amountDb / 20.0) : 1.0;
    if (std::abs (g - gainTarget) > std::max (1e-6, gainTarget) * 1e-6)
    {
        rampCount = std::max (1, rampLength);
        gainTarget = g;
        gainStep = (g - gainCurrent) / rampCount;
    }

    const double db = 20.0 * std::log10 (std::max (gainCurrent, 1e-12));
    gainDb.store (db);
    return db;
}

void MatchAnalyser::publishResponse (const BandArray& powers) noexcept
{
    responseBanks[static_cast<size_t> (writeBank)] = powers;
    writeBank = sharedBank.exchange (writeBank | kFreshBank, std::memory_order_acq_rel) & ~kFreshBank;
}
