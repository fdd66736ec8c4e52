// The wet channel job: one channel's block through INPUT gain, the tone circuit with its
// click-free model switches, the LOAD stage, the optional AMP path, OUTPUT gain and the slewed
// wet/dry mix against the latency-aligned dry signal.

#include "PluginProcessor.h"

#include "engine/AmpPath.h"

#include <cmath>

namespace
{
// -70 dBFS: below this the tone stage's output counts as quiet and the AMP path may park.
constexpr double kQuietThreshold = 0.00031622776601683794;

// The assignment comes first, so freezeControls acts on the state just copied from the live
// circuit and not on whatever the copy held before.
void freezeCopy (ToneCircuit& copy, const ToneCircuit& live) noexcept
{
    copy = live;
    copy.freezeControls();
}

// A NaN on either side always counts as a change, NaN against NaN included.
bool differs (double a, double b) noexcept { return std::isnan (a) || std::isnan (b) || a != b; }

// The doubles go through differs; shelfEnd is compared exactly as it stands.
bool settingsDiffer (const ModelSettings& a, const ModelSettings& b) noexcept
{
    return differs (a.bass, b.bass) || differs (a.treble, b.treble) || a.shelfEnd != b.shelfEnd ||
           differs (a.shelfTapOhms, b.shelfTapOhms) || differs (a.sourceOhms, b.sourceOhms);
}

// Both must hold: a negative shelfTapOhms together with shelfEnd equal to 1.
bool shelfAtUpperEnd (const ModelSettings& s) noexcept { return s.shelfTapOhms < 0.0 && s.shelfEnd == 1; }

// While the AMP path runs, a LOAD change switches the network at once: the power stage's own
// crossfade would otherwise fight the network's ramp.
void applyLoadChangeAtOnce (NetworkModel& network) noexcept
{
    // With nothing pending, the network and its ramp are left as they are.
    if (!network.changePending)
        return;
    network.applyPendingChange();
    // The ramp is set straight to its end value, 1 when enabled and 0 otherwise, so no ramp is
    // left to run.
    network.ramp = network.enabled ? 1.0 : 0.0;
}
} // namespace

double PluginProcessor::processChannelModel (int channel, double x) noexcept
{
    const auto ch = static_cast<size_t> (channel);
    auto& live = liveCircuits[ch];

    // The glide reaches SHELF's upper end on this sample and the network changes its topology:
    // fade a copy of the circuit as it was against the new one.
    if (live.isGlideEndingAtUpperEnd() && live.getGlideSamplesLeft() == 1 && shelfFadeCountdown[ch] == 0)
    {
        // A shelf fade that is already counting down is not restarted; the new switch is then
        // heard without its own crossfade.
        freezeCopy (shelfFadeCircuits[ch], live);
        // Each blend weights the copy by countdown / crossfadeLength before decrementing. With a
        // length of 4 the copy's weights are 1, 0.75, 0.5 and 0.25, after which only the live
        // circuit is heard.
        shelfFadeCountdown[ch] = crossfadeLength;
        // This records which of the two fades began most recently; the blend order below depends
        // on it.
        shelfFadeNewer[ch] = 1;
    }

    double out = live.processSample (x);

    auto blend = [&] (ToneCircuit& copy, int& countdown) noexcept
    {
        if (countdown <= 0)
            return;
        const double yc = copy.processSample (x);
        const double k = static_cast<double> (countdown) / crossfadeLength;
        --countdown;
        out = out * (1.0 - k) + yc * k;
    };

    // The newer copy is mixed into the live output first, and the older copy over that result. The
    // older copy keeps its full weight k, while the newer one's weight is scaled by (1 - older k),
    // so the states nest from oldest to live.
    if (shelfFadeNewer[ch] == 1)
    {
        blend (shelfFadeCircuits[ch], shelfFadeCountdown[ch]);
        blend (typeFadeCircuits[ch], typeFadeCountdown[ch]);
    }
    else
    {
        blend (typeFadeCircuits[ch], typeFadeCountdown[ch]);
        blend (shelfFadeCircuits[ch], shelfFadeCountdown[ch]);
    }
    return out;
}

double PluginProcessor::updateCircuitControls (bool force) noexcept
{
    // The value is rounded to the nearest integer by adding 0.5 and truncating, which holds for
    // non-negative values. For example, 1.4 gives 1, so type 2, and 2.6 gives 3, so type 1.
    const int i = static_cast<int> (circuitValue.load() + 0.5f);
    const int type = i == 1 ? 2 : (i > 1 ? 1 : 0);

    for (size_t ch = 0; ch < liveCircuits.size(); ++ch)
    {
        auto& live = liveCircuits[ch];
        // A type fade starts only when none is running and no forced reset is under way; otherwise
        // the valve type switches with no crossfade.
        if (live.getValveType() != type && ch < typeFadeCircuits.size() && typeFadeCountdown[ch] == 0 && !forcingReset)
        {
            freezeCopy (typeFadeCircuits[ch], live);
            typeFadeCountdown[ch] = crossfadeLength;
            shelfFadeNewer[ch] = 0;
        }
        live.setValveType (type);
    }

    const ModelSettings s = makeModelSettings();
    const bool changed = settingsDiffer (s, lastSettings);

    const int mask = auditionMask.load();
    const float bass = bassValue.load(), treble = trebleValue.load();
    const float shelf = shelfValue.load(), source = sourceValue.load();
    double glide = 0.0;
    // Glide is computed only while the audition mask is unchanged, so toggling an audition jumps
    // with a glide of 0. Glide is the largest control move, with bass and treble counted at half.
    // For example, shelf moving 0.2 and bass 0.6 gives max(0.2, 0.3) = 0.3.
    if (mask == lastAuditionMask)
        glide = juce::jmax (std::abs (static_cast<double> (shelf - lastShelf)),
                            std::abs (static_cast<double> (source - lastSource)),
                            std::abs (static_cast<double> (treble - lastTreble)) * 0.5,
                            std::abs (static_cast<double> (bass - lastBass)) * 0.5);
    lastAuditionMask = mask;
    lastBass = bass;
    lastTreble = treble;
    lastShelf = shelf;
    lastSource = source;

    // A forced update sets the controls with no ramp and starts no shelf fade.
    if (force)
    {
        for (auto& live : liveCircuits)
            live.setControls (s);
    }
    else if (changed)
    {
        // Leaving SHELF's upper end is faded here. Reaching it is faded in processChannelModel, on
        // the last sample of the glide.
        if (shelfAtUpperEnd (lastSettings) && !shelfAtUpperEnd (s))
        {
            for (size_t ch = 0; ch < liveCircuits.size(); ++ch)
            {
                if (shelfFadeCountdown[ch] != 0)
                    continue;
                freezeCopy (shelfFadeCircuits[ch], liveCircuits[ch]);
                shelfFadeCountdown[ch] = crossfadeLength;
                shelfFadeNewer[ch] = 1;
            }
        }
        for (auto& live : liveCircuits)
            live.setControlsRamped (s, glide);
    }
    lastSettings = s;

    // With bit 16 of the mask set, the target is unity. Otherwise decibels are converted to a
    // linear gain: -6 dB gives about 0.501.
    inputGainTarget = (mask & 16) != 0 ? 1.0 : std::pow (10.0, inputDbValue.load() / 20.0);
    outputGainTarget = (mask & 32) != 0 ? 1.0 : std::pow (10.0, outputDbValue.load() / 20.0);
    return outputGainTarget;
}

double PluginProcessor::processWetJob (WetJob& job) noexcept
{
    const int ch = job.channel;
    const auto c = static_cast<size_t> (ch);
    auto& live = liveCircuits[c];

    // An empty job passes the mix value and the ring position through unchanged and returns a sum
    // of 0.
    if (job.numSamples < 1)
    {
        job.mixEnd = job.mixStart;
        job.dryRingIndexOut = job.dryRingIndexIn;
        job.driveLevel = live.readDriveLevel();
        return 0.0;
    }

    auto& loadStage = loadStages[c];
    auto& network = ampNetworks[c];
    auto& snapshot = ampNetworkSnapshots[c];
    auto& stage = valveStages[c];
    auto& ring = dryRings[c];
    const int ringLength = static_cast<int> (ring.size());
    const float* dry = dryCopy.getReadPointer (ch);

    double m = job.mixStart;
    int r = job.dryRingIndexIn;
    double sum = 0.0;

    // The AMP path's sample with the live network: also keeps the overload hold up to date.
    auto liveAmpSample = [&] (double d) noexcept
    {
        // The load step is read before processing and stored in ampStepInUse, so a later fade-out
        // from the snapshot uses the step that was last live.
        const int s = network.loadStep;
        const double a = processAmpSample (network, stage, d, s);
        ampStepInUse[c] = s;
        const auto count = static_cast<double> (stage.overloadCount);
        // While the overload count is unchanged, the hold counts down toward 0; any new overload
        // restarts it at overloadHoldLength.
        if (count == overloadCountSeen[c])
        {
            if (overloadHold[c] > 0)
                --overloadHold[c];
        }
        else
        {
            overloadCountSeen[c] = count;
            overloadHold[c] = overloadHoldLength;
        }
        return a;
    };

    for (int j = 0; j < job.numSamples; ++j)
    {
        const auto js = static_cast<size_t> (j);
        const double x = static_cast<double> (job.input[j]) * inputGainRamp[js];
        sum += x * x;

        const double y = processChannelModel (ch, x);
        const double cOut = loadStage.process (y);
        // The delayed input of the load stage is what feeds the AMP path, or the network when the
        // AMP path is off.
        const double d = loadStage.delayedInput();

        // Any sample at or above the threshold wakes the channel and clears the quiet run. Waking
        // sets ampActive directly with no crossfade, since the output was quiet. Only sleepAfter
        // consecutive quiet samples put the channel to sleep.
        if (std::abs (y) >= kQuietThreshold)
        {
            if (channelAsleep[c] != 0)
            {
                channelAsleep[c] = 0;
                ampActive[c] = (job.ampOn && network.loadStep > 0) ? 1 : 0;
                ampFadeCountdown[c] = 0;
            }
            quietRun[c] = 0;
        }
        else if (channelAsleep[c] == 0 && ++quietRun[c] >= sleepAfter)
        {
            channelAsleep[c] = 1;
        }

        const bool wanted = job.ampOn && network.loadStep > 0 && channelAsleep[c] == 0;

        if (ampActive[c] != 0)
        {
            // The AMP network always takes a LOAD change at once. The load stage's network does so
            // only when no AMP fade is running.
            applyLoadChangeAtOnce (network);
            if (ampFadeCountdown[c] == 0)
                applyLoadChangeAtOnce (loadStage.getNetwork());
        }

        // On the first sample the state is adopted with no crossfade.
        if (ampStateKnown[c] == 0)
        {
            ampStateKnown[c] = 1;
            ampActive[c] = wanted ? 1 : 0;
        }

        if ((ampActive[c] != 0) != wanted)
        {
            snapshot = network;
            if (wanted)
            {
                // The stage is reset only when no fade is running; during a fade-out it is still
                // producing output.
                if (ampFadeCountdown[c] == 0)
                    stage.loadQuiescentState();
                ampFadeCountdown[c] = crossfadeLength;
                ampActive[c] = 1;
            }
            else
            {
                ampFadeCountdown[c] = crossfadeLength;
                ampActive[c] = 0;
            }
        }

        double w;
        const int countdown = ampFadeCountdown[c];
        const double k = static_cast<double> (countdown) / crossfadeLength;
        if (ampActive[c] == 0 && countdown == 0)
        {
            // The network keeps processing even while it is unused, so its state stays current for
            // a later switch.
            network.processSample (d);
            w = cOut;
            if (overloadHold[c] > 0)
                --overloadHold[c];
        }
        else if (ampActive[c] != 0 && countdown == 0)
        {
            w = liveAmpSample (d);
        }
        else if (ampActive[c] != 0)
        {
            const double a = liveAmpSample (d);
            w = a * (1.0 - k) + cOut * k;
            --ampFadeCountdown[c];
        }
        else
        {
            network.processSample (d);
            // The fade-out runs the snapshot with the step that was last live. The live network
            // still processes d so that it stays current.
            const double a = processAmpSample (snapshot, stage, d, ampStepInUse[c]);
            w = cOut * (1.0 - k) + a * k;
            --ampFadeCountdown[c];
            // On the last fade-out sample, the stage returns to its quiescent state, unless the
            // channel is asleep.
            if (countdown == 1 && channelAsleep[c] == 0)
                stage.loadQuiescentState();
        }

        // The wet signal is inverted in polarity, then scaled per sample by the output gain ramp
        // and the mode fade ramp.
        const double wet = -outputGainRamp[js] * w * modeFadeRamp[js];

        double drySample = static_cast<double> (dry[j]);
        // A ring longer than 1 delays the dry signal by its length: each slot yields the sample
        // written ringLength samples earlier and is then overwritten. A ring of length 0 or 1
        // leaves the dry signal undelayed.
        if (ringLength > 1)
        {
            const auto rs = static_cast<size_t> (r);
            const float delayed = ring[rs];
            ring[rs] = dry[j];
            drySample = static_cast<double> (delayed);
            if (++r >= ringLength)
                r = 0;
        }

        // The mix slews toward its target by at most wetMixStep per sample. For example, starting
        // at 0.2 with a target of 0.5 and a step of 0.1, it goes 0.3, 0.4, 0.5 and then stays
        // there.
        const double e = job.mixTarget - m;
        if (e < -wetMixStep)
            m -= wetMixStep;
        else
            m += juce::jmin (wetMixStep, e);
        job.output[j] = static_cast<float> (drySample * (1.0 - m) + wet * m);
    }

    // The end state is handed back so that the caller can start the next block from it.
    job.dryRingIndexOut = r;
    job.mixEnd = m;
    job.driveLevel = live.readDriveLevel();
    return sum;
}
