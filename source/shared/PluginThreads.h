#pragma once

#include <juce_core/juce_core.h>

#include <signal.h>

#include <functional>

// Every thread the plug-in starts, known in one place, so that all of them have ended before the
// first of the module's statics goes when the process ends.
//
// A host may end its process (exit(), from any thread) with instances, windows and their threads
// still alive: a DAW closed from its window manager, a crash handler, a scanner that opens the
// window and quits. exit() then runs the module's static destructors, the plug-in's and the
// framework's (the string pool, the typeface list, the images' formats), while every thread the
// plug-in started keeps running on them. So each owner of threads (the art store, the font
// preparation, the bank walk, the wet worker) holds a Member for as long as its threads may run,
// and starts each thread through it; the module's exit handlers call stopAllForGood before the
// first static goes (source/plugin/ExitOrder.cpp), which asks every member's threads to end, waits
// until they have, and from then on lets no member start another.
//
// Every thread the plug-in starts begins with the host's asynchronous signals blocked (HostSignals):
// a host's handler for them runs on a thread of the host's, never in the middle of the plug-in's
// work, and a handler that ends the process there never makes the end stop the thread it runs on.
// A stop that runs on one of the threads it stops anyway (a host's handler of another signal that
// calls exit()) never waits for that thread.
//
// Lock order: the registry's lock comes first. A member's stop and its starts run under it, so an
// owner takes its own locks inside them and never calls start or leave while holding one that its
// stop takes.
class PluginThreads
{
public:
    class Member
    {
    public:
        // stopForGood tells the owner's threads to end and waits until they have; the owner starts
        // none afterwards (start refuses). It runs at most once, on the thread that ends the
        // process, and never once leave has returned.
        explicit Member (std::function<void()> stopForGood);
        // Leaves first (see leave).
        ~Member();

        // Runs startThreads (which starts the owner's threads) unless the process is ending; false,
        // with nothing run, when it is. A thread started here is one that stopAllForGood stops, and
        // begins with the host's signals blocked.
        bool start (const std::function<void()>& startThreads);

        // The owner's destructor calls this before it stops its threads itself: from then on the
        // end of the process no longer stops them, and a stop of the end already under way has
        // finished when it returns. Calling it again does nothing.
        void leave();

        Member (const Member&) = delete;
        Member& operator= (const Member&) = delete;

    private:
        friend class PluginThreads;
        std::function<void()> stop;
        Member* previous = nullptr;
        Member* next = nullptr;
        bool listed = false;
    };

    // The process is ending: every member's threads end, on this thread, before this returns, and
    // no member starts a thread afterwards. Only the first call does anything.
    static void stopAllForGood();

    // True once stopAllForGood has begun.
    static bool ending();

    // The kernel's id of the calling thread.
    static int currentKernelThread();
    // Waits until the kernel has ended that thread (0, or the calling thread itself: nothing to
    // wait for). The framework's threads end detached: once a stop has seen one report its end, it
    // still runs a little of the module's code (the framework's bookkeeping after the thread's
    // body) before it is gone. A thread that cannot end reaches a deadline far beyond that instead
    // of hanging the process.
    static void waitUntilGone (int kernelThread);

    // Tells a thread of the framework's kind to end and waits until the kernel has ended it (its
    // kernel id: 0 when it never ran), on the thread that ends the process; a stop that runs on that
    // thread itself only tells it. Waits in slices of a tenth of a millisecond, where the
    // framework's own wait sleeps 2 ms at a time: the end of the process stops several such
    // threads, in every copy of the plug-in a host has loaded.
    static void endForGood (juce::Thread& thread, int kernelThread);

    // The asynchronous signals a host handles or leaves to their default: SIGINT, SIGTERM, SIGHUP,
    // SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM and SIGCHLD.
    static sigset_t hostSignals();

    // Blocks the host's signals on the calling thread while it lives, so that every thread started
    // meanwhile begins with them blocked (a thread inherits its creator's mask; blocking them later,
    // from the thread itself, would leave a moment in which one could arrive there). The calling
    // thread's mask is put back as it was.
    class HostSignalsBlocked
    {
    public:
        HostSignalsBlocked();
        ~HostSignalsBlocked();

        HostSignalsBlocked (const HostSignalsBlocked&) = delete;
        HostSignalsBlocked& operator= (const HostSignalsBlocked&) = delete;

    private:
        sigset_t previous {};
        bool blocked = false;
    };

    // Held by every instance of the plug-in (its processor) for as long as it lives. While one does,
    // the end of the process leaves the module's statics alone (source/plugin/ExitOrder.cpp): a
    // host may still release that instance afterwards, from an exit handler or a global object's
    // destructor of its own, and its release runs on them.
    class InstanceAlive
    {
    public:
        InstanceAlive();
        ~InstanceAlive();

        InstanceAlive (const InstanceAlive&) = delete;
        InstanceAlive& operator= (const InstanceAlive&) = delete;
    };

    // How many instances live now.
    static int instancesAlive();
};
