#pragma once

// Listens to a sound by measurement: renders it through a whole processor, as a host would
// offline, with band-limited pink noise and a music-like arrangement at -18 dBFS RMS, and reports
// how much louder or quieter it plays (integrated loudness against the input), how it tilts the
// spectrum and how close its peaks come to full scale.

#include "shared/ProcessorSnapshot.h"

#include <array>

struct SoundMeasure
{
    double pinkLu = 0.0;                  // loudness change with pink noise, LU (output minus input)
    double musicLu = 0.0;                 // the same with the music-like signal
    double tiltDbPerOctave = 0.0;         // least-squares slope of the pink noise's gain, 63 Hz to 16 kHz
    double lowDb = 0.0;                   // gain at 63 to 125 Hz against 1 kHz, dB
    double highDb = 0.0;                  // gain at 8 to 16 kHz against 1 kHz, dB
    double peakDbfs = 0.0;                // largest sample of the music-like render
    double crestDb = 0.0;                 // change of the music's peak-to-loudness ratio: below 0 the peaks were
                                          // squashed (drive), above 0 they stand out more
    std::array<double, 10> bandGainDb {}; // pink noise gain per octave band, 31.25 Hz * 2^k
    bool finite = true;                   // every output sample was a finite number
};

namespace SoundMeasurement
{
constexpr double kRate = 48000.0;
constexpr double kInputRmsDbfs = -18.0;

// The largest sample of the music-like input, dBFS.
double musicInputPeakDbfs();

// Renders the sound (as loaded from a preset) with both signals and measures it.
SoundMeasure measure (const ProcessorSnapshot& sound);
} // namespace SoundMeasurement
