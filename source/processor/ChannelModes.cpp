// Channel modes and ISOL: in a stereo bus one component of the image (mid, side, left or right)
// runs through the circuit while the other passes through a delay as long as the latency. A mode
// switch fades the wet signal out, clears the models, lets the delays refill and fades back in.

#include "PluginProcessor.h"

// Any bus that is not stereo always runs in stereo mode. Otherwise the parameter is rounded to the
// nearest mode, so 2.6 becomes 3, and a value outside stereoMode..rightMode falls back to stereo.
int PluginProcessor::requestedChannelMode (int channels) const noexcept
{
    if (channels != 2)
        return stereoMode;
    const int q = static_cast<int> (std::lround (channelModeValue.load()));
    return (q >= stereoMode && q <= rightMode) ? q : stereoMode;
}

// This clears everything that holds the previous component's history: circuit state, load
// networks, pending type and shelf fades, the other-component delay and the MATCH analyser's
// running state. Without it, the new component would start from the old one's signal.
void PluginProcessor::channelModeReset() noexcept
{
    for (auto& circuit : liveCircuits)
        circuit.reset();
    snapLoadNetworks();
    std::fill (typeFadeCountdown.begin(), typeFadeCountdown.end(), 0);
    std::fill (shelfFadeCountdown.begin(), shelfFadeCountdown.end(), 0);
    std::fill (otherDelay.begin(), otherDelay.end(), 0.0);
    otherDelayIndex = 0;
    matchAnalyser.resetRunningState();
}

// modeFadeState runs 0 idle, then 1 fading out, then 3 flushing, then 2 fading in. An immediate
// switch skips the fades and resets only when the mode really changes. If the request returns to
// the current mode while fading out, the fade turns back in (state 2) without a reset. A flush
// length of zero goes straight to the fade-in. A request during the fade-in starts a fade-out from
// the present modeFade.
void PluginProcessor::channelModeStep (int channels) noexcept
{
    const int q = requestedChannelMode (channels);

    if (modeSwitchImmediate)
    {
        modeSwitchImmediate = false;
        if (q != currentChannelMode)
        {
            currentChannelMode = q;
            channelModeReset();
        }
        modeFadeState = 0;
        modeFlushCountdown = 0;
        modeFade = 1.0;
        return;
    }

    if (modeFadeState == 1)
    {
        if (q == currentChannelMode)
        {
            modeFadeState = 2;
        }
        else if (modeFade <= 0.0)
        {
            currentChannelMode = q;
            modeFlushCountdown = modeFlushLength;
            modeFadeState = modeFlushLength > 0 ? 3 : 2;
            channelModeReset();
        }
        return;
    }

    // A request made during the flush waits for the fade-in.
    if (q != currentChannelMode && modeFadeState != 3)
        modeFadeState = 1;
}

// This also latches isolTarget from the parameter. Mid/side uses halved sums, so L=1, R=0.5 gives
// mid 0.75 and side 0.25. Left and right modes copy the channels unchanged.
void PluginProcessor::encodeComponents (int numSamples) noexcept
{
    isolTarget = isolEnabled.load() ? 1.0 : 0.0;
    const float* left = dryCopy.getReadPointer (0);
    const float* right = dryCopy.getReadPointer (1);
    float* first = componentBuffer.getWritePointer (0);
    float* second = componentBuffer.getWritePointer (1);
    const bool midSide = currentChannelMode == midMode || currentChannelMode == sideMode;
    for (int i = 0; i < numSamples; ++i)
    {
        if (midSide)
        {
            first[i] = (left[i] + right[i]) * 0.5f;
            second[i] = (left[i] - right[i]) * 0.5f;
        }
        else
        {
            first[i] = left[i];
            second[i] = right[i];
        }
    }
}

// In state 3 the flush counts down to below 1 before the fade-in starts. The fade-in ends exactly
// at 1 and returns to idle. A step of 0.01 makes each fade take 100 calls.
void PluginProcessor::advanceModeFade() noexcept
{
    switch (modeFadeState)
    {
    case 1:
        modeFade = juce::jmax (0.0, modeFade - modeFadeStep);
        break;
    case 3:
        if (--modeFlushCountdown < 1)
            modeFadeState = 2;
        break;
    case 2:
        modeFade += modeFadeStep;
        if (modeFade >= 1.0)
        {
            modeFade = 1.0;
            modeFadeState = 0;
        }
        break;
    default:
        break;
    }
}

// isolValue moves toward isolTarget by at most isolStep per call and lands exactly on it.
void PluginProcessor::advanceIsol() noexcept
{
    if (isolValue < isolTarget)
        isolValue = juce::jmin (isolTarget, isolValue + isolStep);
    else if (isolValue > isolTarget)
        isolValue = juce::jmax (isolTarget, isolValue - isolStep);
}

double PluginProcessor::processComponentPath (juce::AudioBuffer<float>& buffer, int numSamples, double wetTarget,
                                              double& drivePeak) noexcept
{
    const int mode = currentChannelMode;
    // Mid and left use circuit and load stage 0, side and right use 1. The returned drivePeak
    // comes from that same circuit.
    const int b = (mode == midMode || mode == leftMode) ? 0 : 1;
    const float* left = dryCopy.getReadPointer (0);
    const float* right = dryCopy.getReadPointer (1);
    float* out0 = buffer.getWritePointer (0);
    float* out1 = buffer.getWritePointer (1);
    auto& ring0 = dryRings[0];
    auto& ring1 = dryRings[1];
    const int ringLength = static_cast<int> (ring0.size());
    auto& loadStage = loadStages[static_cast<size_t> (b)];
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto is = static_cast<size_t> (i);
        const double l = left[i], r = right[i];
        const double v = isolRamp[is], f = modeFadeRamp[is];

        double a, o;
        switch (mode)
        {
        case midMode:
            a = (l + r) * 0.5;
            o = (l - r) * 0.5;
            break;
        case sideMode:
            a = (l - r) * 0.5;
            o = (l + r) * 0.5;
            break;
        case leftMode:
            a = l;
            o = r;
            break;
        default:
            a = r;
            o = l;
            break;
        }

        a *= inputGainRamp[is];
        // The sum of squares is taken after the input gain and returned as the input energy of the
        // processed component.
        sum += a * a;

        // The circuit inverts polarity; the minus restores it.
        const double w = -loadStage.process (processChannelModel (b, a)) * outputGainRamp[is];

        // The untouched component is read before it is overwritten, so it comes out otherLength
        // samples late and lines up with the circuit's latency.
        if (otherDelayLength > 0)
        {
            const auto k = static_cast<size_t> (otherDelayIndex);
            const double delayed = otherDelay[k];
            otherDelay[k] = o;
            o = delayed;
            if (++otherDelayIndex >= otherDelayLength)
                otherDelayIndex = 0;
        }

        // Decoding has no 0.5 factor because encoding already halved. In mid mode, w+o and w−o
        // rebuild left and right.
        double u0, u1;
        switch (mode)
        {
        case midMode:
            u0 = w + o;
            u1 = w - o;
            break;
        case sideMode:
            u0 = o + w;
            u1 = o - w;
            break;
        case leftMode:
            u0 = w;
            u1 = o;
            break;
        default:
            u0 = o;
            u1 = w;
            break;
        }

        // v=1 sends only the processed component to both outputs; v=0 sends the full
        // reconstruction. f is the mode fade applied to the wet signal.
        const double e0 = ((w - u0) * v + u0) * f;
        const double e1 = ((w - u1) * v + u1) * f;

        double d0 = l, d1 = r;
        // The dry signal goes through the ring to match the latency; with a ring of one sample or
        // less it passes undelayed.
        if (ringLength > 1)
        {
            const auto k = static_cast<size_t> (dryRingIndex);
            d0 = ring0[k];
            d1 = ring1[k];
            ring0[k] = left[i];
            ring1[k] = right[i];
            if (++dryRingIndex >= ringLength)
                dryRingIndex = 0;
        }

        // wetMix moves toward wetTarget by at most wetMixStep per sample, so a step of 0.001
        // glides from 0 to 1 in 1000 samples.
        const double e = juce::jlimit (-wetMixStep, wetMixStep, wetTarget - wetMix);
        wetMix += e;
        out0[i] = static_cast<float> (d0 * (1.0 - wetMix) + e0 * wetMix);
        out1[i] = static_cast<float> (d1 * (1.0 - wetMix) + e1 * wetMix);
    }

    drivePeak = liveCircuits[static_cast<size_t> (b)].readDriveLevel();
    return sum;
}
