#pragma once

// What the programs that drive the plug-in's window from a test host of their own (the window
// monkey, the bank stress worker) share around their run: arguments, the X error handler, the
// framework's start and the log.

#include <juce_gui_basics/juce_gui_basics.h>

// The test framework's headers before Xlib's: its macros (None, Bool) break them.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <fstream>
#include <iostream>

namespace hostedtool
{
// Two copies of the framework share such a process (the host's and the plug-in's), and each saves
// and restores the process-wide X error handler; unloading the plug-in can put back Xlib's default
// one, which ends the process on the harmless errors that embedding windows produces (a window
// queried just after the other side destroyed it). One installed before either copy starts is what
// every restore lands on.
inline int ignoreXError (Display*, XErrorEvent*) { return 0; }

// The arguments after the program's name.
inline juce::StringArray argumentsOf (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
    return args;
}

// True, with the usage printed, when the arguments ask for help.
inline bool askedForHelp (const juce::StringArray& args, const char* usage)
{
    if (!args.contains ("--help") && !args.contains ("-h"))
        return false;
    std::cout << usage << "\n";
    return true;
}

inline juce::String argumentAfter (const juce::StringArray& args, const juce::String& name,
                                   const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// Starts the framework and runs `run (args, log)`, the log going to the file after "--log"
// (relative to the working folder) or to standard output.
template <typename Run>
int runWithFramework (const juce::StringArray& args, Run run)
{
    XSetErrorHandler (ignoreXError);

    const juce::ScopedJuceInitialiser_GUI gui;
    const auto logPath = argumentAfter (args, "--log", {});
    if (logPath.isEmpty())
        return run (args, std::cout);

    std::ofstream file (
        juce::File::getCurrentWorkingDirectory().getChildFile (logPath).getFullPathName().toStdString());
    return run (args, file);
}
} // namespace hostedtool
