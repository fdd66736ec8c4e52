#pragma once

#include "ScopeView.h"

class PluginProcessor;
class ProcessorView;

// The bodies of the scope view's hooks when a plug-in window drives it: each reads the processor
// through its published view or its raw parameter values, never its engine objects. The processor
// outlives the window, so the hooks keep a plain reference.
namespace ScopeHooks
{
// Installs the seven curve hooks and the meter hook.
void connect (ScopeView& view, PluginProcessor& processor);

// Everything the curve hooks read. The window redraws the curves when any of it changes, so a
// switch that changes the picture (AMP, the channel mode, an audition) never leaves a stale one.
struct CurveInputs
{
    ModelSettings settings;     // BASS, TREBLE, SHELF and SOURCE as circuit values
    int loadStep = -1;          // as the curves see it: 0 while LOAD is auditioned
    int circuit = -1;           // 0..2
    bool ampPath = false;       // the amplifier table replaces the passive LOAD network
    bool highRateTable = false; // which of the two amplifier tables

    bool operator== (const CurveInputs&) const noexcept;
    bool operator!= (const CurveInputs& other) const noexcept { return !(*this == other); }
};
CurveInputs readCurveInputs (PluginProcessor& processor);

// The amplifier-and-speaker table applies: Amp on, LOAD on, a stereo channel mode, and a rate at
// which the amplifier runs live (or an offline render, which always runs it).
bool ampPathActive (const ProcessorView& processor) noexcept;

// The meters as the scope shows them at nowMs: levels older than 250 ms read -100 dB; the MATCH
// readout is the correction the processor applies, matchOn the MATCH switch.
ScopeMeterLevels readMeters (const ProcessorView& processor, bool matchOn, juce::uint32 nowMs) noexcept;
} // namespace ScopeHooks
