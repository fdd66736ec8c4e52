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
        sum += term * term;
    }
    return sum;
}

double dotProduct (const double* a, const double* b, int n) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void fillReversed (const HalfBandFir& fir, std::array<double, HalfBandFir::kMaxBranchLength>& reversed) noexcept
{
    reversed.fill (0.0);
    for (int j = 0; j < fir.branchLength; ++j)
        reversed[static_cast<size_t> (j)] = fir.coefficients[static_cast<size_t> (fir.branchLength - 1 - j)];
}
} // namespace

HalfBandFir HalfBandFir::design (int numTaps)
{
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
    for (auto& value : h)
        value /= sum;

    HalfBandFir fir;
    fir.taps = n;
    fir.centre = (n - 1) / 2;
    fir.branchLength = (n + 1) / 2;
    fir.branchDelay = fir.branchLength / 2 - 1;
    for (int i = 0; i < fir.branchLength; ++i)
        fir.coefficients[static_cast<size_t> (i)] = h[static_cast<size_t> (2 * i)];
    return fir;
}

const HalfBandFir& HalfBandFir::long143()
{
    static const HalfBandFir fir = design (143);
    return fir;
}

const HalfBandFir& HalfBandFir::short79()
{
    static const HalfBandFir fir = design (79);
    return fir;
}

//==============================================================================
void HalfBandInterpolator::bind (const HalfBandFir& design) noexcept
{
    fir = &design;
    fillReversed (design, reversed);
    reset();
}

void HalfBandInterpolator::reset() noexcept
{
    ring.fill (0.0);
    index = 0;
}

void HalfBandInterpolator::push (double x) noexcept
{
    const int length = fir->branchLength;
    ring[static_cast<size_t> (index)] = x;
    ring[static_cast<size_t> (index + length)] = x;
    index = index + 1 == length ? 0 : index + 1;
}

void HalfBandInterpolator::process (double x, double& first, double& second) noexcept
{
    const int length = fir->branchLength;
    const int n = index;
    ring[static_cast<size_t> (n)] = x;
    ring[static_cast<size_t> (n + length)] = x;

    // ring[n + 1 .. n + L] holds the newest L inputs, oldest first, so the reversed coefficients
    // line up: sum over i of c(i) * input(n - i).
    first = 2.0 * dotProduct (reversed.data(), ring.data() + n + 1, length);
    second = ring[static_cast<size_t> (n + length - fir->branchDelay)];

    index = n + 1 == length ? 0 : n + 1;
}

//==============================================================================
void HalfBandDecimator::bind (const HalfBandFir& design) noexcept
{
    fir = &design;
    fillReversed (design, reversed);
    reset();
}

void HalfBandDecimator::reset() noexcept
{
    ringA.fill (0.0);
    ringB.fill (0.0);
    index = 0;
}

double HalfBandDecimator::process (double first, double second) noexcept
{
    const int length = fir->branchLength;
    const int n = index;
    ringA[static_cast<size_t> (n)] = first;
    ringA[static_cast<size_t> (n + length)] = first;
    ringB[static_cast<size_t> (n)] = second;

    int tap = n - fir->branchDelay - 1;
    if (tap < 0)
        tap += length;
    const double y =
        dotProduct (reversed.data(), ringA.data() + n + 1, length) + 0.5 * ringB[static_cast<size_t> (tap)];

    index = n + 1 == length ? 0 : n + 1;
    return y;
}

//==============================================================================
int HalfBandOversampler::factorForRate (double hostRate) noexcept
{
    if (hostRate >= 176000.0)
        return 1;
    if (hostRate >= 88000.0)
        return 2;
    return 4;
}

int HalfBandOversampler::latencySamples (int factor) noexcept
{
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
    double a1, a2;
    up1.process (x, a1, a2);
    if (factor == 4)
    {
        up2.push (a1);
        up2.push (a2);
    }
}
