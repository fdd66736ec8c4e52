#include "ValveLaws.h"

#include <algorithm>
#include <cmath>

namespace
{
// Drivers (input valve and phase inverter).
constexpr double kDriverPlateDivisor = 104.44444444444446;
constexpr double kDriverLinearDivisor = 82.28395061728395;
constexpr double kDriverSoftness = 536.6666666666666;
constexpr double kDriverSoftOffset = 0.012153038259564892;
constexpr double kDriverExponent = ValveLaws::kDriverExponent;
constexpr double kDriverPerveanceDivisor = 0.3304998047337476;
constexpr double kDriverScreenKnee = 40.0;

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

// Above this the knee's ln (1 + e^a) is a itself to double precision (e^-40 < 2^-57), and e^a
// would only grow towards overflow.
constexpr double kSoftPlusLinearAbove = 40.0;

// ln (1 + e^a) and its slope, the logistic of a.
void softPlus (double a, double& value, double& slope) noexcept
{
    if (a > kSoftPlusLinearAbove)
    {
        value = a;
        slope = 1.0;
        return;
    }
    const double e = std::exp (a);
    value = std::log (1.0 + e);
    slope = e / (1.0 + e);
}

// One output valve's law in three steps: the knee's operands, the choice of branch, the currents.
struct OutputLane
{
    double scale = 1;
    bool plateLive = false;
    double pp = 0, t = 0, dtdp = 0, dtds = 0, uu = 0, lin = 0, a = 0;
    double e = 0, dedu = 0, dedt = 0;

    void begin (double u, double plate, double screen, double mismatch) noexcept
    {
        scale = mismatch;
        plateLive = plate > kMinPlateVolts;
        pp = plateLive ? plate : kMinPlateVolts;
        const double tRaw = pp / kOutputPlateDivisor + screen;
        t = std::max (0.0, tRaw);
        dtdp = (tRaw > 0.0 && plateLive) ? 1.0 / kOutputPlateDivisor : 0.0;
        dtds = tRaw > 0.0 ? 1.0 : 0.0;
        uu = u + kOutputGridOffset;
        lin = t / kOutputLinearDivisor + uu;
        a = kOutputSoftness * (uu / (t + 1.0) + kOutputSoftOffset);
    }

    void takeLinear() noexcept
    {
        e = lin;
        dedu = 1.0;
        dedt = 1.0 / kOutputLinearDivisor;
    }

    void choose (double sp, double sig) noexcept
    {
        const double soft = (t / kOutputSoftness) * sp;
        if (lin >= soft)
        {
            takeLinear();
            return;
        }
        e = soft;
        dedu = t / (t + 1.0) * sig;
        dedt = sp / kOutputSoftness - t * sig * uu / ((t + 1.0) * (t + 1.0));
    }

    // From the cathode current's power of E to the plate current's smooth limit.
    ValveLaws::OutputResult finish (double ePower) const noexcept
    {
        ValveLaws::OutputResult r;
        if (e <= 0.0)
            return r;

        const double i0 = ePower / kOutputPerveanceDivisor;
        const double di0de = kOutputExponent * i0 / e;
        const double di0du = di0de * dedu;
        const double di0dp = di0de * dedt * dtdp;
        const double di0ds = di0de * dedt * dtds;

        const double q = 1.0 + kPlateKneeSlope * pp;
        const double knee = 1.0 - kPlateKneeA / q - kPlateKneeB;
        const double ia = i0 * knee;
        const double dadu = di0du * knee;
        const double dadp = di0dp * knee + (plateLive ? i0 * kPlateKneeA * kPlateKneeSlope / (q * q) : 0.0);
        double ip = 0.0, dipdu = 0.0, dipdp = 0.0, dipds = 0.0;
        // Far below the plate-voltage limit the smooth minimum is ia itself: with ia / b <= 0.05,
        // (ia / b)^14 < 1e-18 leaves Ip = ia to the last bit and the limit's own slope below 1e-17 of
        // ia's. pp^1.5 / divisor bounds b from below for pp >= 1, so the power is skipped there.
        if (ia > 0.0 && pp >= 1.0 && ia <= 0.05 * pp * std::sqrt (pp) / kPlateLimitDivisor)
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
    const double tRaw = std::max (plate, 0.0) / kDriverPlateDivisor + s;
    const double t = std::max (0.0, tRaw);
    const double dtdp = (plate > 0.0 && tRaw > 0.0) ? 1.0 / kDriverPlateDivisor : 0.0;
    const double lin = t / kDriverLinearDivisor + u;
    const double a = kDriverSoftness * (u / (t + 1.0) + kDriverSoftOffset);

    double e = lin, de = 1.0, dedt = 1.0 / kDriverLinearDivisor;
    if (!linearAboveKnee (lin, t / kDriverSoftness, a))
    {
        double sp = 0.0, sig = 0.0;
        softPlus (a, sp, sig);
        const double soft = (t / kDriverSoftness) * sp;
        if (lin < soft)
        {
            e = soft;
            de = t / (t + 1.0) * sig;
            dedt = sp / kDriverSoftness - t * sig * u / ((t + 1.0) * (t + 1.0));
        }
    }
    if (e <= 0.0 || s <= 0.0)
        return r;

    const double screenFactor = s / (s + kDriverScreenKnee);
    const double ik = std::pow (e, kDriverExponent) / kDriverPerveanceDivisor * screenFactor;
    const double dik = kDriverExponent * ik / e * de;
    const double q = s / 25.0;
    const double share = 0.227 + 0.073 / (1.0 + q * q);
    r.cathode = ik;
    r.plate = ik * (1.0 - share);
    r.dPlate = dik * (1.0 - share);
    r.dPlateDp = kDriverExponent * ik / e * dedt * dtdp * (1.0 - share);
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
    // independent of each other, so the processor overlaps their libm calls.
    double spA = 0.0, sigA = 0.0, spB = 0.0, sigB = 0.0;
    softPlus (la.a, spA, sigA);
    softPlus (lb.a, spB, sigB);
    la.choose (spA, sigA);
    lb.choose (spB, sigB);

    // A valve whose E is not positive carries no current and skips its power.
    a = la.finish (la.e > 0.0 ? std::pow (la.e, kOutputExponent) : 0.0);
    b = lb.finish (lb.e > 0.0 ? std::pow (lb.e, kOutputExponent) : 0.0);
}
