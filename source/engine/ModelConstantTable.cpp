/*
 * Converts ModelConstantTable to and from its fixed little-endian block and interpolates the AMP
 * path's response curve. The byte helpers assemble values least significant byte first, so the
 * layout does not depend on the host's byte order. readFrom() runs all its checks before writing
 * any member, and writeTo() produces the same layout readFrom() parses.
 */
#include "engine/ModelConstantTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr std::size_t kConstantsOffset = 16;
constexpr std::size_t kTablesOffset = kConstantsOffset + 8 * ModelConstantTable::kNumConstants; // 376
// Each table is 8 * 5 * 64 = 2,560 bytes, so 376 + 2 * 2,560 = 5,496.
constexpr std::size_t kTableBytes = 8 * ModelConstantTable::kLoadRows * ModelConstantTable::kColumns;
static_assert (kTablesOffset + 2 * kTableBytes == ModelConstantTable::kSizeBytes, "layout adds up");

const double kLogSpan = std::log (ModelConstantTable::kHighestHz / ModelConstantTable::kLowestHz);

uint32_t readU32 (const unsigned char* p) noexcept
{
    return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8) | (static_cast<uint32_t> (p[2]) << 16) |
           (static_cast<uint32_t> (p[3]) << 24);
}

void writeU32 (unsigned char* p, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char> ((v >> (8 * i)) & 0xffu);
}

// p[0] ends up as the lowest byte; memcpy moves the bit pattern into a double without pointer
// aliasing.
double readDouble (const unsigned char* p) noexcept
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double v;
    std::memcpy (&v, &bits, sizeof v);
    return v;
}

void writeDouble (unsigned char* p, double v) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char> ((bits >> (8 * i)) & 0xffu);
}
} // namespace

bool ModelConstantTable::readFrom (const void* data, std::size_t numBytes) noexcept
{
    if (data == nullptr || numBytes != static_cast<std::size_t> (kSizeBytes))
        return false;
    const auto* p = static_cast<const unsigned char*> (data);
    if (std::memcmp (p, "T46C", 4) != 0 || readU32 (p + 4) != static_cast<uint32_t> (kVersion) ||
        readU32 (p + 8) != static_cast<uint32_t> (kSizeBytes))
        return false;

    // Constants go into a local array first, so a non-finite one leaves the table unchanged.
    std::array<double, kNumConstants> c {};
    for (int i = 0; i < kNumConstants; ++i)
    {
        c[static_cast<std::size_t> (i)] = readDouble (p + kConstantsOffset + 8 * static_cast<std::size_t> (i));
        if (!std::isfinite (c[static_cast<std::size_t> (i)]))
            return false;
    }

    constants = c;
    std::size_t offset = kTablesOffset;
    // Order: table, then LOAD row, then column, the same as writeTo().
    for (auto& table : responseTables)
        for (auto& row : table)
            for (auto& value : row)
            {
                value = readDouble (p + offset);
                offset += 8;
            }
    return true;
}

void ModelConstantTable::writeTo (unsigned char* destination) const noexcept
{
    // Zeroing first leaves the four reserved bytes 12..15 at zero; destination must hold
    // kSizeBytes.
    std::memset (destination, 0, static_cast<std::size_t> (kSizeBytes));
    std::memcpy (destination, "T46C", 4);
    writeU32 (destination + 4, static_cast<uint32_t> (kVersion));
    writeU32 (destination + 8, static_cast<uint32_t> (kSizeBytes));
    for (int i = 0; i < kNumConstants; ++i)
        writeDouble (destination + kConstantsOffset + 8 * static_cast<std::size_t> (i),
                     constants[static_cast<std::size_t> (i)]);
    std::size_t offset = kTablesOffset;
    for (const auto& table : responseTables)
        for (const auto& row : table)
            for (double value : row)
            {
                writeDouble (destination + offset, value);
                offset += 8;
            }
}

double ModelConstantTable::columnFrequency (int column) noexcept
{
    return kLowestHz * std::pow (kHighestHz / kLowestHz, column / static_cast<double> (kColumns - 1));
}

double ModelConstantTable::responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept
{
    const auto& row =
        responseTables[highRateTable ? 1u : 0u][static_cast<std::size_t> (std::clamp (loadStep, 1, 5) - 1)];
    if (!(hz >= kLowestHz)) // below the grid, and NaN
        return row[0];
    // x is the fractional column in log frequency. Example: about 614.8 Hz, the geometric middle
    // of 18 and 21000, gives x = 31.5, the mean of columns 31 and 32. Above 21 kHz, x = 63, i
    // clamps to 62 and t = 1 returns column 63.
    const double x = (kColumns - 1) * std::log (std::min (hz, kHighestHz) / kLowestHz) / kLogSpan;
    const int i = std::clamp (static_cast<int> (x), 0, kColumns - 2);
    const double t = std::clamp (x - i, 0.0, 1.0);
    return (1.0 - t) * row[static_cast<std::size_t> (i)] + t * row[static_cast<std::size_t> (i + 1)];
}
