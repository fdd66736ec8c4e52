#pragma once

#include <cstdint>

// Controls the window asks the engine to take at their neutral value while Ctrl+Alt is held over
// them. The window alone writes the mask; the audio thread and the response code read it.
struct AuditionMask
{
    enum Bit : std::uint32_t
    {
        bass = 1,     // BASS at 0
        treble = 2,   // TREBLE at 0
        source = 4,   // SOURCE at 0 ohm (an ideal driver)
        load = 8,     // LOAD counts as OFF
        inputDb = 16, // INPUT at 0 dB
        outputDb = 32 // OUTPUT at 0 dB
    };

    std::uint32_t bits = 0;

    constexpr bool has (Bit b) const noexcept { return (bits & b) != 0; }
    constexpr bool empty() const noexcept { return bits == 0; }
    constexpr bool operator== (AuditionMask o) const noexcept { return bits == o.bits; }
    constexpr bool operator!= (AuditionMask o) const noexcept { return bits != o.bits; }
};
