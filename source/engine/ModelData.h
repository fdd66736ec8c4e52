#pragma once

#include "engine/ModelConstantTable.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

// The model data the engine runs on: the circuit's 45 constants and the AMP's response tables,
// accepted once (from the block embedded in the library) and replaced only by a block that passes
// the table's own acceptance test.
//
// Threads: load() on the message thread builds a new immutable table and publishes it by pointer,
// so the audio thread takes the constants without a lock and never finds them half-written. A
// replaced table is kept until this object goes, since the audio thread may still be reading it;
// model data arrives once per instance in use, so that costs one table (5.5 KB) in practice.
struct ModelData
{
    ModelData();
    ~ModelData();

    // Accepts a model data block that passes the table's test; false keeps the previous table.
    bool load (const void* data, std::size_t numBytes);
    // The accepted table, or nullptr until model data has arrived. Any thread, without a lock.
    const ModelConstantTable* current() const noexcept;
    // The AMP path's amplitude factor for a LOAD step at hz; 1 until model data has arrived.
    double responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept;
    // Copies the 45 constants; false until model data has arrived.
    bool copyConstants (double* destination) const noexcept;

    // Serialises refreshing MATCH's response between the message thread and the audio thread
    // (which only try-locks it). The constants themselves need no lock.
    mutable juce::CriticalSection lock;
    std::atomic<bool> accepted { false }; // model data has arrived
    std::atomic<int> serial { 0 };        // raised whenever the constants change

private:
    std::atomic<const ModelConstantTable*> published { nullptr };
    std::vector<std::unique_ptr<const ModelConstantTable>> tables; // every table published; message thread

    JUCE_DECLARE_NON_COPYABLE (ModelData)
};
