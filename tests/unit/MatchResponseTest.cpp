/*
 * Checks the per-band power responses that MATCH compares against, and the mapping from the
 * processor's knob fields to the model settings that feed them. Each test gets a processor with
 * the embedded model constants loaded and prepared at a known rate. It sets the processor's value
 * fields directly and calls refresh, then reads the bank the analyser published. Expected banks
 * come from an independent ToneCircuit built on the fixture's own parse of the same constants,
 * times the squared LOAD divider or amp curve. Other tests cover when the bank is recomputed, new
 * model data, table lookup and the timer's refusal to wait on the lock.
 */
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"

#include "support/ProcessorTestAccess.h"
#include "support/ProcessorTicks.h"
#include "support/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace
{
// Used for the jωL term of the speaker inductance in divider.
constexpr double kTwoPi = 6.283185307179586476925286766559;

class MatchResponse : public testing::Test
{
protected:
    void SetUp() override
    {
        p = std::make_unique<PluginProcessor>();
        // fromEmbedded reports success through tableOk; a fatal failure here skips the test body,
        // so no test runs on a half-parsed table.
        table = ModelConstantTable::fromEmbedded (&tableOk);
        ASSERT_TRUE (tableOk);
        // The engine needs accepted model data before it will compute any response; until then the
        // bank stays at unity.
        ASSERT_TRUE (model().load (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize()));
        prepareAt (48000.0);
    }

    ModelData& model() const { return engineOf (*p).getModelData(); }
    MatchAnalyser& analyser() const { return engineOf (*p).getMatch().getAnalyser(); }
    MatchBandResponse& response() const { return engineOf (*p).getMatch().getResponse(); }

    // The engine takes the rate the response depends on; the analyser starts from unity banks.
    void prepareAt (double rate)
    {
        // The rate details are set before prepareToPlay so the engine prepares at the requested
        // rate, which the response depends on.
        p->setRateAndBufferSizeDetails (rate, 512);
        p->prepareToPlay (rate, 512);
        // The timer thread takes the same lock to update the response, so the analyser reset and
        // invalidation must not interleave with it.
        const juce::ScopedLock sl (model().lock);
        analyser().prepare (2, rate);
        // Invalidating forces the next refresh to compute even if the settings match whatever was
        // computed before.
        response().invalidate();
    }

    void refresh() { engineOf (*p).refreshMatchResponse (p->makeEngineSettings(), true); }

    // This is what refresh publishes, one power value per band centre.
    const MatchAnalyser::BandArray& bank() const { return analyser().currentResponse(); }

    // |H|^2 per band of a circuit set up here by hand with the given valve type and controls.
    MatchAnalyser::BandArray circuitPower (int valveType, const ModelSettings& s) const
    {
        // A fresh circuit outside the engine, so the expectation does not share state with the
        // code under test.
        ToneCircuit c;
        c.setParameters (table.constants.data());
        c.setValveType (valveType);
        c.setControls (s);
        MatchAnalyser::BandArray out {};
        for (size_t b = 0; b < out.size(); ++b)
            out[b] = std::norm (c.frequencyResponse (analyser().bandCentres[b]));
        return out;
    }

    // The LOAD divider |Z| / |Z + R + jwLs|, normalised to unity at 1 kHz.
    static double divider (double ohms, double hz)
    {
        // The series path is the LOAD resistance plus 1e-4 H of inductance; at(f) is the magnitude
        // of the voltage divider across the speaker.
        NetworkModel speaker;
        const auto at = [&] (double f)
        {
            const std::complex<double> z = speaker.speakerImpedance (f);
            return std::abs (z) / std::abs (z + ohms + std::complex<double> (0.0, kTwoPi * f * 1e-4));
        };
        // Dividing by the 1 kHz value makes the factor exactly 1 at 1 kHz, so LOAD changes the
        // shape but not the level there.
        return at (hz) / at (1000.0);
    }

    std::unique_ptr<PluginProcessor> p;
    ModelConstantTable table;
    bool tableOk = false;
};

//==============================================================================================
// The knob-to-circuit mapping.

TEST_F (MatchResponse, ShelfPositionsAndTheTwoTapTables)
{
    struct Case
    {
        float shelf, circuit;
        int end;
        double tapOhms;
    };
    // Circuit 0 at shelf 0.3: exponent 8 * 0.3 - 2 = 0.4, so 46200 * (80000 / 46200)^0.4.
    // double(0.3f) matches the float the processor actually holds.
    const double geometric = 46200.0 * std::pow (80000.0 / 46200.0, 8.0 * double (0.3f) - 2.0);
    // A tapOhms of -1 is the value expected when the shelf sits at an end; values just inside 0
    // and 1 still count as ends, and NaN falls back to end 0.
    const Case cases[] = {
        { 0.0f, 0, 0, -1.0 },
        { 0.0004f, 0, 0, -1.0 },
        { 0.9996f, 0, 1, -1.0 },
        { 1.0f, 2, 1, -1.0 },
        { 0.5f, 0, 0, 129500.0 },
        { 0.5f, 1, 0, 78560.0 },
        { 0.5f, 2, 0, 78560.0 },
        { 0.3f, 0, 0, geometric },
        { 0.001f, 0, 0, 600.0 * std::pow (20900.0 / 600.0, 8.0 * double (0.001f)) },
        { 0.99f, 1, 0, 515500.0 * std::pow (12000000.0 / 515500.0, 8.0 * double (0.99f) - 7.0) },
        { std::numeric_limits<float>::quiet_NaN(), 0, 0, -1.0 },
    };
    for (const auto& c : cases)
    {
        p->shelfValue = c.shelf;
        p->circuitValue = c.circuit;
        const auto s = p->makeModelSettings();
        EXPECT_EQ (s.shelfEnd, c.end) << c.shelf << " circuit " << c.circuit;
        // Relative tolerance; for the -1 cases the bound is 1e-9.
        EXPECT_NEAR (s.shelfTapOhms, c.tapOhms, 1e-9 * std::abs (c.tapOhms)) << c.shelf << " circuit " << c.circuit;
    }
}

TEST_F (MatchResponse, SourceTaperBassTrebleAndAudition)
{
    struct Case
    {
        float source;
        double ohms, tolerance;
    };
    // The taper is continuous: both sides of 2/9 give 600 ohm, and 5/9 gives 5000, the geometric
    // mean of 2500 and 10000. Values below 0 clamp to 0, and values above 1 or NaN clamp to
    // 250000.
    const Case cases[] = {
        { 0.0f, 0.0, 0.0 },
        { 1.0f / 9.0f, 300.0, 1e-3 },
        { 2.0f / 9.0f - 1e-6f, 600.0, 0.01 }, // both sides of the first breakpoint meet at 600 ohm
        { 2.0f / 9.0f + 1e-6f, 600.0, 0.01 },
        { 5.0f / 9.0f, 5000.0, 1e-2 }, // halfway between 2,500 and 10,000 in log
        { 1.0f, 250000.0, 1e-6 },
        { 1.5f, 250000.0, 1e-6 },
        { -0.1f, 0.0, 0.0 },
        { std::numeric_limits<float>::quiet_NaN(), 250000.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        p->sourceValue = c.source;
        EXPECT_NEAR (p->makeModelSettings().sourceOhms, c.ohms, c.tolerance) << c.source;
    }

    p->bassValue = 1.7f;
    p->trebleValue = -1.4f;
    p->sourceValue = 0.5f;
    auto s = p->makeModelSettings();
    // Bass is not clamped (1.7 passes), while treble is clamped to -1.
    EXPECT_FLOAT_EQ (float (s.bass), 1.7f); // bass is passed on as it is
    EXPECT_EQ (s.treble, -1.0);
    EXPECT_EQ (s.gm, 0.003355);
    EXPECT_EQ (s.rp, 1e12);

    // Auditioning zeroes the chosen controls in the settings: with mask 2 only treble is zeroed,
    // and the source resistance for 0.5 stays on the taper above 2500.
    p->auditionMask = 1 | 2 | 4;
    s = p->makeModelSettings();
    EXPECT_EQ (s.bass, 0.0);
    EXPECT_EQ (s.treble, 0.0);
    EXPECT_EQ (s.sourceOhms, 0.0);
    p->auditionMask = 2;
    s = p->makeModelSettings();
    EXPECT_FLOAT_EQ (float (s.bass), 1.7f);
    EXPECT_EQ (s.treble, 0.0);
    EXPECT_GT (s.sourceOhms, 2500.0);
}

//==============================================================================================
// The response banks.

TEST_F (MatchResponse, NothingUntilTheModelDataHasArrived)
{
    // Clearing accepted simulates model data not yet arrived: refresh must leave the unity bank
    // and an invalid response, and view queries must fail or return 1.
    model().accepted = false;
    p->bassValue = 1.0f;
    refresh();
    for (double v : bank())
        EXPECT_EQ (v, 1.0);
    EXPECT_FALSE (response().isValid());
    double constants[45] = {};
    EXPECT_FALSE (ProcessorView (*p).copyModelConstants (constants));
    EXPECT_EQ (ProcessorView (*p).responseCurveLookup (1, false, 1000.0), 1.0);

    model().accepted = true;
    // Once accepted, the view copies out all 45 constants unchanged.
    EXPECT_TRUE (ProcessorView (*p).copyModelConstants (constants));
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ (constants[i], table.constants[size_t (i)]);
}

// One row of the response test. expected is the settings the processor should produce and
// valveType the valve for the reference circuit. path picks the extra factor, and step is the LOAD
// step or amp table row that factor uses.
struct ResponseCase
{
    const char* name;
    float bass, treble, shelf, source, circuit, load;
    bool amp;
    int channelMode, audition;
    double rate;
    bool offline;
    int valveType;
    ModelSettings expected;
    enum Path
    {
        plainPath,
        loadPath,
        ampLowPath,
        ampHighPath
    } path;
    int step;
};

class MatchResponseCases : public MatchResponse, public testing::WithParamInterface<ResponseCase>
{
};

TEST_P (MatchResponseCases, BandsCarryTheCircuitLoadAndAmpResponse)
{
    const auto& c = GetParam();
    prepareAt (c.rate);
    p->setNonRealtime (c.offline);
    p->bassValue = c.bass;
    p->trebleValue = c.treble;
    p->shelfValue = c.shelf;
    p->sourceValue = c.source;
    p->circuitValue = c.circuit;
    p->loadValue = c.load;
    p->ampOn = c.amp;
    // The effective channel mode is written straight into the engine's readings, where the
    // response computation reads it.
    engineOf (*p).readings.effectiveChannelMode = c.channelMode;
    p->auditionMask = c.audition;
    refresh();

    const auto circuit = circuitPower (c.valveType, c.expected);
    for (size_t b = 0; b < circuit.size(); ++b)
    {
        const double f = analyser().bandCentres[b];
        double factor = 1.0;
        if (c.path == ResponseCase::loadPath)
            factor = divider (loadOhmsForStep (c.step), f);
        else if (c.path == ResponseCase::ampLowPath || c.path == ResponseCase::ampHighPath)
            factor = table.responseCurveLookup (c.step, c.path == ResponseCase::ampHighPath, f);
        // The factor is an amplitude, so it enters squared to match the bank's power.
        const double expected = circuit[b] * factor * factor;
        // The 1e-300 term keeps the bound positive if an expected power is zero.
        EXPECT_NEAR (bank()[b], expected, 1e-12 * expected + 1e-300) << c.name << " band " << b << " at " << f;
    }
}

// The cases expect circuit 1 to use valve type 2 and circuit 2 valve type 1. With the amp on, the
// stored amp curve replaces the divider except at 192 kHz in real time or in channel mode 1.
// Audition bit 8 drops the load and bit 1 drops bass.
INSTANTIATE_TEST_SUITE_P (
    Settings, MatchResponseCases,
    testing::Values (ResponseCase { "neutral_1952", 0, 0, 0, 0, 0, 0, false, 0, 0, 48000, false, 0,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::plainPath, 0 },
                     ResponseCase { "boosts_1957_triode", 0.8f, 0.6f, 1.0f, 0, 1, 0, false, 0, 0, 44100, false, 2,
                                    tonetest::knobs (double (0.8f), double (0.6f), 1, -1, 0), ResponseCase::plainPath,
                                    0 },
                     ResponseCase { "cut_1957_alt_shelf_mid", -0.7f, -0.5f, 0.5f, 0, 2, 0, false, 0, 0, 96000, false, 1,
                                    tonetest::knobs (double (-0.7f), -0.5, 0, 78560, 0), ResponseCase::plainPath, 0 },
                     ResponseCase { "load_step_2", 0.5f, 0, 0, 0, 0, 2, false, 0, 0, 48000, false, 0,
                                    tonetest::knobs (0.5, 0, 0, -1, 0), ResponseCase::loadPath, 2 },
                     ResponseCase { "load_7_ohm_source_max", 0, 0.3f, 0, 1.0f, 1, 5, false, 0, 0, 48000, false, 2,
                                    tonetest::knobs (0, double (0.3f), 0, -1, 250000), ResponseCase::loadPath, 5 },
                     ResponseCase { "amp_step_3", 0, 0, 0, 0, 0, 3, true, 0, 0, 48000, false, 0,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::ampLowPath, 3 },
                     ResponseCase { "amp_high_rate_table", 0, 0, 0, 0, 0, 1, true, 0, 0, 96000, false, 0,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::ampHighPath, 1 },
                     ResponseCase { "amp_192k_real_time_runs_the_divider", 0, 0, 0, 0, 0, 4, true, 0, 0, 192000, false,
                                    0, tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::loadPath, 4 },
                     ResponseCase { "amp_192k_offline", 0, 0, 0, 0, 0, 4, true, 0, 0, 192000, true, 0,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::ampHighPath, 4 },
                     ResponseCase { "amp_in_mid_mode_runs_the_divider", 0, 0, 0, 0, 0, 2, true, 1, 0, 48000, false, 0,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::loadPath, 2 },
                     ResponseCase { "amp_load_off", 0, 0, 0, 0, 0, 0, true, 0, 0, 48000, false, 0,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::plainPath, 0 },
                     ResponseCase { "load_auditioned", 0, 0, 0, 0, 0, 3, true, 0, 8, 48000, false, 0,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::plainPath, 0 },
                     ResponseCase { "bass_auditioned_with_load", 0.9f, 0, 0, 0, 1, 1, false, 0, 1, 48000, false, 2,
                                    tonetest::knobs (0, 0, 0, -1, 0), ResponseCase::loadPath, 1 }),
    [] (const testing::TestParamInfo<ResponseCase>& i) { return std::string (i.param.name); });

// Refresh must skip work when no input of the response changed, and redo it when any did.
TEST_F (MatchResponse, RecomputesOnlyWhenSomethingItDependsOnChanged)
{
    p->bassValue = 0.4f;
    refresh();
    ASSERT_TRUE (response().isValid());
    const auto computed = bank();

    // A marker in the banks shows whether the next call wrote them.
    MatchAnalyser::BandArray marker;
    marker.fill (-1.0);
    const auto stillMarked = [&] { return bank() == marker; };
    // Publishing a marker of -1s in every band shows whether the next refresh wrote the bank: it
    // survives only if no computation ran.
    analyser().publishResponse (marker);

    // Input and output levels do not enter the response, so changing them must leave the marker.
    p->outputDbValue = 6.0f; // not a circuit control
    p->inputDbValue = -3.0f;
    refresh();
    EXPECT_TRUE (stillMarked());

    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "bass", [&] { p->bassValue = 0.41f; } },
        { "treble", [&] { p->trebleValue = 0.2f; } },
        { "shelf", [&] { p->shelfValue = 0.6f; } },
        { "source", [&] { p->sourceValue = 0.3f; } },
        { "circuit", [&] { p->circuitValue = 1.0f; } },
        { "load", [&] { p->loadValue = 2.0f; } },
        { "amp", [&] { p->ampOn = true; } },
        { "channel mode", [&] { engineOf (*p).readings.effectiveChannelMode = 2; } },
        { "audition", [&] { p->auditionMask = 8; } },
        { "stale mark", [&] { response().invalidate(); } },
        { "non-finite bass", [&] { p->bassValue = std::numeric_limits<float>::quiet_NaN(); } },
        { "still non-finite", [] {} }, // NaN never equals what was computed for
    };
    for (const auto& change : changes)
    {
        // The marker is republished before each change so every entry is judged on its own.
        analyser().publishResponse (marker);
        change.apply();
        refresh();
        EXPECT_FALSE (stillMarked()) << change.name;
    }

    // Back to the first setting: the first result again, and unchanged afterwards.
    p->bassValue = 0.4f;
    p->trebleValue = 0.0f;
    p->shelfValue = 0.0f;
    p->sourceValue = 0.0f;
    p->circuitValue = 0.0f;
    p->loadValue = 0.0f;
    p->ampOn = false;
    engineOf (*p).readings.effectiveChannelMode = 0;
    p->auditionMask = 0;
    refresh();
    // The same settings give bit-identical bands, so the result depends only on these inputs.
    EXPECT_EQ (bank(), computed);
}

TEST_F (MatchResponse, NewModelDataIsTakenUp)
{
    p->bassValue = 0.5f;
    refresh();
    const auto before = bank();
    auto changed = table;
    // Scaling one constant by 1.5 and reloading it as bytes goes through the same load path as
    // real model data.
    changed.constants[0] *= 1.5; // any change of a constant changes the response
    std::vector<unsigned char> bytes (ModelConstantTable::kSizeBytes);
    changed.writeTo (bytes.data());
    ASSERT_TRUE (model().load (bytes.data(), bytes.size()));
    refresh();
    // The refresh must notice new constants even though no knob moved.
    EXPECT_NE (bank(), before);
    EXPECT_EQ (response().getCircuit().getConstant (0), changed.constants[0]);
}

TEST_F (MatchResponse, CurveLookupReadsTheAcceptedTables)
{
    const auto column = [&] (int step, bool high, int col)
    { return table.responseTables[high ? 1u : 0u][size_t (step - 1)][size_t (col)]; };
    // The 64 columns span 18 Hz to 21 kHz evenly in log frequency; 10.5 / 63 lies half way between
    // columns 10 and 11, so the lookup must return their mean.
    const double between = 18.0 * std::pow (21000.0 / 18.0, 10.5 / 63.0);
    for (bool high : { false, true })
        for (int step = 1; step <= 5; ++step)
        {
            // Frequencies below the first or above the last column read that end column.
            EXPECT_EQ (ProcessorView (*p).responseCurveLookup (step, high, 10.0), column (step, high, 0));
            EXPECT_EQ (ProcessorView (*p).responseCurveLookup (step, high, 30000.0), column (step, high, 63));
            EXPECT_NEAR (ProcessorView (*p).responseCurveLookup (step, high, between),
                         0.5 * (column (step, high, 10) + column (step, high, 11)), 1e-9);
        }
    // Steps outside 1..5 read the nearest row.
    EXPECT_EQ (ProcessorView (*p).responseCurveLookup (0, false, 1000.0), ProcessorView (*p).responseCurveLookup (1, false, 1000.0));
    EXPECT_EQ (ProcessorView (*p).responseCurveLookup (9, true, 1000.0), ProcessorView (*p).responseCurveLookup (5, true, 1000.0));
}

TEST_F (MatchResponse, TheTimerKeepsTheResponseCurrent)
{
    // waitFor (n) returns once n timer ticks have run, or false if they do not come.
    ProcessorTicks ticks (*p);
    p->trebleValue = 0.8f;
    ASSERT_TRUE (ticks.waitFor (1));
    ASSERT_TRUE (response().isValid());
    const auto expected = circuitPower (0, tonetest::knobs (0, double (0.8f), 0, -1, 0));
    for (size_t b = 0; b < expected.size(); ++b)
        EXPECT_NEAR (bank()[b], expected[b], 1e-12 * expected[b]);

    // While another thread holds the scope lock the timer skips instead of waiting. Were it to
    // wait, the holder gives up after a long while, so the fault fails the test instead of
    // hanging it.
    p->trebleValue = -0.8f;
    std::atomic<bool> held { false }, release { false }, gaveUp { false };
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (model().lock);
            held = true;
            // gaveUp becomes true only if waitUntil times out, which happens when the timer blocks
            // on the lock and the release never comes.
            gaveUp = !testwait::waitUntil ([&] { return release.load(); });
        });
    // The ticks must be counted only once the lock is really held.
    while (!held)
        std::this_thread::yield();
    const bool ticked = ticks.waitFor (3);
    release = true;
    holder.join();
    ASSERT_TRUE (ticked);
    ASSERT_FALSE (gaveUp) << "the timer waited for the lock";
    // The ticks while the lock was held skipped the update, so band 40 still holds the old
    // treble's value.
    EXPECT_NEAR (bank()[40], expected[40], 1e-12 * expected[40]);
    ASSERT_TRUE (ticks.waitFor (1));
    // One free tick afterwards picks up the new treble.
    EXPECT_GT (std::abs (bank()[40] - expected[40]), 1e-6 * expected[40]);
}
} // namespace
