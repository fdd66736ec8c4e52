#pragma once

#include "engine/MatchAnalyser.h"
#include "engine/ModelConstantTable.h"
#include "engine/NetworkModel.h"
#include "engine/ToneCircuit.h"

// The circuit's power response at MATCH's band centres, which MATCH multiplies with the input's
// measured band powers instead of measuring the output: so the estimate ignores the output's own
// level changes and follows a control at once. Computed in closed form on an analysis circuit of
// its own (never the channels'), with the LOAD network as a divider or, on the AMP path, the
// power stage's measured response curve.
//
// Threads: whoever holds the engine's model lock (the audio thread, the processor's timer and
// preparation); the analyser's response banks let the audio thread read while it is published.
class MatchBandResponse
{
public:
    struct Inputs
    {
        ModelSettings tone;
        int loadStep = 0;           // 0 OFF (also while LOAD is auditioned), 1..5
        int valveType = 0;          // the circuit's valve type
        bool ampPath = false;       // the AMP path plays (it has its own response curve)
        bool highRateTable = false; // the AMP's curve measured above 50 kHz applies
    };

    // Recomputes and publishes the response when an input or the model constants changed since
    // the last time, or after invalidate().
    void update (const ModelConstantTable& table, const Inputs& inputs, MatchAnalyser& analyser) noexcept;
    // Forces the next update to recompute (preparation, new model data).
    void invalidate() noexcept { valid = false; }
    bool isValid() const noexcept { return valid; }
    const ToneCircuit& getCircuit() const noexcept { return circuit; }

private:
    ToneCircuit circuit;  // the analysis circuit
    NetworkModel speaker; // only its closed-form loudspeaker impedance is used
    Inputs last;
    bool valid = false;
};
