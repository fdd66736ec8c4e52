// Desktop windows under a bare X server (Xvfb without a window manager).
//
// JUCE looks the window-manager atoms up without creating them and then sets and reads
// properties such as WM_PROTOCOLS and WM_STATE on every window it makes; on a server where no
// window manager has ever run those atoms do not exist, and the X server rejects the requests,
// which ends the process.
// Interning the atoms once, before JUCE opens its own connection, gives the tests the server a
// desktop session would have. The connection stays open: a bare server forgets its atoms when
// its last client leaves.

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return;

        void* display = openDisplay (nullptr);
        if (display == nullptr)
            return;

        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            internAtom (display, name, 0); // a round trip: the atom exists when this returns
    }
};

const WindowManagerAtoms atoms;
} // namespace
