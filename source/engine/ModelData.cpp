#include "engine/ModelData.h"

#include <algorithm>

bool ModelData::load (const void* data, std::size_t numBytes)
{
    ModelConstantTable candidate;
    if (!candidate.readFrom (data, numBytes))
        return false;

    const juce::ScopedLock sl (lock);
    table = candidate;
    accepted = true;
    ++serial;
    return true;
}

double ModelData::responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept
{
    if (!accepted.load (std::memory_order_acquire))
        return 1.0;
    return table.responseCurveLookup (loadStep, highRateTable, hz);
}

bool ModelData::copyConstants (double* destination) const
{
    const juce::ScopedLock sl (lock);
    if (!accepted.load())
        return false;
    std::copy (table.constants.begin(), table.constants.end(), destination);
    return true;
}
