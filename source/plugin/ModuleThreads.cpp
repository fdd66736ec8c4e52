#include "ModuleThreads.h"

#include "shared/PluginThreads.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int __real_pthread_create (pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern "C" int __wrap_pthread_create (pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

namespace
{
// Far more than this copy ever runs at once (a dozen or so with every window open); a thread that
// finds no free slot runs unlisted.
constexpr size_t kSlots = 256;

// Constant-initialised and without a destructor: threads start while the module's constructors run
// and end while its statics go. 0 is a free slot.
std::array<std::atomic<int>, kSlots> runningThreads {};

int takeSlot (int kernelThread)
{
    for (size_t i = 0; i < kSlots; ++i)
    {
        int expected = 0;
        if (runningThreads[i].compare_exchange_strong (expected, kernelThread))
            return static_cast<int> (i);
    }
    return -1;
}

struct Start
{
    void* (*routine) (void*);
    void* argument;
};

// Listed while the body runs. A thread that ends through pthread_exit unwinds through here too.
struct Listed
{
    explicit Listed (int kernelThread) : slot (takeSlot (kernelThread)) {}
    ~Listed()
    {
        if (slot >= 0)
            runningThreads[static_cast<size_t> (slot)].store (0);
    }
    Listed (const Listed&) = delete;
    Listed& operator= (const Listed&) = delete;
    const int slot;
};

void* runListed (void* started)
{
    const auto start = *static_cast<Start*> (started);
    std::free (started);
    const Listed listed (PluginThreads::currentKernelThread());
    return start.routine (start.argument);
}

std::string nameOf (int kernelThread)
{
    std::ifstream comm ("/proc/self/task/" + std::to_string (kernelThread) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name;
}
} // namespace

bool ModuleThreads::anyRunning (const char* threadName)
{
    for (const auto& slot : runningThreads)
        if (const int kernelThread = slot.load(); kernelThread != 0 && nameOf (kernelThread) == threadName)
            return true;
    return false;
}

extern "C" int __wrap_pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*),
                                      void* argument)
{
    // The new thread inherits the mask it is started with.
    const PluginThreads::HostSignalsBlocked blocked;
    auto* start = static_cast<Start*> (std::malloc (sizeof (Start)));
    if (start == nullptr)
        return __real_pthread_create (thread, attributes, routine, argument);
    *start = { routine, argument };
    const int created = __real_pthread_create (thread, attributes, runListed, start);
    if (created != 0)
        std::free (start);
    return created;
}
