// The framework's X11 declarations, to see the blits the server has not finished.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/WindowAtRest.h"

namespace testwait
{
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
