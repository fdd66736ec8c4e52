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

// The amplifier-and-speaker table applies: Amp on, LOAD on, a stereo channel mode, and a rate at
// which the amplifier runs live (or an offline render, which always runs it).
bool ampPathActive (const ProcessorView& processor) noexcept;

// The meters as the scope shows them at nowMs: levels older than 250 ms read -100 dB; the MATCH
// readout is the correction the processor applies, matchOn the MATCH switch.
ScopeMeterLevels readMeters (const ProcessorView& processor, bool matchOn, juce::uint32 nowMs) noexcept;
} // namespace ScopeHooks
