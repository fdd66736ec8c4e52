#pragma once

#include "ValveMathTables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

/*
    The valve laws' transcendental maths, inline: E^p for the two laws' fixed exponents and the
    soft-plus knee ln (1 + e^a) with its slope. The power solver calls these in one chain of
    dependent steps about a dozen times per evaluation, so each kernel is short in latency as well
    as in instructions: table-driven range reductions (ln c for c = 1 + i / 128, 2^(j / 128)) leave
    short polynomials, written with their independent products side by side.

    Plain SSE2 double arithmetic, no fused multiply-add, no run-time dispatch: the same bits on
    every x86-64 machine. The tables are exact formulas rounded once (ValveMathTables.h).

    Accuracy (against long double; ValveMathTest measures it): E^p within 1 ulp from 2^-500 to
    2^500; outside that range, and for zero, infinities, NaN and negative E, libm's pow answers.
    The knee within 2 ulps (also relative to a value near e^a for a far below zero, where
    ln (1 + e^a) computed literally loses every digit), its slope within 1 ulp. Below a = -708
    (e^a under 2^-1021) the knee and its slope are 0; an infinite a gives the limits, NaN gives NaN.
*/
class ValveMath
{
public:
    // E^p for the drivers' and the output valves' exponents (ValveLaws' kDriverExponent and
    // kOutputExponent; ValveMathTables holds them as tables).
    static double driverPower (double e) noexcept { return power (ValveMathTables::driverPower, e); }
    static double outputPower (double e) noexcept { return power (ValveMathTables::outputPower, e); }

    // ln (1 + e^a) and its slope e^a / (1 + e^a).
    static void softPlus (double a, double& value, double& slope) noexcept
    {
        // ln (1 + e^a) = max (a, 0) + ln (1 + e^-|a|): the exponential never overflows, and for a
        // far below zero the logarithm of 1 + x keeps x's digits (x itself goes straight into the
        // table's first interval, whose centre is 1).
        const double z = -std::abs (a);
        const double x = z < kExpFloor ? 0.0 : expNonPositive (z);
        const double w = 1.0 + x; // (1, 2]
        // The slope, 1 / (1 + e^-a) or e^a / (1 + e^a), is one division that overlaps the logarithm.
        slope = (a >= 0.0 ? 1.0 : x) / w;

        // 0..128; NaN's bits would index beyond the table.
        const std::uint64_t wi = ((toBits (w) - kOneBits) + kHalfStep) >> kStepShift;
        const std::uint64_t i = wi < kLastEntry ? wi : kLastEntry;
        const double c = fromBits (kOneBits + (i << kStepShift));
        // (1 - c) is exact; x within 1/256 of c - 1 adds with an error far below the result's ulp.
        const double r = ((1.0 - c) + x) * ValveMathTables::inverseC[i];
        const double r2 = r * r;
        const double r4 = r2 * r2;
        const double tail = r2 * (kLog2 + r * kLog3) + r4 * ((kLog4 + r * kLog5) + r2 * (kLog6 + r * kLog7));
        const auto& lc = ValveMathTables::logC[i];
        const double log1p = lc.hi + ((r + lc.lo) + tail);

        value = (a > 0.0 ? a : 0.0) + log1p;
    }

    // The same kernels for two values at once in the two lanes of an SSE2 register (the output
    // pair's valves): the same operations in the same order, so each lane's result is the scalar
    // kernel's to the bit. The tables are read lane by lane.
    static void softPlusPair (__m128d a, __m128d& value, __m128d& slope) noexcept
    {
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d z = _mm_or_pd (a, _mm_set1_pd (-0.0));
        const __m128d x = _mm_andnot_pd (_mm_cmplt_pd (z, _mm_set1_pd (kExpFloor)), expNonPositivePair (z));
        const __m128d w = _mm_add_pd (one, x);
        slope = _mm_div_pd (select (_mm_cmpge_pd (a, _mm_setzero_pd()), one, x), w);

        // For w in (1, 2] the index is at most 128; a NaN lane reads entry 128 and stays NaN.
        const __m128i wi =
            _mm_srli_epi64 (_mm_add_epi64 (_mm_sub_epi64 (_mm_castpd_si128 (w), _mm_set1_epi64x (kOneBits)),
                                           _mm_set1_epi64x (kHalfStep)),
                            kStepShift);
        const std::uint64_t i0 = clampedEntry (lane0 (wi)), i1 = clampedEntry (lane1 (wi));
        const __m128d c =
            _mm_castsi128_pd (_mm_add_epi64 (_mm_set1_epi64x (kOneBits), _mm_slli_epi64 (wi, kStepShift)));
        const __m128d inverseC = gather (ValveMathTables::inverseC[i0], ValveMathTables::inverseC[i1]);
        const __m128d r = _mm_mul_pd (_mm_add_pd (_mm_sub_pd (one, c), x), inverseC);
        const __m128d r2 = _mm_mul_pd (r, r);
        const __m128d r4 = _mm_mul_pd (r2, r2);
        const __m128d tail = _mm_add_pd (
            _mm_mul_pd (r2, _mm_add_pd (_mm_set1_pd (kLog2), _mm_mul_pd (r, _mm_set1_pd (kLog3)))),
            _mm_mul_pd (r4, _mm_add_pd (_mm_add_pd (_mm_set1_pd (kLog4), _mm_mul_pd (r, _mm_set1_pd (kLog5))),
                                        _mm_mul_pd (r2, _mm_add_pd (_mm_set1_pd (kLog6),
                                                                    _mm_mul_pd (r, _mm_set1_pd (kLog7)))))));
        __m128d lcHi, lcLo;
        gatherPairs (ValveMathTables::logC[i0], ValveMathTables::logC[i1], lcHi, lcLo);
        const __m128d log1p = _mm_add_pd (lcHi, _mm_add_pd (_mm_add_pd (r, lcLo), tail));
        value = _mm_add_pd (_mm_and_pd (_mm_cmpgt_pd (a, _mm_setzero_pd()), a), log1p);
    }

    static __m128d outputPowerPair (__m128d e) noexcept { return powerPair (ValveMathTables::outputPower, e); }

private:
    static std::uint64_t lane0 (__m128i v) noexcept { return static_cast<std::uint64_t> (_mm_cvtsi128_si64 (v)); }
    static std::uint64_t lane1 (__m128i v) noexcept
    {
        return static_cast<std::uint64_t> (_mm_cvtsi128_si64 (_mm_unpackhi_epi64 (v, v)));
    }
    static std::uint64_t clampedEntry (std::uint64_t i) noexcept { return i < kLastEntry ? i : kLastEntry; }
    static __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
    }
    static __m128d gather (const double& lane0Value, const double& lane1Value) noexcept
    {
        return _mm_loadh_pd (_mm_load_sd (&lane0Value), &lane1Value);
    }
    static void gatherPairs (const ValveMathTables::Pair& p0, const ValveMathTables::Pair& p1, __m128d& hi,
                             __m128d& lo) noexcept
    {
        const __m128d a = _mm_loadu_pd (&p0.hi), b = _mm_loadu_pd (&p1.hi);
        hi = _mm_unpacklo_pd (a, b);
        lo = _mm_unpackhi_pd (a, b);
    }

    // exp2Scale for both lanes of shifted's bits.
    static __m128d exp2ScalePair (__m128i nBits, __m128d& tail) noexcept
    {
        __m128d hi;
        gatherPairs (ValveMathTables::exp2[lane0 (nBits) & (kExpSteps - 1)],
                     ValveMathTables::exp2[lane1 (nBits) & (kExpSteps - 1)], hi, tail);
        return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (hi), _mm_slli_epi64 (_mm_srli_epi64 (nBits, 7), 52)));
    }

    static __m128d expNonPositivePair (__m128d z) noexcept
    {
        const __m128d shift = _mm_set1_pd (kRoundingShift);
        const __m128d shifted = _mm_add_pd (_mm_mul_pd (z, _mm_set1_pd (ValveMathTables::stepsPerLn2)), shift);
        const __m128d n = _mm_sub_pd (shifted, shift);
        const __m128d rr = _mm_sub_pd (_mm_sub_pd (z, _mm_mul_pd (n, _mm_set1_pd (ValveMathTables::ln2Step.hi))),
                                       _mm_mul_pd (n, _mm_set1_pd (ValveMathTables::ln2Step.lo)));
        __m128d tail;
        const __m128d s = exp2ScalePair (_mm_castpd_si128 (shifted), tail);
        const __m128d rr2 = _mm_mul_pd (rr, rr);
        const __m128d p = _mm_add_pd (
            _mm_add_pd (rr, tail),
            _mm_mul_pd (rr2, _mm_add_pd (_mm_add_pd (_mm_set1_pd (kExp2), _mm_mul_pd (rr, _mm_set1_pd (kExp3))),
                                         _mm_mul_pd (rr2, _mm_add_pd (_mm_set1_pd (kExp4),
                                                                      _mm_mul_pd (rr, _mm_set1_pd (kExp5)))))));
        return _mm_add_pd (s, _mm_mul_pd (s, p));
    }

    static __m128d powerPair (const ValveMathTables::PowerTable& t, __m128d e) noexcept
    {
        const __m128i bits = _mm_castpd_si128 (e);
        const std::uint64_t bits0 = lane0 (bits), bits1 = lane1 (bits);
        // Either lane outside the direct range: both the scalar way (libm for that lane).
        if (__builtin_expect (bits0 - kPowerLowBits >= kPowerSpan || bits1 - kPowerLowBits >= kPowerSpan, 0))
            return _mm_set_pd (power (t, fromBits (bits1)), power (t, fromBits (bits0)));

        const __m128i oneBits = _mm_set1_epi64x (kOneBits);
        const __m128i mantissa = _mm_and_si128 (bits, _mm_set1_epi64x (kMantissaMask));
        const __m128i iv = _mm_srli_epi64 (_mm_add_epi64 (mantissa, _mm_set1_epi64x (kHalfStep)), kStepShift);
        const std::uint64_t i0 = ((bits0 & kMantissaMask) + kHalfStep) >> kStepShift;
        const std::uint64_t i1 = ((bits1 & kMantissaMask) + kHalfStep) >> kStepShift;
        const __m128d m = _mm_castsi128_pd (_mm_or_si128 (mantissa, oneBits));
        const __m128d c = _mm_castsi128_pd (_mm_add_epi64 (oneBits, _mm_slli_epi64 (iv, kStepShift)));
        // The biased exponent as the low bits of 2^52 + it, then less 2^52 + 1023: exact.
        const __m128d k = _mm_sub_pd (
            _mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_set1_epi64x (kExponentMagicBits))),
            _mm_set1_pd (kExponentMagic));
        __m128d lcHi, lcLo;
        gatherPairs (t.logC[i0], t.logC[i1], lcHi, lcLo);

        const __m128d r =
            _mm_mul_pd (_mm_sub_pd (m, c), gather (ValveMathTables::inverseC[i0], ValveMathTables::inverseC[i1]));
        const __m128d high = _mm_add_pd (_mm_mul_pd (k, _mm_set1_pd (t.ln2.hi)), lcHi);
        const __m128d shift = _mm_set1_pd (kRoundingShift);
        const __m128d shifted = _mm_add_pd (_mm_mul_pd (high, _mm_set1_pd (ValveMathTables::stepsPerLn2)), shift);
        const __m128d n = _mm_sub_pd (shifted, shift);
        const __m128d reduced = _mm_sub_pd (high, _mm_mul_pd (n, _mm_set1_pd (ValveMathTables::ln2Step.hi)));

        const double p = t.exponent;
        const __m128d r2 = _mm_mul_pd (r, r);
        const __m128d r4 = _mm_mul_pd (r2, r2);
        const __m128d series = _mm_add_pd (
            _mm_mul_pd (r2, _mm_add_pd (_mm_set1_pd (p * kLog2), _mm_mul_pd (r, _mm_set1_pd (p * kLog3)))),
            _mm_mul_pd (r4, _mm_add_pd (_mm_add_pd (_mm_set1_pd (p * kLog4), _mm_mul_pd (r, _mm_set1_pd (p * kLog5))),
                                        _mm_mul_pd (r2, _mm_set1_pd (p * kLog6)))));
        const __m128d low = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (k, _mm_set1_pd (t.ln2.lo)), lcLo),
                                        _mm_mul_pd (n, _mm_set1_pd (ValveMathTables::ln2Step.lo)));
        const __m128d rr = _mm_add_pd (_mm_add_pd (reduced, _mm_mul_pd (_mm_set1_pd (p), r)), _mm_add_pd (series, low));

        __m128d tail;
        const __m128d s = exp2ScalePair (_mm_castpd_si128 (shifted), tail);
        const __m128d rr2 = _mm_mul_pd (rr, rr);
        const __m128d rr4 = _mm_mul_pd (rr2, rr2);
        const __m128d q = _mm_add_pd (
            _mm_add_pd (rr, tail),
            _mm_add_pd (
                _mm_mul_pd (rr2, _mm_add_pd (_mm_set1_pd (kExp2), _mm_mul_pd (rr, _mm_set1_pd (kExp3)))),
                _mm_mul_pd (rr4, _mm_add_pd (_mm_add_pd (_mm_set1_pd (kExp4), _mm_mul_pd (rr, _mm_set1_pd (kExp5))),
                                             _mm_mul_pd (rr2, _mm_set1_pd (kExp6))))));
        return _mm_add_pd (s, _mm_mul_pd (s, q));
    }

    static std::uint64_t toBits (double x) noexcept
    {
        std::uint64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }
    static double fromBits (std::uint64_t b) noexcept
    {
        double x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }

    static constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;
    static constexpr std::uint64_t kMantissaMask = (1ull << 52) - 1;
    // A mantissa rounded to 7 bits: the table's step of 1/128.
    static constexpr int kStepShift = 45;
    static constexpr std::uint64_t kHalfStep = 1ull << (kStepShift - 1);
    static constexpr std::uint64_t kLastEntry = 128;                           // c = 2
    static constexpr std::uint64_t kExponentMagicBits = 0x4330000000000000ull; // 2^52
    static constexpr double kExponentMagic = 0x1p52 + 1023.0;

    // The powers' direct range, 2^-500 <= E < 2^500: |ln E^p| stays below 614, so exp's
    // reduction index fits 17 bits and its scale stays normal. Outside it (and for zero,
    // negatives, infinities and NaN) libm answers.
    static constexpr std::uint64_t kPowerLowBits = (1023ull - 500) << 52;
    static constexpr std::uint64_t kPowerSpan = 1000ull << 52;

    // Adding 1.5 * 2^52 rounds a double below 2^51 in magnitude to an integer held in the low bits.
    static constexpr double kRoundingShift = 0x1.8p52;
    static constexpr int kExpSteps = 128;
    // e^z for z below this is under 2^-1021: treated as 0 (ln (1 + e^z) rounds to 0 far earlier).
    static constexpr double kExpFloor = -708.0;

    // ln (1 + r) - r = r^2 (-1/2 + r/3 - r^2/4 + ...): through r^7, |r| <= 1/256 leaves a
    // relative error below 3e-18 of r.
    static constexpr double kLog2 = -1.0 / 2, kLog3 = 1.0 / 3, kLog4 = -1.0 / 4, kLog5 = 1.0 / 5;
    static constexpr double kLog6 = -1.0 / 6, kLog7 = 1.0 / 7;
    static constexpr double kExp2 = 1.0 / 2, kExp3 = 1.0 / 6, kExp4 = 1.0 / 24, kExp5 = 1.0 / 120;
    static constexpr double kExp6 = 1.0 / 720;

    // 2^(n / 128) for the n that z + kRoundingShift holds in its low bits, as a scale s and the
    // table entry's relative rounding error.
    static double exp2Scale (std::uint64_t nBits, double& tail) noexcept
    {
        const auto& t = ValveMathTables::exp2[nBits & (kExpSteps - 1)];
        tail = t.lo;
        // (nBits >> 7) is the shift's constant (a multiple of 2^44, gone after << 52) plus
        // floor (n / 128): the power of two added to the entry's exponent.
        return fromBits (toBits (t.hi) + ((nBits >> 7) << 52));
    }

    // e^z for -708 <= z <= 0 (and NaN in, NaN out).
    static double expNonPositive (double z) noexcept
    {
        const double shifted = z * ValveMathTables::stepsPerLn2 + kRoundingShift;
        const double n = shifted - kRoundingShift;
        // z - n ln2/128 with the high part exact (Sterbenz; n ln2hi/128 exact on its grid).
        const double rr = (z - n * ValveMathTables::ln2Step.hi) - n * ValveMathTables::ln2Step.lo;
        double tail;
        const double s = exp2Scale (toBits (shifted), tail);
        // |rr| <= ln 2 / 256: the series through rr^5 errs below 6e-19.
        const double rr2 = rr * rr;
        const double p = (rr + tail) + rr2 * ((kExp2 + rr * kExp3) + rr2 * (kExp4 + rr * kExp5));
        return s + s * p;
    }

    // E^p = e^(p ln E). ln E = k ln 2 + ln c + ln (1 + r) for E = 2^k m and c = m rounded to
    // 1/128; the table holds p ln 2 and p ln c as pairs whose high parts sum exactly, and exp's
    // reduction is taken from that exact sum alone, so p ln (1 + r) and every low part enter only
    // the small reduced argument, where their rounding is far below an ulp of the result.
    static double power (const ValveMathTables::PowerTable& t, double e) noexcept
    {
        const std::uint64_t bits = toBits (e);
        if (__builtin_expect (bits - kPowerLowBits >= kPowerSpan, 0))
            return std::pow (e, t.exponent);

        const std::uint64_t i = ((bits & kMantissaMask) + kHalfStep) >> kStepShift; // 0..128
        const double m = fromBits ((bits & kMantissaMask) | kOneBits);
        const double c = fromBits (kOneBits + (i << kStepShift));
        const double k = static_cast<double> (static_cast<std::int64_t> (bits >> 52) - 1023);
        const auto& lc = t.logC[i];

        // |r| <= 1/256; m - c is exact.
        const double r = (m - c) * ValveMathTables::inverseC[i];
        const double high = k * t.ln2.hi + lc.hi; // exact: both on a grid of 2^-40, below 2^10

        const double shifted = high * ValveMathTables::stepsPerLn2 + kRoundingShift;
        const double n = shifted - kRoundingShift;
        const double reduced = high - n * ValveMathTables::ln2Step.hi; // exact, |.| <= ln 2 / 256

        // p ln (1 + r) - p r through r^6: the next term is below 3e-18.
        const double p = t.exponent;
        const double r2 = r * r;
        const double r4 = r2 * r2;
        const double series =
            r2 * (p * kLog2 + r * (p * kLog3)) + r4 * ((p * kLog4 + r * (p * kLog5)) + r2 * (p * kLog6));
        const double low = (k * t.ln2.lo + lc.lo) - n * ValveMathTables::ln2Step.lo;
        // |rr| <= ln 2 / 256 + p / 256 < 0.0098.
        const double rr = (reduced + p * r) + (series + low);

        double tail;
        const double s = exp2Scale (toBits (shifted), tail);
        // Through rr^6: the next term is below 2e-18.
        const double rr2 = rr * rr;
        const double rr4 = rr2 * rr2;
        const double q = (rr + tail) + (rr2 * (kExp2 + rr * kExp3) + rr4 * ((kExp4 + rr * kExp5) + rr2 * kExp6));
        return s + s * q;
    }
};
