#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// Turns a left press held still for a second into a right-button press, so that holding the
// button on a list opens the same context menu as a right click (touch screens and pens have no
// right button). Attach it to a list as a mouse listener that also hears the list's children.
//
// The list's own click for the release of that press still arrives afterwards; its handler
// compares the click's mouse-down time with firedDownTime to ignore it.
class HoldToMenu : public juce::MouseListener, private juce::Timer
{
public:
    static constexpr int kHoldMs = 1000;      // how long a press must be held
    static constexpr int kMaxDriftPixels = 6; // a press that wanders further is a drag, not a hold

    HoldToMenu() = default;
    ~HoldToMenu() override;

    // Receives the stored press with the right-button flag added (the left flag stays).
    std::function<void (const juce::MouseEvent&)> onLongPress;

    // Set once a long press has fired; never cleared.
    bool fired = false;
    juce::Time firedDownTime;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isPending() const noexcept { return pending.has_value(); }
    // The milliseconds the running hold timer was started with; 0 when none runs.
    int getHoldIntervalMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    // Runs the timer's work at once (tests drive the second without waiting for it).
    void timerCallback() override;

private:
    std::optional<juce::MouseEvent> pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldToMenu)
};
