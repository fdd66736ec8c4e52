#pragma once

// Work on the message thread that rides on the processor's housekeeping tick (every 30 ms, after
// the processor's own steps). Every periodic timer costs the host a wake-up of its GUI thread
// (and of the framework's timer thread) per tick; an open window that polls on the processor's
// tick instead of a timer of its own adds none.
struct ProcessorTickClient
{
    virtual ~ProcessorTickClient() = default;
    virtual void processorTicked() = 0;
};
