// Replaces malloc and its relatives, the C++ allocation operators and pthread_mutex_lock for the
// whole test executable (definitions in the executable take precedence over the C library's, and
// the framework and our library are linked statically, so their calls land here too). Each
// replacement counts when the calling thread is inside a CountingScope, then forwards to glibc.

#include "CountingHooks.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Plain thread-locals with constant initialisation: reading them never allocates.
thread_local bool counting = false;
std::atomic<std::size_t> allocationCount { 0 }, freeCount { 0 }, lockCount { 0 };

inline void countAllocation() noexcept
{
    if (counting)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

inline void countFree (void* p) noexcept
{
    if (counting && p != nullptr)
        freeCount.fetch_add (1, std::memory_order_relaxed);
}

using MutexLockFunction = int (*) (pthread_mutex_t*);

// Looked up on first use without a function-local static: its guard could itself take a mutex.
// The dynamic linker's lookup uses its own internal lock, never this function.
std::atomic<MutexLockFunction> realLock { nullptr };

MutexLockFunction realMutexLock() noexcept
{
    auto function = realLock.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<MutexLockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        realLock.store (function, std::memory_order_release);
    }
    return function;
}

void* alignedAllocation (std::size_t size, std::size_t alignment)
{
    countAllocation();
    if (auto* p = __libc_memalign (alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocation (std::size_t size)
{
    countAllocation();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace CountingHooks
{
Counts current() noexcept { return { allocationCount.load(), freeCount.load(), lockCount.load() }; }

void reset() noexcept
{
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
}

CountingScope::CountingScope() noexcept { counting = true; }
CountingScope::~CountingScope() { counting = false; }
} // namespace CountingHooks

extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        countAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        countFree (p);
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        countAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (counting)
            lockCount.fetch_add (1, std::memory_order_relaxed);
        return realMutexLock() (mutex);
    }
}

void* operator new (std::size_t size) { return allocation (size); }
void* operator new[] (std::size_t size) { return allocation (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return alignedAllocation (size, static_cast<std::size_t> (alignment));
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return alignedAllocation (size, static_cast<std::size_t> (alignment));
}

void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
