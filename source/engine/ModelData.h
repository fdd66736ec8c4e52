#pragma once

#include "engine/ModelConstantTable.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>

// The model data the engine runs on: the circuit's 45 constants and the AMP's response tables,
// accepted once (from the block embedded in the library) and replaced only by a block that passes
// the table's own acceptance test.
//
// Threads: load() on the message thread; the table is written under the lock and then flagged, so
// the audio thread (which only try-locks) and the MATCH response read it under the lock, and the
// curve lookup reads it without one once it is flagged: accepted tables never change in place.
struct ModelData
{
    // Accepts a model data block that passes the table's test; false keeps the previous table.
    bool load (const void* data, std::size_t numBytes);
    // The AMP path's amplitude factor for a LOAD step at hz; 1 until model data has arrived.
    double responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept;
    // Copies the 45 constants (takes the lock); false until model data has arrived.
    bool copyConstants (double* destination) const;

    mutable juce::CriticalSection lock;
    ModelConstantTable table;             // written under the lock, then flagged accepted
    std::atomic<bool> accepted { false }; // model data has arrived
    std::atomic<int> serial { 0 };        // raised whenever the constants change
};
