/*
 * Checks the embedded model constant block and the tone circuit built from it. The block tests pin
 * its byte layout, a byte-identical round trip through the writer, and which damage makes readFrom
 * refuse. The lookup test fills the response tables with values that encode their own table, row
 * and column, so each result can be read back as coordinates. The design tests feed the parsed
 * constants into a fresh ToneCircuit for each valve type 0, 1 and 2 and compare small-signal gains
 * in dB across frequency.
 */
#include "engine/ModelConstantTable.h"
#include "engine/ToneCircuit.h"
#include "support/ToneReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
const ModelConstantTable& embeddedTable()
{
    // Parsed once on first use and shared by every design test; the fixed design targets below
    // assume fromEmbedded succeeds.
    static const ModelConstantTable table = ModelConstantTable::fromEmbedded();
    return table;
}

std::vector<unsigned char> embeddedBytes()
{
    const auto* p = ModelConstantTable::embeddedData();
    return {p, p + ModelConstantTable::embeddedSize()};
}

// Stores the double's bit pattern least significant byte first, whatever the host's byte order, so
// a damaged value lands where the block's readers expect it.
void putDouble (std::vector<unsigned char>& bytes, size_t offset, double v)
{
    uint64_t bits;
    std::memcpy (&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        bytes[offset + static_cast<size_t> (i)] = static_cast<unsigned char> (bits >> (8 * i));
}

// Builds a new circuit on every call, so no state carries over between settings or frequencies;
// the result is 20·log10 of the complex response's magnitude, so 0 dB means unity gain.
double gainDb (int valveType, const ModelSettings& s, double hz)
{
    ToneCircuit c;
    c.setValveType (valveType);
    c.setParameters (embeddedTable().constants.data());
    c.setControls (s);
    return 20.0 * std::log10 (std::abs (c.frequencyResponse (hz)));
}

// SOURCE defaults to 0 ohms and the shelf to its lower end, matching the exact response the design
// targets are stated for.
ModelSettings knobs (double bass, double treble, int shelfEnd = 0, double source = 0.0)
{
    ModelSettings s;
    s.bass = bass;
    s.treble = treble;
    s.shelfEnd = shelfEnd;
    s.sourceOhms = source;
    return s;
}

// Geometrically spaced points from lo to hi inclusive; points must be at least 2, since the
// exponent divides by points − 1.
std::vector<double> logSweep (double lo, double hi, int points)
{
    std::vector<double> f;
    for (int i = 0; i < points; ++i)
        f.push_back (lo * std::pow (hi / lo, i / static_cast<double> (points - 1)));
    return f;
}
} // namespace

//==============================================================================
TEST (ModelConstantTable, EmbeddedBlockIsAcceptedWithItsLayout)
{
    const auto bytes = embeddedBytes();
    // 16 header bytes, 45 constants of 8 bytes (16 + 360 = 376), then two tables of 5 × 64 doubles
    // (2,560 bytes each): 376 + 5,120 = 5,496.
    ASSERT_EQ (bytes.size(), 5496u);
    EXPECT_EQ (std::memcmp (bytes.data(), "T46C", 4), 0);
    EXPECT_EQ (bytes[4], 1);
    // The size field is little-endian, so 5,496 = 0x1578 is stored as 0x78 then 0x15.
    EXPECT_EQ (bytes[8] | (bytes[9] << 8), 5496);

    ModelConstantTable table;
    ASSERT_TRUE (table.readFrom (bytes.data(), bytes.size()));
    for (double k : table.constants)
        EXPECT_TRUE (std::isfinite (k));
    // Constant 0 sits at byte 16, the first table at 376 and the second at 2,936.
    double first;
    std::memcpy (&first, bytes.data() + 16, 8);
    EXPECT_EQ (first, table.constants[0]);
    std::memcpy (&first, bytes.data() + 376, 8);
    EXPECT_EQ (first, table.responseTables[0][0][0]);
    std::memcpy (&first, bytes.data() + 2936, 8);
    EXPECT_EQ (first, table.responseTables[1][0][0]);

    // Round trip through the writer is byte-identical.
    std::vector<unsigned char> again (5496);
    // writeTo takes no length; the destination must already hold the full 5,496 bytes.
    table.writeTo (again.data());
    EXPECT_EQ (again, bytes);
}

TEST (ModelConstantTable, AcceptanceRefusesDamagedBlocks)
{
    // Each damage names itself, so a failing case is identifiable in the output.
    struct Damage
    {
        const char* name;
        void (*apply) (std::vector<unsigned char>&);
    };
    // Setting byte 8 to 0 leaves a size field of 0x1500 = 5,376. Offsets 16 + 8·44 = 368 and 16 +
    // 8·7 = 72 hit the last and the eighth constant.
    const Damage damages[] = {
        {"short", [] (std::vector<unsigned char>& b) { b.pop_back(); }},
        {"long", [] (std::vector<unsigned char>& b) { b.push_back (0); }},
        {"magic", [] (std::vector<unsigned char>& b) { b[3] = 'D'; }},
        {"version", [] (std::vector<unsigned char>& b) { b[4] = 2; }},
        {"size field", [] (std::vector<unsigned char>& b) { b[8] = 0; }},
        {"NaN constant",
         [] (std::vector<unsigned char>& b) { putDouble (b, 16 + 8 * 44, std::numeric_limits<double>::quiet_NaN()); }},
        {"infinite constant",
         [] (std::vector<unsigned char>& b) { putDouble (b, 16 + 8 * 7, std::numeric_limits<double>::infinity()); }},
    };
    for (const auto& d : damages)
    {
        auto bytes = embeddedBytes();
        d.apply (bytes);
        ModelConstantTable table;
        // Pre-filling with 1.5 shows that a refused read leaves the table as it was rather than
        // partly overwritten.
        table.constants.fill (1.5);
        EXPECT_FALSE (table.readFrom (bytes.data(), bytes.size())) << d.name;
        EXPECT_EQ (table.constants[0], 1.5) << d.name << ": a refused block changes nothing";
    }
    ModelConstantTable table;
    EXPECT_FALSE (table.readFrom (nullptr, 5496));

    // The reserved bytes and the response tables are not part of the test.
    auto bytes = embeddedBytes();
    bytes[13] = 0x5a;
    // Byte 400 is inside the first response table (index 3), so the finiteness check is shown to
    // cover the constants only.
    putDouble (bytes, 400, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (table.readFrom (bytes.data(), bytes.size()));
}

TEST (ModelConstantTable, ResponseCurveLookupInterpolatesInLogFrequency)
{
    ModelConstantTable table;
    // Each cell holds 1000·table + 100·row + column. For example, 1410.5 decodes as table 1, row
    // 4, halfway between columns 10 and 11.
    for (int t = 0; t < 2; ++t)
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 64; ++col)
                table.responseTables[static_cast<size_t> (t)][static_cast<size_t> (r)][static_cast<size_t> (col)] =
                    1000.0 * t + 100.0 * r + col;

    const double f10 = 18.0 * std::pow (21000.0 / 18.0, 10.0 / 63.0);
    const double f10half = 18.0 * std::pow (21000.0 / 18.0, 10.5 / 63.0);
    struct Case
    {
        int step;
        bool high;
        double hz, expected;
    };
    // The expected values show the mapping. Step is clamped to 1..5 and selects row step − 1 (step
    // 0 reads row 0, step 9 reads row 4), and high selects table 1. Frequencies below 18 Hz or
    // above 21 kHz clamp to column 0 or 63. NaN reads column 0: step 2 gives 100.
    const Case cases[] = {
        {1, false, 10.0, 0.0},      {1, false, 18.0, 0.0},
        {1, false, 30000.0, 63.0},  {1, false, 21000.0, 63.0},
        {3, false, f10, 210.0},     {3, false, f10half, 210.5},
        {5, true, f10half, 1410.5}, {0, false, f10, 10.0},
        {9, true, f10, 1410.0},     {2, false, std::numeric_limits<double>::quiet_NaN(), 100.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (table.responseCurveLookup (c.step, c.high, c.hz), c.expected, 1e-9)
            << c.step << " " << c.high << " " << c.hz;
    // Column c sits at 18·(21000/18)^(c/63) Hz; f10half, between columns 10 and 11 in log
    // frequency, reads 10.5, so interpolation is linear in log frequency.
    EXPECT_NEAR (ModelConstantTable::columnFrequency (0), 18.0, 1e-12);
    EXPECT_NEAR (ModelConstantTable::columnFrequency (63), 21000.0, 1e-9);
}

//==============================================================================
// The design targets of the model data, checked on the exact response (SOURCE 0, small signal).
class ModelDesign : public testing::TestWithParam<int>
{
};

TEST_P (ModelDesign, NeutralControlsAreFlatWithinOneDecibel)
{
    for (int shelfEnd : {0, 1})
    {
        // SHELF's upper end shelves the 1957 network's top on purpose; only the 1952 stays flat there.
        if (shelfEnd == 1 && GetParam() != 0)
            continue;
        // 61 points from 20 Hz to 20 kHz, each within ±1 dB of unity.
        for (double hz : logSweep (20.0, 20000.0, 61))
            EXPECT_NEAR (gainDb (GetParam(), knobs (0, 0, shelfEnd), hz), 0.0, 1.0) << hz << " Hz, shelf " << shelfEnd;
    }
}

TEST_P (ModelDesign, BassMovesFortyHertzByTwelveDecibels)
{
    const int type = GetParam();
    // Measured relative to 1 kHz, so an overall level change from the knob does not count toward
    // the 12 dB.
    const auto boost = gainDb (type, knobs (1, 0), 40.0) - gainDb (type, knobs (1, 0), 1000.0);
    const auto cut = gainDb (type, knobs (-1, 0), 40.0) - gainDb (type, knobs (-1, 0), 1000.0);
    EXPECT_GE (boost, 12.0);
    EXPECT_LE (cut, -12.0);
}

TEST_P (ModelDesign, SourceImpedanceDarkensAndLowersTheLevel)
{
    const int type = GetParam();
    // Starting far above any real value lets the first impedance pass; after that, level and
    // treble-over-bass tilt must fall strictly at each step.
    double lastLevel = 1.0e9, lastTilt = 1.0e9;
    for (double ohms : {0.0, 600.0, 10.0e3, 39.0e3, 250.0e3})
    {
        const double level = gainDb (type, knobs (0, 0, 0, ohms), 1000.0);
        const double tilt = gainDb (type, knobs (0, 0, 0, ohms), 10000.0) - gainDb (type, knobs (0, 0, 0, ohms), 100.0);
        EXPECT_LT (level, lastLevel) << ohms;
        EXPECT_LT (tilt, lastTilt) << ohms;
        lastLevel = level;
        lastTilt = tilt;
    }
    EXPECT_LT (lastLevel, -6.0);
    EXPECT_LT (lastTilt, -2.0);
    // A treble boost is taken back by a high source impedance.
    const double lift = gainDb (type, knobs (0, 1), 10000.0) - gainDb (type, knobs (0, 0), 10000.0);
    const double liftAt250k =
        gainDb (type, knobs (0, 1, 0, 250.0e3), 10000.0) - gainDb (type, knobs (0, 0, 0, 250.0e3), 10000.0);
    // At 250 kΩ the treble lift must be at least 1 dB smaller than with a 0 Ω source.
    EXPECT_LT (liftAt250k, lift - 1.0);
}

TEST_P (ModelDesign, QuiescentPointsLieInsideTheSolverBrackets)
{
    const int type = GetParam();
    ToneCircuit c;
    c.setValveType (type);
    c.setParameters (embeddedTable().constants.data());
    const auto op = c.getOperatingPoint();
    const double* k = embeddedTable().constants.data();
    // Type 2 is checked as a triode by plate current and plate-cathode voltage; the other types
    // are checked by cathode current against the pentode reference.
    if (type == 2)
    {
        EXPECT_GT (op.plateCurrent, 1.0e-4);
        EXPECT_LT (op.plateCurrent, 0.02 * 0.9);
        EXPECT_GT (op.plateCathode, k[40]);
        // The triode's working point as an independent search finds it.
        const auto ref = ToneReference::triodeOperatingPoint (k, k[27]);
        // Tolerances of 1e-12 A and 1e-8 V require the circuit's own solver to reach the same
        // point as the independent search, not merely a nearby one.
        EXPECT_NEAR (op.plateCurrent, static_cast<double> (ref.ip), 1e-12);
        EXPECT_NEAR (op.plateCathode, static_cast<double> (ref.vpk), 1e-8);
    }
    else
    {
        EXPECT_GT (op.cathodeCurrent, 1.0e-4);
        EXPECT_LT (op.cathodeCurrent, 0.025 * 0.9);
        EXPECT_GT (op.controlVoltage, 0.0);
        const auto ref = ToneReference::pentodeOperatingPoint (k, type);
        EXPECT_NEAR (op.cathodeCurrent, static_cast<double> (ref.cathodeAmps), 1e-12);
        // Small-signal gm at the working point agrees with the fixed gm the response uses.
        EXPECT_NEAR (static_cast<double> (ref.gm), 0.003355, 0.003355 * 1e-6);
    }
    EXPECT_GT (op.headroom, 10.0);
}

// Runs every ModelDesign test once for each valve type 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P (AllCircuits, ModelDesign, testing::Values (0, 1, 2));

TEST (ModelDesignCircuits, TrebleReachOf1952)
{
    EXPECT_GE (gainDb (0, knobs (0, 1), 12000.0) - gainDb (0, knobs (0, 1), 1000.0), 12.0);
    EXPECT_LE (gainDb (0, knobs (0, -1), 12000.0) - gainDb (0, knobs (0, -1), 1000.0), -12.0);
}

TEST (ModelDesignCircuits, The1957TrebleActsHigherWithLessReach)
{
    // Where a full treble boost has lifted the response by 3 dB, found by bisection in log frequency.
    auto hinge = [] (int type)
    {
        // The lo..hi ratio of 400 is halved in log terms 60 times, far below double resolution;
        // this assumes the lift crosses 3 dB only once in the range.
        double lo = 100.0, hi = 40000.0;
        for (int i = 0; i < 60; ++i)
        {
            const double mid = std::sqrt (lo * hi);
            (gainDb (type, knobs (0, 1), mid) - gainDb (type, knobs (0, 0), mid) < 3.0 ? lo : hi) = mid;
        }
        // lo is the highest frequency known to lie below the 3 dB point.
        return lo;
    };
    for (int type : {1, 2})
    {
        // A ratio between 2 and 4.5 means the hinge of types 1 and 2 sits that many times higher
        // in frequency than that of type 0.
        const double ratio = hinge (type) / hinge (0);
        EXPECT_GT (ratio, 2.0) << type;
        EXPECT_LT (ratio, 4.5) << type;
        const double reach1952 = gainDb (0, knobs (0, 1), 12000.0) - gainDb (0, knobs (0, 0), 12000.0);
        const double reach = gainDb (type, knobs (0, 1), 12000.0) - gainDb (type, knobs (0, 0), 12000.0);
        EXPECT_LT (reach, reach1952 - 3.0) << type;
    }
}

TEST (ModelDesignCircuits, The1957BassDoesNotRunAsDeep)
{
    // The bass lift at 20 Hz over 1 kHz must fall at least 1 dB short of type 0's.
    for (int type : {1, 2})
        EXPECT_LT (gainDb (type, knobs (1, 0), 20.0) - gainDb (type, knobs (1, 0), 1000.0),
                   gainDb (0, knobs (1, 0), 20.0) - gainDb (0, knobs (1, 0), 1000.0) - 1.0)
            << type;
}

TEST (ModelDesignCircuits, ShelfWithTrebleFlat)
{
    // 1952: SHELF does nothing with TREBLE flat; 1957: its upper end shelves the top down.
    for (double hz : {2000.0, 8000.0, 16000.0})
        EXPECT_NEAR (gainDb (0, knobs (0, 0, 1), hz), gainDb (0, knobs (0, 0, 0), hz), 0.05) << hz;
    for (int type : {1, 2})
        EXPECT_LT (gainDb (type, knobs (0, 0, 1), 12000.0) - gainDb (type, knobs (0, 0, 0), 12000.0), -1.0) << type;
}

TEST (ModelDesignCircuits, PentodeLoopGainKeeps1957AltCloserToTheIdealNetwork)
{
    // The ideal: the 1957 network around an amplifier of practically unlimited gain, level-matched
    // at 1 kHz like the real ones.
    auto deviation = [] (int type, const ModelSettings& s)
    {
        ModelSettings ideal = s;
        // A gm of 100 stands for practically unlimited amplifier gain around the type 1 network.
        ideal.gm = 100.0;
        ToneCircuit ref;
        ref.setValveType (1);
        ref.setParameters (embeddedTable().constants.data());
        ref.setControls (ideal);
        // The copy keeps the network with neutral bass and treble; its 1 kHz magnitude is the
        // reference the ideal curve is normalised to.
        ToneCircuit neutralRef = ref;
        neutralRef.setControls (
            [&]
            {
                auto n = ideal;
                n.bass = n.treble = 0;
                return n;
            }());
        const double refLevel = std::abs (neutralRef.frequencyResponse (1000.0));
        double worst = 0.0;
        for (double hz : logSweep (20.0, 20000.0, 31))
        {
            const double idealDb = 20.0 * std::log10 (std::abs (ref.frequencyResponse (hz)) / refLevel);
            // The real circuit's gain is compared in absolute dB against the normalised ideal; the
            // worst gap over 31 points from 20 Hz to 20 kHz is the deviation.
            worst = std::max (worst, std::abs (gainDb (type, s, hz) - idealDb));
        }
        return worst;
    };
    // Type 1 must stay closer to the ideal than type 2 at every corner of the controls and at
    // neutral.
    for (const auto& s : {knobs (1, 1), knobs (-1, -1), knobs (1, -1), knobs (0, 0)})
        EXPECT_LT (deviation (1, s), deviation (2, s));
}
