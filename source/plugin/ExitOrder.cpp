// A process that ends with the plug-in still alive (a host or a scanner that quits without
// releasing its instances, with their windows open or not) runs the module's exit handlers (the
// static destructors, the plug-in's and the framework's) while the threads the plug-in started may
// still run, and a host may release its instances only afterwards, from an exit handler or a global
// object's destructor of its own.
//
// Two rules, decided here for every exit handler the module registers:
//
// 1. Every thread the plug-in started has ended before the first of the module's exit handlers runs:
//    the plug-in's own threads (PluginThreads: the art workers, the font preparation, the bank
//    walk, the wet worker), the framework's plug-in message thread, which runs the plug-in's
//    timers, repaints and posted work, and the framework's timer thread, which takes a static lock
//    of the framework's in every turn of its loop. They run the framework's code on the
//    framework's statics (the string pool, the typeface list, the image formats). Each thread is
//    this copy's own, known by identity (ModuleThreads): a second copy of the plug-in loaded from
//    another path, or another JUCE plug-in, runs threads of the same names that are not ours to
//    stop or wait for. The stop never waits for the thread it runs on.
//
// 2. While an instance of the plug-in lives when the process ends, none of the module's statics
//    goes: the exit handlers run the stop and leave every destructor of the module (the plug-in's
//    and the framework's) unrun, for good. The process is ending; its memory goes with it. Exit
//    handlers run in the reverse order of their registration, so a host's handler registered
//    before the module was loaded (a global object that releases its plug-ins when it is
//    destroyed) runs after all of the module's, and one registered later still runs after the
//    statics made after it: a release from there runs the framework's shutdown (its
//    DeletedAtShutdown objects, the window system, the plug-in's window and browser) on statics
//    that would otherwise be gone. With every instance released before exit() reaches the module,
//    the statics go as in any library. Deferring the destructors until the last release instead
//    would run them from inside that release, under frames of the module still to return, and
//    would still leave them unrun whenever a host never releases; leaving them is the one order that
//    holds for every host. Decided once, at the first of the module's exit handlers.
//
// No single point in the statics' order serves for either: a static inside a function is
// registered when it is first made, at any time, by any thread (the plug-in's threads among them).
// A handler registered when the module loads (a constructor, with or without a priority) runs after
// everything registered later, so after the statics that matter; a destructor function
// (__attribute__ ((destructor)), or ModuleExit, which a quitting host never calls) runs after every
// exit handler. Instead, the module is linked with --wrap=__cxa_atexit, so every exit handler it
// registers (every static's destructor, the framework's included, and atexit() too) comes here and
// is registered as one that stops the threads, then runs the destructor unless the statics stay.
// Whichever static of the module goes first, the threads are over before it goes, whatever order
// the statics were made in, whichever thread calls exit(), and also when a thread of the plug-in
// makes a static while exit() runs the handlers. Exit handlers of other libraries are not the
// module's to order, and no library registers one later (the teardown host checks, in every quit,
// every exit handler registered once the module is loaded).
//
// The module is never unloaded (it is linked with -z nodelete): a host's dlclose leaves it mapped,
// with its statics, and a later load finds it as it was. These handlers therefore run only when the
// process ends. Only the first stop does anything.

#include "ModuleThreads.h"
#include "shared/PluginThreads.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace juce
{
// The framework's timer thread told to end and kept from starting again
// (cmake/juce-patches/timer-thread-ends-at-exit.patch); the kernel's id of that thread, 0 for none
// or when it is the calling thread.
int juce_endTimerThreadForGood();
} // namespace juce

extern "C" int __real___cxa_atexit (void (*) (void*), void*, void*);
extern "C" int __wrap___cxa_atexit (void (*) (void*), void*, void*);

namespace
{
// Constant-initialised and without a destructor: valid from the first registration, while the
// module's constructors run, to the last handler.
std::atomic<bool> staticsGoing { false };
// Set once, before the first of the module's exit handlers runs: an instance lived then.
std::atomic<bool> staticsStay { false };

// The framework's plug-in message thread, by the name this plug-in gives it
// (cmake/juce-patches/plugin-message-thread-named-by-the-plugin.patch), among this copy's threads.
constexpr const char* kFrameworkMessageThreadName = JUCE_PLUGIN_MESSAGE_THREAD_NAME;
static_assert (sizeof (JUCE_PLUGIN_MESSAGE_THREAD_NAME) <= 16, "the kernel keeps 15 bytes of a thread's name");

// How long the end of the process waits for the framework's message thread to take its stop. It
// takes milliseconds even on a machine busy on every core; only a message thread stuck for good
// (waiting for the host, which is ending) reaches this, and the process then ends as it would have
// without the wait.
constexpr auto kMessageThreadStopLimit = std::chrono::seconds (10);

// Ends this copy's plug-in message thread: a message asks the thread that delivers it to end after
// it, and this waits until that thread is gone, and again while a thread of this copy of that name
// is left (one that was ending as the process began to, or a second that took the message queue
// meanwhile). Nothing is done when this thread delivers the messages itself (it is ending the
// process), or when a host's own thread does (not ours to end). Messages posted afterwards are
// never delivered.
void stopTheFrameworksMessageThread()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
        return;

    struct Stop
    {
        std::mutex lock;
        std::condition_variable delivered;
        bool ran = false;
        int thread = 0; // the framework's message thread, told to end
    };
    const auto limit = std::chrono::steady_clock::now() + kMessageThreadStopLimit;
    bool stoppedOne = false;
    while (ModuleThreads::anyRunning (kFrameworkMessageThreadName) && std::chrono::steady_clock::now() < limit)
    {
        const auto stop = std::make_shared<Stop>();
        const bool posted = juce::MessageManager::callAsync (
            [stop]
            {
                int thread = 0;
                if (auto* current = juce::Thread::getCurrentThread();
                    current != nullptr && current->getThreadName() == kFrameworkMessageThreadName)
                {
                    current->signalThreadShouldExit();
                    thread = PluginThreads::currentKernelThread();
                }
                const std::lock_guard<std::mutex> l (stop->lock);
                stop->thread = thread;
                stop->ran = true;
                stop->delivered.notify_all();
            });
        if (!posted)
            return;

        // A slice at a time, so that a thread of that name that is only ending is seen gone.
        int thread = 0;
        {
            std::unique_lock<std::mutex> l (stop->lock);
            if (!stop->delivered.wait_for (l, std::chrono::milliseconds (200), [&stop] { return stop->ran; }))
                continue;
            thread = stop->thread;
        }
        if (thread == 0)
            break; // delivered by a host's thread: the messages are the host's to run
        // The thread ends as soon as the message has returned.
        PluginThreads::waitUntilGone (thread);
        stoppedOne = true;
    }
    // This thread then stands in for the message thread, so that whatever still asks for it on this
    // thread (a host that closes the window or releases an instance from an exit handler of its own)
    // is answered at once rather than waiting for a thread that no longer runs.
    if (stoppedOne)
        messages->setCurrentThreadAsMessageThread();
}

// Ends the framework's timer thread (it posts to the message queue, which nothing delivers from
// here on) and waits until the kernel has ended it: the framework reports a thread's end before it
// has left the module's code.
void stopTheFrameworksTimerThread() { PluginThreads::waitUntilGone (juce::juce_endTimerThreadForGood()); }

void stopThreadsBeforeStaticsGo()
{
    if (staticsGoing.exchange (true))
        return;
    staticsStay = PluginThreads::instancesAlive() > 0;
    // The message thread first, so that none of the plug-in's work starts a thread while the rest
    // stop; the plug-in's threads never wait for it.
    stopTheFrameworksMessageThread();
    stopTheFrameworksTimerThread();
    PluginThreads::stopAllForGood();
}

// One exit handler of the module, as it was registered.
struct ExitHandler
{
    void (*destructor) (void*);
    void* object;
};

void stopThenRun (void* registered)
{
    const auto handler = *static_cast<ExitHandler*> (registered);
    std::free (registered);
    stopThreadsBeforeStaticsGo();
    if (!staticsStay)
        handler.destructor (handler.object);
}

void stopOnly (void*) { stopThreadsBeforeStaticsGo(); }
} // namespace

extern "C" int __wrap___cxa_atexit (void (*destructor) (void*), void* object, void* dso)
{
    // The stop and the destructor as one handler: registered as two, a thread of the plug-in that
    // makes a static while exit() runs the handlers could have its destructor run between the two
    // registrations, before the stop.
    if (auto* handler = static_cast<ExitHandler*> (std::malloc (sizeof (ExitHandler))))
    {
        *handler = { destructor, object };
        const int registered = __real___cxa_atexit (stopThenRun, handler, dso);
        if (registered != 0)
            std::free (handler);
        return registered;
    }
    // Without the memory for that, the stop right after the destructor comes nearly as close.
    const int registered = __real___cxa_atexit (destructor, object, dso);
    if (registered == 0)
        __real___cxa_atexit (stopOnly, nullptr, dso);
    return registered;
}
