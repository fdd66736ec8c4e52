#pragma once

#include <array>
#include <cstddef>

// The model data the tone circuit runs on: 45 circuit constants and two tables of the AMP path's
// amplitude response (one for host rates up to 50 kHz, one above), 5 LOAD steps by 64 frequencies
// on a logarithmic grid from 18 Hz to 21 kHz.
//
// Stored as a little-endian block of 5,496 bytes: "T46C", version 1 (int32), total size (int32),
// 4 reserved bytes, the 45 constants, then both tables row by row (all doubles). The library embeds
// the block that tools/ModelTableGenerator.cpp writes.
struct ModelConstantTable
{
    static constexpr int kSizeBytes = 5496;
    static constexpr int kVersion = 1;
    static constexpr int kNumConstants = 45;
    static constexpr int kLoadRows = 5;
    static constexpr int kColumns = 64;
    static constexpr double kLowestHz = 18.0;
    static constexpr double kHighestHz = 21000.0;

    using Row = std::array<double, kColumns>;
    using ResponseTable = std::array<Row, kLoadRows>;

    std::array<double, kNumConstants> constants {};
    std::array<ResponseTable, 2> responseTables {}; // [0]: host rates up to 50 kHz, [1]: above

    // The acceptance test: exactly kSizeBytes, the right magic, version and size fields, and all 45
    // constants finite. On refusal the table is left as it was and false is returned.
    bool readFrom (const void* data, std::size_t numBytes) noexcept;

    // Writes the kSizeBytes block.
    void writeTo (unsigned char* destination) const noexcept;

    // The AMP path's amplitude factor for a LOAD step (clamped to 1..5) at `hz`, interpolated
    // linearly between the grid's columns in log frequency; column 0 below 18 Hz, column 63 above
    // 21 kHz.
    double responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept;

    // The frequency of a grid column, 18 * (21000 / 18)^(column / 63) Hz.
    static double columnFrequency (int column) noexcept;

    // The block embedded in the library (written at build time by tools/ModelTableGenerator.cpp).
    static const unsigned char* embeddedData() noexcept;
    static std::size_t embeddedSize() noexcept;

    // The embedded block, accepted; the tables stay zero if it were ever refused (check `ok`).
    static ModelConstantTable fromEmbedded (bool* ok = nullptr) noexcept
    {
        ModelConstantTable table;
        const bool accepted = table.readFrom (embeddedData(), embeddedSize());
        if (ok != nullptr)
            *ok = accepted;
        return table;
    }
};
