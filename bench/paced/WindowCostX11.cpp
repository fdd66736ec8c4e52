/*
 * Gives a benchmark the X11 pieces it needs beside the framework. prepareDisplay opens one shared
 * connection, held in a file-local pointer that warpPointer and closeDisplay also use. serverPid
 * finds the Xvfb serving $DISPLAY by reading /proc, and processCpuNs reads that process's CPU
 * clock. Camera grabs the screen on its own thread and its own connection, and publishes through
 * atomics when the picture last changed and whether it was non-black, so readers on other threads
 * take no lock. nowMs counts from a steady-clock point fixed at static initialisation.
 */
#include "WindowCostX11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

namespace WindowX11
{
namespace
{
    // Null until prepareDisplay connects and again after closeDisplay; warpPointer does nothing
    // while it is null.
    Display* display = nullptr;

    // Two copies of the framework live in the process (the host's and the plug-in's); each saves
    // and restores the process-wide X error handler, and either may put back Xlib's default one,
    // which ends the process on the harmless errors embedding produces. This one only counts.
    int countXError (Display*, XErrorEvent*)
    {
        static int errors = 0;
        ++errors;
        return 0;
    }

    // Set during static initialisation, so every nowMs call, from either half of the run, measures
    // from the same zero.
    const auto processStart = std::chrono::steady_clock::now();
} // namespace

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - processStart).count();
}

bool prepareDisplay()
{
    // XInitThreads has to come before any other Xlib call in the process, because Camera opens a
    // second connection on its own thread.
    XInitThreads();
    // Installed before the display check, so the handler is in place for any connection the
    // process opens later.
    XSetErrorHandler (countXError);
    if (std::getenv ("DISPLAY") == nullptr)
        return false;
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    // A server without a window manager has never seen these atoms, and the framework's window
    // code would send it atom 0. The connection stays open: a server that loses its last client
    // resets and forgets its atoms.
    for (auto* name :
         { "WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "_NET_WM_PING",
           "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
           "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
        XInternAtom (display, name, False);

    const auto screen = DefaultScreen (display);
    // One pixel in from the far corner: on a 1920x1080 screen the pointer goes to (1919, 1079),
    // the last on-screen pixel.
    warpPointer (DisplayWidth (display, screen) - 1, DisplayHeight (display, screen) - 1);
    return true;
}

void closeDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
    display = nullptr;
}

void warpPointer (int x, int y)
{
    if (display == nullptr)
        return;
    XWarpPointer (display, None, RootWindow (display, DefaultScreen (display)), 0, 0, 0, 0, x, y);
    // XSync flushes the warp and waits for the server, so the pointer has moved by the time this
    // returns.
    XSync (display, False);
}

int serverPid()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr)
        return -1;
    std::string displayName = name;
    // Cuts the screen number that follows the display number: ":1.0" becomes ":1".
    if (auto dot = displayName.find ('.', displayName.find (':')); dot != std::string::npos)
        displayName.resize (dot);
    // Keeps the text from the colon on, so "host:2" becomes ":2", the form compared against the
    // server's arguments.
    displayName = displayName.substr (displayName.find (':'));

    DIR* proc = opendir ("/proc");
    if (proc == nullptr)
        return -1;
    int found = -1;
    while (auto* entry = readdir (proc))
    {
        // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
        const int pid = std::atoi (entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream cmdline ("/proc/" + std::string (entry->d_name) + "/cmdline", std::ios::binary);
        // cmdline holds the arguments, each ended by a NUL byte; a process that has gone or can't
        // be read gives an empty string and no arguments.
        std::string all ((std::istreambuf_iterator<char> (cmdline)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        // Splits at each NUL: "Xvfb\0:1\0" gives {"Xvfb", ":1"}, and the trailing NUL ends the
        // loop with start at the string's end.
        for (size_t start = 0; start < all.size();)
        {
            const auto end = all.find ('\0', start);
            args.push_back (all.substr (start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // Only a program whose name contains Xvfb and that has at least one argument is
        // considered.
        if (args.size() < 2 || args[0].find ("Xvfb") == std::string::npos)
            continue;
        // If several servers name the display, the one read last from /proc wins.
        for (const auto& a : args)
            if (a == displayName)
                found = pid;
    }
    closedir (proc);
    return found;
}

double processCpuNs (int pid)
{
    clockid_t clock {};
    if (pid <= 0 || clock_getcpuclockid (pid, &clock) != 0)
        return -1.0;
    timespec t {};
    if (clock_gettime (clock, &t) != 0)
        return -1.0;
    // Seconds and nanoseconds combined into one double: 2 s and 500 ns give 2000000500.
    return static_cast<double> (t.tv_sec) * 1.0e9 + static_cast<double> (t.tv_nsec);
}

//==============================================================================
Camera::~Camera() { stop(); }

void Camera::start (int x, int y, int width, int height, int intervalMs)
{
    // Joining any earlier grab thread first means at most one thread runs, and the std::thread
    // that is assigned below is never replacing a joinable one, which would terminate the process.
    stop();
    stopFlag = false;
    // Back to -1 so that stableFor stays false until the new thread's first grab.
    lastChange = -1.0;
    nonBlack = false;
    grabCount = 0;
    thread = std::thread ([=] { run (x, y, width, height, intervalMs); });
}

void Camera::stop()
{
    // run checks stopFlag between grabs and in its 1 ms waits, so join returns within about one
    // grab plus a millisecond.
    stopFlag = true;
    if (thread.joinable())
        thread.join();
}

bool Camera::stableFor (double ms, double now) const
{
    const double changed = lastChange.load();
    // Stable needs a grab, a non-black last picture and enough time since the change: with
    // lastChange 100 and now 250, ms 120 gives true and ms 200 gives false.
    return changed >= 0.0 && nonBlack.load() && now - changed >= ms;
}

void Camera::run (int x, int y, int width, int height, int intervalMs)
{
    // If the thread can't connect it returns at once, and lastChange stays -1.
    Display* own = XOpenDisplay (nullptr);
    if (own == nullptr)
        return;
    const auto root = RootWindow (own, DefaultScreen (own));
    std::uint64_t lastHash = 0;
    bool first = true;

    while (!stopFlag.load())
    {
        const double t = nowMs();
        if (auto* image = XGetImage (own, root, x, y, static_cast<unsigned> (width), static_cast<unsigned> (height),
                                     AllPlanes, ZPixmap))
        {
            // FNV-1a over the picture's bytes; "black" means every pixel's colour bytes are 0.
            std::uint64_t hash = 1469598103934665603ull;
            bool anyLight = false;
            for (int row = 0; row < image->height; ++row)
            {
                // Rows are bytes_per_line apart, which can include padding; only width times
                // bytes-per-pixel bytes of each row are read, so padding never enters the hash.
                const auto* line = reinterpret_cast<const unsigned char*> (image->data) +
                                   static_cast<size_t> (row) * static_cast<size_t> (image->bytes_per_line);
                const size_t bytes =
                    static_cast<size_t> (image->width) * static_cast<size_t> (image->bits_per_pixel / 8);
                for (size_t i = 0; i < bytes; ++i)
                {
                    hash = (hash ^ line[i]) * 1099511628211ull;
                    // Row byte positions 3, 7, 11 and so on, the fourth byte of each 32-bit pixel,
                    // are left out of the non-black test.
                    anyLight = anyLight || ((i & 3) != 3 && line[i] != 0);
                }
            }
            XDestroyImage (image);
            ++grabCount;
            // The first grab always counts as a change, whatever its hash.
            if (first || hash != lastHash)
            {
                lastHash = hash;
                // t was taken before the grab, so lastChange marks when the changed grab started.
                lastChange = t;
                first = false;
            }
            nonBlack = anyLight;
        }
        // The next grab is timed from this one's start: with a 10 ms interval and a 3 ms grab the
        // thread waits about 7 ms, and a grab longer than the interval starts the next one at
        // once.
        const double next = t + intervalMs;
        while (!stopFlag.load() && nowMs() < next)
            usleep (1000);
    }
    XCloseDisplay (own);
}
} // namespace WindowX11
