#pragma once

// Test-only reference for the tone circuit's small-signal response, written independently of
// source/engine: its own netlist from the constants' roles, plain nodal analysis with the source
// node eliminated (no extra current unknown), LU with partial pivoting in long double, its own
// operating-point search and numerical triode slopes.

#include <array>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace ToneReference
{
using LD = long double;
using CLD = std::complex<LD>;

struct Controls
{
    double bass = 0.0, treble = 0.0;
    int shelfEnd = 0;
    double tapOhms = -1.0, sourceOhms = 0.0;
    double gm = 0.003355, rp = 1.0e12;
};

// Triode plate current in amperes.
inline LD triodeAmps (const double* k, LD vgk, LD vpk)
{
    if (vpk <= 0)
        return 0;
    const LD mu = k[30], x = k[31], kg1 = k[32], kp = k[33], kvb = k[34];
    const LD a = kp * (1 / mu + vgk / std::sqrt (kvb + vpk * vpk));
    const LD softplus = a > 30 ? a : std::log (1 + std::exp (a));
    const LD e1 = vpk / kp * softplus;
    return e1 > 0 ? 2 * std::pow (e1, x) / kg1 / 1000 : 0;
}

struct TriodePoint
{
    LD vgk = 0, vpk = 0, ip = 0, gm = 0, gp = 0;
};

inline TriodePoint triodeOperatingPoint (const double* k, LD supply)
{
    // I = Ip (-Rk I, S - (Rload + Rk) I), found by bisection in long double.
    const LD rk = k[26], rl = k[42];
    LD lo = 0, hi = 0.02L;
    for (int i = 0; i < 200; ++i)
    {
        const LD mid = (lo + hi) / 2;
        (triodeAmps (k, -rk * mid, supply - (rl + rk) * mid) > mid ? lo : hi) = mid;
    }
    TriodePoint p;
    p.ip = (lo + hi) / 2;
    p.vgk = -rk * p.ip;
    p.vpk = supply - (rl + rk) * p.ip;
    const LD h = 1e-5L;
    p.gm = (triodeAmps (k, p.vgk + h, p.vpk) - triodeAmps (k, p.vgk - h, p.vpk)) / (2 * h);
    p.gp = (triodeAmps (k, p.vgk, p.vpk + h) - triodeAmps (k, p.vgk, p.vpk - h)) / (2 * h);
    return p;
}

struct PentodePoint
{
    LD cathodeAmps = 0, control = 0, gm = 0;
};

inline PentodePoint pentodeOperatingPoint (const double* k, int valveType)
{
    const LD supply = valveType == 0 ? k[43] : k[27];
    const LD rk = valveType == 0 ? k[11] : k[26];
    auto control = [&] (LD i) { return (supply - (1 - (LD)k[39]) * k[41] * i) / k[35] - rk * i + k[36]; };
    auto amps = [&] (LD u) { return u > 0 ? (LD)k[38] * std::pow (u, (LD)k[37]) : (LD)0; };
    LD lo = 0, hi = 0.025L;
    for (int i = 0; i < 200; ++i)
    {
        const LD mid = (lo + hi) / 2;
        (amps (control (mid)) > mid ? lo : hi) = mid;
    }
    PentodePoint p;
    p.cathodeAmps = (lo + hi) / 2;
    p.control = control (p.cathodeAmps);
    const LD h = 1e-6L;
    p.gm = k[39] * (amps (p.control + h) - amps (p.control - h)) / (2 * h);
    return p;
}

// Complex gain from the source (node 1) to the output (node 15).
inline std::complex<double> response (const double* k, int valveType, const Controls& c, double hz)
{
    const bool n52 = valveType == 0;
    struct Element
    {
        int a, b;
        CLD y;
    };
    std::vector<Element> elements;
    const LD w = 2 * 3.141592653589793238462643383279L * hz;
    auto r = [&] (int a, int b, LD ohms) { elements.push_back ({a, b, CLD (1 / std::max (ohms, (LD)0.001), 0)}); };
    auto cap = [&] (int a, int b, LD farads) { elements.push_back ({a, b, CLD (0, w * farads)}); };

    // source 1, coupling 2, input 3, bass top 4, wiper 5, bottom 6, feedback 7, junction 8,
    // grid 9, treble wiper 10, tap 11, plate 12, cathode 13, coupling 14, output 15
    r (1, 2, c.sourceOhms);
    cap (2, 3, n52 ? k[12] : k[22]);
    r (3, 4, k[0]);
    r (4, 5, k[6] * (1 - c.bass) / 2);
    cap (4, 5, k[3]);
    r (5, 6, k[6] * (1 + c.bass) / 2);
    cap (6, 5, k[4]);
    r (6, 7, n52 ? k[1] : k[18]);
    if (!n52)
        r (6, 0, k[19]);
    r (5, 8, n52 ? k[2] : k[20]);
    // Treble track from the input end (node 3) to the feedback end (node 7), tap at its middle.
    const LD pos = (1 - (LD)c.treble) / 2;
    const LD track = k[7];
    if (pos <= 0.5L)
    {
        r (3, 10, pos * track);
        r (10, 11, (0.5L - pos) * track);
        r (11, 7, track / 2);
    }
    else
    {
        r (3, 11, track / 2);
        r (11, 10, (pos - 0.5L) * track);
        r (10, 7, (1 - pos) * track);
    }
    if (c.tapOhms >= 0)
        r (11, 0, c.tapOhms);
    else if (c.shelfEnd == 0)
        r (11, 0, 0);
    else
    {
        r (3, 0, k[17]);
        r (7, 0, k[17]);
    }
    cap (10, 8, n52 ? k[5] : k[21]);
    r (8, 9, k[8]);
    r (12, 0, k[9]);
    r (13, 0, n52 ? k[11] : k[26]);
    cap (13, 0, k[15]);
    cap (7, 12, n52 ? k[13] : k[23]);
    r (12, 14, n52 ? k[10] : k[25]);
    cap (14, 15, n52 ? k[14] : k[24]);
    r (15, 0, k[16]);

    LD gm = c.gm, gp = c.rp > 0 ? 1 / (LD)c.rp : 0;
    if (valveType == 2)
    {
        const auto p = triodeOperatingPoint (k, k[27]);
        if (p.vpk > 0 && p.gm > 0 && p.gp > 0)
        {
            gm = p.gm;
            gp = p.gp;
        }
    }
    elements.push_back ({12, 13, CLD (gp, 0)});

    // Unknowns: nodes 2..15 (index node - 2); node 1 is held at 1 V and moves to the right.
    constexpr int n = 14;
    std::array<std::array<CLD, n>, n> a{};
    std::array<CLD, n> b{};
    auto add = [&] (int row, int col, CLD v)
    {
        if (row < 2)
            return;
        if (col == 1)
            b[(size_t)(row - 2)] -= v; // times the 1 V at the source
        else if (col >= 2)
            a[(size_t)(row - 2)][(size_t)(col - 2)] += v;
    };
    for (const auto& e : elements)
    {
        add (e.a, e.a, e.y);
        add (e.b, e.b, e.y);
        add (e.a, e.b, -e.y);
        add (e.b, e.a, -e.y);
    }
    // Valve: gm (Vg - Vk) flows out of the plate and into the cathode.
    add (12, 9, CLD (gm, 0));
    add (12, 13, CLD (-gm, 0));
    add (13, 9, CLD (-gm, 0));
    add (13, 13, CLD (gm, 0));

    // LU with partial pivoting, then substitution.
    for (int col = 0; col < n; ++col)
    {
        int p = col;
        for (int row = col + 1; row < n; ++row)
            if (std::abs (a[(size_t)row][(size_t)col]) > std::abs (a[(size_t)p][(size_t)col]))
                p = row;
        std::swap (a[(size_t)p], a[(size_t)col]);
        std::swap (b[(size_t)p], b[(size_t)col]);
        for (int row = col + 1; row < n; ++row)
        {
            const CLD f = a[(size_t)row][(size_t)col] / a[(size_t)col][(size_t)col];
            for (int j = col; j < n; ++j)
                a[(size_t)row][(size_t)j] -= f * a[(size_t)col][(size_t)j];
            b[(size_t)row] -= f * b[(size_t)col];
        }
    }
    std::array<CLD, n> v{};
    for (int row = n - 1; row >= 0; --row)
    {
        CLD s = b[(size_t)row];
        for (int j = row + 1; j < n; ++j)
            s -= a[(size_t)row][(size_t)j] * v[(size_t)j];
        v[(size_t)row] = s / a[(size_t)row][(size_t)row];
    }
    CLD h = v[15 - 2];
    if (valveType == 1)
        h *= (LD)k[28];
    if (valveType == 2)
        h *= (LD)k[29];
    return {(double)h.real(), (double)h.imag()};
}
} // namespace ToneReference
