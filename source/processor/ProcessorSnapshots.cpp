// Snapshots of the processor's sound: making, applying, loading presets, the startup Default, the
// loaded-preset record helpers and the slot seeder. All on the message thread.

#include "PluginProcessor.h"

#include "presets/PresetStore.h"

#include <cmath>

namespace
{
constexpr int kHighestChannelMode = 4;

bool differs (float a, float b) noexcept { return std::isnan (a) || std::isnan (b) || a != b; }

// The parameters whose change alters the tone circuit; with LOAD added, those that alter what
// MATCH measures.
const juce::String* const circuitIds[] = { &ParamIDs::bass, &ParamIDs::treble, &ParamIDs::shelf, &ParamIDs::source,
                                           &ParamIDs::circuit };

bool changesAny (const juce::AudioProcessorValueTreeState& tree, const ProcessorSnapshot& snapshot, bool includeLoad)
{
    auto check = [&] (const juce::String& id)
    {
        const auto it = snapshot.values.find (id);
        if (it == snapshot.values.end())
            return false;
        const auto* raw = tree.getRawParameterValue (id);
        return raw != nullptr && differs (raw->load(), it->second);
    };

    for (const auto* id : circuitIds)
        if (check (*id))
            return true;
    return includeLoad && check (ParamIDs::load);
}

void setWithGesture (juce::RangedAudioParameter& parameter, float realValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
    parameter.endChangeGesture();
}
} // namespace

int PluginProcessor::getEffectiveChannelMode() const noexcept
{
    const int m = engine.readings.effectiveChannelMode.load();
    return (m >= 1 && m <= kHighestChannelMode) ? m : 0;
}

int PluginProcessor::channelModeFromParameter() const noexcept
{
    // The same rule the audio path applies when it takes the parameter: component modes exist only
    // on a two-channel bus.
    if (getTotalNumOutputChannels() != 2)
        return 0;
    const float value = channelModeValue.load();
    if (!std::isfinite (value))
        return 0;
    const int m = static_cast<int> (std::lround (value));
    return (m >= 1 && m <= kHighestChannelMode) ? m : 0;
}

int PluginProcessor::getLoadStep() const noexcept
{
    if (AuditionMask { static_cast<std::uint32_t> (auditionMask.load()) }.has (AuditionMask::load))
        return 0;
    return static_cast<int> (loadValue.load() + 0.5f);
}

ProcessorSnapshot PluginProcessor::makeSnapshot (const juce::String& name, const juce::String& note, bool neutral) const
{
    ProcessorSnapshot s;
    const int m = getEffectiveChannelMode();
    s.hasChannelMode = m != 0 && !neutral;
    s.channelMode = s.hasChannelMode ? m : 0;

    for (const auto& id : parameterIds)
    {
        if (id == ParamIDs::bypass)
            continue;
        if (id == ParamIDs::channelMode)
        {
            if (!neutral)
                s.values[id] = static_cast<float> (m);
            continue;
        }
        if (const auto* raw = parameters.getRawParameterValue (id))
            s.values[id] = raw->load();
    }

    s.isol = neutral ? false : isolEnabled.load();
    s.name = PresetStore::nameWithRole (name, s.hasChannelMode, s.channelMode);
    s.note = PresetStore::noteWithModePrefix (note, s.hasChannelMode, s.channelMode);
    return s;
}

ProcessorSnapshot PluginProcessor::makeCompareSnapshot() const
{
    // The mode the Channel Mode parameter asks for: the one the audio path has put in force changes
    // only after the mode fade, and never while no audio runs, so a slot captured with it would
    // switch the sound back to the previous mode.
    return makeCompareSnapshotInMode (channelModeFromParameter());
}

ProcessorSnapshot PluginProcessor::makeCompareSnapshotInMode (int channelMode) const
{
    auto s = makeSnapshot ({}, {}, false);
    s.values.erase (ParamIDs::inOut);
    const int m = (channelMode >= 1 && channelMode <= kHighestChannelMode) ? channelMode : 0;
    s.hasChannelMode = m != 0;
    s.channelMode = m;
    s.values[ParamIDs::channelMode] = static_cast<float> (m);
    s.name = PresetStore::nameWithRole (s.name, s.hasChannelMode, s.channelMode);
    s.note = PresetStore::noteWithModePrefix (s.note, s.hasChannelMode, s.channelMode);
    return s;
}

void PluginProcessor::applySnapshot (const ProcessorSnapshot& snapshot)
{
    // Decided before anything is set: setting a value changes what the test would read.
    const bool matchRestartDue = changesAny (parameters, snapshot, true);
    const bool toneChanged = changesAny (parameters, snapshot, false);

    for (const auto& [id, value] : snapshot.values)
    {
        if (id == ParamIDs::bypass)
            continue; // a sound never engages or releases the host's bypass
        if (const auto* raw = parameters.getRawParameterValue (id); raw != nullptr && raw->load() == value)
            continue;
        if (auto* parameter = parameters.getParameter (id))
            setWithGesture (*parameter, value);
    }

    isolEnabled = snapshot.isol;

    // A snapshot is applied by the window, the A/B store or the startup Default, never inside a
    // host's own parameter call: the partner of a switch it set can follow, and tell the host, now.
    switches.settle();

    if (matchRestartDue)
        engine.requests.matchRestart = true;

    dropPendingMatchCommit();

    if (toneChanged)
        ++circuitChangeCount;
}

void PluginProcessor::loadPresetSnapshot (ProcessorSnapshot snapshot, const juce::String& seedName)
{
    snapshot.values.try_emplace (ParamIDs::channelMode, 0.0f);

    for (const auto& id : parameterIds)
    {
        if (id == ParamIDs::inOut || id == ParamIDs::bypass)
            continue;
        if (auto* parameter = parameters.getParameter (id))
            snapshot.values.try_emplace (id, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }

    applySnapshot (snapshot);
    abSlots.seedBothInMode (seedName, channelModeFromParameter());
}

void PluginProcessor::applyStartupDefault()
{
    if (startupDefaultApplied)
        return;
    startupDefaultApplied = true;

    ProcessorSnapshot snapshot;
    if (!PresetStore::loadPreset (PresetStore::getDefaultPresetFile(), snapshot) || snapshot.values.empty())
        return;

    // A new instance starts in STEREO without ISOL and keeps the In/Out the host gave it.
    snapshot.values.erase (ParamIDs::channelMode);
    snapshot.hasChannelMode = false;
    snapshot.channelMode = 0;
    snapshot.isol = false;
    if (const auto* inOut = parameters.getRawParameterValue (ParamIDs::inOut))
        snapshot.values[ParamIDs::inOut] = inOut->load();
    else
        snapshot.values.erase (ParamIDs::inOut);

    loadPresetSnapshot (snapshot, "Default");

    const juce::ScopedLock sl (stateLock);
    loadedName = "Default";
}

void PluginProcessor::applyChannelModeAndIsol (const ProcessorSnapshot& snapshot)
{
    isolEnabled = snapshot.isol;

    const auto it = snapshot.values.find (ParamIDs::channelMode);
    if (it == snapshot.values.end())
        return;
    auto* parameter = parameters.getParameter (ParamIDs::channelMode);
    const auto* raw = parameters.getRawParameterValue (ParamIDs::channelMode);
    if (parameter != nullptr && raw != nullptr && differs (raw->load(), it->second))
        setWithGesture (*parameter, it->second);
}

void PluginProcessor::setCurrentPreset (const juce::File& file, const juce::String& name)
{
    setCurrentPreset (file, name,
                      file.existsAsFile() ? PresetStore::identityWithContent (file) : PresetStore::FileIdentity());
}

void PluginProcessor::setCurrentPreset (const juce::File& file, const juce::String& name,
                                        const PresetStore::FileIdentity& identity)
{
    const juce::ScopedLock sl (stateLock);
    loadedFile = file;
    loadedIdentity = identity;
    // Whole seconds, as the host state stores them; 0 when the file cannot be read.
    loadedModTime = identity.wholeSecondMs();
    loadedName = name;
    missingFile = juce::File();
    missingName.clear();
}

juce::File PluginProcessor::getCurrentPresetFile()
{
    const juce::ScopedLock sl (stateLock);
    return loadedFile;
}

void PluginProcessor::SlotSeeder::handleAsyncUpdate()
{
    juce::String name;
    {
        const juce::ScopedLock sl (owner.stateLock);
        name = owner.pendingSeedName;
    }
    owner.abSlots.seedBothInMode (name, owner.channelModeFromParameter());
}
