/*
 * Pure arithmetic behind the scope, with no component state. It maps frequencies and levels to
 * plot pixels and back, chooses zoom steps and grid lines, and formats the scope's texts. It also
 * evaluates a complex-impedance loudspeaker network to give the amplitude that LOAD applies at
 * each frequency, relative to its value at 1 kHz.
 */
#include "ScopeMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace ScopeMath
{
std::array<double, kNumPoints> makeFrequencies() noexcept
{
    std::array<double, kNumPoints> f {};
    for (int i = 0; i < kNumPoints; ++i)
        f[(size_t)i] = kLowestHz * std::pow (kHighestHz / kLowestHz, static_cast<double> (i) / (kNumPoints - 1));
    return f;
}

float xForFrequency (double hz, int viewWidth) noexcept
{
    // The fraction is 0 at 10 Hz and 1 at 20 kHz. For a 544-pixel view the plot is 400 pixels
    // wide, so 20 kHz lands at x = 440.
    const auto fraction = static_cast<float> (std::log (hz / kLowestHz) / kLogSpan);
    return static_cast<float> (kPlotLeft) + static_cast<float> (viewWidth - kPlotWidthInset) * fraction;
}

float yForLevel (float db, float zoomDb, int viewHeight) noexcept
{
    // At a zoom of 6, 0 dB gives a fraction of 0.5 (mid-plot), +6 dB gives 0 and -6 dB gives 1.
    const float fraction = std::clamp ((zoomDb - db) / (2.0f * zoomDb), -3.0f, 4.0f);
    return static_cast<float> (kPlotTop) + static_cast<float> (viewHeight - kPlotHeightInset) * fraction;
}

double frequencyForColumn (int x, int viewWidth) noexcept
{
    // This is the inverse of xForFrequency. A view no wider than the insets maps every column to
    // 10 Hz instead of dividing by zero or a negative width.
    const double t = viewWidth > kPlotWidthInset
                         ? static_cast<double> (x - kPlotLeft) / static_cast<double> (viewWidth - kPlotWidthInset)
                         : 0.0;
    return kLowestHz * std::pow (kHighestHz / kLowestHz, t);
}

//==============================================================================
float sanitiseZoom (double zoomDb) noexcept
{
    // A zoom of 0 or 60 falls back to 6, while 48 is kept.
    if (!std::isfinite (zoomDb) || zoomDb < kMinZoomDb || zoomDb > kMaxZoomDb)
        return kDefaultZoomDb;
    return static_cast<float> (zoomDb);
}

float steppedZoom (float zoomDb, int direction) noexcept
{
    // The lookup tolerates a 0.01 dB difference. Stepping forward from 3 dB wraps to 24 dB: index
    // 3 + 1 = 4, and 4 & 3 = 0.
    int index = 0;
    for (int i = 0; i < (int)kZoomRing.size(); ++i)
        if (std::abs (kZoomRing[(size_t)i] - zoomDb) < 0.01f)
        {
            index = i;
            break;
        }
    // Two's-complement AND keeps a negative step inside the ring: 0 - 1 -> 3.
    return kZoomRing[(size_t)((index + direction) & 3)];
}

juce::String zoomCaption (float zoomDb)
{
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (static_cast<int> (zoomDb)) + " dB";
}

LevelGrid levelGrid (float zoomDb)
{
    LevelGrid grid;
    float minorOffset = 0.5f;
    // A zoom of 24 or more labels every 6 dB, 12 and up every 3 dB, and 6 and up every 2 dB; below
    // 6 the defaults give a 1 dB step with minor lines at the half decibels.
    if (zoomDb >= 24.0f)
    {
        grid.labelStep = 6.0f;
        minorOffset = 3.0f;
    }
    else if (zoomDb >= 12.0f)
    {
        grid.labelStep = 3.0f;
        minorOffset = 1.5f;
    }
    else if (zoomDb >= 6.0f)
    {
        grid.labelStep = 2.0f;
        minorOffset = 1.0f;
    }

    // Every label step is whole and Z is whole, so the labelled levels are whole decibels.
    const int z = static_cast<int> (zoomDb);
    const int step = static_cast<int> (grid.labelStep);
    // The edges themselves get no label. A zoom of 6 with step 2 gives -4, -2, 0, 2 and 4.
    for (int v = step - z; v <= z - step; v += step)
        grid.labelled.push_back (v);

    // At a zoom of 6, minor lines fall at -5, -3, -1, 1, 3 and 5. The 0.001 margin keeps the last
    // one despite rounding errors that build up over the float additions.
    for (float m = minorOffset - zoomDb; m <= zoomDb - minorOffset + 0.001f; m += grid.labelStep)
        grid.minor.push_back (m);
    return grid;
}

//==============================================================================
juce::String frequencyLabel (int hz)
{
    if (hz >= 1000)
        return juce::String (hz / 1000) + "k";
    return juce::String (hz);
}

juce::String levelLabel (int db) { return (db >= 1 ? "+" : "") + juce::String (db); }

juce::String trebleMarkerLabel (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 1) + "k";
    return juce::String (juce::roundToInt (hz));
}

namespace
{
    // A level with one decimal, "+" before positive values and a plain "0.0" for (minus) zero.
    juce::String signedTenths (double value)
    {
        // Rounding before the zero test means -0.04 rounds to -0.0, which compares equal to 0.0
        // and so prints without a minus sign.
        const double r = std::round (value * 10.0) / 10.0;
        if (r == 0.0)
            return "0.0";
        return (r > 0.0 ? "+" : "") + juce::String (r, 1);
    }
} // namespace

juce::String hoverText (double hz, float db)
{
    juce::String frequency;
    if (hz >= 1000.0)
        frequency = juce::String (hz / 1000.0, hz < 10000.0 ? 2 : 1) + " kHz";
    else
        frequency = juce::String (juce::roundToInt (hz)) + " Hz";
    return frequency + "   " + signedTenths (static_cast<double> (db)) + " dB";
}

juce::String matchText (bool matchOn, float matchDb)
{
    if (!matchOn)
        return "MATCH OFF";
    return "MATCH " + signedTenths (static_cast<double> (matchDb));
}

//==============================================================================
namespace
{
    using Z = std::complex<double>;

    Z parallel (Z a, Z b) { return a * b / (a + b); }

    // The loudspeaker's impedance as the amplifier sees it: woofer, tweeter and the crossover.
    // Element values in ohms, henries and farads; the odd constants are the motional parts of the
    // drivers, reflected to the electrical side.
    Z speakerLoad (double hz)
    {
        // jw is j·2π·hz, so an inductor's impedance is jωL and a capacitor's is 1/(jωC) at this
        // frequency.
        const Z jw (0.0, 2.0 * juce::MathConstants<double>::pi * hz);
        const auto inductor = [&] (double henries) { return jw * henries; };
        const auto capacitor = [&] (double farads) { return 1.0 / (jw * farads); };

        const Z z1 = parallel (82.0, inductor (0.00153));
        const Z z2 = parallel (capacitor (6.2e-6), inductor (0.00267));
        const Z z3 = parallel (z2, 33.0);
        const Z z4 = parallel (parallel (inductor (0.020915764044865472), 73.52688031983806),
                               capacitor (0.00020829200555445352));
        const Z z5 = 7.8 + inductor (0.00045) + z4;
        const Z z6 = parallel (z5, capacitor (3e-6));
        const Z z7 = z3 + z6;
        const Z z8 = parallel (z7, capacitor (3.7e-6));
        const Z z9 = z1 + z8;
        const Z z10 = 8.2 + capacitor (6.8e-7);
        const Z z11 = parallel (z10, 6.681573825885526 + inductor (8.033862873391365e-05));
        const Z z12 = z11 + capacitor (5.03e-6);
        const Z z13 = parallel (z12, 8.2);
        constexpr double n = 1.639591881546004; // tweeter transformer impedance ratio
        const Z z14 = parallel (n * z13, jw * (n * 0.00019854482796824137));
        const Z z15 = z14 + capacitor (3.6206727764397632e-06);
        return parallel (z9, z15);
    }

    constexpr double kSourceHenries = 1e-4; // in series with the LOAD resistance

    // The same network at 1 kHz, where the correction is 0 dB by definition.
    constexpr double kLoadAt1kReal = 18.591062642530837;
    constexpr double kLoadAt1kMagnitude = 25.682464109406986;
    constexpr double kLoopAt1kImag = -17.090636081574278; // Im (ZL + j w Ls) at 1 kHz
} // namespace

double loadNetworkRatio (double hz, double ohms) noexcept
{
    const Z zl = speakerLoad (hz);
    const Z zs (ohms, 2.0 * juce::MathConstants<double>::pi * hz * kSourceHenries);
    // This is the voltage-divider fraction of the source voltage that appears across the speaker.
    return std::abs (zl) / std::abs (zs + zl);
}

double loadCorrection (double hz, double ohms) noexcept
{
    if (!(ohms > 0.0))
        return 1.0;
    // reference is the same divider evaluated at 1 kHz from the stored constants, so the quotient
    // comes out close to 1 at hz = 1000.
    const double reference = kLoadAt1kMagnitude / std::abs (Z (ohms + kLoadAt1kReal, kLoopAt1kImag));
    // This check catches a zero, negative or NaN reference before it is used as a divisor.
    if (!(reference > 1e-12))
        return 1.0;
    return loadNetworkRatio (hz, ohms) / reference;
}

int valveTypeForCircuit (float circuitRawValue) noexcept
{
    // The raw value is rounded to the nearest whole number: 0.4 gives 0 and type 0, while 0.6
    // gives 1 and type 2.
    const int c = static_cast<int> (circuitRawValue + 0.5f);
    if (c <= 0)
        return 0;
    return c == 1 ? 2 : 1;
}
} // namespace ScopeMath
