// A host of its own, on nothing but the plug-in's VST3 interfaces (no framework in this process):
// it loads the built module, makes the component and the edit controller, connects them, maybe
// processes a few blocks, and then takes them down in the order it is given, at a given time after
// the component was made. A host may terminate, disconnect and release the two objects in any
// order (hosts and scanners differ), and whichever goes last takes the framework down with it; no
// thread the plug-in started may outlive that.
//
// One teardown per process, so that every run meets the module fresh, as a scanner or a newly
// started host does:
//
//   t46_teardown_host --steps DceCE --delay-ms 0 [--process] [--module FILE]
//
// Steps, in the order given: D disconnects the two objects (both ways), c terminates the component
// and C releases it, e terminates the edit controller and E releases it, W opens the plug-in's
// window (in a window of the host's own, on the display DISPLAY names, without a run loop offered,
// so the framework's own message thread drives it) and w closes it, X ends the process at once
// with whatever is left alive (a host that quits, or a scanner). Each object is terminated before
// it is released, and the window is closed before the edit controller goes. --window-ms N (or a
// range MIN-MAX, drawn per process) is how long the window stays open before the next step;
// --window-until-drawn keeps it open until the plug-in has drawn in it (the X server shows it) and
// that long after. After the last release the host waits for every
// thread started since it loaded the module to end (a deadline only a fault reaches), releases the
// factory, calls ModuleExit and unloads the module, which stays mapped (it is never unloaded);
// --reloads N then loads it again N times, each time into a fresh instance that processes (and,
// with a window in the steps, opens its window) and is released, the module unloaded again.
//
// While a window of the plug-in is open, an X request of the plug-in that fails ends the process
// (status 5), as Xlib's default error handler ends a host that keeps it; --xlib-error-handler
// leaves that default in place instead (it ends the process with status 1 at the first failed
// request, from the moment the plug-in opens its display). Outside the sanitizer
// builds, the host watches every shared memory segment the window's images attach until it is
// marked for removal, and ends the process (status 8) when the X server has attached one that is not:
// a host killed meanwhile would leave it behind for good. --no-fd-memory refuses the images memory
// handed to the server by descriptor (this host's memfd_create fails), so that they use segments;
// --fd-memory-once lets only the first memfd_create of the process (the framework's start-up check)
// through, as a host that has run out of descriptors by the time the window draws.
//
// Every thread the module starts, the framework's included, must block the host's asynchronous
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1/2, SIGPIPE, SIGALRM, SIGCHLD): the host checks
// every thread started since the module was loaded after making and processing, with the windows
// open and before it quits (status 7). --exit-on-thread NAME ends the process at X from a handler of
// a real-time signal (which nothing blocks) sent to the plug-in's thread of that name, so that the
// end of the process runs there.
//
// --instances N makes N instances (and windows, side by side) of each copy of the module;
// --second-copy FILE loads another copy of the module (the bundle copied to another folder) with as
// many; the host knows which copy started each thread. --release-at-exit global|after releases
// whatever is alive at exit, from a global object's destructor (registered before the module was
// loaded) or from an exit handler registered right after the module was loaded. --resize-cycles N
// resizes every window from the host's thread N times after it opened (--resize-every-ms M apart),
// down to 60 % and back a step at a time. --print-exit-ms prints how long the exit handlers after the
// host's exit() took.
//
// A quit ends the process with exit(), which runs the static destructors of the module (the
// plug-in's and the framework's) while the threads the instances left behind still run. Every
// thread the plug-in started (its own and the framework's message thread; the framework's timer
// thread aside, which only waits and posts) must have ended before the first of those statics
// goes. Outside the sanitizer builds the host watches for that: it takes every exit handler
// registered once the module is loaded and, after each has run, fails the process (status 4) when
// a thread started since the module was loaded still runs. --host-exit-handler-ms N registers an
// exit handler of the host's own before the module is loaded, which therefore runs after all of
// the module's (a host's own clean-up), and takes N ms: a thread left running meets the statics
// gone for that long. --hold-font-preparation plays the order in which the font preparation's
// fault happens every time rather than now and then: the font preparation is held as it starts to
// read the system's fonts (the framework's first FT_Init_FreeType) until some thread waits for it
// to end (pthread_join), so that a quit always meets it in the middle of its work.
// --no-exit-check leaves the check out, so that only a crash fails a quit, as in any other host.
//
// Exit status: 0 when everything went as it should, 1 when a call failed, 2 for bad arguments, 3
// when threads of the plug-in outlived both objects, 4 when a static went while a thread of the
// plug-in still ran, 5 when an X request failed or the exit handlers took seconds, 6 when the module
// was unmapped by dlclose, 7 when a thread of the plug-in takes the host's signals, 8 when the X
// server attached a window segment not marked for removal; a crash ends the process on its signal.
//
//   t46_teardown_host --runs 100 [--jobs 2] [--seed 1] [--max-delay-ms 3000]
//
// runs that many such processes one after another (jobs at a time), each with an order, a
// disconnect, with or without processing and a delay drawn from the seed, and prints every one
// that failed and a count. Exit status 0 only when none did and no shared memory segment one of them
// made (the window's images) outlived it. --kill-after-ms N[-M] kills each process that long after
// it started (drawn for each; SIGKILL, SIGTERM and SIGINT in turn); one killed so counts as ended
// well. Given --steps (and --delay-ms, --window-ms, --window-until-drawn, --process,
// --host-exit-handler-ms, --reloads, --hold-font-preparation), every process runs that one teardown
// instead (a window range drawn from the seed for each).

#include "support/SharedMemorySegments.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace Steinberg;

namespace
{
using Clock = std::chrono::steady_clock;

// Longer than any teardown takes on a machine busy on every core; only a hang reaches it.
constexpr int kHangMs = 120000;
constexpr int kThreadsEndMs = 30000;

bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// The process's threads by id. A sanitizer's runtime may run a thread of its own; what counts is
// which threads are there that were not before the module was loaded.
std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ids.insert (entry->d_name);
        closedir (dir);
    }
    return ids;
}

// Whether the kernel is ending the thread: it has left its code for good (the kernel sets
// PF_EXITING as the thread's exit begins, before a thread joining it is woken) and only its
// bookkeeping in the kernel is left before it goes from the task list.
bool threadIsEnding (const std::string& id)
{
    constexpr unsigned long kExiting = 0x4; // PF_EXITING
    std::ifstream statFile ("/proc/self/task/" + id + "/stat");
    std::string stat;
    std::getline (statFile, stat);
    const auto nameEnd = stat.rfind (')');
    if (nameEnd == std::string::npos)
        return true; // gone meanwhile
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    std::istringstream fields (stat.substr (nameEnd + 1));
    std::string field;
    for (int i = 0; i < 7 && fields >> field; ++i)
        if (i == 6)
            return (std::stoul (field) & kExiting) != 0;
    return true;
}

std::vector<std::string> threadsSince (const std::set<std::string>& before, const std::string& besides = {})
{
    std::vector<std::string> names;
    for (const auto& id : threadIds())
    {
        if (before.count (id) != 0 || id == besides || threadIsEnding (id))
            continue;
        std::ifstream comm ("/proc/self/task/" + id + "/comm");
        std::string name;
        std::getline (comm, name);
        names.push_back (name);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// The plug-in's threads at exit. The replaced functions below are found before the C library's and
// FreeType's by the module too (the host exports them, and a module loaded with RTLD_LOCAL still
// looks in the global scope first). A sanitizer's runtime replaces pthread_join and __cxa_atexit
// itself, so there the host leaves them alone.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define T46_WATCHES_EXIT 1
#endif

#ifdef T46_WATCHES_EXIT
namespace exitwatch
{
    // The copies of the module, by the paths they are loaded from (a second copy of the bundle in
    // another folder): set before each is loaded.
    constexpr int kCopies = 2;
    char modulePaths[kCopies][4096] = {};
    // The threads there were before the module was loaded; never freed, so that it outlasts every
    // exit handler.
    const std::set<std::string>* threadsBeforeTheModule = nullptr;
    std::atomic<bool> holdFontPreparation { false };
    std::atomic<bool> checkThreads { true }; // off: only a crash fails a quit, as in any host
    std::atomic<pid_t> fontThreadId { 0 };   // the thread that first made the typeface list
    std::atomic<pthread_t> fontThread {};
    std::atomic<bool> fontThreadWaitedFor { false }; // a thread has begun to wait for it to end

    // The replaced function's own, looked up on first use.
    template <typename Function>
    Function real (std::atomic<Function>& cache, void* handle, const char* name)
    {
        auto function = cache.load (std::memory_order_acquire);
        if (function == nullptr)
        {
            function = reinterpret_cast<Function> (dlsym (handle, name));
            cache.store (function, std::memory_order_release);
        }
        return function;
    }

    // Which copy of the module code at this address belongs to: -1 for none.
    int copyAt (const void* address)
    {
        Dl_info info {};
        if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
            return -1;
        for (int copy = 0; copy < kCopies; ++copy)
            if (modulePaths[copy][0] != 0 && std::strcmp (info.dli_fname, modulePaths[copy]) == 0)
                return copy;
        return -1;
    }

    // Which copy of the module starts the thread being created: the first of its code among the
    // callers (a thread the module's code starts through the standard library, too). -1 for a
    // thread of the host's own.
    int creatingCopy()
    {
        void* frames[48];
        const int count = backtrace (frames, static_cast<int> (std::size (frames)));
        for (int i = 1; i < count; ++i)
            if (const int copy = copyAt (frames[i]); copy >= 0)
                return copy;
        return -1;
    }

    // Every thread a copy of the module started, by kernel id, and the copy. A thread is entered
    // before its creation returns, under the lock, and the lists of threads the checks read are
    // taken under it too, so no thread a check sees is one it cannot tell the copy of. Never freed.
    std::mutex attributionLock;
    std::map<std::string, int>* startedBy = new std::map<std::string, int>();

    struct Started
    {
        void* (*routine) (void*);
        void* argument;
        pid_t thread = 0;
        sem_t known; // posted once the thread has told its id
    };

    void* runAttributed (void* arguments)
    {
        auto* started = static_cast<Started*> (arguments);
        const auto routine = started->routine;
        void* const argument = started->argument;
        started->thread = gettid();
        sem_post (&started->known); // the creator's, which is gone from here on
        return routine (argument);
    }

    // The threads started since the module was loaded that still run, but for the one ending the
    // process and those another copy of the module started: every thread a copy starts, the
    // framework's included, must be over before its first static goes. copy -1: every copy's.
    std::vector<std::string> pluginThreadsStillRunning (int copy)
    {
        if (threadsBeforeTheModule == nullptr)
            return {};
        const std::lock_guard<std::mutex> l (attributionLock);
        auto before = *threadsBeforeTheModule;
        if (copy >= 0)
            for (const auto& [thread, by] : *startedBy)
                if (by != copy)
                    before.insert (thread);
        return threadsSince (before, std::to_string (gettid()));
    }

    // An exit handler registered since the module was loaded (a static's destructor): once it has
    // run, every thread of the plug-in must be over, or the static went while the thread could use
    // it.
    struct ExitHandler
    {
        void (*function) (void*);
        void* argument;
        int copy; // the module's copy that registered it; -1 for another library
    };

    void runWatchedExitHandler (void* handler)
    {
        const auto h = *static_cast<ExitHandler*> (handler);
        std::free (handler);
        h.function (h.argument);
        if (!checkThreads)
            return;
        if (const auto left = pluginThreadsStillRunning (h.copy); !left.empty())
        {
            std::string names;
            for (const auto& name : left)
                names += (names.empty() ? "\"" : ", \"") + name + "\"";
            // Whose handler it was, as far as the dynamic symbols tell.
            Dl_info info {};
            const bool known = dladdr (reinterpret_cast<void*> (h.function), &info) != 0;
            std::fprintf (stderr,
                          "teardown host: a static went while threads of the plug-in still ran: %s (after the exit "
                          "handler %s in %s)\n",
                          names.c_str(), known && info.dli_sname != nullptr ? info.dli_sname : "?",
                          known && info.dli_fname != nullptr ? info.dli_fname : "?");
            std::fflush (stderr);
            _exit (4);
        }
    }

    // Registered once the module began to load, by the module itself (its statics' destructors) or
    // by a library it brought or uses; not the host's own.
    bool watched (void (*function) (void*))
    {
        if (modulePaths[0][0] == 0)
            return false;
        Dl_info host {}, handler {};
        return dladdr (reinterpret_cast<void*> (&copyAt), &host) == 0 ||
               dladdr (reinterpret_cast<void*> (function), &handler) == 0 || host.dli_fbase != handler.dli_fbase;
    }
} // namespace exitwatch

// The window's shared memory. A segment that the X server attaches before its maker has marked it
// for removal outlives a maker killed meanwhile (it waits for the server's answer then): every
// segment this process attaches is watched, from a thread of the host's own, until it is marked,
// and the process fails (status 8) when the server is found attached to one that is not.
namespace segmentwatch
{
    // Never destroyed: the watch waits on them through the end of the process.
    std::mutex& lock = *new std::mutex();
    std::condition_variable& attached = *new std::condition_variable();
    std::set<int>* unmarked = new std::set<int>(); // attached here, not marked yet

    using Control = int (*) (int, int, shmid_ds*);
    std::atomic<Control> realControl { nullptr };

    Control control() { return exitwatch::real (realControl, RTLD_NEXT, "shmctl"); }

    // Whether another process (the X server) has attached the segment while it is not marked.
    bool attachedElsewhereUnmarked (int id)
    {
        shmid_ds state {};
        if (control() (id, IPC_STAT, &state) != 0)
            return false; // gone
        // While this process attaches it, the kernel counts it twice for a moment, this process
        // being the last to attach: the server's attach makes the server the last.
        return (state.shm_perm.mode & SHM_DEST) == 0 && state.shm_nattch >= 2 && state.shm_lpid != getpid();
    }

    // Started before the module is loaded, so it is one of the host's threads before it.
    void start()
    {
        std::thread (
            []
            {
                for (;;)
                {
                    std::set<int> watched;
                    {
                        std::unique_lock<std::mutex> l (lock);
                        attached.wait (l, [] { return !unmarked->empty(); });
                        watched = *unmarked;
                    }
                    for (const int id : watched)
                        if (attachedElsewhereUnmarked (id))
                        {
                            std::fprintf (stderr,
                                          "teardown host: the X server attached a window segment (%d) that was "
                                          "not marked for removal\n",
                                          id);
                            std::fflush (stderr);
                            _exit (8);
                        }
                    std::this_thread::sleep_for (std::chrono::microseconds (20));
                }
            })
            .detach();
    }
} // namespace segmentwatch
#endif

// Interfaces the host hands the plug-in: they live on this host's stack for the whole run.
struct HostApplication : Vst::IHostApplication
{
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (sameIid (asked, FUnknown_iid) || sameIid (asked, Vst::IHostApplication_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* ours = "t46 teardown host";
        size_t i = 0;
        for (; ours[i] != 0; ++i)
            name[i] = static_cast<Vst::TChar> (ours[i]);
        name[i] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr; // no messages or attribute lists: the two objects are connected directly
        return kNoInterface;
    }
};

struct ComponentHandler : Vst::IComponentHandler
{
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (sameIid (asked, FUnknown_iid) || sameIid (asked, Vst::IComponentHandler_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

// One parameter's value at the start of a block, and the plug-in's answers.
struct ValueQueue : Vst::IParamValueQueue
{
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& point) override
    {
        if (index < 0 || index >= count)
            return kResultFalse;
        offset = 0;
        point = value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue point, int32& index) override
    {
        value = point; // only the last value counts here
        count = 1;
        index = 0;
        return kResultTrue;
    }
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;
    int32 count = 0;
};

struct Changes : Vst::IParameterChanges
{
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return used; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < used ? &queues[static_cast<size_t> (index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < used; ++i)
            if (queues[static_cast<size_t> (i)].id == id)
                return &queues[static_cast<size_t> (index = i)];
        if (used == static_cast<int32> (queues.size()))
            return nullptr;
        index = used;
        auto& queue = queues[static_cast<size_t> (used++)];
        queue = {};
        queue.id = id;
        return &queue;
    }
    std::vector<ValueQueue> queues = std::vector<ValueQueue> (64);
    int32 used = 0;
};

// Whether a teardown order is one a host can give: each object terminated before it is released,
// the two objects interleaved in any way, a disconnect while both are still held, the window opened
// while the edit controller is and closed before it goes, and a quit only as the last step
// (without one, both objects are released and an open window closed).
bool validSteps (const std::string& steps)
{
    std::map<char, size_t> at;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        if (std::strchr ("DcCeEWwX", steps[i]) == nullptr || at.count (steps[i]) != 0)
            return false;
        at[steps[i]] = i;
    }
    const bool quits = at.count ('X') != 0;
    if (quits && at['X'] + 1 != steps.size())
        return false;
    if (!quits && (at.count ('C') == 0 || at.count ('E') == 0))
        return false;
    if (at.count ('w') != 0 && at.count ('W') == 0)
        return false;
    if (!quits && at.count ('W') != 0 && at.count ('w') == 0)
        return false;
    // Whether a comes before b, where b is there at all.
    auto before = [&] (char a, char b) { return at.count (b) == 0 || (at.count (a) != 0 && at[a] < at[b]); };
    const bool window = at.count ('W') == 0 || (before ('W', 'w') && before ('W', 'e') && before ('w', 'e') &&
                                                before ('W', 'E') && before ('w', 'E'));
    return window && before ('c', 'C') && before ('e', 'E') &&
           (at.count ('D') == 0 || (before ('D', 'C') && before ('D', 'E')));
}

} // namespace

#ifdef T46_WATCHES_EXIT
extern "C"
{
    // Every exit handler registered since the module was loaded (its statics' destructors, the
    // plug-in's and the framework's, and any a library it uses registers) runs inside one that
    // checks on the font preparation afterwards.
    int __cxa_atexit (void (*function) (void*), void* argument, void* dso)
    {
        using Register = int (*) (void (*) (void*), void*, void*);
        static std::atomic<Register> realRegister { nullptr };
        const auto registerHandler = exitwatch::real (realRegister, RTLD_NEXT, "__cxa_atexit");
        if (exitwatch::watched (function))
            if (auto* handler = static_cast<exitwatch::ExitHandler*> (std::malloc (sizeof (exitwatch::ExitHandler))))
            {
                *handler = { function, argument, exitwatch::copyAt (reinterpret_cast<void*> (function)) };
                return registerHandler (exitwatch::runWatchedExitHandler, handler, dso);
            }
        return registerHandler (function, argument, dso);
    }

    // Every thread a copy of the module starts (through the framework, or the standard library) is
    // known by the copy that started it.
    int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*), void* argument)
    {
        using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
        static std::atomic<Create> realCreate { nullptr };
        const auto create = exitwatch::real (realCreate, RTLD_NEXT, "pthread_create");
        const int copy = exitwatch::creatingCopy();
        if (copy < 0)
            return create (thread, attributes, routine, argument);

        exitwatch::Started started { routine, argument, 0, {} };
        sem_init (&started.known, 0, 0);
        const std::lock_guard<std::mutex> l (exitwatch::attributionLock);
        const int created = create (thread, attributes, exitwatch::runAttributed, &started);
        if (created == 0)
        {
            while (sem_wait (&started.known) != 0)
            {
            }
            (*exitwatch::startedBy)[std::to_string (started.thread)] = copy;
        }
        sem_destroy (&started.known);
        return created;
    }

    // The framework makes its FreeType library as it starts to read the system's fonts, which the
    // first typeface does: in this host, the font preparation.
    int FT_Init_FreeType (void** library)
    {
        using Init = int (*) (void**);
        static std::atomic<Init> realInit { nullptr };
        if (exitwatch::fontThreadId == 0)
        {
            exitwatch::fontThread = pthread_self();
            exitwatch::fontThreadId = gettid();
            if (exitwatch::holdFontPreparation)
            {
                // Held until a thread waits for it; the deadline is for a fault that never does.
                const auto end = Clock::now() + std::chrono::milliseconds (kHangMs);
                while (!exitwatch::fontThreadWaitedFor && Clock::now() < end)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }
        // FreeType came with the module, which is not in the global scope.
        void* freetype = dlopen ("libfreetype.so.6", RTLD_NOW | RTLD_NOLOAD);
        const auto init = exitwatch::real (realInit, freetype, "FT_Init_FreeType");
        const int result = init != nullptr ? init (library) : 1;
        if (freetype != nullptr)
            dlclose (freetype);
        return result;
    }

    // The window's segments: each is watched from its attach here until it is marked for removal.
    void* shmat (int id, const void* address, int flags)
    {
        using Attach = void* (*)(int, const void*, int);
        static std::atomic<Attach> realAttach { nullptr };
        void* const at = exitwatch::real (realAttach, RTLD_NEXT, "shmat") (id, address, flags);
        if (at != reinterpret_cast<void*> (-1))
        {
            const std::lock_guard<std::mutex> l (segmentwatch::lock);
            segmentwatch::unmarked->insert (id);
            segmentwatch::attached.notify_one();
        }
        return at;
    }

    int shmctl (int id, int command, shmid_ds* state)
    {
        const int result = segmentwatch::control() (id, command, state);
        if (command == IPC_RMID)
        {
            const std::lock_guard<std::mutex> l (segmentwatch::lock);
            segmentwatch::unmarked->erase (id);
        }
        return result;
    }

    int pthread_join (pthread_t thread, void** result)
    {
        using Join = int (*) (pthread_t, void**);
        static std::atomic<Join> realJoin { nullptr };
        const bool font = exitwatch::fontThreadId != 0 && pthread_equal (thread, exitwatch::fontThread.load());
        if (font)
            exitwatch::fontThreadWaitedFor = true;
        return exitwatch::real (realJoin, RTLD_NEXT, "pthread_join") (thread, result);
    }
}
#endif

// Where the X server takes memory handed to it by descriptor, the window's images use such memory
// and make no System V segment at all; --no-fd-memory refuses it (as a system without memfd_create
// would), so that they take the segments' way, and --fd-memory-once refuses every request but the
// first (the start-up check's), so that the images take that way where the check found
// descriptors to serve.
std::atomic<int> fdMemoryGranted { std::numeric_limits<int>::max() };

extern "C" int memfd_create (const char* name, unsigned int flags)
{
    if (fdMemoryGranted.fetch_sub (1) <= 0)
    {
        errno = ENOSYS;
        return -1;
    }
    using Create = int (*) (const char*, unsigned int);
    static std::atomic<Create> realCreate { nullptr };
    auto create = realCreate.load();
    if (create == nullptr)
    {
        create = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "memfd_create"));
        realCreate = create;
    }
    return create (name, flags);
}

namespace
{
struct Teardown
{
    std::string module;
    std::string steps;
    int delayMs = 0;
    int windowMs = 0, windowMaxMs = 0; // how long the window stays open before the next step
    bool windowUntilDrawn = false;     // and before that, until the plug-in has drawn in it
    bool process = false;
    bool holdFontPreparation = false;
    bool checkThreadsAtExit = true;
    int hostExitHandlerMs = -1; // none when negative
    int reloads = 0;
    int killAfterMs = -1, killAfterMaxMs = -1; // many runs: each process killed a drawn time after it started
    int instances = 1;                         // of each copy of the module
    std::string secondCopy;                    // another copy of the module, loaded from there too
    std::string releaseAtExit;                 // "global" or "after": released at exit (see releaseEverything)
    std::string exitOnThread;      // the process ends from a signal handler on the plug-in's thread so named
    int resizeCycles = 0;          // window sizes the host sets on its thread, each window in turn
    bool noFdMemory = false;       // the window's images get no memory handed to the server by descriptor
    bool fdMemoryOnce = false;     // only the first request for such memory is granted
    bool xlibErrorHandler = false; // the host keeps Xlib's default X error handler
    bool printExitMs = false;
    int resizeEveryMs = 2;
};

int fail (const char* what)
{
    std::fprintf (stderr, "teardown host: %s\n", what);
    return 1;
}

// Processes a few blocks on an audio thread of the host's own, with the switches written with the
// audio, as a host playing automation does.
bool processBlocks (Vst::IComponent* component, Vst::IAudioProcessor* processor, Vst::ParamID bypass)
{
    constexpr int kBlock = 256;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kBlock, 48000.0 };
    if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
        return false;
    processor->setProcessing (true);

    bool ok = true;
    std::thread audio (
        [&]
        {
            std::vector<float> left (kBlock), right (kBlock), outLeft (kBlock), outRight (kBlock);
            for (int block = 0; block < 24; ++block)
            {
                for (int i = 0; i < kBlock; ++i)
                    left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] =
                        0.25f * std::sin (0.05f * static_cast<float> (block * kBlock + i));
                Changes inputs, outputs;
                if (block % 6 == 3)
                {
                    int32 index = 0, point = 0;
                    if (auto* queue = inputs.addParameterData (bypass, index))
                        queue->addPoint (0, (block / 6) % 2 == 0 ? 1.0 : 0.0, point);
                }
                float* ins[] = { left.data(), right.data() };
                float* outs[] = { outLeft.data(), outRight.data() };
                Vst::AudioBusBuffers inBus {}, outBus {};
                inBus.numChannels = outBus.numChannels = 2;
                inBus.channelBuffers32 = ins;
                outBus.channelBuffers32 = outs;
                Vst::ProcessContext context {};
                context.state = Vst::ProcessContext::kPlaying;
                context.sampleRate = 48000.0;
                context.projectTimeSamples = block * kBlock;

                Vst::ProcessData data {};
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = Vst::kSample32;
                data.numSamples = kBlock;
                data.numInputs = data.numOutputs = 1;
                data.inputs = &inBus;
                data.outputs = &outBus;
                data.inputParameterChanges = &inputs;
                data.outputParameterChanges = &outputs;
                data.processContext = &context;
                ok = ok && processor->process (data) == kResultOk;
            }
        });
    audio.join();

    processor->setProcessing (false);
    return component->setActive (false) == kResultOk && ok;
}

// ---------------------------------------------------------------------------------------------
// The plug-in's window in a window of the host's own.

bool keepXlibsErrorHandler = false; // --xlib-error-handler: the host leaves Xlib's own in place

// Ends the process at the first X request that fails, as Xlib's default handler does (that one
// calls exit(), a quit with everything alive; this one says what failed).
int endAtTheFirstXError (Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText (display, error->error_code, text, sizeof text);
    std::fprintf (stderr, "teardown host: an X request failed: %s (error %d, request %d.%d, resource 0x%lx)\n", text,
                  error->error_code, error->request_code, error->minor_code, error->resourceid);
    std::fflush (stderr);
    _exit (5);
}

// The host window's frame: it takes the sizes the plug-in asks for, and offers no run loop, so the
// framework's own message thread drives the window.
struct PlugFrame : IPlugFrame
{
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (sameIid (asked, FUnknown_iid) || sameIid (asked, IPlugFrame_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
    }
};

struct HostWindow
{
    Display* display = nullptr;
    ::Window window = 0;
    IPlugView* view = nullptr;
    PlugFrame frame;
    int openedWidth = 0, openedHeight = 0;

    // The index places the window: two side by side, then two more under them, so that the first
    // four windows of a host never cover each other (a covered window reads as undrawn).
    bool open (Vst::IEditController* controller, int index = 0)
    {
        view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return false;
        ViewRect size {};
        if (view->getSize (&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
            return false;
        openedWidth = size.getWidth();
        openedHeight = size.getHeight();
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        if (!keepXlibsErrorHandler)
            XSetErrorHandler (endAtTheFirstXError);
        const int x = (index % 2) * (size.getWidth() + 8), y = (index / 2 % 2) * (size.getHeight() + 8);
        window =
            XCreateSimpleWindow (display, DefaultRootWindow (display), x, y, static_cast<unsigned> (size.getWidth()),
                                 static_cast<unsigned> (size.getHeight()), 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        view->setFrame (&frame);
        return view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    // Whether the X server shows anything of the plug-in's in the window yet: the host's window is
    // black, and so is the plug-in's until it first draws (its background is its parent's).
    bool showsThePlugIn()
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;
        XImage* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (attributes.width),
                                   static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        bool drawn = false;
        for (int y = 0; y < image->height && !drawn; y += 2)
            for (int x = 0; x < image->width && !drawn; x += 2)
                drawn = XGetPixel (image, x, y) != 0;
        XDestroyImage (image);
        return drawn;
    }

    // Asks the plug-in to take a new size from the host's thread, as a host does while its user
    // drags the window's edge: the size the view allows, near the one given.
    bool resize (int width, int height)
    {
        ViewRect size { 0, 0, width, height };
        if (view->canResize() == kResultTrue)
            view->checkSizeConstraint (&size);
        XResizeWindow (display, window, static_cast<unsigned> (std::max (1, size.getWidth())),
                       static_cast<unsigned> (std::max (1, size.getHeight())));
        XFlush (display);
        return view->onSize (&size) == kResultOk;
    }

    void close()
    {
        if (view != nullptr)
        {
            view->removed();
            view->setFrame (nullptr);
            view->release();
            view = nullptr;
        }
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
            display = nullptr;
        }
    }
};

// Keeps the window open as long as asked: until the plug-in has drawn in it, if asked, and then
// for the time given.
bool keepWindowsOpen (const Teardown& t, const std::vector<HostWindow*>& windows)
{
    if (t.windowUntilDrawn)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (kHangMs);
        for (auto* window : windows)
            while (!window->showsThePlugIn())
            {
                if (Clock::now() > end)
                    return false;
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (t.windowMs));
    return true;
}

// ---------------------------------------------------------------------------------------------
// The module and its instances.

struct Module
{
    void* handle = nullptr;
    bool (*exitModule)() = nullptr;
    IPluginFactory* factory = nullptr;
    TUID componentClass {};
};

struct Instance
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::ParamID bypass = Vst::kNoParamId;
    bool componentTerminated = false, controllerTerminated = false;
};

auto iid (const TUID id) { return reinterpret_cast<FIDString> (id); }

const char* loadModule (const std::string& path, Module& m)
{
    m.handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr)
        return dlerror();
    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry> (dlsym (m.handle, "ModuleEntry"));
    m.exitModule = reinterpret_cast<Exit> (dlsym (m.handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (m.handle, "GetPluginFactory"));
    if (entry == nullptr || m.exitModule == nullptr || getFactory == nullptr || !entry (m.handle))
        return "no VST3 entry points";
    m.factory = getFactory();
    if (m.factory == nullptr)
        return "no factory";

    for (int32 i = 0; i < m.factory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (m.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (m.componentClass, info.cid, sizeof (TUID));
            return nullptr;
        }
    }
    return "no audio module class";
}

// Releases the factory, leaves the module and closes it; the module must stay mapped.
int unloadModule (Module& m, const std::string& path)
{
    m.factory->release();
    if (!m.exitModule())
        return fail ("ModuleExit failed");
    if (dlclose (m.handle) != 0)
        return fail ("dlclose failed");
    if (void* still = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
    {
        dlclose (still);
        return 0;
    }
    std::fprintf (stderr, "teardown host: the module was unloaded by dlclose\n");
    return 6;
}

bool connect (Instance& in, bool connectThem)
{
    Vst::IConnectionPoint *ofComponent = nullptr, *ofController = nullptr;
    in.component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&ofComponent));
    in.controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&ofController));
    bool ok = ofComponent != nullptr && ofController != nullptr;
    if (ok && connectThem)
        ok = ofComponent->connect (ofController) == kResultOk && ofController->connect (ofComponent) == kResultOk;
    else if (ok)
    {
        ofComponent->disconnect (ofController);
        ofController->disconnect (ofComponent);
    }
    if (ofComponent != nullptr)
        ofComponent->release();
    if (ofController != nullptr)
        ofController->release();
    return ok;
}

// Makes, initialises and connects the component and its edit controller (connected directly, as
// JUCE's hosting does).
const char* makeInstance (Module& m, Vst::IHostApplication& host, Vst::IComponentHandler& handler, Instance& in,
                          Clock::time_point& made)
{
    if (m.factory->createInstance (iid (m.componentClass), iid (Vst::IComponent_iid),
                                   reinterpret_cast<void**> (&in.component)) != kResultOk ||
        in.component == nullptr)
        return "the component was not made";
    made = Clock::now();
    if (in.component->initialize (&host) != kResultOk)
        return "the component did not initialise";

    TUID controllerClass {};
    if (in.component->getControllerClassId (controllerClass) != kResultOk ||
        m.factory->createInstance (iid (controllerClass), iid (Vst::IEditController_iid),
                                   reinterpret_cast<void**> (&in.controller)) != kResultOk ||
        in.controller == nullptr)
        return "the edit controller was not made";
    if (in.controller->initialize (&host) != kResultOk)
        return "the edit controller did not initialise";
    if (!connect (in, true))
        return "the two objects did not connect";
    in.controller->setComponentHandler (&handler);

    for (int32 i = 0; i < in.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (in.controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            in.bypass = info.id;
    }
    return nullptr;
}

bool process (Instance& in)
{
    Vst::IAudioProcessor* processor = nullptr;
    in.component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor));
    if (processor == nullptr)
        return false;
    const bool processed = processBlocks (in.component, processor, in.bypass);
    processor->release();
    return processed;
}

// Both objects are gone, and with them every instance: the plug-in's threads and the framework's
// must end now, not when the module is unloaded.
int everyThreadEnds (const std::set<std::string>& threadsBefore)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (kThreadsEndMs);
    while (!threadsSince (threadsBefore).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    if (const auto left = threadsSince (threadsBefore); !left.empty())
    {
        std::string names;
        for (const auto& name : left)
            names += (names.empty() ? "\"" : ", \"") + name + "\"";
        std::fprintf (stderr, "teardown host: threads outlived both objects: %s\n", names.c_str());
        return 3;
    }
    return 0;
}

int hostExitHandlerMs = 0;

// When the host called exit(), on the steady clock in microseconds (0: not yet).
std::atomic<long long> exitCalledAtUs { 0 };

long long steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// --print-exit-ms: how long the exit handlers after the host's call of exit() took, printed.
std::atomic<bool> printExitLength { false };

// Registered before the module is loaded, so it runs after every exit handler of the module: their
// stop takes milliseconds, and only a wait for something that never comes (a thread it cannot
// stop, up to its limit of ten seconds) takes seconds. The stop lets an art worker finish the image
// it is decoding; instrumented, on a machine busy on every core, that alone takes up to 20 s, so an
// instrumented tree only fails an exit that comes near a hang, and the normal tree judges the waits.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kLongestExitMs = 120000;
#else
constexpr long long kLongestExitMs = 8000;
#endif

void checkTheExitsLength()
{
    const auto calledAt = exitCalledAtUs.load();
    if (calledAt == 0)
        return;
    const auto tookUs = steadyUs() - calledAt;
    if (printExitLength)
        std::fprintf (stderr, "teardown host: the exit handlers took %.2f ms\n", static_cast<double> (tookUs) / 1000.0);
    if (const auto took = tookUs / 1000; took > kLongestExitMs)
    {
        std::fprintf (stderr, "teardown host: the module's exit handlers took %lld ms\n", took);
        std::fflush (stderr);
        _exit (5);
    }
}

// Another JUCE plug-in in the same host runs a message thread of that name, which the plug-in must
// neither wait for nor take for its own. It waits here until the process ends.
void startAnotherPluginsMessageThread()
{
    std::thread (
        []
        {
            pthread_setname_np (pthread_self(), "JUCE Plugin Mes");
            for (;;)
                pause();
        })
        .detach();
}

// A host's own clean-up at exit (its settings written, its connections closed), registered before
// the module was loaded and so run after every exit handler of the module.
void hostCleanUpAtExit() { std::this_thread::sleep_for (std::chrono::milliseconds (hostExitHandlerMs)); }

// One instance of the plug-in in this host: the copy of the module it comes from, its two objects
// and its window.
struct Plugin
{
    int copy = 0;
    Instance in;
    HostWindow window;
};

// Everything the host loaded and made, where its exit handlers find it. Never freed.
struct Loaded
{
    std::vector<Module> copies;
    std::vector<std::unique_ptr<Plugin>> plugins;
};
Loaded* loaded = nullptr;

// Releases what is still alive, as a host does from an exit handler of its own or from a global
// object's destructor (its plug-in list, say): every window closed, every object terminated and
// released, every factory released and its module left. Such a handler registered before the
// module was loaded runs after every exit handler of the module, and one registered later still
// runs after those of the statics the module made since.
void releaseEverything()
{
    if (loaded == nullptr)
        return;
    for (auto& plugin : loaded->plugins)
    {
        plugin->window.close();
        auto& in = plugin->in;
        if (in.component != nullptr)
        {
            if (!in.componentTerminated)
                in.component->terminate();
            in.component->release();
            in.component = nullptr;
        }
        if (in.controller != nullptr)
        {
            if (!in.controllerTerminated)
                in.controller->terminate();
            in.controller->release();
            in.controller = nullptr;
        }
    }
    for (auto& module : loaded->copies)
    {
        module.factory->release();
        module.exitModule();
    }
    loaded = nullptr;
    std::fprintf (stderr, "teardown host: released everything at exit\n");
}

// A global object of the host's whose destructor releases the plug-ins: made before main, so its
// destructor is an exit handler registered before the module was loaded.
struct ReleasesWhenDestroyed
{
    bool armed = false;
    ~ReleasesWhenDestroyed()
    {
        if (armed)
            releaseEverything();
    }
} hostsGlobalPluginList;

// The host's asynchronous signals: none of the plug-in's threads may take them, so that a host's
// handler for them runs on a thread of the host's.
constexpr int kHostSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGCHLD };

// The threads started since the module was loaded that take one of them, with the ones they take.
// Called where no thread of the host's own started since then runs.
std::vector<std::string> threadsTakingHostSignals (const std::set<std::string>& before)
{
    std::vector<std::string> taking;
    for (const auto& id : threadIds())
    {
        if (before.count (id) != 0 || id == std::to_string (gettid()))
            continue;
        std::ifstream status ("/proc/self/task/" + id + "/status");
        std::string line, name, blockedHex;
        while (std::getline (status, line))
        {
            if (line.rfind ("Name:", 0) == 0)
                name = line.substr (line.find_first_not_of (" \t", 5));
            else if (line.rfind ("SigBlk:", 0) == 0)
                blockedHex = line.substr (line.find_first_not_of (" \t", 7));
        }
        if (blockedHex.empty())
            continue; // gone meanwhile
        const unsigned long long blocked = std::stoull (blockedHex, nullptr, 16);
        std::string signals;
        for (const int number : kHostSignals)
            if ((blocked & (1ull << (number - 1))) == 0)
                signals += std::string (signals.empty() ? "" : " ") + sigabbrev_np (number);
        if (!signals.empty())
            taking.push_back ("\"" + name + "\" (" + signals + ")");
    }
    return taking;
}

int checkSignalMasks (const std::set<std::string>& before)
{
    if (const auto taking = threadsTakingHostSignals (before); !taking.empty())
    {
        std::string names;
        for (const auto& thread : taking)
            names += (names.empty() ? "" : ", ") + thread;
        std::fprintf (stderr, "teardown host: threads of the plug-in take the host's signals: %s\n", names.c_str());
        return 7;
    }
    return 0;
}

// A host's handler for a signal, ending the process on whichever thread it runs.
void exitFromTheHandler (int)
{
    exitCalledAtUs = steadyUs();
    std::exit (0);
}

// A thread's state letter and the processor time it has taken, in clock ticks; an empty state when
// the thread has ended.
struct ThreadActivity
{
    char state = 0;
    unsigned long long ticks = 0;
};

ThreadActivity activityOf (const std::string& id)
{
    std::ifstream statFile ("/proc/self/task/" + id + "/stat");
    std::string stat;
    std::getline (statFile, stat);
    // The name, in parentheses, may hold blanks and parentheses itself: the fields follow the last ')'.
    const auto nameEnd = stat.rfind (')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream fields (stat.substr (nameEnd + 1));
    ThreadActivity activity;
    std::string skipped;
    fields >> activity.state;
    for (int field = 4; field <= 13; ++field)
        fields >> skipped;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    activity.ticks = user + system;
    return fields ? activity : ThreadActivity {};
}

// Waits until the thread sleeps and its processor time stays the same over several looks in a row:
// it then waits for work and holds nothing the end of the process needs. A thread still at work
// right after the window was drawn (decoding art of another size, say) would otherwise take the
// signal inside the allocator or a lock, where exit() from a handler can hang whatever the
// plug-in does. False when it never came to rest before the deadline, or ended.
bool waitUntilAtRest (const std::string& id)
{
    constexpr int kLooksAtRest = 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (kHangMs / 2);
    ThreadActivity last = activityOf (id);
    int looksAtRest = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const ThreadActivity now = activityOf (id);
        if (now.state == 0)
            return false;
        looksAtRest = (now.state == 'S' && now.ticks == last.ticks) ? looksAtRest + 1 : 0;
        if (looksAtRest >= kLooksAtRest)
            return true;
        last = now;
    }
    return false;
}

// Ends the process from a handler of a signal that the plug-in's threads do not block (a real-time
// one) sent to the plug-in's thread of that name, once it waits for work: the end of the process
// then runs on that thread. Returns only when no such thread runs or the process did not end.
int endTheProcessOnThePluginsThread (const std::string& name, const std::set<std::string>& before)
{
    const int signalNumber = SIGRTMIN + 3;
    struct sigaction action
    {
    };
    action.sa_handler = exitFromTheHandler;
    sigemptyset (&action.sa_mask);
    sigaction (signalNumber, &action, nullptr);

    for (const auto& id : threadIds())
    {
        if (before.count (id) != 0)
            continue;
        std::ifstream comm ("/proc/self/task/" + id + "/comm");
        std::string threadName;
        std::getline (comm, threadName);
        if (threadName.rfind (name, 0) != 0)
            continue;
        if (!waitUntilAtRest (id))
        {
            if (activityOf (id).state == 0)
                continue; // ended meanwhile
            return fail ("the plug-in's thread never came to rest to wait for work");
        }
        if (syscall (SYS_tgkill, getpid(), std::stoi (id), signalNumber) != 0)
            continue; // ended meanwhile
        std::this_thread::sleep_for (std::chrono::milliseconds (kHangMs));
        return fail ("the process did not end from the plug-in's thread");
    }
    std::fprintf (stderr, "teardown host: no thread of the plug-in named \"%s\"\n", name.c_str());
    return 1;
}

// Resizes every window from the host's thread, cycle after cycle, while the framework's message
// thread paints them: down to 60 % of its first size and up again, a step at a time, as a host
// does while its user drags the window's edge. Every step up makes the window's image anew.
bool resizeWindows (const Teardown& t, const std::vector<std::unique_ptr<Plugin>>& plugins)
{
    constexpr int kStepsEachWay = 20;
    for (int cycle = 0; cycle < t.resizeCycles; ++cycle)
    {
        const int step = cycle % (2 * kStepsEachWay);
        const int down = step < kStepsEachWay ? step : 2 * kStepsEachWay - step;
        const double scale = 1.0 - 0.4 * down / kStepsEachWay;
        for (auto& plugin : plugins)
        {
            auto& window = plugin->window;
            if (!window.resize (static_cast<int> (window.openedWidth * scale),
                                static_cast<int> (window.openedHeight * scale)))
                return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (t.resizeEveryMs));
    }
    return true;
}

int runTeardown (const Teardown& t)
{
    // The thread sanitizer's runtime starts a thread of its own along with a process's first one.
    std::thread ([] {}).join();
    startAnotherPluginsMessageThread();
#ifdef T46_WATCHES_EXIT
    segmentwatch::start();
#endif
    const auto threadsBefore = threadIds();
    std::atexit (checkTheExitsLength);
    if (t.hostExitHandlerMs >= 0)
    {
        hostExitHandlerMs = t.hostExitHandlerMs;
        std::atexit (hostCleanUpAtExit);
    }
    loaded = new Loaded();
    hostsGlobalPluginList.armed = t.releaseAtExit == "global";
    fdMemoryGranted = t.noFdMemory ? 0 : t.fdMemoryOnce ? 1 : std::numeric_limits<int>::max();
    keepXlibsErrorHandler = t.xlibErrorHandler;
    printExitLength = t.printExitMs;

    std::vector<std::string> paths { t.module };
    if (!t.secondCopy.empty())
        paths.push_back (t.secondCopy);
#ifdef T46_WATCHES_EXIT
    exitwatch::threadsBeforeTheModule = new std::set<std::string> (threadsBefore);
    for (size_t copy = 0; copy < paths.size(); ++copy)
        std::snprintf (exitwatch::modulePaths[copy], sizeof exitwatch::modulePaths[copy], "%s", paths[copy].c_str());
    exitwatch::holdFontPreparation = t.holdFontPreparation;
    exitwatch::checkThreads = t.checkThreadsAtExit;
#endif
    for (const auto& path : paths)
    {
        loaded->copies.emplace_back();
        if (const char* problem = loadModule (path, loaded->copies.back()))
            return fail (problem);
    }
    if (t.releaseAtExit == "after")
        std::atexit (releaseEverything);

    HostApplication host;
    ComponentHandler handler;
    Clock::time_point made;
    for (size_t copy = 0; copy < loaded->copies.size(); ++copy)
        for (int i = 0; i < t.instances; ++i)
        {
            auto plugin = std::make_unique<Plugin>();
            plugin->copy = static_cast<int> (copy);
            if (const char* problem = makeInstance (loaded->copies[copy], host, handler, plugin->in, made))
                return fail (problem);
            if (t.process && !process (plugin->in))
                return fail ("processing failed");
            loaded->plugins.push_back (std::move (plugin));
        }
    if (const int status = checkSignalMasks (threadsBefore); status != 0)
        return status;

    std::this_thread::sleep_until (made + std::chrono::milliseconds (t.delayMs));

    auto& plugins = loaded->plugins;
    for (char step : t.steps)
    {
        switch (step)
        {
        case 'D':
            for (auto& plugin : plugins)
                if (!connect (plugin->in, false))
                    return fail ("no connection points to disconnect");
            break;
        case 'c':
            for (auto& plugin : plugins)
            {
                plugin->in.component->terminate();
                plugin->in.componentTerminated = true;
            }
            break;
        case 'C':
            for (auto& plugin : plugins)
            {
                plugin->in.component->release();
                plugin->in.component = nullptr;
            }
            break;
        case 'e':
            for (auto& plugin : plugins)
            {
                plugin->in.controller->terminate();
                plugin->in.controllerTerminated = true;
            }
            break;
        case 'E':
            for (auto& plugin : plugins)
            {
                plugin->in.controller->release();
                plugin->in.controller = nullptr;
            }
            break;
        case 'W':
        {
            std::vector<HostWindow*> windows;
            for (auto& plugin : plugins)
            {
                if (!plugin->window.open (plugin->in.controller, static_cast<int> (windows.size())))
                    return fail ("the window did not open");
                windows.push_back (&plugin->window);
            }
            if (!keepWindowsOpen (t, windows))
                return fail ("the plug-in drew nothing in its window");
            if (const int status = checkSignalMasks (threadsBefore); status != 0)
                return status;
            if (!resizeWindows (t, plugins))
                return fail ("the plug-in refused a size");
            break;
        }
        case 'w':
            for (auto& plugin : plugins)
                plugin->window.close();
            break;
        case 'X':
            if (const int status = checkSignalMasks (threadsBefore); status != 0)
                return status;
            if (!t.exitOnThread.empty())
                return endTheProcessOnThePluginsThread (t.exitOnThread, threadsBefore);
            exitCalledAtUs = steadyUs();
            std::exit (0);
        default:
            break;
        }
    }

    if (const int status = everyThreadEnds (threadsBefore); status != 0)
        return status;
    void* const firstHandle = loaded->copies.front().handle;
    for (size_t copy = 0; copy < loaded->copies.size(); ++copy)
        if (const int status = unloadModule (loaded->copies[copy], paths[copy]); status != 0)
            return status;
    loaded->copies.clear();

    // The module again, as a host that scanned it and now loads it for a session, many times: each
    // load into a fresh instance that works, whose threads end with it.
    const bool withWindow = t.steps.find ('W') != std::string::npos;
    for (int reload = 0; reload < t.reloads; ++reload)
    {
        Module again;
        if (const char* problem = loadModule (t.module, again))
            return fail (problem);
        if (again.handle != firstHandle)
            return fail ("a reload mapped the module anew");
        Instance next;
        if (const char* problem = makeInstance (again, host, handler, next, made))
            return fail (problem);
        if (!process (next))
            return fail ("processing after a reload failed");
        if (withWindow)
        {
            HostWindow reopened;
            if (!reopened.open (next.controller))
                return fail ("the window did not open after a reload");
            if (!keepWindowsOpen (t, { &reopened }))
                return fail ("the plug-in drew nothing in its window after a reload");
            reopened.close();
        }
        next.component->terminate();
        next.controller->terminate();
        next.component->release();
        next.controller->release();
        if (const int status = everyThreadEnds (threadsBefore); status != 0)
            return status;
        if (const int status = unloadModule (again, t.module); status != 0)
            return status;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The long run: many teardowns, each in a process of its own.

std::vector<std::string> everyOrder()
{
    // Every interleaving of the two objects' terminate-then-release, each without a disconnect,
    // with one before anything else, and with one after the first terminate when both are still
    // held, and with the window opened and closed first; and quits with both objects alive, or one,
    // with the window open or not. Not in a sanitizer's build: a quitting host leaks the instances
    // on purpose, which a leak checker reports.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::vector<std::string> orders;
#else
    std::vector<std::string> orders { "X", "ceX", "DcCX", "cCX", "DeEX", "eEX", "WX", "cCWX", "DWX" };
#endif
    std::string base = "cCeE";
    std::sort (base.begin(), base.end());
    do
    {
        if (!validSteps (base))
            continue;
        orders.push_back (base);
        orders.push_back ("D" + base);
        orders.push_back ("Ww" + base);
        const auto withDisconnect = base.substr (0, 1) + "D" + base.substr (1);
        if (validSteps (withDisconnect))
            orders.push_back (withDisconnect);
    } while (std::next_permutation (base.begin(), base.end()));
    return orders;
}

struct Child
{
    pid_t pid = -1;
    Teardown teardown;
    Clock::time_point started;
    int killAfterMs = -1; // killed that long after it started (none when negative)
    int killSignal = 0;
    bool killed = false;
};

// How a host is killed: by the kernel, or by a signal a host leaves to its default (the end of the
// process, wherever each thread is).
constexpr int kKillSignals[] = { SIGKILL, SIGTERM, SIGINT };

// The arguments that make a process run this teardown (the module's aside).
std::vector<std::string> argumentsOf (const Teardown& t)
{
    std::vector<std::string> args { "--steps", t.steps, "--delay-ms", std::to_string (t.delayMs) };
    if (t.steps.find ('W') != std::string::npos)
        args.insert (args.end(), { "--window-ms", std::to_string (t.windowMs) });
    if (t.windowUntilDrawn)
        args.push_back ("--window-until-drawn");
    if (t.process)
        args.push_back ("--process");
    if (t.holdFontPreparation)
        args.push_back ("--hold-font-preparation");
    if (t.hostExitHandlerMs >= 0)
        args.insert (args.end(), { "--host-exit-handler-ms", std::to_string (t.hostExitHandlerMs) });
    if (t.reloads > 0)
        args.insert (args.end(), { "--reloads", std::to_string (t.reloads) });
    if (!t.checkThreadsAtExit)
        args.push_back ("--no-exit-check");
    if (t.instances != 1)
        args.insert (args.end(), { "--instances", std::to_string (t.instances) });
    if (!t.secondCopy.empty())
        args.insert (args.end(), { "--second-copy", t.secondCopy });
    if (!t.releaseAtExit.empty())
        args.insert (args.end(), { "--release-at-exit", t.releaseAtExit });
    if (!t.exitOnThread.empty())
        args.insert (args.end(), { "--exit-on-thread", t.exitOnThread });
    if (t.noFdMemory)
        args.push_back ("--no-fd-memory");
    if (t.fdMemoryOnce)
        args.push_back ("--fd-memory-once");
    if (t.xlibErrorHandler)
        args.push_back ("--xlib-error-handler");
    if (t.printExitMs)
        args.push_back ("--print-exit-ms");
    if (t.resizeCycles > 0)
        args.insert (args.end(), { "--resize-cycles", std::to_string (t.resizeCycles), "--resize-every-ms",
                                   std::to_string (t.resizeEveryMs) });
    return args;
}

std::string describe (const Teardown& t)
{
    std::string text;
    for (const auto& arg : argumentsOf (t))
        text += (text.empty() ? "" : " ") + (arg.find (' ') != std::string::npos ? "'" + arg + "'" : arg);
    return text;
}

pid_t spawn (const std::string& self, const Teardown& t)
{
    std::vector<std::string> args { self, "--module", t.module };
    for (auto& arg : argumentsOf (t))
        args.push_back (std::move (arg));
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    pid_t pid = -1;
    if (posix_spawn (&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Each process runs the given teardown, or (without steps) one drawn from the seed.
int runMany (const std::string& self, const Teardown& given, int runs, int jobs, unsigned seed, int maxDelayMs)
{
    const auto orders = everyOrder();
    // Most of the weight where the framework is still starting up, the rest up to the limit.
    const int shortDelays[] = { 0, 0, 5, 20, 60, 150, 400, 800 };
    std::mt19937 random (seed);
    auto draw = [&]
    {
        if (!given.steps.empty())
        {
            auto t = given;
            if (t.windowMaxMs > t.windowMs)
                t.windowMs += static_cast<int> (random() % static_cast<unsigned> (t.windowMaxMs - t.windowMs + 1));
            return t;
        }
        Teardown t;
        t.module = given.module;
        t.killAfterMs = given.killAfterMs;
        t.killAfterMaxMs = given.killAfterMaxMs;
        t.steps = orders[random() % orders.size()];
        t.process = random() % 2 == 0;
        t.delayMs = random() % 4 == 0 ? static_cast<int> (random() % static_cast<unsigned> (maxDelayMs + 1))
                                      : std::min (maxDelayMs, shortDelays[random() % std::size (shortDelays)]);
        t.windowMs = static_cast<int> (random() % 401);
        return t;
    };

    std::vector<Child> running;
    std::set<pid_t> children;
    int started = 0, failed = 0, finished = 0;
    while (finished < runs)
    {
        while (started < runs && static_cast<int> (running.size()) < jobs)
        {
            Child c;
            c.teardown = draw();
            if (given.killAfterMs >= 0)
            {
                c.killAfterMs =
                    given.killAfterMs +
                    static_cast<int> (
                        random() % static_cast<unsigned> (std::max (0, given.killAfterMaxMs - given.killAfterMs) + 1));
                c.killSignal = kKillSignals[static_cast<size_t> (started) % std::size (kKillSignals)];
            }
            c.pid = spawn (self, c.teardown);
            c.started = Clock::now();
            ++started;
            if (c.pid < 0)
            {
                std::printf ("FAILED to start: %s\n", describe (c.teardown).c_str());
                ++failed;
                ++finished;
                continue;
            }
            children.insert (c.pid);
            running.push_back (c);
        }

        for (auto it = running.begin(); it != running.end();)
        {
            int status = 0;
            auto done = waitpid (it->pid, &status, WNOHANG);
            if (done == 0 && it->killAfterMs >= 0 && !it->killed &&
                Clock::now() - it->started >= std::chrono::milliseconds (it->killAfterMs))
            {
                kill (it->pid, it->killSignal);
                it->killed = true;
                done = waitpid (it->pid, &status, WNOHANG);
            }
            const bool hung = done == 0 && Clock::now() - it->started > std::chrono::milliseconds (kHangMs);
            if (hung)
            {
                kill (it->pid, SIGKILL);
                waitpid (it->pid, &status, 0);
            }
            if (done == 0 && !hung)
            {
                ++it;
                continue;
            }
            ++finished;
            const bool ok = !hung && ((WIFEXITED (status) && WEXITSTATUS (status) == 0) ||
                                      (it->killed && WIFSIGNALED (status) && WTERMSIG (status) == it->killSignal));
            if (!ok)
            {
                ++failed;
                std::printf ("FAILED (%s): %s\n",
                             hung                   ? "hung"
                             : WIFSIGNALED (status) ? strsignal (WTERMSIG (status))
                                                    : ("exit " + std::to_string (WEXITSTATUS (status))).c_str(),
                             describe (it->teardown).c_str());
            }
            std::fflush (stdout);
            it = running.erase (it);
        }
        if (!running.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // The window's shared memory goes with each process, however it ended; the X server lets go of
    // its part once it has seen the connection close.
    const auto leftSegments = shm_segments::leftBy (children, std::chrono::milliseconds (kThreadsEndMs));
    if (!leftSegments.empty())
        std::printf ("FAILED: %zu shared memory segments of these processes outlived them\n", leftSegments.size());
    // Not left on the machine for good.
    for (const auto id : leftSegments)
        shmctl (static_cast<int> (id), IPC_RMID, nullptr);
    std::printf ("teardown: %d processes, %d failed\n", runs, failed);
    return failed == 0 && leftSegments.empty() ? 0 : 1;
}

int usage()
{
    std::fprintf (stderr,
                  "usage: t46_teardown_host [--module FILE] --steps STEPS --delay-ms N [--window-ms N[-M]]\n"
                  "                         [--window-until-drawn]\n"
                  "                         [--process] [--host-exit-handler-ms N] [--reloads N]\n"
                  "       t46_teardown_host [--module FILE] --runs N [--jobs J] [--seed S] [--max-delay-ms N]\n"
                  "       t46_teardown_host [--module FILE] --runs N [--jobs J] [--kill-after-ms N[-M]] --steps STEPS\n"
                  "                         --delay-ms N ...\n"
                  "steps: D disconnect, c/C terminate/release the component, e/E the edit controller,\n"
                  "       W/w open/close the window, X quit with the rest alive\n"
                  "--window-ms: how long the window stays open before the next step (a range: drawn)\n"
                  "--window-until-drawn: the window stays open until the plug-in has drawn in it, then that long\n"
                  "--host-exit-handler-ms: an exit handler of the host's own, run after the module's\n"
                  "--reloads: load the module again that many times after the teardown\n"
                  "--hold-font-preparation: the font preparation waits until a thread waits for it\n"
                  "--no-exit-check: a quit fails on a crash alone, not on a thread left running\n"
                  "--instances N: that many instances (and windows) of each copy of the module\n"
                  "--second-copy FILE: another copy of the module (the bundle copied elsewhere), with as many\n"
                  "--release-at-exit global|after: the host releases what is alive at exit, from a global object's\n"
                  "       destructor or from an exit handler registered after the module was loaded\n"
                  "--exit-on-thread NAME: X ends the process from a signal handler on the plug-in's thread so named\n"
                  "--resize-cycles N [--resize-every-ms M]: the host resizes every window N times from its thread\n"
                  "--no-fd-memory: the window's images get no memory handed to the X server by descriptor\n"
                  "--fd-memory-once: such memory for the first request only (the framework's start-up check)\n"
                  "--xlib-error-handler: keep Xlib's default X error handler (status 1 at a failed request)\n"
                  "--print-exit-ms: print how long the exit handlers after the host's exit() took\n"
                  "--kill-after-ms N[-M] (with --runs): each process is killed that long after it started\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    Teardown t;
#ifdef T46_VST3_MODULE
    t.module = T46_VST3_MODULE;
#endif
#ifdef T46_WATCHES_EXIT
    // The unwinder loaded now, rather than inside the plug-in's first thread creation.
    void* frame[1];
    backtrace (frame, 1);
#endif
    int runs = 0, jobs = 2, maxDelayMs = 3000;
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--process")
            t.process = true;
        else if (arg == "--window-until-drawn")
            t.windowUntilDrawn = true;
#ifdef T46_WATCHES_EXIT
        else if (arg == "--hold-font-preparation")
            t.holdFontPreparation = true;
        else if (arg == "--no-exit-check")
            t.checkThreadsAtExit = false;
#endif
        else if (arg == "--module" && hasValue)
            t.module = argv[++i];
        else if (arg == "--steps" && hasValue)
            t.steps = argv[++i];
        else if (arg == "--delay-ms" && hasValue)
            t.delayMs = std::atoi (argv[++i]);
        else if (arg == "--window-ms" && hasValue)
        {
            const std::string range = argv[++i];
            t.windowMs = t.windowMaxMs = std::atoi (range.c_str());
            if (const auto dash = range.find ('-'); dash != std::string::npos)
                t.windowMaxMs = std::atoi (range.c_str() + dash + 1);
            if (t.windowMs < 0 || t.windowMaxMs < t.windowMs)
                return usage();
        }
        else if (arg == "--host-exit-handler-ms" && hasValue)
            t.hostExitHandlerMs = std::max (0, std::atoi (argv[++i]));
        else if (arg == "--reloads" && hasValue)
            t.reloads = std::max (0, std::atoi (argv[++i]));
        else if (arg == "--instances" && hasValue)
            t.instances = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--second-copy" && hasValue)
            t.secondCopy = argv[++i];
        else if (arg == "--release-at-exit" && hasValue)
        {
            t.releaseAtExit = argv[++i];
            if (t.releaseAtExit != "global" && t.releaseAtExit != "after")
                return usage();
        }
        else if (arg == "--exit-on-thread" && hasValue)
            t.exitOnThread = argv[++i];
        else if (arg == "--resize-cycles" && hasValue)
            t.resizeCycles = std::max (0, std::atoi (argv[++i]));
        else if (arg == "--no-fd-memory")
            t.noFdMemory = true;
        else if (arg == "--fd-memory-once")
            t.fdMemoryOnce = true;
        else if (arg == "--xlib-error-handler")
            t.xlibErrorHandler = true;
        else if (arg == "--print-exit-ms")
            t.printExitMs = true;
        else if (arg == "--resize-every-ms" && hasValue)
            t.resizeEveryMs = std::max (0, std::atoi (argv[++i]));
        else if (arg == "--kill-after-ms" && hasValue)
        {
            const std::string range = argv[++i];
            t.killAfterMs = t.killAfterMaxMs = std::atoi (range.c_str());
            if (const auto dash = range.find ('-'); dash != std::string::npos)
                t.killAfterMaxMs = std::atoi (range.c_str() + dash + 1);
            if (t.killAfterMs < 0 || t.killAfterMaxMs < t.killAfterMs)
                return usage();
        }
        else if (arg == "--runs" && hasValue)
            runs = std::atoi (argv[++i]);
        else if (arg == "--jobs" && hasValue)
            jobs = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--seed" && hasValue)
            seed = static_cast<unsigned> (std::strtoul (argv[++i], nullptr, 10));
        else if (arg == "--max-delay-ms" && hasValue)
            maxDelayMs = std::max (0, std::atoi (argv[++i]));
        else
            return usage();
    }
    if (t.module.empty())
        return usage();

    if (runs > 0)
    {
        char self[4096] = {};
        const auto n = readlink ("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return fail ("cannot find this program");
        if (!t.steps.empty() && (!validSteps (t.steps) || t.delayMs < 0))
            return usage();
        return runMany (std::string (self, static_cast<size_t> (n)), t, runs, jobs, seed, maxDelayMs);
    }
    if (!validSteps (t.steps) || t.delayMs < 0)
        return usage();
    return runTeardown (t);
}
