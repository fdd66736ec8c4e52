#pragma once

#include <atomic>
#include <cstdint>

// A flag that one thread raises and one other thread may wait for, on a Linux futex: raising it
// never takes a lock and makes a system call only when the other thread is asleep on it, and the
// waiter sleeps in the kernel instead of spinning. The audio thread can therefore wake the worker,
// and wait for it with a deadline, at no more cost than the work itself.
//
// At most one thread waits at a time; any thread may read it.
class FutexFlag
{
public:
    explicit FutexFlag (bool initiallySet) noexcept : word (initiallySet ? kSet : kClear) {}

    bool isSet() const noexcept { return word.load() == kSet; }
    void set() noexcept;
    void clear() noexcept { word.store (kClear); }
    // Clears the flag and says whether it was set.
    bool take() noexcept { return word.exchange (kClear) == kSet; }

    // Sleeps until the flag is set or the steady-clock time deadlineNs (nanoseconds since the
    // std::chrono::steady_clock epoch; negative: no deadline) has passed. True when the flag is set.
    // With spinNs above 0 it first watches the flag for up to that long without sleeping: a set
    // that comes within a few microseconds then costs neither side a system call or a wake-up.
    bool waitUntil (std::int64_t deadlineNs, std::int64_t spinNs = 0) noexcept;

private:
    static constexpr std::uint32_t kClear = 0;
    static constexpr std::uint32_t kSet = 1;
    static constexpr std::uint32_t kClearWithSleeper = 2; // the waiter is (about to be) asleep

    // The kernel reads the futex word as a plain 32-bit integer.
    std::atomic<std::uint32_t> word;
    static_assert (sizeof (std::atomic<std::uint32_t>) == sizeof (std::uint32_t), "a futex word is 32 bits");
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "a futex word is lock-free");
};
