#pragma once

// Counts heap allocations and blocking mutex locks made by the calling thread while a
// CountingScope is alive on it. The counters are filled by replacements of the allocator
// functions, the C++ allocation operators and pthread_mutex_lock that are linked into the
// real-time test executable only (CountingHooks.cpp).

#include <cstddef>

namespace CountingHooks
{
struct Counts
{
    std::size_t allocations = 0, frees = 0, locks = 0;
};

// The counts since the last reset, for the current thread's counted scopes.
Counts current() noexcept;
void reset() noexcept;

// Counting is on for this thread while an instance lives; scopes do not nest.
struct CountingScope
{
    CountingScope() noexcept;
    ~CountingScope();
    CountingScope (const CountingScope&) = delete;
    CountingScope& operator= (const CountingScope&) = delete;
};
} // namespace CountingHooks
