#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>

// How brightly the two valves glow. The audio path publishes each channel's drive (0..1); a peak
// is held and falls away over 680 ms so that a short burst still lights the valve, and each
// valve's level becomes the opacities of its two glow images: the soft glow comes up first, the
// hot one only in the top of the range.
class ValveGlow
{
public:
    static constexpr juce::uint32 kFallMs = 680;
    // An opacity change smaller than one 8-bit step would repaint nothing visible.
    static constexpr float kRepaintStep = 1.0f / 255.0f;

    struct Opacities
    {
        float left1 = 0.0f, left2 = 0.0f, right1 = 0.0f, right2 = 0.0f;
    };

    // Soft and hot glow for a shown level; a negative level gives none.
    static std::pair<float, float> opacitiesFor (float level) noexcept;

    // The held level at nowMs of a peak held at heldMs.
    static float decayedHold (float held, juce::uint32 heldMs, juce::uint32 nowMs) noexcept;

    // Takes the current drive of both channels. Returns true, with the new opacities stored, when
    // any of them moved by more than kRepaintStep; otherwise the stored ones stay.
    bool update (std::array<float, 2> drive, juce::uint32 nowMs) noexcept;

    const Opacities& opacities() const noexcept { return current; }

    // True when update() with this drive could not change anything: no drive, and every shown
    // opacity already within one step of dark (a held peak only falls).
    bool atRest (std::array<float, 2> drive) const noexcept;

private:
    struct Hold
    {
        float held = 0.0f;
        juce::uint32 heldMs = 0;
    };

    std::array<Hold, 2> holds;
    Opacities current;
};
