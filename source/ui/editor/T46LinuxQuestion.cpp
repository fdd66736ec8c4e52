/*
 * Asks a yes/no question through kdialog or zenity and reports the answer through onResult once
 * the process has ended, polling every 100 ms on the message thread.
 */
#include "T46LinuxQuestion.h"

#include "DialogCommandLines.h"

namespace
{
constexpr int kPollMs = 100;
}

T46LinuxQuestion::~T46LinuxQuestion() { stopTimer(); } // the process member then kills and reaps

bool T46LinuxQuestion::start()
{
    using namespace DialogCommandLines;

    const auto [program, programFile] = locateDialogProgram();
    if (program == Program::none)
        return false;

    if (!process.start (programFile, questionArguments (program, title, text), ExternalProgram::captureStdOut))
        return false;

    startTimer (kPollMs);
    return true;
}

void T46LinuxQuestion::timerCallback()
{
    if (process.isRunning())
        return;

    stopTimer();
    // The output is only drained; the answer comes from the exit code alone.
    process.getOutput(); // read and dropped

    if (onResult == nullptr)
        return;

    const bool yes = process.getExitCode() == 0;
    // Copied first so the callback can replace or destroy this object while it runs.
    auto callback = onResult;
    callback (yes);
}
