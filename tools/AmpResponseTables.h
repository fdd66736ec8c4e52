#pragma once

#include "engine/ModelConstantTable.h"

// The AMP path's small-signal amplitude response, simulated with the power stage and the
// loudspeaker network themselves: for each LOAD step, the response of the path's output to a
// small impulse on its input, evaluated at every column frequency of the table's grid.
//
// `hostRate` is the rate the path runs at (it runs at the host rate): 48 kHz stands for the
// first table (host rates up to 50 kHz), 96 kHz for the second.
ModelConstantTable::ResponseTable simulateAmpResponseTable (double hostRate);

// Fills both response tables of `table`.
void fillAmpResponseTables (ModelConstantTable& table);
