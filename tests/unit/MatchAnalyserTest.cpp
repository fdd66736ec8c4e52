#include "engine/MatchAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kBands = MatchAnalyser::kBands;

// |K|^2 of the loudness weighting at 48 kHz, measured by running the two biquads sample by sample on
// a cosine and a sine: in steady state y_cos + j y_sin = K e^(jwn), so its magnitude is exact.
double weightBySimulation (double hz)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double run (double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    const Biquad hp { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
    const Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    Biquad hpC = hp, hpS = hp, shC = shelf, shS = shelf;
    const double w = 2.0 * kPi * hz / 48000.0;
    double yc = 0, ys = 0;
    for (int n = 0; n < 96000; ++n)
    {
        yc = shC.run (hpC.run (std::cos (w * n)));
        ys = shS.run (hpS.run (std::sin (w * n)));
    }
    return yc * yc + ys * ys;
}

struct Layout
{
    double rate;
    int frame, hop;
    double topHz;
};

class MatchLayout : public testing::TestWithParam<Layout>
{
};

TEST_P (MatchLayout, FrameSizeBandEdgesAndBinMap)
{
    const auto& c = GetParam();
    auto a = std::make_unique<MatchAnalyser>();
    a->prepare (2, c.rate);
    ASSERT_TRUE (a->prepared);
    EXPECT_EQ (a->frameLength, c.frame);
    EXPECT_EQ (a->hop, c.hop);
    EXPECT_EQ (1 << a->log2Frame, c.frame);
    EXPECT_EQ (a->passCount, a->log2Frame + 1);
    EXPECT_DOUBLE_EQ (a->scale, 2.0 / (0.375 * double (c.frame) * c.frame));
    EXPECT_NEAR (a->bandEdges[0], 20.0, 1e-12);
    EXPECT_NEAR (a->bandEdges[kBands], c.topHz, 1e-9 * c.topHz);
    EXPECT_EQ (a->rampLength, int (0.5 * c.rate));
    EXPECT_NEAR (a->smoothingCoefficient, 1.0 - std::exp (-c.hop / (3.5 * c.rate)), 1e-15);

    // Equal steps in log frequency, centres geometric.
    const double ratio = std::pow (c.topHz / 20.0, 1.0 / kBands);
    for (int j = 0; j < kBands; ++j)
    {
        EXPECT_NEAR (a->bandEdges[size_t (j + 1)] / a->bandEdges[size_t (j)], ratio, 1e-12);
        EXPECT_NEAR (a->bandCentres[size_t (j)], a->bandEdges[size_t (j)] * std::sqrt (ratio), 1e-9);
    }

    // Every bin inside the analysed range belongs to the band whose edges hold its frequency.
    ASSERT_EQ (a->binToBand.size(), size_t (c.frame / 2 + 1));
    EXPECT_EQ (a->binToBand[0], -1);
    for (int i = 1; i <= c.frame / 2; ++i)
    {
        const double f = i * c.rate / c.frame;
        const int band = a->binToBand[size_t (i)];
        if (f < 20.0 || f >= c.topHz)
        {
            EXPECT_EQ (band, -1) << f;
            continue;
        }
        ASSERT_GE (band, 0) << f;
        EXPECT_LE (a->bandEdges[size_t (band)], f * (1 + 1e-12)) << f;
        EXPECT_GT (a->bandEdges[size_t (band + 1)], f * (1 - 1e-12)) << f;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, MatchLayout,
                          testing::Values (Layout { 44100.0, 4096, 2048, 19845.0 },
                                           Layout { 48000.0, 4096, 2048, 20000.0 },
                                           Layout { 96000.0, 8192, 4096, 20000.0 },
                                           Layout { 192000.0, 16384, 8192, 20000.0 },
                                           Layout { 22050.0, 4096, 2048, 9922.5 }));

TEST (MatchWeights, BandWeightsFollowTheLoudnessWeightingAtEveryRate)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto a = std::make_unique<MatchAnalyser>();
        a->prepare (1, rate);
        for (int j = 0; j < kBands; ++j)
        {
            const double expected = weightBySimulation (a->bandCentres[size_t (j)]);
            EXPECT_NEAR (a->bandWeights[size_t (j)], expected, 1e-6 * expected) << rate << " band " << j;
        }
    }
    // Landmarks of the curve: deep cut at 20 Hz, near unity at 500 Hz, about +4 dB at 10 kHz.
    EXPECT_LT (10.0 * std::log10 (MatchAnalyser::loudnessWeight (20.0)), -10.0);
    EXPECT_NEAR (10.0 * std::log10 (MatchAnalyser::loudnessWeight (500.0)), 0.0, 0.5);
    EXPECT_NEAR (10.0 * std::log10 (MatchAnalyser::loudnessWeight (10000.0)), 4.0, 0.3);
}

//==============================================================================================
// Band powers.

class MatchBands : public testing::Test
{
protected:
    void SetUp() override { analyser.prepare (2, 48000.0); }

    // Pushes `count` samples of per-channel generators in blocks of `block`.
    template <typename Gen>
    void feed (int count, int block, Gen&& gen)
    {
        std::vector<float> l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
        const float* ptrs[2] = { l.data(), r.data() };
        for (int done = 0; done < count; done += block)
        {
            const int n = std::min (block, count - done);
            for (int i = 0; i < n; ++i)
            {
                l[size_t (i)] = gen (0, sampleIndex + i);
                r[size_t (i)] = gen (1, sampleIndex + i);
            }
            analyser.push (ptrs, 2, n);
            sampleIndex += n;
        }
    }

    MatchAnalyser analyser;
    long long sampleIndex = 0;
};

// The first frame's band powers against a direct DFT of the windowed frame, at each frame size.
class MatchFirstFrame : public testing::TestWithParam<double>
{
};

TEST_P (MatchFirstFrame, MatchesADirectTransform)
{
    const double rate = GetParam();
    auto analyser = std::make_unique<MatchAnalyser>();
    analyser->prepare (2, rate);
    const int n = analyser->frameLength;

    // Noise on channel 0 only, fed in uneven blocks.
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    std::vector<float> input (static_cast<size_t> (n)), silence (static_cast<size_t> (n), 0.0f);
    for (auto& v : input)
        v = noise (rng);
    for (int done = 0; done < n;)
    {
        const int block = std::min (n - done, 1000);
        const float* ptrs[2] = { input.data() + done, silence.data() };
        analyser->push (ptrs, 2, block);
        done += block;
    }
    while (analyser->fftState != 0) // the frame taken at the last sample is still being transformed
        analyser->runFftStep();
    ASSERT_TRUE (analyser->hasMeasured());

    // exp(-2 pi i m / n) from a table indexed by jk mod n, so the reference costs no trigonometry per term.
    std::vector<std::complex<double>> unit (static_cast<size_t> (n));
    for (int m = 0; m < n; ++m)
        unit[size_t (m)] = std::polar (1.0, -2.0 * kPi * m / n);
    std::vector<double> windowed (static_cast<size_t> (n));
    for (int j = 0; j < n; ++j)
        windowed[size_t (j)] = double (input[size_t (j)]) * 0.5 * (1.0 - std::cos (2.0 * kPi * j / (n - 1)));

    std::vector<double> expected (kBands, 0.0);
    const double top = std::min (0.45 * rate, 20000.0);
    for (int k = 1; k <= n / 2; ++k)
    {
        const double f = k * rate / n;
        if (f < 20.0 || f >= top)
            continue;
        const int band = std::min (kBands - 1, int (std::floor (kBands * std::log (f / 20.0) / std::log (top / 20.0))));
        std::complex<double> sum = 0;
        for (int j = 0; j < n; ++j)
            sum += windowed[size_t (j)] * unit[size_t ((static_cast<long long> (j) * k) % n)];
        expected[size_t (band)] += std::norm (sum) * 2.0 / (0.375 * n * double (n));
    }
    for (int b = 0; b < kBands; ++b)
        EXPECT_NEAR (analyser->smoothedPower[size_t (b)], expected[size_t (b)], 1e-9 * expected[size_t (b)] + 1e-15)
            << rate << " band " << b;
}

INSTANTIATE_TEST_SUITE_P (Rates, MatchFirstFrame, testing::Values (48000.0, 44100.0, 96000.0, 192000.0));

TEST_F (MatchBands, TonesLandInTheirBandsWithTheirPower)
{
    // A sine of amplitude A has power A^2 / 2; the Hann scale gives exactly that for a tone whose
    // main lobe lies inside one band.
    const int bandA = 30, bandB = 40;
    const double fA = analyser.bandCentres[bandA], fB = analyser.bandCentres[bandB];
    feed (4096, 256,
          [&] (int ch, long long i)
          {
              return ch == 0 ? float (0.5 * std::sin (2 * kPi * fA * double (i) / 48000.0) +
                                      0.1 * std::sin (2 * kPi * fB * double (i) / 48000.0))
                             : 0.0f;
          });
    // The first frame was taken at sample 4096; its FFT is spread over the following blocks.
    EXPECT_FALSE (analyser.hasMeasured());
    feed (2048, 256, [] (int, long long) { return 0.0f; });
    ASSERT_TRUE (analyser.hasMeasured());

    EXPECT_NEAR (analyser.smoothedPower[bandA], 0.125, 0.125 * 0.01);
    EXPECT_NEAR (analyser.smoothedPower[bandB], 0.005, 0.005 * 0.01);
    double elsewhere = 0;
    for (int b = 0; b < kBands; ++b)
        if (b != bandA && b != bandB)
            elsewhere += analyser.smoothedPower[size_t (b)];
    EXPECT_LT (elsewhere, 1e-4 * 0.125);
}

TEST_F (MatchBands, FramesRotateOverChannelsAndSmooth)
{
    // Channel 0 carries a tone in band 30, channel 1 one in band 20. The first frame (channel 0)
    // sets the powers outright; the second (channel 1) moves each band by the smoothing coefficient.
    const double f0 = analyser.bandCentres[30], f1 = analyser.bandCentres[20];
    auto gen = [&] (int ch, long long i)
    {
        const double f = ch == 0 ? f0 : f1;
        return float (0.5 * std::sin (2 * kPi * f * double (i) / 48000.0));
    };
    feed (4096 + 64, 64, gen);
    while (analyser.fftState != 0)
        feed (64, 64, gen);
    ASSERT_TRUE (analyser.hasMeasured());
    const double s30 = analyser.smoothedPower[30], s20 = analyser.smoothedPower[20];
    EXPECT_NEAR (s30, 0.125, 0.00125);
    EXPECT_LT (s20, 1e-6);
    EXPECT_EQ (analyser.nextChannel, 1);

    feed (int (4096 + 2048 - sampleIndex), 64, gen); // up to the second frame
    while (analyser.fftState != 0)
        feed (64, 64, gen);
    const double k = analyser.smoothingCoefficient;
    EXPECT_NEAR (analyser.smoothedPower[30], s30 + (0.0 - s30) * k, 1e-3 * s30 * k);
    EXPECT_NEAR (analyser.smoothedPower[20], s20 + (0.125 - s20) * k, 0.01 * 0.125 * k);
    EXPECT_EQ (analyser.nextChannel, 0);
}

TEST_F (MatchBands, TransformWorkIsSpreadOverTheHop)
{
    auto tone = [] (int, long long i) { return float (0.3 * std::sin (0.05 * double (i))); };
    feed (4096, 64, tone); // the first frame starts with the last of these blocks
    int passesSeen = 0;
    int blocks = 0;
    while (analyser.fftState != 0)
    {
        const int spanBefore = analyser.span;
        const int stateBefore = analyser.fftState;
        feed (64, 64, tone);
        ++blocks;
        // A 64-sample block is granted (13 + 2) x 64 / 2048 < 1 step on average: at most one pass.
        if (analyser.fftState == stateBefore && stateBefore == 1)
        {
            EXPECT_LE (analyser.span, 2 * spanBefore);
        }
        passesSeen += analyser.fftState != stateBefore || analyser.span != spanBefore;
        ASSERT_LT (blocks, 2048 / 64) << "the frame must be done before the next one is due";
    }
    EXPECT_GT (blocks, 10);
    EXPECT_TRUE (analyser.hasMeasured());
}

TEST (MatchBlocks, BlockSizesDoNotChangeTheMeasurement)
{
    // The same stereo noise in blocks of every shape: frames must be taken at the same samples
    // whatever the block boundaries, so every measurement agrees bit for bit.
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    const int total = 4096 * 3 + 777;
    std::vector<float> l (static_cast<size_t> (total)), r (static_cast<size_t> (total));
    for (int i = 0; i < total; ++i)
    {
        l[size_t (i)] = noise (rng);
        r[size_t (i)] = 0.3f * noise (rng);
    }

    const auto measure = [&] (int block)
    {
        auto a = std::make_unique<MatchAnalyser>();
        a->prepare (2, 48000.0);
        for (int done = 0; done < total;)
        {
            const int n = std::min (block, total - done);
            const float* ptrs[2] = { l.data() + done, r.data() + done };
            a->push (ptrs, 2, n);
            done += n;
        }
        while (a->fftState != 0)
            a->runFftStep();
        return std::make_pair (a->smoothedPower, a->nextChannel);
    };

    const auto reference = measure (1);
    EXPECT_NE (reference.first[30], MatchAnalyser::kInitialBandPower);
    for (int block : { 7, 64, 2047, 2048, 2049, 4096, 5000, total })
    {
        const auto got = measure (block);
        EXPECT_EQ (got.first, reference.first) << "block " << block;
        EXPECT_EQ (got.second, reference.second) << "block " << block;
    }
}

TEST_F (MatchBands, SilenceAndBrokenFramesKeepTheLastMeasurement)
{
    const double f = analyser.bandCentres[25];
    feed (4096 + 2048, 512,
          [&] (int, long long i) { return float (0.2 * std::sin (2 * kPi * f * double (i) / 48000.0)); });
    ASSERT_TRUE (analyser.hasMeasured());
    // Frames that still hold the tone's tail are measured; after that silence changes nothing.
    feed (4096 + 2048, 512, [] (int, long long) { return 0.0f; });
    const auto before = analyser.smoothedPower;
    EXPECT_GT (before[25], 1e-3);

    feed (48000, 512, [] (int, long long) { return 0.0f; });
    EXPECT_EQ (analyser.smoothedPower, before);
}

TEST_F (MatchBands, ANonFiniteSampleDropsOnlyTheFramesHoldingIt)
{
    // Loud noise with one NaN: no frame that holds the NaN is analysed, later frames are.
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    const long long nanAt = 3000;
    int framesCompleted = 0;
    bool wasRunning = false;
    for (int block = 0; block < (4096 * 4) / 64; ++block)
    {
        feed (64, 64,
              [&] (int, long long i) { return i == nanAt ? std::numeric_limits<float>::quiet_NaN() : noise (rng); });
        if (wasRunning && analyser.fftState == 0)
            ++framesCompleted;
        wasRunning = analyser.fftState != 0;
        for (double p : analyser.smoothedPower)
            ASSERT_TRUE (std::isfinite (p));
        if (sampleIndex <= nanAt + 4096)
        {
            EXPECT_FALSE (analyser.hasMeasured()) << sampleIndex;
        }
    }
    EXPECT_TRUE (analyser.hasMeasured());
    EXPECT_GE (framesCompleted, 3);
}

//==============================================================================================
// The amount and the gain ramp.

class MatchAmount : public testing::Test
{
protected:
    void SetUp() override
    {
        analyser.prepare (1, 48000.0);
        // A measured spectrum: tones in bands 26 and 40 (wide enough to hold a tone's main lobe) with powers 0.02 and
        // 0.005.
        const double fa = analyser.bandCentres[26], fb = analyser.bandCentres[40];
        std::vector<float> block (512);
        const float* ptr = block.data();
        for (long long start = 0; start < 4096 + 2048; start += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const double t = double (start + i) / 48000.0;
                block[size_t (i)] = float (0.2 * std::sin (2 * kPi * fa * t) + 0.1 * std::sin (2 * kPi * fb * t));
            }
            analyser.push (&ptr, 1, 512);
        }
        ASSERT_TRUE (analyser.hasMeasured());
    }

    void publishFlat (double db)
    {
        MatchAnalyser::BandArray r;
        r.fill (std::pow (10.0, db / 10.0));
        analyser.publishResponse (r);
    }

    MatchAnalyser analyser;
};

struct AmountCase
{
    const char* name;
    double responseDb, inputDb, outputDb, expectedAmount;
};

class MatchAmountCases : public MatchAmount, public testing::WithParamInterface<AmountCase>
{
};

TEST_P (MatchAmountCases, CompensatesTheLevelChangeWithinTheRange)
{
    const auto& c = GetParam();
    publishFlat (c.responseDb);
    analyser.latchedInputDb = c.inputDb;
    analyser.latchedOutputDb = c.outputDb;
    analyser.matchOn = true;
    analyser.update();
    EXPECT_NEAR (analyser.amountDb, c.expectedAmount, 1e-9) << c.name;
    EXPECT_NEAR (analyser.gainTarget, std::pow (10.0, c.expectedAmount / 20.0), 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, MatchAmountCases,
                          testing::Values (AmountCase { "louder circuit", 6.0, 0.0, 0.0, -6.0 },
                                           AmountCase { "quieter circuit", -10.0, 0.0, 0.0, 10.0 },
                                           AmountCase { "input and output count", 3.0, 2.0, -1.5, -3.5 },
                                           AmountCase { "plus 30 dB clamps", 30.0, 0.0, 0.0, -24.0 },
                                           AmountCase { "minus 30 dB clamps", -30.0, 0.0, 0.0, 24.0 },
                                           AmountCase { "drive pushes past the range", 10.0, 12.0, 6.0, -24.0 },
                                           AmountCase { "exactly at the edge", 24.0, 0.0, 0.0, -24.0 }),
                          [] (const testing::TestParamInfo<AmountCase>& p)
                          {
                              std::string s = p.param.name;
                              for (auto& ch : s)
                                  if (!std::isalnum (static_cast<unsigned char> (ch)))
                                      ch = '_';
                              return s;
                          });

TEST_F (MatchAmount, WeightsTheResponseByTheMeasuredSpectrum)
{
    // +12 dB in band 26 only. Expected: 10 log10((Wa Pa 10^1.2 + Wb Pb) / (Wa Pa + Wb Pb)) with the
    // tone powers and weights computed here.
    MatchAnalyser::BandArray r;
    r.fill (1.0);
    r[26] = std::pow (10.0, 1.2);
    analyser.publishResponse (r);
    analyser.matchOn = true;
    analyser.update();

    const double wa = weightBySimulation (analyser.bandCentres[26]);
    const double wb = weightBySimulation (analyser.bandCentres[40]);
    const double pa = 0.02, pb = 0.005;
    const double expected = -10.0 * std::log10 ((wa * pa * std::pow (10.0, 1.2) + wb * pb) / (wa * pa + wb * pb));
    EXPECT_NEAR (analyser.amountDb, expected, 0.05);
    // Unweighted, the same spectrum would ask for about 1 dB more.
    const double unweighted = -10.0 * std::log10 ((pa * std::pow (10.0, 1.2) + pb) / (pa + pb));
    EXPECT_GT (std::abs (analyser.amountDb - unweighted), 0.5);
}

TEST_F (MatchAmount, NoEstimateGivesZero)
{
    MatchAnalyser::BandArray r {}; // a circuit whose constants have not arrived: zero response
    analyser.publishResponse (r);
    analyser.matchOn = true;
    analyser.update();
    EXPECT_EQ (analyser.amountDb, 0.0);
    EXPECT_DOUBLE_EQ (analyser.gainTarget, 1.0);

    r.fill (std::numeric_limits<double>::quiet_NaN());
    analyser.publishResponse (r);
    analyser.update();
    EXPECT_EQ (analyser.amountDb, 0.0);
}

// The audio thread can be held up in the middle of reading the response while the message
// thread publishes twice: the bank it holds never changes under it, and its next read takes the
// newest.
TEST_F (MatchAmount, PublishingNeverWritesTheBankBeingRead)
{
    MatchAnalyser::BandArray first, second, third;
    first.fill (2.0);
    second.fill (3.0);
    third.fill (4.0);
    analyser.publishResponse (first);
    const auto& held = analyser.currentResponse();
    ASSERT_EQ (held, first);

    analyser.publishResponse (second);
    analyser.publishResponse (third);
    EXPECT_EQ (held, first) << "a publish wrote the bank being read";
    EXPECT_EQ (analyser.currentResponse(), third);
    EXPECT_EQ (analyser.currentResponse(), third) << "kept while nothing newer comes";
}

TEST_F (MatchAmount, GainGlidesOverHalfASecondAndBack)
{
    publishFlat (6.0);
    analyser.matchOn = true;
    const double db = analyser.update();
    EXPECT_DOUBLE_EQ (db, 0.0); // nothing applied yet
    const double target = analyser.gainTarget;
    EXPECT_NEAR (target, std::pow (10.0, -6.0 / 20.0), 1e-12);
    ASSERT_EQ (analyser.rampCount, 24000);

    // Linear from 1 to the target, landing exactly on it at 0.5 s.
    double g = 0;
    for (int i = 1; i <= 24000; ++i)
    {
        g = analyser.advanceGain();
        if (i == 12000)
        {
            EXPECT_NEAR (g, 0.5 * (1.0 + target), 1e-9);
        }
        // Unchanged estimates must not restart the ramp.
        if (i % 512 == 0)
            analyser.update();
    }
    EXPECT_EQ (g, target);
    EXPECT_EQ (analyser.advanceGain(), target);
    EXPECT_NEAR (analyser.update(), -6.0, 1e-9);
    EXPECT_NEAR (analyser.gainDb.load(), -6.0, 1e-9);

    // MATCH off: back to unity over one ramp.
    analyser.matchOn = false;
    analyser.update();
    EXPECT_EQ (analyser.rampCount, 24000);
    for (int i = 0; i < 23999; ++i)
        g = analyser.advanceGain();
    EXPECT_LT (g, 1.0);
    EXPECT_GT (g, 0.999);
    EXPECT_EQ (analyser.advanceGain(), 1.0);
}

TEST_F (MatchAmount, ARetargetStartsFromWhereTheGainIs)
{
    publishFlat (12.0);
    analyser.matchOn = true;
    analyser.update();
    for (int i = 0; i < 6000; ++i)
        analyser.advanceGain();
    const double here = analyser.gainCurrent;
    publishFlat (-6.0);
    analyser.update();
    EXPECT_EQ (analyser.rampCount, 24000);
    EXPECT_NEAR (here + 24000 * analyser.gainStep, std::pow (10.0, 6.0 / 20.0), 1e-9);
    double previous = here;
    for (int i = 0; i < 24000; ++i)
    {
        const double g = analyser.advanceGain();
        EXPECT_GE (g, previous); // monotonic, no jump
        previous = g;
    }
}

TEST_F (MatchAmount, RestartForgetsTheMeasurementButKeepsTheGain)
{
    publishFlat (6.0);
    analyser.matchOn = true;
    analyser.update();
    for (int i = 0; i < 100; ++i)
        analyser.advanceGain();
    const double g = analyser.gainCurrent;
    analyser.resetRunningState();
    EXPECT_FALSE (analyser.hasMeasured());
    EXPECT_EQ (analyser.fillCount, 0);
    EXPECT_EQ (analyser.nextChannel, 0);
    for (double p : analyser.smoothedPower)
        EXPECT_EQ (p, MatchAnalyser::kInitialBandPower);
    EXPECT_EQ (analyser.gainCurrent, g);

    analyser.resetGainRamp();
    EXPECT_EQ (analyser.gainCurrent, 1.0);
    EXPECT_EQ (analyser.rampCount, 0);
    EXPECT_EQ (analyser.gainDb.load(), 0.0);
}

TEST (MatchInactive, DoesNothingUntilPrepared)
{
    MatchAnalyser a;
    float x[4] = { 1, 1, 1, 1 };
    const float* p = x;
    a.push (&p, 1, 4);
    a.matchOn = true;
    EXPECT_EQ (a.update(), 0.0);
    EXPECT_EQ (a.gainTarget, 1.0);
    EXPECT_EQ (a.rampCount, 0);

    // Preparing resets the measurement, the ramp and the banks.
    a.prepare (0, -1.0);
    EXPECT_EQ (a.channelCount, 1);
    EXPECT_EQ (a.frameLength, 4096);
    for (double r : a.currentResponse())
        EXPECT_EQ (r, 1.0);
    EXPECT_FALSE (a.matchOn);
    a.push (nullptr, 0, 8192); // channels beyond those given hear silence
    EXPECT_FALSE (a.hasMeasured());
}
} // namespace
