#pragma once

// Tests only: the processor's engine, which the processor's header keeps private so that the window
// and the host-facing code cannot reach it.

#include "processor/PluginProcessor.h"

struct ProcessorTestAccess
{
    static ValveEngine& engine (PluginProcessor& p) noexcept { return p.engine; }
    static void runTimer (PluginProcessor& p) { p.timerCallback(); }
};

inline ValveEngine& engineOf (PluginProcessor& p) noexcept { return ProcessorTestAccess::engine (p); }
