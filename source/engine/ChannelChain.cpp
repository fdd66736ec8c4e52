#include "engine/ChannelChain.h"

#include "engine/AmpPath.h"

#include <algorithm>
#include <cmath>

namespace
{
// -70 dBFS: below this the tone stage's output counts as quiet and the AMP path may park.
constexpr double kQuietThreshold = 0.00031622776601683794;

void prepareAmpNetwork (NetworkModel& model, double rate) noexcept
{
    model.setSampleRate (rate);
    model.design();
    model.applyPendingChangeAtOnce();
}

// While the AMP path runs, a LOAD change switches the network at once: the power stage's own
// crossfade would otherwise fight the network's ramp.
void applyLoadChangeAtOnce (NetworkModel& network) noexcept
{
    if (!network.changePending)
        return;
    network.applyPendingChange();
    network.ramp = network.enabled ? 1.0 : 0.0;
}
} // namespace

void ChannelChain::prepare (double rate, const Timing& newTiming, int valveType, const ModelSettings& controls,
                            int loadStep, int dryDelay)
{
    timing = newTiming;

    live = ToneCircuit {};
    typeFade = ToneCircuit {};
    shelfFade = ToneCircuit {};
    typeFadeCountdown = shelfFadeCountdown = 0;
    shelfFadeNewer = false;

    ampNetwork = NetworkModel {};
    prepareAmpNetwork (ampNetwork, rate);
    ampNetwork.requestStep (loadStep);
    prepareAmpNetwork (ampNetwork, rate);

    valve = ValveStage {};
    valve.prepare (rate);

    ampSnapshot = NetworkModel {};
    prepareAmpNetwork (ampSnapshot, rate);

    overloadCountSeen = static_cast<double> (valve.overloadCount);
    ampFadeCountdown = 0;
    ampStepInUse = 1;
    overloadHold = 0;
    ampActive = ampStateKnown = asleep = false;
    quietRun = 0;

    live.prepare (rate);
    live.setValveType (valveType);
    live.setControls (controls);
    live.reset();

    load = LoadStage (rate, live.getOversamplingFactor(), loadStep);

    dryRing.assign (static_cast<size_t> (std::max (1, dryDelay)), 0.0f);
    meterX = meterY = 0.0;
}

//==================================================================================================
void ChannelChain::reset() noexcept
{
    live.reset();
    typeFadeCountdown = shelfFadeCountdown = 0;
    shelfFadeNewer = false;
    ampSnapshot.applyPendingChangeAtOnce();
    snapLoadNetworks();
    valve.loadQuiescentState();
    overloadCountSeen = static_cast<double> (valve.overloadCount);
    ampFadeCountdown = 0;
    ampStepInUse = 1;
    overloadHold = 0;
    ampActive = ampStateKnown = asleep = false;
    quietRun = 0;
    std::fill (dryRing.begin(), dryRing.end(), 0.0f);
    meterX = meterY = 0.0;
}

void ChannelChain::resetForModeSwitch() noexcept
{
    live.reset();
    snapLoadNetworks();
    typeFadeCountdown = shelfFadeCountdown = 0;
}

void ChannelChain::snapLoadNetworks() noexcept
{
    ampNetwork.applyPendingChangeAtOnce();
    load.reset();
}

//==================================================================================================
void ChannelChain::requestLoadStep (int step) noexcept
{
    ampNetwork.requestStep (step);
    load.setLoadStep (step);
}

void ChannelChain::beginFade (ToneCircuit& copy, int& countdown) noexcept
{
    copy = live;
    copy.freezeControls();
    countdown = timing.crossfadeLength;
}

void ChannelChain::setValveType (int type, bool snap) noexcept
{
    if (live.getValveType() != type && typeFadeCountdown == 0 && !snap)
    {
        beginFade (typeFade, typeFadeCountdown);
        shelfFadeNewer = false;
    }
    live.setValveType (type);
}

void ChannelChain::startShelfFade() noexcept
{
    if (shelfFadeCountdown != 0)
        return;
    beginFade (shelfFade, shelfFadeCountdown);
    shelfFadeNewer = true;
}

//==================================================================================================
double ChannelChain::processCircuit (double x) noexcept
{
    // The glide reaches SHELF's upper end on this sample and the network changes its topology.
    if (live.isGlideEndingAtUpperEnd() && live.getGlideSamplesLeft() == 1)
        startShelfFade();

    double out = live.processSample (x);

    auto blend = [&] (ToneCircuit& copy, int& countdown) noexcept
    {
        if (countdown <= 0)
            return;
        const double yc = copy.processSample (x);
        const double k = static_cast<double> (countdown) / timing.crossfadeLength;
        --countdown;
        out = out * (1.0 - k) + yc * k;
    };

    // The later fade blends last, so it fades against everything before it.
    if (shelfFadeNewer)
    {
        blend (shelfFade, shelfFadeCountdown);
        blend (typeFade, typeFadeCountdown);
    }
    else
    {
        blend (typeFade, typeFadeCountdown);
        blend (shelfFade, shelfFadeCountdown);
    }
    return out;
}

// The AMP path's sample with the live network; also keeps the overload hold up to date.
double ChannelChain::liveAmpSample (double d) noexcept
{
    const int s = ampNetwork.loadStep;
    const double a = processAmpSample (ampNetwork, valve, d, s);
    ampStepInUse = s;
    const auto count = static_cast<double> (valve.overloadCount);
    if (count == overloadCountSeen)
    {
        if (overloadHold > 0)
            --overloadHold;
    }
    else
    {
        overloadCountSeen = count;
        overloadHold = timing.overloadHoldLength;
    }
    return a;
}

void ChannelChain::runWetJob (WetJob& job) noexcept
{
    job.sumSquares = 0.0;
    if (job.numSamples < 1)
    {
        job.mixEnd = job.mixStart;
        job.dryRingIndexOut = job.dryRingIndexIn;
        job.driveLevel = live.readDriveLevel();
        return;
    }

    const int ringLength = static_cast<int> (dryRing.size());
    const int fadeLength = timing.crossfadeLength;
    double m = job.mixStart;
    int r = job.dryRingIndexIn;
    double sum = 0.0;

    for (int j = 0; j < job.numSamples; ++j)
    {
        const double x = static_cast<double> (job.input[j]) * job.inputGain[j];
        sum += x * x;

        const double y = processCircuit (x);

        // Long quiet parks the AMP path; the first audible sample wakes it without a fade.
        if (std::abs (y) >= kQuietThreshold)
        {
            if (asleep)
            {
                asleep = false;
                ampActive = job.ampOn && ampNetwork.loadStep > 0;
                ampFadeCountdown = 0;
            }
            quietRun = 0;
        }
        else if (!asleep && ++quietRun >= timing.sleepAfter)
        {
            asleep = true;
        }

        const bool wanted = job.ampOn && ampNetwork.loadStep > 0 && !asleep;

        // While the power stage plays alone, a LOAD change takes hold at once in both networks;
        // the LOAD stage's takes it after this sample (below).
        const bool ampAloneBefore = ampActive && ampFadeCountdown == 0;
        if (ampActive)
            applyLoadChangeAtOnce (ampNetwork);

        if (!ampStateKnown)
        {
            ampStateKnown = true;
            ampActive = wanted;
        }

        if (ampActive != wanted)
        {
            ampSnapshot = ampNetwork;
            if (wanted && ampFadeCountdown == 0)
                valve.loadQuiescentState();
            ampFadeCountdown = fadeLength;
            ampActive = wanted;
        }

        // The LOAD stage's output is heard unless the power stage plays alone; a fade-out needs it
        // on the very sample it starts.
        double cOut = 0.0;
        if (ampActive && ampFadeCountdown == 0)
            load.advance (y);
        else
            cOut = load.process (y);
        const double d = load.delayedInput();
        if (ampAloneBefore)
            load.takeLoadChangeAtOnce();

        double w;
        const int countdown = ampFadeCountdown;
        const double k = static_cast<double> (countdown) / fadeLength;
        if (!ampActive && countdown == 0)
        {
            ampNetwork.processSample (d);
            w = cOut;
            if (overloadHold > 0)
                --overloadHold;
        }
        else if (ampActive && countdown == 0)
        {
            w = liveAmpSample (d);
        }
        else if (ampActive)
        {
            // Fading in: the AMP path against the LOAD stage's output.
            const double a = liveAmpSample (d);
            w = a * (1.0 - k) + cOut * k;
            --ampFadeCountdown;
        }
        else
        {
            // Fading out: the frozen loudspeaker copy plays the power stage out while the live
            // network follows the LOAD stage again.
            ampNetwork.processSample (d);
            const double a = processAmpSample (ampSnapshot, valve, d, ampStepInUse);
            w = cOut * (1.0 - k) + a * k;
            --ampFadeCountdown;
            if (countdown == 1 && !asleep)
                valve.loadQuiescentState();
        }

        // The circuit inverts polarity; the minus restores it.
        const double wet = -job.outputGain[j] * w * job.modeFade[j];

        double drySample = static_cast<double> (job.dry[j]);
        if (ringLength > 1)
        {
            const auto rs = static_cast<size_t> (r);
            const float delayed = dryRing[rs];
            dryRing[rs] = job.dry[j];
            drySample = static_cast<double> (delayed);
            if (++r >= ringLength)
                r = 0;
        }

        const double e = job.mixTarget - m;
        if (e < -timing.mixStep)
            m -= timing.mixStep;
        else
            m += std::min (timing.mixStep, e);
        job.output[j] = static_cast<float> (drySample * (1.0 - m) + wet * m);
    }

    job.sumSquares = sum;
    job.dryRingIndexOut = r;
    job.mixEnd = m;
    job.driveLevel = live.readDriveLevel();
}

void ChannelChain::addOutputPower (const float* data, int numSamples, double coefficient, double& sum) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = data[i];
        meterY = coefficient * (meterY + x - meterX);
        meterX = x;
        sum += meterY * meterY;
    }
}
