#include "X11Connection.h"

#include <atomic>
#include <dlfcn.h>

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
