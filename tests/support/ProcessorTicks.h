#pragma once

// The processor's housekeeping tick as a test's clock: what the processor does "within a tick"
// is checked after that many ticks, not after a number of milliseconds that a loaded machine may
// not give the timer.

#include "processor/PluginProcessor.h"
#include "support/Waiting.h"

#include <memory>

class ProcessorTicks : private ProcessorTickClient
{
public:
    explicit ProcessorTicks (PluginProcessor& p) : processor (p) { processor.addTickClient (this); }
    ~ProcessorTicks() override { processor.removeTickClient (this); }

    ProcessorTicks (const ProcessorTicks&) = delete;
    ProcessorTicks& operator= (const ProcessorTicks&) = delete;

    // Ticks that have run whole: the processor's own steps and every client's (the window's poll).
    int count() const noexcept { return *completed; }

    // Runs the message loop until `n` ticks that start from now have run whole; false when the
    // deadline came first.
    bool waitFor (int n, int timeoutMs = testwait::kGenerousMs)
    {
        const int target = started + n;
        return testwait::pumpUntil ([this, target] { return count() >= target; }, timeoutMs);
    }

private:
    // Clients are called in turn, the newest first: the tick is counted once all have returned.
    void processorTicked() override
    {
        ++started;
        juce::MessageManager::callAsync ([done = completed] { ++*done; });
    }

    PluginProcessor& processor;
    int started = 0;
    std::shared_ptr<int> completed = std::make_shared<int> (0);
};
