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
    // For a > 0, ln (1 + e^a) = a + ln (1 + e^-a) < a + e^-a, and e^-a is below the reciprocal
    // of any partial sum of e^a's series. The relative margin of 1e-12 covers the rounding of
    // the knee's exp and log (a few units in the last place) and of this bound many times over.
    if (!(a > 0.0))
        return false;
    const double series = 1.0 + a * (1.0 + a * (1.0 / 2 + a * (1.0 / 6 + a * (1.0 / 24 + a * (1.0 / 120 + a / 720)))));
    const double kneeAbove = tOverSoftness * (a + 1.0 / series) * (1.0 + 1e-12);
    return lin > kneeAbove;
}

ValveLaws::DriverResult ValveLaws::driver (double u, double plate, double screen) noexcept
{
    DriverResult r;
    const double s = std::max (screen, 0.0);
    const double tRaw = std::max (plate, 0.0) * kPerDriverPlateDivisor + s;
    const double t = std::max (0.0, tRaw);
    const double dtdp = (plate > 0.0 && tRaw > 0.0) ? kPerDriverPlateDivisor : 0.0;
    // Plate and screen only: this division runs beside u's path to the knee.
    const double perT1 = 1.0 / (t + 1.0);
    const double lin = t * kPerDriverLinearDivisor + u;
    const double a = kDriverSoftness * (u * perT1 + kDriverSoftOffset);
    const double tOverSoftness = t * kPerDriverSoftness;

    double e = lin, de = 1.0, dedt = kPerDriverLinearDivisor;
    if (!linearAboveKnee (lin, tOverSoftness, a))
    {
        double sp = 0.0, sig = 0.0;
        ValveMath::softPlus (a, sp, sig);
        const double soft = tOverSoftness * sp;
        if (lin < soft)
        {
            e = soft;
            const double tSig = t * sig * perT1;
            de = tSig;
            dedt = sp * kPerDriverSoftness - tSig * u * perT1;
        }
    }
    if (e <= 0.0 || s <= 0.0)
        return r;

    // The screen's factor s / (s + 40) and the plate's share 1 - (0.227 + 0.073 / (1 + (s / 25)^2))
    // over one common denominator: one division, beside the power.
    const double q = s * kPerDriverShareKnee;
    const double q1 = 1.0 + q * q;
    const double perScreen = 1.0 / ((s + kDriverScreenKnee) * q1);
    const double screenFactor = s * q1 * perScreen;
    const double plateShare = ((1.0 - kDriverShareFloor) * q1 - kDriverShareRise) * (s + kDriverScreenKnee) * perScreen;
    const double perE = 1.0 / std::max (e, kSmallestPower);

    const double ik = ValveMath::driverPower (e) * kPerDriverPerveanceDivisor * screenFactor;
    const double dikde = kDriverExponent * ik * perE;
    r.cathode = ik;
    r.plate = ik * plateShare;
    r.dPlate = dikde * de * plateShare;
    r.dPlateDp = dikde * dedt * dtdp * plateShare;
    return r;
}

void ValveLaws::outputPair (double uA, double plateA, double scaleA, double uB, double plateB, double scaleB,
                            double screen, OutputResult& a, OutputResult& b) noexcept
{
    OutputLane la, lb;
    la.begin (uA, plateA, screen, scaleA);
    lb.begin (uB, plateB, screen, scaleB);

    // The output valves idle near cut-off, on the knee: the bound that spares the drivers their knee
    // almost never holds here, so both knees are always evaluated. The two valves' steps are
    // independent of each other and inline, so the processor overlaps them.
    double spA = 0.0, sigA = 0.0, spB = 0.0, sigB = 0.0;
    ValveMath::softPlus (la.a, spA, sigA);
    ValveMath::softPlus (lb.a, spB, sigB);
    la.choose (spA, sigA);
    lb.choose (spB, sigB);

    // A valve whose E is not positive carries no current and skips its power.
    const bool liveA = la.e > 0.0, liveB = lb.e > 0.0;
    const double perEA = liveA ? 1.0 / std::max (la.e, kSmallestPower) : 0.0;
    const double perEB = liveB ? 1.0 / std::max (lb.e, kSmallestPower) : 0.0;
    a = la.finish (liveA ? ValveMath::outputPower (la.e) : 0.0, perEA);
    b = lb.finish (liveB ? ValveMath::outputPower (lb.e) : 0.0, perEB);
}
