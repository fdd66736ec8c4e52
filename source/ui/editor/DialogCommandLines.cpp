#include "DialogCommandLines.h"

#include "shared/ExternalProgram.h"

#include <cstdlib>

namespace
{
// Only a hang guard: the answer is kept for the whole process, so a machine busy on every core,
// which may take seconds to start even "zenity --version", must not turn it into "not supported"
// (an old zenity would then replace an existing file without asking).
constexpr int kVersionProbeMs = 5000;
constexpr int kLastConfirmOverwriteMinor = 90; // zenity 3.91 removed "--confirm-overwrite"
} // namespace

namespace DialogCommandLines
{
Program choose (bool kdeFullSession, bool haveKdialog, bool haveZenity) noexcept
{
    if (haveKdialog && (!haveZenity || kdeFullSession))
        return Program::kdialog;
    return haveZenity ? Program::zenity : Program::none;
}

LocatedProgram locateDialogProgram()
{
    const auto kdialog = ExternalProgram::locate (programName (Program::kdialog));
    const auto zenity = ExternalProgram::locate (programName (Program::zenity));
    const auto program = choose (isKdeFullSession(), kdialog.exists(), zenity.exists());
    if (program == Program::none)
        return {};
    return { program, program == Program::kdialog ? kdialog : zenity };
}

bool isKdeFullSession()
{
    const char* value = std::getenv ("KDE_FULL_SESSION");
    return value != nullptr && juce::String (value).equalsIgnoreCase ("true");
}

const char* programName (Program program) noexcept
{
    switch (program)
    {
    case Program::kdialog:
        return "kdialog";
    case Program::zenity:
        return "zenity";
    case Program::none:
        break;
    }
    return "";
}

juce::StringArray fileDialogArguments (Program program, bool saveMode, const juce::String& title,
                                       const juce::String& filter, const juce::String& location,
                                       bool zenityConfirmOverwrite)
{
    juce::StringArray args;
    if (program == Program::kdialog)
    {
        args.addArray ({ "--title", title, saveMode ? "--getsavefilename" : "--getopenfilename", location, filter });
    }
    else if (program == Program::zenity)
    {
        args.addArray ({ "--file-selection", "--title=" + title, "--file-filter=" + filter, "--filename=" + location });
        if (saveMode)
        {
            args.add ("--save");
            if (zenityConfirmOverwrite)
                args.add ("--confirm-overwrite");
        }
    }
    return args;
}

juce::StringArray questionArguments (Program program, const juce::String& title, const juce::String& text)
{
    juce::StringArray args;
    if (program == Program::kdialog)
        args.addArray ({ "--title", title, "--warningyesno", text });
    else if (program == Program::zenity)
        args.addArray ({ "--question", "--no-markup", "--title=" + title, "--text=" + text });
    return args;
}

bool versionSupportsConfirmOverwrite (const juce::String& versionOutput)
{
    const auto parts = juce::StringArray::fromTokens (versionOutput.trim(), ".", "");
    if (parts.size() < 2)
        return false;

    const int major = parts[0].getIntValue();
    if (major <= 2)
        return true;
    return major == 3 && parts[1].getIntValue() <= kLastConfirmOverwriteMinor;
}

bool probeConfirmOverwrite (const juce::File& zenity)
{
    ExternalProgram probe;
    if (!probe.start (zenity, { "--version" }, ExternalProgram::captureStdOut | ExternalProgram::captureStdErr))
        return false;

    // A probe that hangs must not hold the host's message thread: it is killed (by the
    // destructor) and the option left out.
    if (!probe.waitForExit (kVersionProbeMs))
        return false;

    return versionSupportsConfirmOverwrite (probe.getOutput());
}

bool zenityConfirmOverwriteSupported (const juce::File& zenity)
{
    static const bool supported = probeConfirmOverwrite (zenity);
    return supported;
}
} // namespace DialogCommandLines
