#include "MatchAnalyser.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// |H|^2 of the BS.1770 K-weighting (pre-filter shelf times RLB high-pass), defined at 48 kHz.
double kWeightingPower (double hz) noexcept
{
    const double w = 2.0 * kPi * hz / MatchAnalyser::kWeightRate;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto highPass = (1.0 - 2.0 * z1 + z2) / (1.0 - 1.99004745483398 * z1 + 0.99007225036621 * z2);
    const auto shelf = (1.53512485958697 - 2.69169618940638 * z1 + 1.19839281085285 * z2) /
                       (1.0 - 1.69065929318241 * z1 + 0.73248077421585 * z2);
    return std::norm (highPass * shelf);
}
} // namespace

void MatchAnalyser::prepare (int channels, double rate)
{
    prepared = false;
    channelCount = std::max (1, channels);
    sampleRate = rate;

    if (rate <= 50000.0)
        frameLength = 4096;
    else if (rate <= 100000.0)
        frameLength = 8192;
    else
        frameLength = 16384;
    hop = frameLength / 2;
    log2Frame = 0;
    while ((1 << log2Frame) < frameLength)
        ++log2Frame;
    const double n = static_cast<double> (frameLength);
    scale = 2.0 / (0.375 * n * n);

    const double top = std::min (0.45 * rate, 20000.0);
    for (int j = 0; j <= kBands; ++j)
        bandEdges[static_cast<size_t> (j)] = 20.0 * std::pow (top / 20.0, static_cast<double> (j) / kBands);
    for (size_t j = 0; j < static_cast<size_t> (kBands); ++j)
    {
        bandCentres[j] = std::sqrt (bandEdges[j] * bandEdges[j + 1]);
        bandWeights[j] = kWeightingPower (bandCentres[j]);
    }

    binToBand.assign (static_cast<size_t> (frameLength / 2 + 1), int16_t (-1));
    const double logSpan = std::log (top / 20.0);
    for (int i = 1; i <= frameLength / 2; ++i)
    {
        const double f = i * rate / n;
        if (f >= bandEdges[0] && f < bandEdges[static_cast<size_t> (kBands)])
        {
            const int band =
                std::clamp (static_cast<int> (std::floor (kBands * std::log (f / 20.0) / logSpan)), 0, kBands - 1);
            binToBand[static_cast<size_t> (i)] = static_cast<int16_t> (band);
        }
    }

    window.resize (static_cast<size_t> (frameLength));
    bitReversal.resize (static_cast<size_t> (frameLength));
    for (int j = 0; j < frameLength; ++j)
    {
        window[static_cast<size_t> (j)] = 0.5 * (1.0 - std::cos (2.0 * kPi * j / (n - 1.0)));
        int r = 0;
        for (int b = 0; b < log2Frame; ++b)
            r |= ((j >> b) & 1) << (log2Frame - 1 - b);
        bitReversal[static_cast<size_t> (j)] = r;
    }
    frameRings.assign (static_cast<size_t> (channelCount),
                       std::vector<float> (static_cast<size_t> (frameLength), 0.0f));
    fftReal.assign (static_cast<size_t> (frameLength), 0.0);
    fftImag.assign (static_cast<size_t> (frameLength), 0.0);

    smoothingCoefficient = 1.0 - std::exp (-hop / (kSmoothingSeconds * rate));
    rampLength = static_cast<int> (kRampSeconds * rate);
    passCount = log2Frame + 1;

    for (auto& bank : responseBanks)
        bank.fill (1.0);
    bankIndex = 0;
    gainCurrent = gainTarget = 1.0;
    gainStep = 0.0;
    rampCount = 0;
    gainDb = 0.0;
    amountDb = 0.0;
    matchOn = commitPending = false;
    latchedInputDb = latchedOutputDb = 0.0;
    resetRunningState();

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
    gainDb = 0.0;
}

void MatchAnalyser::push (const float* const*, int, int) noexcept {}

double MatchAnalyser::update() noexcept
{
    if (!prepared)
        return gainDb;
    const double g = 1.0;
    if (std::abs (g - gainTarget) > std::max (1e-6, gainTarget) * 1e-6)
    {
        rampCount = std::max (1, rampLength);
        gainTarget = g;
        gainStep = (g - gainCurrent) / rampCount;
    }
    gainDb = 20.0 * std::log10 (std::max (gainCurrent, 1e-12));
    return gainDb;
}
