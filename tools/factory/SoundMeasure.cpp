/*
 * Measures a ProcessorSnapshot by rendering it offline through a fresh PluginProcessor with two
 * fixed test signals and comparing output with input. The pink noise and music-like signal are
 * each 8 s at 48 kHz, scaled to -18 dBFS RMS, and built once for the whole run. Loudness and
 * spectrum are both taken over one window that starts after a 3 s settle; the input window is
 * moved earlier by the processor's latency so both sides line up. The spectrum is summed into ten
 * octave bands with a Hann-windowed FFT, and the tilt is the least-squares slope of their gains.
 */
#include "SoundMeasure.h"

#include "processor/PluginProcessor.h"
#include "support/LoudnessMeter.h"
#include "support/TestSignals.h"

#include <complex>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kSeconds = 8.0;
constexpr double kSettleSeconds = 3.0; // MATCH listens and glides in before the measured part
// The radix-2 fft below needs a power-of-two size.
constexpr int kFftSize = 8192;
constexpr double kLowestBandHz = 31.25; // octave bands 31.25 Hz * 2^k, k = 0..9

// In-place iterative radix-2 transform, unscaled; both sides of every ratio go through it alike.
// The first loop puts the samples in bit-reversed order, then each pass doubles the butterfly
// length.
void fft (std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        // Each stage's twiddle factor is stepped by complex multiplication instead of a new
        // cos/sin per butterfly.
        const double angle = -2.0 * juce::MathConstants<double>::pi / static_cast<double> (len);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                w *= step;
            }
        }
    }
}

// Power per octave band (Hann-windowed frames, half overlapping, every channel summed).
std::vector<double> octaveBandPowers (const juce::AudioBuffer<float>& b, int start, int length)
{
    std::vector<double> bands (10, 0.0);
    std::vector<std::complex<double>> frame (kFftSize);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int at = start; at + kFftSize <= start + length; at += kFftSize / 2)
        {
            for (int i = 0; i < kFftSize; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (kFftSize - 1));
                frame[static_cast<size_t> (i)] = w * b.getSample (ch, at + i);
            }
            fft (frame);
            // The DC bin and the Nyquist bin are left out.
            for (int bin = 1; bin < kFftSize / 2; ++bin)
            {
                const double hz = bin * SoundMeasurement::kRate / kFftSize;
                // Each bin goes to the nearest octave centre on a log scale: bin 171 is 1001.95
                // Hz, log2(32.06) = 5.003, so band 5 (1 kHz). Bins above about 22.6 kHz round to
                // 10 and are dropped.
                const int band = static_cast<int> (std::floor (std::log2 (hz / kLowestBandHz) + 0.5));
                if (band >= 0 && band < 10)
                    bands[static_cast<size_t> (band)] += std::norm (frame[static_cast<size_t> (bin)]);
            }
        }
    return bands;
}

juce::AudioBuffer<float> render (const ProcessorSnapshot& sound, const juce::AudioBuffer<float>& input, int& latency)
{
    // A new processor for every render, so nothing carries over from the other signal or from an
    // earlier preset.
    PluginProcessor p;
    // Offline, as a host's export: the audio thread never waits on the worker's deadline, so a
    // busy machine cannot change what is measured.
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (SoundMeasurement::kRate, kBlock);
    p.prepareToPlay (SoundMeasurement::kRate, kBlock);
    p.loadPresetSnapshot (sound, sound.name);
    // Read after the preset has loaded.
    latency = p.getLatencySamples();

    // The copy is processed in place block by block.
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += kBlock)
    {
        const int n = juce::jmin (kBlock, out.getNumSamples() - start);
        // Wraps out's own memory at the offset without copying. 8 s at 48 kHz is exactly 750
        // blocks of 512, so n only falls short if kSeconds or the rate change.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
    return out;
}

struct Signals
{
    juce::AudioBuffer<float> pink, music;
    Signals()
    {
        const int samples = static_cast<int> (kSeconds * SoundMeasurement::kRate);
        // Fixed seeds make every run measure the same input.
        pink = TestSignals::pinkNoise (SoundMeasurement::kRate, samples, 1770);
        music = TestSignals::musicLike (SoundMeasurement::kRate, samples, 46);
        TestSignals::scaleToRms (pink, SoundMeasurement::kInputRmsDbfs);
        TestSignals::scaleToRms (music, SoundMeasurement::kInputRmsDbfs);
    }
};

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

namespace SoundMeasurement
{
const Signals& signals()
{
    // Built on the first call and shared by every measurement and by musicInputPeakDbfs.
    static const Signals made;
    return made;
}

double musicInputPeakDbfs()
{
    const auto& music = signals().music;
    // The -200 dB floor keeps a silent buffer finite.
    return juce::Decibels::gainToDecibels (static_cast<double> (music.getMagnitude (0, music.getNumSamples())), -200.0);
}

SoundMeasure measure (const ProcessorSnapshot& sound)
{
    const auto& in = signals();
    const int start = static_cast<int> (kSettleSeconds * kRate);
    // 5 s minus 1024 samples: 238976 samples from sample 144000, ending at 382976 of 384000.
    const int length = static_cast<int> ((kSeconds - kSettleSeconds) * kRate) - 1024;

    SoundMeasure m;
    int latency = 0;
    const auto pinkOut = render (sound, in.pink, latency);
    // The latency from the music render is the one used for both signals below.
    const auto musicOut = render (sound, in.music, latency);
    m.finite = allFinite (pinkOut) && allFinite (musicOut);

    // The input window starts latency samples earlier, so it lines up with the delayed output;
    // this needs a latency no larger than start (144000 samples).
    m.pinkLu = LoudnessMeter::integratedLoudness (pinkOut, start, length) -
               LoudnessMeter::integratedLoudness (in.pink, start - latency, length);
    m.musicLu = LoudnessMeter::integratedLoudness (musicOut, start, length) -
                LoudnessMeter::integratedLoudness (in.music, start - latency, length);

    const auto before = octaveBandPowers (in.pink, start - latency, length);
    const auto after = octaveBandPowers (pinkOut, start, length);
    auto& gainDb = m.bandGainDb;
    for (size_t k = 0; k < 10; ++k)
        gainDb[k] = 10.0 * std::log10 (juce::jmax (1e-30, after[k]) / juce::jmax (1e-30, before[k]));

    // Slope of the gain against the octave number over 63 Hz .. 16 kHz (bands 1..9).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    // With k = 1..9, sx = 45 and sxx = 285, so the denominator is 9 * 285 - 2025 = 540; a gain
    // rising 1 dB per band gives a slope of exactly 1.
    for (int k = 1; k <= 9; ++k)
    {
        sx += k;
        sy += gainDb[static_cast<size_t> (k)];
        sxx += k * k;
        sxy += k * gainDb[static_cast<size_t> (k)];
    }
    m.tiltDbPerOctave = (9.0 * sxy - sx * sy) / (9.0 * sxx - sx * sx);
    // Bands 1 and 2 (62.5 and 125 Hz) and 8 and 9 (8 and 16 kHz), each against band 5 at 1 kHz.
    m.lowDb = 0.5 * (gainDb[1] + gainDb[2]) - gainDb[5];
    m.highDb = 0.5 * (gainDb[8] + gainDb[9]) - gainDb[5];

    // Taken over the whole render, settle part included, across all channels.
    const float peak = musicOut.getMagnitude (0, musicOut.getNumSamples());
    m.peakDbfs = juce::Decibels::gainToDecibels (static_cast<double> (peak), -200.0);
    // Peak change minus loudness change: output peak -6, input peak -8 and musicLu +1 give -6 + 8
    // - 1 = +1 dB.
    m.crestDb = m.peakDbfs - musicInputPeakDbfs() - m.musicLu;
    return m;
}
} // namespace SoundMeasurement
