#include "ValveStage.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Core: flux density from the primary's volt-seconds (V s per T: turns x area).
constexpr double kVoltSecondsPerTesla = 2.5541059213204638;
// Magnetising current in mA from H: 1000 x path length (m) / primary turns.
constexpr double kMagnetisingMilliampsPerAm = 1000.0 * 0.409786049114297 / 3200.0;
constexpr double kTableStepTesla = ValveStage::kTableTopTesla / 4096.0;
constexpr double kTableStepsPerTesla = 4096.0 / ValveStage::kTableTopTesla;
constexpr double kInverseMu0 = 795774.7154594767; // A/m per T above the table

constexpr std::array<double, ValveStage::kPlayOperators> kPlayHalfWidth { 0.04, 0.12, 0.3, 0.6 };      // T
constexpr std::array<double, ValveStage::kPlayOperators> kPlayWeight { 3.4935, 3.3195, 3.111, 13.35 }; // A/m
constexpr std::array<double, ValveStage::kPlayOperators> kPlayTripleWeight { 3.0 * 3.4935, 3.0 * 3.3195, 3.0 * 3.111,
                                                                             3.0 * 13.35 };
constexpr std::array<double, ValveStage::kPlayOperators> kPlayInverseHalfWidth { 1.0 / 0.04, 1.0 / 0.12, 1.0 / 0.3,
                                                                                 1.0 / 0.6 }; // per T

// Anhysteretic curve knots: H (A/m), B (T), dB/dH.
constexpr int kKnots = 9;
constexpr std::array<double, kKnots> kKnotH { 0, 8, 40, 79.6, 200, 400, 800, 8000, 80000 };
constexpr std::array<double, kKnots> kKnotB { 0, 0.025, 0.3, 0.75, 1.1, 1.3, 1.45, 1.58, 1.62 };
constexpr std::array<double, kKnots> kKnotSlope { 0.003125,
                                                  0.004192073170731708,
                                                  0.00973865389941835,
                                                  0.005142622051563357,
                                                  0.0015507788097659696,
                                                  0.0005744680851063827,
                                                  4.7249617412004803e-05,
                                                  1.4497161394971629e-06,
                                                  5.55555555555556e-07 };
constexpr double kSearchTopAm = 160000.0;
constexpr int kSearchHalvings = 60;

// Input valve and phase inverter (both pentode-like drivers).
constexpr double kInputBiasVolts = -0.8233280644938643;
constexpr double kFeedbackDivider = 0.0125; // fraction of the primary voltage fed back
constexpr double kDriverGridOffset = 1.3333333333333333;
constexpr double kDriverPlateLoadKOhm = 47.0;
constexpr double kGridLeakOhm = 150000.0; // next stage's grid leak behind the coupling capacitor
constexpr double kGridLeakMilliSiemens = 1000.0 / kGridLeakOhm;
constexpr double kCouplingFarad = 5e-7;

// Output pair.
constexpr double kPlateSupplyVolts = 300.0;
constexpr double kTurnsRatio = 25.0;
constexpr double kInverseTurnsRatio = 1.0 / kTurnsRatio;
constexpr double kUnloadedPrimaryOhm = 9375.0;
constexpr double kCathodeKOhm = 0.147;
constexpr double kMismatchA = 1.03;
constexpr double kMismatchB = 0.97;
constexpr double kCathodeMaxVolts = 45.0;

// Slow supplies.
constexpr double kInverterCathodeOhm = 220.0;
constexpr double kInverterCathodeFarad = 5e-5;
constexpr double kScreenSupplyVolts = 300.0;
constexpr double kScreenDropOhm = 6800.0;
constexpr double kScreenFarad = 8e-6;
constexpr double kInverterCathodeSiemens = 1.0 / kInverterCathodeOhm;
constexpr double kScreenDropSiemens = 1.0 / kScreenDropOhm;

// Solver.
constexpr double kSilenceThreshold = 1e-7;
constexpr std::int64_t kSilentCountCap = 100000;
constexpr std::int64_t kSilentSamplesBeforeParking = 2048;
constexpr double kRestVolts = 1e-4; // primary voltage window of a settled stage
constexpr double kRestTesla = 1e-5; // flux window around the stored quiescent flux
constexpr double kMaxVoltStep = 400.0;
constexpr int kNewtonEvaluationBudget = 16;
constexpr int kTrialsPerStep = 5;
// The one-dimensional search: reduced evaluations of its own, after Newton's.
constexpr int kSearchEvaluationBudget = 8;
// Inner solves of a reduced evaluation: the second grid within 10 nV, the cathode within 10 nV. The
// grid's error reaches R0 through the second output valve's transconductance (about 1 mA/V), so a
// grid left 10 uV off, as loose as R1's own tolerance, holds R0 above its tolerance of a few 1e-7 mA.
constexpr int kGridSteps = 18;
constexpr double kGridToleranceVolts = 1e-8;
constexpr int kCathodeSteps = 8;
constexpr double kCathodeToleranceVolts = 1e-8;
// Settling the second grid of a start: two steps on its own equation (a third costs more law calls
// than it saves evaluations), done once within 1 uV.
constexpr int kSettleSteps = 2;
constexpr double kSettledGridVolts = 1e-6;
// A settle that starts on the last solution's tangent takes one law step after it, and its second
// only where the tangent missed the grid's root by more than this: the inverter crossed its knee or
// cut-off since the last sample, where one step from the tangent leaves Newton too far out.
constexpr double kTangentMissVolts = 10.0;
// The grid leak's share of a plate-to-capacitor voltage that the plate load takes (V per V); the
// tangent is a start, not a residual, so a multiplication serves where the equations divide.
constexpr double kTangentLeakShare = kDriverPlateLoadKOhm * 1000.0 / kGridLeakOhm;
// The phase inverter's current is crawling down its power law when it would drop more than this
// many times the voltage the grid's line leaves for it.
constexpr double kCrawlingDropShare = 2.0;
// Newton's start. A drive step beyond 1 V moves the primary by 80 V (LOAD 0.7) to 500 V (LOAD 7.0),
// from the linear range into a rail or across both: the last solution's drive sensitivities then
// point nowhere near, and Newton starts from the recent solution nearest in drive instead (pink
// noise at -18 dBFS never steps this far). The drive of the sample before counts half: it set the
// driver plates that this sample's laws take as given.
constexpr double kDriveJumpVolts = 1.0;
constexpr double kPreviousDriveWeight = 0.5;
// Below half a volt of drive step, a miss of the drive-only prediction that repeated within 30 %
// on the sample before is added to the start.
constexpr double kSteadyDriveVolts = 0.5;
constexpr double kRepeatedMissShare = 0.3;
// A sample whose final scaled error stays above this counts as unconverged in the work counters.
constexpr double kUnconvergedError = 4.0;

inline double signOf (double v) noexcept { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

using Matrix = std::array<std::array<double, 3>, 3>;

// The Jacobian's adjugate (the transposed cofactors: times R it gives det J times J^-1 R) and one
// over its determinant, or with the cathode held those of its V, G2 block (the cathode row and
// column zero). False when the system is singular. R1 does not depend on K, so j[1][2] is zero and
// the products it would enter are left out; the determinant is the expansion along the first row
// over the cofactors the first column needs anyway. A direction is then the adjugate's product
// with R, scaled once: the one division runs beside that product instead of before it.
struct Adjugate
{
    Matrix c;
    double q = 0; // 1 / det J
};

inline bool adjugateOf (const Matrix& j, bool held, Adjugate& a) noexcept
{
    if (held)
    {
        const double det2 = j[0][0] * j[1][1] - j[0][1] * j[1][0];
        if (!(std::abs (det2) > 1e-30))
            return false;
        a.c = { { { j[1][1], -j[0][1], 0.0 }, { -j[1][0], j[0][0], 0.0 }, {} } };
        a.q = 1.0 / det2;
        return true;
    }
    const double c00 = j[1][1] * j[2][2];
    const double c10 = -(j[1][0] * j[2][2]);
    const double c20 = j[1][0] * j[2][1] - j[1][1] * j[2][0];
    const double det = j[0][0] * c00 + j[0][1] * c10 + j[0][2] * c20;
    if (!(std::abs (det) > 1e-30))
        return false;
    a.c = { { { c00, j[2][1] * j[0][2] - j[2][2] * j[0][1], -(j[0][2] * j[1][1]) },
              { c10, j[2][2] * j[0][0] - j[2][0] * j[0][2], j[0][2] * j[1][0] },
              { c20, j[2][0] * j[0][1] - j[2][1] * j[0][0], j[0][0] * j[1][1] - j[0][1] * j[1][0] } } };
    a.q = 1.0 / det;
    return true;
}

// The inverse itself, for the accepted solution's sensitivities and the slow states' step.
bool invertJacobian (const Matrix& j, bool held, Matrix& inv) noexcept
{
    Adjugate a;
    if (!adjugateOf (j, held, a))
        return false;
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            inv[r][c] = a.c[r][c] * a.q;
    return true;
}

inline std::array<double, 3> times (const Matrix& m, const std::array<double, 3>& v) noexcept
{
    return { m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
             m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2] };
}

inline double stepSize (const std::array<double, 3>& d) noexcept
{
    return std::sqrt (d[2] * d[2] + d[1] * d[1] + 0.01 * d[0] * d[0]);
}
} // namespace

ValveStage::ValveStage() noexcept = default;

void ValveStage::prepare (double sampleRate) noexcept
{
    dt = 1.0 / (sampleRate > 0.0 ? sampleRate : 48000.0);

    for (int j = 0; j < kTableSize; ++j)
    {
        const double target = j * kTableStepTesla;
        double lo = 0.0, hi = kSearchTopAm, mid = 0.0;
        for (int n = 0; n < kSearchHalvings; ++n)
        {
            mid = 0.5 * (lo + hi);
            if (anhystereticFlux (mid) < target)
                lo = mid;
            else
                hi = mid;
        }
        htab[(size_t)j] = mid;
    }

    loadQuiescentState();
    quiescentFlag = false;
}

void ValveStage::loadQuiescentState() noexcept
{
    B = kQuiescentFluxTesla;
    P.fill (2.145647644440291e-05);
    VDD = 235.2365966232601;
    S1 = 67.8305018462272;
    S2 = 66.59600107614405;
    VKD = 0.7495724339619592;
    VS = 260.6944022238118;
    EA = 119.27234368664243;
    EB = 112.9019204202045;
    VCA = 119.26003654582112;
    VCB = 112.93614549309673;
    K = 17.941857264777354;
    V = kQuiescentPrimaryVolts;
    G2 = 0.0;

    silentCount = 0;
    lastDrive = 0.0;
    sensitivitiesValid = false;
    recentCount = 0;
    recentNext = 0;
    drivePrediction = { V, G2, K };
    predictionMiss = {};
    earlierPredictionMiss = {};
    stateDrift = {};
    loadVoltageSensitivity = {};
    solvedLoadVoltage = 0.0;
    inverterTangent.valid = false;
}

double ValveStage::anhystereticFlux (double h) noexcept
{
    if (h >= kKnotH[kKnots - 1])
        return kKnotB[kKnots - 1] + kMu0 * (h - kKnotH[kKnots - 1]);

    size_t a = 0;
    while (a + 2 < (size_t)kKnots && h >= kKnotH[a + 1])
        ++a;
    const size_t b = a + 1;
    const double w = kKnotH[b] - kKnotH[a];
    const double s = (h - kKnotH[a]) / w;
    const double r = 1.0 - s;
    return (1.0 + 2.0 * s) * r * r * kKnotB[a] + s * r * r * w * kKnotSlope[a] + s * s * (3.0 - 2.0 * s) * kKnotB[b] +
           s * s * (s - 1.0) * w * kKnotSlope[b];
}

namespace
{
// The inverse curve and the field, written once for the public members and for the evaluation,
// which takes them inline: a call there would spill the evaluation's live values around it.
constexpr int kTableSize = ValveStage::kTableSize;
constexpr int kPlayOperators = ValveStage::kPlayOperators;
constexpr double kTableTopTesla = ValveStage::kTableTopTesla;
constexpr double kMu0 = ValveStage::kMu0;

[[gnu::always_inline]] inline double inverseCurve (const std::array<double, kTableSize>& htab, double absB,
                                                   double& slope) noexcept
{
    if (absB < kTableTopTesla)
    {
        // Just below the top the product can round up to the last entry: the last interval serves.
        const double position = absB * kTableStepsPerTesla;
        const auto i = std::min ((size_t)position, (size_t)kTableSize - 2);
        const double frac = position - (double)i;
        const double rise = htab[i + 1] - htab[i];
        slope = rise * kTableStepsPerTesla;
        return htab[i] + rise * frac;
    }
    slope = kInverseMu0;
    return htab[kTableSize - 1] + (absB - kTableTopTesla) / kMu0;
}

[[gnu::always_inline]] inline double fieldOf (const std::array<double, kTableSize>& htab,
                                              const std::array<double, kPlayOperators>& P, double b,
                                              double& slope) noexcept
{
    double h = signOf (b) * inverseCurve (htab, std::abs (b), slope);
    // The play operators two at a time in SSE2 lanes, each lane with the scalar operations of one
    // operator (min and max in the operand order of std::min / std::max, so NaN goes the same way);
    // their terms are then added one by one in the operators' order, so the sums round as before.
    // An operator dragged along by B contributes no slope: its lane's slope term is masked to +0.
    alignas (16) std::array<double, kPlayOperators> fieldTerm {}, slopeTerm {};
    const __m128d vb = _mm_set1_pd (b);
    const __m128d three = _mm_set1_pd (3.0), one = _mm_set1_pd (1.0);
    for (size_t i = 0; i < (size_t)kPlayOperators; i += 2)
    {
        const __m128d w = _mm_loadu_pd (&kPlayHalfWidth[i]);
        const __m128d c = _mm_loadu_pd (&kPlayWeight[i]);
        const __m128d c3 = _mm_loadu_pd (&kPlayTripleWeight[i]);
        const __m128d inverseW = _mm_loadu_pd (&kPlayInverseHalfWidth[i]);
        const __m128d state = _mm_loadu_pd (&P[i]);
        const __m128d below = _mm_sub_pd (vb, w), above = _mm_add_pd (vb, w);
        const __m128d p = _mm_min_pd (_mm_max_pd (below, state), above);
        const __m128d z = _mm_mul_pd (_mm_sub_pd (vb, p), inverseW);
        const __m128d zz = _mm_mul_pd (z, z);
        _mm_store_pd (&fieldTerm[i], _mm_mul_pd (_mm_mul_pd (c, z), _mm_sub_pd (three, zz)));
        const __m128d inside = _mm_and_pd (_mm_cmpgt_pd (state, below), _mm_cmplt_pd (state, above));
        _mm_store_pd (&slopeTerm[i], _mm_and_pd (inside, _mm_mul_pd (_mm_mul_pd (c3, _mm_sub_pd (one, zz)), inverseW)));
    }
    for (size_t i = 0; i < (size_t)kPlayOperators; ++i)
    {
        h += fieldTerm[i];
        slope += slopeTerm[i];
    }
    return h;
}
} // namespace

double ValveStage::inverseMagnetisation (double absB, double& slope) const noexcept
{
    return inverseCurve (htab, absB, slope);
}

double ValveStage::coreField (double b, double& slope) const noexcept { return fieldOf (htab, P, b, slope); }

void ValveStage::refreshDriverPoint (DriverMemo& memo, double plate, double screen) noexcept
{
    ValveLaws::driverPoint (plate, screen, memo.point);
    memo.plate = plate;
    memo.screen = screen;
    memo.u = DriverMemo::kUnset;
}

void ValveStage::outputPair (double uA, double plateA, double uB, double plateB, OutputResult& a,
                             OutputResult& b) noexcept
{
    lawCallCount += 2;
    ValveLaws::outputPair (uA, plateA, kMismatchA, uB, plateB, kMismatchB, VS, a, b);
}

void ValveStage::evaluateInto (Evaluation& e, double x, double b0, double v, double g2, double k) noexcept
{
    ++evaluationCount;

    const SampleTerms& t = terms;

    // Core.
    const double b = b0 + v * t.fluxPerVolt;
    double dhdb = 0.0;
    const double h = fieldOf (htab, P, b, dhdb);
    const double imag = kMagnetisingMilliampsPerAm * h;
    const double dImagDv = t.magnetisingPerVolt * dhdb;

    // Input valve, with the feedback from the primary on its grid.
    const double fb = t.feedback;
    const double u1 = x + kInputBiasVolts + fb * v + kDriverGridOffset;
    const auto drvA = inputValve (u1);
    const double eaNew = VDD - kDriverPlateLoadKOhm * (drvA.plate + t.gridLeakA);
    const double dEaDu = -kDriverPlateLoadKOhm * drvA.dPlate;
    const double g1 = eaNew - VCA;
    const double dG1Dv = dEaDu * fb;
    const double dG1Dx = dEaDu;

    // Phase inverter, driven by the mean of the two output grids.
    const double u2 = 0.5 * (g1 + g2) - VKD + kDriverGridOffset;
    const auto drvB = phaseInverter (u2);
    const double ebNew = VDD - kDriverPlateLoadKOhm * (drvB.plate + t.gridLeakB);
    const double dEbDu = -kDriverPlateLoadKOhm * drvB.dPlate;

    // Output pair.
    const double pa = kPlateSupplyVolts - 0.5 * v;
    const double pb = kPlateSupplyVolts + 0.5 * v;
    OutputResult& va = outputA;
    OutputResult& vb = outputB;
    outputPair (g1 - k, pa, g2 - k, pb, va, vb);

    // Load reflected through the transformer.
    const double iload = v * t.loadSlope - t.loadOffset;
    const double dIloadDv = t.loadSlope;

    e.residual[0] = 0.5 * (va.plate - vb.plate) - imag - iload;
    e.residual[1] = (ebNew - VCB) - g2;
    e.residual[2] = kCathodeKOhm * (va.cathode + vb.cathode) - k;

    auto& j = e.jacobian;
    j[0][0] = 0.5 * (va.dPlateDu * dG1Dv - 0.5 * va.dPlateDp - 0.5 * vb.dPlateDp) - dImagDv - dIloadDv;
    j[0][1] = -0.5 * vb.dPlateDu;
    j[0][2] = 0.5 * (vb.dPlateDu - va.dPlateDu);
    j[1][0] = 0.5 * dEbDu * dG1Dv;
    j[1][1] = 0.5 * dEbDu - 1.0;
    j[1][2] = 0.0;
    j[2][0] = kCathodeKOhm * (va.dCathodeDu * dG1Dv - 0.5 * va.dCathodeDp + 0.5 * vb.dCathodeDp);
    j[2][1] = kCathodeKOhm * vb.dCathodeDu;
    j[2][2] = -kCathodeKOhm * (va.dCathodeDu + vb.dCathodeDu) - 1.0;

    e.inputValveGain = dG1Dx;
    e.inverterGain = dEbDu;
    e.inputPlateSlope = drvA.dPlateDp;
    e.inverterPlateSlope = drvB.dPlateDp;
    e.plateADu = va.dPlateDu;
    e.cathodeADu = va.dCathodeDu;
    e.plateScreenDiff = va.dPlateDs - vb.dPlateDs;
    e.cathodeScreenSum = va.dCathodeDs + vb.dCathodeDs;
    e.coreSlope = dhdb;

    e.flux = b;
    e.driverPlateA = eaNew;
    e.driverPlateB = ebNew;
    e.inverterCathodeCurrent = drvB.cathode;
    e.screenCurrent = (va.cathode - va.plate) + (vb.cathode - vb.plate);
    e.cathode = k;
    e.gridCathodeA = g1 - k;
    e.gridCathodeB = g2 - k;
    e.plateCurrentA = va.plate;
    e.plateCurrentB = vb.plate;
}

void ValveStage::prepareSampleTerms() noexcept
{
    terms.feedback = kFeedbackDivider * feedbackGain;
    // As the grid settle forms it, so that an evaluation at its point finds the same grid voltages.
    terms.gridLeakA = 1000.0 * (EA - VCA) / kGridLeakOhm;
    terms.gridLeakB = (EB - VCB) * kGridLeakMilliSiemens;
    // The load draws 1000 (V / 25 - loadVoltage) / (25 Z) mA; without a network the primary sees
    // its unloaded resistance.
    if (loadImpedance > 0.0)
    {
        terms.loadPerVolt = 1000.0 / (kTurnsRatio * loadImpedance);
        terms.loadSlope = terms.loadPerVolt * kInverseTurnsRatio;
        terms.loadOffset = terms.loadPerVolt * loadVoltage;
    }
    else
    {
        terms.loadPerVolt = 0.0;
        terms.loadSlope = 1000.0 / kUnloadedPrimaryOhm;
        terms.loadOffset = 0.0;
    }
    if (dt != terms.timeStep)
    {
        terms.timeStep = dt;
        terms.fluxPerVolt = dt / kVoltSecondsPerTesla;
        terms.magnetisingPerVolt = kMagnetisingMilliampsPerAm * terms.fluxPerVolt;
        terms.couplingRate = dt / (kGridLeakOhm * kCouplingFarad);
        terms.inverterCathodeRate = dt / kInverterCathodeFarad;
        terms.screenRate = dt / kScreenFarad;
    }
}

ValveStage::StateSlopes ValveStage::stateSlopes (const Evaluation& e) noexcept
{
    StateSlopes s;
    s.gridDerivative = { 0.5 * e.plateADu, 0.5 * e.inverterGain, kCathodeKOhm * e.cathodeADu };
    s.driveDerivative = { s.gridDerivative[0] * e.inputValveGain, s.gridDerivative[1] * e.inputValveGain,
                          s.gridDerivative[2] * e.inputValveGain };
    s.screenDerivative = { 0.5 * e.plateScreenDiff, 0.0, kCathodeKOhm * e.cathodeScreenSum };
    s.startFluxDerivative = -kMagnetisingMilliampsPerAm * e.coreSlope;
    s.inputPlateStep = -kDriverPlateLoadKOhm * (e.inputPlateSlope + 1000.0 / kGridLeakOhm);
    s.inverterPlateStep = -kDriverPlateLoadKOhm * (e.inverterPlateSlope + 1000.0 / kGridLeakOhm);
    s.inverterGain = e.inverterGain;
    return s;
}

namespace
{
// The output pair's cathode is bounded to 0..45 V. Where the circuit would drive it beyond a
// bound (both grids far into grid current), the bound holds it: the solution then lies on the
// bound with its residual pushing outward, and only V and G2 are solved for.
bool cathodeHeldAt (double k, double r2) noexcept
{
    return (k >= kCathodeMaxVolts && r2 > 0.0) || (k <= 0.0 && r2 < 0.0);
}

// R0's tolerance (mA), which follows the primary voltage of the last sample, and its reciprocal.
struct R0Tolerance
{
    double mA = 0, inverse = 0;
};

constexpr double kJustBelowOne = 1.0 - 0x1p-53;

// The largest residual in units of its tolerance; below 1 is converged. R1's and R2's are taken by
// multiplying with 1e5 and 1e8: |R| x 1e5 < 1 holds for exactly the |R| below 1e-5, as |R| / 1e-5 < 1
// does (and the same for 1e-8), so the test is the division's. R0's product with its tolerance's
// reciprocal can round to 1 on the wrong side of the tolerance: there the comparison with the
// tolerance itself puts it on the side the quotient would (|R0| / t < 1 exactly when |R0| < t).
inline double scaledErrorAt (const ValveStage::Evaluation& e, const R0Tolerance& t) noexcept
{
    const double a0 = std::abs (e.residual[0]);
    const double e0 = a0 < t.mA ? std::min (a0 * t.inverse, kJustBelowOne) : std::max (a0 * t.inverse, 1.0);
    const double e01 = std::max (std::abs (e.residual[1]) * 1e5, e0);
    return cathodeHeldAt (e.cathode, e.residual[2]) ? e01 : std::max (e01, std::abs (e.residual[2]) * 1e8);
}

// The start's scaled error by decade, for the work counters: below 1, 1-10, ..., 1e6 and above (or
// not a number) in the last.
int startErrorDecade (double error) noexcept
{
    static_assert (ValveStage::SolverWork::kStartErrorDecades == 8);
    if (error < 1e3)
        return error < 10.0 ? (error < 1.0 ? 0 : 1) : (error < 100.0 ? 2 : 3);
    return error < 1e5 ? (error < 1e4 ? 4 : 5) : (error < 1e6 ? 6 : 7);
}

// The Newton direction -J^-1 R for residuals R, from the adjugate adjugateOf made: all three
// unknowns, or with the cathode held only V and G2.
inline std::array<double, 3> newtonDirection (const Adjugate& a, bool held, const std::array<double, 3>& r) noexcept
{
    const auto& c = a.c;
    if (held)
        return { -(c[0][0] * r[0] + c[0][1] * r[1]) * a.q, -(c[1][0] * r[0] + c[1][1] * r[1]) * a.q, 0.0 };
    const auto d = times (c, r);
    return { -d[0] * a.q, -d[1] * a.q, -d[2] * a.q };
}
} // namespace

// R0 with the other two equations solved for this V: the second grid on R1 = 0 (Newton in its
// own variable, then a secant if that stalls), the cathode on R2 = 0 inside its 0..45 V bound (or
// held on the bound its residual pushes against). The full evaluation at that point gives R0 and
// the Jacobian, whose Schur complement is dR0/dV along the solved unknowns.
double ValveStage::reducedResidual (double x, double b0, double v, double& slope) noexcept
{
    prepareSampleTerms();
    const double u1 = x + kInputBiasVolts + terms.feedback * v + kDriverGridOffset;
    const auto drvA = inputValve (u1);
    const double g1 = VDD - kDriverPlateLoadKOhm * (drvA.plate + terms.gridLeakA) - VCA;

    const double g2 = solveInverterGrid (g1, G2, kGridToleranceVolts, kGridSteps, true);

    // The cathode: Newton inside a shrinking bracket. A step beyond a bound tries the bound itself
    // once; a residual there still pushing outward means the bound holds the cathode.
    const double pa = kPlateSupplyVolts - 0.5 * v;
    const double pb = kPlateSupplyVolts + 0.5 * v;
    double k = std::clamp (K, 0.0, kCathodeMaxVolts);
    double lo = 0.0, hi = kCathodeMaxVolts;
    for (int n = 0; n < kCathodeSteps; ++n)
    {
        OutputResult va, vb;
        outputPair (g1 - k, pa, g2 - k, pb, va, vb);
        const double f = kCathodeKOhm * (va.cathode + vb.cathode) - k;
        if (std::abs (f) < kCathodeToleranceVolts || cathodeHeldAt (k, f))
            break;
        if (f > 0.0)
            lo = k;
        else
            hi = k;
        const double fp = -kCathodeKOhm * (va.dCathodeDu + vb.dCathodeDu) - 1.0;
        double next = fp >= -1e-12 ? 0.5 * (lo + hi) : k - f / fp;
        if (next >= kCathodeMaxVolts && hi >= kCathodeMaxVolts && k < kCathodeMaxVolts)
            next = kCathodeMaxVolts;
        else if (next <= 0.0 && lo <= 0.0 && k > 0.0)
            next = 0.0;
        else if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        k = next;
    }

    Evaluation& e = evaluations[kSearchSlot];
    acceptedSlot = kSearchSlot;
    evaluateInto (e, x, b0, v, g2, k);
    G2 = g2;
    K = k;

    const auto& j = e.jacobian;
    const double dG2dV = std::abs (j[1][1]) > 1e-12 ? -j[1][0] / j[1][1] : 0.0;
    double dKdV = 0.0;
    if (!cathodeHeldAt (k, e.residual[2]) && std::abs (j[2][2]) > 1e-12)
        dKdV = -(j[2][0] + j[2][1] * dG2dV) / j[2][2];
    slope = j[0][0] + j[0][1] * dG2dV + j[0][2] * dKdV;
    return e.residual[0];
}

// The phase inverter's loop is the stiffest part of the circuit: a predicted V lands close, but the
// second output grid it implies can be volts off. Its equation alone (R1 = 0 for the first grid
// that V gives) is one-dimensional and costs one driver-law call per step, so the start is
// settled there before the first full evaluation.
double ValveStage::settleInverterGrid (double x, double v, double g2, bool fromTangent) noexcept
{
    const double u1 = x + kInputBiasVolts + kFeedbackDivider * feedbackGain * v + kDriverGridOffset;
    const auto drvA = inputValve (u1);
    const double g1 = VDD - kDriverPlateLoadKOhm * (drvA.plate + 1000.0 * (EA - VCA) / kGridLeakOhm) - VCA;
    // After a drive jump, or a sample Newton gave up on, the last solution says little about this
    // one: the settle starts with a law call at the start there.
    if (fromTangent && inverterTangent.valid && sensitivitiesValid && std::abs (x - lastDrive) <= kDriveJumpVolts)
    {
        // The first step on the last solution's tangent instead of a law call at the start: R1 is
        // linear there, top - g2 - drop (u2), and its root is the step's end.
        const InverterTangent& t = inverterTangent;
        const double top = VDD - kTangentLeakShare * (EB - VCB) - VCB;
        const double g2t =
            (top - t.drop - t.slope * (0.5 * g1 - VKD + kDriverGridOffset - t.u)) / (1.0 + 0.5 * t.slope);
        if (std::isfinite (g2t))
            return solveInverterGrid (g1, g2t, kSettledGridVolts, kSettleSteps, false, kTangentMissVolts);
    }
    return solveInverterGrid (g1, g2, kSettledGridVolts, kSettleSteps, false);
}

// R1 = 0 for the second grid alone, the first grid given: g = top - 47 kOhm x IB(g), where top is
// the grid's voltage with the phase inverter cut off. IB is convex in g (a soft-plus knee raised to
// a power above 1), so R1 is concave and falls with slope -1 or steeper, and the root lies at or
// below top. Newton on R1 from above the root never overshoots it, but where the inverter conducts
// hard the slope is steep and the step short: each step only takes the current's excess down by
// the power's 1 - 1/1.77, and a start volts above the knee crawls. There the same equation is also
// stepped in the current's 1/1.77th power, which is straight above the knee (the law's line), and
// against the line's own root, (top - g) / 47 to that power; that form is convex, so its Newton
// step from above does not overshoot either, and the larger of the two safe steps is taken. Below
// the root (R1 > 0) Newton lands above it; a bracket catches what rounding or a kink lets through.
double ValveStage::solveInverterGrid (double g1, double g2, double tolerance, int maxSteps, bool landOnCutOff,
                                      double lastStepBelow) noexcept
{
    const double top = VDD - kDriverPlateLoadKOhm * 1000.0 * (EB - VCB) / kGridLeakOhm - VCB;
    double lo = -std::numeric_limits<double>::infinity(), hi = top;
    g2 = std::min (g2, top);
    for (int n = 0; n < maxSteps; ++n)
    {
        const auto drvB = phaseInverter (0.5 * (g1 + g2) - VKD + kDriverGridOffset);
        const double drop = kDriverPlateLoadKOhm * drvB.plate; // V across the plate load
        const double room = top - g2;                          // V the line leaves for that drop
        const double r = room - drop;
        if (std::abs (r) < tolerance)
            break;
        if (r > 0.0)
            lo = g2;
        else
            hi = g2;
        const double slope = -0.5 * kDriverPlateLoadKOhm * drvB.dPlate - 1.0;
        double next = g2 - r / slope;
        if (drop > kCrawlingDropShare * room && room > 0.0 && drvB.dPlate > 0.0)
        {
            const double p = ValveLaws::kDriverExponent;
            const double rho = std::pow (room / drop, 1.0 / p);
            const double powerStep = -p * (1.0 - rho) / (0.5 * drvB.dPlate / drvB.plate + rho / room);
            next = std::min (next, g2 + powerStep);
        }
        // From below in cut-off the step ends exactly on the cut-off voltage. A full solve goes there
        // (bisecting instead leaves it short after its step bound); the start's two-step settle
        // bisects, which measured fewer evaluations in the Newton solve that follows.
        if (!(next > lo && (landOnCutOff ? next <= hi : next < hi)))
            next = std::isfinite (lo) ? 0.5 * (lo + hi) : std::min (next, hi);
        g2 = next;
        if (std::abs (r) < lastStepBelow)
            break;
    }
    return g2;
}

std::array<double, 3> ValveStage::newtonStart (double x) noexcept
{
    const double vp = V, g2p = G2, kp = K;
    const double dx = x - lastDrive;

    if (sensitivitiesValid)
    {
        const double dLoad = loadVoltage - solvedLoadVoltage;
        drivePrediction = { vp + dx * dVdx + stateDrift[0] + dLoad * loadVoltageSensitivity[0],
                            g2p + dx * dG2dx + stateDrift[1] + dLoad * loadVoltageSensitivity[1],
                            kp + dx * dKdx + stateDrift[2] + dLoad * loadVoltageSensitivity[2] };
    }
    else
    {
        const double fb = kFeedbackDivider * feedbackGain;
        // The feedback holds the input valve's grid still: V moves against the drive.
        drivePrediction = { fb > 0.0 ? vp - dx / fb : vp, g2p, kp };
    }

    std::array<double, 3> point {};
    if (recentCount > 0 && std::abs (dx) > kDriveJumpVolts)
    {
        const SolvedPoint* nearest = nullptr;
        double nearestDistance = std::numeric_limits<double>::infinity();
        for (int i = 0; i < recentCount; ++i)
        {
            const auto& r = recentSolutions[(size_t)i];
            const double distance =
                std::abs (x - r.drive) + kPreviousDriveWeight * std::abs (lastDrive - r.previousDrive);
            if (distance < nearestDistance)
            {
                nearestDistance = distance;
                nearest = &r;
            }
        }
        const double d = x - nearest->drive;
        point = { nearest->v, nearest->g2, nearest->k };
        if (nearest->sensitivitiesValid)
            point = { point[0] + d * nearest->dVdx, point[1] + d * nearest->dG2dx, point[2] + d * nearest->dKdx };
    }
    else
    {
        point = drivePrediction;
        // A miss that repeats (a smooth tone: the slow states drift the same way sample after
        // sample) is added in; one that does not (noise) is left out, where it only moves the start away.
        if (std::abs (dx) < kSteadyDriveVolts &&
            std::abs (predictionMiss[0] - earlierPredictionMiss[0]) < kRepeatedMissShare * std::abs (predictionMiss[0]))
            for (size_t i = 0; i < 3; ++i)
                point[i] += predictionMiss[i];
        if (!(std::abs (point[0] - vp) < kMaxVoltStep))
            point[0] = vp;
    }
    point[2] = std::clamp (point[2], 0.0, kCathodeMaxVolts);
    return point;
}

void ValveStage::rememberSolution (double x) noexcept
{
    earlierPredictionMiss = predictionMiss;
    predictionMiss = { V - drivePrediction[0], G2 - drivePrediction[1], K - drivePrediction[2] };
    recentSolutions[(size_t)recentNext] = { x, lastDrive, V, G2, K, dVdx, dG2dx, dKdx, sensitivitiesValid };
    recentNext = (recentNext + 1) % kRecentSolutions;
    recentCount = std::min (recentCount + 1, kRecentSolutions);
}

bool ValveStage::newtonSolve (double x, double b0, double r0Tolerance) noexcept
{
    const R0Tolerance tolerance { r0Tolerance, 1.0 / r0Tolerance };
    std::array<double, 3> point = newtonStart (x);
    point[1] = settleInverterGrid (x, point[0], point[1], true);

    int currentSlot = 0;
    evaluateInto (evaluations[0], x, b0, point[0], point[1], point[2]);
    double currentError = scaledErrorAt (evaluations[0], tolerance);
    std::array<double, 3> bestPoint = point;
    double bestError = currentError;
    ++work.startError[(size_t)startErrorDecade (currentError)];
    int steps = 0;
    bool cutBack = false;

    auto succeed = [&] (int slot, const std::array<double, 3>& at) noexcept
    {
        ++(steps == 0 ? work.atStart : cutBack ? work.afterCutBack : steps == 1 ? work.atFirstStep : work.atLaterStep);
        V = at[0];
        G2 = at[1];
        acceptedSlot = slot;
        const Evaluation& e = evaluations[(size_t)slot];
        sensitivitiesValid = invertJacobian (e.jacobian, cathodeHeldAt (at[2], e.residual[2]), solutionInverse);
        if (sensitivitiesValid)
        {
            solutionSlopes = stateSlopes (e);
            const auto s = times (solutionInverse, solutionSlopes.driveDerivative);
            dVdx = -s[0];
            dG2dx = -s[1];
            dKdx = -s[2];
        }
        return true;
    };
    auto fail = [&]() noexcept
    {
        sensitivitiesValid = false;
        V = bestPoint[0];
        G2 = bestPoint[1];
        K = bestPoint[2];
        return false;
    };

    // A trial point evaluated into the slot that is not the current one; the best point so far follows.
    auto evaluateTrial = [&] (const std::array<double, 3>& tp) noexcept
    {
        Evaluation& te = evaluations[(size_t)(1 - currentSlot)];
        evaluateInto (te, x, b0, tp[0], tp[1], tp[2]);
        const double error = scaledErrorAt (te, tolerance);
        if (error < bestError)
        {
            bestError = error;
            bestPoint = tp;
        }
        return error;
    };

    if (currentError < 1.0)
        return succeed (0, point);

    for (;;)
    {
        ++steps;
        // Where a point left only the cathode off (R0 and R1 within tolerance), the cathode is
        // settled on its own equation first: K's step does not move the drivers' control voltages,
        // so the trial reuses both drivers' law calls and costs one output-pair call, where a full
        // step would also move V and G2 by amounts far inside their tolerances.
        if (const Evaluation& c = evaluations[(size_t)currentSlot]; std::abs (c.residual[0]) < r0Tolerance &&
                                                                    std::abs (c.residual[1]) < 1e-5 &&
                                                                    !cathodeHeldAt (point[2], c.residual[2]))
        {
            const std::array<double, 3> tp {
                point[0], point[1], std::clamp (point[2] - c.residual[2] / c.jacobian[2][2], 0.0, kCathodeMaxVolts)
            };
            const double te_err = evaluateTrial (tp);
            if (te_err < 1.0)
                return succeed (1 - currentSlot, tp);
            if (evaluationCount >= kNewtonEvaluationBudget)
                return fail();
            if (te_err < currentError)
            {
                currentSlot = 1 - currentSlot;
                point = tp;
                currentError = te_err;
            }
            ++steps;
        }
        const Evaluation& current = evaluations[(size_t)currentSlot];
        const auto& r = current.residual;
        bool held = cathodeHeldAt (point[2], r[2]);
        // The step's matrix serves the step and every trial's simplified step: its adjugate is formed once.
        Adjugate inverse;
        if (!adjugateOf (current.jacobian, held, inverse))
            return fail();
        std::array<double, 3> d = newtonDirection (inverse, held, r);
        // A full step that would push the cathode further out of its bound holds it there instead.
        if (!held && ((point[2] >= kCathodeMaxVolts && d[2] > 0.0) || (point[2] <= 0.0 && d[2] < 0.0)))
        {
            held = true;
            if (!adjugateOf (current.jacobian, held, inverse))
                return fail();
            d = newtonDirection (inverse, held, r);
        }

        double lambda = 1.0;
        if (std::abs (d[0]) > kMaxVoltStep)
            lambda = kMaxVoltStep / std::abs (d[0]);
        if (point[2] + lambda * d[2] > kCathodeMaxVolts)
            lambda = std::min (lambda, (kCathodeMaxVolts - point[2]) / d[2]);
        if (point[2] + lambda * d[2] < 0.0)
            lambda = std::min (lambda, -point[2] / d[2]);
        if (!(lambda > 0.001))
            return fail();
        const double n = stepSize (d);

        for (int trial = 1;; ++trial)
        {
            cutBack = cutBack || trial > 1;
            std::array<double, 3> tp { point[0] + lambda * d[0], point[1] + lambda * d[1], point[2] + lambda * d[2] };
            tp[2] = std::clamp (tp[2], 0.0, kCathodeMaxVolts);
            // A step cut back after its full length failed lands where the linearisation no longer holds;
            // its second grid is settled again, as the start was.
            if (trial > 1)
                tp[1] = settleInverterGrid (x, tp[0], tp[1], false);
            const double te_err = evaluateTrial (tp);
            const std::array<double, 3> simplified =
                newtonDirection (inverse, held, evaluations[(size_t)(1 - currentSlot)].residual);
            const double nSimplified = stepSize (simplified);
            lambda *= 0.5;

            // Natural monotonicity, or the residuals themselves halved: across a kink of the laws
            // (grid current, cut-off) the simplified step can grow while the point still moved
            // much closer, and cutting such a step back only spends evaluations.
            if (nSimplified <= (1.0 - lambda) * n || te_err < 0.5 * currentError)
            {
                if (te_err < 1.0)
                    return succeed (1 - currentSlot, tp);
                if (evaluationCount >= kNewtonEvaluationBudget)
                    return fail();
                currentSlot = 1 - currentSlot;
                point = tp;
                currentError = te_err;
                break;
            }
            if (te_err < 1.0)
                return succeed (1 - currentSlot, tp);
            if (trial >= kTrialsPerStep || evaluationCount >= kNewtonEvaluationBudget)
                return fail();
        }
    }
}

// Newton gave up: V alone, on the reduced residual, by Newton steps inside a bracket. The residual
// falls as V rises, so its sign tells which side of the root a point lies on; until both sides are
// known a step that points the wrong way widens the search instead, and once they are known a step
// that leaves the bracket or does not halve the residual is replaced by bisection. The search has
// its own budget of reduced evaluations and ends on the best point it found.
void ValveStage::oneDimensionalSolve (double x, double b0) noexcept
{
    const int start = evaluationCount;
    const double tol = std::max (4e-8 * std::abs (V), 1e-7);
    double v = V;
    double slope = 0.0;
    double r = reducedResidual (x, b0, v, slope);

    double bestV = v, bestAbs = std::abs (r), bestG2 = G2, bestK = K;
    Evaluation best = lastEvaluation();

    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    double widen = 1.0; // V, first probe when no usable slope points the way
    double previousAbs = std::numeric_limits<double>::infinity();
    while (std::abs (r) >= tol && evaluationCount - start < kSearchEvaluationBudget)
    {
        if (r > 0.0)
            lo = v;
        else
            hi = v;
        const bool bracketed = std::isfinite (lo) && std::isfinite (hi);
        if (bracketed && hi - lo < 1e-12)
            break;

        const bool slopeUsable = slope < -1e-9 && std::isfinite (slope);
        double next = slopeUsable ? v - std::clamp (r / slope, -kMaxVoltStep, kMaxVoltStep) : v;
        if (bracketed)
        {
            if (!slopeUsable || !(next > lo && next < hi) || std::abs (r) > 0.5 * previousAbs)
                next = 0.5 * (lo + hi);
        }
        else
        {
            const double direction = r > 0.0 ? 1.0 : -1.0;
            if (!slopeUsable || !((next - v) * direction > 0.0))
            {
                next = v + direction * widen;
                widen *= 4.0;
            }
        }

        previousAbs = std::abs (r);
        v = next;
        r = reducedResidual (x, b0, v, slope);
        if (std::abs (r) < bestAbs)
        {
            bestAbs = std::abs (r);
            bestV = v;
            bestG2 = G2;
            bestK = K;
            best = lastEvaluation();
        }
    }

    V = bestV;
    G2 = bestG2;
    K = bestK;
    evaluations[kSearchSlot] = best;
    acceptedSlot = kSearchSlot;
}

bool ValveStage::isAtRest() const noexcept
{
    if (std::abs (V - kQuiescentPrimaryVolts) < kRestVolts && std::abs (B - kQuiescentFluxTesla) < kRestTesla)
        return true;
    // The stored quiescent point is a snapshot, not where silence leads: the primary
    // cannot hold a DC voltage across the core, so it decays to zero, and the flux
    // comes to rest wherever the core's remanence leaves it. A primary at rest
    // therefore counts as settled too, whatever the flux.
    return std::abs (V) < kRestVolts;
}

void ValveStage::updateState (double x) noexcept
{
    const Evaluation& e = lastEvaluation();
    const double b0 = B, ea = EA, eb = EB, vkd = VKD, vs = VS;

    // The phase inverter's tangent for the next sample's settle: its drop at this solution, moved
    // along the plate's slope to the plate voltage the next sample's law will take (EB').
    const double inverterDrop = VDD - e.driverPlateB - kTangentLeakShare * (eb - VCB) +
                                kDriverPlateLoadKOhm * e.inverterPlateSlope * (e.driverPlateB - eb);
    inverterTangent = { 0.5 * (e.gridCathodeA + e.gridCathodeB) + e.cathode - vkd + kDriverGridOffset, inverterDrop,
                        -e.inverterGain, true };

    B = e.flux;
    for (size_t i = 0; i < (size_t)kPlayOperators; ++i)
        P[i] = std::min (B + kPlayHalfWidth[i], std::max (P[i], B - kPlayHalfWidth[i]));

    const double vca = VCA, vcb = VCB;
    EA = e.driverPlateA;
    EB = e.driverPlateB;
    VCA = vca + (e.driverPlateA - vca) * terms.couplingRate;
    VCB = vcb + (e.driverPlateB - vcb) * terms.couplingRate;

    VKD += (0.001 * e.inverterCathodeCurrent - VKD * kInverterCathodeSiemens) * terms.inverterCathodeRate;
    VS += ((kScreenSupplyVolts - VS) * kScreenDropSiemens - 0.001 * e.screenCurrent) * terms.screenRate;

    K = e.cathode;
    if (sensitivitiesValid)
        foldStateStep (B - b0, EA - ea, VCA - vca, EB - eb, VCB - vcb, VKD - vkd, VS - vs);
    rememberSolution (x);
    lastDrive = x;

    if (e.gridCathodeA > 0.0 || e.gridCathodeB > 0.0 || e.plateCurrentA < 1.0 || e.plateCurrentB < 1.0)
        ++overloadCount;
}

// The next sample's equations differ from this one's by the drive (known only then) and by the
// states that just stepped: the flux it starts from, the driver plates and coupling capacitors, the
// phase inverter's cathode and the output screens, each of which moves the solution by volts per
// second at full drive. Their step, taken through the residuals' slopes at this solution and the
// inverse Jacobian, is where the next solution lies at the same drive, to first order.
void ValveStage::foldStateStep (double dB, double dEA, double dVCA, double dEB, double dVCB, double dVKD,
                                double dVS) noexcept
{
    // A coupling capacitor's volt reaches its output grid less the share the plate load takes back
    // through the grid leak.
    constexpr double kCouplingStep = kDriverPlateLoadKOhm * 1000.0 / kGridLeakOhm - 1.0;
    const StateSlopes& e = solutionSlopes;
    const double dG1 = e.inputPlateStep * dEA + kCouplingStep * dVCA;
    const double dR1 = -e.inverterGain * dVKD + e.inverterPlateStep * dEB + kCouplingStep * dVCB;
    const std::array<double, 3> dR { e.gridDerivative[0] * dG1 + e.screenDerivative[0] * dVS +
                                         e.startFluxDerivative * dB,
                                     e.gridDerivative[1] * dG1 + dR1,
                                     e.gridDerivative[2] * dG1 + e.screenDerivative[2] * dVS };
    const auto step = times (solutionInverse, dR);
    stateDrift = { -step[0], -step[1], -step[2] };

    // The load network's voltage moves R0 alone, by 1000 / (25 Z) mA per volt.
    const double dR0dLoad = terms.loadPerVolt;
    loadVoltageSensitivity = { -solutionInverse[0][0] * dR0dLoad, -solutionInverse[1][0] * dR0dLoad,
                               -solutionInverse[2][0] * dR0dLoad };
    solvedLoadVoltage = loadVoltage;
}

double ValveStage::process (double x) noexcept
{
    if (!std::isfinite (x))
        x = 0.0;

    if (std::abs (x) < kSilenceThreshold)
    {
        if (silentCount < kSilentCountCap)
            ++silentCount;
        if (quiescentFlag)
            return kQuiescentOutputVolts;
        if (silentCount > kSilentSamplesBeforeParking && isAtRest())
        {
            loadQuiescentState();
            quiescentFlag = true;
            return kQuiescentOutputVolts;
        }
    }
    else
    {
        silentCount = 0;
        quiescentFlag = false;
    }

    evaluationCount = 0;
    lawCallCount = 0;
    prepareSampleTerms();
    const double b0 = B;
    const double r0Tolerance = std::max (4e-8 * std::abs (V), 1e-7);
    const bool converged = newtonSolve (x, b0, r0Tolerance);
    if (!converged)
    {
        oneDimensionalSolve (x, b0);
        if (scaledErrorAt (lastEvaluation(), { r0Tolerance, 1.0 / r0Tolerance }) > kUnconvergedError)
            ++work.unconverged;
    }
    updateState (x);

    ++work.solves;
    work.evaluations += evaluationCount;
    work.lawCalls += lawCallCount;
    work.searches += converged ? 0 : 1;
    work.peakEvaluations = std::max (work.peakEvaluations, evaluationCount);
    work.peakLawCalls = std::max (work.peakLawCalls, lawCallCount);

    const double out = V / kTurnsRatio;
    if (!std::isfinite (out) || !std::isfinite (B) || !std::isfinite (K) || !std::isfinite (VS))
    {
        // A runaway never reaches the output: restart from rest.
        loadQuiescentState();
        return kQuiescentOutputVolts;
    }
    return out;
}
