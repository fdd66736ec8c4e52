#pragma once

#include "engine/HalfBandFir.h"

#include <array>
#include <complex>
#include <cstdint>

// The control values handed to a ToneCircuit, cooked once per block by the processor (or by the
// editor and the scope for their own circuits).
struct ModelSettings
{
    double bass = 0.0;          // BASS, -1..1
    double treble = 0.0;        // TREBLE, -1..1
    int32_t shelfEnd = 0;       // 0 or 1: the end at which SHELF rests while shelfTapOhms is negative
    double shelfTapOhms = -1.0; // treble centre tap to ground, ohms; negative when SHELF is at an end
    double sourceOhms = 0.0;    // impedance of the source driving the circuit, ohms
    double gm = 0.003355;       // small-signal transconductance the pentode types' response uses, siemens
    double rp = 1.0e12;         // small-signal plate resistance the pentode types' response uses, ohms
};

// The valve type (see ToneCircuit) a Circuit choice selects: 0 "1952", 1 "1957", 2 "1957 ALT".
// Choices outside 0..2 count as the nearest end.
constexpr int valveTypeForCircuit (int circuitChoice) noexcept
{
    return circuitChoice == 1 ? 2 : (circuitChoice >= 2 ? 1 : 0);
}

// One channel's model of the valve tone-control stage: a passive bass and treble network in the
// feedback path of one valve, driven from a source of adjustable impedance.
//
//   valve type 0: the 1952 network with the pentode ("1952")
//   valve type 1: the 1957 network with the pentode ("1957 ALT")
//   valve type 2: the 1957 network with the triode  ("1957")
//
// A plain value class: the engine's crossfade copies, the MATCH analysis circuit, the editor's and
// the scope's circuits are all copies that work on their own. Nothing here allocates; a circuit is
// used by one thread at a time.
class ToneCircuit
{
public:
    static constexpr int kNumConstants = 45;
    static constexpr int kMaxNodes = 16; // 15 node voltages + the source current
    static constexpr int kMaxResistors = 20;
    static constexpr int kMaxCapacitors = 8;
    static constexpr int kNumCapacitors = 7;         // every network of the three has seven
    static constexpr double kInputScaleVolts = 18.0; // source volts per unit of input sample
    static constexpr int kHistoryLength = 256;

    ToneCircuit();

    //==========================================================================================
    // Model data and controls
    void clearParameters() noexcept;
    void setParameters (const double* constants) noexcept; // kNumConstants values
    bool isLoaded() const noexcept { return loaded; }
    double getConstant (int index) const noexcept { return k[static_cast<size_t> (index)]; }

    void setValveType (int type) noexcept;
    int getValveType() const noexcept { return valveType; }

    void setControls (const ModelSettings& settings) noexcept;
    void setControlsRamped (const ModelSettings& settings, double amount) noexcept;
    bool isGliding() const noexcept { return glideSamplesLeft > 0; }
    int getGlideSamplesLeft() const noexcept { return glideSamplesLeft; }
    ModelSettings getCurrentControls() const noexcept;
    // The running glide ends at SHELF's upper end, which changes the network's topology.
    bool isGlideEndingAtUpperEnd() const noexcept { return glideEndsAtUpperEnd; }
    // Stops any glide where it stands, so a copy goes on sounding as the circuit does now.
    void freezeControls() noexcept;

    // Exact small-signal gain at `hz`: node 15 per volt at the source. 0 while the constants are not
    // loaded or the network is singular.
    std::complex<double> frequencyResponse (double hz) const noexcept;

    //==========================================================================================
    // Audio
    void prepare (double hostSampleRate);
    void reset() noexcept;
    bool isPrepared() const noexcept { return prepared; }
    double getHostRate() const noexcept { return hostRate; }
    int getOversamplingFactor() const noexcept { return factor; }
    double getOversampledRate() const noexcept { return oversampledRate; }
    static int latencyForFactor (int oversamplingFactor) noexcept
    {
        return HalfBandOversampler::latencySamples (oversamplingFactor);
    }

    double processSample (double x) noexcept;
    double processOversampled (double x) noexcept;
    void warmUpFromHistory() noexcept;
    void setDriftClock (double seconds) noexcept;

    // One oversampled step of the time-domain circuit; x in volts at the source. Returns the voltage
    // of the output node.
    double stepCircuit (double x) noexcept;

    // The highest |plate swing| / headroom since last read, 0..1; reading it clears it.
    float readDriveLevel() noexcept
    {
        const float level = driveLevel;
        driveLevel = 0.0f;
        return level;
    }
    float peekDriveLevel() const noexcept { return driveLevel; }

    //==========================================================================================
    // Operating point (for the lamps, the tests and the model-data generator)
    struct OperatingPoint
    {
        double supply = 0.0;         // volts
        double controlVoltage = 0.0; // pentode: volts
        double cathodeCurrent = 0.0; // pentode: amperes
        double gridCathode = 0.0;    // triode: volts
        double plateCathode = 0.0;   // triode: volts
        double plateCurrent = 0.0;   // amperes, both types
        double headroom = 0.0;       // volts
    };
    OperatingPoint getOperatingPoint() const noexcept;
    // Small-signal gm and 1/rp of the valve at the present quiescent point (siemens).
    void getQuiescentSlopes (double& gm, double& gp) const noexcept;

    // Work of the valve current's Newton iteration since preparation or reset, for tests and
    // benchmarks: steps solved and evaluations of the valve law.
    struct SolverWork
    {
        std::int64_t solves = 0;
        std::int64_t evaluations = 0;
    };
    const SolverWork& getSolverWork() const noexcept { return work; }

    // A capacitor's state after the last step (netlist order, 0..kNumCapacitors - 1): the voltage
    // from its first node to its second (volts) and the current through it in that direction
    // (amperes). Zero before a system is built.
    struct CapacitorState
    {
        double volts = 0.0, amperes = 0.0;
    };
    CapacitorState getCapacitorState (int index) const noexcept;

    // Supply drift can be switched off, e.g. to measure the model against a fixed operating point.
    void setDriftEnabled (bool shouldDrift) noexcept { driftEnabled = shouldDrift; }
    void applySupplyDrift (double seconds) noexcept;

    struct Resistor
    {
        int32_t a = 0, b = 0;
        double ohms = 0.0;
    };
    struct Capacitor
    {
        int32_t a = 0, b = 0;
        double farads = 0.0;
    };
    struct Netlist
    {
        std::array<Resistor, kMaxResistors> resistors {};
        std::array<Capacitor, kMaxCapacitors> capacitors {};
        int numResistors = 0, numCapacitors = 0;
    };
    // The network for the present constants, valve type and controls.
    void buildNetlist (Netlist& net) const noexcept;

    // Triode plate current (amperes) and its slopes by grid and by plate voltage (siemens);
    // all three 0 when the valve is cut off.
    static void triodeCurrent (const double* constants, double vgk, double vpk, double& ip, double& gm,
                               double& gp) noexcept;

private:
    // The network's time-domain system in state-space form. The state is each capacitor's
    // trapezoidal history current J = Gc v + i, which is all a step needs of it: the next state is
    // J' = 2 Gc v' - J, so the next states and the node voltages are fixed linear maps of the
    // states, the source voltage and the valve current. Without the valve the cathode bypass sees
    // nothing but the cathode resistor, so it only couples to the rest through the valve current:
    // the six other capacitors form one coupled block (three SSE2 pairs), the bypass a scalar.
    static constexpr int kCoupledStates = 6; // capacitors the linear network couples
    static constexpr int kStateSlots = 8;    // the coupled six, the cathode bypass, one spare zero
    static constexpr int kCathodeSlot = 6;
    static constexpr int kRowWidth = 10; // next coupled states (6), grid, plate, output, zero
    struct System
    {
        // The netlist's capacitor held in each state slot, and its companion conductance 2 C fs.
        std::array<int32_t, kNumCapacitors> slotCapacitor {};
        alignas (16) std::array<double, kStateSlots> conductance {};
        // Per coupled state: its share of the next coupled states and of the open-circuit voltages
        // of grid (9), plate (12) and output (15); likewise per volt at the source.
        alignas (16) std::array<std::array<double, kRowWidth>, kCoupledStates> fromState {};
        alignas (16) std::array<double, kRowWidth> fromSource {};
        // Next coupled states per ampere of valve current.
        alignas (16) std::array<double, kCoupledStates> stateFromValve {};
        // The bypass: its next state from itself and from the valve current, and the cathode's
        // open-circuit voltage per ampere of its state.
        double cathodeDecay = 0.0, cathodeFromValve = 0.0, cathodePerState = 0.0;
        double plateFromValve = 0.0, outputFromValve = 0.0; // volts per ampere of valve current
        double sGK = 0.0, sPK = 0.0;                        // ohms
    };

    void updateOperatingPoint() noexcept;
    void solvePentodeOperatingPoint (double supply, double cathodeOhms) noexcept;
    void solveTriodeOperatingPoint (double supply) noexcept;
    bool buildTimeDomainSystem() noexcept;
    void rebuildIfPrepared() noexcept;
    void advanceGlide() noexcept;
    double solveValveCurrent (double ugk, double upk, const System& sys) noexcept;
    double solvePentodeCurrent (double ugk, double sGK) noexcept;
    double solveTriodeCurrent (double ugk, double upk, double sGK, double sPK) noexcept;
    void restartValveCurrent() noexcept;
    void carryStateOver (const System& from, const System& to) noexcept;
    double pentodeCathodeCurrent (double u) const noexcept;
    double outputGain() const noexcept;

    // Model data
    std::array<double, kNumConstants> k {};
    bool loaded = false;
    bool powerIsThreeHalves = false; // the pentode law's exponent is exactly 1.5: use u * sqrt (u)
    int valveType = 0;

    // Controls
    double bass = 0.0, treble = 0.0, sourceOhms = 0.0, gm = 0.0045, rp = 3.0e6;
    int shelfEnd = 0;
    double tapOhms = -1.0;

    // Control glide
    double bassTarget = 0.0, trebleTarget = 0.0, sourceTarget = 0.0;
    double bassStep = 0.0, trebleStep = 0.0, sourceStep = 0.0;
    double tapLog = 0.0, tapLogTarget = 0.0, tapLogStep = 0.0, tapTargetOhms = -1.0;
    int targetShelfEnd = 0;
    double targetTapOhms = -1.0;
    bool tapGliding = false, glideEndsAtUpperEnd = false;
    int glideSamplesLeft = 0;
    // The controls the active system was built for (resistances as ln (600 + ohms)).
    double builtBass = 0.0, builtTreble = 0.0, builtSourceLog = 0.0, builtTapLog = 0.0;

    // Supply and drift
    double baseSupply, currentSupply;
    int64_t driftClockOffset = 0, driftStepCounter = 0, lastDriftBlock = -1;
    bool driftEnabled = true;

    // Quiescent point
    double quiescentControl = 0.0, quiescentCathodeCurrent = 0.0;
    double quiescentGridCathode = 0.0, quiescentPlateCathode = 0.0, quiescentPlateCurrent = 0.0;
    double headroom = 65.0;

    // Time-domain state
    std::array<System, 2> systems {};
    int activeSystem = 0;
    bool haveSystem = false;
    // History currents per state slot (amperes) for the next step, and the ones the last step
    // started from: from the two, each capacitor's voltage and current after the last step follow
    // (v = (J' + J) / 2 Gc, i = (J' - J) / 2), which a system with other capacitors needs.
    alignas (16) std::array<double, kStateSlots> companion {}, previousCompanion {};
    double valveCurrent = 0.0; // W, deviation from the quiescent current, amperes
    // Where the next step's Newton iteration starts: the open-circuit grid-to-cathode and
    // plate-to-cathode voltages of the last step (volts) and how W moved with them there, from the
    // valve law's slopes at the last iterate (amperes per volt; 0 after a reset).
    double lastGridCathode = 0.0, lastPlateCathode = 0.0;
    double currentPerGridVolt = 0.0, currentPerPlateVolt = 0.0;
    float driveLevel = 0.0f;
    SolverWork work;

    // Rate and oversampling
    bool prepared = false;
    double hostRate = 0.0, oversampledRate = 0.0;
    int factor = 1;
    HalfBandOversampler oversampler;
    std::array<double, kHistoryLength> history {};
    int historyIndex = 0;
};
