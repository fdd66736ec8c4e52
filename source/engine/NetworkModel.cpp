/*
 * Models a two-way loudspeaker and its crossover as a nine-node network, driven through the LOAD
 * source resistance plus 0.1 mH and discretised with trapezoidal companion models. design() turns
 * the 21 parameters into element conductances, builds the nodal matrix and stores two inverses:
 * passive, and driven, which has the source branch's conductance added at node 1. processSample()
 * gathers the elements' history currents, multiplies by driven, advances each element and the
 * source branch, and scales node 1's voltage. A LOAD change from requestStep() waits until the
 * fade reaches zero, then redesigns and fades back in.
 */
#include "NetworkModel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPrewarpHz = 14000.0;  // the source branch is exact at 14 kHz
constexpr double kReferenceHz = 1000.0; // level reference for the normalisation
// At 48 kHz rampStep is 1 / (0.015 x 48000) = 1/720, so each fade out or in lasts 720 samples.
constexpr double kRampSeconds = 0.015;
// Used by setSampleRate for a rate that is zero, negative, NaN or infinite.
constexpr double kFallbackRate = 48000.0;
constexpr double kMinInductance = 1e-15; // H
constexpr double kMinResistance = 1e-9;  // ohm
// invert() treats a pivot below this, and a NaN pivot, as singular.
constexpr double kPivotFloor = 1e-30;

// Parameter indices (0-based) of the loudspeaker table.
enum Param
{
    seriesL = 0,   // H, inductance in series with the input
    seriesR,       // ohm, resistance across it
    lowShuntC,     // F, shunt capacitance of the low-pass branch
    trapL,         // H
    trapC,         // F
    trapR,         // ohm
    wooferShuntC,  // F, across the woofer
    wooferR,       // ohm, coil resistance
    wooferL,       // H, coil inductance
    wooferResHz,   // Hz, resonance frequency
    wooferResR,    // ohm, resistance at resonance
    wooferResC,    // F, moving-mass capacitance
    highSeriesC,   // F
    transformerN,  // turns ratio of the tweeter's transformer
    transformerL,  // H, its shunt inductance
    shuntR,        // ohm, behind the transformer
    tweeterC,      // F
    tweeterR,      // ohm
    tweeterL,      // H
    compensationR, // ohm
    compensationC  // F
};

// Indexed by Param. The constructor copies it into parameters, and both design() and
// speakerImpedance() read from there, so the time-domain network and its closed form use the same
// values.
constexpr std::array<double, NetworkModel::kParameters> kSpeaker { 0.00153,
                                                                   82.0,
                                                                   3.7e-06,
                                                                   0.00267,
                                                                   6.2e-06,
                                                                   33.0,
                                                                   3e-06,
                                                                   7.8,
                                                                   0.00045,
                                                                   76.25124936352952,
                                                                   73.52688031983806,
                                                                   0.00020829200555445352,
                                                                   3.6206727764397632e-06,
                                                                   1.2804654940864295,
                                                                   0.00019854482796824137,
                                                                   8.2,
                                                                   5.03e-06,
                                                                   6.681573825885526,
                                                                   8.033862873391365e-05,
                                                                   8.2,
                                                                   6.8e-07 };

struct Resistor
{
    // Node numbers, with 0 as ground. stamp() leaves ground out of the matrix.
    int a, b;
};
// Resistor node pairs, in the order of resistorValues() below.
constexpr std::array<Resistor, 7> kResistors {
    { { 1, 2 }, { 2, 3 }, { 3, 4 }, { 5, 0 }, { 6, 0 }, { 7, 8 }, { 7, 9 } }
};

// Entry 0 is never read: loadOhmsForStep returns 0 for any step outside 1..5 before it indexes the
// table.
constexpr std::array<double, 6> kLoadOhms { 0.0, 0.7, 1.5, 2.5, 3.5, 7.0 };

// Adds conductance g between nodes a and b to the nodal matrix. Row and column node-1 belong to
// node n. A grounded end adds only the other node's diagonal term, so an element to ground changes
// one entry.
void stamp (NetworkModel::Matrix& m, int a, int b, double g) noexcept
{
    if (a > 0)
        m[(size_t)a - 1][(size_t)a - 1] += g;
    if (b > 0)
        m[(size_t)b - 1][(size_t)b - 1] += g;
    if (a > 0 && b > 0)
    {
        m[(size_t)a - 1][(size_t)b - 1] -= g;
        m[(size_t)b - 1][(size_t)a - 1] -= g;
    }
}

using cd = std::complex<double>;
cd parallel (cd a, cd b) noexcept { return a * b / (a + b); }
} // namespace

// Step 0, a negative step and any step above 5 all mean no LOAD. processSample() treats that 0 as
// an exact bypass.
double loadOhmsForStep (int step) noexcept
{
    if (step < 1 || step > 5)
        return 0.0;
    // The clamp keeps the table within kMaxLoadOhms, so the largest step yields 7.0.
    return std::clamp (kLoadOhms[(size_t)step], 0.0, NetworkModel::kMaxLoadOhms);
}

const std::array<double, NetworkModel::kParameters>& NetworkModel::defaultParameters() noexcept { return kSpeaker; }

NetworkModel::NetworkModel() noexcept : parameters (kSpeaker) {}

void NetworkModel::setSampleRate (double rate) noexcept
{
    // Only sets the rate and the ramp step. The conductances and inverses keep the old rate until
    // design() runs again.
    sampleRate = (rate > 0.0 && std::isfinite (rate)) ? rate : kFallbackRate;
    rampStep = 1.0 / (kRampSeconds * sampleRate);
}

// Gauss-Jordan inversion with partial pivoting, carrying the identity alongside. `a` is taken by
// value, so the caller's matrix is left as it was. When a column's largest pivot is below
// kPivotFloor or NaN, the result is zeroed and false is returned. In processSample() a zero matrix
// gives zero node voltages.
bool NetworkModel::invert (Matrix a, Matrix& result) noexcept
{
    Matrix inv {};
    for (size_t i = 0; i < (size_t)kNodes; ++i)
        inv[i][i] = 1.0;

    for (size_t col = 0; col < (size_t)kNodes; ++col)
    {
        size_t pivot = col;
        for (size_t r = col + 1; r < (size_t)kNodes; ++r)
            if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                pivot = r;
        // Written as a negated >= so that a NaN pivot also fails.
        if (!(std::abs (a[pivot][col]) >= kPivotFloor))
        {
            result = Matrix {};
            return false;
        }
        // Both matrices swap the same rows, so inv keeps the row operations applied to a.
        std::swap (a[pivot], a[col]);
        std::swap (inv[pivot], inv[col]);

        const double scale = 1.0 / a[col][col];
        for (size_t c = 0; c < (size_t)kNodes; ++c)
        {
            a[col][c] *= scale;
            inv[col][c] *= scale;
        }
        for (size_t r = 0; r < (size_t)kNodes; ++r)
        {
            if (r == col)
                continue;
            const double f = a[r][col];
            if (f == 0.0)
                continue;
            for (size_t c = 0; c < (size_t)kNodes; ++c)
            {
                a[r][c] -= f * a[col][c];
                inv[r][c] -= f * inv[col][c];
            }
        }
    }
    result = inv;
    return true;
}

// Must run after setSampleRate, and again whenever parameters or sourceOhms change.
// applyPendingChange() calls it only when the resistance actually changes.
void NetworkModel::design() noexcept
{
    const double fs = sampleRate;
    const auto& p = parameters;

    // Everything behind the tweeter's transformer is referred to its primary.
    const double n2 = p[transformerN] * p[transformerN];
    const double wRes = kTwoPi * p[wooferResHz];
    // The inductance that resonates with wooferResC at wooferResHz, from f = 1 / (2 pi sqrt (L
    // C)), so L = 1 / (w^2 C).
    const double resonanceL = 1.0 / (wRes * wRes * p[wooferResC]);

    // The order here must match the inductor entries of kNodeA/kNodeB, then the capacitor entries.
    // The resistance array must match kResistors.
    const std::array<double, kInductors> inductance { p[seriesL],           p[trapL],        p[wooferL], resonanceL,
                                                      p[transformerL] * n2, p[tweeterL] * n2 };
    const std::array<double, kCapacitors> capacitance { p[lowShuntC],         p[trapC],       p[wooferShuntC],
                                                        p[wooferResC],        p[highSeriesC], p[tweeterC] / n2,
                                                        p[compensationC] / n2 };
    const std::array<double, 7> resistance { p[seriesR],     p[trapR],         p[wooferR],           p[wooferResR],
                                             p[shuntR] * n2, p[tweeterR] * n2, p[compensationR] * n2 };

    for (size_t i = 0; i < (size_t)kInductors; ++i)
        conductance[i] = 1.0 / (2.0 * std::max (inductance[i], kMinInductance) * fs);
    for (size_t i = 0; i < (size_t)kCapacitors; ++i)
        conductance[(size_t)kInductors + i] = 2.0 * capacitance[i] * fs;

    if (sourceOhms > 0.0)
    {
        double k = 2.0 * fs;
        const double a = kTwoPi * kPrewarpHz / k;
        // Prewarping matches the source branch exactly at 14 kHz. At 48 kHz, a = 87965 / 96000 =
        // 0.916 and tan a = 1.30, so K is about 67,500 and K Ls is about 6.75 ohm. Below about
        // 29.3 kHz, a reaches 1.5 near the tangent's pole, and the plain bilinear K = 2 fs stays
        // in use.
        if (a > 0.0 && a < 1.5)
            k = kTwoPi * kPrewarpHz / std::tan (a);
        sourceInductance = kSourceInductance;
        kTimesLs = k * sourceInductance;
        sourceConductance = 1.0 / (kTimesLs + sourceOhms);
        // The divider from the source to node 1 is Z / (R + jwLs + Z). Multiplying by its inverse
        // magnitude at 1 kHz brings a 1 kHz tone back to unit level.
        const cd z1k = speakerImpedance (kReferenceHz);
        normalisationGain =
            std::abs (sourceOhms + z1k + cd (0.0, kTwoPi * kReferenceHz * kSourceInductance)) / std::abs (z1k);
    }
    else
    {
        // With no LOAD the source branch is absent and driven equals passive.
        sourceInductance = 0.0;
        kTimesLs = 0.0;
        sourceConductance = 0.0;
        normalisationGain = 1.0;
    }

    Matrix a {};
    for (size_t i = 0; i < kResistors.size(); ++i)
        stamp (a, kResistors[i].a, kResistors[i].b, 1.0 / std::max (resistance[i], kMinResistance));
    for (size_t i = 0; i < (size_t)kReactive; ++i)
        stamp (a, kNodeA[i], kNodeB[i], conductance[i]);

    // Because invert copies its argument, `a` can then gain the source conductance at node 1 and
    // be inverted again for driven.
    invert (a, passive);
    a[0][0] += sourceConductance;
    invert (a, driven);
}

// Closed-form analogue impedance of the same network, used at 1 kHz by design(). It combines the
// low branch and the transformer-coupled high branch in parallel.
std::complex<double> NetworkModel::speakerImpedance (double hz) const noexcept
{
    const auto& p = parameters;
    const double w = kTwoPi * hz;
    const auto zl = [w] (double l) { return cd (0.0, w * l); };
    const auto zc = [w] (double c) { return 1.0 / cd (0.0, w * c); };

    const double wRes = kTwoPi * p[wooferResHz];
    const double resonanceL = 1.0 / (wRes * wRes * p[wooferResC]);
    const double n2 = p[transformerN] * p[transformerN];

    const cd za = parallel (p[seriesR], zl (p[seriesL]));
    const cd zb = parallel (p[trapR], parallel (zc (p[trapC]), zl (p[trapL])));
    const cd zw =
        p[wooferR] + zl (p[wooferL]) + parallel (parallel (p[wooferResR], zl (resonanceL)), zc (p[wooferResC]));
    const cd zw3 = parallel (zw, zc (p[wooferShuntC]));
    const cd zlow = za + parallel (zb + zw3, zc (p[lowShuntC]));
    const cd zt = parallel (p[tweeterR] + zl (p[tweeterL]), p[compensationR] + zc (p[compensationC]));
    const cd zsec = parallel (p[shuntR], zt + zc (p[tweeterC]));
    const cd zhigh = n2 * parallel (zl (p[transformerL]), zsec) + zc (p[highSeriesC]);
    return parallel (zlow, zhigh);
}

// enabled changes at once, but changePending holds the fade target at 0. The new resistance is
// only applied once processSample() has faded the network fully out. A repeated step leaves
// everything untouched.
void NetworkModel::requestStep (int step) noexcept
{
    if (step == loadStep)
        return;
    loadStep = step;
    enabled = step > 0;
    changePending = true;
}

void NetworkModel::applyPendingChange() noexcept
{
    if (!changePending)
        return;
    changePending = false;
    // Switching between steps with equal resistance skips the redesign and keeps the element
    // state.
    const double r = loadOhmsForStep (loadStep);
    if (r != sourceOhms)
    {
        sourceOhms = r;
        design();
    }
}

void NetworkModel::clearState() noexcept
{
    current.fill (0.0);
    voltage.fill (0.0);
    sourceHistory = 0.0;
}

NetworkModel::NodeVector NetworkModel::companionCurrents() const noexcept
{
    NodeVector in {};
    for (size_t i = 0; i < (size_t)kReactive; ++i)
    {
        // q is the element's history term, G v + i, from the previous sample.
        const double q = conductance[i] * voltage[i] + current[i];
        // An inductor's history current flows on from a to b, a capacitor's back.
        const double s = i < (size_t)kInductors ? -q : q;
        if (kNodeA[i] > 0)
            in[(size_t)kNodeA[i] - 1] += s;
        if (kNodeB[i] > 0)
            in[(size_t)kNodeB[i] - 1] -= s;
    }
    return in;
}

void NetworkModel::updateElements (const NodeVector& nodeVolts) noexcept
{
    for (size_t i = 0; i < (size_t)kReactive; ++i)
    {
        const double va = kNodeA[i] > 0 ? nodeVolts[(size_t)kNodeA[i] - 1] : 0.0;
        const double vb = kNodeB[i] > 0 ? nodeVolts[(size_t)kNodeB[i] - 1] : 0.0;
        const double v = va - vb;
        const double q = conductance[i] * voltage[i] + current[i];
        // Trapezoidal update from the new voltage. For an inductor the history adds to G v'; for a
        // capacitor it is subtracted, so i' = G v' - (G v + i).
        current[i] = i < (size_t)kInductors ? conductance[i] * v + q : conductance[i] * v - q;
        voltage[i] = v;
    }
}

double NetworkModel::processSample (double x) noexcept
{
    // A LOAD change fades the network out, switches, and fades it back in.
    const double target = (enabled && !changePending) ? 1.0 : 0.0;
    // Moves the ramp one rampStep towards the target, which is 0 while a change is pending or the
    // step is 0, and 1 otherwise.
    if (ramp < target)
        ramp = std::min (target, ramp + rampStep);
    else if (ramp > target)
        ramp = std::max (target, ramp - rampStep);
    // The switch happens only at full fade-out, so the redesign never changes the sound audibly
    // mid-signal.
    if (changePending && ramp <= 0.0)
        applyPendingChange();

    // The return comes before the ramp mix, so at step 0 the output is the input exactly, whatever
    // the ramp holds.
    if (sourceOhms <= 0.0)
        return x; // LOAD OFF is an exact bypass

    // Non-finite input drives the network as silence, but the dry mix below still uses e.
    const double e = std::isfinite (x) ? x : 0.0;

    NodeVector in = companionCurrents();
    // The source branch enters as a Norton current at node 1: Gs times the source voltage plus its
    // own history.
    in[0] += sourceConductance * e + sourceHistory;

    NodeVector nodeVolts {};
    // Node voltages are driven times the injected currents, a full 9 x 9 product.
    for (size_t r = 0; r < (size_t)kNodes; ++r)
    {
        double s = 0.0;
        for (size_t c = 0; c < (size_t)kNodes; ++c)
            s += driven[r][c] * in[c];
        nodeVolts[r] = s;
    }
    updateElements (nodeVolts);

    // Advances the companion history of the series R + Ls branch from the voltage across it.
    if (sourceInductance > 0.0)
    {
        const double drop = e - nodeVolts[0];
        const double c = sourceConductance * drop + sourceHistory;
        sourceHistory = sourceConductance * (kTimesLs * c + drop - sourceOhms * c);
    }

    const double y = nodeVolts[0] * normalisationGain;
    // A blow-up, for example from degenerate parameters, applies any pending step, snaps the ramp,
    // clears all state and outputs one silent sample, so the network restarts from rest.
    if (!std::isfinite (y))
    {
        applyPendingChange();
        ramp = enabled ? 1.0 : 0.0;
        clearState();
        return 0.0;
    }
    // During a fade the output crossfades linearly from the dry input to the network. At ramp 0
    // only the dry input is heard, although the network keeps running.
    if (ramp < 1.0)
        return ramp <= 0.0 ? e : e + (y - e) * ramp;
    return y;
}
