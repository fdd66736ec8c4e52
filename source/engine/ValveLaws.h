#pragma once

/*
    The valve laws of the power stage: currents and their slopes from a valve's voltages. Inside,
    volts and milliamperes.

    Both laws blend a straight line and a soft-plus knee, E = max (0, lin, soft), and raise E to a
    fractional power, with the inline kernels of ValveMath (within a few ulps of the exact values).
    Where the straight line lies provably above the knee (nearly always for the drivers), the
    knee is not evaluated: the branch is the one the full evaluation would choose. The output
    pair's two valves are evaluated in one call, their steps side by side.

    Why scalar kernels and not two SSE2 lanes: the solver's evaluations form one chain of dependent
    steps, so what costs is the latency of each exp, log and pow. Table-driven kernels keep that
    chain short; two-lane series without FMA cut the instructions but made the AMP path slower.
*/
class ValveLaws
{
public:
    // Input valve and phase inverter: u is the control voltage, plate the plate voltage of the
    // last sample, screen the screen voltage.
    // The drivers' currents grow as this power of the control voltage's excess over the knee.
    static constexpr double kDriverExponent = 1.768751577830824;
    struct DriverResult
    {
        double cathode = 0, plate = 0; // mA
        double dPlate = 0;             // mA per V of u
        double dPlateDp = 0;           // mA per V of the plate (its voltage of the last sample)
    };
    static DriverResult driver (double u, double plate, double screen) noexcept;

    // What the driver law takes from the plate and screen alone. Within one sample a driver's plate
    // (its voltage of the last sample) and screen are fixed while its control voltage is solved
    // for, so the solver makes this once per sample and driver and calls the law with it: the same
    // results, bit for bit, as driver (u, plate, screen), without the two divisions per call.
    struct DriverPoint
    {
        double screen = 0;        // V, the screen voltage floored at 0
        double t = 0;             // the knee's scale from plate and screen
        double dtdp = 0;          // its slope per V of the plate
        double perT1 = 0;         // 1 / (t + 1)
        double linearPart = 0;    // the line's share from t
        double tOverSoftness = 0; // the knee's height per unit of soft-plus
        double screenFactor = 0;  // the cathode current's screen factor s / (s + 40)
        double plateShare = 0;    // the plate's share of the cathode current
    };
    static void driverPoint (double plate, double screen, DriverPoint& point) noexcept;
    static DriverResult driver (double u, const DriverPoint& point) noexcept;

    // One output valve: u is its grid-to-cathode voltage, scale the valve's share of the pair's
    // mismatch (applied to every current and slope).
    struct OutputResult
    {
        double cathode = 0, plate = 0; // I0, Ip (mA)
        double dCathodeDu = 0, dCathodeDp = 0;
        double dPlateDu = 0, dPlateDp = 0;
        double dCathodeDs = 0, dPlateDs = 0; // per V of the screen voltage
    };
    static OutputResult output (double u, double plate, double scale, double screen) noexcept;
    // Both valves of the push-pull pair at once (each valve's result is output's to the bit); they
    // share the screen voltage.
    static void outputPair (double uA, double plateA, double scaleA, double uB, double plateB, double scaleB,
                            double screen, OutputResult& a, OutputResult& b) noexcept;

    // The soft-plus knee's bound: true when lin is certainly at least (t / softness) ln (1 + e^a)
    // as the laws compute it, rounding included, so the knee need not be evaluated.
    static bool linearAboveKnee (double lin, double tOverSoftness, double a) noexcept;
};
