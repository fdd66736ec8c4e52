#pragma once

#include <chrono>
#include <cstdint>
#include <sys/random.h>

// Random numbers for what only has to differ between writers, never be secret: the suffix of a
// temporary file's name and the length of a pause before another try. A host may make instances
// on several threads at once, and each of them writes its start-up files, so every thread draws
// from a generator of its own (no shared state, no lock), seeded once from the system's entropy so
// that two threads, or two processes, do not draw the same numbers. The state is a plain number:
// nothing to construct, nothing to destroy when the thread or the process ends.
namespace ThreadRandom
{
// 32 random bits.
inline std::uint32_t next() noexcept
{
    thread_local std::uint64_t state = 0;
    thread_local bool seeded = false;
    if (!seeded)
    {
        if (getrandom (&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t> (sizeof state))
        {
            // Without entropy (very early at boot), the time and this thread's own address still
            // set threads and processes apart.
            state = static_cast<std::uint64_t> (std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<std::uintptr_t> (&state);
        }
        seeded = true;
    }

    // SplitMix64: every state gives a different output, and the outputs pass the usual tests.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t> ((z ^ (z >> 31)) >> 32);
}

// A number from 0 up to limit - 1 (limit at least 1); the slight bias of the remainder does not
// matter for names and pauses.
inline int below (int limit) noexcept
{
    return limit <= 1 ? 0 : static_cast<int> (next() % static_cast<std::uint32_t> (limit));
}
} // namespace ThreadRandom
