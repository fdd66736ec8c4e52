#pragma once

// Shared set-up for the tone-circuit tests: the embedded model data and a compact way to write
// control settings in tables of cases.

#include "engine/ModelConstantTable.h"
#include "engine/ToneCircuit.h"
#include "support/ToneReference.h"

namespace tonetest
{
inline const ModelConstantTable& embeddedTable()
{
    static const ModelConstantTable table = ModelConstantTable::fromEmbedded();
    return table;
}

// BASS and TREBLE in -1..1, SHELF end (0 or 1) with its tap resistance (negative: none),
// source impedance in ohms.
inline ModelSettings knobs (double bass, double treble, int shelfEnd = 0, double tap = -1.0, double source = 0.0)
{
    ModelSettings s;
    s.bass = bass;
    s.treble = treble;
    s.shelfEnd = shelfEnd;
    s.shelfTapOhms = tap;
    s.sourceOhms = source;
    return s;
}
// The same knobs for the reference solver, which shares no code with the engine.
inline ToneReference::Controls toReference (const ModelSettings& s)
{
    ToneReference::Controls c;
    c.bass = s.bass;
    c.treble = s.treble;
    c.shelfEnd = s.shelfEnd;
    c.tapOhms = s.shelfTapOhms;
    c.sourceOhms = s.sourceOhms;
    c.gm = s.gm;
    c.rp = s.rp;
    return c;
}
} // namespace tonetest
