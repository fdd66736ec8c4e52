/*
 * Runs the audio processor end to end through prepared instances. Each test builds one with
 * makePrepared at a rate, block size and parameter list, then pushes buffers through render or
 * processBlock. It then compares the result with its input, a reference render or a separately
 * built circuit solve. Exact comparisons go through firstDifference, which can shift the reference
 * by the reported latency so that delayed pass-through is compared like with like. The tests cover
 * preparation, null and invariance checks, non-finite input, click-free switching, the channel
 * modes, and how model constants are loaded and reach the first block without waiting on the lock.
 */
#include "processor/ProcessorView.h"
#include "support/PreparedProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <thread>

using namespace TestEngine;

namespace
{
// First sample index at which two channels differ bit for bit, or -1.
int firstDifference (const juce::AudioBuffer<float>& a, int chA, const juce::AudioBuffer<float>& b, int chB, int from,
                     int shift = 0)
{
    // Scans a from index from to its end. Samples of b before index shift read as zero, so with
    // shift 182 output sample 100 is compared with 0.0f and sample 200 with input sample 18.
    for (int i = from; i < a.getNumSamples(); ++i)
    {
        const float x = a.getSample (chA, i);
        const float y = (i - shift >= 0) ? b.getSample (chB, i - shift) : 0.0f;
        // memcmp compares bit patterns, so -0.0f against 0.0f counts as a difference and two NaNs
        // with the same bits count as equal, where == would say the opposite in both cases.
        if (std::memcmp (&x, &y, sizeof (float)) != 0)
            return i;
    }
    // Also returned when from is already at or past the end of a.
    return -1;
}

bool allFiniteAndNoDenormals (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = b.getSample (ch, i);
            // FLT_MIN is the smallest normal float, so any non-zero magnitude below it is a
            // denormal; an exact zero passes.
            if (!std::isfinite (x) || (x != 0.0f && std::abs (x) < FLT_MIN))
                return false;
        }
    return true;
}
} // namespace

//==============================================================================
TEST (EnginePreparation, LatencyOversamplingAndAmpRateFollowTheRate)
{
    // Each row gives a rate, the latency the processor must report at it, and whether the AMP
    // stage may run in real time. Latency is 182 samples at 44.1 and 48 kHz, 142 at 88.2 and 96
    // kHz, and 0 above that.
    const struct
    {
        double rate;
        int latency;
        bool ampAllowed;
    } cases[] = { { 44100, 182, true }, { 48000, 182, true }, { 88200, 142, true },
                  { 96000, 142, true }, { 176400, 0, false }, { 192000, 0, false } };
    for (const auto& c : cases)
    {
        auto p = makePrepared (c.rate, 256);
        EXPECT_EQ (p->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (ProcessorView (*p).isAmpRateAllowed(), c.ampAllowed) << c.rate;
        // The first chain's dry delay line is as long as the latency, but never shorter than one
        // sample, so the zero-latency rates still get a line of size 1.
        EXPECT_EQ (static_cast<int> (engineOf (*p).getChain (0).dryLine().size()), juce::jmax (1, c.latency)) << c.rate;
    }

    // Even when prepared with a block size of 0, the engine keeps a maximum block of 8192.
    auto p = makePrepared (48000, 0);
    EXPECT_EQ (engineOf (*p).getMaxBlockSize(), 8192);
}

TEST (EnginePreparation, StereoLayoutTakesTheChannelModeAtOnce)
{
    // Channel mode 2 is set before preparation, and the preparation makes side the effective mode
    // straight away, with no fade to wait through.
    auto p = makePrepared (48000, 256, { { ParamIDs::channelMode, 2.0f } });
    p->prepareToPlay (48000, 256);
    EXPECT_EQ (p->getEffectiveChannelMode(), static_cast<int> (ChannelMode::side));
}

//==============================================================================
// With In/Out off, and with the host's bypass, once the ramps are done the output is the input
// delayed by the reported latency, bit for bit, whatever the circuit is set to.
struct NullCase
{
    const char* name;
    double rate;
    // Chooses the processing path: float, double, or the host's bypass call.
    Entry entry;
    // Value written to the In/Out parameter; it is true only for the bypass cases, so there the
    // host bypass alone must produce the null.
    bool inOut;
};

class EngineNull : public testing::TestWithParam<NullCase>
{
};

TEST_P (EngineNull, OutputIsTheLatencyDelayedInput)
{
    const auto& c = GetParam();
    // The controls are far from neutral, so any trace of processing left in the output shows up as
    // a bit difference.
    auto p = makePrepared (c.rate, 512,
                           { { ParamIDs::bass, 0.7f },
                             { ParamIDs::treble, -0.4f },
                             { ParamIDs::load, 2.0f },
                             { ParamIDs::amp, 1.0f },
                             { ParamIDs::inputDb, 9.0f },
                             { ParamIDs::inOut, c.inOut ? 1.0f : 0.0f } });
    const int latency = p->getLatencySamples();
    const auto input = stereoSignal (c.rate, static_cast<int> (0.5 * c.rate));
    // Half a second of stereo signal, fed in 480-sample blocks.
    const auto output = render (*p, input, 480, c.entry);

    // At 48 kHz this is 2400 samples.
    const int settled = static_cast<int> (0.05 * c.rate); // the 30 ms mix ramp is over
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (firstDifference (output, ch, input, ch, settled, latency), -1) << c.name << " channel " << ch;
}

// Each instance is named after its name field.
INSTANTIATE_TEST_SUITE_P (EntriesAndRates, EngineNull,
                          testing::Values (NullCase { "inout_off_float_48k", 48000, Entry::singlePrecision, false },
                                           NullCase { "inout_off_double_48k", 48000, Entry::doublePrecision, false },
                                           NullCase { "host_bypass_48k", 48000, Entry::bypassed, true },
                                           NullCase { "host_bypass_96k", 96000, Entry::bypassed, true },
                                           NullCase { "inout_off_192k", 192000, Entry::singlePrecision, false }),
                          [] (const testing::TestParamInfo<NullCase>& param)
                          { return std::string (param.param.name); });

// The circuit in with LOAD OFF: a small multi-tone comes out with the tone circuit's exact response
// (polarity restored) and no delay beyond the reported latency.
TEST (EngineNull, LoadOffGivesTheExactToneResponseAtTheReportedLatency)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        auto p = makePrepared (rate, 512,
                               { { ParamIDs::bass, 0.4f }, { ParamIDs::treble, -0.6f }, { ParamIDs::circuit, 1.0f } });
        const int latency = p->getLatencySamples();

        // The reference: an exact small-signal solve of the same circuit, built on its own.
        ToneCircuit reference;
        // The reference reads the embedded constants directly, not through the processor.
        reference.setParameters (ModelConstantTable::fromEmbedded().constants.data());
        reference.setValveType (2); // "1957"
        reference.prepare (rate);
        ModelSettings s;
        s.bass = 0.4;
        s.treble = -0.6;
        reference.setControls (s);

        // Each target is rounded to a whole DFT bin of the 32768-sample window, so every tone
        // completes a whole number of cycles in it and its bin sees no leakage. For example, 1000
        // Hz at 48 kHz gives 1000 * 32768 / 48000 = 682.67, rounded to bin 683, which is about
        // 1000.5 Hz.
        constexpr int window = 32768;
        const double targets[] = { 100, 500, 1000, 3000, 6000, 10000 };
        std::vector<int> bins;
        for (double hz : targets)
            bins.push_back (static_cast<int> (std::lround (hz * window / rate)));
        // Indexing with n % window makes the signal exactly periodic in the window. The phase
        // offsets 0.7 * i * i keep the tones from peaking together. At 0.001 each, six tones sum
        // to at most 0.006, small enough for a small-signal comparison.
        auto tone = [&] (int n)
        {
            double x = 0.0;
            for (size_t i = 0; i < bins.size(); ++i)
                x += std::sin (2.0 * M_PI * bins[i] * (n % window) / window + 0.7 * static_cast<double> (i * i));
            return 0.001 * x;
        };

        // Two seconds of the same periodic signal let the circuit reach steady state before the
        // measured window starts.
        const int settle = static_cast<int> (2.0 * rate);
        // The input is long enough that the output window starting at settle + latency lines up
        // with the input window starting at settle.
        juce::AudioBuffer<float> input (2, settle + latency + window);
        for (int n = 0; n < input.getNumSamples(); ++n)
            input.setSample (0, n, static_cast<float> (tone (n))),
                input.setSample (1, n, static_cast<float> (tone (n)));
        const auto output = render (*p, input, 512);

        // The reference runs at the oversampled rate, so frequencies are warped for that rate and
        // not the host's.
        const double fs = rate * reference.getOversamplingFactor();
        double worstDelay = 0.0;
        for (size_t k = 0; k < bins.size(); ++k)
        {
            std::complex<double> y (0.0), x (0.0);
            for (int n = 0; n < window; ++n)
            {
                const double phase = -2.0 * M_PI * bins[k] * n / window;
                const std::complex<double> e (std::cos (phase), std::sin (phase));
                y += static_cast<double> (output.getSample (0, settle + latency + n)) * e;
                x += static_cast<double> (input.getSample (0, settle + n)) * e;
            }
            const double hz = bins[k] * rate / window;
            // Applies the bilinear transform's frequency warping at fs, so the reference's
            // response is read at the frequency a bilinear filter at that rate maps hz to.
            const double warped = fs / M_PI * std::tan (M_PI * hz / fs);
            // Negated to match the polarity the engine restores.
            const auto h = -reference.frequencyResponse (warped);
            const auto ratio = (y / x) / h;
            // The measured gain must match the reference within 0.05 dB at every tone.
            EXPECT_NEAR (20.0 * std::log10 (std::abs (ratio)), 0.0, 0.05) << rate << " Hz rate, " << hz << " Hz";
            // A residual delay shows as a phase slope: samples = -phase / (2 pi f / rate).
            const double delay = -std::arg (ratio) / (2.0 * M_PI * hz / rate);
            // Below 1 kHz the same phase error reads as a larger delay, so only the upper tones
            // set the bound.
            if (hz >= 1000.0)
                worstDelay = juce::jmax (worstDelay, std::abs (delay));
        }
        // Under a hundredth of a sample of residual delay at either rate.
        EXPECT_LT (worstDelay, 0.01) << rate;
    }
}

//==============================================================================
// The same audio in any host block size, either precision, gives the same output.
TEST (EngineInvariance, BlockSizesAndDoublePrecisionGiveIdenticalOutput)
{
    // These settings exercise every stage, including AMP and circuit 2, so any dependence on block
    // boundaries anywhere in the chain would show.
    const std::initializer_list<Setting> settings = {
        { ParamIDs::bass, 0.3f },    { ParamIDs::treble, 0.5f }, { ParamIDs::shelf, 0.4f }, { ParamIDs::source, 0.5f },
        { ParamIDs::inputDb, 6.0f }, { ParamIDs::load, 2.0f },   { ParamIDs::amp, 1.0f },   { ParamIDs::circuit, 2.0f },
    };
    const auto input = stereoSignal (48000, 24000, 0.5f);
    auto reference = render (*makePrepared (48000, 512, settings), input, 512);

    // The sizes include a single sample, odd sizes on either side of powers of two, and 4096,
    // which is larger than the 512 the processor was prepared with.
    for (int block : { 1, 63, 64, 511, 4096 })
    {
        auto p = makePrepared (48000, 512, settings);
        const auto output = render (*p, input, block);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstDifference (output, ch, reference, ch, 0), -1) << "block " << block << " channel " << ch;
    }

    auto p = makePrepared (48000, 512, settings);
    // The double-precision path must match the float reference bit for bit, not just closely.
    const auto output = render (*p, input, 512, Entry::doublePrecision);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (firstDifference (output, ch, reference, ch, 0), -1) << "double, channel " << ch;
}

//==============================================================================
TEST (EngineRobustness, NonFiniteInputActsAsZerosAndNeverReachesOutputOrMeters)
{
    auto clean = stereoSignal (48000, 9600);
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Thirty bad samples alternate between channels at 137 + 311k, the last at 9156 of 9600,
    // cycling NaN, +inf and -inf. The clean copy gets 0.0f at the same places, so the dirty run
    // must equal a run where those samples were zero.
    for (int k = 0; k < 30; ++k)
    {
        const int ch = k % 2, i = 137 + k * 311;
        dirty.setSample (ch, i, bad[k % 3]);
        clean.setSample (ch, i, 0.0f);
    }
    const std::initializer_list<Setting> settings = { { ParamIDs::load, 1.0f }, { ParamIDs::amp, 1.0f } };
    auto pClean = makePrepared (48000, 256, settings);
    auto pDirty = makePrepared (48000, 256, settings);
    const auto a = render (*pClean, clean, 256);
    const auto b = render (*pDirty, dirty, 256);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (firstDifference (b, ch, a, ch, 0), -1) << ch;
    // The meter readings are atomics read after rendering; each must be finite even though NaN and
    // infinity entered the processor.
    EXPECT_TRUE (std::isfinite (engineOf (*pDirty).readings.dryDb.load()));
    EXPECT_TRUE (std::isfinite (engineOf (*pDirty).readings.inputDb.load()));
    EXPECT_TRUE (std::isfinite (engineOf (*pDirty).readings.outputDb.load()));
}

TEST (EngineRobustness, SanitiseZeroesOnlyNonFiniteSamples)
{
    // The values are 0.01 * (i - ch), so both channels hold negatives, zeros and positives, which
    // must all survive unchanged.
    juce::AudioBuffer<float> b (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            b.setSample (ch, i, 0.01f * static_cast<float> (i - ch));
    auto expected = b;
    b.setSample (1, 17, std::numeric_limits<float>::infinity());
    expected.setSample (1, 17, 0.0f);
    // Only the single infinity at channel 1, sample 17, may change; every finite sample must stay
    // bit identical.
    sanitiseNonFinite (b.getArrayOfWritePointers(), b.getNumChannels(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (firstDifference (b, ch, expected, ch, 0), -1);
}

// Every control at an extreme, at every supported rate: loud input, then silence. The output stays
// finite and bounded, and the silence decays to nothing without denormals.
TEST (EngineRobustness, ExtremeSettingsAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        auto p = makePrepared (rate, 512,
                               { { ParamIDs::bass, 1.0f },
                                 { ParamIDs::treble, 1.0f },
                                 { ParamIDs::shelf, 1.0f },
                                 { ParamIDs::source, 1.0f },
                                 { ParamIDs::inputDb, 12.0f },
                                 { ParamIDs::outputDb, 24.0f },
                                 { ParamIDs::load, 5.0f },
                                 { ParamIDs::amp, 1.0f },
                                 { ParamIDs::circuit, 1.0f } });
        p->setNonRealtime (true); // AMP runs at every rate offline
        // 0.3 s of full-scale noise, then 2 s of digital silence in which the decay is checked.
        const int loud = static_cast<int> (0.3 * rate), quiet = static_cast<int> (2.0 * rate);
        juce::AudioBuffer<float> input (2, loud + quiet);
        input.clear();
        // A fixed seed makes the noise, and so any failure, repeat from run to run.
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < loud; ++i)
                input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        const auto output = render (*p, input, 512);

        EXPECT_TRUE (allFiniteAndNoDenormals (output)) << rate;
        // The peak over the whole render stays below 200 even with every gain at its top.
        EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 200.0f) << rate;
        // +24 dB of OUTPUT lifts the valve stages' settling residue too: -40 dBFS is the bound.
        const int tail = static_cast<int> (0.2 * rate);
        // The tail is the last 0.2 s, which starts 1.8 s after the noise ends.
        EXPECT_LT (output.getMagnitude (output.getNumSamples() - tail, tail), 1e-2f) << rate;
    }
}

//==============================================================================
// Switches flipped while a sine plays never step the output harder than the sine itself does
// (through the circuit, in either state), plus a small margin.
struct ToggleCase
{
    const char* name;
    // Refers to the caller's string rather than copying it, so the string must outlive every test
    // instance; the instantiation passes ParamIDs members.
    const juce::String& id;
    float from, to;
};

class EngineClickFree : public testing::TestWithParam<ToggleCase>
{
};

TEST_P (EngineClickFree, ToggleDuringSineStepsNoMoreThanTheSignal)
{
    const auto& c = GetParam();
    constexpr double rate = 48000;
    // 12077 is not a multiple of 256, so the first render ends on a 45-sample block and the switch
    // lands off the host's block grid.
    const int total = 24000, toggleAt = 12000 + 77;
    juce::AudioBuffer<float> input (2, total);
    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, static_cast<float> (0.2 * std::sin (2.0 * M_PI * 330.0 * i / rate + ch)));

    const std::initializer_list<Setting> base = { { ParamIDs::load, 2.0f }, { ParamIDs::bass, 0.3f } };
    // Renders the whole input with the switch held at one value from the start. Preparing again
    // after set lets that value take effect without a transition. The result is the larger of the
    // two channels' largestStep from sample 9000 on.
    auto steadyStep = [&] (float value)
    {
        auto p = makePrepared (rate, 256, base);
        set (*p, c.id, value);
        p->prepareToPlay (rate, 256);
        const auto out = render (*p, input, 256);
        return juce::jmax (largestStep (out, 0, 9000), largestStep (out, 1, 9000));
    };
    // The limit is the larger steady value times 1.05, plus 0.001 of absolute margin.
    const double allowed = juce::jmax (steadyStep (c.from), steadyStep (c.to)) * 1.05 + 1e-3;

    // One processor renders both halves, so filter and ramp state carries through the switch just
    // as it would in a host.
    auto p = makePrepared (rate, 256, base);
    set (*p, c.id, c.from);
    p->prepareToPlay (rate, 256);
    juce::AudioBuffer<float> first (2, toggleAt), second (2, total - toggleAt);
    for (int ch = 0; ch < 2; ++ch)
    {
        first.copyFrom (ch, 0, input, ch, 0, toggleAt);
        second.copyFrom (ch, 0, input, ch, toggleAt, total - toggleAt);
    }
    const auto a = render (*p, first, 256);
    // The parameter changes between the two renders, without a new preparation, so the engine has
    // to ramp it.
    set (*p, c.id, c.to);
    const auto b = render (*p, second, 256);
    juce::AudioBuffer<float> out (2, total);
    for (int ch = 0; ch < 2; ++ch)
    {
        out.copyFrom (ch, 0, a, ch, 0, toggleAt);
        out.copyFrom (ch, toggleAt, b, ch, 0, total - toggleAt);
    }
    // Starting at 9000 puts the switch at 12077 inside the measured range.
    EXPECT_LE (juce::jmax (largestStep (out, 0, 9000), largestStep (out, 1, 9000)), allowed) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Switches, EngineClickFree,
                          testing::Values (ToggleCase { "inout", ParamIDs::inOut, 1.0f, 0.0f },
                                           ToggleCase { "bypass", ParamIDs::bypass, 0.0f, 1.0f },
                                           ToggleCase { "amp", ParamIDs::amp, 0.0f, 1.0f },
                                           ToggleCase { "circuit", ParamIDs::circuit, 0.0f, 1.0f },
                                           ToggleCase { "load", ParamIDs::load, 2.0f, 5.0f },
                                           ToggleCase { "load_off", ParamIDs::load, 2.0f, 0.0f },
                                           ToggleCase { "shelf_to_top", ParamIDs::shelf, 0.5f, 1.0f },
                                           ToggleCase { "mode_mid", ParamIDs::channelMode, 0.0f, 1.0f },
                                           ToggleCase { "mode_r_to_l", ParamIDs::channelMode, 4.0f, 3.0f }),
                          [] (const testing::TestParamInfo<ToggleCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
// In the component modes the component that is not processed passes time-aligned and untouched.
TEST (EngineChannelModes, UntouchedSideOrComponentPassesDelayed)
{
    const auto input = stereoSignal (48000, 12000);
    // LEFT leaves output channel 1 alone and RIGHT leaves channel 0 alone.
    for (int mode : { static_cast<int> (ChannelMode::left), static_cast<int> (ChannelMode::right) })
    {
        auto p = makePrepared (48000, 512,
                               { { ParamIDs::channelMode, static_cast<float> (mode) }, { ParamIDs::bass, 1.0f } });
        const int latency = p->getLatencySamples();
        const auto output = render (*p, input, 512);
        const int untouched = mode == static_cast<int> (ChannelMode::left) ? 1 : 0;
        // The untouched channel must be the input delayed by the latency, bit for bit, from the
        // first sample.
        EXPECT_EQ (firstDifference (output, untouched, input, untouched, 0, latency), -1) << "mode " << mode;
        // ... while the processed side really is processed.
        EXPECT_NE (firstDifference (output, 1 - untouched, input, 1 - untouched, 2000, latency), -1) << "mode " << mode;
    }

    // MID and SIDE pass their untouched component through an encode and a decode, so it is checked
    // within a small tolerance rather than bit for bit.
    for (int mode : { static_cast<int> (ChannelMode::mid), static_cast<int> (ChannelMode::side) })
    {
        auto p = makePrepared (48000, 512,
                               { { ParamIDs::channelMode, static_cast<float> (mode) }, { ParamIDs::bass, 1.0f } });
        const int latency = p->getLatencySamples();
        const auto output = render (*p, input, 512);
        double worst = 0.0;
        // Starts at latency so that i - latency never indexes before the input.
        for (int i = latency; i < input.getNumSamples(); ++i)
        {
            const double l = input.getSample (0, i - latency), r = input.getSample (1, i - latency);
            const double o0 = output.getSample (0, i), o1 = output.getSample (1, i);
            // MID leaves the side alone, SIDE the mid.
            const double expected = mode == static_cast<int> (ChannelMode::mid) ? (l - r) * 0.5 : (l + r) * 0.5;
            // The output is decoded the same way as the expected value, so the two compare
            // component for component.
            const double got = mode == static_cast<int> (ChannelMode::mid) ? (o0 - o1) * 0.5 : (o0 + o1) * 0.5;
            worst = juce::jmax (worst, std::abs (got - expected));
        }
        // 1e-6 allows for float rounding in the sum and difference.
        EXPECT_LT (worst, 1e-6) << "mode " << mode;
    }
}

TEST (EngineChannelModes, IsolPutsTheProcessedComponentOnBothOutputs)
{
    for (int mode : { static_cast<int> (ChannelMode::mid), static_cast<int> (ChannelMode::side), static_cast<int> (ChannelMode::left) })
    {
        auto p = makePrepared (48000, 256, { { ParamIDs::channelMode, static_cast<float> (mode) } });
        // isolEnabled is a public member, set directly rather than through a parameter.
        p->isolEnabled = true;
        const auto output = render (*p, stereoSignal (48000, 4800), 256);
        const int afterGlide = 480 + 16; // 10 ms
        // Compares the output's two channels with each other: after the glide they must be
        // identical bit for bit.
        EXPECT_EQ (firstDifference (output, 0, output, 1, afterGlide), -1) << "mode " << mode;
        // They also carry real signal, so the equality is not just two silent channels.
        EXPECT_GT (output.getMagnitude (0, afterGlide, 4800 - afterGlide), 0.01f) << "mode " << mode;
    }
}

// STEREO to MID: the wet signal fades out over 12 ms, the output stays silent while the delays
// refill (latency + 1 samples at least) and the new mode fades in over 12 ms.
TEST (EngineChannelModes, SwitchFadesOutFlushesAndFadesIn)
{
    // A small block keeps the timing of the fade and the silence measurable to within 32 samples.
    constexpr int block = 32;
    auto p = makePrepared (48000, block);
    const int latency = p->getLatencySamples();
    const auto input = stereoSignal (48000, 9600);
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::MidiBuffer midi;
    // 2400 is a multiple of 32, so the mode change lands exactly at a block start.
    const int switchAt = 2400;
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        if (start == switchAt)
            set (*p, ParamIDs::channelMode, 1.0f);
        juce::AudioBuffer<float> b (2, block);
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, input, ch, start, block);
        p->processBlock (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, b, ch, 0, block);
    }

    // Finds the first sample at or after the switch where both channels are exactly zero, then
    // counts the run of consecutive silent samples that follows, stopping at the first non-silent
    // one.
    int firstSilent = -1, silentRun = 0;
    for (int i = switchAt; i < output.getNumSamples() && firstSilent < 0 + (silentRun > 0 ? 1 << 30 : 0); ++i)
    {
        const bool silent = output.getSample (0, i) == 0.0f && output.getSample (1, i) == 0.0f;
        if (silent && firstSilent < 0)
            firstSilent = i;
        if (firstSilent >= 0)
        {
            if (!silent)
                break;
            ++silentRun;
        }
    }
    ASSERT_GE (firstSilent, 0);
    // 0.012 * 48000 = 576 samples of fade-out before the silence.
    const int fade = static_cast<int> (std::lround (0.012 * 48000));
    EXPECT_NEAR (firstSilent - switchAt, fade, 2);
    // The silence lasts at least latency + 1 samples, so the delays fully refill, and at most one
    // block more, since the refill can run on to the end of a block.
    EXPECT_GE (silentRun, latency + 1);
    EXPECT_LE (silentRun, latency + 1 + block);
    EXPECT_EQ (p->getEffectiveChannelMode(), static_cast<int> (ChannelMode::mid));
    // Faded back in: the last 1000 samples carry signal again.
    EXPECT_GT (output.getMagnitude (0, output.getNumSamples() - 1000, 1000), 0.05f);
}

//==============================================================================
TEST (EngineModelData, GarbageTableIsRefusedAndTheEmbeddedOneAccepted)
{
    // A fresh processor is used, so nothing has been loaded into it before these calls.
    PluginProcessor p;
    // A byte copy of the embedded table, so each corruption starts from valid data.
    std::vector<unsigned char> bytes (ModelConstantTable::embeddedData(),
                                      ModelConstantTable::embeddedData() + ModelConstantTable::embeddedSize());
    auto broken = bytes;
    broken[0] = 'X';
    EXPECT_FALSE (p.loadModelConstantTable (broken.data(), broken.size()));
    broken = bytes;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Writes a NaN as a double at a fixed offset in an otherwise valid table.
    std::memcpy (broken.data() + 16 + 8 * 12, &nan, sizeof (double));
    EXPECT_FALSE (p.loadModelConstantTable (broken.data(), broken.size()));
    // One byte short of the full size.
    EXPECT_FALSE (p.loadModelConstantTable (bytes.data(), bytes.size() - 1));
    // None of the three refused loads marks the model data accepted.
    EXPECT_FALSE (engineOf (p).getModelData().accepted.load());
    EXPECT_TRUE (p.loadModelConstantTable (bytes.data(), bytes.size()));
    EXPECT_TRUE (engineOf (p).getModelData().accepted.load());
}

// The first block after a preparation takes the model constants without a lock: with the
// message thread holding the model lock, it still comes out wet and exactly like a block that
// nothing held up, and a table loaded while the lock is held reaches the circuits at once.
TEST (EngineModelData, FirstBlockIsWetWhileTheMessageThreadHoldsTheModelLock)
{
    constexpr int kBlock = 512;
    const auto input = stereoSignal (48000.0, kBlock);
    // Runs the first processBlock after preparation, either directly or on a second thread while
    // this thread holds the model lock.
    auto processFirstBlock = [&input] (PluginProcessor& p, bool holdLock)
    {
        juce::AudioBuffer<float> block (input);
        juce::MidiBuffer midi;
        if (!holdLock)
        {
            p.processBlock (block, midi);
            return block;
        }
        // The lock stays held until the lambda returns, after the join. A processBlock that waited
        // for it would never finish and the join would hang.
        const juce::ScopedLock held (engineOf (p).getModelData().lock);
        std::thread audio ([&] { p.processBlock (block, midi); });
        audio.join();
        return block;
    };

    auto reference = makePrepared();
    const auto wet = processFirstBlock (*reference, false);
    const int latency = reference->getLatencySamples();
    // The reference must differ from the delayed input, so that matching it proves the held block
    // was processed wet.
    ASSERT_NE (firstDifference (wet, 0, input, 0, 0, latency), -1) << "the reference block is processed";

    auto held = makePrepared();
    const auto out = processFirstBlock (*held, true);
    // Holding the lock must not change a single bit of the first block.
    EXPECT_EQ (firstDifference (out, 0, wet, 0, 0), -1);
    EXPECT_EQ (firstDifference (out, 1, wet, 1, 0), -1);

    // A new table (here the same data again) replaces the old one; the old one stays readable.
    const auto* before = engineOf (*held).getModelData().current();
    ASSERT_TRUE (held->loadModelConstantTable (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize()));
    // The reload installs a new object even though its data is the same.
    EXPECT_NE (engineOf (*held).getModelData().current(), before);
    // The old pointer can still be dereferenced after the swap, and it holds the same constants.
    EXPECT_EQ (before->constants, engineOf (*held).getModelData().current()->constants);
}
