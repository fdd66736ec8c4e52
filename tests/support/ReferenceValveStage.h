#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/*
    Test-only oracle: the valve power stage as it was first built, with libm's pow, exp and log in
    the valve laws and the first solver (sensitivity prediction, damped Newton, one-dimensional
    search). Kept frozen so that the production stage's faster maths and solver can be held to
    what it sounded like. Same interface and units as ValveStage; never change its results.
*/
class ReferenceValveStage
{
public:
    static constexpr int kTableSize = 4097;  // inverse magnetisation table entries
    static constexpr int kPlayOperators = 4; // hysteresis play operators
    static constexpr double kTableTopTesla = 1.66;
    static constexpr double kMu0 = 1.2566370614359173e-6; // H/m, slope of the saturated core

    // The quiescent solution: output with no drive.
    static constexpr double kQuiescentPrimaryVolts = -0.00946212953737311;
    static constexpr double kQuiescentFluxTesla = 0.019254189103088133;
    static constexpr double kQuiescentOutputVolts = -0.00037848518149492436;

    // Bound on model evaluations per sample: 16 in the Newton phase, then at
    // most 1 + 1 + 25 in the one-dimensional search before its own budget check.
    static constexpr int kMaxEvaluationsPerSample = 43;

    // Everything one model evaluation yields. Rows of the Jacobian are the
    // residuals R0 (mA), R1 (V), R2 (V); columns the unknowns V, G2, K.
    struct Evaluation
    {
        std::array<double, 3> residual {};
        std::array<std::array<double, 3>, 3> jacobian {};
        std::array<double, 3> driveDerivative {}; // dR/dx, through the first output grid only

        double flux = 0;                   // T, new flux density
        double driverPlateA = 0;           // V, new input-valve plate voltage (EA')
        double driverPlateB = 0;           // V, new phase-inverter plate voltage (EB')
        double inverterCathodeCurrent = 0; // mA
        double screenCurrent = 0;          // mA, both output valves together
        double cathode = 0;                // V, output-pair cathode voltage K
        double gridCathodeA = 0;           // V, G1 - K
        double gridCathodeB = 0;           // V, G2 - K
        double plateCurrentA = 0;          // mA, with the pair's mismatch applied
        double plateCurrentB = 0;          // mA
    };

    ReferenceValveStage() noexcept;

    // Time step (48 kHz when the rate is not positive), the inverse magnetisation
    // table, and the quiescent state.
    void prepare (double sampleRate) noexcept;
    // Back to the quiescent state, not parked.
    void reset() noexcept
    {
        loadQuiescentState();
        quiescentFlag = false;
    }
    // The stored operating point with no drive; also forgets the solver's input sensitivities.
    void loadQuiescentState() noexcept;

    // The three residuals at drive x, previous flux b0 and unknowns V, G2, K, with their
    // analytic derivatives; also stored in lastEvaluation. Counts one evaluation.
    Evaluation evaluate (double x, double b0, double v, double g2, double k) noexcept;
    // R0 with G2 and K solved for this V (stores them). Counts one evaluation.
    double reducedResidual (double x, double b0, double v) noexcept;
    // One host sample: drive x (V at the input valve's grid) in, secondary voltage (V) out.
    // Never allocates; a bounded number of evaluations (kMaxEvaluationsPerSample). Long
    // silence parks the stage on the quiescent output until a sample of 1e-7 or more.
    double process (double x) noexcept;

    // Magnetisation curve (anhysteretic B(H) for H >= 0), exposed for tests.
    static double anhystereticFlux (double h) noexcept;
    // Inverse curve by table: H for |B|, and its slope dH/dB.
    double inverseMagnetisation (double absB, double& slope) const noexcept;
    // Field H (A/m) and dH/dB for a flux density B with the current play states.
    double coreField (double b, double& slope) const noexcept;
    double tableEntry (int j) const noexcept { return htab[(std::size_t)j]; }

    int lastEvaluationCount() const noexcept { return evaluationCount; }
    bool isParkedQuiescent() const noexcept { return quiescentFlag; }
    std::int64_t silentSampleCount() const noexcept { return silentCount; }

    // Inputs set by the engine before each process() call.
    double loadVoltage = 0;   // V, open-circuit voltage of the loudspeaker network
    double loadImpedance = 0; // ohm, its driving-point impedance; <= 0: no network
    double feedbackGain = 1;  // feedback factor of the LOAD step

    // With true, the solver's budgets are raised far beyond the production ones (Newton 200
    // evaluations and 30 trials a step, the one-dimensional search 300 evaluations and 200
    // iterations): a converged solve of the same equations, to judge where the budgets cut a solve short.
    bool converged = false;

    // Increased on every sample with an output valve in grid current or cut-off.
    std::int64_t overloadCount = 0;

    // Circuit state, public so the engine can inspect it and tests can prime it.
    double dt = 1.0 / 96000.0;               // s
    double B = 0;                            // T
    std::array<double, kPlayOperators> P {}; // T, play-operator states
    double VDD = 0, S1 = 0, S2 = 0;          // V, driver supply and screens
    double VKD = 0;                          // V, phase-inverter cathode
    double VS = 0;                           // V, output-valve screens
    double EA = 0, EB = 0;                   // V, driver plates of the last sample
    double VCA = 0, VCB = 0;                 // V, coupling capacitors
    double K = 0;                            // V, output-pair cathode
    double V = 0;                            // V, primary voltage
    double G2 = 0;                           // V, second output grid

    Evaluation lastEvaluation;

    // The laws with libm, also the yardstick of the production laws' own maths.
    struct DriverResult
    {
        double cathode = 0, plate = 0, dPlate = 0;
    };
    struct OutputResult
    {
        double cathode = 0, plate = 0; // I0, Ip (mA)
        double dCathodeDu = 0, dCathodeDp = 0;
        double dPlateDu = 0, dPlateDp = 0;
    };

    static DriverResult driverLaw (double u, double plate, double screen) noexcept;
    static OutputResult outputLaw (double u, double plate, double screen, double scale) noexcept;

private:
    bool newtonSolve (double x, double b0) noexcept;
    void oneDimensionalSolve (double x, double b0) noexcept;
    void updateState (double x) noexcept;
    bool isAtRest() const noexcept;
    void keepReducedSlope (const Evaluation& e) noexcept;

    std::array<double, kTableSize> htab {};

    double lastDrive = 0;
    double dVdx = 0, dG2dx = 0, dKdx = 0;
    bool sensitivitiesValid = false;
    double reducedSlope = -8.0;
    int evaluationCount = 0;

    std::int64_t silentCount = 0;
    bool quiescentFlag = false;
};
