// The block road tested on the engine itself, without a processor: the AMP path's sleep and wake,
// its fades and LOAD changes, the overload hold, the drive lamps, MATCH's first-block gain and its
// commit into OUTPUT. The song clock and the stale meters go through the processor, where the
// play head and the published view live.

#include "engine/ValveEngine.h"
#include "engine/AmpPath.h"
#include "processor/ProcessorView.h"
#include "support/PreparedProcessor.h"
#include "support/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// An engine with the embedded model data, prepared for stereo, run block by block. `settings` may
// be changed between blocks; `beforeBlock` and `afterBlock` see the block's first sample index.
struct Rig
{
    explicit Rig (const EngineSettings& initial, double sampleRate = kRate, int block = kBlock)
        : settings (initial), rate (sampleRate), blockSize (block)
    {
        EXPECT_TRUE (
            engine.loadModelConstantTable (ModelConstantTable::embeddedData(), ModelConstantTable::embeddedSize()));
        engine.prepare (rate, blockSize, 2, settings);
    }

    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input,
                                  const std::function<void (int)>& beforeBlock = {},
                                  const std::function<void (int)>& afterBlock = {})
    {
        juce::AudioBuffer<float> out (input);
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, out.getNumSamples() - start);
            if (beforeBlock)
                beforeBlock (start);
            float* channels[2] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
            engine.process (channels, 2, n, settings);
            if (afterBlock)
                afterBlock (start);
        }
        return out;
    }

    int samples (double seconds) const { return static_cast<int> (seconds * rate); }

    ValveEngine engine;
    EngineSettings settings;
    double rate;
    int blockSize;
};

EngineSettings ampSettings (int loadStep)
{
    EngineSettings s;
    s.ampOn = true;
    s.loadStep = loadStep;
    return s;
}

// A sine on each side (220 Hz left, 330 Hz right) at `level` peak, silent where `quiet` says.
juce::AudioBuffer<float> sines (int total, double level, const std::function<bool (int)>& quiet = {})
{
    juce::AudioBuffer<float> b (2, total);
    for (int i = 0; i < total; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const double hz = ch == 0 ? 220.0 : 330.0;
            const bool silent = quiet && quiet (i);
            b.setSample (ch, i, silent ? 0.0f : static_cast<float> (level * std::sin (2.0 * M_PI * hz * i / kRate)));
        }
    return b;
}

bool sameSample (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int ch, int i)
{
    const float x = a.getSample (ch, i), y = b.getSample (ch, i);
    return std::memcmp (&x, &y, sizeof (float)) == 0;
}

// First sample index from `from` on where the two renders differ on either channel, or -1.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int i = from; i < to; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (!sameSample (a, b, ch, i))
                return i;
    return -1;
}

} // namespace

//==================================================================================================
// The AMP path parks after a second of quiet: it then plays exactly what the LOAD stage alone plays
// and spends nothing on the power stage; the first audible sample wakes it without a fade.
TEST (EngineAmpSleep, ParksAfterASecondOfQuietAndWakesAtOnce)
{
    Rig amp (ampSettings (2));
    Rig plain (
        []
        {
            EngineSettings s;
            s.loadStep = 2;
            return s;
        }());
    const int quietFrom = amp.samples (0.3), quietTo = amp.samples (1.6), total = amp.samples (1.9);
    const auto input = sines (total, 0.3, [&] (int i) { return i >= quietFrom && i < quietTo; });

    int asleepAt = -1, awakeAt = -1;
    const auto& chain = amp.engine.getChain (0);
    const auto withAmp = amp.run (input, {},
                                  [&] (int start)
                                  {
                                      if (asleepAt < 0 && chain.isAsleep())
                                          asleepAt = start;
                                      if (asleepAt >= 0 && awakeAt < 0 && !chain.isAsleep())
                                      {
                                          awakeAt = start;
                                          EXPECT_TRUE (chain.isAmpActive());
                                          EXPECT_EQ (chain.getAmpFadeCountdown(), 0); // no fade-in
                                      }
                                  });
    const auto withoutAmp = plain.run (input);

    // Asleep a second after the circuit's output fell below -70 dBFS, which its tail takes about
    // a tenth of a second to do.
    ASSERT_GE (asleepAt, quietFrom + amp.samples (1.0) - kBlock);
    ASSERT_LE (asleepAt, quietFrom + amp.samples (1.2));
    EXPECT_FALSE (chain.isAsleep());

    // While it plays, the AMP path is heard; once parked (and its 15 ms fade done) the output is
    // the AMP-less one, bit for bit, until the signal returns.
    EXPECT_NE (firstDifference (withAmp, withoutAmp, amp.samples (0.1), quietFrom), -1);
    const int parked = asleepAt + kBlock + amp.samples (0.015);
    EXPECT_EQ (firstDifference (withAmp, withoutAmp, parked, quietTo), -1);

    // Awake as soon as the returning signal leaves the circuit, and the AMP path is heard from there.
    EXPECT_GE (awakeAt, quietTo);
    EXPECT_LE (awakeAt, quietTo + amp.engine.getLatencySamples() + kBlock);
    const int differs = firstDifference (withAmp, withoutAmp, quietTo, total);
    ASSERT_NE (differs, -1);
    EXPECT_LT (differs, quietTo + amp.engine.getLatencySamples() + 8);
}

//==================================================================================================
// Switching the AMP off crossfades over 15 ms from the AMP path, played on by the running power stage
// into the loudspeaker as it stood at the switch, to the LOAD stage's output.
TEST (EngineAmpFade, FadeOutPlaysTheAmpOnAgainstTheLoadOutput)
{
    const int total = 9600, switchAt = 4800;
    const auto input = sines (total, 0.4);
    Rig switched (ampSettings (3)), ampOn (ampSettings (3)), ampOff (ampSettings (3));
    ampOff.settings.ampOn = false;

    const auto fading = switched.run (input, [&] (int start) { switched.settings.ampOn = start < switchAt; });
    const auto on = ampOn.run (input);
    const auto off = ampOff.run (input);

    const int fade = static_cast<int> (0.015 * kRate);
    EXPECT_EQ (firstDifference (fading, on, 0, switchAt), -1);
    for (int j = 0; j < fade; ++j)
    {
        const double k = static_cast<double> (fade - j) / fade;
        for (int ch = 0; ch < 2; ++ch)
        {
            const int i = switchAt + j;
            const double expected = on.getSample (ch, i) * k + off.getSample (ch, i) * (1.0 - k);
            ASSERT_NEAR (fading.getSample (ch, i), expected, 2e-6) << "sample " << j << " channel " << ch;
        }
    }
    EXPECT_EQ (firstDifference (fading, off, switchAt + fade, total), -1);
}

// A switch while a fade runs starts a whole new fade from the other side: switched off during the
// fade-in (or again during the fade-out that follows), the AMP is gone exactly 15 ms after the
// last switch; switched back on during the fade-out, it fades in for 15 ms from that switch.
TEST (EngineAmpFade, SwitchDuringAFadeStartsAFullFade)
{
    struct Toggle
    {
        int at;
        bool on;
    };
    struct Pattern
    {
        const char* name;
        std::vector<Toggle> toggles;
    };
    const Pattern patterns[] = {
        { "off_mid_fade_in", { { 2048, true }, { 2048 + 256, false } } },
        { "on_mid_fade_out", { { 2048, true }, { 4096, false }, { 4096 + 320, true } } },
        { "off_on_off", { { 2048, true }, { 2048 + 128, false }, { 2048 + 384, true }, { 2048 + 512, false } } },
    };
    const int total = 9600, fade = static_cast<int> (0.015 * kRate);
    const auto input = sines (total, 0.4);
    auto offSettings = ampSettings (2);
    offSettings.ampOn = false;
    Rig plain (offSettings);
    const auto off = plain.run (input);

    for (const auto& pattern : patterns)
    {
        Rig rig (offSettings);
        const auto& last = pattern.toggles.back();
        const auto& chain = rig.engine.getChain (0);
        const auto out = rig.run (
            input,
            [&] (int start)
            {
                for (const auto& t : pattern.toggles)
                    if (start == t.at)
                        rig.settings.ampOn = t.on;
            },
            [&] (int start)
            {
                // A full fade from the last switch: still running in its last block, done after it.
                if (start == last.at + fade - kBlock)
                {
                    EXPECT_GT (chain.getAmpFadeCountdown(), 0) << pattern.name;
                }
                if (start == last.at + fade)
                {
                    EXPECT_EQ (chain.getAmpFadeCountdown(), 0) << pattern.name;
                }
            });
        if (!last.on)
        {
            EXPECT_EQ (firstDifference (out, off, last.at + fade, total), -1) << pattern.name;
            EXPECT_NE (firstDifference (out, off, last.at + fade - kBlock, last.at + fade), -1) << pattern.name;
        }
        else
        {
            EXPECT_TRUE (chain.isAmpActive()) << pattern.name;
        }
    }
}

//==================================================================================================
// While the AMP runs, a new LOAD step takes hold at once in the loudspeaker the power stage drives
// and in the LOAD stage, instead of fading the network out and in again.
TEST (EngineAmpLoad, LoadChangeTakesHoldAtOnceWhileTheAmpRuns)
{
    for (bool ampOn : { true, false })
    {
        auto settings = ampSettings (2);
        settings.ampOn = ampOn;
        Rig rig (settings);
        const auto input = sines (4800, 0.3);
        const auto& chain = rig.engine.getChain (0);
        bool checked = false;
        const int changeAt = 2432; // a block start
        rig.run (
            input, [&] (int start) { rig.settings.loadStep = start >= changeAt ? 4 : 2; },
            [&] (int start)
            {
                if (start != changeAt)
                    return;
                checked = true;
                const auto& load = chain.getLoadStage().getNetwork();
                if (ampOn)
                {
                    EXPECT_EQ (chain.getAmpNetwork().sourceOhms, loadOhmsForStep (4));
                    EXPECT_EQ (chain.getAmpNetwork().ramp, 1.0);
                    EXPECT_FALSE (load.changePending);
                    EXPECT_EQ (load.sourceOhms, loadOhmsForStep (4));
                    EXPECT_EQ (load.ramp, 1.0);
                }
                else
                {
                    // Without the AMP, the LOAD stage fades its network out over 15 ms first.
                    EXPECT_TRUE (load.changePending);
                    EXPECT_EQ (load.sourceOhms, loadOhmsForStep (2));
                    EXPECT_LT (load.ramp, 1.0);
                }
            });
        EXPECT_TRUE (checked);
    }
}

//==================================================================================================
// While the power stage plays alone, the LOAD stage's network runs in a cheaper shadow form and is
// rebuilt on the first sample its output is heard again. Every road out of that state (the AMP
// switched off mid-signal, LOAD steps changed under it and LOAD switched off, sleep and wake,
// switches during fades) must sound as if the network had run on every sample: the output within
// rounding of an engine whose networks never shadow, and the network's state, wherever it is real,
// within 1e-12 of the reference's.
struct ShadowRoad
{
    const char* name;
    double rate;
    std::function<void (EngineSettings&, int)> atBlock; // the block's settings from its first sample
    double quietFrom = 0, quietTo = 0;                  // seconds of silence in the input
    double seconds = 0.25;
};

void PrintTo (const ShadowRoad& r, std::ostream* os) { *os << r.name << " at " << r.rate << " Hz"; }

class EngineLoadShadow : public testing::TestWithParam<ShadowRoad>
{
};

TEST_P (EngineLoadShadow, SoundsAsIfTheLoadNetworkHadRunOnEverySample)
{
    const auto& road = GetParam();
    Rig shadowed (ampSettings (2), road.rate), reference (ampSettings (2), road.rate);
    reference.engine.setLoadShadowing (false);

    const int total = shadowed.samples (road.seconds);
    const int quietFrom = shadowed.samples (road.quietFrom), quietTo = shadowed.samples (road.quietTo);
    const auto input = sines (total, 0.4, [&] (int i) { return i >= quietFrom && i < quietTo; });

    // Both engines block by block, so that the networks can be compared between blocks.
    juce::AudioBuffer<float> out (input), ref (input);
    // The state's error against the largest state seen so far: in the quiet the state decays to
    // nothing, and its rounding with it.
    int shadowBlocks = 0;
    double worstState = 0.0, scale = 1e-30;
    const auto& load = shadowed.engine.getChain (0).getLoadStage();
    const auto& referenceLoad = reference.engine.getChain (0).getLoadStage();
    for (int start = 0; start < total; start += kBlock)
    {
        const int n = std::min (kBlock, total - start);
        road.atBlock (shadowed.settings, start);
        road.atBlock (reference.settings, start);
        float* a[2] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        float* b[2] = { ref.getWritePointer (0, start), ref.getWritePointer (1, start) };
        shadowed.engine.process (a, 2, n, shadowed.settings);
        reference.engine.process (b, 2, n, reference.settings);

        if (load.isShadowing())
        {
            ++shadowBlocks;
            continue;
        }
        const auto& x = load.getNetwork();
        const auto& y = referenceLoad.getNetwork();
        double worst = 0.0;
        for (size_t k = 0; k < (size_t)NetworkModel::kReactive; ++k)
        {
            scale = std::max ({ scale, std::abs (y.current[k]), std::abs (y.voltage[k]) });
            worst =
                std::max ({ worst, std::abs (x.current[k] - y.current[k]), std::abs (x.voltage[k] - y.voltage[k]) });
        }
        worstState = std::max (worstState, worst / scale);
    }

    EXPECT_GT (shadowBlocks, 0) << "the shadow never ran";
    EXPECT_LE (worstState, 1e-12);

    // Float output: the double results differ by rounding only, so at most by the float's rounding.
    const float peak = std::max (ref.getMagnitude (0, 0, total), ref.getMagnitude (1, 0, total));
    const float tolerance = std::ldexp (peak, -22);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            ASSERT_LE (std::abs (out.getSample (ch, i) - ref.getSample (ch, i)), tolerance)
                << "channel " << ch << " sample " << i;
}

std::vector<ShadowRoad> shadowRoads()
{
    std::vector<ShadowRoad> roads;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        roads.push_back ({ "off_mid_signal", rate, [] (EngineSettings& s, int start) { s.ampOn = start < 6400; } });
        roads.push_back (
            { "load_steps_under_the_amp_then_load_off", rate,
              [] (EngineSettings& s, int start)
              {
                  s.loadStep = start < 2432 ? 2 : start < 3840 ? 4 : start < 5120 ? 1 : start < 7040 ? 5 : 0;
                  if (start >= 9600)
                      s.loadStep = 3;
              } });
        roads.push_back ({ "switches_during_fades", rate,
                           [] (EngineSettings& s, int start)
                           {
                               if (start == 4096 || start == 4096 + 640)
                                   s.ampOn = false;
                               if (start == 4096 + 320 || start == 4096 + 1024)
                                   s.ampOn = true;
                           } });
        roads.push_back ({ "sleep_and_wake", rate, [] (EngineSettings&, int) {}, 0.3, 1.6, 1.9 });
    }
    return roads;
}

INSTANTIATE_TEST_SUITE_P (Roads, EngineLoadShadow, testing::ValuesIn (shadowRoads()),
                          [] (const testing::TestParamInfo<ShadowRoad>& road)
                          { return std::string (road.param.name) + "_" + std::to_string ((int)road.param.rate); });

//==================================================================================================
// The AMP overload lamp lights while the power stage is driven into grid current or cut-off and
// stays lit for 150 ms after the last such sample; without the AMP it never lights.
TEST (EngineAmpOverload, LampHoldsFor150MsAfterTheLastOverload)
{
    // A quiet tone, a loud burst, then silence. The stage blocks after the burst and recovers with
    // a second spell of cut-off about 0.65 s later, so the lamp goes off twice.
    const int total = 96000, burstFrom = 4800, burstTo = 7200;
    juce::AudioBuffer<float> input = sines (total, 0.05, [&] (int i) { return i >= burstTo; });
    for (int i = burstFrom; i < burstTo; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, input.getSample (ch, i) * 40.0f); // 2.0 peak

    for (bool ampOn : { true, false })
    {
        auto settings = ampSettings (1);
        settings.ampOn = ampOn;
        settings.inputGain = 4.0;
        Rig rig (settings);
        std::int64_t counted = 0;
        std::vector<bool> overloaded, lit;
        rig.run (input, {},
                 [&] (int)
                 {
                     const auto count = rig.engine.getChain (0).getValveStage().overloadCount +
                                        rig.engine.getChain (1).getValveStage().overloadCount;
                     overloaded.push_back (count != counted);
                     counted = count;
                     lit.push_back (rig.engine.readings.ampOverload.load());
                 });

        const int hold = static_cast<int> (0.15 * kRate);
        int lastOverloaded = -1, goingOff = 0;
        for (size_t b = 0; b < lit.size(); ++b)
        {
            if (overloaded[b])
            {
                lastOverloaded = static_cast<int> (b);
                EXPECT_TRUE (lit[b]) << "block " << b;
            }
            if (b > 0 && lit[b - 1] && !lit[b])
            {
                // Off in the block that ends 150 ms after the last overloaded sample.
                ++goingOff;
                const int sinceLast = (static_cast<int> (b) - lastOverloaded) * kBlock;
                EXPECT_GE (sinceLast, hold - kBlock) << "block " << b;
                EXPECT_LE (sinceLast, hold + kBlock) << "block " << b;
            }
        }
        if (ampOn)
        {
            EXPECT_TRUE (lit[static_cast<size_t> (burstFrom / kBlock + 4)]);
            EXPECT_GE (goingOff, 1);
            EXPECT_FALSE (lit.back());
        }
        else
        {
            EXPECT_EQ (std::count (lit.begin(), lit.end(), true), 0);
        }
    }
}

//==================================================================================================
// The drive lamps follow each side's valve drive at once and fall back by e^(-t / 60 ms) when it
// drops; a dry signal leaves them dark.
TEST (EngineDriveLamps, RiseAtOnceAndDecayOverSixtyMilliseconds)
{
    const int total = 9600, loudTo = 4800;
    // Loud on the left only, then silence on both sides.
    juce::AudioBuffer<float> input = sines (total, 0.8, [&] (int i) { return i >= loudTo; });
    input.clear (1, 0, total);

    Rig rig ({});
    std::vector<std::array<float, 2>> lamps;
    rig.run (
        input, {},
        [&] (int) {
            lamps.push_back ({ rig.engine.readings.driveLamps[0].load(), rig.engine.readings.driveLamps[1].load() });
        });

    const size_t loudBlocks = static_cast<size_t> (loudTo / kBlock);
    EXPECT_GT (lamps[loudBlocks - 1][0], 0.05f);
    EXPECT_LT (lamps[loudBlocks - 1][1], 1e-3f); // the right side stays dark

    // Once the tail has left the circuit (latency plus a few blocks), every block multiplies the
    // lamp by the decay of its length.
    const double decay = std::exp (-kBlock / (0.06 * kRate));
    for (size_t b = loudBlocks + 8; b < lamps.size(); ++b)
        EXPECT_FLOAT_EQ (lamps[b][0], static_cast<float> (lamps[b - 1][0] * decay)) << "block " << b;
    EXPECT_LT (lamps.back()[0], lamps[loudBlocks - 1][0] * 0.25f);

    // Dry: the same signal leaves the lamps dark.
    EngineSettings dry;
    dry.inOut = false;
    Rig dryRig (dry);
    float brightest = 0.0f;
    dryRig.run (input, {},
                [&] (int) { brightest = juce::jmax (brightest, dryRig.engine.readings.driveLamps[0].load()); });
    EXPECT_EQ (brightest, 0.0f);
}

//==================================================================================================
// MATCH. The effective gain MATCH applies is read as the ratio of the output to that of an engine
// without MATCH: the circuit runs ahead of the gain, so the ratio is the gain itself.

namespace
{
EngineSettings boostedSettings (bool matchOn)
{
    EngineSettings s;
    s.tone = tonetest::knobs (0.9, 0.7);
    s.knobs.bass = 0.9f;
    s.knobs.treble = 0.7f;
    s.matchOn = matchOn;
    return s;
}

// Per block, the mean of output / reference over the samples where the reference is not small.
std::vector<double> gainPerBlock (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& reference)
{
    std::vector<double> gains;
    for (int start = 0; start + kBlock <= out.getNumSamples(); start += kBlock)
    {
        double sum = 0.0;
        int count = 0;
        for (int i = start; i < start + kBlock; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::abs (reference.getSample (ch, i)) > 0.02f)
                {
                    sum += out.getSample (ch, i) / static_cast<double> (reference.getSample (ch, i));
                    ++count;
                }
        gains.push_back (count > 0 ? sum / count : std::nan (""));
    }
    return gains;
}
} // namespace

// Before any frame is measured, the first block already plays at the gain the circuit's response
// asks for (the loudest band's power gain, with the latched INPUT and OUTPUT, taken off) instead of
// gliding there from unity; from there the gain glides over half a second to the estimate.
TEST (EngineMatch, FirstBlockStartsAtTheResponsesGain)
{
    auto settings = boostedSettings (true);
    settings.inputDb = 2.0;
    settings.outputDb = -1.0;
    Rig matched (settings);
    Rig plain (boostedSettings (false));
    const auto input = sines (2048, 0.2);
    const auto out = matched.run (input);
    const auto reference = plain.run (input);

    ToneCircuit circuit;
    circuit.setParameters (tonetest::embeddedTable().constants.data());
    circuit.setControls (settings.tone);
    double largest = 1.0;
    for (double hz : matched.engine.getMatch().getAnalyser().bandCentres)
        largest = juce::jmax (largest, std::norm (circuit.frequencyResponse (hz)));
    const double expected = std::pow (10.0, -(2.0 - 1.0 + 10.0 * std::log10 (largest)) / 20.0);
    ASSERT_LT (expected, 0.5); // the boost is large enough to show

    // The gain of output sample i is g0 + step * (i + 1) while the glide runs: a straight line
    // through the samples past the latency gives g0.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 400; i < 2048; ++i)
        if (std::abs (reference.getSample (0, i)) > 0.02f)
        {
            const double x = i + 1, y = out.getSample (0, i) / static_cast<double> (reference.getSample (0, i));
            n += 1;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
    ASSERT_GT (n, 500);
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double start = (sy - slope * sx) / n;
    EXPECT_NEAR (start, expected, 1e-4 * expected);
}

struct CommitCase
{
    const char* name;
    bool offline;
    bool outputFollows; // the processor writes the committed value into OUTPUT
    bool endsAtUnity;   // the held gain hands back to unity (the OUTPUT change never came)
};

void PrintTo (const CommitCase& c, std::ostream* os) { *os << c.name; }

class EngineMatchCommit : public testing::TestWithParam<CommitCase>
{
};

// MATCH goes off with the window's commit: the gain holds, the OUTPUT value that carries it is
// published, and once OUTPUT has it the held gain hands over without a step. In real time an OUTPUT
// that never follows ends the hold after half a second and the gain glides back to unity.
TEST_P (EngineMatchCommit, GainHoldsUntilOutputCarriesIt)
{
    const auto& c = GetParam();
    auto settings = boostedSettings (true);
    settings.offline = c.offline;
    Rig matched (settings);
    auto plainSettings = boostedSettings (false);
    plainSettings.offline = c.offline;
    Rig plain (plainSettings);

    const int total = matched.samples (3.0), commitAt = matched.samples (1.0) / kBlock * kBlock;
    const int followAt = commitAt + matched.samples (0.1) / kBlock * kBlock;
    const auto input = sines (total, 0.2);
    auto& result = matched.engine.getMatch().result;
    double committedDb = 0.0;
    const auto out = matched.run (input,
                                  [&] (int start)
                                  {
                                      if (start == commitAt)
                                      {
                                          matched.settings.matchOn = false;
                                          matched.engine.requests.matchCommit = true;
                                      }
                                      if (c.outputFollows && start == followAt)
                                      {
                                          ASSERT_TRUE (result.ready.exchange (false));
                                          committedDb = result.outputDb.load();
                                          matched.settings.outputDb = committedDb;
                                          matched.settings.outputGain = std::pow (10.0, committedDb / 20.0);
                                          result.applied = true;
                                      }
                                  });
    const auto gains = gainPerBlock (out, plain.run (input));
    const auto block = [] (int sample) { return static_cast<size_t> (sample / kBlock); };

    const double matchGain = gains[block (commitAt) - 1];
    ASSERT_LT (matchGain, 0.8); // the boost is large enough to show
    if (c.outputFollows)
    {
        EXPECT_NEAR (committedDb, 20.0 * std::log10 (matchGain), 0.05);
    }

    // No step anywhere: neighbouring blocks differ by less than 0.1 dB.
    for (size_t b = block (commitAt) - 4; b < gains.size(); ++b)
        EXPECT_NEAR (20.0 * std::log10 (gains[b] / gains[b - 1]), 0.0, 0.1) << c.name << " block " << b;

    // The hold keeps the gain; then it stays (OUTPUT carries it) or glides back to unity.
    EXPECT_NEAR (gains[block (commitAt + matched.samples (0.45))], matchGain, 0.01 * matchGain) << c.name;
    const double end = gains.back();
    if (c.endsAtUnity)
    {
        EXPECT_NEAR (end, 1.0, 1e-3) << c.name;
    }
    else
    {
        EXPECT_NEAR (end, matchGain, 0.01 * matchGain) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Commits, EngineMatchCommit,
                          testing::Values (CommitCase { "realtime_output_follows", false, true, false },
                                           CommitCase { "realtime_output_never_follows", false, false, true },
                                           CommitCase { "offline_output_follows", true, true, false },
                                           CommitCase { "offline_holds_until_output_follows", true, false, false }),
                          [] (const testing::TestParamInfo<CommitCase>& i) { return std::string (i.param.name); });

//==================================================================================================
// Through the processor: the host's song position drives the circuits' supply drift, and a host
// block cut into prepared-size pieces gives each piece its own position.
TEST (EngineSongClock, SubBlocksOfAHostBlockGetTheirOwnSongPosition)
{
    struct SongHead : juce::AudioPlayHead
    {
        double seconds = 0.0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setTimeInSeconds (seconds);
            return info;
        }
    };

    const int total = 187 * 256; // whole host blocks of either size
    const auto input = TestEngine::stereoSignal (kRate, total, 0.3f);
    // positionOfHostBlock: the song position the play head reports for a host block's first sample.
    auto renderWith = [&] (int hostBlock, const std::function<double (int)>& positionOfHostBlock)
    {
        auto p = TestEngine::makePrepared (kRate, 64, { { ParamIDs::bass, 0.6f } });
        SongHead head;
        p->setPlayHead (&head);
        juce::AudioBuffer<float> out (2, total);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += hostBlock)
        {
            juce::AudioBuffer<float> block (2, hostBlock);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, hostBlock);
            head.seconds = positionOfHostBlock (start);
            p->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, hostBlock);
        }
        p->setPlayHead (nullptr);
        return out;
    };
    constexpr double songStart = 600.0; // ten minutes into the song
    const auto at = [] (int sample) { return songStart + sample / kRate; };

    const auto pieces = renderWith (64, at);
    const auto whole = renderWith (256, at);
    EXPECT_EQ (firstDifference (whole, pieces, 0, total), -1);

    // Each piece taking the host block's position instead would be heard...
    const auto stale = renderWith (64, [&] (int sample) { return at (sample - sample % 256); });
    EXPECT_NE (firstDifference (stale, pieces, 0, total), -1);
    // ...as would ignoring the play head.
    const auto unclocked = renderWith (64, [] (int) { return 0.0; });
    EXPECT_NE (firstDifference (unclocked, pieces, 0, total), -1);
}

//==================================================================================================
// The window's meters: dB of the block's mean square, and silence (-100 dB, dark lamps) once the
// last block is 251 ms old, also across the millisecond counter's wrap.
TEST (EngineMeters, LevelsAreFreshFor250MsThenReadSilence)
{
    auto p = TestEngine::makePrepared (kRate, 256, { { ParamIDs::inputDb, 6.0f } });
    // 375 Hz: whole periods in every block, so each block's mean square is the sine's 0.125.
    juce::AudioBuffer<float> input (2, 2048);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, static_cast<float> (0.5 * std::sin (2.0 * M_PI * 375.0 * i / kRate + ch)));
    TestEngine::render (*p, input, 256);

    ProcessorView view (*p);
    const auto levels = view.getMeterLevels();
    // Mean square 0.125: -9.03 dB; INPUT adds 6 dB.
    EXPECT_NEAR (levels.dryDb, 10.0 * std::log10 (0.125), 0.05);
    EXPECT_NEAR (levels.inputDb, levels.dryDb + 6.0, 0.05);
    EXPECT_GT (levels.outputDb, -40.0f);

    auto& readings = engineOf (*p).readings;
    const struct
    {
        juce::uint32 stamp, now;
        bool fresh;
    } cases[] = { { 1000, 1000, true },          { 1000, 1250, true },         { 1000, 1251, false },
                  { 1000, 90000, false },        { 0xffffff80u, 0x40u, true }, { 0xffffff80u, 0x7au, true },
                  { 0xffffff80u, 0x7bu, false }, { 0xffffff00u, 0x10u, false } };
    for (const auto& c : cases)
    {
        readings.meterTimeMs = c.stamp;
        const auto m = view.getFreshMeterLevels (c.now);
        const auto lamps = view.getDriveLamps (c.now);
        if (c.fresh)
        {
            EXPECT_EQ (m.dryDb, levels.dryDb) << c.stamp << " at " << c.now;
            EXPECT_EQ (m.outputDb, levels.outputDb) << c.stamp << " at " << c.now;
        }
        else
        {
            EXPECT_EQ (m.dryDb, -100.0f) << c.stamp << " at " << c.now;
            EXPECT_EQ (m.inputDb, -100.0f) << c.stamp << " at " << c.now;
            EXPECT_EQ (m.outputDb, -100.0f) << c.stamp << " at " << c.now;
            EXPECT_EQ (lamps[0], 0.0f);
            EXPECT_EQ (lamps[1], 0.0f);
        }
        EXPECT_EQ (m.stampMs, c.stamp);
    }
}
