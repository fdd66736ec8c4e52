/*
 * Turns two channels' drive into four glow opacities. update holds each channel's peak and lets it
 * fall off quadratically over kFallMs, then maps the shown level to a soft and a hot opacity. The
 * new opacities are stored, and true returned, only when one of them moved by more than one 8-bit
 * step. holds and current persist between calls, and atRest tells when further calls cannot change
 * anything.
 */
#include "ValveGlow.h"

#include <cmath>

namespace
{
constexpr float kLevelExponent = 0.6f; // lifts low drive so a quiet signal still warms the valve
constexpr float kSoftFull = 0.65f;     // the soft glow is full from here up
constexpr float kHotStart = 0.55f;     // the hot glow starts here ...
constexpr float kHotSpan = 0.45f;      // ... and is full at the top

// Smoothstep: 0 at 0, 1 at 1, with zero slope at both ends, so each glow eases in and out.
float smooth (float a) noexcept { return a * a * (3.0f - 2.0f * a); }
} // namespace

std::pair<float, float> ValveGlow::opacitiesFor (float level) noexcept
{
    // Written as a negated comparison so that NaN, like a negative level, gives no glow.
    if (!(level >= 0.0f))
        return { 0.0f, 0.0f };

    // Example: level 0.25 gives u ≈ 0.435, soft = smooth (0.67) ≈ 0.74, and no hot glow because u
    // is below 0.55; level 1 gives 1 for both.
    const float u = std::pow (juce::jmin (1.0f, level), kLevelExponent);
    const float soft = smooth (juce::jmin (1.0f, u / kSoftFull));
    const float hotRamp = (u - kHotStart) / kHotSpan;
    const float hot = hotRamp >= 0.0f ? smooth (juce::jmin (1.0f, hotRamp)) : 0.0f;
    return { soft, hot };
}

float ValveGlow::decayedHold (float held, juce::uint32 heldMs, juce::uint32 nowMs) noexcept
{
    // The millisecond counter wraps; the signed difference stays right across the wrap.
    const auto elapsed = static_cast<juce::int32> (nowMs - heldMs);
    // Half of kFallMs after the peak the fraction is 0.5 and a quarter of the held level remains;
    // from kFallMs on, nothing does.
    const float fraction = juce::jlimit (0.0f, 1.0f, static_cast<float> (elapsed) / static_cast<float> (kFallMs));
    const float remaining = 1.0f - fraction;
    return held * remaining * remaining;
}

bool ValveGlow::update (std::array<float, 2> drive, juce::uint32 nowMs) noexcept
{
    std::array<float, 2> shown {};

    for (size_t side = 0; side < 2; ++side)
    {
        auto& hold = holds[side];
        float level = decayedHold (hold.held, hold.heldMs, nowMs);

        // A drive at or above the falling hold becomes the new peak and restarts its fall; a lower
        // drive shows the decayed hold instead.
        if (drive[side] >= level)
        {
            hold.held = drive[side];
            hold.heldMs = nowMs;
            level = drive[side];
        }
        shown[side] = level;
    }

    const auto [left1, left2] = opacitiesFor (shown[0]);
    const auto [right1, right2] = opacitiesFor (shown[1]);
    const Opacities next { left1, left2, right1, right2 };

    // A change counts only when it exceeds kRepaintStep, so small drifts leave current as it was
    // and ask for no repaint.
    const auto moved = [] (float a, float b) { return std::abs (a - b) > kRepaintStep; };
    if (!moved (next.left1, current.left1) && !moved (next.left2, current.left2) &&
        !moved (next.right1, current.right1) && !moved (next.right2, current.right2))
        return false;

    current = next;
    return true;
}

bool ValveGlow::atRest (std::array<float, 2> drive) const noexcept
{
    // The drive must be zero too, since any positive drive could raise a held level on the next
    // update.
    return drive[0] <= 0.0f && drive[1] <= 0.0f && current.left1 <= kRepaintStep && current.left2 <= kRepaintStep &&
           current.right1 <= kRepaintStep && current.right2 <= kRepaintStep;
}
