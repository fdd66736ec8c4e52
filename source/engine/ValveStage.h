#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "ValveLaws.h"

/*
    One channel's valve power amplifier for the AMP path: an input valve, a
    self-balancing phase inverter, a push-pull pair of output valves with a
    shared cathode resistor and a screen supply, and an output transformer
    (25 : 1) whose core saturates and shows hysteresis.

    The stage is solved once per host sample. Inside the equations voltages are
    in volts, currents in milliamperes and resistances in kilohms; the core works
    in tesla and ampere per metre.

    Before each call of process() the engine hands over the Thevenin equivalent
    of the loudspeaker network seen from the secondary (loadVoltage,
    loadImpedance) and the feedback factor of the LOAD step (feedbackGain).
*/
class ValveStage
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

    // Bound on model evaluations per sample: 16 in the Newton phase, then at most 8 in the
    // one-dimensional search.
    static constexpr int kMaxEvaluationsPerSample = 24;

    // Everything one model evaluation yields. Rows of the Jacobian are the
    // residuals R0 (mA), R1 (V), R2 (V); columns the unknowns V, G2, K.
    struct Evaluation
    {
        std::array<double, 3> residual {};
        std::array<std::array<double, 3>, 3> jacobian {};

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

        // The laws' slopes at this point that only the accepted solution needs (its sensitivities
        // and the slow states' step, see stateSlopes): kept as they come, so that a trial Newton
        // rejects costs no more than its residuals and Jacobian.
        double inputValveGain = 0;     // dEA'/du1, V per V of the input valve's control voltage
        double inverterGain = 0;       // dEB'/du2, V per V of the phase inverter's control voltage
        double inputPlateSlope = 0;    // mA per V of the input valve's last plate
        double inverterPlateSlope = 0; // mA per V of the phase inverter's last plate
        double plateADu = 0;           // mA per V, first output valve's plate current on its grid
        double cathodeADu = 0;         // mA per V, its cathode current on its grid
        double plateScreenDiff = 0;    // mA per V of the screens, plate A's slope less plate B's
        double cathodeScreenSum = 0;   // mA per V of the screens, both cathodes together
        double coreSlope = 0;          // dH/dB at the new flux, A/m per T
    };

    // How the residuals move with what changes between samples, at an evaluated point: the drive
    // (through the first output grid only), the first output grid (which the input valve's plate
    // and coupling capacitor set), the output valves' screen voltage, and the flux the sample starts
    // from (R0 only, mA per T).
    struct StateSlopes
    {
        std::array<double, 3> driveDerivative {};
        std::array<double, 3> gridDerivative {};
        std::array<double, 3> screenDerivative {};
        double startFluxDerivative = 0;
        double inputPlateStep = 0;    // dEA'/dEA: the input valve's new plate per volt of its last one
        double inverterPlateStep = 0; // dEB'/dEB, the same for the phase inverter
        double inverterGain = 0;      // dEB'/du2, V per V of the phase inverter's control voltage
    };
    static StateSlopes stateSlopes (const Evaluation& e) noexcept;

    ValveStage() noexcept;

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
    // analytic derivatives; also what lastEvaluation() then returns. Counts one evaluation.
    Evaluation evaluate (double x, double b0, double v, double g2, double k) noexcept
    {
        prepareSampleTerms();
        acceptedSlot = kSearchSlot;
        evaluateInto (evaluations[kSearchSlot], x, b0, v, g2, k);
        return evaluations[kSearchSlot];
    }
    // R0 with G2 and K solved for this V (stores them), and its total slope dR0/dV (mA per V)
    // with G2 and K following. Counts one evaluation.
    double reducedResidual (double x, double b0, double v, double& slope) noexcept;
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

    // Increased on every sample with an output valve in grid current or cut-off.
    std::int64_t overloadCount = 0;

    // Running totals of the solver's work, for benchmarks and tests; the stage never clears them.
    struct SolverWork
    {
        std::int64_t solves = 0;      // samples that ran the solver (a parked stage runs none)
        std::int64_t evaluations = 0; // model evaluations (evaluate and reducedResidual)
        std::int64_t lawCalls = 0;    // calls of the two valve laws, the part that costs
        std::int64_t searches = 0;    // solves in which Newton gave up and the one-dimensional search ran
        std::int64_t unconverged = 0; // solves left with a residual above four times its tolerance
        int peakEvaluations = 0;      // the most model evaluations in one solve
        int peakLawCalls = 0;         // the most valve-law calls in one solve
        // Where Newton's converged solves ended: at the start itself, at the first step's full
        // trial, at a later full step, or after a step was cut back (the rest are the searches).
        std::int64_t atStart = 0, atFirstStep = 0, atLaterStep = 0, afterCutBack = 0;
        // The start's scaled error (each residual in units of its tolerance), by decade: below 1,
        // 1-10, 10-100, ..., and 1e6 or more in the last.
        static constexpr int kStartErrorDecades = 8;
        std::array<std::int64_t, kStartErrorDecades> startError {};
    };
    const SolverWork& getSolverWork() const noexcept { return work; }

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

    // The evaluation the last sample's state update used (its accepted solution), or the last
    // one evaluate() or reducedResidual() made.
    const Evaluation& lastEvaluation() const noexcept { return evaluations[(size_t)acceptedSlot]; }

private:
    using DriverResult = ValveLaws::DriverResult;
    using OutputResult = ValveLaws::OutputResult;

    // A driver's last call, kept within one sample: its plate and screen are those of the last
    // sample, so a second call at the same control voltage gives the same result. What the law
    // takes from the plate and screen alone is kept beside it, made again whenever they change
    // (once per sample in the solver; whenever a test or a reset moves them).
    struct DriverMemo
    {
        // NaN keys match nothing: a memo so marked is made again at its next call.
        static constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
        DriverResult result;
        double u = kUnset;
        ValveLaws::DriverPoint point;
        double plate = kUnset, screen = kUnset;
    };
    const DriverResult& remembered (DriverMemo& memo, double u, double plate, double screen) noexcept
    {
        if (plate != memo.plate || screen != memo.screen)
            refreshDriverPoint (memo, plate, screen);
        if (u != memo.u)
        {
            ++lawCallCount;
            memo.result = ValveLaws::driver (u, memo.point);
            memo.u = u;
        }
        return memo.result;
    }
    // Out of line: once per sample and driver, off the path of the calls that follow.
    static void refreshDriverPoint (DriverMemo& memo, double plate, double screen) noexcept;
    // The start's settling and the first evaluation at the same grid voltage share one call.
    const DriverResult& inputValve (double u1) noexcept { return remembered (inputValveMemo, u1, EA, S1); }
    // The grid solve (the start's settle, the search's inner solve) stops where it found its root
    // within the tolerance, and the evaluation that follows asks for the phase inverter there again.
    const DriverResult& phaseInverter (double u2) noexcept { return remembered (phaseInverterMemo, u2, EB, S2); }
    // Both output valves, A then B, in one call of the paired law (two law calls in the count).
    void outputPair (double uA, double plateA, double uB, double plateB, OutputResult& a, OutputResult& b) noexcept;

    // evaluate, written in place: the solver keeps its trials in slots rather than copying them.
    // Needs the sample's terms (prepareSampleTerms) for the states and inputs as they stand.
    void evaluateInto (Evaluation& e, double x, double b0, double v, double g2, double k) noexcept;

    // The parts of the equations that stay fixed through one sample's solve: they depend on the
    // states of the last sample and on the engine's inputs, not on V, G2 or K. Worked out once per
    // sample, so that no division sits on an evaluation's chain from the unknowns to the residuals.
    struct SampleTerms
    {
        double feedback = 0;            // V at the input valve's grid per V of the primary
        double gridLeakA = 0;           // mA through the first output grid's leak (last sample's plate)
        double gridLeakB = 0;           // mA through the second output grid's leak
        double loadPerVolt = 0;         // mA of R0 per V of the load network's voltage, 1000 / (25 Z)
        double loadSlope = 0;           // mA per V of the primary drawn by the load
        double loadOffset = 0;          // mA the load network's own voltage drives back
        double timeStep = -1;           // s, the dt the rates below belong to
        double fluxPerVolt = 0;         // T per V of the primary over one sample
        double magnetisingPerVolt = 0;  // dImag/dV per unit of the core slope dH/dB: fluxPerVolt in mA
        double couplingRate = 0;        // dt over the coupling capacitors' time constant
        double inverterCathodeRate = 0; // dt over the phase inverter's cathode capacitor, V per A
        double screenRate = 0;          // dt over the screen capacitor, V per A
    };
    void prepareSampleTerms() noexcept;

    // Where Newton starts: the last solution moved along its drive sensitivities and by the slow
    // states' step, or a recent solution at a similar drive when the drive jumps (see newtonStart).
    std::array<double, 3> newtonStart (double x) noexcept;
    void rememberSolution (double x) noexcept;
    bool newtonSolve (double x, double b0, double r0Tolerance) noexcept;
    double settleInverterGrid (double x, double v, double g2, bool fromTangent) noexcept;
    // The second grid on R1 = 0 by at most maxSteps law calls, each followed by its step; the step
    // after a residual below lastStepBelow (V) is the last.
    double solveInverterGrid (double g1, double g2, double tolerance, int maxSteps, bool landOnCutOff,
                              double lastStepBelow = 0.0) noexcept;
    void oneDimensionalSolve (double x, double b0) noexcept;
    void updateState (double x) noexcept;
    void foldStateStep (double dB, double dEA, double dVCA, double dEB, double dVCB, double dVKD, double dVS) noexcept;
    bool isAtRest() const noexcept;

    std::array<double, kTableSize> htab {};

    double lastDrive = 0;
    double dVdx = 0, dG2dx = 0, dKdx = 0;
    bool sensitivitiesValid = false;

    // Recent solutions, for starts after a jump of the drive: a plucked attack swings the drive by
    // volts per sample, the primary from one rail to the other, and the last solution's
    // sensitivities say nothing about where the next one lies; a sample a few back at a similar
    // drive (and a similar drive before it, which set the driver plates) is much closer.
    struct SolvedPoint
    {
        double drive = 0, previousDrive = 0;
        double v = 0, g2 = 0, k = 0;
        double dVdx = 0, dG2dx = 0, dKdx = 0;
        bool sensitivitiesValid = false;
    };
    static constexpr int kRecentSolutions = 32;
    std::array<SolvedPoint, kRecentSolutions> recentSolutions {};
    int recentCount = 0, recentNext = 0;
    // The prediction of this sample (the last solution moved by the drive and by the slow states'
    // step), and how far the last sample's solution lay from its own: what is left is second order
    // and on a smooth tone changes little from one sample to the next, so the last miss is a good
    // guess at the next.
    std::array<double, 3> drivePrediction {};
    // The last solution's inverse Jacobian, and from it how far the solution moves with the slow
    // states' step that followed it and per volt of the load network's voltage.
    std::array<std::array<double, 3>, 3> solutionInverse {};
    std::array<double, 3> stateDrift {}, loadVoltageSensitivity {};
    // The accepted solution's state slopes (valid with sensitivitiesValid). The evaluations are kept
    // in three slots: Newton's current point and its trial (0 and 1, their roles swapping), and the
    // search's or evaluate()'s point; the accepted one is named by its slot, never copied.
    StateSlopes solutionSlopes;
    static constexpr int kSearchSlot = 2;
    std::array<Evaluation, 3> evaluations {};
    int acceptedSlot = kSearchSlot;
    SampleTerms terms;
    // Where the paired output law writes the two valves' currents and slopes for an evaluation: kept
    // here, an evaluation's locals would be cleared before each call only to be overwritten.
    OutputResult outputA, outputB;
    double solvedLoadVoltage = 0;
    std::array<double, 3> predictionMiss {}, earlierPredictionMiss {};
    int evaluationCount = 0;
    int lawCallCount = 0;
    DriverMemo inputValveMemo, phaseInverterMemo;
    // The phase inverter at the last accepted solution, as the next sample's grid settle sees it:
    // its control voltage there, the drop its plate current makes across the plate load (moved to
    // the plate voltage the next sample's law takes) and that drop's slope per volt of control
    // voltage. The inverter's control voltage barely moves from one sample to the next (its loop
    // holds the two grids' mean), so this line places the settle's first step as well as a call
    // of the law at the start would. Forgotten with the quiescent state.
    struct InverterTangent
    {
        double u = 0, drop = 0, slope = 0;
        bool valid = false;
    };
    InverterTangent inverterTangent;
    SolverWork work;

    std::int64_t silentCount = 0;
    bool quiescentFlag = false;
};
