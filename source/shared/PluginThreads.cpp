#include "PluginThreads.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace
{
// Constant-initialised and without a destructor of their own (std::mutex has a trivial one here):
// members register while the module's constructors run and leave while its statics go, so the
// registry must be there from the first to the last.
std::mutex registryLock;
PluginThreads::Member* firstMember = nullptr;
std::atomic<bool> processEnding { false };
std::atomic<int> liveInstances { 0 };
} // namespace

PluginThreads::Member::Member (std::function<void()> stopForGood) : stop (std::move (stopForGood))
{
    const std::lock_guard<std::mutex> l (registryLock);
    next = firstMember;
    if (next != nullptr)
        next->previous = this;
    firstMember = this;
    listed = true;
}

PluginThreads::Member::~Member() { leave(); }

bool PluginThreads::Member::start (const std::function<void()>& startThreads)
{
    // Under the registry's lock, so a start either comes before the end's stop (which then stops
    // what it started) or after the end began (and is refused).
    const std::lock_guard<std::mutex> l (registryLock);
    if (processEnding.load() || !listed)
        return false;
    const HostSignalsBlocked blocked;
    startThreads();
    return true;
}

void PluginThreads::Member::leave()
{
    const std::lock_guard<std::mutex> l (registryLock);
    if (!listed)
        return;
    if (previous != nullptr)
        previous->next = next;
    else
        firstMember = next;
    if (next != nullptr)
        next->previous = previous;
    previous = next = nullptr;
    listed = false;
}

void PluginThreads::stopAllForGood()
{
    // Held throughout: an owner going away on another thread meanwhile waits in leave until its
    // threads are stopped, rather than stopping them a second time or being stopped half destroyed.
    const std::lock_guard<std::mutex> l (registryLock);
    if (processEnding.exchange (true))
        return;
    for (auto* member = firstMember; member != nullptr; member = member->next)
        if (member->stop)
            member->stop();
}

bool PluginThreads::ending() { return processEnding.load(); }

int PluginThreads::currentKernelThread() { return static_cast<int> (gettid()); }

void PluginThreads::waitUntilGone (int kernelThread)
{
    // A thread never waits for itself: the end of the process may run on any thread.
    if (kernelThread == 0 || kernelThread == currentKernelThread())
        return;
    const auto task = "/proc/self/task/" + std::to_string (kernelThread);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (access (task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

void PluginThreads::endForGood (juce::Thread& thread, int kernelThread)
{
    thread.signalThreadShouldExit();
    if (thread.getThreadId() == juce::Thread::getCurrentThreadId())
        return;
    thread.notify();
    // The framework reports the thread running from its start to the end of its own bookkeeping
    // after the body; the kernel's id (known once the body has begun) then tells when it has gone.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (thread.isThreadRunning() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    waitUntilGone (kernelThread);
}

sigset_t PluginThreads::hostSignals()
{
    sigset_t signals;
    sigemptyset (&signals);
    for (const int number : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGCHLD })
        sigaddset (&signals, number);
    return signals;
}

PluginThreads::HostSignalsBlocked::HostSignalsBlocked()
{
    const auto signals = hostSignals();
    blocked = pthread_sigmask (SIG_BLOCK, &signals, &previous) == 0;
}

PluginThreads::HostSignalsBlocked::~HostSignalsBlocked()
{
    if (blocked)
        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

PluginThreads::InstanceAlive::InstanceAlive() { liveInstances.fetch_add (1); }

PluginThreads::InstanceAlive::~InstanceAlive() { liveInstances.fetch_sub (1); }

int PluginThreads::instancesAlive() { return liveInstances.load(); }
