#include "ValveLaws.h"

#include "ValveMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Drivers (input valve and phase inverter). The divisors' reciprocals are written out: each is
// one rounding of an exact ratio, below the laws' own rounding.
constexpr double kDriverPlateDivisor = 104.44444444444446;
constexpr double kDriverLinearDivisor = 82.28395061728395;
constexpr double kDriverSoftness = 536.6666666666666;
constexpr double kDriverSoftOffset = 0.012153038259564892;
constexpr double kDriverExponent = ValveLaws::kDriverExponent;
constexpr double kDriverPerveanceDivisor = 0.3304998047337476;
constexpr double kDriverScreenKnee = 40.0;  // V, where the screen's factor s / (s + 40) is a half
constexpr double kDriverShareKnee = 25.0;   // V, the screen share's knee
constexpr double kDriverShareFloor = 0.227; // screen share at high screen voltages
constexpr double kDriverShareRise = 0.073;  // its rise towards a low screen voltage
constexpr double kPerDriverPlateDivisor = 1.0 / kDriverPlateDivisor;
constexpr double kPerDriverLinearDivisor = 1.0 / kDriverLinearDivisor;
constexpr double kPerDriverSoftness = 1.0 / kDriverSoftness;
constexpr double kPerDriverPerveanceDivisor = 1.0 / kDriverPerveanceDivisor;
constexpr double kPerDriverShareKnee = 1.0 / kDriverShareKnee;
// The knee's bound: from a = 8 on, e^-a stays below 3.36e-4 (e^-8 = 3.3546e-4).
constexpr double kKneeFarA = 8.0;
constexpr double kKneeFarTail = 3.36e-4;

// Output valves.
constexpr double kOutputGridOffset = 3.1481481481481484;
constexpr double kOutputPlateDivisor = 30.0;
constexpr double kOutputLinearDivisor = 8.674897119341564;
constexpr double kOutputSoftness = 48.364197530864196;
constexpr double kOutputSoftOffset = 0.11527514231499052;
constexpr double kOutputExponent = 1.651557004484469;
constexpr double kOutputPerveanceDivisor = 1.7207566718764604;
constexpr double kPlateKneeA = 0.5034490908127898;
constexpr double kPlateKneeB = 0.028551961252563852;
constexpr double kPlateKneeSlope = 0.08589934592000005;
constexpr double kPlateLimitExponent = 1.5393899156018092;
constexpr double kPlateLimitDivisor = 1.7910533390621943;
constexpr double kMinPlateVolts = 0.1;
constexpr double kSmoothMinOrder = 14.0;
constexpr double kPerOutputPlateDivisor = 1.0 / kOutputPlateDivisor;
constexpr double kPerOutputLinearDivisor = 1.0 / kOutputLinearDivisor;
constexpr double kPerOutputSoftness = 1.0 / kOutputSoftness;
constexpr double kPerOutputPerveanceDivisor = 1.0 / kOutputPerveanceDivisor;
// Far below the plate-voltage limit b (ia / b <= 0.05) the smooth minimum is ia itself.
constexpr double kPlateLimitUnseenShare = 0.05;
constexpr double kPlateLimitUnseenScale = kPlateLimitUnseenShare / kPlateLimitDivisor;

// The slopes take E^p / E as E^p times 1 / E. A knee far below cut-off can leave E subnormal, where
// 1 / E overflows while E^p is 0; there E^(p - 1) is 0 as well, and 1 / max (E, this) keeps it so.
constexpr double kSmallestPower = std::numeric_limits<double>::min();

static_assert (ValveMathTables::driverPower.exponent == kDriverExponent);
static_assert (ValveMathTables::outputPower.exponent == kOutputExponent);

// One output valve's law in three steps: the knee's operands, the choice of branch, the currents.
// What depends only on the plate and screen (1 / (t + 1), the plate knee's 1 / q and the limit's
// square root) is taken in begin, where its divisions overlap the grid's path through the knee.
struct OutputLane
{
    double scale = 1;
    bool plateLive = false;
    double pp = 0, t = 0, dtdp = 0, dtds = 0, perT1 = 0, uu = 0, lin = 0, a = 0;
    double perQ = 0, ppRoot = 0;
    double e = 0, dedu = 0, dedt = 0;

    void begin (double u, double plate, double screen, double mismatch) noexcept
    {
        scale = mismatch;
        plateLive = plate > kMinPlateVolts;
        pp = plateLive ? plate : kMinPlateVolts;
        const double tRaw = pp * kPerOutputPlateDivisor + screen;
        t = std::max (0.0, tRaw);
        dtdp = (tRaw > 0.0 && plateLive) ? kPerOutputPlateDivisor : 0.0;
        dtds = tRaw > 0.0 ? 1.0 : 0.0;
        perT1 = 1.0 / (t + 1.0);
        perQ = 1.0 / (1.0 + kPlateKneeSlope * pp);
        ppRoot = std::sqrt (pp);
        uu = u + kOutputGridOffset;
        lin = t * kPerOutputLinearDivisor + uu;
        a = kOutputSoftness * (uu * perT1 + kOutputSoftOffset);
    }

    void takeLinear() noexcept
    {
        e = lin;
        dedu = 1.0;
        dedt = kPerOutputLinearDivisor;
    }

    void choose (double sp, double sig) noexcept
    {
        const double tOverSoftness = t * kPerOutputSoftness;
        const double soft = tOverSoftness * sp;
        if (lin >= soft)
        {
            takeLinear();
            return;
        }
        e = soft;
        const double tSig = t * sig * perT1;
        dedu = tSig;
        dedt = sp * kPerOutputSoftness - tSig * uu * perT1;
    }

    // From the cathode current's power of E to the plate current's smooth limit.
    ValveLaws::OutputResult finish (double ePower, double perE) const noexcept
    {
        ValveLaws::OutputResult r;
        if (e <= 0.0)
            return r;

        const double i0 = ePower * kPerOutputPerveanceDivisor;
        const double di0de = kOutputExponent * i0 * perE;
        const double di0du = di0de * dedu;
        const double di0dt = di0de * dedt;
        const double di0dp = di0dt * dtdp;
        const double di0ds = di0dt * dtds;

        const double knee = 1.0 - kPlateKneeA * perQ - kPlateKneeB;
        const double ia = i0 * knee;
        const double dadu = di0du * knee;
        const double dadp = di0dp * knee + (plateLive ? i0 * (kPlateKneeA * kPlateKneeSlope) * (perQ * perQ) : 0.0);
        double ip = 0.0, dipdu = 0.0, dipdp = 0.0, dipds = 0.0;
        // Far below the plate-voltage limit the smooth minimum is ia itself: with ia / b <= 0.05,
        // (ia / b)^14 < 1e-18 leaves Ip = ia to the last bit and the limit's own slope below 1e-17 of
        // ia's. pp^1.5 / divisor bounds b from below for pp >= 1, so the power is skipped there.
        if (ia > 0.0 && pp >= 1.0 && ia <= kPlateLimitUnseenScale * pp * ppRoot)
        {
            ip = ia;
            dipdu = dadu;
            dipdp = dadp;
            dipds = di0ds * knee;
        }
        else if (const double b = std::pow (pp, kPlateLimitExponent) / kPlateLimitDivisor; ia > 0.0 && b > 0.0)
        {
            // The limit is reached only with a plate pulled far down; libm's pow serves this rare branch.
            const double dbdp = plateLive ? kPlateLimitExponent * b / pp : 0.0;
            // Smooth minimum (ia^-14 + b^-14)^(-1/14), written as m (1 + r^14)^(-1/14) with ratio = m / M.
            // Its partials are dIp/dia = (Ip / ia)^15 and dIp/db = (Ip / b)^15; with g = Ip / m,
            // g^14 = 1 / (1 + r^14), so both follow without further powers.
            const bool aIsMin = ia <= b;
            const double m = aIsMin ? ia : b;
            const double ratio = m / (aIsMin ? b : ia);
            const double r2 = ratio * ratio;
            const double r4 = r2 * r2;
            const double r14 = r4 * r4 * r4 * r2;
            const double g = std::pow (1.0 + r14, -1.0 / kSmoothMinOrder);
            ip = m * g;
            const double gPow15 = g / (1.0 + r14);          // (Ip / m)^15
            const double otherPow15 = gPow15 * r14 * ratio; // (Ip / M)^15
            const double ka = aIsMin ? gPow15 : otherPow15;
            const double kb = aIsMin ? otherPow15 : gPow15;
            dipdu = ka * dadu;
            dipdp = ka * dadp + kb * dbdp;
            dipds = ka * di0ds * knee;
        }

        r.cathode = scale * i0;
        r.plate = scale * ip;
        r.dCathodeDu = scale * di0du;
        r.dCathodeDp = scale * di0dp;
        r.dPlateDu = scale * dipdu;
        r.dPlateDp = scale * dipdp;
        r.dCathodeDs = scale * di0ds;
        r.dPlateDs = scale * dipds;
        return r;
    }
};
} // namespace

bool ValveLaws::linearAboveKnee (double lin, double tOverSoftness, double a) noexcept
{
    // For a > 0, ln (1 + e^a) = a + ln (1 + e^-a) < a + e^-a. The relative margin of 1e-12 covers
    // the rounding of the knee's exp and log (a few units in the last place) and of this bound many
    // times over. Where a is at least kKneeFarA (the drivers' usual case: a near 10 at idle) e^-a is
    // below the constant kKneeFarTail, a tighter bound there than the series below and without its
    // division; nearer zero, e^-a is below the reciprocal of any partial sum of e^a's series.
    if (a >= kKneeFarA)
        return lin > tOverSoftness * (a + kKneeFarTail) * (1.0 + 1e-12);
    if (!(a > 0.0))
        return false;
    const double series = 1.0 + a * (1.0 + a * (1.0 / 2 + a * (1.0 / 6 + a * (1.0 / 24 + a * (1.0 / 120 + a / 720)))));
    const double kneeAbove = tOverSoftness * (a + 1.0 / series) * (1.0 + 1e-12);
    return lin > kneeAbove;
}

void ValveLaws::driverPoint (double plate, double screen, DriverPoint& p) noexcept
{
    const double s = std::max (screen, 0.0);
    const double tRaw = std::max (plate, 0.0) * kPerDriverPlateDivisor + s;
    p.screen = s;
    p.t = std::max (0.0, tRaw);
    p.dtdp = (plate > 0.0 && tRaw > 0.0) ? kPerDriverPlateDivisor : 0.0;
    p.perT1 = 1.0 / (p.t + 1.0);
    p.linearPart = p.t * kPerDriverLinearDivisor;
    p.tOverSoftness = p.t * kPerDriverSoftness;
    // The screen's factor s / (s + 40) and the plate's share 1 - (0.227 + 0.073 / (1 + (s / 25)^2))
    // over one common denominator: one division.
    const double q = s * kPerDriverShareKnee;
    const double q1 = 1.0 + q * q;
    const double perScreen = 1.0 / ((s + kDriverScreenKnee) * q1);
    p.screenFactor = s * q1 * perScreen;
    p.plateShare = ((1.0 - kDriverShareFloor) * q1 - kDriverShareRise) * (s + kDriverScreenKnee) * perScreen;
}

ValveLaws::DriverResult ValveLaws::driver (double u, double plate, double screen) noexcept
{
    DriverPoint p;
    driverPoint (plate, screen, p);
    return driver (u, p);
}

ValveLaws::DriverResult ValveLaws::driver (double u, const DriverPoint& p) noexcept
{
    DriverResult r;
    // A screen at or below zero draws no current at any grid voltage.
    if (p.screen <= 0.0)
        return r;
    const double t = p.t, perT1 = p.perT1;
    const double lin = p.linearPart + u;
    const double a = kDriverSoftness * (u * perT1 + kDriverSoftOffset);

    double e = lin, de = 1.0, dedt = kPerDriverLinearDivisor;
    if (!linearAboveKnee (lin, p.tOverSoftness, a))
    {
        double sp = 0.0, sig = 0.0;
        ValveMath::softPlus (a, sp, sig);
        const double soft = p.tOverSoftness * sp;
        if (lin < soft)
        {
            e = soft;
            const double tSig = t * sig * perT1;
            de = tSig;
            dedt = sp * kPerDriverSoftness - tSig * u * perT1;
        }
    }
    if (e <= 0.0)
        return r;

    const double perE = 1.0 / std::max (e, kSmallestPower);
    const double ik = ValveMath::driverPower (e) * kPerDriverPerveanceDivisor * p.screenFactor;
    const double dikde = kDriverExponent * ik * perE;
    r.cathode = ik;
    r.plate = ik * p.plateShare;
    r.dPlate = dikde * de * p.plateShare;
    r.dPlateDp = dikde * dedt * p.dtdp * p.plateShare;
    return r;
}

ValveLaws::OutputResult ValveLaws::output (double u, double plate, double scale, double screen) noexcept
{
    OutputLane l;
    l.begin (u, plate, screen, scale);
    double sp = 0.0, sig = 0.0;
    ValveMath::softPlus (l.a, sp, sig);
    l.choose (sp, sig);
    // A valve whose E is not positive carries no current and skips its power.
    const bool live = l.e > 0.0;
    const double perE = live ? 1.0 / std::max (l.e, kSmallestPower) : 0.0;
    return l.finish (live ? ValveMath::outputPower (l.e) : 0.0, perE);
}

namespace
{
__m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

void store (__m128d v, double& laneA, double& laneB) noexcept
{
    _mm_storel_pd (&laneA, v);
    _mm_storeh_pd (&laneB, v);
}
} // namespace

// The two valves in the two lanes of SSE2 registers: output's steps, operation for operation, with
// branches turned into lane masks (both sides are computed, the mask picks one), so each valve's
// result is output's to the bit. A valve near its plate limit (or with a current too small to
// compare) sends the pair through output itself.
void ValveLaws::outputPair (double uA, double plateA, double scaleA, double uB, double plateB, double scaleB,
                            double screen, OutputResult& a, OutputResult& b) noexcept
{
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0);
    const __m128d u = _mm_set_pd (uB, uA), plate = _mm_set_pd (plateB, plateA);

    const __m128d plateLive = _mm_cmpgt_pd (plate, _mm_set1_pd (kMinPlateVolts));
    const __m128d pp = select (plateLive, plate, _mm_set1_pd (kMinPlateVolts));
    const __m128d tRaw = _mm_add_pd (_mm_mul_pd (pp, _mm_set1_pd (kPerOutputPlateDivisor)), _mm_set1_pd (screen));
    const __m128d t = _mm_max_pd (tRaw, zero); // NaN gives 0, as std::max (0.0, NaN) does
    const __m128d tPositive = _mm_cmpgt_pd (tRaw, zero);
    const __m128d dtdp = _mm_and_pd (_mm_and_pd (tPositive, plateLive), _mm_set1_pd (kPerOutputPlateDivisor));
    const __m128d dtds = _mm_and_pd (tPositive, one);
    const __m128d perT1 = _mm_div_pd (one, _mm_add_pd (t, one));
    const __m128d perQ = _mm_div_pd (one, _mm_add_pd (one, _mm_mul_pd (_mm_set1_pd (kPlateKneeSlope), pp)));
    const __m128d ppRoot = _mm_sqrt_pd (pp);
    const __m128d uu = _mm_add_pd (u, _mm_set1_pd (kOutputGridOffset));
    const __m128d lin = _mm_add_pd (_mm_mul_pd (t, _mm_set1_pd (kPerOutputLinearDivisor)), uu);
    const __m128d knee = _mm_mul_pd (_mm_set1_pd (kOutputSoftness),
                                     _mm_add_pd (_mm_mul_pd (uu, perT1), _mm_set1_pd (kOutputSoftOffset)));

    // The output valves idle near cut-off, on the knee: the bound that spares the drivers their knee
    // almost never holds here, so both knees are always evaluated.
    __m128d sp, sig;
    ValveMath::softPlusPair (knee, sp, sig);
    const __m128d soft = _mm_mul_pd (_mm_mul_pd (t, _mm_set1_pd (kPerOutputSoftness)), sp);
    const __m128d onLine = _mm_cmpge_pd (lin, soft);
    const __m128d tSig = _mm_mul_pd (_mm_mul_pd (t, sig), perT1);
    const __m128d e = select (onLine, lin, soft);
    const __m128d dedu = select (onLine, one, tSig);
    const __m128d dedt = select (
        onLine, _mm_set1_pd (kPerOutputLinearDivisor),
        _mm_sub_pd (_mm_mul_pd (sp, _mm_set1_pd (kPerOutputSoftness)), _mm_mul_pd (_mm_mul_pd (tSig, uu), perT1)));

    const __m128d live = _mm_cmpgt_pd (e, zero);
    const __m128d counted = _mm_cmpnle_pd (e, zero); // what output does not cut short (NaN included)
    const __m128d perE = _mm_and_pd (live, _mm_div_pd (one, _mm_max_pd (e, _mm_set1_pd (kSmallestPower))));
    const __m128d ePower = _mm_and_pd (live, ValveMath::outputPowerPair (select (live, e, one)));

    const __m128d i0 = _mm_mul_pd (ePower, _mm_set1_pd (kPerOutputPerveanceDivisor));
    const __m128d di0de = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (kOutputExponent), i0), perE);
    const __m128d di0du = _mm_mul_pd (di0de, dedu);
    const __m128d di0dt = _mm_mul_pd (di0de, dedt);
    const __m128d di0dp = _mm_mul_pd (di0dt, dtdp);
    const __m128d di0ds = _mm_mul_pd (di0dt, dtds);
    const __m128d plateKnee =
        _mm_sub_pd (_mm_sub_pd (one, _mm_mul_pd (_mm_set1_pd (kPlateKneeA), perQ)), _mm_set1_pd (kPlateKneeB));
    const __m128d ia = _mm_mul_pd (i0, plateKnee);
    const __m128d dadu = _mm_mul_pd (di0du, plateKnee);
    const __m128d dadp =
        _mm_add_pd (_mm_mul_pd (di0dp, plateKnee),
                    _mm_and_pd (plateLive, _mm_mul_pd (_mm_mul_pd (i0, _mm_set1_pd (kPlateKneeA * kPlateKneeSlope)),
                                                       _mm_mul_pd (perQ, perQ))));

    const __m128d farBelowLimit =
        _mm_and_pd (_mm_and_pd (_mm_cmpgt_pd (ia, zero), _mm_cmpge_pd (pp, one)),
                    _mm_cmple_pd (ia, _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (kPlateLimitUnseenScale), pp), ppRoot)));
    if (_mm_movemask_pd (_mm_andnot_pd (farBelowLimit, counted)) != 0)
    {
        a = output (uA, plateA, scaleA, screen);
        b = output (uB, plateB, scaleB, screen);
        return;
    }

    const __m128d scale = _mm_set_pd (scaleB, scaleA);
    auto scaled = [&] (__m128d v) { return _mm_and_pd (counted, _mm_mul_pd (scale, v)); };
    store (scaled (i0), a.cathode, b.cathode);
    store (scaled (ia), a.plate, b.plate);
    store (scaled (di0du), a.dCathodeDu, b.dCathodeDu);
    store (scaled (di0dp), a.dCathodeDp, b.dCathodeDp);
    store (scaled (dadu), a.dPlateDu, b.dPlateDu);
    store (scaled (dadp), a.dPlateDp, b.dPlateDp);
    store (scaled (di0ds), a.dCathodeDs, b.dCathodeDs);
    store (scaled (_mm_mul_pd (di0ds, plateKnee)), a.dPlateDs, b.dPlateDs);
}
