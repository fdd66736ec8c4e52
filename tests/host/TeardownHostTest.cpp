// A host may terminate, disconnect and release the component and the edit controller in any order,
// at any time after making them; whichever it releases last takes the framework down with it. Each
// case here is a host of its own (t46_teardown_host, on nothing but the VST3 interfaces) in a fresh
// process, which fails when the process crashes, a call fails, or a thread of the plug-in outlives
// both objects. Every order of the two objects' terminate and release, without a disconnect and with
// one first, with and without processing, each right after the component was made (while the
// plug-in is still starting up) and once more later, up to 3 s; and a host that quits with one or
// both objects still alive, as a scanner may. scripts/teardown-stress runs many more, with the
// disconnect anywhere and the delays drawn at random.
//
// A quit runs the module's static destructors while the instances' threads still run; the font
// preparation (the thread that makes the window's typefaces, started with the first instance) must
// be over before the first of them goes. The teardown host fails a process where a static went while
// it still ran, and can hold it until a thread waits for it, so that the quit meets it in the middle
// of its work every time (--hold-font-preparation).
//
// A host may quit with the plug-in's window open too (a DAW closed from its window manager, a crash
// handler, a scanner that opens the editor): then the art store's threads, the framework's message
// thread with the window's timers and repaints, and the wet worker all run, and every one of them
// must have ended before the first static goes, also when the host has an exit handler of its own
// that runs after the module's (and so keeps the process going with the statics gone). The teardown
// host fails a process in which a static went while any thread of the plug-in still ran.
//
// Hosts differ in how they end: one releases its instances from an exit handler or a global
// object's destructor of its own (which the module's statics must still be there for), one loads
// two copies of the plug-in from two folders (each copy stops only its own threads, and the quit
// waits for neither), one has its signals' handlers call exit() (they run on the host's threads,
// and a stop that runs on the plug-in's thread anyway never waits for itself). Every run of the
// teardown host fails when a thread of the plug-in takes one of the host's signals.
//
// The module is never unloaded: after the last release and dlclose it is still mapped, and loading
// it again gives a fresh instance that works, many times over. The window opens with no X request
// that fails, on a display without a window manager and where its images get no shared memory; the
// shared memory its images do get goes with the host, however it ends, killed while it makes its
// windows too; no X error reaches a host that keeps Xlib's default handler on a display whose
// server cannot take the host's shared memory (a remote one, one in another IPC namespace); and a
// host that resizes the windows from its own thread, without a run loop, while the framework's
// message thread paints them, never crashes.

#include "support/DelayedTcpRelay.h"
#include "support/OwnIpcNamespace.h"
#include "support/SharedMemorySegments.h"
#include "support/TempDir.h"
#include "support/XServerOfItsOwn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
struct TeardownCase
{
    const char* steps; // D disconnect, c/C terminate/release the component, e/E the edit controller, X quit
    bool process;
    int laterDelayMs;
};

// Each order with and without a disconnect first; the later delays spread over the cases.
const TeardownCase teardownCases[] = {
    { "cCeE", false, 10 },   { "cCeE", true, 60 },   { "DcCeE", false, 250 },  { "DcCeE", true, 1000 },
    { "ceCE", false, 3000 }, { "ceCE", true, 10 },   { "DceCE", false, 60 },   { "DceCE", true, 250 },
    { "ceEC", false, 1000 }, { "ceEC", true, 3000 }, { "DceEC", false, 10 },   { "DceEC", true, 60 },
    { "ecCE", false, 250 },  { "ecCE", true, 1000 }, { "DecCE", false, 3000 }, { "DecCE", true, 10 },
    { "ecEC", false, 60 },   { "ecEC", true, 250 },  { "DecEC", false, 1000 }, { "DecEC", true, 3000 },
    { "eEcC", false, 10 },   { "eEcC", true, 60 },   { "DeEcC", false, 250 },  { "DeEcC", true, 1000 },
};

// A host that quits with both objects alive, or one of them.
const TeardownCase quitCases[] = {
    { "X", true, 250 },
    { "cCX", true, 10 },
    { "DcCX", false, 1000 },
    { "DeEX", false, 60 },
};

// The case as the test's name shows it.
void PrintTo (const TeardownCase& c, std::ostream* os) { *os << c.steps << (c.process ? " after processing" : ""); }

// What a process of the teardown host ended with, and what it wrote.
struct Outcome
{
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
    std::string output;

    bool ok() const { return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0; }
    bool noIpcNamespace() const
    {
        return ended && WIFEXITED (status) && WEXITSTATUS (status) == own_ipc::kNoIpcNamespace;
    }

    std::string describe() const
    {
        if (!ended)
            return "did not end (killed)";
        if (WIFSIGNALED (status))
            return std::string ("crashed: ") + strsignal (WTERMSIG (status));
        return "exit status " + std::to_string (WEXITSTATUS (status));
    }
};

// Waits for a process of the teardown host to end (killing it at the hang guard), and reads its log.
Outcome waitForHost (pid_t pid, const juce::File& log, std::chrono::minutes hangGuard)
{
    Outcome outcome;
    outcome.pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    int status = 0;
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            outcome.output = log.loadFileAsString().toStdString();
            return outcome;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    outcome.ended = true;
    outcome.status = status;
    outcome.output = log.loadFileAsString().toStdString();
    return outcome;
}

// The teardown host's command line: the program, the module, then these arguments; with a prefix,
// the host runs under that program (its path and arguments).
std::vector<std::string> hostCommand (std::vector<std::string> args, const std::vector<std::string>& prefix)
{
    args.insert (args.begin(), { T46_TEARDOWN_HOST, "--module", T46_VST3_MODULE });
    args.insert (args.begin(), prefix.begin(), prefix.end());
    return args;
}

std::vector<char*> argumentVector (std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    return argv;
}

// Runs the teardown host with these arguments after the module's, its output going to the log.
Outcome runHost (std::vector<std::string> args, const juce::File& log, std::chrono::minutes hangGuard,
                 const std::vector<std::string>& prefix = {})
{
    args = hostCommand (std::move (args), prefix);
    auto argv = argumentVector (args);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&files, 1, 2);

    pid_t pid = -1;
    const int spawned = posix_spawn (&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&files);
    if (spawned != 0)
    {
        Outcome outcome;
        outcome.output = "could not start " + args[0];
        return outcome;
    }
    return waitForHost (pid, log, hangGuard);
}

// Runs the teardown host (under the prefix program, if any) in an IPC namespace of its own; with
// maxSegmentBytes, no shared memory segment there may be larger (each IPC namespace has its own
// kernel.shmmax). Ends with own_ipc::kNoIpcNamespace, saying why in the log, where the machine
// refuses either.
Outcome runHostInItsOwnIpcNamespace (std::vector<std::string> args, const juce::File& log,
                                     std::chrono::minutes hangGuard, const std::vector<std::string>& prefix = {},
                                     std::optional<size_t> maxSegmentBytes = {})
{
    args = hostCommand (std::move (args), prefix);
    auto argv = argumentVector (args);
    const auto logPath = log.getFullPathName().toStdString();
    const auto limit = maxSegmentBytes ? std::to_string (*maxSegmentBytes) : std::string();
    const own_ipc::Ids ids;

    const pid_t pid = fork();
    if (pid == 0)
    {
        // System calls alone from here on.
        const int out = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2 (out, 1) < 0 || dup2 (out, 2) < 0)
            _exit (127);
        own_ipc::enterOrEnd (ids);
        if (!limit.empty() && !own_ipc::writeKernelFile ("/proc/sys/kernel/shmmax", limit))
        {
            const char why[] = "kernel.shmmax of the IPC namespace cannot be set\n";
            [[maybe_unused]] const auto written = ::write (2, why, sizeof why - 1);
            _exit (own_ipc::kNoIpcNamespace);
        }
        execve (argv[0], argv.data(), environ);
        _exit (127);
    }
    if (pid < 0)
    {
        Outcome outcome;
        outcome.output = "could not fork";
        return outcome;
    }
    return waitForHost (pid, log, hangGuard);
}

// An environment variable set for the hosts a test starts, and put back after it.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const std::string& value) : name (variableName)
    {
        if (const char* old = getenv (name))
            before = old;
        hadOne = getenv (name) != nullptr;
        setenv (name, value.c_str(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadOne)
            setenv (name, before.c_str(), 1);
        else
            unsetenv (name);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::string before;
    bool hadOne = false;
};

// The sanitizers' options for hosts that quit with instances alive, or open the window from their
// own thread. A host that quits never releases its instances, so a leak checker at its exit
// reports them: the leak checker is off for it, and the address sanitizer still fails the host on
// any use of memory that a static's destructor freed while a thread of the plug-in ran. A host
// that offers no run loop opens and closes the window on its own thread while the framework's
// message thread runs, and the framework's VST3 client adds the window to the desktop and removes
// it there without its message-thread lock: the thread sanitizer's reports with one side in those
// two calls are the framework's (tests/sanitizers/tsan-window-from-host-thread.supp), every other
// report fails the host.
//
// A host whose signal handler calls exit() runs the exit handlers inside that handler, which is no
// place for them (they free memory and take locks): that is the host's own choice, and the thread
// sanitizer's report of calls unsafe in a signal handler is left out for it.
class HostSanitizerOptions
{
public:
    explicit HostSanitizerOptions ([[maybe_unused]] bool quitsWithInstancesAlive,
                                   [[maybe_unused]] bool endsFromASignalHandler = false)
    {
#if defined(__SANITIZE_ADDRESS__)
        if (quitsWithInstancesAlive)
        {
            const char* options = getenv ("ASAN_OPTIONS");
            environment = std::make_unique<ScopedEnvironment> (
                "ASAN_OPTIONS", std::string (options != nullptr && *options != 0 ? options + std::string (":") : "") +
                                    "detect_leaks=0");
        }
#elif defined(__SANITIZE_THREAD__)
        environment = std::make_unique<ScopedEnvironment> (
            "TSAN_OPTIONS",
            std::string ("halt_on_error=1:second_deadlock_stack=1:suppressions=" T46_TSAN_WINDOW_SUPPRESSIONS) +
                (endsFromASignalHandler ? ":report_signal_unsafe=0" : ""));
#endif
    }

private:
    [[maybe_unused]] std::unique_ptr<ScopedEnvironment> environment;
};

std::vector<std::string> teardownArguments (const TeardownCase& c, int delayMs)
{
    std::vector<std::string> args { "--steps", c.steps, "--delay-ms", std::to_string (delayMs) };
    if (c.process)
        args.push_back ("--process");
    return args;
}

// The teardown itself takes a few seconds at most; the deadline is for a hang, on a machine busy
// on every core and under a sanitizer.
Outcome runTeardownHost (const TeardownCase& c, int delayMs, const juce::File& log)
{
    return runHost (teardownArguments (c, delayMs), log, std::chrono::minutes (5));
}

void expectEveryTeardownEndsWell (const TeardownCase& c)
{
    TempDir temp;
    for (const int delayMs : { 0, c.laterDelayMs })
    {
        const auto outcome = runTeardownHost (c, delayMs, temp / "teardown.log");
        EXPECT_TRUE (outcome.ok()) << "steps " << c.steps << (c.process ? " after processing" : "") << ", " << delayMs
                                   << " ms after the component was made: " << outcome.describe() << "\n"
                                   << outcome.output;
    }
}

class RawHostTeardown : public testing::TestWithParam<TeardownCase>
{
};

class RawHostQuit : public testing::TestWithParam<TeardownCase>
{
};
} // namespace

TEST_P (RawHostTeardown, NoThreadOutlivesTheFrameworkAndNothingCrashes) { expectEveryTeardownEndsWell (GetParam()); }

// The instances a quitting host leaves behind are never released, so the framework never shuts down:
// its own timer thread still runs while the process's statics go, and a leak checker reports the
// instances. Only the outcome counts here (the process ends without a crash), which a sanitizer
// tree cannot judge: there the case is skipped.
TEST_P (RawHostQuit, TheProcessEndsWithoutACrash)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a host that quits with instances alive leaks them and leaves the framework running";
#endif
    expectEveryTeardownEndsWell (GetParam());
}

// The font preparation held until a thread waits for it, so that the quit meets it in the middle of
// its work: each quit, right after the component was made and once more later.
TEST_P (RawHostQuit, TheFontPreparationEndsBeforeAnyStaticGoes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a host that quits with instances alive leaks them and leaves the framework running";
#endif
    const auto& c = GetParam();
    TempDir temp;
    for (const int delayMs : { 0, c.laterDelayMs })
    {
        auto args = teardownArguments (c, delayMs);
        args.push_back ("--hold-font-preparation");
        const auto outcome = runHost (args, temp / "teardown.log", std::chrono::minutes (5));
        EXPECT_TRUE (outcome.ok()) << "steps " << c.steps << (c.process ? " after processing" : "") << ", " << delayMs
                                   << " ms after the component was made, the font preparation held: "
                                   << outcome.describe() << "\n"
                                   << outcome.output;
    }
}

// A quit right after making and processing, as a scanner that tries the plug-in does, many times and
// several at a time: when the font preparation is still at work, it meets the statics going now and
// then, more often on a busy machine.
TEST (RawHostQuitRepeated, QuitsRightAfterProcessingNeitherCrashNorOutliveAStatic)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a host that quits with instances alive leaks them and leaves the framework running";
#endif
    TempDir temp;
    const auto outcome = runHost ({ "--runs", "200", "--jobs", "4", "--steps", "cCX", "--delay-ms", "0", "--process" },
                                  temp / "teardown.log", std::chrono::minutes (30));
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

// A host that quits with the window open, 60 to 300 ms after opening it (drawn for each process),
// right after processing, 4 processes at a time: the window's art is still being decoded and
// composed, its first paints and the instance's timers run, and the wet worker waits for work. With
// both objects alive, or the component released first; with and without an exit handler of the
// host's own registered before the module was loaded, which runs after all of the module's and
// keeps the process going for 50 ms with its statics gone.
struct WindowQuitCase
{
    const char* steps;
    bool hostExitHandler;
};

const WindowQuitCase windowQuitCases[] = {
    { "WX", false },
    { "WX", true },
    { "cCWX", false },
    { "cCWX", true },
};

void PrintTo (const WindowQuitCase& c, std::ostream* os)
{
    *os << c.steps << (c.hostExitHandler ? " with a host exit handler after the module's" : "");
}

class RawHostWindowQuit : public testing::TestWithParam<WindowQuitCase>
{
};

TEST_P (RawHostWindowQuit, EveryThreadOfThePluginEndsBeforeAnyStaticGoes)
{
    const auto& c = GetParam();
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (true);
    std::vector<std::string> args { "--runs",     "50", "--jobs",      "4",      "--steps",  c.steps,
                                    "--delay-ms", "0",  "--window-ms", "60-300", "--process" };
    if (c.hostExitHandler)
        args.insert (args.end(), { "--host-exit-handler-ms", "50" });
    const auto outcome = runHost (args, temp / "teardown.log", std::chrono::minutes (30));
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

// After the last release, ModuleExit and dlclose the module is still mapped (the teardown host fails
// otherwise), and each load after that makes a fresh instance that processes, opens its window (or
// not) and goes again with every thread it started.
TEST (RawHostUnload, TheModuleStaysLoadedAndEveryLoadAfterwardsWorks)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (false);
    for (const char* steps : { "cCeE", "WwcCeE" })
    {
        const auto outcome =
            runHost ({ "--steps", steps, "--delay-ms", "0", "--window-ms", "100", "--process", "--reloads", "20" },
                     temp / "teardown.log", std::chrono::minutes (10));
        EXPECT_TRUE (outcome.ok()) << "steps " << steps << ": " << outcome.describe() << "\n" << outcome.output;
    }
}

// On an X server of its own, started for this case, on which no window manager ever ran and no other
// client made the atoms a window manager makes: the window opens, stays open half a second (its
// first paints, its poll asking whether it is shown) and closes, and no X request of the plug-in
// fails. The teardown host ends at the first that does, as Xlib's default error handler ends a host.
TEST (RawHostWindow, NoXRequestFailsOnADisplayWithoutAWindowManager)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (false);
    const auto outcome = runHost (
        { "--steps", "WwcCeE", "--delay-ms", "0", "--window-ms", "500", "--window-until-drawn", "--process" },
        temp / "teardown.log", std::chrono::minutes (5), { "/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x800x24" });
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

// Where the window's images get no shared memory although the framework's start-up check got some
// (the machine has run out of segments, or allows none that large), the window draws without it,
// and no X request fails. Played in an IPC namespace of the host's own, with an X server of its
// own in it, in which no segment may be larger than that check's image (50 x 50 pixels of 4 bytes),
// far smaller than the image the window first draws in; the images get no memory handed to the
// server by descriptor, so they take System V segments' way.
TEST (RawHostWindow, NoXRequestFailsWhenTheWindowsImagesGetNoSharedMemory)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (false);
    const auto outcome =
        runHostInItsOwnIpcNamespace ({ "--steps", "WwcCeE", "--delay-ms", "0", "--window-ms", "500",
                                       "--window-until-drawn", "--process", "--no-fd-memory" },
                                     temp / "teardown.log", std::chrono::minutes (5),
                                     { "/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x800x24" }, 50 * 50 * 4);
    if (outcome.noIpcNamespace())
        GTEST_SKIP() << "this machine gives a process no IPC namespace of its own: " << outcome.output;
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

// The window on displays whose X server cannot take the host's shared memory, or takes only some of
// it: a server in an IPC namespace of its own (as a remote server is, and a container's may be)
// reached over TCP, directly and through a relay that delays each way (ssh -X and any network
// link; its errors come in long after a flush), and over its socket (memory handed over by
// descriptor still serves); a server without MIT-SHM; a host whose memfd_create is refused; a host
// in an IPC namespace of its own, with descriptors, without, and with them for the framework's
// start-up check only (a host that has run out of descriptors by the time the window draws, whose
// images then try System V segments the server never sees). The host keeps Xlib's default error
// handler, which ends it at the first failed request of the plug-in's, as it ends a GTK2 host;
// the window opens, draws (the host waits until the server shows it), is resized from the host's
// thread and closes, and the host must end with status 0.
namespace
{
enum class Link
{
    socket,
    tcp,
    delayedTcp,
};

struct DisplayCase
{
    const char* name;
    bool serverInItsOwnIpcNamespace;
    bool serverWithoutSharedMemory;
    Link link;
    bool hostInItsOwnIpcNamespace;
    const char* fdMemory; // the teardown host's option for memory handed over by descriptor, if any
};

const DisplayCase displayCases[] = {
    { "ServerInItsOwnIpcNamespaceOverTcp", true, false, Link::tcp, false, nullptr },
    { "ServerInItsOwnIpcNamespaceBehindADelay", true, false, Link::delayedTcp, false, nullptr },
    { "ServerInItsOwnIpcNamespaceOverItsSocket", true, false, Link::socket, false, nullptr },
    { "ServerWithoutMitShm", false, true, Link::socket, false, nullptr },
    { "HostWithoutMemfd", false, false, Link::socket, false, "--no-fd-memory" },
    { "HostInItsOwnIpcNamespace", false, false, Link::socket, true, nullptr },
    { "HostInItsOwnIpcNamespaceWithoutMemfd", false, false, Link::socket, true, "--no-fd-memory" },
    { "HostInItsOwnIpcNamespaceOutOfDescriptorsAfterTheCheck", false, false, Link::socket, true, "--fd-memory-once" },
};

void PrintTo (const DisplayCase& c, std::ostream* os) { *os << c.name; }

// Each way of the delayed link: about what a link across a city or a busy Wi-Fi adds.
constexpr auto kLinkDelay = std::chrono::milliseconds (15);
// The relay's display numbers: above those xvfb-run and -displayfd try first.
constexpr int kRelayFirstPort = 6000 + 400, kRelayLastPort = 6000 + 999;

class RawHostWindowDisplays : public testing::TestWithParam<DisplayCase>
{
};
} // namespace

TEST_P (RawHostWindowDisplays, NoXErrorReachesTheHostAndTheWindowDraws)
{
    const auto& c = GetParam();
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (false);
    XServerOfItsOwn server ({ c.serverInItsOwnIpcNamespace, c.link != Link::socket, c.serverWithoutSharedMemory },
                            temp.path());
    if (server.state() == XServerOfItsOwn::State::noIpcNamespace)
        GTEST_SKIP() << "this machine gives a process no IPC namespace of its own: " << server.problem();
    ASSERT_EQ (server.state(), XServerOfItsOwn::State::running) << server.problem();

    auto display = c.link == Link::socket ? server.unixDisplay() : server.tcpDisplay();
    std::unique_ptr<DelayedTcpRelay> relay;
    if (c.link == Link::delayedTcp)
    {
        relay = std::make_unique<DelayedTcpRelay> (server.tcpPort(), kLinkDelay, kRelayFirstPort, kRelayLastPort);
        ASSERT_NE (relay->port(), 0) << "no free port for the relay";
        display = "127.0.0.1:" + std::to_string (relay->port() - 6000);
    }
    const ScopedEnvironment displayName ("DISPLAY", display), authority ("XAUTHORITY", server.authorityFile());

    // Each resize costs the delayed link about a second (the framework's round trips), and an
    // instrumented window about half a second.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const char* resizes = "2";
#else
    const char* resizes = "8";
#endif
    std::vector<std::string> args { "--steps",         "WwcCeE", "--delay-ms",           "0",
                                    "--window-ms",     "300",    "--window-until-drawn", "--process",
                                    "--resize-cycles", resizes,  "--xlib-error-handler" };
    if (c.fdMemory != nullptr)
        args.push_back (c.fdMemory);
    const auto log = temp / "teardown.log";
    const auto outcome = c.hostInItsOwnIpcNamespace ? runHostInItsOwnIpcNamespace (args, log, std::chrono::minutes (5))
                                                    : runHost (args, log, std::chrono::minutes (5));
    if (c.hostInItsOwnIpcNamespace && outcome.noIpcNamespace())
        GTEST_SKIP() << "this machine gives a process no IPC namespace of its own: " << outcome.output;
    EXPECT_TRUE (outcome.ok()) << c.name << " on " << display << ": " << outcome.describe() << "\n" << outcome.output;
}

// The window's images are shared memory segments, which the X server attaches too. The kernel keeps
// a segment until it has been marked for removal and the last process has let go of it, reboots
// aside, and a machine has only so many (4,096 by default): a host that quits with the window open,
// as one that crashes, leaves none of them behind once it has ended and the server has let go. It
// quits as soon as the plug-in has drawn in the window, its images still there.
TEST (RawHostWindow, NoSharedMemoryOutlivesAHostThatQuitsWithTheWindowOpen)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (true);
    const auto outcome =
        runHost ({ "--steps", "WX", "--delay-ms", "0", "--window-ms", "0", "--window-until-drawn", "--process" },
                 temp / "teardown.log", std::chrono::minutes (5));
    ASSERT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
    const auto left = shm_segments::leftBy ({ outcome.pid }, std::chrono::seconds (30));
    // Not left on the machine for good when this fails.
    for (const auto id : left)
        shmctl (static_cast<int> (id), IPC_RMID, nullptr);
    EXPECT_TRUE (left.empty()) << left.size() << " shared memory segments of the host outlived it";
}

// Many quits (the window open 60 to 300 ms after opening it, or none, right after processing), 4
// processes at a time, each releasing what is alive from the host's own exit handler: a global
// object's destructor (registered before the module was loaded, so run after every exit handler of
// the module) or an exit handler registered once the module was loaded (before the statics the
// instance makes, so run after theirs). The release runs the framework's shutdown, the window's
// destruction and the instance's, all on the module's statics.
struct ReleaseAtExitCase
{
    const char* steps;
    const char* releasedFrom; // "global" or "after"
};

const ReleaseAtExitCase releaseAtExitCases[] = {
    { "X", "global" },
    { "WX", "global" },
    { "X", "after" },
    { "WX", "after" },
};

void PrintTo (const ReleaseAtExitCase& c, std::ostream* os) { *os << c.steps << ", released from " << c.releasedFrom; }

class RawHostReleaseAtExit : public testing::TestWithParam<ReleaseAtExitCase>
{
};

TEST_P (RawHostReleaseAtExit, NothingCrashes)
{
    const auto& c = GetParam();
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (true);
    const auto outcome = runHost ({ "--runs", "50", "--jobs", "4", "--steps", c.steps, "--delay-ms", "0", "--window-ms",
                                    "60-300", "--process", "--release-at-exit", c.releasedFrom },
                                  temp / "teardown.log", std::chrono::minutes (30));
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

// A second copy of the bundle, in a folder of its own (a host that finds one installed for the user
// and one for the system), loaded beside the first with an instance and a window of each: each
// copy's exit handlers stop only that copy's threads (the teardown host knows which copy started
// each thread, and fails a quit where a copy's static went while its own threads ran), the threads
// of the same names that the other copy runs are not waited for (an exit that takes seconds fails),
// and a teardown of both releases every thread of both.
TEST (RawHostTwoCopies, EachCopyStopsOnlyItsOwnThreads)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (true);
    const std::filesystem::path module (T46_VST3_MODULE);
    const auto bundle = module.parent_path().parent_path().parent_path();
    const auto copy =
        std::filesystem::path (temp.path().getFullPathName().toStdString()) / "second" / bundle.filename();
    std::filesystem::create_directories (copy.parent_path());
    std::filesystem::copy (bundle, copy, std::filesystem::copy_options::recursive);
    const auto secondModule =
        (copy / module.parent_path().parent_path().filename() / module.parent_path().filename() / module.filename())
            .string();
    ASSERT_TRUE (std::filesystem::exists (secondModule));

    for (const char* steps : { "WX", "X", "WwcCeE" })
    {
        const auto outcome = runHost ({ "--runs", "8", "--jobs", "4", "--steps", steps, "--delay-ms", "0",
                                        "--window-ms", "60-300", "--process", "--second-copy", secondModule },
                                      temp / "teardown.log", std::chrono::minutes (20));
        EXPECT_TRUE (outcome.ok()) << "steps " << steps << ": " << outcome.describe() << "\n" << outcome.output;
    }
}

// The end of the process from a handler of a signal the plug-in's threads do not block (a real-time
// one, sent to one thread), which calls exit() there: the stop then runs on that thread of the
// plug-in, stops every other one and never waits for its own. With the window open and drawn,
// right after processing, a few times each, once the thread waits for work (the host looks until
// it sleeps and its processor time stands still, so a signal never lands mid-decode). (A handler
// that ends the process on a thread in the middle of its work, holding a lock the end needs, is
// the host's own risk: the message thread, busy with the window's timers and paints, is one such.)
class RawHostSignals : public testing::TestWithParam<const char*>
{
};

TEST_P (RawHostSignals, AnExitOnAThreadOfThePluginEndsTheProcess)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (true, true);
    for (int run = 0; run < 3; ++run)
    {
        const auto outcome = runHost ({ "--steps", "WX", "--delay-ms", "0", "--window-ms", "300",
                                        "--window-until-drawn", "--process", "--exit-on-thread", GetParam() },
                                      temp / "teardown.log", std::chrono::minutes (5));
        EXPECT_TRUE (outcome.ok()) << "on \"" << GetParam() << "\": " << outcome.describe() << "\n" << outcome.output;
    }
}

// Every thread of the plug-in (its own and the framework's) blocks the host's asynchronous signals
// from its first instruction: the teardown host checks every thread started since the module was
// loaded after processing, with the window open and before it quits, and fails a run where one
// takes any of them.
TEST (RawHostSignalMasks, NoThreadOfThePluginTakesTheHostsSignals)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (true);
    const auto outcome = runHost ({ "--steps", "WX", "--delay-ms", "0", "--window-ms", "300", "--window-until-drawn",
                                    "--process", "--instances", "2" },
                                  temp / "teardown.log", std::chrono::minutes (5));
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

// Hosts killed (SIGKILL, SIGTERM, SIGINT in turn) at a drawn moment while they make four windows,
// 4 at a time: once they have ended and the server has let go, none of their segments is left.
// Besides, every teardown host that opens a window fails at once when the X server attaches a
// segment of its window's images that it has not marked for removal (a host killed meanwhile
// would leave it behind).
TEST (RawHostWindow, NoSharedMemoryOutlivesAHostKilledWhileMakingItsWindows)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (true);
    const auto outcome = runHost ({ "--runs", "200", "--jobs", "4", "--kill-after-ms", "100-1500", "--steps", "WX",
                                    "--delay-ms", "0", "--window-ms", "1500", "--instances", "4" },
                                  temp / "teardown.log", std::chrono::minutes (30));
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

// A host that offers no run loop resizes three windows from its own thread, 300 times each 2 ms
// apart (down to 60 % and up again, a step at a time), while the framework's message thread paints
// them and runs their timers; then closes them and releases everything. 16 hosts, 4 at a time.
// Instrumented, one resize of the three windows takes about 1.5 s (every component laid out and
// painted again): there 4 hosts resize 10 times each, which the thread sanitizer watches.
TEST (RawHostWindow, ResizingFromTheHostsThreadWithoutARunLoopNeverCrashes)
{
    TempDir temp;
    const HostSanitizerOptions sanitizerOptions (false);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const char *hosts = "4", *cycles = "10";
#else
    const char *hosts = "16", *cycles = "300";
#endif
    const auto outcome =
        runHost ({ "--runs", hosts, "--jobs", "4", "--steps", "WwcCeE", "--delay-ms", "0", "--window-ms", "100",
                   "--process", "--instances", "3", "--resize-cycles", cycles, "--resize-every-ms", "2" },
                 temp / "teardown.log", std::chrono::minutes (30));
    EXPECT_TRUE (outcome.ok()) << outcome.describe() << "\n" << outcome.output;
}

INSTANTIATE_TEST_SUITE_P (EveryOrder, RawHostTeardown, testing::ValuesIn (teardownCases),
                          [] (const testing::TestParamInfo<TeardownCase>& tested)
                          { return std::string (tested.param.steps) + (tested.param.process ? "_processed" : ""); });

INSTANTIATE_TEST_SUITE_P (WithInstancesAlive, RawHostQuit, testing::ValuesIn (quitCases),
                          [] (const testing::TestParamInfo<TeardownCase>& tested)
                          { return std::string (tested.param.steps) + (tested.param.process ? "_processed" : ""); });

INSTANTIATE_TEST_SUITE_P (WithTheWindowOpen, RawHostWindowQuit, testing::ValuesIn (windowQuitCases),
                          [] (const testing::TestParamInfo<WindowQuitCase>& tested) {
                              return std::string (tested.param.steps) +
                                     (tested.param.hostExitHandler ? "_hostExitHandlerAfter" : "");
                          });

INSTANTIATE_TEST_SUITE_P (OnEveryKindOfDisplay, RawHostWindowDisplays, testing::ValuesIn (displayCases),
                          [] (const testing::TestParamInfo<DisplayCase>& tested) { return tested.param.name; });

INSTANTIATE_TEST_SUITE_P (FromTheHostsOwnExitHandler, RawHostReleaseAtExit, testing::ValuesIn (releaseAtExitCases),
                          [] (const testing::TestParamInfo<ReleaseAtExitCase>& tested)
                          { return std::string (tested.param.steps) + "_" + tested.param.releasedFrom; });

INSTANTIATE_TEST_SUITE_P (OnTheThread, RawHostSignals, testing::Values ("T46 Art", "T46 Wet Worker", "JUCE Timer"),
                          [] (const testing::TestParamInfo<const char*>& tested)
                          {
                              std::string name;
                              for (const char* c = tested.param; *c != 0; ++c)
                                  if (std::isalnum (static_cast<unsigned char> (*c)))
                                      name += *c;
                              return name;
                          });
