// The framework's X11 declarations, to see the blits the server has not finished.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/WindowAtRest.h"

// The framework's own call for a descriptor's events, as a host's run loop makes it.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace testwait
{
struct ExposureWatch::Connection
{
    ::Display* display = nullptr;
    ::Window window = 0;
};

ExposureWatch::ExposureWatch (juce::Component& window) : connection (std::make_unique<Connection>())
{
    auto* peer = window.getPeer();
    connection->display = XOpenDisplay (nullptr);
    if (peer == nullptr || connection->display == nullptr)
        return;
    connection->window = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    // Each client selects its own events on a window: the framework's are left as they are.
    XSelectInput (connection->display, connection->window, ExposureMask);
    XSync (connection->display, False);
}

ExposureWatch::~ExposureWatch()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

bool ExposureWatch::exposedSince()
{
    auto* display = connection->display;
    if (display == nullptr)
        return false;
    // The round trip's reply comes after every event the server made for this client before it,
    // so an exposure the framework may have met by now is in the queue.
    XSync (display, False);
    bool exposed = false;
    XEvent event;
    while (XCheckTypedWindowEvent (display, connection->window, Expose, &event))
        exposed = true;
    return exposed;
}

bool deliverHeldXEvents()
{
    auto* x11 = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = x11 != nullptr ? x11->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    int held = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        held = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
    if (held == 0)
        return false;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
        juce::X11Symbols::getInstance()->xConnectionNumber (display));
    return true;
}

bool paintWhatIsDue (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;

    auto* x11 = juce::XWindowSystem::getInstance();
    const auto handle = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    const bool blitsDone = pumpUntil (
        [&]
        {
            x11->processPendingPaintsForWindow (handle);
            return x11->getNumPaintsPendingForWindow (handle) == 0;
        });
    if (!blitsDone)
        return false;

    peer->performAnyPendingRepaintsNow();
    return true;
}
} // namespace testwait
