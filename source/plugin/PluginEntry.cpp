#include "processor/PluginProcessor.h"
#include "ui/controls/EmbeddedFonts.h"

// The framework's plug-in client calls this once per instance. The window's typefaces are made in
// the background from the first instance on, so that opening the first window does not wait for
// the system's fonts to be read.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    EmbeddedFonts::prepareInBackground();
    return new PluginProcessor();
}
