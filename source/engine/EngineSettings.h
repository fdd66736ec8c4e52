#pragma once

#include "engine/ToneCircuit.h"
#include "shared/AuditionMask.h"
#include "shared/SharedConstants.h"

// The thirteen parameters and the window's requests as the block road needs them: converted once
// per block by the processor from its parameter atomics and handed to ValveEngine by value. A plain
// value; nothing in it refers back to the processor.
struct EngineSettings
{
    // The controls' knob positions as set (BASS and TREBLE -1..1, SHELF and SOURCE 0..1): how far
    // they moved since the last block decides how long the circuit glides to the new values.
    struct KnobPositions
    {
        float bass = 0.0f, treble = 0.0f, shelf = 0.0f, source = 0.0f;
    };

    ModelSettings tone;    // BASS, TREBLE, SHELF and SOURCE as circuit values, auditioned ones at neutral
    KnobPositions knobs;   // the same controls as knob positions, audition ignored
    AuditionMask audition; // a change of the mask snaps the circuit to its new controls
    int valveType = 0;     // the circuit's valve type for the Circuit choice (valveTypeForCircuit)
    // Raised by the processor whenever the sound jumps (state restore, snapshot, Circuit change): the
    // circuits then warm up from their input history instead of gliding.
    int circuitChangeCount = 0;

    int loadStep = 0; // 0 OFF (also while LOAD is auditioned), 1..5
    bool ampOn = false;
    bool matchOn = false;

    double inputGain = 1.0, outputGain = 1.0; // linear; unity while auditioned
    double inputDb = 0.0, outputDb = 0.0;     // as set, for the levels MATCH latches
    bool inOut = true;                        // In/Out
    bool hostBypassed = false;                // the host runs the block through its bypass

    ChannelMode channelMode = ChannelMode::stereo; // as asked; only a two-channel bus takes it
    bool isol = false;

    bool offline = false; // the host renders, not in real time

    // The host's song position at the block's first sample, for the circuits' supply drift.
    bool hasSongTime = false;
    double songTimeSeconds = 0.0;

    // The wet signal the mix glides to: 1 wet, 0 dry.
    double wetTarget() const noexcept { return inOut && !hostBypassed ? 1.0 : 0.0; }
};
