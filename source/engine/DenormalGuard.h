#pragma once

#include <xmmintrin.h>

// Flushes denormal results and inputs to zero (SSE's FTZ and DAZ bits) for its lifetime, then puts
// the thread's previous mode back. Denormals appear in every decaying filter tail and cost a
// hundred times a normal operation. Made on entry to every audio-thread and worker loop.
class DenormalGuard
{
public:
    DenormalGuard() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | kFlushBits); }
    ~DenormalGuard() noexcept { _mm_setcsr (saved); }

    DenormalGuard (const DenormalGuard&) = delete;
    DenormalGuard& operator= (const DenormalGuard&) = delete;

private:
    static constexpr unsigned int kFlushBits = 0x8040; // flush-to-zero | denormals-are-zero
    unsigned int saved;
};
