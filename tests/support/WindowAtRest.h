#pragma once

// A window on the X server that has come to rest, for tests that count or record paints. The
// server's exposure of a new window reaches the framework some time after the window is shown,
// and on a busy machine long after the framework's own first paint; a test that starts recording
// before then sees the exposure repaint the whole window.

#include "support/Waiting.h"
#include "ui/editor/X11Connection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace testwait
{
// The period of a window's repaints on a display that gives no rate of its own (100 Hz).
constexpr int kRepaintPeriodMs = 10;

// Runs the message loop until the server shows the top-level window (mapped and viewable), which a
// loaded machine's server may do long after the window asked.
inline bool pumpUntilMapped (juce::Component& window)
{
    return pumpUntil (
        [&window]
        {
            auto* peer = window.getPeer();
            auto& x11 = X11Connection::get();
            if (peer == nullptr || !x11.isOpen())
                return peer != nullptr;
            constexpr int kIsViewable = 2; // Xlib's IsViewable
            return x11.mapState (X11Connection::windowOf (peer->getNativeHandle())).value_or (-1) == kIsViewable;
        });
}

// Hands the framework the X events it has already read from the server but not handled yet, as
// the message loop would once the connection next has something to read; true when there were
// any. The framework reads its connection outside its event handler too (a round trip, its wait
// for a blit's completion), and what comes in meanwhile stays in Xlib's queue, where the loop's
// poll of the connection does not see it: a new window's exposure can wait there through many
// paints, until a later blit's completion wakes the loop inside some test's recording.
bool deliverHeldXEvents();

// Runs the message loop until the server has mapped the top-level window (so its exposure is on
// the way), every event the framework has read has been handled, and the window has been painted
// and then not again for `quietPeriods` repaint periods, counted on the framework's timer clock.
// `paintCount` returns how often it has been painted. A window that repaints itself for ever
// never comes to rest, and the wait fails at its deadline.
template <typename PaintCount>
bool pumpUntilWindowAtRest (juce::Component& window, PaintCount paintCount, int quietPeriods = 10)
{
    if (!pumpUntilMapped (window))
        return false;

    const TimerProbe periods (kRepaintPeriodMs);
    int seen = paintCount(), quietSince = 0;
    return pumpUntil (
        [&]
        {
            if (deliverHeldXEvents())
                quietSince = periods.count();
            if (paintCount() != seen)
            {
                seen = paintCount();
                quietSince = periods.count();
            }
            return seen > 0 && periods.count() - quietSince >= quietPeriods;
        });
}

// Watches the X server's exposures of a top-level window, on a connection of its own. A test that
// records paints shares its display with other tests' windows, and one that goes away from above
// the window makes the server expose what it covered: the framework repaints that area (seen here
// where the window's images have no shared memory), which no part of the window asked for. A
// recording that met an exposure is played again.
class ExposureWatch
{
public:
    explicit ExposureWatch (juce::Component& window);
    ~ExposureWatch();

    // Whether the server has exposed the window since the last call (or since the watch began).
    bool exposedSince();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

// Draws now whatever the top-level window still owes: every area its components have asked to
// repaint so far. The framework holds repaints back while the server has not finished the last
// blit, so this first waits for that. False when the window has no peer or the server never
// finished.
bool paintWhatIsDue (juce::Component& window);
} // namespace testwait
