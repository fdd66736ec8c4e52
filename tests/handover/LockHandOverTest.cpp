// A thread that takes the message-thread lock may destroy the lock as soon as it has left it (a
// lock on its stack, or a member of an object it deletes, as the VST3 client's component destructor
// and the processor's destructor do). By then the message thread, which hands the lock over, must be
// done with it. It raises the lock's abort flag and then signals the lock's event; a thread that
// sees the flag before it starts to wait goes on at once.
//
// This executable replaces write(), pthread_mutex_lock(), pthread_mutex_unlock() and
// pthread_cond_broadcast() (definitions in the executable take precedence over the C library's, and
// the framework is linked statically) to hold each side at the point that matters, so the order in
// which the fault happened is played every time instead of now and then: the requesting thread checks the flag only
// once the message thread is inside that signal, and the signal waits until the requester has either taken the
// hand-over's section (it waits for the message thread, as it must) or destroyed the lock (too
// early: the message thread was still signalling it). Outside the test the hooks only forward.

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace
{
// The lock under test lives here, so the hooks can tell its event from any other, and its memory
// stays readable after it is destroyed.
alignas (juce::MessageManager::Lock) unsigned char lockStorage[sizeof (juce::MessageManager::Lock)];

std::atomic<bool> watching { false };
std::atomic<bool> messageThreadSignalling { false }; // inside the signal of the lock's event
std::atomic<bool> requesterTookSection { false };    // a lock taken after posting, inside enter()
std::atomic<bool> lockDestroyed { false };
std::atomic<bool> signalledDestroyedLock { false };

thread_local bool insideEnter = false;        // the requesting thread, while it enters the lock
thread_local bool posted = false;             // ... once it has posted its request
thread_local bool waitedAfterPosting = false; // ... and the message thread has taken it up

bool isTheLocksEvent (const void* p)
{
    const auto* bytes = static_cast<const unsigned char*> (p);
    return bytes >= lockStorage && bytes < lockStorage + sizeof (lockStorage);
}

// The replaced function's own, looked up on first use without a function-local static, whose
// guard could itself take a mutex.
template <typename Function>
Function real (std::atomic<Function>& cache, const char* name)
{
    auto function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }
    return function;
}

using WriteFunction = ssize_t (*) (int, const void*, size_t);
using MutexFunction = int (*) (pthread_mutex_t*);
using BroadcastFunction = int (*) (pthread_cond_t*);
std::atomic<WriteFunction> realWrite { nullptr };
std::atomic<MutexFunction> realLock { nullptr }, realUnlock { nullptr };
std::atomic<BroadcastFunction> realBroadcast { nullptr };

// Waits for another thread's step, with a deadline only a fault reaches.
template <typename Condition>
bool waitFor (Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (testwait::kGenerousMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}
} // namespace

extern "C"
{
    // The requester posts its request to the message queue with a write to the queue's socket,
    // inside the queue's lock.
    ssize_t write (int fd, const void* buffer, size_t count)
    {
        const auto written = real (realWrite, "write") (fd, buffer, count);
        if (watching && insideEnter)
            posted = true;
        return written;
    }

    // Leaving the queue's lock is the requester's last step before it looks at the flag: it goes on
    // only once the message thread has taken the request up and is signalling the lock.
    int pthread_mutex_unlock (pthread_mutex_t* mutex)
    {
        const auto result = real (realUnlock, "pthread_mutex_unlock") (mutex);
        if (watching && insideEnter && posted && !waitedAfterPosting)
        {
            waitedAfterPosting = true;
            waitFor ([] { return messageThreadSignalling.load(); });
        }
        return result;
    }

    // Any lock the requester takes from there on, still inside enter(), is the hand-over's.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (watching && insideEnter && waitedAfterPosting)
            requesterTookSection = true;
        return real (realLock, "pthread_mutex_lock") (mutex);
    }

    // The message thread, signalling the lock's event: it stays inside the signal until the
    // requester has shown what it does with the flag raised.
    int pthread_cond_broadcast (pthread_cond_t* condition)
    {
        if (watching && isTheLocksEvent (condition))
        {
            messageThreadSignalling = true;
            waitFor ([] { return requesterTookSection.load() || lockDestroyed.load(); });
            if (lockDestroyed)
            {
                signalledDestroyedLock = true;
                return 0; // the event is gone: nothing to signal
            }
        }
        return real (realBroadcast, "pthread_cond_broadcast") (condition);
    }
}

TEST (MessageManagerLockHandOver, TheLockIsHandedOverOnlyOnceTheMessageThreadHasLetGoOfIt)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    messageThreadSignalling = false;
    requesterTookSection = false;
    lockDestroyed = false;
    signalledDestroyedLock = false;
    auto* lock = new (lockStorage) juce::MessageManager::Lock();
    watching = true;

    std::atomic<bool> done { false };
    std::thread requester (
        [&]
        {
            insideEnter = true;
            lock->enter();
            insideEnter = false;
            EXPECT_TRUE (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager());
            lock->exit();
            lock->~Lock(); // gone the moment it is left
            lockDestroyed = true;
            done = true;
        });

    // The message thread hands the lock over from its loop.
    const bool handedOver = testwait::pumpUntil ([&] { return done.load(); });
    watching = false;
    if (!handedOver)
    {
        ADD_FAILURE() << "the lock was never handed over";
        requester.detach(); // still waiting for the lock: it ends with the process
        return;
    }
    requester.join();
    EXPECT_TRUE (messageThreadSignalling.load()) << "the hand-over was not played in the order under test";
    EXPECT_FALSE (signalledDestroyedLock.load()) << "the message thread signalled the lock after it was destroyed";
}
