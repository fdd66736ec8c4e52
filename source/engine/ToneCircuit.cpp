#include "engine/ToneCircuit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kMinOhms = 0.001;          // no resistor is shorter, so no conductance is infinite
constexpr double kOpenTapOhms = 12.0e6;     // SHELF's upper end stands for this tap while gliding
constexpr double kTapLogOffsetOhms = 600.0; // tap glides run on ln (600 + ohms): even steps to the ear
// While a control glides, the circuit's system is rebuilt once the controls have moved this far
// from the values it was last built for (and always on the glide's last sample): BASS and TREBLE by
// 1e-4 of their -1..1 travel, the source and tap resistances by 1e-4 in ln (600 + ohms), i.e. by
// 0.01 % of themselves above 600 ohms. Across all three networks and the audio band the response
// moves by at most 0.08 dB per 1e-3 of BASS or TREBLE travel and 0.007 dB per 1e-3 in ln (ohms), so
// the system in use is never more than 0.01 dB from the one the controls stand at, far below
// anything audible, while a slow glide no longer rebuilds on every sample.
constexpr double kGlideRebuildTravel = 1.0e-4;
constexpr double kPivotFloor = 1.0e-30; // below this a network counts as singular
constexpr double kNewtonLow = -0.02;    // valve current deviation bracket, amperes
constexpr double kNewtonHigh = 0.06;
constexpr int kNewtonIterations = 12;
constexpr double kNewtonTolerance = 1.0e-12;     // amperes
constexpr double kNewtonStepTolerance = 1.0e-10; // amperes
constexpr double kDriveLevelMargin = 1.0 - 1.0e-9; // far wider than the quotient's rounding
constexpr int kDriftBlock = 256;                 // oversampled steps between supply drift updates
constexpr double kFallbackRate = 48000.0;        // used when a host announces no usable rate
constexpr double kInputLimit = 1000.0;           // +60 dBFS: anything beyond is not audio

// Node numbers of the network (0 is signal ground).
enum Node : int32_t
{
    ground = 0,
    source = 1,
    couplingIn = 2,
    inputNode = 3,
    bassTop = 4,
    bassWiper = 5,
    bassBottom = 6,
    feedbackNode = 7,
    junction = 8,
    grid = 9,
    trebleWiper = 10,
    trebleTap = 11,
    plate = 12,
    cathode = 13,
    couplingOut = 14,
    output = 15
};
constexpr int kSourceCurrent = 16; // the extra unknown of the modified nodal system

double floorOhms (double r) noexcept { return r >= kMinOhms ? r : kMinOhms; } // NaN floors too

double quietNaN() noexcept { return std::numeric_limits<double>::quiet_NaN(); }

template <typename T>
void stamp (T (&m)[ToneCircuit::kMaxNodes][ToneCircuit::kMaxNodes], int a, int b, T y) noexcept
{
    if (a > 0)
        m[a - 1][a - 1] += y;
    if (b > 0)
        m[b - 1][b - 1] += y;
    if (a > 0 && b > 0)
    {
        m[a - 1][b - 1] -= y;
        m[b - 1][a - 1] -= y;
    }
}
} // namespace

ToneCircuit::ToneCircuit() : baseSupply (quietNaN()), currentSupply (quietNaN()) { k.fill (quietNaN()); }

//==============================================================================
void ToneCircuit::clearParameters() noexcept
{
    k.fill (quietNaN());
    loaded = false;
}

void ToneCircuit::setParameters (const double* constants) noexcept
{
    std::copy (constants, constants + kNumConstants, k.begin());
    loaded = true;
    powerIsThreeHalves = k[37] == 1.5;
    updateOperatingPoint();
    rebuildIfPrepared();
}

void ToneCircuit::setValveType (int type) noexcept
{
    type = std::clamp (type, 0, 2);
    if (type == valveType)
        return;
    valveType = type;
    updateOperatingPoint();
    rebuildIfPrepared();
}

void ToneCircuit::setControls (const ModelSettings& s) noexcept
{
    bass = bassTarget = s.bass;
    treble = trebleTarget = s.treble;
    sourceOhms = sourceTarget = s.sourceOhms;
    gm = s.gm;
    rp = s.rp;
    shelfEnd = targetShelfEnd = s.shelfEnd;
    tapOhms = targetTapOhms = tapTargetOhms = s.shelfTapOhms;
    bassStep = trebleStep = sourceStep = tapLogStep = 0.0;
    tapGliding = glideEndsAtUpperEnd = false;
    glideSamplesLeft = 0;
    rebuildIfPrepared();
}

void ToneCircuit::setControlsRamped (const ModelSettings& s, double amount) noexcept
{
    gm = s.gm;
    rp = s.rp;

    // A negative tap stands for one of SHELF's ends: an open tap at the upper end, a grounded one
    // at the lower.
    auto resolveTap = [] (double ohms, int end) { return ohms >= 0.0 ? ohms : (end == 1 ? kOpenTapOhms : kMinOhms); };
    const bool fromUpper = tapOhms < 0.0 && shelfEnd == 1;
    const bool toUpper = s.shelfTapOhms < 0.0 && s.shelfEnd == 1;
    const double current = resolveTap (tapOhms, shelfEnd);
    const double target = resolveTap (s.shelfTapOhms, s.shelfEnd);

    double ms = 80.0;
    if (amount <= 0.0)
        ms = 5.0;
    else if (amount < 1.0)
        ms = std::max (5.0, 80.0 * amount);
    const int n = std::max (1, static_cast<int> (ms * 0.001 * hostRate));

    targetShelfEnd = s.shelfEnd;
    targetTapOhms = s.shelfTapOhms;
    tapGliding = false;
    glideEndsAtUpperEnd = false;
    if (!(fromUpper && toUpper))
    {
        // The glide runs on a tap resistor: leave the upper end's resistor pair for the open tap it
        // stands for, and only take the pair again on the glide's last sample.
        tapOhms = current;
        shelfEnd = 0;
        tapLog = std::log (kTapLogOffsetOhms + current);
        tapLogTarget = std::log (kTapLogOffsetOhms + target);
        tapLogStep = (tapLogTarget - tapLog) / n;
        tapTargetOhms = target;
        tapGliding = target != current;
        glideEndsAtUpperEnd = toUpper;
        if (toUpper && !tapGliding)
        {
            shelfEnd = 1;
            tapOhms = -1.0;
        }
    }

    bassTarget = s.bass;
    trebleTarget = s.treble;
    sourceTarget = s.sourceOhms;
    bassStep = (bassTarget - bass) / n;
    trebleStep = (trebleTarget - treble) / n;
    sourceStep = (sourceTarget - sourceOhms) / n;
    glideSamplesLeft = n;
    rebuildIfPrepared();
}

void ToneCircuit::advanceGlide() noexcept
{
    bass += bassStep;
    treble += trebleStep;
    sourceOhms += sourceStep;
    if (tapGliding)
    {
        tapLog += tapLogStep;
        tapOhms = std::max (std::exp (tapLog) - kTapLogOffsetOhms, kMinOhms);
    }
    if (--glideSamplesLeft <= 0)
    {
        glideSamplesLeft = 0;
        bass = bassTarget;
        treble = trebleTarget;
        sourceOhms = sourceTarget;
        if (tapGliding || glideEndsAtUpperEnd)
        {
            if (glideEndsAtUpperEnd)
            {
                shelfEnd = 1;
                tapOhms = -1.0;
            }
            else
            {
                shelfEnd = targetShelfEnd;
                tapOhms = targetTapOhms;
            }
        }
        tapGliding = false;
        glideEndsAtUpperEnd = false;
        rebuildIfPrepared();
        return;
    }
    if (std::abs (bass - builtBass) > kGlideRebuildTravel || std::abs (treble - builtTreble) > kGlideRebuildTravel ||
        (sourceStep != 0.0 &&
         std::abs (std::log (kTapLogOffsetOhms + std::abs (sourceOhms)) - builtSourceLog) > kGlideRebuildTravel) ||
        (tapGliding && std::abs (tapLog - builtTapLog) > kGlideRebuildTravel))
        rebuildIfPrepared();
}

void ToneCircuit::freezeControls() noexcept
{
    tapGliding = false;
    glideEndsAtUpperEnd = false;
    glideSamplesLeft = 0;
    bassTarget = bass;
    trebleTarget = treble;
    sourceTarget = sourceOhms;
}

ModelSettings ToneCircuit::getCurrentControls() const noexcept
{
    ModelSettings s;
    s.bass = bass;
    s.treble = treble;
    s.shelfEnd = shelfEnd;
    s.shelfTapOhms = tapOhms;
    s.sourceOhms = sourceOhms;
    s.gm = gm;
    s.rp = rp;
    return s;
}

//==============================================================================
void ToneCircuit::buildNetlist (Netlist& net) const noexcept
{
    net.numResistors = 0;
    net.numCapacitors = 0;
    auto addR = [&net] (int32_t a, int32_t b, double ohms) {
        net.resistors[static_cast<size_t> (net.numResistors++)] = { a, b, floorOhms (ohms) };
    };
    auto addC = [&net] (int32_t a, int32_t b, double farads) {
        net.capacitors[static_cast<size_t> (net.numCapacitors++)] = { a, b, farads };
    };

    const bool net1952 = valveType == 0;
    const double t = (1.0 - treble) / 2.0; // treble wiper: 0 at the input end, 1 at the feedback end
    const double bassOhms = k[6];
    const double trebleOhms = k[7];

    addR (source, couplingIn, sourceOhms);
    addR (inputNode, bassTop, k[0]);
    addR (bassTop, bassWiper, bassOhms * (1.0 - bass) / 2.0);
    addR (bassWiper, bassBottom, bassOhms * (1.0 + bass) / 2.0);
    addR (bassBottom, feedbackNode, net1952 ? k[1] : k[18]);
    if (!net1952)
        addR (bassBottom, ground, k[19]);
    addR (bassWiper, junction, net1952 ? k[2] : k[20]);
    if (t <= 0.5)
    {
        addR (inputNode, trebleWiper, t * trebleOhms);
        addR (trebleWiper, trebleTap, (0.5 - t) * trebleOhms);
        addR (trebleTap, feedbackNode, 0.5 * trebleOhms);
    }
    else
    {
        addR (inputNode, trebleTap, 0.5 * trebleOhms);
        addR (trebleTap, trebleWiper, (t - 0.5) * trebleOhms);
        addR (trebleWiper, feedbackNode, (1.0 - t) * trebleOhms);
    }
    if (tapOhms >= 0.0)
        addR (trebleTap, ground, tapOhms);
    else if (shelfEnd == 0)
        addR (trebleTap, ground, kMinOhms);
    else
    {
        addR (inputNode, ground, k[17]);
        addR (feedbackNode, ground, k[17]);
    }
    addR (junction, grid, k[8]);
    addR (plate, ground, k[9]);
    addR (cathode, ground, net1952 ? k[11] : k[26]);
    addR (plate, couplingOut, net1952 ? k[10] : k[25]);
    addR (output, ground, k[16]);

    addC (couplingIn, inputNode, net1952 ? k[12] : k[22]);
    addC (bassTop, bassWiper, k[3]);
    addC (bassBottom, bassWiper, k[4]);
    addC (trebleWiper, junction, net1952 ? k[5] : k[21]);
    addC (cathode, ground, k[15]);
    addC (feedbackNode, plate, net1952 ? k[13] : k[23]);
    addC (couplingOut, output, net1952 ? k[14] : k[24]);
}

double ToneCircuit::outputGain() const noexcept
{
    if (valveType == 1)
        return k[28];
    if (valveType == 2)
        return k[29];
    return 1.0;
}

std::complex<double> ToneCircuit::frequencyResponse (double hz) const noexcept
{
    using C = std::complex<double>;
    if (!loaded)
        return 0.0;

    Netlist net;
    buildNetlist (net);

    C a[kMaxNodes][kMaxNodes] = {};
    C rhs[kMaxNodes] = {};
    const double w = 2.0 * kPi * hz;
    for (int i = 0; i < net.numResistors; ++i)
    {
        const auto& r = net.resistors[static_cast<size_t> (i)];
        stamp<C> (a, r.a, r.b, C (1.0 / r.ohms, 0.0));
    }
    for (int i = 0; i < net.numCapacitors; ++i)
    {
        const auto& c = net.capacitors[static_cast<size_t> (i)];
        stamp<C> (a, c.a, c.b, C (0.0, w * c.farads));
    }

    double valveGm = gm, valveGp = rp > 0.0 ? 1.0 / rp : 0.0;
    if (valveType == 2)
    {
        double ip, g, gp;
        triodeCurrent (k.data(), quiescentGridCathode, quiescentPlateCathode, ip, g, gp);
        if (quiescentPlateCathode > 0.0 && ip > 0.0 && g > 0.0 && gp > 0.0)
        {
            valveGm = g;
            valveGp = gp;
        }
    }
    // Plate current gm (Vg - Vk) leaves the plate node and enters the cathode node.
    a[plate - 1][grid - 1] += valveGm;
    a[plate - 1][cathode - 1] -= valveGm;
    a[cathode - 1][grid - 1] -= valveGm;
    a[cathode - 1][cathode - 1] += valveGm;
    stamp<C> (a, plate, cathode, C (valveGp, 0.0));

    a[source - 1][kSourceCurrent - 1] = 1.0;
    a[kSourceCurrent - 1][source - 1] = 1.0;
    rhs[kSourceCurrent - 1] = 1.0;

    // Gauss-Jordan with partial pivoting; rows are not normalised, so the solution of a row is its
    // right-hand side over its diagonal.
    for (int col = 0; col < kMaxNodes; ++col)
    {
        int pivot = col;
        double best = std::abs (a[col][col]);
        for (int r = col + 1; r < kMaxNodes; ++r)
        {
            const double m = std::abs (a[r][col]);
            if (m > best)
            {
                best = m;
                pivot = r;
            }
        }
        if (!(best >= kPivotFloor))
            return 0.0;
        if (pivot != col)
        {
            std::swap (a[pivot], a[col]);
            std::swap (rhs[pivot], rhs[col]);
        }
        for (int r = 0; r < kMaxNodes; ++r)
        {
            if (r == col || a[r][col] == C (0.0))
                continue;
            const C f = a[r][col] / a[col][col];
            for (int j = col; j < kMaxNodes; ++j)
                a[r][j] -= f * a[col][j];
            rhs[r] -= f * rhs[col];
        }
    }

    const C h = rhs[output - 1] / a[output - 1][output - 1] * outputGain();
    if (!std::isfinite (h.real()) || !std::isfinite (h.imag()))
        return 0.0;
    return h;
}

//==============================================================================
void ToneCircuit::triodeCurrent (const double* c, double vgk, double vpk, double& ip, double& gmOut,
                                 double& gpOut) noexcept
{
    ip = gmOut = gpOut = 0.0;
    if (!(vpk > 0.0))
        return;
    const double mu = c[30], x = c[31], kG1 = c[32], kP = c[33], kVB = c[34];
    const double r = std::sqrt (kVB + vpk * vpk);
    const double arg = kP * (1.0 / mu + vgk / r);
    double logTerm, s;
    if (arg > 30.0)
    {
        logTerm = arg; // ln (1 + e^a) equals a to double precision here
        s = 1.0;
    }
    else
    {
        const double e = std::exp (arg);
        logTerm = std::log1p (e);
        s = e / (1.0 + e);
    }
    const double e1 = vpk / kP * logTerm;
    if (!(e1 > 0.0))
        return;
    const double powXMinus1 = std::exp ((x - 1.0) * std::log (e1));
    // The plate-current law gives milliamperes; 0.001 turns it into amperes.
    ip = 0.001 * 2.0 * e1 * powXMinus1 / kG1;
    const double slope = 0.001 * 2.0 * x * powXMinus1 / kG1;
    gmOut = slope * vpk * s / r;
    gpOut = slope * (logTerm / kP - vgk * vpk * vpk * s / (r * r * r));
}

double ToneCircuit::pentodeCathodeCurrent (double u) const noexcept
{
    if (!(u > 0.0))
        return 0.0;
    return powerIsThreeHalves ? k[38] * u * std::sqrt (u) : k[38] * std::pow (u, k[37]);
}

void ToneCircuit::updateOperatingPoint() noexcept
{
    const double supply = valveType == 0 ? k[43] : k[27];
    if (!(supply == baseSupply))
    {
        baseSupply = supply;
        currentSupply = supply;
    }
    if (valveType == 2)
        solveTriodeOperatingPoint (currentSupply);
    else
        solvePentodeOperatingPoint (currentSupply, valveType == 0 ? k[11] : k[26]);
}

void ToneCircuit::solvePentodeOperatingPoint (double supply, double cathodeOhms) noexcept
{
    // The screen sits behind its dropping resistor and takes the share of the cathode current that
    // misses the plate; its voltage divided by the screen's amplification factor sets the control
    // voltage together with the cathode bias.
    auto control = [&] (double i) { return (supply - (1.0 - k[39]) * k[41] * i) / k[35] - cathodeOhms * i + k[36]; };
    double low = 0.0, high = 0.025;
    for (int step = 0; step < 80; ++step)
    {
        const double mid = 0.5 * (low + high);
        if (pentodeCathodeCurrent (control (mid)) - mid > 0.0)
            low = mid;
        else
            high = mid;
    }
    const double i = 0.5 * (low + high);
    quiescentCathodeCurrent = i;
    quiescentControl = control (i);
    quiescentPlateCurrent = k[39] * i;
    headroom = std::max (1.0, std::min (k[44] * k[39] * i, supply - k[42] * k[39] * i - k[40]));
}

void ToneCircuit::solveTriodeOperatingPoint (double supply) noexcept
{
    const double rk = k[26];
    double low = 0.0, high = 0.02;
    double ip, g, gp;
    for (int step = 0; step < 90; ++step)
    {
        const double mid = 0.5 * (low + high);
        triodeCurrent (k.data(), -rk * mid, supply - (k[42] + rk) * mid, ip, g, gp);
        if (ip - mid > 0.0)
            low = mid;
        else
            high = mid;
    }
    const double i = 0.5 * (low + high);
    quiescentPlateCurrent = i;
    quiescentGridCathode = -rk * i;
    quiescentPlateCathode = supply - (k[42] + rk) * i;
    headroom = std::max (1.0, std::min (k[44] * i, quiescentPlateCathode - k[40]));
}

void ToneCircuit::applySupplyDrift (double t) noexcept
{
    // Mains and warm-up wander: a few slow, incommensurate sines, about +-4 % at most.
    auto wave = [t] (double hz, double phase) { return std::sin (2.0 * kPi * hz * t + phase); };
    const double d = 0.0098 * (wave (0.0071, 0.9) + wave (0.0113, 2.3) + wave (0.0203, 4.1)) +
                     0.005 * (wave (0.0433, 1.7) + wave (0.0877, 5.2));
    currentSupply = d > 0.04 ? baseSupply * 1.04 : baseSupply * (1.0 + std::max (d, -0.08));
    updateOperatingPoint();
}

ToneCircuit::OperatingPoint ToneCircuit::getOperatingPoint() const noexcept
{
    OperatingPoint op;
    op.supply = currentSupply;
    op.controlVoltage = quiescentControl;
    op.cathodeCurrent = quiescentCathodeCurrent;
    op.gridCathode = quiescentGridCathode;
    op.plateCathode = quiescentPlateCathode;
    op.plateCurrent = quiescentPlateCurrent;
    op.headroom = headroom;
    return op;
}

void ToneCircuit::getQuiescentSlopes (double& gmOut, double& gpOut) const noexcept
{
    if (valveType == 2)
    {
        double ip;
        triodeCurrent (k.data(), quiescentGridCathode, quiescentPlateCathode, ip, gmOut, gpOut);
        return;
    }
    const double u = quiescentControl;
    gmOut = u > 0.0 ? k[39] * k[38] * k[37] * std::pow (u, k[37] - 1.0) : 0.0;
    gpOut = 0.0; // the pentode's plate current does not depend on its plate voltage
}

//==============================================================================
void ToneCircuit::rebuildIfPrepared() noexcept
{
    if (prepared)
        buildTimeDomainSystem();
}

bool ToneCircuit::buildTimeDomainSystem() noexcept
{
    Netlist net;
    buildNetlist (net);
    if (net.numCapacitors != kNumCapacitors)
        return false; // the step's sums run over exactly this many; the active system stays in force

    constexpr int n = kMaxNodes;
    double m[n][2 * n] = {};
    double g[n][n] = {};
    for (int i = 0; i < net.numResistors; ++i)
    {
        const auto& r = net.resistors[static_cast<size_t> (i)];
        stamp<double> (g, r.a, r.b, 1.0 / r.ohms);
    }
    double conductance[kNumCapacitors] = {};
    for (int i = 0; i < kNumCapacitors; ++i)
    {
        const auto& c = net.capacitors[static_cast<size_t> (i)];
        conductance[i] = 2.0 * c.farads * oversampledRate; // trapezoidal companion conductance
        stamp<double> (g, c.a, c.b, conductance[i]);
    }
    g[source - 1][kSourceCurrent - 1] = 1.0;
    g[kSourceCurrent - 1][source - 1] = 1.0;

    for (int r = 0; r < n; ++r)
    {
        for (int c = 0; c < n; ++c)
            m[r][c] = g[r][c];
        m[r][n + r] = 1.0;
    }

    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        double best = std::abs (m[col][col]);
        for (int r = col + 1; r < n; ++r)
        {
            if (std::abs (m[r][col]) > best)
            {
                best = std::abs (m[r][col]);
                pivot = r;
            }
        }
        if (!(best >= kPivotFloor))
            return false; // singular: the active system stays in force
        if (pivot != col)
            std::swap (m[pivot], m[col]);
        const double inv = 1.0 / m[col][col];
        for (int j = 0; j < 2 * n; ++j)
            m[col][j] *= inv;
        for (int r = 0; r < n; ++r)
        {
            const double f = m[r][col];
            if (r == col || f == 0.0)
                continue;
            for (int j = 0; j < 2 * n; ++j)
                m[r][j] -= f * m[col][j];
        }
    }

    // inverse (i, j) = m[i][n + j]; unknown numbers are 1-based, nodes 0 is ground.
    auto inverse = [&m] (int row, int node) { return node > 0 ? m[row - 1][n + node - 1] : 0.0; };
    auto valve = [&] (int node) { return node > 0 ? inverse (node, cathode) - inverse (node, plate) : 0.0; };
    auto fromSource = [&] (int node) { return node > 0 ? inverse (node, kSourceCurrent) : 0.0; };
    // Voltage at `node` per ampere of history current of capacitor j (in at a, out at b).
    auto fromHistory = [&] (int node, int j)
    {
        if (node == 0)
            return 0.0;
        const auto& c = net.capacitors[static_cast<size_t> (j)];
        return inverse (node, c.a) - inverse (node, c.b);
    };
    // Voltage across capacitor i per ampere of history current of capacitor j.
    auto capFromHistory = [&] (int i, int j)
    {
        const auto& c = net.capacitors[static_cast<size_t> (i)];
        return fromHistory (c.a, j) - fromHistory (c.b, j);
    };
    auto across = [&net] (int i, auto&& nodeValue)
    {
        const auto& c = net.capacitors[static_cast<size_t> (i)];
        return nodeValue (c.a) - nodeValue (c.b);
    };

    // The bypass from cathode to ground takes the scalar slot; the other six keep netlist order.
    int bypass = -1;
    for (int i = 0; i < kNumCapacitors; ++i)
    {
        const auto& c = net.capacitors[static_cast<size_t> (i)];
        if ((c.a == cathode && c.b == ground) || (c.a == ground && c.b == cathode))
            bypass = i;
    }
    if (bypass < 0)
        return false;
    // The split holds only while the bypass is decoupled from everything but the valve: without
    // the valve, nothing else reaches the cathode and the bypass reaches nothing else. Elimination
    // keeps those entries exactly zero, so the test is exact. A network whose solution is not
    // finite (an absurd constant) keeps sounding as silence, as the full sums would: see below.
    bool finite = true, decoupled = true;
    auto offBlock = [&] (double e)
    {
        if (!std::isfinite (e))
            finite = false;
        else if (e != 0.0)
            decoupled = false;
    };
    for (int i = 0; i < kNumCapacitors; ++i)
    {
        if (i == bypass)
            continue;
        offBlock (capFromHistory (i, bypass));
        offBlock (capFromHistory (bypass, i));
        offBlock (fromHistory (cathode, i));
        offBlock (fromHistory (grid, bypass));
        offBlock (fromHistory (plate, bypass));
        offBlock (fromHistory (output, bypass));
    }
    offBlock (fromSource (cathode));
    offBlock (across (bypass, fromSource));
    if (!decoupled)
        return false;

    System& sys = systems[static_cast<size_t> (1 - activeSystem)];
    sys = System {};
    int slot = 0;
    for (int i = 0; i < kNumCapacitors; ++i)
        if (i != bypass)
            sys.slotCapacitor[static_cast<size_t> (slot++)] = i;
    sys.slotCapacitor[kCathodeSlot] = bypass;
    for (size_t s = 0; s < kNumCapacitors; ++s)
        sys.conductance[s] = conductance[sys.slotCapacitor[s]];

    // J' = 2 Gc v' - J, with v' the capacitor's voltage after the step.
    constexpr size_t kGridLane = kCoupledStates, kPlateLane = kCoupledStates + 1, kOutputLane = kCoupledStates + 2;
    for (size_t b = 0; b < kCoupledStates; ++b)
    {
        const int j = sys.slotCapacitor[b];
        auto& row = sys.fromState[b];
        for (size_t a = 0; a < kCoupledStates; ++a)
            row[a] = 2.0 * sys.conductance[a] * capFromHistory (sys.slotCapacitor[a], j) - (a == b ? 1.0 : 0.0);
        row[kGridLane] = fromHistory (grid, j);
        row[kPlateLane] = fromHistory (plate, j);
        row[kOutputLane] = fromHistory (output, j);
    }
    for (size_t a = 0; a < kCoupledStates; ++a)
    {
        const int i = sys.slotCapacitor[a];
        sys.fromSource[a] = 2.0 * sys.conductance[a] * across (i, fromSource);
        sys.stateFromValve[a] = 2.0 * sys.conductance[a] * across (i, valve);
    }
    sys.fromSource[kGridLane] = fromSource (grid);
    sys.fromSource[kPlateLane] = fromSource (plate);
    sys.fromSource[kOutputLane] = fromSource (output);
    const double gBypass = sys.conductance[kCathodeSlot];
    sys.cathodeDecay = 2.0 * gBypass * capFromHistory (bypass, bypass) - 1.0;
    sys.cathodeFromValve = 2.0 * gBypass * across (bypass, valve);
    sys.cathodePerState = fromHistory (cathode, bypass);
    sys.plateFromValve = valve (plate);
    sys.outputFromValve = valve (output);
    sys.sGK = valve (grid) - valve (cathode);
    sys.sPK = valve (plate) - valve (cathode);

    // Where any part of the solution is not finite, every step must end in the restart and yield
    // silence. The cathode's voltage enters every step and is checked with the output, so a NaN
    // there is enough.
    // x * 0 is 0 for every finite x and NaN otherwise, so one sum tells whether all are finite.
    double probe = 0.0;
    auto addToProbe = [&probe] (const auto& values)
    {
        for (double e : values)
            probe += e * 0.0;
    };
    for (const auto& row : sys.fromState)
        addToProbe (row);
    addToProbe (sys.fromSource);
    addToProbe (sys.stateFromValve);
    addToProbe (sys.conductance);
    addToProbe (std::array<double, 7> { sys.cathodeDecay, sys.cathodeFromValve, sys.cathodePerState, sys.plateFromValve,
                                        sys.outputFromValve, sys.sGK, sys.sPK });
    finite = finite && probe == 0.0;
    if (!finite)
        sys.cathodePerState = quietNaN();

    if (haveSystem)
        carryStateOver (systems[static_cast<size_t> (activeSystem)], sys);
    activeSystem = 1 - activeSystem;
    haveSystem = true;
    builtBass = bass;
    builtTreble = treble;
    builtSourceLog = std::log (kTapLogOffsetOhms + std::abs (sourceOhms));
    builtTapLog = std::log (kTapLogOffsetOhms + std::abs (tapOhms));
    return true;
}

// The capacitors keep their charge and current across a change of system. A history current
// depends on the capacitance, so where that changed (another network, new constants) the state
// is taken back to voltage and current and forward again with the new conductance.
void ToneCircuit::carryStateOver (const System& from, const System& to) noexcept
{
    if (from.conductance == to.conductance && from.slotCapacitor == to.slotCapacitor)
        return;
    CapacitorState state[kNumCapacitors];
    for (int cap = 0; cap < kNumCapacitors; ++cap)
        state[cap] = getCapacitorState (cap); // `from` is the active system here
    for (size_t s = 0; s < kNumCapacitors; ++s)
    {
        const auto& cap = state[to.slotCapacitor[s]];
        companion[s] = to.conductance[s] * cap.volts + cap.amperes;
        previousCompanion[s] = to.conductance[s] * cap.volts - cap.amperes;
    }
}

ToneCircuit::CapacitorState ToneCircuit::getCapacitorState (int index) const noexcept
{
    CapacitorState state;
    if (!haveSystem)
        return state;
    const System& sys = systems[static_cast<size_t> (activeSystem)];
    for (size_t s = 0; s < kNumCapacitors; ++s)
    {
        if (sys.slotCapacitor[s] != index)
            continue;
        const double g = sys.conductance[s];
        state.volts = g > 0.0 ? (companion[s] + previousCompanion[s]) / (2.0 * g) : 0.0;
        state.amperes = 0.5 * (companion[s] - previousCompanion[s]);
    }
    return state;
}

namespace
{
// The valve current's deviation w by a safeguarded Newton iteration from `start`: `residual (w, f,
// slope)` gives the valve law's residual at w and its slope. Kept inline so that the step's linear
// part and the iteration share registers instead of spilling around a call.
template <typename Residual>
[[gnu::always_inline]] inline double newtonValveCurrent (double start, double current, std::int64_t& evaluations,
                                                         Residual&& residual) noexcept
{
    double w = start;
    double low = kNewtonLow, high = kNewtonHigh;
    if (!(w > low && w < high))
        w = current; // also when the start is not a number
    for (int it = 0; it < kNewtonIterations; ++it)
    {
        double f, slope;
        residual (w, f, slope);
        ++evaluations;
        if (std::abs (f) < kNewtonTolerance)
            break;
        if (f > 0.0)
            low = w;
        else
            high = w;
        const double next = w - f / slope;
        if (next > low && next < high)
        {
            const double change = next - w;
            w = next;
            // A Newton step this small leaves a residual many orders below the tolerance (the
            // error after it is quadratic in the step), so the confirming evaluation is skipped.
            if (std::abs (change) < kNewtonStepTolerance)
                break;
        }
        else
        {
            w = 0.5 * (low + high);
        }
    }
    return w;
}

// sqrt of a positive value: the instruction alone, without the C library's errno path for
// negative arguments (the caller has ruled them out). Correctly rounded either way.
inline double positiveRoot (double u) noexcept
{
#if defined(__SSE2__)
    const __m128d v = _mm_set_sd (u);
    return _mm_cvtsd_f64 (_mm_sqrt_sd (v, v));
#else
    return std::sqrt (u);
#endif
}
} // namespace

// Each step starts where the last step's solution moves along the valve law's tangent: the law's
// slopes at the last iterate give how W follows the open-circuit voltages, and only those voltages'
// change since the last step is new. The start's error is then of second order in that change, so
// on most steps the first Newton step already lands within the step tolerance, where a start
// extrapolated from the last two currents needed two or three (four to five under bright, loud
// material at 2x oversampling).
//
// What stays fixed while one step iterates (the control voltage without the valve's own share, the
// law's scale factors) is taken once.
inline double ToneCircuit::solvePentodeCurrent (double ugk, double sGK) noexcept
{
    const double start = valveCurrent + currentPerGridVolt * (ugk - lastGridCathode);
    const double control = quiescentControl + ugk;
    const double scale = k[38], plateShare = k[39], quiescent = quiescentCathodeCurrent;
    double gain = 0.0, lastSlope = -1.0; // dF/du and dF/dW at the last iterate
    double w;
    if (powerIsThreeHalves)
    {
        const double slopeScale = 1.5 * scale; // d/du of u^1.5 is 1.5 u^0.5
        w = newtonValveCurrent (start, valveCurrent, work.evaluations,
                                [&] (double x, double& f, double& slope)
                                {
                                    const double u = control + sGK * x;
                                    double ik = 0.0, dik = 0.0;
                                    if (u > 0.0)
                                    {
                                        const double root = positiveRoot (u);
                                        ik = scale * u * root;
                                        dik = slopeScale * root;
                                    }
                                    f = plateShare * (ik - quiescent) - x;
                                    gain = plateShare * dik;
                                    slope = lastSlope = gain * sGK - 1.0;
                                });
    }
    else
    {
        const double exponent = k[37] - 1.0, slopeScale = scale * k[37];
        w = newtonValveCurrent (start, valveCurrent, work.evaluations,
                                [&] (double x, double& f, double& slope)
                                {
                                    const double u = control + sGK * x;
                                    double ik = 0.0, dik = 0.0;
                                    if (u > 0.0)
                                    {
                                        const double p = std::pow (u, exponent);
                                        ik = scale * u * p;
                                        dik = slopeScale * p;
                                    }
                                    f = plateShare * (ik - quiescent) - x;
                                    gain = plateShare * dik;
                                    slope = lastSlope = gain * sGK - 1.0;
                                });
    }
    // F (W) = gain (ugk + sGK W) + ... - W, so along the tangent dW/dugk = -gain / dF/dW.
    lastGridCathode = ugk;
    currentPerGridVolt = -gain / lastSlope;
    return w;
}

// Out of line: the triode's law is a few library calls, so a call costs little beside it and the
// pentode path keeps its registers.
__attribute__ ((noinline)) double ToneCircuit::solveTriodeCurrent (double ugk, double upk, double sGK,
                                                                   double sPK) noexcept
{
    const double start =
        valveCurrent + currentPerGridVolt * (ugk - lastGridCathode) + currentPerPlateVolt * (upk - lastPlateCathode);
    const double gridCathode = quiescentGridCathode + ugk, plateCathode = quiescentPlateCathode + upk;
    const double quiescent = quiescentPlateCurrent;
    double byGrid = 0.0, byPlate = 0.0, lastSlope = -1.0;
    const double w = newtonValveCurrent (start, valveCurrent, work.evaluations,
                                         [&] (double x, double& f, double& slope)
                                         {
                                             double ip;
                                             triodeCurrent (k.data(), gridCathode + sGK * x, plateCathode + sPK * x, ip,
                                                            byGrid, byPlate);
                                             f = ip - quiescent - x;
                                             slope = lastSlope = byGrid * sGK + byPlate * sPK - 1.0;
                                         });
    lastGridCathode = ugk;
    lastPlateCathode = upk;
    currentPerGridVolt = -byGrid / lastSlope;
    currentPerPlateVolt = -byPlate / lastSlope;
    return w;
}

inline double ToneCircuit::solveValveCurrent (double ugk, double upk, const System& sys) noexcept
{
    ++work.solves;
    return valveType == 2 ? solveTriodeCurrent (ugk, upk, sys.sGK, sys.sPK) : solvePentodeCurrent (ugk, sys.sGK);
}

double ToneCircuit::stepCircuit (double x) noexcept
{
    ++driftStepCounter;
    const int64_t block = (driftStepCounter + driftClockOffset) / kDriftBlock;
    if (block != lastDriftBlock)
    {
        lastDriftBlock = block;
        if (driftEnabled && oversampledRate > 0.0)
            applySupplyDrift (static_cast<double> (block) * kDriftBlock / oversampledRate);
    }

    if (!haveSystem)
        return 0.0;
    const System& sys = systems[static_cast<size_t> (activeSystem)];
    const double xs = std::isfinite (x) ? x : 0.0;

    // One pass over the six coupled states gives their next values (still without the valve's
    // share) and the open-circuit voltages at grid, plate and output; each state is broadcast once
    // and multiplies five coefficient pairs. The bypass's state alone sets the cathode.
    const double* state = companion.data();
    const double cathodeState = state[kCathodeSlot];
#if defined(__SSE2__)
    const __m128d xv = _mm_set1_pd (xs);
    const double* src = sys.fromSource.data();
    __m128d next01 = _mm_mul_pd (_mm_load_pd (src), xv);
    __m128d next23 = _mm_mul_pd (_mm_load_pd (src + 2), xv);
    __m128d next45 = _mm_mul_pd (_mm_load_pd (src + 4), xv);
    __m128d gridPlate = _mm_mul_pd (_mm_load_pd (src + 6), xv);
    __m128d output = _mm_mul_pd (_mm_load_pd (src + 8), xv);
    const __m128d h01 = _mm_load_pd (state), h23 = _mm_load_pd (state + 2), h45 = _mm_load_pd (state + 4);
    _mm_store_pd (previousCompanion.data(), h01);
    _mm_store_pd (previousCompanion.data() + 2, h23);
    _mm_store_pd (previousCompanion.data() + 4, h45);
    previousCompanion[kCathodeSlot] = cathodeState;
    auto accumulate = [&] (const double* row, __m128d h)
    {
        next01 = _mm_add_pd (next01, _mm_mul_pd (_mm_load_pd (row), h));
        next23 = _mm_add_pd (next23, _mm_mul_pd (_mm_load_pd (row + 2), h));
        next45 = _mm_add_pd (next45, _mm_mul_pd (_mm_load_pd (row + 4), h));
        gridPlate = _mm_add_pd (gridPlate, _mm_mul_pd (_mm_load_pd (row + 6), h));
        output = _mm_add_pd (output, _mm_mul_pd (_mm_load_pd (row + 8), h));
    };
    accumulate (sys.fromState[0].data(), _mm_unpacklo_pd (h01, h01));
    accumulate (sys.fromState[1].data(), _mm_unpackhi_pd (h01, h01));
    accumulate (sys.fromState[2].data(), _mm_unpacklo_pd (h23, h23));
    accumulate (sys.fromState[3].data(), _mm_unpackhi_pd (h23, h23));
    accumulate (sys.fromState[4].data(), _mm_unpacklo_pd (h45, h45));
    accumulate (sys.fromState[5].data(), _mm_unpackhi_pd (h45, h45));
    // The next states are not needed until the iteration is done, and left to itself the compiler
    // defers their sums past it, keeping every coefficient and broadcast on the stack meanwhile.
    // Finished here, they are three registers (or three spills) instead.
    asm volatile("" : "+x"(next01), "+x"(next23), "+x"(next45));
    const double uGrid = _mm_cvtsd_f64 (gridPlate);
    const double uPlate = _mm_cvtsd_f64 (_mm_unpackhi_pd (gridPlate, gridPlate));
    const double uOutput = _mm_cvtsd_f64 (output);
#else
    double next[kCoupledStates + 4];
    for (size_t a = 0; a < kRowWidth; ++a)
        next[a] = sys.fromSource[a] * xs;
    for (size_t b = 0; b < kCoupledStates; ++b)
    {
        previousCompanion[b] = state[b];
        for (size_t a = 0; a < kRowWidth; ++a)
            next[a] += sys.fromState[b][a] * state[b];
    }
    previousCompanion[kCathodeSlot] = cathodeState;
    const double uGrid = next[kCoupledStates], uPlate = next[kCoupledStates + 1], uOutput = next[kCoupledStates + 2];
#endif
    const double uCathode = sys.cathodePerState * cathodeState;
    const double w = solveValveCurrent (uGrid - uCathode, uPlate - uCathode, sys);

    const double vPlate = uPlate + w * sys.plateFromValve;
    const double y = uOutput + w * sys.outputFromValve;
    if (!std::isfinite (y) || !std::isfinite (vPlate) || !std::isfinite (uCathode))
    {
        companion.fill (0.0);
        previousCompanion.fill (0.0);
        restartValveCurrent();
        return 0.0;
    }
    valveCurrent = w;

#if defined(__SSE2__)
    const __m128d wv = _mm_set1_pd (w);
    const double* byValve = sys.stateFromValve.data();
    _mm_store_pd (companion.data(), _mm_add_pd (next01, _mm_mul_pd (_mm_load_pd (byValve), wv)));
    _mm_store_pd (companion.data() + 2, _mm_add_pd (next23, _mm_mul_pd (_mm_load_pd (byValve + 2), wv)));
    _mm_store_pd (companion.data() + 4, _mm_add_pd (next45, _mm_mul_pd (_mm_load_pd (byValve + 4), wv)));
#else
    for (size_t a = 0; a < kCoupledStates; ++a)
        companion[a] = next[a] + sys.stateFromValve[a] * w;
#endif
    companion[kCathodeSlot] = sys.cathodeDecay * cathodeState + sys.cathodeFromValve * w;

    // Most steps do not raise the level: the division is only taken where the swing may. The
    // margin keeps every step whose rounded quotient would beat the level.
    if (headroom > 0.0 && std::abs (vPlate) > static_cast<double> (driveLevel) * headroom * kDriveLevelMargin)
    {
        const float level = static_cast<float> (std::min (1.0, std::abs (vPlate) / headroom));
        if (level > driveLevel)
            driveLevel = level;
    }
    return y;
}

//==============================================================================
void ToneCircuit::prepare (double hostSampleRate)
{
    hostRate = hostSampleRate > 0.0 ? hostSampleRate : kFallbackRate;
    factor = HalfBandOversampler::factorForRate (hostRate);
    oversampledRate = hostRate * factor;
    oversampler.prepare (factor);
    prepared = true;
    updateOperatingPoint();
    buildTimeDomainSystem();
    reset();
}

void ToneCircuit::restartValveCurrent() noexcept
{
    valveCurrent = 0.0;
    lastGridCathode = lastPlateCathode = 0.0;
    currentPerGridVolt = currentPerPlateVolt = 0.0;
}

void ToneCircuit::reset() noexcept
{
    driftClockOffset = 0;
    driftStepCounter = 0;
    lastDriftBlock = -1;
    companion.fill (0.0);
    previousCompanion.fill (0.0);
    restartValveCurrent();
    work = SolverWork {};
    oversampler.reset();
    history.fill (0.0);
    historyIndex = 0;
    driveLevel = 0.0f;
}

double ToneCircuit::processOversampled (double x) noexcept
{
    const double s = kInputScaleVolts * x;
    const double y = oversampler.process (s, [this] (double v) { return stepCircuit (v); });
    return y * outputGain() / kInputScaleVolts;
}

double ToneCircuit::processSample (double x) noexcept
{
    if (!loaded)
        return 0.0;
    if (glideSamplesLeft > 0)
        advanceGlide();

    // Non-finite input counts as silence, and nothing beyond +60 dBFS is taken as audio: both would
    // otherwise sit in the filters' rings for a while.
    if (!std::isfinite (x))
        x = 0.0;
    x = std::clamp (x, -kInputLimit, kInputLimit);

    if (factor == 2 || factor == 4)
    {
        history[static_cast<size_t> (historyIndex)] = x;
        historyIndex = (historyIndex + 1) % kHistoryLength;
    }
    return processOversampled (x);
}

void ToneCircuit::warmUpFromHistory() noexcept
{
    if (!prepared || !loaded || (factor != 2 && factor != 4))
        return;

    const int window = factor == 2 ? 168 : 208;  // samples replayed
    const int primeOnly = factor == 2 ? 80 : 96; // of which only fill the up-sampler
    const float savedDrive = driveLevel;

    driftStepCounter -= static_cast<int64_t> (window) * factor;
    for (int i = 0; i < window; ++i)
    {
        const double x = history[static_cast<size_t> ((historyIndex + kHistoryLength - window + i) % kHistoryLength)];
        if (i < primeOnly)
        {
            oversampler.primeInput (kInputScaleVolts * x);
            driftStepCounter += factor;
        }
        else
        {
            processOversampled (x);
        }
    }
    driveLevel = savedDrive;
}

void ToneCircuit::setDriftClock (double seconds) noexcept
{
    if (!std::isfinite (seconds))
        return;
    driftClockOffset = std::llround (seconds * oversampledRate);
    driftStepCounter = 0;
}
