#include "TestHost.h"

#include <pthread.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <string>

// Two faults of the framework that cost a host dearly, checked the way a host meets them
// (cmake/juce-patches/ holds the changes and their reasons).

namespace
{
std::set<int> threadIds()
{
    std::set<int> ids;
    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        ids.insert (entry.getFileName().getIntValue());
    return ids;
}

// The times the thread has gone to sleep of its own accord (waiting, polling, sleeping).
long voluntarySwitches (int tid)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key)
        if (key == "voluntary_ctxt_switches:")
        {
            status >> value;
            break;
        }
    return value;
}

struct Ticker : juce::Timer
{
    void timerCallback() override {}
};
} // namespace

// An instance without a window is left alone by the host until it is needed. Its message thread
// must sleep until a message or an X event comes: polling its queue every millisecond woke it a
// thousand times a second and cost 8-11 % of a core per idle instance. The plug-in's own timers
// (the processor's 30 ms tick) wake its threads a few dozen times a second.
TEST (MessageThreadHost, AnIdleInstanceWithoutAWindowSleepsUntilThereIsWork)
{
    // The host's own timer thread (its parameter dispatch ticks at 60 Hz) exists before the
    // plug-in comes, so every thread that appears with the plug-in is the plug-in's.
    Ticker hostTimer;
    hostTimer.startTimer (1000);
    TestHost::pump (50);

    const auto before = threadIds();
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);
    TestHost::pump (500);

    std::map<int, long> start;
    for (int tid : threadIds())
        if (before.count (tid) == 0)
            start[tid] = voluntarySwitches (tid);
    ASSERT_FALSE (start.empty());

    // Idle as a host leaves it: no window, no audio, the host's loop asleep. A loaded machine may
    // wake this thread long after the second asked for, so the wakes are judged as a rate over the
    // time that really passed (a polling thread wakes a thousand times a second, whatever the load).
    constexpr int kWindowMs = 1000;
    const auto windowStart = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (kWindowMs);

    std::map<int, long> now;
    for (const auto& [tid, switches] : start)
        now[tid] = voluntarySwitches (tid);
    const auto windowMs = juce::Time::getMillisecondCounterHiRes() - windowStart;
    for (const auto& [tid, switches] : start)
    {
        if (now[tid] < 0)
            continue; // the thread has ended
        EXPECT_LT (static_cast<double> (now[tid] - switches), 400.0 * windowMs / kWindowMs)
            << "thread " << tid << " woke " << now[tid] - switches << " times in " << windowMs << " ms";
    }
}

namespace
{
std::atomic<int> forks { 0 };
void countFork() { ++forks; }
} // namespace

// A fork() of the host while its audio runs stalls the audio thread on copy-on-write page faults
// (blocks of 1-4 periods right after the window opened). Opening the first window started the
// desktop, and the desktop asked gsettings about dark mode through a forked child wherever the X
// server offers no theme name (Xvfb among them).
TEST (ForkHost, OpeningAndClosingTheWindowStartsNoProcess)
{
    static const bool registered = pthread_atfork (nullptr, countFork, nullptr) == 0;
    ASSERT_TRUE (registered);
    juce::Desktop::getInstance(); // the host's own desktop, before anything is counted

    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);
    forks = 0;

    for (int round = 0; round < 2; ++round)
    {
        TestHost::ShownInWindow shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        TestHost::pump (300);
    }
    TestHost::pump (100);

    EXPECT_EQ (forks.load(), 0);
}
