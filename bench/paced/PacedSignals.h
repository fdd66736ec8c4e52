#pragma once

// The test signals of the paced runs: 48 kHz stereo pink noise at -18 dBFS RMS and plucked
// strings at 0 dBFS peak, generated from fixed seeds so that every run hears the same audio.

#include "support/PinkFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

namespace PacedSignals
{
constexpr double kRate = 48000.0;
constexpr double kNoiseRms = 0.12589254117941673; // -18 dBFS

using Signal = std::array<std::vector<float>, 2>;

// Pink noise (first-order sections approximating -3 dB per octave), scaled to -18 dBFS RMS,
// independent on the two sides.
inline Signal pinkNoise (int frames)
{
    Signal s;
    std::mt19937 random (1770);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    for (auto& ch : s)
    {
        ch.resize (static_cast<size_t> (frames));
        PinkFilter filter;
        double sum = 0;
        std::vector<double> pink (ch.size());
        for (auto& p : pink)
        {
            p = filter.next (white (random));
            sum += p * p;
        }
        const double gain = kNoiseRms / std::sqrt (sum / static_cast<double> (pink.size()));
        for (size_t i = 0; i < pink.size(); ++i)
            ch[i] = static_cast<float> (pink[i] * gain);
    }
    return s;
}

// Plucked strings (Karplus-Strong: a noise burst circulating in a damped delay line), a new note
// every 1.5 s from the guitar's range, normalised to a 0 dBFS peak. The two sides play different
// notes.
inline Signal pluckedNotes (int frames)
{
    static constexpr double kNotesHz[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 98.0, 130.81, 164.81, 220.0 };
    constexpr int kNotes = static_cast<int> (std::size (kNotesHz));
    const int noteLength = static_cast<int> (1.5 * kRate);
    Signal s;
    std::mt19937 random (4711);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    double peak = 0.0;
    std::array<std::vector<double>, 2> raw;
    for (size_t side = 0; side < 2; ++side)
    {
        raw[side].assign (static_cast<size_t> (frames), 0.0);
        std::vector<double> line;
        size_t pos = 0;
        for (int i = 0; i < frames; ++i)
        {
            if (i % noteLength == 0)
            {
                const int note = (i / noteLength + static_cast<int> (side) * 3) % kNotes;
                line.assign (static_cast<size_t> (std::lround (kRate / kNotesHz[note])), 0.0);
                double smoothed = 0.0;
                for (auto& v : line)
                {
                    smoothed = 0.5 * smoothed + 0.5 * white (random); // a softer pick
                    v = smoothed;
                }
                pos = 0;
            }
            const size_t next = pos + 1 == line.size() ? 0 : pos + 1;
            const double y = line[pos];
            line[pos] = 0.996 * 0.5 * (line[pos] + line[next]);
            pos = next;
            raw[side][static_cast<size_t> (i)] = y;
            peak = std::max (peak, std::abs (y));
        }
    }
    for (size_t side = 0; side < 2; ++side)
    {
        s[side].resize (raw[side].size());
        for (size_t i = 0; i < raw[side].size(); ++i)
            s[side][i] = static_cast<float> (raw[side][i] / peak);
    }
    return s;
}
} // namespace PacedSignals
