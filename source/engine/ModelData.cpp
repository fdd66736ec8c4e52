/*
 * Keeps each accepted model table and publishes a pointer to the newest; until one is accepted,
 * lookups return flat unity and copyConstants() fails.
 */
#include "engine/ModelData.h"

#include <algorithm>

ModelData::ModelData() = default;
ModelData::~ModelData() = default;

bool ModelData::load (const void* data, std::size_t numBytes)
{
    // Refused data never touches the published table.
    auto candidate = std::make_unique<ModelConstantTable>();
    if (!candidate->readFrom (data, numBytes))
        return false;

    // Published before the serial moves: a reader that sees the new serial finds the new table.
    published.store (candidate.get());
    // Moving the owner keeps the table's address, so the published pointer stays valid.
    tables.push_back (std::move (candidate));
    accepted = true;
    ++serial;
    return true;
}

const ModelConstantTable* ModelData::current() const noexcept { return accepted.load() ? published.load() : nullptr; }

double ModelData::responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept
{
    const auto* table = current();
    return table != nullptr ? table->responseCurveLookup (loadStep, highRateTable, hz) : 1.0;
}

bool ModelData::copyConstants (double* destination) const noexcept
{
    const auto* table = current();
    if (table == nullptr)
        return false;
    // destination must hold 45 doubles.
    std::copy (table->constants.begin(), table->constants.end(), destination);
    return true;
}
