#include "processor/PluginProcessor.h"

// The framework's plug-in client calls this once per instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluginProcessor(); }
