#pragma once

#include "shared/SharedConstants.h"

#include <vector>

// The channel modes of a stereo bus: in MID, SIDE, L or R one component of the image runs through
// the circuit while the other passes through a delay as long as the latency; ISOL mutes the other
// component. A switch fades the wet signal out, has the models cleared, lets the delays refill for
// the latency and fades back in. Owns the mode in force, the fade and ISOL's ramp, and the other
// component's delay line.
//
// Threads: the audio thread only (prepared on the message thread while the audio stops).
class ChannelModeSwitch
{
public:
    void prepare (double rate, int latency, ChannelMode initialMode);
    // A fresh start: the next block takes the asked mode at once, without a fade.
    void reset() noexcept;

    // Once per block, with the mode the parameter asks for. True when the mode in force just
    // changed: the caller then clears the circuits, LOAD networks and MATCH's running state.
    bool step (ChannelMode requested) noexcept;
    ChannelMode current() const noexcept { return mode; }
    bool isComponentMode() const noexcept { return mode != ChannelMode::stereo; }
    // The component that runs through the circuit: 0 mid or left, 1 side or right.
    int processedComponent() const noexcept { return (mode == ChannelMode::mid || mode == ChannelMode::left) ? 0 : 1; }

    void setIsol (bool on) noexcept { isolTarget = on ? 1.0 : 0.0; }
    // Splits a block of left and right into the two components (mid and side, or left and right).
    void encode (const float* left, const float* right, float* first, float* second, int numSamples) const noexcept;

    // Per sample: the wet signal's fade (0..1) and ISOL's share (0 both components, 1 the
    // processed one alone).
    double nextFade() noexcept;
    double nextIsol() noexcept;
    // The other component, delayed by the latency.
    double delayOther (double o) noexcept;

private:
    enum class Fade
    {
        idle,
        fadingOut,
        fadingIn,
        flushing
    };

    void clearDelay() noexcept;

    ChannelMode mode = ChannelMode::stereo;
    Fade fade = Fade::idle;
    double fadeLevel = 1.0, fadeStep = 1.0 / 576.0;
    int flushLength = 1, flushCountdown = 0;
    bool switchImmediately = true;
    double isolValue = 0.0, isolStep = 0.0, isolTarget = 0.0;

    std::vector<double> otherDelay;
    int otherDelayLength = 0, otherDelayIndex = 0;
};
