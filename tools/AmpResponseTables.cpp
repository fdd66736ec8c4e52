#include "AmpResponseTables.h"

#include "engine/AmpPath.h"
#include "engine/NetworkModel.h"
#include "engine/ValveStage.h"

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// A constant offset far below hearing keeps the stage out of its silence handling, which would
// otherwise park it mid-way through the slow tail of the response.
constexpr double kBiasDrive = 1e-6;
// Impulse height at the path's input (tone-stage volts): small enough to stay linear, large
// enough to stand far above the solver's tolerance. The response is taken as the difference of
// a positive and a negative impulse, which cancels the even-order curvature of the valves.
constexpr double kImpulse = 0.01;
constexpr double kSettleSeconds = 1.0;
constexpr double kResponseSeconds = 3.0; // the slowest pole (flux and supply loops) is long gone

struct AmpPath
{
    ValveStage stage;
    NetworkModel network;
    int step = 1;

    double process (double d) noexcept { return processAmpSample (network, stage, d, step); }
};

std::unique_ptr<AmpPath> makeSettledPath (double rate, int step)
{
    auto path = std::make_unique<AmpPath>();
    path->step = step;
    path->stage.prepare (rate);
    path->stage.feedbackGain = ampFeedbackGainForStep (step);
    path->network.setSampleRate (rate);
    path->network.design();
    path->network.requestStep (step);
    path->network.applyPendingChange();
    path->network.ramp = 1.0;
    path->network.clearState();

    const int settle = (int)(kSettleSeconds * rate);
    for (int i = 0; i < settle; ++i)
        path->process (kBiasDrive);
    return path;
}
} // namespace

ModelConstantTable::ResponseTable simulateAmpResponseTable (double hostRate)
{
    ModelConstantTable::ResponseTable table{};
    const int length = (int)(kResponseSeconds * hostRate);

    for (int step = 1; step <= ModelConstantTable::kLoadRows; ++step)
    {
        const auto settled = makeSettledPath (hostRate, step);
        auto up = std::make_unique<AmpPath> (*settled);
        auto down = std::make_unique<AmpPath> (*settled);

        std::vector<double> impulse ((size_t)length);
        for (int n = 0; n < length; ++n)
        {
            const double kick = n == 0 ? kImpulse : 0.0;
            const double a = up->process (kBiasDrive + kick);
            const double b = down->process (kBiasDrive - kick);
            impulse[(size_t)n] = (a - b) / (2.0 * kImpulse);
        }

        auto& row = table[(size_t)step - 1];
        for (int c = 0; c < ModelConstantTable::kColumns; ++c)
        {
            const double w = 2.0 * kPi * ModelConstantTable::columnFrequency (c) / hostRate;
            // Direct transform at the column's frequency; the rotation is kept exact by
            // re-deriving it from the angle every 4,096 samples.
            std::complex<double> sum = 0.0, rot = 1.0;
            const std::complex<double> stepRot = std::polar (1.0, -w);
            for (int n = 0; n < length; ++n)
            {
                if ((n & 4095) == 0)
                    rot = std::polar (1.0, -w * n);
                sum += impulse[(size_t)n] * rot;
                rot *= stepRot;
            }
            row[(size_t)c] = std::abs (sum);
        }
    }
    return table;
}

void fillAmpResponseTables (ModelConstantTable& table)
{
    table.responseTables[0] = simulateAmpResponseTable (48000.0);
    table.responseTables[1] = simulateAmpResponseTable (96000.0);
}
