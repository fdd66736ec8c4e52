#pragma once

// Program-like test signals shared by the tests, the benchmarks and the tools in tools/: pink
// noise limited to the audio band, and a short synthetic arrangement (kick, snare, hi-hat, bass
// line, chords and a melody) with the transients and crest factor of mixed music. Deterministic
// for a given seed, so figures taken from them can be repeated.

#include "support/PinkFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace TestSignals
{
// Independent pink noise on each side (-3 dB per octave from first-order sections) at 0.04 times
// the filter's output, about -20 LUFS, limited to the audio band by fourth-order Butterworth
// filters at 20 Hz and 20 kHz.
inline juce::AudioBuffer<float> pinkNoise (double rate, int samples, int seed)
{
    juce::AudioBuffer<float> b (2, samples);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
    {
        PinkFilter filter;
        for (int i = 0; i < samples; ++i)
        {
            const double pink = filter.next (random.nextDouble() * 2.0 - 1.0);
            b.setSample (ch, i, static_cast<float> (0.04 * pink));
        }
        for (double q : { 0.5411961, 1.3065630 })
        {
            juce::IIRFilter highPass;
            highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 20.0, q));
            highPass.processSamples (b.getWritePointer (ch), samples);
            juce::IIRFilter lowPass;
            lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 20000.0, q));
            lowPass.processSamples (b.getWritePointer (ch), samples);
        }
    }
    return b;
}

// RMS level in dBFS over every channel and sample.
inline double rmsDb (const juce::AudioBuffer<float>& b, int start = 0, int length = -1)
{
    if (length < 0)
        length = b.getNumSamples() - start;
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += static_cast<double> (b.getSample (ch, i)) * b.getSample (ch, i);
    return 10.0 * std::log10 (juce::jmax (1e-30, sum / juce::jmax (1, b.getNumChannels() * length)));
}

// Scales the buffer so that its RMS level over every channel is `dbfs`.
inline void scaleToRms (juce::AudioBuffer<float>& b, double dbfs)
{
    b.applyGain (static_cast<float> (std::pow (10.0, (dbfs - rmsDb (b)) / 20.0)));
}

// A four-bar loop at 120 beats per minute, repeated to length: a kick on every beat, a snare on
// two and four, closed hi-hats on the eighths, a bass line in harmonics (A1 to E2), three-note
// chords in the middle register spread across the sides, and a plucked melody around 440 to
// 880 Hz. The mix leans like produced music: most power below 250 Hz, peaks some 15 dB above the
// RMS level.
inline juce::AudioBuffer<float> musicLike (double rate, int samples, int seed)
{
    juce::AudioBuffer<float> b (2, samples);
    b.clear();
    juce::Random random (seed);
    const double beat = 0.5; // seconds
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    // Bass notes per half beat and chords per bar (A minor, F, C, G), as frequencies in hertz.
    const double bassNotes[8] = { 55.0, 55.0, 65.41, 55.0, 73.42, 65.41, 82.41, 73.42 };
    const double chords[4][3] = {
        { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 261.63, 329.63, 392.0 }, { 196.0, 246.94, 293.66 }
    };
    const double melody[8] = { 659.26, 587.33, 523.25, 440.0, 523.25, 587.33, 783.99, 659.26 };

    double hatState = 0.0, snareState = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = static_cast<int> (t / beat);
        const double inHalf = std::fmod (t, beat / 2.0);
        const int halfIndex = static_cast<int> (t / (beat / 2.0));
        const int bar = (beatIndex / 4) % 4;

        // Kick: a sine falling from 120 to 50 Hz, 0.25 s decay.
        const double kickPhase = twoPi * (50.0 * inBeat + 70.0 * 0.03 * (1.0 - std::exp (-inBeat / 0.03)));
        const double kick = 0.5 * std::exp (-inBeat / 0.12) * std::sin (kickPhase);

        // Snare on beats two and four: a 190 Hz body and noise that falls away in 0.15 s.
        double snare = 0.0;
        const double white = random.nextDouble() * 2.0 - 1.0;
        if (beatIndex % 2 == 1)
        {
            snareState = 0.6 * snareState + 0.4 * white;
            snare = std::exp (-inBeat / 0.08) * (0.3 * std::sin (twoPi * 190.0 * inBeat) + 0.2 * (white - snareState));
        }

        // Closed hi-hat on every eighth: differentiated noise, 40 ms.
        const double hatNoise = white - hatState;
        hatState = white;
        const double hat = 0.12 * std::exp (-inHalf / 0.02) * hatNoise;

        // Bass: eight harmonics falling as 1/k, a plucked envelope per half beat.
        const double f0 = bassNotes[halfIndex % 8];
        double bass = 0.0;
        for (int k = 1; k <= 8; ++k)
            bass += std::sin (twoPi * f0 * k * inHalf) / k;
        bass *= 0.35 * (0.4 + 0.6 * std::exp (-inHalf / 0.15)) * (1.0 - std::exp (-inHalf / 0.004));

        // Chords: six harmonics falling as k^-1.5, slightly detuned between the sides.
        double padL = 0.0, padR = 0.0;
        for (const double f : chords[bar])
            for (int k = 1; k <= 6; ++k)
            {
                const double a = 1.0 / (k * std::sqrt (static_cast<double> (k)));
                padL += a * std::sin (twoPi * f * k * t * 1.0015);
                padR += a * std::sin (twoPi * f * k * t * 0.9985 + 0.7);
            }
        const double padLevel = 0.05;

        // Melody: a plucked tone with two overtones, one note per beat.
        const double fm = melody[beatIndex % 8];
        const double lead = 0.16 * std::exp (-inBeat / 0.25) *
                            (std::sin (twoPi * fm * inBeat) + 0.3 * std::sin (twoPi * 2.0 * fm * inBeat) +
                             0.12 * std::sin (twoPi * 3.0 * fm * inBeat));

        const double centre = kick + snare + bass;
        b.setSample (0, i, static_cast<float> (centre + 0.8 * hat + padLevel * padL + 0.9 * lead));
        b.setSample (1, i, static_cast<float> (centre + 1.2 * hat + padLevel * padR + 0.7 * lead));
    }
    return b;
}
} // namespace TestSignals
