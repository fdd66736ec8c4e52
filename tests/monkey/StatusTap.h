#pragma once

// What the plug-in's browser answers, read back in the host that drives its window. With
// T46_TRACE_STATUS=1 the browser writes every status message to the process's standard error, one
// line each ("t46-status: " first); the tap puts a pipe in place of standard error, keeps the
// status lines in order (the host logs them where they belong) and passes every other line on to
// the real standard error.
//
// The browser answers on the message thread, inside the call that did the work. A host that wants
// every answer of what it just did writes a mark from its message thread and waits (without
// running the message loop) until the tap has read it: every answer written before the mark is in
// by then, and no later work has started.
//
// A sanitizer's report goes straight to the real standard error, so that a process ended by one
// does not lose it in the pipe.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class StatusTap
{
public:
    StatusTap();
    ~StatusTap();

    StatusTap (const StatusTap&) = delete;
    StatusTap& operator= (const StatusTap&) = delete;

    bool ready() const { return readEnd >= 0; }

    // The number of status lines read so far; lines are numbered from 0 in the order written.
    size_t count() const;
    // The lines from `first` on that have been read so far.
    std::vector<juce::String> linesFrom (size_t first) const;

    // Writes a mark and waits until the tap has read it (or the time is up); the number of status
    // lines written before it.
    size_t sync (int timeoutMs);

private:
    void readLines();

    int original = -1, readEnd = -1;
    std::thread reader;
    mutable std::mutex mutex;
    std::condition_variable marked;
    std::vector<juce::String> lines;
    long marksWritten = 0, marksRead = 0;
};
