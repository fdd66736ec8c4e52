// The valve laws' inline kernels against long double: E^p for both laws' exponents and the
// soft-plus knee with its slope, over everything the laws can hand them, in units in the last
// place of the double result; and their edges (zero, subnormal, huge, infinite, NaN) as libm gives
// them.

#include "engine/ValveMath.h"
#include "engine/ValveLaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// |got - exact| in units of the last place of exact rounded to double (a normal number here).
double ulpsFrom (double got, long double exact)
{
    const double rounded = static_cast<double> (exact);
    const double ulp = std::nextafter (std::abs (rounded), kInf) - std::abs (rounded);
    return static_cast<double> (std::abs (static_cast<long double> (got) - exact) / ulp);
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

struct PowerCase
{
    const char* name;
    double (*kernel) (double) noexcept;
    double exponent;
};

void PrintTo (const PowerCase& c, std::ostream* os) { *os << c.name; }

class ValveMathPower : public testing::TestWithParam<PowerCase>
{
};

TEST_P (ValveMathPower, WithinOneUlpOverItsRange)
{
    const auto& c = GetParam();
    std::mt19937_64 rng (42);
    // The laws' E, from a few nanovolts to a few hundred volts, densely; then the kernel's whole
    // direct range, 2^-500 to 2^500; then the range's ends and the table's interval edges, where
    // the mantissa rounds up to the next power of two.
    std::vector<double> es;
    std::uniform_real_distribution<double> lawRange (-30.0, 10.0), wholeRange (-500.0, 500.0);
    for (int i = 0; i < 400000; ++i)
        es.push_back (std::exp2 (lawRange (rng)));
    for (int i = 0; i < 100000; ++i)
        es.push_back (std::exp2 (wholeRange (rng)));
    for (double edge : { 0x1p-500, 0x1.fffffffffffffp+499, 1.0, 2.0, 0x1.ff8p0, 0x1.ff7ffffffffffp0, 0x1.008p0 })
        for (double e = edge, n = 0; n < 8; ++n, e = std::nextafter (e, kInf))
            es.push_back (e);

    double worst = 0, worstAt = 0;
    for (double e : es)
    {
        const double u = ulpsFrom (c.kernel (e), std::pow (static_cast<long double> (e), (long double)c.exponent));
        if (u > worst)
            worst = u, worstAt = e;
    }
    EXPECT_LE (worst, 1.0) << "at E = " << worstAt;
    RecordProperty ("worstUlps", std::to_string (worst));
}

TEST_P (ValveMathPower, OutsideItsRangeGivesWhatLibmGives)
{
    const auto& c = GetParam();
    // Underflow to a subnormal or to zero, never NaN; overflow to infinity; NaN for negatives.
    for (double e : { 0.0, -0.0, 5e-324, 1e-310, 0x1.fffffffffffffp-501, 1e-200, 0x1p500, 1e300,
                      std::numeric_limits<double>::max(), kInf, -1.0, -kInf, kNaN })
    {
        const double ours = c.kernel (e), libm = std::pow (e, c.exponent);
        EXPECT_TRUE (sameBits (ours, libm) || (std::isnan (ours) && std::isnan (libm)))
            << "E = " << e << ": " << ours << " against " << libm;
    }
    // Nearest the laws' cut-off: E just above the direct range's bottom is tiny but positive.
    EXPECT_GT (c.kernel (0x1p-500), 0.0);
}

INSTANTIATE_TEST_SUITE_P (
    LawExponents, ValveMathPower,
    testing::Values (PowerCase { "driver", &ValveMath::driverPower, ValveMathTables::driverPower.exponent },
                     PowerCase { "output", &ValveMath::outputPower, ValveMathTables::outputPower.exponent }),
    [] (const testing::TestParamInfo<PowerCase>& p) { return std::string (p.param.name); });

TEST (ValveMathPair, LanesAreTheScalarKernelsToTheBit)
{
    // Both lanes of the two-lane kernels against the scalar ones, on random values across the
    // kernels' ranges and on their edges, in every pairing.
    std::mt19937_64 rng (3);
    std::uniform_real_distribution<double> knee (-760.0, 80.0), logE (-520.0, 520.0);
    std::vector<double> as { 0.0, -0.0, 40.0, -708.0, -709.0, kInf, -kInf, kNaN, 1e300 };
    std::vector<double> es { 1.0, 2.0, 0x1p-500, 0x1p500, 0.0, -1.0, 5e-324, kInf, kNaN, 0x1.ff8p0 };
    for (int i = 0; i < 20000; ++i)
    {
        as.push_back (knee (rng));
        es.push_back (std::exp2 (logE (rng)));
    }
    auto same = [] (double a, double b) { return sameBits (a, b) || (std::isnan (a) && std::isnan (b)); };
    for (size_t i = 0; i < as.size(); ++i)
    {
        const double a0 = as[i], a1 = as[(i * 7919 + 1) % as.size()];
        __m128d value, slope;
        ValveMath::softPlusPair (_mm_set_pd (a1, a0), value, slope);
        double v0, s0, v1, s1;
        ValveMath::softPlus (a0, v0, s0);
        ValveMath::softPlus (a1, v1, s1);
        ASSERT_TRUE (same (_mm_cvtsd_f64 (value), v0) && same (_mm_cvtsd_f64 (slope), s0)) << "a " << a0;
        ASSERT_TRUE (same (_mm_cvtsd_f64 (_mm_unpackhi_pd (value, value)), v1) &&
                     same (_mm_cvtsd_f64 (_mm_unpackhi_pd (slope, slope)), s1))
            << "a " << a1;
    }
    for (size_t i = 0; i < es.size(); ++i)
    {
        const double e0 = es[i], e1 = es[(i * 7919 + 1) % es.size()];
        const __m128d p = ValveMath::outputPowerPair (_mm_set_pd (e1, e0));
        ASSERT_TRUE (same (_mm_cvtsd_f64 (p), ValveMath::outputPower (e0))) << "E " << e0;
        ASSERT_TRUE (same (_mm_cvtsd_f64 (_mm_unpackhi_pd (p, p)), ValveMath::outputPower (e1))) << "E " << e1;
    }
}

TEST (ValveMathSoftPlus, WithinAFewUlpsOfTheExactKnee)
{
    // Deep cut-off to far above the knee; densely where the laws live (|a| below 50) and around
    // 0, where the two halves of ln (1 + e^a) = max (a, 0) + ln (1 + e^-|a|) meet.
    std::mt19937_64 rng (7);
    std::vector<double> as;
    std::uniform_real_distribution<double> deep (-708.0, 80.0), near (-50.0, 50.0), centre (-0.01, 0.01);
    for (int i = 0; i < 100000; ++i)
        as.push_back (deep (rng));
    for (int i = 0; i < 300000; ++i)
        as.push_back (near (rng));
    for (int i = 0; i < 20000; ++i)
        as.push_back (centre (rng));
    for (double a : { 0.0, -0.0, 1e-300, -1e-300, 40.0, -40.0, 37.5, -708.0 })
        as.push_back (a);

    double worstValue = 0, worstSlope = 0, valueAt = 0, slopeAt = 0;
    for (double a : as)
    {
        double value = 0, slope = 0;
        ValveMath::softPlus (a, value, slope);
        const long double e = std::exp (static_cast<long double> (a));
        const double uv = ulpsFrom (value, std::log1p (e)), us = ulpsFrom (slope, e / (1 + e));
        if (uv > worstValue)
            worstValue = uv, valueAt = a;
        if (us > worstSlope)
            worstSlope = us, slopeAt = a;
    }
    EXPECT_LE (worstValue, 2.0) << "at a = " << valueAt;
    EXPECT_LE (worstSlope, 3.0) << "at a = " << slopeAt;
    RecordProperty ("worstValueUlps", std::to_string (worstValue));
    RecordProperty ("worstSlopeUlps", std::to_string (worstSlope));
}

TEST (ValveMathSoftPlus, EdgesGiveTheLimits)
{
    struct Edge
    {
        double a, value, slope;
    };
    // Above 40, ln (1 + e^a) is a itself to the last bit; below e^a = 2^-1021 the knee is 0.
    for (const Edge& c :
         { Edge { -kInf, 0.0, 0.0 }, Edge { -1e300, 0.0, 0.0 }, Edge { -709.0, 0.0, 0.0 }, Edge { 40.5, 40.5, 1.0 },
           Edge { 1e300, 1e300, 1.0 }, Edge { kInf, kInf, 1.0 }, Edge { 0.0, 0.6931471805599453, 0.5 } })
    {
        double value = -1, slope = -1;
        ValveMath::softPlus (c.a, value, slope);
        EXPECT_TRUE (sameBits (value, c.value)) << "a " << c.a << ": " << value;
        EXPECT_TRUE (sameBits (slope, c.slope)) << "a " << c.a << ": " << slope;
    }
    double value = 0, slope = 0;
    ValveMath::softPlus (kNaN, value, slope);
    EXPECT_TRUE (std::isnan (value));
    EXPECT_TRUE (std::isnan (slope));
}
} // namespace
