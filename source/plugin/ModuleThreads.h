#pragma once

// The threads this copy of the module started and that still run their body, known by their kernel
// ids. The module is linked with --wrap=pthread_create, so every thread its code starts (the
// framework's message and timer threads, each juce::Thread of the plug-in's) comes through here: it
// begins with the host's asynchronous signals blocked (PluginThreads::hostSignals), and is listed
// from its first instruction to its last in the module's code.
//
// A host may load two copies of the plug-in (a bundle installed for the user and one for the
// system), and may run other JUCE plug-ins: their threads carry the same names, but are not ours to
// stop or wait for. What this copy stops at the end of the process it finds here, by identity.
namespace ModuleThreads
{
// Whether a thread of this copy of that name still runs (the kernel keeps 15 bytes of a name).
bool anyRunning (const char* threadName);
} // namespace ModuleThreads
