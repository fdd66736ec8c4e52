#include "X11Connection.h"

#include <atomic>
#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
using XOpenDisplayFn = Display* (*)(const char*);
using XFlushFn = int (*) (Display*);
using XSyncFn = int (*) (Display*, int);
using XSetWMNormalHintsFn = void (*) (Display*, Window, XSizeHints*);
using XGetWindowAttributesFn = int (*) (Display*, Window, XWindowAttributes*);
using XQueryTreeFn = int (*) (Display*, Window, Window*, Window*, Window**, unsigned int*);
using XFreeFn = int (*) (void*);
using XSetErrorHandlerFn = XErrorHandler (*) (XErrorHandler);
using XInternAtomFn = Atom (*) (Display*, const char*, int);
using XGetWindowPropertyFn = int (*) (Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                                      unsigned long*, unsigned char**);
using XRaiseWindowFn = int (*) (Display*, Window);

constexpr int kIsViewable = 2;
constexpr long kMinSizeFlag = 16; // PMinSize

std::atomic<int> trappedErrors { 0 };
Display* trappedDisplay = nullptr;
XErrorHandler handlerBeforeTrap = nullptr;

int trapHandler (Display* d, XErrorEvent* event)
{
    if (d == trappedDisplay)
    {
        ++trappedErrors;
        return 0;
    }
    // Another connection's error is not ours to swallow.
    return handlerBeforeTrap != nullptr ? handlerBeforeTrap (d, event) : 0;
}
} // namespace

struct X11Connection::Functions
{
    XOpenDisplayFn openDisplay = nullptr;
    XFlushFn flush = nullptr;
    XSyncFn sync = nullptr;
    XSetWMNormalHintsFn setNormalHints = nullptr;
    XGetWindowAttributesFn getWindowAttributes = nullptr;
    XQueryTreeFn queryTree = nullptr;
    XFreeFn free = nullptr;
    XSetErrorHandlerFn setErrorHandler = nullptr;
    XInternAtomFn internAtom = nullptr;
    XGetWindowPropertyFn getWindowProperty = nullptr;
    XRaiseWindowFn raiseWindow = nullptr;

    Functions()
    {
        // Never closed: the functions and the connection serve every window of the process.
        void* library = dlopen ("libX11.so.6", RTLD_LAZY);
        if (library == nullptr)
            return;

        const auto find = [library] (auto& target, const char* name)
        { target = reinterpret_cast<std::remove_reference_t<decltype (target)>> (dlsym (library, name)); };
        find (openDisplay, "XOpenDisplay");
        find (flush, "XFlush");
        find (sync, "XSync");
        find (setNormalHints, "XSetWMNormalHints");
        find (getWindowAttributes, "XGetWindowAttributes");
        find (queryTree, "XQueryTree");
        find (free, "XFree");
        find (setErrorHandler, "XSetErrorHandler");
        find (internAtom, "XInternAtom");
        find (getWindowProperty, "XGetWindowProperty");
        find (raiseWindow, "XRaiseWindow");
    }

    static const Functions& get()
    {
        static const Functions instance;
        return instance;
    }
};

// Catches the errors of this connection while it lives; the requests made inside it are flushed
// and answered before it ends, so an error cannot arrive after the previous handler is back.
class X11Connection::ErrorTrap
{
public:
    ErrorTrap (const Functions& f, Display* d) : fn (f), display (d)
    {
        trappedDisplay = display;
        errorsBefore = trappedErrors.load();
        handlerBeforeTrap = fn.setErrorHandler (trapHandler);
    }

    ~ErrorTrap()
    {
        if (!synced)
            fn.sync (display, False);
        fn.setErrorHandler (handlerBeforeTrap);
        handlerBeforeTrap = nullptr;
        trappedDisplay = nullptr;
    }

    // Waits for the server to answer everything sent so far; true when any of it failed.
    bool failed()
    {
        fn.sync (display, False);
        synced = true;
        return trappedErrors.load() != errorsBefore;
    }

    // The same after a call that has just waited for the server's reply: everything sent before
    // it is answered already, so seeing its errors needs no second round trip. (The window's poll
    // asks for the map state every tick.)
    bool failedBeforeReply()
    {
        synced = true;
        return trappedErrors.load() != errorsBefore;
    }

private:
    const Functions& fn;
    Display* display;
    int errorsBefore = 0;
    bool synced = false;
};

X11Connection& X11Connection::get()
{
    static X11Connection instance;
    return instance;
}

X11Connection::X11Connection() : fn (Functions::get())
{
    // Without the error trap's two functions a destroyed window could end the process, so the
    // connection is opened only when they are there too.
    if (fn.openDisplay != nullptr && fn.flush != nullptr && fn.setNormalHints != nullptr && fn.sync != nullptr &&
        fn.setErrorHandler != nullptr)
        display = fn.openDisplay (nullptr);
}

int X11Connection::trappedErrorCount() const noexcept { return trappedErrors.load(); }

std::optional<int> X11Connection::mapState (unsigned long window)
{
    if (display == nullptr || fn.getWindowAttributes == nullptr || window == 0)
        return std::nullopt;

    auto* d = static_cast<Display*> (display);
    XWindowAttributes attributes {};
    ErrorTrap trap (fn, d);

    if (fn.getWindowAttributes (d, static_cast<Window> (window), &attributes) == 0 || trap.failedBeforeReply())
        return std::nullopt;

    return attributes.map_state;
}

std::optional<X11Connection::HostWindowSizes> X11Connection::hostWindowSizes (unsigned long window)
{
    if (display == nullptr || fn.queryTree == nullptr || fn.free == nullptr || fn.getWindowAttributes == nullptr ||
        window == 0)
        return std::nullopt;

    auto* d = static_cast<Display*> (display);
    ErrorTrap trap (fn, d);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;

    if (fn.queryTree (d, static_cast<Window> (window), &root, &parent, &children, &childCount) == 0)
        return std::nullopt;
    if (children != nullptr)
        fn.free (children);
    if (parent == 0 || parent == root)
        return std::nullopt;

    XWindowAttributes own {}, host {};
    if (fn.getWindowAttributes (d, static_cast<Window> (window), &own) == 0 ||
        fn.getWindowAttributes (d, parent, &host) == 0 || trap.failed() || host.map_state != kIsViewable)
        return std::nullopt;

    return HostWindowSizes { own.width, own.height, host.width, host.height };
}

bool X11Connection::setMinimumSizeHint (unsigned long window, int minWidth, int minHeight)
{
    if (display == nullptr || window == 0)
        return false;

    auto* d = static_cast<Display*> (display);
    ErrorTrap trap (fn, d);

    XSizeHints hints {};
    hints.flags = kMinSizeFlag;
    hints.min_width = minWidth;
    hints.min_height = minHeight;
    fn.setNormalHints (d, static_cast<Window> (window), &hints);
    fn.flush (d);
    return !trap.failed();
}

namespace
{
// A window manager's own windows that stay above the others by design (docks, the desktop,
// notifications): under a manager the type sits on the client inside the frame, so the frame's
// children are looked at too.
bool isManagersOwnWindow (Display* d, Window w, XGetWindowPropertyFn getProperty, XQueryTreeFn queryTree,
                          XFreeFn freeFn, XInternAtomFn internAtom, int depth = 0)
{
    const Atom typeAtom = internAtom (d, "_NET_WM_WINDOW_TYPE", True);
    if (typeAtom == None)
        return false;

    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool managers = false;
    if (getProperty (d, w, typeAtom, 0, 16, False, XA_ATOM, &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32)
    {
        const auto* types = reinterpret_cast<const unsigned long*> (data);
        for (unsigned long i = 0; i < count && !managers; ++i)
            for (const char* name :
                 { "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NOTIFICATION" })
                if (types[i] == internAtom (d, name, True))
                    managers = true;
    }
    if (data != nullptr)
        freeFn (data);
    if (managers || depth >= 1)
        return managers;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (queryTree (d, w, &root, &parent, &children, &childCount) == 0)
        return false;
    for (unsigned int i = 0; i < childCount && !managers; ++i)
        managers = isManagersOwnWindow (d, children[i], getProperty, queryTree, freeFn, internAtom, depth + 1);
    if (children != nullptr)
        freeFn (children);
    return managers;
}
} // namespace

std::optional<bool> X11Connection::isCovered (unsigned long window)
{
    if (display == nullptr || fn.queryTree == nullptr || fn.free == nullptr || fn.getWindowAttributes == nullptr ||
        fn.internAtom == nullptr || fn.getWindowProperty == nullptr || window == 0)
        return std::nullopt;

    auto* d = static_cast<Display*> (display);
    ErrorTrap trap (fn, d);

    // The root's child that holds the window: its frame under a window manager, else itself.
    constexpr int kMaxDepth = 16;
    Window root = 0, top = static_cast<Window> (window);
    for (int depth = 0; depth < kMaxDepth; ++depth)
    {
        Window parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (fn.queryTree (d, top, &root, &parent, &children, &childCount) == 0)
            return std::nullopt;
        if (children != nullptr)
            fn.free (children);
        if (parent == 0 || parent == root)
            break;
        top = parent;
    }

    XWindowAttributes own {};
    if (fn.getWindowAttributes (d, top, &own) == 0 || trap.failed())
        return std::nullopt;
    if (own.map_state != kIsViewable)
        return true;

    const auto overlaps = [&own] (const XWindowAttributes& a)
    {
        return a.x < own.x + own.width + 2 * own.border_width && own.x < a.x + a.width + 2 * a.border_width &&
               a.y < own.y + own.height + 2 * own.border_width && own.y < a.y + a.height + 2 * a.border_width;
    };

    // The root's children come bottom to top: only those after the window's own can cover it.
    Window unusedRoot = 0, unusedParent = 0;
    Window* siblings = nullptr;
    unsigned int count = 0;
    if (fn.queryTree (d, root, &unusedRoot, &unusedParent, &siblings, &count) == 0)
        return std::nullopt;

    bool above = false, covered = false;
    for (unsigned int i = 0; i < count && !covered; ++i)
    {
        if (siblings[i] == top)
        {
            above = true;
            continue;
        }
        XWindowAttributes a {};
        if (!above || fn.getWindowAttributes (d, siblings[i], &a) == 0)
            continue;
        if (a.map_state != kIsViewable || a.override_redirect || a.c_class == InputOnly || !overlaps (a))
            continue;
        covered = !isManagersOwnWindow (d, siblings[i], fn.getWindowProperty, fn.queryTree, fn.free, fn.internAtom);
    }
    if (siblings != nullptr)
        fn.free (siblings);

    if (trap.failed())
        return std::nullopt;
    return covered;
}

bool X11Connection::raise (unsigned long window)
{
    if (display == nullptr || fn.raiseWindow == nullptr || window == 0)
        return false;

    auto* d = static_cast<Display*> (display);
    ErrorTrap trap (fn, d);
    fn.raiseWindow (d, static_cast<Window> (window));
    fn.flush (d);
    return !trap.failed();
}
