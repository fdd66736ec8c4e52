#include "PluginThreads.h"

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
    if (kernelThread == 0)
        return;
    const auto task = "/proc/self/task/" + std::to_string (kernelThread);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (access (task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}
