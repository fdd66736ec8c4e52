#pragma once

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
        // with nothing run, when it is. A thread started here is one that stopAllForGood stops.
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
    // Waits until the kernel has ended that thread (0: nothing to wait for). The framework's threads
    // end detached: once a stop has seen one report its end, it still runs a little of the
    // module's code (the framework's bookkeeping after the thread's body) before it is gone. A
    // thread that cannot end reaches a deadline far beyond that instead of hanging the process.
    static void waitUntilGone (int kernelThread);
};
