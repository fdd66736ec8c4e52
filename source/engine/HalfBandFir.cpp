/*
 * Designs Kaiser-windowed half-band lowpass filters and runs them as two-branch polyphase stages
 * that double or halve the rate, chained into a 1x, 2x or 4x oversampler. In the ideal response
 * every tap an even distance from the centre is zero except the centre itself. Only the other
 * branch's coefficients are therefore stored, and the centre branch is used as a delayed copy of
 * the signal. The oversampler binds the 143-tap design to the host-to-2x stage and the 79-tap
 * design to the 2x-to-4x stage.
 */
#include "engine/HalfBandFir.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 9.0; // about 90 dB of stop-band rejection

// Modified Bessel function of the first kind, order 0; 32 terms are far past convergence for
// arguments up to the window's beta.
double besselI0 (double y)
{
    double sum = 0.0;
    double term = 1.0; // (y/2)^k / k!
    for (int k = 0; k < 32; ++k)
    {
        if (k > 0)
            term *= (y / 2.0) / static_cast<double> (k);
        // Sums the squares of (y/2)^k/k!, the power series of I0(y).
        sum += term * term;
    }
    return sum;
}

} // namespace

HalfBandFir HalfBandFir::design (int numTaps)
{
    // numTaps % 4 == 3 makes the centre (n−1)/2 odd, so the even indices hold the odd offsets that
    // carry the response: 143 taps give centre 71 and 72 such taps.
    assert (numTaps % 4 == 3 && numTaps <= 2 * kMaxBranchLength - 1);

    const int n = numTaps;
    std::vector<double> h (static_cast<size_t> (n));
    const double i0Beta = besselI0 (kKaiserBeta);
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double v = 2.0 * k / (n - 1) - 1.0;
        const double w = besselI0 (kKaiserBeta * std::sqrt (std::max (0.0, 1.0 - v * v))) / i0Beta;
        const int m = k - (n - 1) / 2;
        const double ideal = m == 0 ? 0.5 : std::sin (kPi * m / 2.0) / (kPi * m);
        h[static_cast<size_t> (k)] = w * ideal;
        sum += h[static_cast<size_t> (k)];
    }
    // Scaled to a DC gain of 1.
    for (auto& value : h)
        value /= sum;

    HalfBandFir fir;
    fir.taps = n;
    fir.centre = (n - 1) / 2;
    fir.branchLength = (n + 1) / 2;
    // For 143 taps: branchLength 72, branchDelay 35; for 79: 40 and 19.
    fir.branchDelay = fir.branchLength / 2 - 1;
    for (int i = 0; i < fir.branchLength; ++i)
        fir.coefficients[static_cast<size_t> (i)] = h[static_cast<size_t> (2 * i)];
    return fir;
}

const HalfBandFir& HalfBandFir::long143()
{
    // Built on the first call and kept for the program's life, so bound stages can hold a pointer
    // to it.
    static const HalfBandFir fir = design (kLongTaps);
    return fir;
}

const HalfBandFir& HalfBandFir::short79()
{
    static const HalfBandFir fir = design (kShortTaps);
    return fir;
}

//==============================================================================
void HalfBandInterpolator::bind (const HalfBandFir& design) noexcept
{
    assert (design.branchLength % 8 == 0);
    fir = &design;
    reset();
}

void HalfBandInterpolator::reset() noexcept
{
    ring.fill (0.0);
    backward.fill (0.0);
    index = 0;
}

void HalfBandInterpolator::push (double x) noexcept
{
    const int length = fir->branchLength;
    HalfBandFir::storeNewest (ring.data(), backward.data(), index, length, x);
    index = index + 1 == length ? 0 : index + 1;
}

void HalfBandInterpolator::process (double x, double& first, double& second) noexcept
{
    const int length = fir->branchLength;
    // The two stock lengths run a version with the length fixed at compile time; any other length
    // takes the general loop below.
    if (length == HalfBandFir::kLongBranch)
        return processFixed<HalfBandFir::kLongBranch> (x, first, second);
    if (length == HalfBandFir::kShortBranch)
        return processFixed<HalfBandFir::kShortBranch> (x, first, second);

    const int n = index;
    HalfBandFir::storeNewest (ring.data(), backward.data(), n, length, x);
    // Doubled to make up for the gain that doubling the rate costs; the second output comes from
    // the centre branch, a delayed copy of the input read without multiplying.
    first = 2.0 * HalfBandFir::newestSum (fir->coefficients.data(), ring.data(), backward.data(), n, length);
    second = ring[static_cast<size_t> (n + length - fir->branchDelay)];
    index = n + 1 == length ? 0 : n + 1;
}

//==============================================================================
void HalfBandDecimator::bind (const HalfBandFir& design) noexcept
{
    assert (design.branchLength % 8 == 0);
    fir = &design;
    reset();
}

void HalfBandDecimator::reset() noexcept
{
    ringA.fill (0.0);
    backwardA.fill (0.0);
    ringB.fill (0.0);
    index = 0;
}

double HalfBandDecimator::process (double first, double second) noexcept
{
    const int length = fir->branchLength;
    if (length == HalfBandFir::kLongBranch)
        return processFixed<HalfBandFir::kLongBranch> (first, second);
    if (length == HalfBandFir::kShortBranch)
        return processFixed<HalfBandFir::kShortBranch> (first, second);

    const int n = index;
    HalfBandFir::storeNewest (ringA.data(), backwardA.data(), n, length, first);
    ringB[static_cast<size_t> (n)] = second;
    // The centre branch's input, branchDelay + 1 pairs back and wrapped into the ring, weighted by
    // 0.5.
    int tap = n - fir->branchDelay - 1;
    if (tap < 0)
        tap += length;
    const double y = HalfBandFir::newestSum (fir->coefficients.data(), ringA.data(), backwardA.data(), n, length) +
                     0.5 * ringB[static_cast<size_t> (tap)];
    index = n + 1 == length ? 0 : n + 1;
    return y;
}

// Updates the histories as process() does but computes no output, for samples whose output is not
// needed.
void HalfBandDecimator::push (double first, double second) noexcept
{
    const int length = fir->branchLength;
    const int n = index;
    HalfBandFir::storeNewest (ringA.data(), backwardA.data(), n, length, first);
    ringB[static_cast<size_t> (n)] = second;
    index = n + 1 == length ? 0 : n + 1;
}

//==============================================================================
int HalfBandOversampler::factorForRate (double hostRate) noexcept
{
    // 44.1 and 48 kHz run at 4x, 88.2 and 96 kHz at 2x, 176.4 kHz and up at 1x.
    if (hostRate >= 176000.0)
        return 1;
    if (hostRate >= 88000.0)
        return 2;
    return 4;
}

int HalfBandOversampler::latencySamples (int factor) noexcept
{
    // At 2x the two 143-tap filters each delay 71 samples at 2x, 35.5 host samples each, 71 in
    // all. At 4x the two 79-tap filters add 39 samples at 4x each, 19.5 host samples in all, and
    // 90.5 rounds up to 91.
    if (factor == 2)
        return 71;
    if (factor == 4)
        return 91;
    return 0;
}

void HalfBandOversampler::prepare (int newFactor)
{
    factor = (newFactor == 2 || newFactor == 4) ? newFactor : 1;
    const auto& longFir = HalfBandFir::long143();
    const auto& shortFir = HalfBandFir::short79();
    up1.bind (longFir);
    down1.bind (longFir);
    up2.bind (shortFir);
    down2.bind (shortFir);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    up1.reset();
    up2.reset();
    down2.reset();
    down1.reset();
    previous3 = 0.0;
    previous4 = 0.0;
}

void HalfBandOversampler::primeInput (double x) noexcept
{
    if (factor == 1)
        return;
    // Fills the up-sampling histories with x without producing high-rate samples; at 4x the first
    // stage's pair goes into the second stage.
    double a1, a2;
    up1.process (x, a1, a2);
    if (factor == 4)
    {
        up2.push (a1);
        up2.push (a2);
    }
}

void HalfBandOversampler::upsample (double x, double* highRate) noexcept
{
    if (factor == 2)
    {
        up1.process (x, highRate[0], highRate[1]);
        return;
    }
    if (factor == 4)
    {
        double a1, a2;
        up1.process (x, a1, a2);
        up2.process (a1, highRate[0], highRate[1]);
        up2.process (a2, highRate[2], highRate[3]);
        return;
    }
    highRate[0] = x;
}

void HalfBandOversampler::pushModelOutputs (const double* highRate, bool middleNeeded) noexcept
{
    if (factor == 2)
    {
        down1.push (highRate[0], highRate[1]);
        return;
    }
    if (factor != 4)
        return;
    // Each pair the second stage halves straddles a host sample: the previous call's last two
    // samples with this call's first two. Only when the middle is needed does down1 receive the 2x
    // results; otherwise the histories move on without them.
    if (middleNeeded)
    {
        const double z1 = down2.process (previous3, previous4);
        const double z2 = down2.process (highRate[0], highRate[1]);
        down1.push (z1, z2);
    }
    else
    {
        down2.push (previous3, previous4);
        down2.push (highRate[0], highRate[1]);
    }
    previous3 = highRate[2];
    previous4 = highRate[3];
}

int HalfBandOversampler::middleMemory() const noexcept { return factor == 1 ? 0 : down1.getDesign()->branchLength; }

int HalfBandOversampler::outputMemory() const noexcept
{
    // The host stage holds one input pair per host sample, its branch length of them; at 4x each
    // of those pairs is the middle stage's output over its own branch length of pairs behind it,
    // two per host sample. (This counts a sample or two more than the windows strictly reach.)
    if (factor == 2)
        return middleMemory();
    // At 4x: 72 + 40 / 2 = 92 host samples; at 2x, 72.
    if (factor == 4)
        return middleMemory() + down2.getDesign()->branchLength / 2;
    return 0;
}
