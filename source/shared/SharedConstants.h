#pragma once

#include <juce_core/juce_core.h>

// Every string the product shares between its source files: parameter IDs, product name, file
// extension, state keys and circuit names. Stored files and hosts' saved projects depend on each
// of these exact texts, so they are defined once here and never spelled out elsewhere.
namespace ParamIDs
{
inline const juce::String bass { "kv_t46_bass_s" };
inline const juce::String treble { "kv_t46_treble_s" };
inline const juce::String shelf { "kv_t46_ztap_s" };
inline const juce::String source { "kv_t46_source_s" };
inline const juce::String inputDb { "kv_t46_input_s" };
inline const juce::String outputDb { "kv_t46_output_s" };
inline const juce::String inOut { "kv_t46_inout_b" };
inline const juce::String bypass { "kv_t46_bypass_b" };
inline const juce::String match { "kv_t46_match_b" };
inline const juce::String amp { "kv_t46_amp_b" };
inline const juce::String load { "kv_t46_load_s" };
inline const juce::String circuit { "kv_t46_version_s" };
inline const juce::String channelMode { "kv_t46_chanmode_s" };
} // namespace ParamIDs

namespace Product
{
inline const juce::String name { "T46 Vuzuzazed" };
inline const juce::String manufacturer { "Korvane" };
inline const juce::String presetExtension { ".T46Preset" };
inline const juce::String stateType { "T46" };

// Editor and scope-window keys stored in the host state.
inline const juce::String uiWidthKey { "uiWidth" };
inline const juce::String scopeUiKey { "scopeUI" };
inline const juce::String scopeOpenKey { "open" };
inline const juce::String scopeXKey { "x" };
inline const juce::String scopeYKey { "y" };
inline const juce::String scopeWKey { "w" };
inline const juce::String scopeHKey { "h" };
inline const juce::String scopePinKey { "pin" };
inline const juce::String scopeGhostKey { "ghost" };
inline const juce::String scopeZoomKey { "zoom" };
inline const juce::String scopeMeterInKey { "meterIn" };

// Preset file elements.
inline const juce::String paramElement { "PARAM" };
inline const juce::String extraElement { "EXTRA" };

// Host-state attributes.
inline const juce::String isolKey { "isol" };
inline const juce::String loadedNameKey { "t46_loadedname" };
inline const juce::String loadedPathKey { "t46_loadedpath" };
inline const juce::String loadedModTimeKey { "t46_loadedmtime" };
// The loaded file's whole identity, beside the whole second above: device, inode, size, times in
// nanoseconds since 1970 and the SHA-256 of its bytes. Written only with a loaded file whose bytes
// are known; a state without them is read as before.
inline const juce::String loadedDeviceKey { "t46_loadeddev" };
inline const juce::String loadedInodeKey { "t46_loadedino" };
inline const juce::String loadedSizeKey { "t46_loadedsize" };
inline const juce::String loadedModTimeNsKey { "t46_loadedmtimens" };
inline const juce::String loadedChangeTimeNsKey { "t46_loadedctimens" };
inline const juce::String loadedDigestKey { "t46_loadedsha256" };
inline const juce::String stateFormatKey { "t46fmt" };

inline const juce::StringArray circuitNames { "1952", "1957", "1957 ALT" };
inline const juce::StringArray loadNames { "OFF", "0.7", "1.5", "2.5", "3.5", "7.0" };
inline const juce::StringArray channelModeNames { "STEREO", "MID", "SIDE", "L", "R" };
} // namespace Product

enum class ChannelMode : int
{
    stereo = 0,
    mid = 1,
    side = 2,
    left = 3,
    right = 4
};
