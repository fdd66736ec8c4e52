/*
 * Runs one AMP-path sample. Row 0 of the passive matrix, applied to the companion currents, gives
 * the open-circuit voltage at the speaker node, and its diagonal term gives the driving-point
 * impedance there. The valve stage solves against this pair, and its current is added at node 0
 * before all node voltages go back to the network.
 */
#include "AmpPath.h"

#include "NetworkModel.h"
#include "ValveStage.h"

#include <algorithm>
#include <array>

namespace
{
constexpr std::array<double, 5> kFeedbackGain { 1.0, 0.6309573445, 0.3981071706, 0.2511886432, 0.1584893192 };
constexpr std::array<double, 5> kOutputGain { 1.0, 0.6337210741, 0.4026212906, 0.2568174492, 0.1648372888 };
constexpr double kMinDrivingPointOhms = 1e-12;

// Out-of-range steps clamp: step 0 uses index 0, step 9 index 4.
size_t stepIndex (int step) noexcept { return (size_t)(std::clamp (step, 1, 5) - 1); }
} // namespace

double ampFeedbackGainForStep (int step) noexcept { return kFeedbackGain[stepIndex (step)]; }

double ampOutputGainForStep (int step) noexcept { return kOutputGain[stepIndex (step)]; }

double processAmpSample (NetworkModel& network, ValveStage& stage, double d, int step) noexcept
{
    constexpr auto n = (size_t)NetworkModel::kNodes;
    NetworkModel::NodeVector in = network.companionCurrents();

    // Thevenin equivalent seen from the loudspeaker terminals (node 1).
    double openCircuit = 0.0;
    for (size_t j = 0; j < n; ++j)
        openCircuit += network.passive[0][j] * in[j];
    const double drivingPoint = network.passive[0][0];

    stage.loadVoltage = openCircuit;
    stage.loadImpedance = drivingPoint;
    const double terminal = stage.process (d * kAmpDriveScale);

    // With a driving-point impedance this small, the stage's current is left out instead of being
    // divided by almost nothing.
    if (drivingPoint > kMinDrivingPointOhms)
        in[0] += (terminal - openCircuit) / drivingPoint;

    NetworkModel::NodeVector nodeVolts {};
    for (size_t r = 0; r < n; ++r)
    {
        double s = 0.0;
        for (size_t c = 0; c < n; ++c)
            s += network.passive[r][c] * in[c];
        nodeVolts[r] = s;
    }
    network.updateElements (nodeVolts);

    return terminal * kAmpOutputScale * ampOutputGainForStep (step);
}
