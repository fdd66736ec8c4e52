#include "MatchAnalyser.h"

#include <algorithm>
#include <cmath>
#include <complex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    halfLength = frameLength / 2;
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

    // The bands as runs of bins. The analysed range ends below 0.45 x rate, so bin N/2 (the
    // Nyquist bin, which the split below does not form) is never in it.
    int firstBin = 1;
    while (firstBin < halfLength && binToBand[static_cast<size_t> (firstBin)] < 0)
        ++firstBin;
    int endBin = firstBin;
    while (endBin < halfLength && binToBand[static_cast<size_t> (endBin)] >= 0)
        ++endBin;
    for (int b = 0; b <= kBands; ++b)
    {
        int first = firstBin;
        while (first < endBin && binToBand[static_cast<size_t> (first)] < b)
            ++first;
        bandFirstBin[static_cast<size_t> (b)] = first;
    }

    window.resize (static_cast<size_t> (frameLength));
    for (int j = 0; j < frameLength; ++j)
        window[static_cast<size_t> (j)] = 0.5 * (1.0 - std::cos (kTwoPi * j / (n - 1.0)));
    const auto half = static_cast<size_t> (halfLength);
    bitReversal.resize (half);
    for (int j = 0; j < halfLength; ++j)
        bitReversal[static_cast<size_t> (j)] = bitReverse (j, log2Frame - 1);

    // Every factor is exp(-2 pi i k / N) for some k, taken once from cos and sin; a pass of size s
    // uses every (N / s)-th.
    splitTwiddleRe.resize (half);
    splitTwiddleIm.resize (half);
    for (int k = 0; k < halfLength; ++k)
    {
        const double angle = -kTwoPi * k / n;
        splitTwiddleRe[static_cast<size_t> (k)] = std::cos (angle);
        splitTwiddleIm[static_cast<size_t> (k)] = std::sin (angle);
    }
    passTwiddleRe.assign (half, 0.0);
    passTwiddleIm.assign (half, 0.0);
    for (int size = 8; size <= halfLength; size *= 2)
        for (int k = 0; k < size / 2; ++k)
        {
            const auto from = static_cast<size_t> (k * (frameLength / size));
            passTwiddleRe[static_cast<size_t> (size / 2 + k)] = splitTwiddleRe[from];
            passTwiddleIm[static_cast<size_t> (size / 2 + k)] = splitTwiddleIm[from];
        }

    frameRings.resize (static_cast<size_t> (channelCount));
    for (auto& ring : frameRings)
        ring.assign (static_cast<size_t> (frameLength), 0.0f);
    fftReal.assign (half, 0.0);
    fftImag.assign (half, 0.0);
    binPower.assign (half, 0.0);

    smoothingCoefficient = 1.0 - std::exp (-hop / (kSmoothingSeconds * sampleRate));
    rampLength = static_cast<int> (kRampSeconds * sampleRate);
    // The passes of sizes 2 .. N/2, the split into the frame's bins and the band powers.
    passCount = (log2Frame - 1) + 2;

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

    // The block in runs that end where a frame is due (the sample that completes the first frame,
    // then every hop), each run copied into every channel's ring at once.
    const int mask = frameLength - 1;
    for (int done = 0; done < numSamples;)
    {
        const int due = std::max ({ 1, frameLength - fillCount, hop - hopCounter });
        const int run = std::min (numSamples - done, due);
        for (int c = 0; c < channelCount; ++c)
        {
            const float* source = (c < given && channelData != nullptr) ? channelData[c] : nullptr;
            float* ring = frameRings[static_cast<size_t> (c)].data();
            const int firstPart = std::min (run, frameLength - ringPosition);
            if (source != nullptr)
            {
                std::copy (source + done, source + done + firstPart, ring + ringPosition);
                std::copy (source + done + firstPart, source + done + run, ring);
            }
            else
            {
                std::fill (ring + ringPosition, ring + ringPosition + firstPart, 0.0f);
                std::fill (ring, ring + (run - firstPart), 0.0f);
            }
        }
        ringPosition = (ringPosition + run) & mask;
        fillCount = std::min (frameLength, fillCount + run);
        hopCounter += run;
        done += run;
        if (run == due)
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

    // Sample pairs (2n, 2n + 1) become the points of the half-length transform, in bit-reversed
    // order for the in-place passes.
    const int mask = frameLength - 1;
    const float* r = ring.data();
    const double* w = window.data();
    double* re = fftReal.data();
    double* im = fftImag.data();
    double sum = 0.0;
    for (int j = 0; j < halfLength; ++j)
    {
        const int k = 2 * j;
        const double even = static_cast<double> (r[(ringPosition + k) & mask]) * w[k];
        const double odd = static_cast<double> (r[(ringPosition + k + 1) & mask]) * w[k + 1];
        const auto to = static_cast<size_t> (bitReversal[static_cast<size_t> (j)]);
        re[to] = even;
        im[to] = odd;
        sum += even * even;
        sum += odd * odd;
    }
    // A non-finite sample makes the sum non-finite (finite floats cannot overflow it): a damaged
    // frame says nothing about the input's spectrum.
    if (!std::isfinite (sum))
        return;
    if (sum / (0.375 * frameLength) < kSilentFramePower)
        return; // silence keeps the last measurement

    fftState = 1;
    span = 2;
}

void MatchAnalyser::runFftStep() noexcept
{
    if (fftState == 1)
    {
        if (span <= 4)
            runTrivialPass (span);
        else
            runPass (span);
        span *= 2;
        if (span > halfLength)
            fftState = 2;
    }
    else if (fftState == 2)
    {
        splitBins();
        fftState = 3;
    }
    else if (fftState == 3)
    {
        finishBandPowers();
        fftState = 0;
    }
}

void MatchAnalyser::runTrivialPass (int size) noexcept
{
    // Butterflies of size 2 and 4 have the factors 1 and -i only: no multiplications.
    double* re = fftReal.data();
    double* im = fftImag.data();
    if (size == 2)
    {
        for (size_t i = 0; i < static_cast<size_t> (halfLength); i += 2)
        {
            const double ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
            re[i] = ar + br;
            im[i] = ai + bi;
            re[i + 1] = ar - br;
            im[i + 1] = ai - bi;
        }
        return;
    }
    for (size_t i = 0; i < static_cast<size_t> (halfLength); i += 4)
    {
        const double ar = re[i], ai = im[i], br = re[i + 2], bi = im[i + 2];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 2] = ar - br;
        im[i + 2] = ai - bi;
        // -i times the bottom point is (bi, -br).
        const double cr = re[i + 1], ci = im[i + 1], dr = re[i + 3], di = im[i + 3];
        re[i + 1] = cr + di;
        im[i + 1] = ci - dr;
        re[i + 3] = cr - di;
        im[i + 3] = ci + dr;
    }
}

void MatchAnalyser::runPass (int size) noexcept
{
    // One radix-2 decimation-in-time pass of butterflies of `size` (8 or more), in place.
    const int half = size / 2;
    double* re = fftReal.data();
    double* im = fftImag.data();
    const double* wRe = passTwiddleRe.data() + half;
    const double* wIm = passTwiddleIm.data() + half;
    for (int start = 0; start < halfLength; start += size)
    {
        double* topRe = re + start;
        double* topIm = im + start;
        double* bottomRe = topRe + half;
        double* bottomIm = topIm + half;
#if defined(__SSE2__)
        // Two neighbouring butterflies per instruction: the arrays are 16-byte aligned (Aligned16),
        // and start and half are even.
        for (int k = 0; k < half; k += 2)
        {
            const __m128d cr = _mm_load_pd (wRe + k), ci = _mm_load_pd (wIm + k);
            const __m128d br = _mm_load_pd (bottomRe + k), bi = _mm_load_pd (bottomIm + k);
            const __m128d tr = _mm_sub_pd (_mm_mul_pd (cr, br), _mm_mul_pd (ci, bi));
            const __m128d ti = _mm_add_pd (_mm_mul_pd (cr, bi), _mm_mul_pd (ci, br));
            const __m128d ar = _mm_load_pd (topRe + k), ai = _mm_load_pd (topIm + k);
            _mm_store_pd (bottomRe + k, _mm_sub_pd (ar, tr));
            _mm_store_pd (bottomIm + k, _mm_sub_pd (ai, ti));
            _mm_store_pd (topRe + k, _mm_add_pd (ar, tr));
            _mm_store_pd (topIm + k, _mm_add_pd (ai, ti));
        }
#else
        for (int k = 0; k < half; ++k)
        {
            const double tr = wRe[k] * bottomRe[k] - wIm[k] * bottomIm[k];
            const double ti = wRe[k] * bottomIm[k] + wIm[k] * bottomRe[k];
            bottomRe[k] = topRe[k] - tr;
            bottomIm[k] = topIm[k] - ti;
            topRe[k] += tr;
            topIm[k] += ti;
        }
#endif
    }
}

void MatchAnalyser::splitBins() noexcept
{
    // Bin k of the real frame from bins k and N/2 - k of the half-length transform Z:
    // 2 X[k] = (Z[k] + conj Z[N/2 - k]) - i W^k (Z[k] - conj Z[N/2 - k]), W = exp(-2 pi i / N).
    // binPower holds |2 X[k]|^2; the quarter goes into the scale.
    const double* re = fftReal.data();
    const double* im = fftImag.data();
    const double* wRe = splitTwiddleRe.data();
    const double* wIm = splitTwiddleIm.data();
    double* power = binPower.data();
    const int first = bandFirstBin[0], end = bandFirstBin[static_cast<size_t> (kBands)];
    for (int k = first; k < end; ++k)
    {
        const int m = halfLength - k;
        const double a = re[k], b = im[k], c = re[m], d = im[m];
        const double sumRe = a + c, diffIm = b - d, sumIm = b + d, diffRe = c - a;
        const double xr = sumRe + (wRe[k] * sumIm - wIm[k] * diffRe);
        const double xi = diffIm + (wRe[k] * diffRe + wIm[k] * sumIm);
        power[k] = xr * xr + xi * xi;
    }
}

void MatchAnalyser::finishBandPowers() noexcept
{
    const double* power = binPower.data();
    const double binScale = 0.25 * scale;
    for (size_t b = 0; b < static_cast<size_t> (kBands); ++b)
    {
        double sum = 0.0;
        for (int k = bandFirstBin[b]; k < bandFirstBin[b + 1]; ++k)
            sum += power[k];
        const double p = binScale * sum;
        if (firstFrameDone)
            smoothedPower[b] += (p - smoothedPower[b]) * smoothingCoefficient;
        else
            smoothedPower[b] = p;
    }
    firstFrameDone = true;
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
