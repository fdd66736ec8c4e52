#pragma once

// How a test waits: for the event it needs, never for a fixed time. A machine busy on every core
// may run a timer, a background thread or the X server many times later than an idle one, so
// every wait has a deadline in tens of seconds that only a real fault reaches; a wait that ends in
// time costs nothing. Where a test checks that something does NOT happen, it lets the clock of
// the code under test run instead of the wall clock: a number of timer periods or ticks, which a
// loaded machine delivers as surely as an idle one, only later.

#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <thread>

namespace testwait
{
// Long enough for a machine with every core busy several times over; only a fault reaches it.
constexpr int kGenerousMs = 30000;

// For another process of a test program to start, answer or end: an instrumented copy of a large
// test program takes seconds only to start on a busy machine, and several starting at once far
// longer (eight address-sanitizer copies missed the 30 s beside other trees' tests).
constexpr int kProcessMs = 4 * kGenerousMs;

// Takes `step` until the condition holds or the deadline passes; true when it held.
template <typename Condition, typename Step>
bool stepUntil (Condition condition, int timeoutMs, Step step)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        step();
    }
    return true;
}

// Runs the message loop until the condition holds or the deadline passes; true when it held.
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = kGenerousMs)
{
    return stepUntil (condition, timeoutMs, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
}

// Waits without running the message loop (messages stay queued), for another thread's work.
template <typename Condition>
bool waitUntil (Condition condition, int timeoutMs = kGenerousMs)
{
    return stepUntil (condition, timeoutMs, [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); });
}

// Delivers every message posted to the message thread before the call (the queue runs in order,
// so a marker posted now arrives after them), however late a loaded machine runs the loop. What
// those messages post in turn may still be queued: call it again for each step of such a chain.
inline bool deliverPosted (int timeoutMs = kGenerousMs)
{
    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    return pumpUntil ([arrived] { return *arrived; }, timeoutMs);
}

// Counts the callbacks of a message-thread timer of its own.
class TimerProbe : private juce::Timer
{
public:
    explicit TimerProbe (int intervalMs) { startTimer (intervalMs); }
    ~TimerProbe() override { stopTimer(); }

    int count() const noexcept { return fired; }

private:
    void timerCallback() override { ++fired; }

    int fired = 0;
};

// Runs the message loop until a timer of the given interval, started now, has fired `periods`
// times: at least as long as any other timer of that interval needs for the same number of
// callbacks, on the framework's own timer clock. For checks that something a timer would do does
// not happen, and for settling that takes a number of timer periods.
inline bool pumpTimerPeriods (int intervalMs, int periods, int timeoutMs = kGenerousMs)
{
    const TimerProbe probe (intervalMs);
    return pumpUntil ([&probe, periods] { return probe.count() >= periods; }, timeoutMs);
}
} // namespace testwait
