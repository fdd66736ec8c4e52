#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the window must do differently for the plug-in format it runs in and the program that
// hosts it. Decided once per window from the wrapper type and the host's executable name.
struct HostRules
{
    bool lv2 = false;                // LV2: own size hints, no framework corner resizer, host following
    bool vst3 = false;               // VST3: the Ardour/Mixbus resize rule applies
    bool aax = false;                // AAX: the window applies the startup Default itself
    bool reaperHost = false;         // the host's executable name contains "reaper"
    bool ardourOrMixbusHost = false; // ... contains "ardour" or "mixbus"

    bool isReaperLv2() const noexcept { return lv2 && reaperHost; }
    bool isArdourOrMixbusLv2() const noexcept { return lv2 && ardourOrMixbusHost; }
    // Ardour and Mixbus resize a VST3 window in steps the fixed aspect cannot follow; the window
    // keeps its own corner resizer instead.
    bool hostMayNotResize() const noexcept { return vst3 && ardourOrMixbusHost; }

    // hostName is the executable's file name in lower case (plain substring tests on it).
    static HostRules make (juce::AudioProcessor::WrapperType wrapperType, const juce::String& hostName);

    // The file name, without folders and in lower case, of the program this process runs.
    static juce::String hostExecutableName();
};
