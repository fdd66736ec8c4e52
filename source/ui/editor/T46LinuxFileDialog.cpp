/*
 * Runs kdialog or zenity as a child process for an open or save dialog, and polls it on the
 * message thread until it exits. start builds the arguments, starts the process and then the
 * timer. timerCallback does nothing while the process runs, then stops the timer, so the result is
 * handled at most once.
 */
#include "T46LinuxFileDialog.h"

#include "DialogCommandLines.h"

namespace
{
constexpr int kPollMs = 100;
}

T46LinuxFileDialog::~T46LinuxFileDialog() { stopTimer(); } // the process member then kills and reaps

bool T46LinuxFileDialog::start()
{
    using namespace DialogCommandLines;

    const auto [program, programFile] = locateDialogProgram();
    if (program == Program::none)
        return false;

    // In open mode the folder is passed with a trailing slash; in save mode the full path of the
    // proposed file goes as it is.
    const auto location = saveMode ? initialLocation.getFullPathName() : initialLocation.getFullPathName() + "/";
    // Asked for only with zenity, only when saving, and only when the installed zenity reports
    // support for it.
    const bool confirmOverwrite =
        program == Program::zenity && saveMode && zenityConfirmOverwriteSupported (programFile);
    const auto args = fileDialogArguments (program, saveMode, title, filter, location, confirmOverwrite);

    if (!process.start (programFile, args, ExternalProgram::captureStdOut))
        return false;

    startTimer (kPollMs);
    return true;
}

void T46LinuxFileDialog::timerCallback()
{
    if (process.isRunning())
        return;

    stopTimer();

    const auto line = process.getOutput().trim().upToFirstOccurrenceOf ("\n", false, false).trim();
    // A nonzero exit, as from cancel, or a first line that is not an absolute path delivers
    // nothing.
    if (process.getExitCode() != 0 || !line.startsWithChar ('/') || onResult == nullptr)
        return;

    // The callback may replace this object in its owner's slot; nothing here is touched after it.
    auto callback = onResult;
    callback (juce::File (line));
}
