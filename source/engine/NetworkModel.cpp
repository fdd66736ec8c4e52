#include "NetworkModel.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPrewarpHz = 14000.0;  // the source branch is exact at 14 kHz
constexpr double kReferenceHz = 1000.0; // level reference for the normalisation
constexpr double kRampSeconds = 0.015;
constexpr double kFallbackRate = 48000.0;
constexpr double kMinInductance = 1e-15; // H
constexpr double kMinResistance = 1e-9;  // ohm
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

constexpr std::array<double, NetworkModel::kParameters> kSpeaker{0.00153,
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
                                                                 6.8e-07};

struct Resistor
{
    int a, b;
};
// Resistor node pairs, in the order of resistorValues() below.
constexpr std::array<Resistor, 7> kResistors{{{1, 2}, {2, 3}, {3, 4}, {5, 0}, {6, 0}, {7, 8}, {7, 9}}};

constexpr std::array<double, 6> kLoadOhms{0.0, 0.7, 1.5, 2.5, 3.5, 7.0};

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

// Lays an inverse out two rows per column for the paired product in solveAndUpdate.
void pairRows (const NetworkModel::Matrix& m, NetworkModel::RowPairs& rows) noexcept
{
    for (auto& pair : rows)
        pair.fill (0.0);
    for (size_t r = 0; r < (size_t)NetworkModel::kNodes; ++r)
        for (size_t c = 0; c < (size_t)NetworkModel::kNodes; ++c)
            rows[r / 2][2 * c + r % 2] = m[r][c];
}

using cd = std::complex<double>;
cd parallel (cd a, cd b) noexcept { return a * b / (a + b); }
} // namespace

double loadOhmsForStep (int step) noexcept
{
    if (step < 1 || step > 5)
        return 0.0;
    return std::clamp (kLoadOhms[(size_t)step], 0.0, NetworkModel::kMaxLoadOhms);
}

const std::array<double, NetworkModel::kParameters>& NetworkModel::defaultParameters() noexcept { return kSpeaker; }

NetworkModel::NetworkModel() noexcept : parameters (kSpeaker) {}

void NetworkModel::setSampleRate (double rate) noexcept
{
    sampleRate = (rate > 0.0 && std::isfinite (rate)) ? rate : kFallbackRate;
    rampStep = 1.0 / (kRampSeconds * sampleRate);
}

bool NetworkModel::invert (Matrix a, Matrix& result) noexcept
{
    Matrix inv{};
    for (size_t i = 0; i < (size_t)kNodes; ++i)
        inv[i][i] = 1.0;

    for (size_t col = 0; col < (size_t)kNodes; ++col)
    {
        size_t pivot = col;
        for (size_t r = col + 1; r < (size_t)kNodes; ++r)
            if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                pivot = r;
        if (!(std::abs (a[pivot][col]) >= kPivotFloor))
        {
            result = Matrix{};
            return false;
        }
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

void NetworkModel::design() noexcept
{
    const double fs = sampleRate;
    const auto& p = parameters;

    // Everything behind the tweeter's transformer is referred to its primary.
    const double n2 = p[transformerN] * p[transformerN];
    const double wRes = kTwoPi * p[wooferResHz];
    const double resonanceL = 1.0 / (wRes * wRes * p[wooferResC]);

    const std::array<double, kInductors> inductance{p[seriesL],           p[trapL],        p[wooferL], resonanceL,
                                                    p[transformerL] * n2, p[tweeterL] * n2};
    const std::array<double, kCapacitors> capacitance{p[lowShuntC],         p[trapC],       p[wooferShuntC],
                                                      p[wooferResC],        p[highSeriesC], p[tweeterC] / n2,
                                                      p[compensationC] / n2};
    const std::array<double, 7> resistance{p[seriesR],     p[trapR],         p[wooferR],           p[wooferResR],
                                           p[shuntR] * n2, p[tweeterR] * n2, p[compensationR] * n2};

    for (size_t i = 0; i < (size_t)kInductors; ++i)
        conductance[i] = 1.0 / (2.0 * std::max (inductance[i], kMinInductance) * fs);
    for (size_t i = 0; i < (size_t)kCapacitors; ++i)
        conductance[(size_t)kInductors + i] = 2.0 * capacitance[i] * fs;

    if (sourceOhms > 0.0)
    {
        double k = 2.0 * fs;
        const double a = kTwoPi * kPrewarpHz / k;
        if (a > 0.0 && a < 1.5)
            k = kTwoPi * kPrewarpHz / std::tan (a);
        sourceInductance = kSourceInductance;
        kTimesLs = k * sourceInductance;
        sourceConductance = 1.0 / (kTimesLs + sourceOhms);
        const cd z1k = speakerImpedance (kReferenceHz);
        normalisationGain =
            std::abs (sourceOhms + z1k + cd (0.0, kTwoPi * kReferenceHz * kSourceInductance)) / std::abs (z1k);
    }
    else
    {
        sourceInductance = 0.0;
        kTimesLs = 0.0;
        sourceConductance = 0.0;
        normalisationGain = 1.0;
    }

    Matrix a{};
    for (size_t i = 0; i < kResistors.size(); ++i)
        stamp (a, kResistors[i].a, kResistors[i].b, 1.0 / std::max (resistance[i], kMinResistance));
    for (size_t i = 0; i < (size_t)kReactive; ++i)
        stamp (a, kNodeA[i], kNodeB[i], conductance[i]);

    invert (a, passive);
    a[0][0] += sourceConductance;
    invert (a, driven);
    pairRows (passive, passiveRows);
    pairRows (driven, drivenRows);
}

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

namespace
{
// The two halves of a step, shared by the members below and inlined into processSample, the
// per-sample loop of the LOAD stage.
__attribute__ ((always_inline)) inline NetworkModel::NodeVector
companionStep (const NetworkModel& m, NetworkModel::Histories& histories) noexcept
{
    // Each element's history current q = G v + i, from last step's voltage and current.
    auto& q = histories.q;
#if defined(__SSE2__)
    for (size_t i = 0; i + 1 < (size_t)NetworkModel::kReactive; i += 2)
        _mm_store_pd (q.data() + i, _mm_add_pd (_mm_mul_pd (_mm_load_pd (m.conductance.data() + i),
                                                            _mm_load_pd (m.voltage.data() + i)),
                                                _mm_load_pd (m.current.data() + i)));
    q[12] = m.conductance[12] * m.voltage[12] + m.current[12];
#else
    for (size_t i = 0; i < (size_t)NetworkModel::kReactive; ++i)
        q[i] = m.conductance[i] * m.voltage[i] + m.current[i];
#endif
    q[NetworkModel::kReactive] = 0.0;

    // Summed into each node in element order, from a zero start, as a loop over kNodeA/kNodeB
    // would: an inductor's history flows on from a to b, a capacitor's back (subtracting q is
    // adding -q, bit for bit, and grounded ends add nothing). Keep the zero starts: 0 - q and
    // 0 + q differ from -q and q in the sign of a zero.
    NetworkModel::NodeVector in;
    in[0] = (0.0 - q[0]) + q[10];                  // node 1: L0 (a), C10 (a)
    in[1] = (((0.0 + q[0]) - q[1]) + q[6]) + q[7]; // node 2: L0 (b), L1 (a), C6 (a), C7 (a)
    in[2] = ((0.0 + q[1]) - q[7]) + q[8];          // node 3: L1 (b), C7 (b), C8 (a)
    in[3] = 0.0 - q[2];                            // node 4: L2 (a)
    in[4] = ((0.0 + q[2]) - q[3]) + q[9];          // node 5: L2 (b), L3 (a), C9 (a)
    in[5] = ((0.0 - q[4]) - q[10]) + q[11];        // node 6: L4 (a), C10 (b), C11 (a)
    in[6] = 0.0 - q[11];                           // node 7: C11 (b)
    in[7] = 0.0 - q[5];                            // node 8: L5 (a)
    in[8] = 0.0 + q[12];                           // node 9: C12 (a)
    return in;
}

__attribute__ ((always_inline)) inline double solveStep (NetworkModel& m, const NetworkModel::RowPairs& rows,
                                                         const NetworkModel::NodeVector& in,
                                                         const NetworkModel::Histories& histories) noexcept
{
    const auto& q = histories.q;
#if defined(__SSE2__)
    // Node voltages V = rows x in. Lane k of pair p sums row 2p + k over the columns in order
    // from a zero start, exactly as the scalar product does; the lanes only run two rows side by
    // side (the last pair's second lane is a row of zeros).
    constexpr size_t kPairs = (size_t)(NetworkModel::kNodes + 1) / 2;
    __m128d node[kPairs];
    for (auto& pair : node)
        pair = _mm_setzero_pd();
    for (size_t c = 0; c < (size_t)NetworkModel::kNodes; ++c)
    {
        const __m128d x = _mm_set1_pd (in[c]);
        for (size_t p = 0; p < kPairs; ++p)
            node[p] = _mm_add_pd (node[p], _mm_mul_pd (_mm_load_pd (rows[p].data() + 2 * c), x));
    }
    // node[0] = (V1, V2), node[1] = (V3, V4), node[2] = (V5, V6), node[3] = (V7, V8), node[4] = (V9, 0).

    // Element voltages Va - Vb in pairs of elements. A grounded end is Va - 0, which is Va bit
    // for bit, so those lanes take the node voltage itself.
    const __m128d zero = _mm_setzero_pd();
    const __m128d v01 = _mm_sub_pd (node[0], _mm_shuffle_pd (node[0], node[1], 1)); // V1-V2, V2-V3
    const __m128d v23 = _mm_sub_pd (_mm_shuffle_pd (node[1], node[2], 1), _mm_unpacklo_pd (node[2], zero)); // V4-V5, V5
    const __m128d v45 = _mm_unpackhi_pd (node[2], node[3]);                                                 // V6, V8
    const __m128d v67 = _mm_shuffle_pd (node[0], v01, 3);                                                   // V2, V2-V3
    const __m128d v89 = _mm_unpacklo_pd (node[1], node[2]);                                                 // V3, V5
    const __m128d v1011 =
        _mm_sub_pd (_mm_shuffle_pd (node[0], node[2], 2), _mm_shuffle_pd (node[2], node[3], 1)); // V1-V6, V6-V7
    const double v12 = _mm_cvtsd_f64 (node[4]);                                                  // V9

    // New history currents: G v + q for an inductor, G v - q for a capacitor.
    const auto advance = [&m, &q] (size_t i, __m128d v, bool inductors) noexcept
    {
        const __m128d gv = _mm_mul_pd (_mm_load_pd (m.conductance.data() + i), v);
        const __m128d qi = _mm_load_pd (q.data() + i);
        _mm_store_pd (m.current.data() + i, inductors ? _mm_add_pd (gv, qi) : _mm_sub_pd (gv, qi));
        _mm_store_pd (m.voltage.data() + i, v);
    };
    advance (0, v01, true);
    advance (2, v23, true);
    advance (4, v45, true);
    advance (6, v67, false);
    advance (8, v89, false);
    advance (10, v1011, false);
    m.current[12] = m.conductance[12] * v12 - q[12];
    m.voltage[12] = v12;
    return _mm_cvtsd_f64 (node[0]);
#else
    NetworkModel::NodeVector nodeVolts;
    for (size_t r = 0; r < (size_t)NetworkModel::kNodes; ++r)
    {
        double s = 0.0;
        for (size_t c = 0; c < (size_t)NetworkModel::kNodes; ++c)
            s += rows[r / 2][2 * c + r % 2] * in[c];
        nodeVolts[r] = s;
    }
    for (size_t i = 0; i < (size_t)NetworkModel::kReactive; ++i)
    {
        const double va = NetworkModel::kNodeA[i] > 0 ? nodeVolts[(size_t)NetworkModel::kNodeA[i] - 1] : 0.0;
        const double vb = NetworkModel::kNodeB[i] > 0 ? nodeVolts[(size_t)NetworkModel::kNodeB[i] - 1] : 0.0;
        const double v = va - vb;
        m.current[i] = i < (size_t)NetworkModel::kInductors ? m.conductance[i] * v + q[i] : m.conductance[i] * v - q[i];
        m.voltage[i] = v;
    }
    return nodeVolts[0];
#endif
}
} // namespace

NetworkModel::NodeVector NetworkModel::companionCurrents() const noexcept
{
    Histories histories;
    return companionCurrents (histories);
}

NetworkModel::NodeVector NetworkModel::companionCurrents (Histories& histories) const noexcept
{
    return companionStep (*this, histories);
}

void NetworkModel::updateElements (const NodeVector& nodeVolts) noexcept
{
    for (size_t i = 0; i < (size_t)kReactive; ++i)
    {
        const double va = kNodeA[i] > 0 ? nodeVolts[(size_t)kNodeA[i] - 1] : 0.0;
        const double vb = kNodeB[i] > 0 ? nodeVolts[(size_t)kNodeB[i] - 1] : 0.0;
        const double v = va - vb;
        const double q = conductance[i] * voltage[i] + current[i];
        current[i] = i < (size_t)kInductors ? conductance[i] * v + q : conductance[i] * v - q;
        voltage[i] = v;
    }
}

double NetworkModel::solveAndUpdate (const RowPairs& rows, const NodeVector& in, const Histories& histories) noexcept
{
    return solveStep (*this, rows, in, histories);
}

double NetworkModel::processSample (double x) noexcept
{
    // A LOAD change fades the network out, switches, and fades it back in.
    const double target = (enabled && !changePending) ? 1.0 : 0.0;
    if (ramp < target)
        ramp = std::min (target, ramp + rampStep);
    else if (ramp > target)
        ramp = std::max (target, ramp - rampStep);
    if (changePending && ramp <= 0.0)
        applyPendingChange();

    if (sourceOhms <= 0.0)
        return x; // LOAD OFF is an exact bypass

    const double e = std::isfinite (x) ? x : 0.0;

    Histories histories;
    NodeVector in = companionStep (*this, histories);
    in[0] += sourceConductance * e + sourceHistory;
    const double node1 = solveStep (*this, drivenRows, in, histories);

    if (sourceInductance > 0.0)
    {
        const double drop = e - node1;
        const double c = sourceConductance * drop + sourceHistory;
        sourceHistory = sourceConductance * (kTimesLs * c + drop - sourceOhms * c);
    }

    const double y = node1 * normalisationGain;
    if (!std::isfinite (y))
    {
        applyPendingChange();
        ramp = enabled ? 1.0 : 0.0;
        clearState();
        return 0.0;
    }
    if (ramp < 1.0)
        return ramp <= 0.0 ? e : e + (y - e) * ramp;
    return y;
}
