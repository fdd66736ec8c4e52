#pragma once

#include <array>
#include <complex>

/*
    The loudspeaker as the amplifier sees it: a two-way box (woofer, tweeter and
    their crossover, twenty components on nine nodes) fed through the LOAD
    source impedance (a resistance plus 0.1 mH). Discretised with the
    trapezoidal rule for one sample rate.

    A plain value class: the engine copies it whole for crossfade snapshots,
    and the AMP path reads the passive matrix and steps the element state
    itself with the power stage in place of the source branch.

    The LOAD step (loadStep, enabled, changePending) is written from outside
    only by the block road, between blocks, through requestStep().
*/
class NetworkModel
{
public:
    static constexpr int kNodes = 9;
    static constexpr int kInductors = 6;
    static constexpr int kCapacitors = 7;
    static constexpr int kReactive = kInductors + kCapacitors;
    static constexpr int kParameters = 21;
    static constexpr double kSourceInductance = 1e-4; // H, in series with the LOAD resistance
    static constexpr double kMaxLoadOhms = 7.0;

    using Matrix = std::array<std::array<double, kNodes>, kNodes>;
    using NodeVector = std::array<double, kNodes>;

    // Loudspeaker parameters (see the constructor for their meaning and units).
    static const std::array<double, kParameters>& defaultParameters() noexcept;

    NetworkModel() noexcept;

    // Sets the discretisation rate (48 kHz when not positive) and the 15 ms ramp step.
    void setSampleRate (double rate) noexcept;
    // Recomputes conductances, the source branch and both inverses.
    void design() noexcept;
    // One sample driven through the source branch, with the LOAD change ramp.
    double processSample (double x) noexcept;
    // Driving-point impedance of the loudspeaker (closed form, analogue).
    std::complex<double> speakerImpedance (double hz) const noexcept;

    // Block-road update of the LOAD step: marks a change pending when it differs.
    void requestStep (int step) noexcept;
    // Applies a pending LOAD change at once (redesign only if the resistance changes).
    void applyPendingChange() noexcept;
    // Clears every element voltage and current and the source history.
    void clearState() noexcept;
    // Applies a pending step change without its fade: the gain snaps to the new step's and the
    // state is cleared. For preparation, resets and forced blocks, where nothing is playing.
    void applyPendingChangeAtOnce() noexcept
    {
        applyPendingChange();
        ramp = enabled ? 1.0 : 0.0;
        clearState();
    }

    // AMP path: the node currents of the element companion sources alone (no source branch).
    NodeVector companionCurrents() const noexcept;
    // Advances every reactive element from the solved node voltages.
    void updateElements (const NodeVector& nodeVolts) noexcept;

    // The same step in two halves that share the elements' history currents, for the sample
    // loops: companionCurrents (histories) fills them, solveAndUpdate takes the node voltages
    // through `rows` (passiveRows or drivenRows) and advances every element with them, returning
    // node 1's voltage. Bit for bit the results of companionCurrents, the row-by-column product
    // and updateElements.
    struct Histories
    {
        alignas (16) std::array<double, kReactive + 1> q; // one lane of padding; filled whole by companionCurrents
    };
    // Two rows of an inverse side by side per column (rows 2k and 2k + 1; the last pair is row 8
    // and zeros), so one aligned load feeds both lanes of a product.
    using RowPairs = std::array<std::array<double, 2 * kNodes>, (kNodes + 1) / 2>;
    NodeVector companionCurrents (Histories& histories) const noexcept;
    double solveAndUpdate (const RowPairs& rows, const NodeVector& in, const Histories& histories) noexcept;

    // --- data, in the order the model keeps it ---
    Matrix passive {}; // inverse nodal matrix without the source branch
    std::array<double, kParameters> parameters {};
    double sampleRate = 0;        // Hz
    double sourceOhms = 0;        // R, 0 = no LOAD
    double sourceConductance = 0; // Gs = 1 / (K Ls + R)
    double normalisationGain = 1; // keeps a 1 kHz tone at its level
    double sourceInductance = 0;  // Ls (H)
    double kTimesLs = 0;          // K x Ls (ohm)
    double sourceHistory = 0;     // source branch companion history (A)
    bool enabled = false;
    bool changePending = false;
    int loadStep = 0;
    double ramp = 0;                              // 0..1, fades the network in and out
    double rampStep = 0;                          // per sample
    Matrix driven {};                             // inverse with the source conductance at node 1
    alignas (16) std::array<double, kReactive> conductance {}; // companion conductances (S)
    alignas (16) std::array<double, kReactive> current {};     // element current histories (A)
    alignas (16) std::array<double, kReactive> voltage {};     // element voltages (V)

    // passive and driven in pairs of rows, made by design(). Like the three arrays above, 16-byte
    // aligned so the paired step's loads fold into its arithmetic.
    alignas (16) RowPairs passiveRows {};
    alignas (16) RowPairs drivenRows {};

    // Node pairs of the reactive elements (0 = ground): inductors first, then capacitors.
    static constexpr std::array<int, kReactive> kNodeA { 1, 2, 4, 5, 6, 8, 2, 2, 3, 5, 1, 6, 9 };
    static constexpr std::array<int, kReactive> kNodeB { 2, 3, 5, 0, 0, 0, 0, 3, 0, 0, 6, 7, 0 };

private:
    static bool invert (Matrix a, Matrix& result) noexcept;
};

// The amplifier output impedance of a LOAD step: 0.7, 1.5, 2.5, 3.5, 7.0 ohm for
// steps 1..5; any other step means no LOAD (0).
double loadOhmsForStep (int step) noexcept;
