#include "engine/FutexFlag.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace
{
long futex (std::atomic<std::uint32_t>& word, int op, std::uint32_t value, const timespec* timeout) noexcept
{
    // The word is an atomic over a plain 32-bit integer, which is what the kernel compares and waits on.
    return syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), op | FUTEX_PRIVATE_FLAG, value, timeout,
                    nullptr, FUTEX_BITSET_MATCH_ANY);
}

std::int64_t steadyNowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void FutexFlag::set() noexcept
{
    if (word.exchange (kSet) == kClearWithSleeper)
        futex (word, FUTEX_WAKE, 1, nullptr);
}

bool FutexFlag::waitUntil (std::int64_t deadlineNs, std::int64_t spinNs) noexcept
{
    if (spinNs > 0 && word.load() != kSet)
    {
        // Bounded by the clock, which is read once every few pauses (a pause is tens of ns).
        const std::int64_t now = steadyNowNs();
        const std::int64_t spinEnd = deadlineNs < 0 ? now + spinNs : std::min (now + spinNs, deadlineNs);
        for (int round = 0;; ++round)
        {
            if (word.load() == kSet)
                return true;
            _mm_pause();
            if ((round & 15) == 15 && steadyNowNs() >= spinEnd)
                break;
        }
    }

    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, the clock steady_clock reads.
    timespec deadline {};
    deadline.tv_sec = static_cast<time_t> (deadlineNs / 1000000000);
    deadline.tv_nsec = static_cast<long> (deadlineNs % 1000000000);

    for (;;)
    {
        std::uint32_t seen = word.load();
        if (seen == kSet)
            return true;
        // Announce the sleep first: a set() after this sees it and wakes us; a set() before it
        // makes the exchange fail and the loop sees the flag.
        if (seen == kClear && !word.compare_exchange_strong (seen, kClearWithSleeper))
            continue;

        const long result = futex (word, FUTEX_WAIT_BITSET, kClearWithSleeper, deadlineNs < 0 ? nullptr : &deadline);
        if (result != 0 && errno == ETIMEDOUT)
            return word.load() == kSet;
        // Woken, interrupted by a signal, or the word had already changed (EAGAIN): look again.
    }
}
