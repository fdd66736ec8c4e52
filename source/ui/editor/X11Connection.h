#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The window's own line to the X server, for the few questions the framework cannot answer: is
// the window really mapped (a host may unmap its plug-in window while every component still says
// it is showing), the host window's size, and the minimum-size hint under LV2.
//
// libX11 is loaded at run time on first use and the display opened once per process; both stay
// for the life of the process. Without the library, a display or one of its functions, every
// query answers "unknown" and the callers fall back to what the framework says.
//
// A host may destroy its window at any moment, so a query can name a window that is already gone.
// Xlib reports that through the process-wide error handler, whose default ends the process. Every
// request here therefore runs inside an error trap that catches the errors of this connection
// (and passes any other connection's error on to the handler that was installed before).
//
// Message thread only.
class X11Connection
{
public:
    // The process-wide connection, loaded and opened on the first call.
    static X11Connection& get();

    bool isOpen() const noexcept { return display != nullptr; }

    // The X window behind a framework window's native handle.
    static unsigned long windowOf (void* nativeHandle) noexcept
    {
        return static_cast<unsigned long> (reinterpret_cast<std::uintptr_t> (nativeHandle));
    }

    // The window's map state (IsUnmapped 0, IsUnviewable 1, IsViewable 2), or nothing when it
    // cannot be asked or the request failed (for example because the window was destroyed).
    std::optional<int> mapState (unsigned long window);

    struct HostWindowSizes
    {
        int width = 0, height = 0;             // the window, device pixels
        int parentWidth = 0, parentHeight = 0; // its parent (the host's window)
    };
    // The window's and its parent's sizes, when the parent exists, is not the root and is viewable.
    std::optional<HostWindowSizes> hostWindowSizes (unsigned long window);

    // Sets the window manager's minimum-size hint of the window; false when it could not be sent.
    bool setMinimumSizeHint (unsigned long window, int minWidth, int minHeight);

    // Whether other windows hide the top-level window, in part or whole: a window above it in the
    // stacking order that overlaps it, or the window not on the screen at all (minimised, on
    // another workspace). A window manager's docks and desktop, menus, tooltips and invisible
    // input windows do not count. Nothing when it cannot be asked.
    std::optional<bool> isCovered (unsigned long window);

    // Raises the top-level window above its siblings. Under a window manager the window sits in a
    // frame and the framework's request to the manager raises it; this serves a server without
    // one. False when it could not be sent.
    bool raise (unsigned long window);

    // Errors of this connection the trap has caught so far (for tests and diagnostics).
    int trappedErrorCount() const noexcept;
    // The connection, as a Display*, for tests that must tell its errors from other connections'.
    void* nativeDisplay() const noexcept { return display; }

    X11Connection (const X11Connection&) = delete;
    X11Connection& operator= (const X11Connection&) = delete;

private:
    X11Connection();

    struct Functions;
    class ErrorTrap;

    const Functions& fn;
    void* display = nullptr;
};
