#pragma once

// Integrated loudness as the broadcast loudness recommendation defines it: K-weighting (a high
// shelf, then a high-pass, given at 48 kHz), mean squares over 400 ms blocks every 100 ms,
// channels summed with weight 1, an absolute gate at -70 LUFS and a relative gate 10 LU below the
// loudness of the blocks that passed it. Written from the recommendation, independent of the
// plug-in's MATCH analyser, so tests and tools can judge the plug-in's loudness with it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace LoudnessMeter
{
constexpr double kRate = 48000.0; // the K-weighting's coefficients are given for this rate

// Integrated loudness in LUFS of the channels' samples [start, start + length), at 48 kHz.
inline double integratedLoudness (const juce::AudioBuffer<float>& b, int start, int length)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        double process (double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    const int block = static_cast<int> (0.4 * kRate), step = static_cast<int> (0.1 * kRate);
    const int blocks = (length - block) / step + 1;
    if (blocks < 1)
        return -HUGE_VAL;
    std::vector<double> power (static_cast<size_t> (blocks), 0.0);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        std::vector<double> squares (static_cast<size_t> (length));
        for (int i = 0; i < length; ++i)
        {
            const double y = highPass.process (shelf.process (b.getSample (ch, start + i)));
            squares[static_cast<size_t> (i)] = y * y;
        }
        for (int j = 0; j < blocks; ++j)
        {
            double sum = 0.0;
            for (int i = 0; i < block; ++i)
                sum += squares[static_cast<size_t> (j * step + i)];
            power[static_cast<size_t> (j)] += sum / block;
        }
    }

    auto loudnessOf = [] (double meanPower) { return -0.691 + 10.0 * std::log10 (meanPower); };
    auto gatedMean = [&] (double gateLufs)
    {
        double sum = 0.0;
        int count = 0;
        for (double z : power)
            if (loudnessOf (z) > gateLufs)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    const double relativeGate = loudnessOf (gatedMean (-70.0)) - 10.0;
    return loudnessOf (gatedMean (juce::jmax (-70.0, relativeGate)));
}
} // namespace LoudnessMeter
