#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// True when a file of that name that this process may execute lies in one of PATH's absolute
// folders ("/usr/bin:/bin" when PATH is unset). Relative entries (".", "bin", empty) are never
// searched: a program planted in the host's working folder must not be found.
bool findExecutableOnPath (const juce::String& programName);

// One external program started by the plug-in (the dialog programs, xdg-open).
//
// It is started by its absolute path with an argument list, never through a shell, so no text
// handed to it (a title, a file name, "$(...)") is ever interpreted. Standard input reads
// /dev/null; standard output and error go to a pipe or to /dev/null; descriptors the host has
// open are not passed on; signal handling starts from the defaults.
//
// The framework's ChildProcess is not used: it reports a program killed by a signal as exit code
// 0 (a crashed question dialog would read as "Yes"), cannot reap a program it has killed, and
// forks the whole host to start one.
//
// Every program is reaped: destroying a running one kills it, and one that outlives the object
// (an xdg-open handed off with detach) is collected later by a message-thread timer.
// Message thread only.
class ExternalProgram
{
public:
    enum Streams
    {
        discardOutput = 0,
        captureStdOut = 1,
        captureStdErr = 2
    };

    ExternalProgram() = default;
    ~ExternalProgram();

    // The absolute path of the first executable file of that name in PATH's absolute folders;
    // a nonexistent File when there is none. A name holding "/" is never looked up.
    static juce::File locate (const juce::String& programName);

    // Starts an executable given by its absolute path; `arguments` follow it as argv[1..], each
    // passed as it stands (empty ones too). False, with nothing started, when the path is not
    // absolute or the program cannot be executed. An object starts at most one program.
    bool start (const juce::File& executable, const juce::StringArray& arguments, int streams = discardOutput);

    // False once the program has ended (it is then reaped), or when none was started.
    bool isRunning();

    // Polls until the program ends or timeoutMs pass; true when it has ended.
    bool waitForExit (int timeoutMs);

    // Once ended: the value it passed to exit(), or -1 when it was killed by a signal, its status
    // could not be collected, or it has not ended.
    int getExitCode() const noexcept { return exitCode; }

    // What the program wrote to the captured streams so far (at most maxOutputBytes; any more is
    // read and dropped so the program never blocks on a full pipe).
    juce::String getOutput();

    // Sends SIGKILL to a program that is still running and reaps it.
    void kill();

    // Lets a running program go on without this object; it is reaped when it ends.
    void detach();

    pid_t getProcessId() const noexcept { return pid; }

    // Opens a file, a folder or a web address with the desktop's default application: xdg-open,
    // found on PATH as above, gets the target as its one argument and is reaped when it ends.
    // Only absolute paths and http(s) addresses are accepted, so a target can never be read as
    // an option. False when the target is refused, xdg-open is missing or it cannot start.
    static bool openWithDesktop (const juce::String& target);

    static constexpr size_t maxOutputBytes = 64 * 1024;

private:
    void drainOutput();
    void reapIfEnded();
    void closeOutput();

    pid_t pid = 0;      // 0: nothing started, or reaped and forgotten
    bool ended = false; // reaped (or handed to the reaper)
    int exitCode = -1;  // see getExitCode
    int outputFd = -1;  // read end of the pipe, non-blocking
    juce::MemoryBlock output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalProgram)
};
