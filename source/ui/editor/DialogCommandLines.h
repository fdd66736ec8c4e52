#pragma once

#include <juce_core/juce_core.h>

// How the plug-in speaks to the desktop's dialog programs, kdialog and zenity: which one to use
// and the argument lists for file and question dialogs. Pure functions apart from the two that
// read the environment, so the command lines can be checked without starting anything.
namespace DialogCommandLines
{
enum class Program
{
    none,
    kdialog,
    zenity
};

// zenity is preferred whenever both exist, unless the desktop is a full KDE session.
Program choose (bool kdeFullSession, bool haveKdialog, bool haveZenity) noexcept;

// KDE_FULL_SESSION is "true" in any letter case (unset counts as not).
bool isKdeFullSession();

const char* programName (Program program) noexcept;

// The dialog program this desktop should use, found on PATH's absolute entries, with the file to
// start; `program` is none (and `file` empty) when neither is installed.
struct LocatedProgram
{
    Program program = Program::none;
    juce::File file;
};
LocatedProgram locateDialogProgram();

// The arguments after the program itself; every text is one argument, never split or quoted.
// `location` is the folder followed by "/" for an open dialog, the proposed file for a save.
juce::StringArray fileDialogArguments (Program program, bool saveMode, const juce::String& title,
                                       const juce::String& filter, const juce::String& location,
                                       bool zenityConfirmOverwrite);
juce::StringArray questionArguments (Program program, const juce::String& title, const juce::String& text);

// Whether a "zenity --version" answer supports "--confirm-overwrite": up to 3.90 it does; 3.91
// and later dropped it; an answer without a dot counts as not.
bool versionSupportsConfirmOverwrite (const juce::String& versionOutput);

// Runs "<zenity> --version" and judges its answer. The program gets 5 s; one that has not ended
// by then is killed and reaped, and the answer is "not supported".
bool probeConfirmOverwrite (const juce::File& zenity);

// The process-wide answer, probed with the given zenity the first time it is asked and kept for
// as long as the library stays loaded.
bool zenityConfirmOverwriteSupported (const juce::File& zenity);
} // namespace DialogCommandLines
