/*
 * Changes a stereo bus's channel mode without clicks. step() runs once per block, before that
 * block's nextFade() and nextIsol() calls. A change first fades out, with nextFade() lowering the
 * level to 0. The next step() then swaps the mode, empties the other component's delay and starts
 * a flush, which holds the level at 0 for latency + 1 samples. After that the level climbs back to
 * 1.
 */
#include "engine/ChannelModeSwitch.h"

#include <algorithm>

namespace
{
constexpr double kFadeSeconds = 0.012; // each way
constexpr double kIsolSeconds = 0.01;
} // namespace

void ChannelModeSwitch::prepare (double rate, int latency, ChannelMode initialMode)
{
    mode = initialMode;
    fade = Fade::idle;
    fadeLevel = 1.0;
    // At 48 kHz the fade lasts 576 samples, a step of 1/576; below one sample's worth it jumps in
    // a single step.
    fadeStep = (kFadeSeconds * rate < 1.0) ? 1.0 : 1.0 / (kFadeSeconds * rate);
    flushLength = latency + 1;
    flushCountdown = 0;
    switchImmediately = true;
    // The ring keeps at least one slot, but a latency of 0 leaves otherDelayLength at 0, so
    // delayOther() passes samples straight through.
    otherDelay.assign (static_cast<size_t> (std::max (1, latency)), 0.0);
    otherDelayLength = latency;
    otherDelayIndex = 0;
    isolValue = 0.0;
    isolTarget = 0.0;
    isolStep = 1.0 / (kIsolSeconds * rate);
}

void ChannelModeSwitch::reset() noexcept
{
    clearDelay();
    switchImmediately = true;
}

void ChannelModeSwitch::clearDelay() noexcept
{
    std::fill (otherDelay.begin(), otherDelay.end(), 0.0);
    otherDelayIndex = 0;
}

bool ChannelModeSwitch::step (ChannelMode requested) noexcept
{
    if (switchImmediately)
    {
        switchImmediately = false;
        const bool changed = requested != mode;
        if (changed)
        {
            mode = requested;
            clearDelay();
        }
        fade = Fade::idle;
        flushCountdown = 0;
        fadeLevel = 1.0;
        return changed;
    }

    if (fade == Fade::fadingOut)
    {
        // The request went back to the mode in force before the level reached 0: the fade turns
        // round from its current level.
        if (requested == mode)
        {
            fade = Fade::fadingIn;
        }
        else if (fadeLevel <= 0.0)
        {
            // Reached only at a block boundary after nextFade() has driven the level to 0.
            mode = requested;
            flushCountdown = flushLength;
            fade = flushLength > 0 ? Fade::flushing : Fade::fadingIn;
            clearDelay();
            return true;
        }
        return false;
    }

    // A request made during the flush waits for the fade-in.
    if (requested != mode && fade != Fade::flushing)
        fade = Fade::fadingOut;
    return false;
}

void ChannelModeSwitch::encode (const float* left, const float* right, float* first, float* second,
                                int numSamples) const noexcept
{
    const bool midSide = mode == ChannelMode::mid || mode == ChannelMode::side;
    for (int i = 0; i < numSamples; ++i)
    {
        if (midSide)
        {
            // Halved so that left = first + second and right = first − second: left 1, right 0.5
            // gives 0.75 and 0.25.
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

double ChannelModeSwitch::nextFade() noexcept
{
    switch (fade)
    {
    case Fade::fadingOut:
        fadeLevel = std::max (0.0, fadeLevel - fadeStep);
        break;
    case Fade::flushing:
        // Counts down from latency + 1, so flushing holds the level at 0 for exactly that many
        // samples before the fade-in.
        if (--flushCountdown < 1)
            fade = Fade::fadingIn;
        break;
    case Fade::fadingIn:
        fadeLevel += fadeStep;
        if (fadeLevel >= 1.0)
        {
            fadeLevel = 1.0;
            fade = Fade::idle;
        }
        break;
    case Fade::idle:
        break;
    }
    return fadeLevel;
}

double ChannelModeSwitch::nextIsol() noexcept
{
    if (isolValue < isolTarget)
        isolValue = std::min (isolTarget, isolValue + isolStep);
    else if (isolValue > isolTarget)
        isolValue = std::max (isolTarget, isolValue - isolStep);
    return isolValue;
}

double ChannelModeSwitch::delayOther (double o) noexcept
{
    if (otherDelayLength <= 0)
        return o;
    const auto k = static_cast<size_t> (otherDelayIndex);
    // Read before write: a sample stored now comes back otherDelayLength calls later, e.g. 3 calls
    // later at a latency of 3.
    const double delayed = otherDelay[k];
    otherDelay[k] = o;
    if (++otherDelayIndex >= otherDelayLength)
        otherDelayIndex = 0;
    return delayed;
}
