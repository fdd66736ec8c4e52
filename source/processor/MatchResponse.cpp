// The circuit's power response per MATCH band. This build keeps the response flat (the banks
// prepared at 1.0), so MATCH estimates no change of loudness.

#include "PluginProcessor.h"

void PluginProcessor::updateMatchResponse() noexcept {}
