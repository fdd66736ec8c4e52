#include "engine/HalfBandFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Test-only reference: the full N-tap Kaiser half-band written out directly (no polyphase split),
// with I0 from its power series summed until it no longer changes.
std::vector<double> referenceHalfBand (int n)
{
    auto i0 = [] (double y)
    {
        long double sum = 1.0L, term = 1.0L;
        for (int k = 1; k < 200; ++k)
        {
            term *= (y * y / 4.0L) / (static_cast<long double> (k) * k);
            sum += term;
        }
        return static_cast<double> (sum);
    };
    std::vector<double> h (static_cast<size_t> (n));
    double total = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double v = 2.0 * k / (n - 1) - 1.0;
        const int m = k - (n - 1) / 2;
        const double ideal = m == 0 ? 0.5 : std::sin (M_PI * m / 2.0) / (M_PI * m);
        h[static_cast<size_t> (k)] = i0 (9.0 * std::sqrt (1.0 - v * v)) / i0 (9.0) * ideal;
        total += h[static_cast<size_t> (k)];
    }
    for (auto& x : h)
        x /= total;
    // The stages use exactly one half on the centre tap in place of the normalised value.
    h[static_cast<size_t> ((n - 1) / 2)] = 0.5;
    return h;
}

std::vector<double> convolve (const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += h[k] * x[n - k];
    return y;
}

std::vector<double> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> x (n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}
} // namespace

TEST (HalfBandDesign, MatchesDirectKaiserDesign)
{
    for (int taps : {143, 79})
    {
        const auto fir = HalfBandFir::design (taps);
        const auto h = referenceHalfBand (taps);
        EXPECT_EQ (fir.centre, (taps - 1) / 2);
        EXPECT_EQ (fir.branchLength, (taps + 1) / 2);
        EXPECT_EQ (fir.branchDelay, fir.branchLength / 2 - 1);
        for (int i = 0; i < fir.branchLength; ++i)
            EXPECT_NEAR (fir.coefficients[static_cast<size_t> (i)], h[static_cast<size_t> (2 * i)], 1e-14) << taps;
        // The odd side taps of a half-band are zero, which is what lets the stages skip them.
        for (int k = 1; k < taps; k += 2)
        {
            if (k != fir.centre)
            {
                EXPECT_NEAR (h[static_cast<size_t> (k)], 0.0, 1e-15);
            }
        }
    }
}

TEST (HalfBandStages, InterpolatorAndDecimatorEqualDirectConvolution)
{
    for (int taps : {143, 79})
    {
        const auto& fir = taps == 143 ? HalfBandFir::long143() : HalfBandFir::short79();
        const auto h = referenceHalfBand (taps);
        const auto x = noise (400, 7u);

        // Interpolation: zero-stuff, filter, gain 2. The stage's first output is the filtered sample
        // on the input's own position, the second the one between it and the next.
        std::vector<double> stuffed (2 * x.size(), 0.0);
        for (size_t n = 0; n < x.size(); ++n)
            stuffed[2 * n] = 2.0 * x[n];
        const auto direct = convolve (stuffed, h);

        HalfBandInterpolator up;
        up.bind (fir);
        for (size_t n = 0; n < x.size(); ++n)
        {
            double first, second;
            up.process (x[n], first, second);
            EXPECT_NEAR (first, direct[2 * n], 1e-12) << taps << " n=" << n;
            EXPECT_NEAR (second, direct[2 * n + 1], 1e-12) << taps << " n=" << n;
        }

        // Decimation: filter at the high rate, keep one sample in two.
        const auto hi = noise (800, 11u);
        const auto filtered = convolve (hi, h);
        HalfBandDecimator down;
        down.bind (fir);
        for (size_t n = 0; n < hi.size() / 2; ++n)
        {
            const double y = down.process (hi[2 * n], hi[2 * n + 1]);
            EXPECT_NEAR (y, filtered[2 * n], 1e-12) << taps << " n=" << n;
        }
    }
}

// The folded sum written plainly: over the newest L samples (age 0 the newest), four running sums
// by tap index mod 4, each adding c(j) * (oldest-first sample j + newest-first sample j), closed as
// (s0 + s2) + (s1 + s3). The stages keep exactly this order whatever registers they use, so
// they must agree with it bit for bit.
double plainFoldedSum (const HalfBandFir& fir, const std::vector<double>& newestFirst)
{
    const auto length = static_cast<size_t> (fir.branchLength);
    double s[4] = { 0.0, 0.0, 0.0, 0.0 };
    for (size_t j = 0; j < length / 2; ++j)
        s[j % 4] += fir.coefficients[j] * (newestFirst[length - 1 - j] + newestFirst[j]);
    return (s[0] + s[2]) + (s[1] + s[3]);
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

TEST (HalfBandStages, EqualThePlainFoldedSumBitForBit)
{
    // The two designs the chains run, and one more that takes the general (not unrolled) road.
    static const HalfBandFir other = HalfBandFir::design (47);
    for (const HalfBandFir* fir : { &HalfBandFir::long143(), &HalfBandFir::short79(), &other })
    {
        const auto length = static_cast<size_t> (fir->branchLength);
        const auto delay = static_cast<size_t> (fir->branchDelay);
        // Wide magnitudes so the sums round differently in every order; past several ring wraps.
        auto x = noise (700, 5u);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = std::ldexp (x[n], static_cast<int> (n * 7 % 41) - 20);

        HalfBandInterpolator up;
        up.bind (*fir);
        std::vector<double> history (length, 0.0); // newest first
        for (size_t n = 0; n < x.size(); ++n)
        {
            history.insert (history.begin(), x[n]);
            history.pop_back();
            double first, second;
            up.process (x[n], first, second);
            ASSERT_TRUE (sameBits (first, 2.0 * plainFoldedSum (*fir, history))) << fir->taps << " n=" << n;
            ASSERT_TRUE (sameBits (second, history[delay])) << fir->taps << " n=" << n;
        }

        HalfBandDecimator down;
        down.bind (*fir);
        std::vector<double> firsts (length, 0.0), seconds (length, 0.0);
        for (size_t n = 0; n + 1 < x.size(); n += 2)
        {
            firsts.insert (firsts.begin(), x[n]);
            firsts.pop_back();
            seconds.insert (seconds.begin(), x[n + 1]);
            seconds.pop_back();
            const double y = down.process (x[n], x[n + 1]);
            const double expected = plainFoldedSum (*fir, firsts) + 0.5 * seconds[delay + 1];
            ASSERT_TRUE (sameBits (y, expected)) << fir->taps << " n=" << n;
        }
    }
}

TEST (HalfBandOversampler, FactorThresholds)
{
    struct Case
    {
        double rate;
        int factor;
        int latency;
    };
    const Case cases[] = {{22050.0, 4, 91}, {44100.0, 4, 91},   {48000.0, 4, 91}, {87999.0, 4, 91}, {88000.0, 2, 71},
                          {96000.0, 2, 71}, {175999.99, 2, 71}, {176000.0, 1, 0}, {192000.0, 1, 0}, {384000.0, 1, 0}};
    for (const auto& c : cases)
    {
        const int factor = HalfBandOversampler::factorForRate (c.rate);
        EXPECT_EQ (factor, c.factor) << c.rate;
        EXPECT_EQ (HalfBandOversampler::latencySamples (factor), c.latency) << c.rate;
    }
}

TEST (HalfBandOversampler, WireChainIsLinearPhaseWithItsLatency)
{
    for (int factor : {1, 2, 4})
    {
        HalfBandOversampler chain;
        chain.prepare (factor);
        const int latency = HalfBandOversampler::latencySamples (factor);

        std::vector<double> impulse (400, 0.0);
        for (size_t n = 0; n < impulse.size(); ++n)
            impulse[n] = chain.process (n == 0 ? 1.0 : 0.0, [] (double s) { return s; });

        double sum = 0.0;
        size_t peak = 0;
        for (size_t n = 0; n < impulse.size(); ++n)
        {
            sum += impulse[n];
            if (std::abs (impulse[n]) > std::abs (impulse[peak]))
                peak = n;
        }
        EXPECT_EQ (static_cast<int> (peak), latency) << factor;
        // Unit gain at DC, but for the centre tap being exactly one half rather than normalised.
        EXPECT_NEAR (sum, 1.0, 1e-5) << factor;
        for (int k = 1; k <= latency; ++k)
            EXPECT_NEAR (impulse[static_cast<size_t> (latency + k)], impulse[static_cast<size_t> (latency - k)], 1e-15)
                << "symmetric about the latency, factor " << factor << " k=" << k;
    }
}

TEST (HalfBandOversampler, PassesTheAudioBandAndStepsTheModelInTimeOrder)
{
    HalfBandOversampler chain;
    chain.prepare (4);
    // A model that counts its steps sees four per host sample.
    int steps = 0;
    for (int n = 0; n < 10; ++n)
        chain.process (0.0,
                       [&] (double s)
                       {
                           ++steps;
                           return s;
                       });
    EXPECT_EQ (steps, 40);

    // 20 kHz at 44.1 kHz comes through within 0.01 dB.
    chain.reset();
    const double w = 2.0 * M_PI * 20000.0 / 44100.0;
    double peak = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        const double y = chain.process (std::sin (w * n), [] (double s) { return s; });
        if (n > 1000)
            peak = std::max (peak, std::abs (y));
    }
    EXPECT_NEAR (20.0 * std::log10 (peak), 0.0, 0.01);
}

TEST (HalfBandOversampler, CopiesRunIndependently)
{
    HalfBandOversampler a;
    a.prepare (4);
    for (int n = 0; n < 50; ++n)
        a.process (std::sin (0.1 * n), [] (double s) { return s; });
    HalfBandOversampler b = a;
    for (int n = 50; n < 150; ++n)
    {
        const double ya = a.process (std::sin (0.1 * n), [] (double s) { return s; });
        const double yb = b.process (std::sin (0.1 * n), [] (double s) { return s; });
        ASSERT_EQ (ya, yb);
    }
}
