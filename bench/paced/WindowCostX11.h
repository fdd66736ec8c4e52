#pragma once

// The X11 side of the window-cost run, kept apart from the framework's headers (Xlib's macros
// clash with them): the display set-up a bare X server needs, the pointer, the X server's own
// CPU time, and a camera that watches what the screen shows in a rectangle.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace WindowX11
{
// Interns the window-manager atoms a bare server has never seen, installs an X error handler
// that only counts, and parks the pointer in the screen's far corner. Call before the framework
// starts. Returns false without a display.
bool prepareDisplay();
void closeDisplay();

// Moves the pointer to a screen position (and keeps it there: nothing else moves it).
void warpPointer (int x, int y);

// The X server's process id (the Xvfb serving $DISPLAY), or -1.
int serverPid();

// CPU time of another process in nanoseconds (all its threads), or -1.
double processCpuNs (int pid);

// Grabs the screen rectangle every few milliseconds on a thread of its own (with its own
// connection) and remembers when the picture last changed. The picture is "stable" once it has
// not changed for a while and is not all black.
class Camera
{
public:
    Camera() = default;
    ~Camera();

    void start (int x, int y, int width, int height, int intervalMs = 10);
    void stop();

    // Milliseconds (on the steady clock, as nowMs gives) of the grab that first showed the
    // current picture; -1 before the first grab.
    double lastChangeMs() const { return lastChange.load(); }
    bool stableFor (double ms, double nowMs) const;
    int grabs() const { return grabCount.load(); }

private:
    void run (int x, int y, int width, int height, int intervalMs);

    std::thread thread;
    std::atomic<bool> stopFlag { false };
    std::atomic<double> lastChange { -1.0 };
    std::atomic<bool> nonBlack { false };
    std::atomic<int> grabCount { 0 };
};

// Milliseconds on the steady clock since the process started (shared by both halves).
double nowMs();
} // namespace WindowX11
