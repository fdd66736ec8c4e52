/*
 * Turns the plug-in's wrapper type and the host's executable name into the flags the window
 * consults: make compares the wrapper enum and tests substrings, and hostExecutableName supplies
 * the name it expects.
 */
#include "HostRules.h"

HostRules HostRules::make (juce::AudioProcessor::WrapperType wrapperType, const juce::String& hostName)
{
    HostRules rules;
    rules.lv2 = wrapperType == juce::AudioProcessor::wrapperType_LV2;
    rules.vst3 = wrapperType == juce::AudioProcessor::wrapperType_VST3;
    rules.aax = wrapperType == juce::AudioProcessor::wrapperType_AAX;
    // The substring tests are case-sensitive, so they match only the lower-case name
    // hostExecutableName gives.
    rules.reaperHost = hostName.contains ("reaper");
    rules.ardourOrMixbusHost = hostName.contains ("ardour") || hostName.contains ("mixbus");
    return rules;
}

juce::String HostRules::hostExecutableName()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName().toLowerCase();
}
