#include "ExternalProgram.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr const char* kPathWhenUnset = "/usr/bin:/bin"; // what the C library searches without PATH
constexpr int kReapAfterKillMs = 500;                   // SIGKILL ends a program at once unless it sits in the kernel
constexpr int kReaperPeriodMs = 250;                    // how often programs left running are checked

// Collects programs that outlived their ExternalProgram (xdg-open handing over to a browser, a
// killed program the kernel had not yet released). Lives until the framework shuts down.
class ChildReaper : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    ChildReaper() = default;

    ~ChildReaper() override
    {
        stopTimer();
        sweep();
        clearSingletonInstance();
    }

    void add (pid_t pid)
    {
        pids.push_back (pid);
        if (!isTimerRunning())
            startTimer (kReaperPeriodMs);
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ChildReaper)

private:
    void timerCallback() override
    {
        sweep();
        if (pids.empty())
            stopTimer();
    }

    void sweep()
    {
        // waitpid answers the pid once it has been collected, or -1 (ECHILD) when the host
        // collected it itself; either way it is gone.
        pids.erase (std::remove_if (pids.begin(), pids.end(),
                                    [] (pid_t pid)
                                    {
                                        pid_t r;
                                        do
                                            r = ::waitpid (pid, nullptr, WNOHANG);
                                        while (r < 0 && errno == EINTR);
                                        return r != 0;
                                    }),
                    pids.end());
    }

    std::vector<pid_t> pids;
};

JUCE_IMPLEMENT_SINGLETON (ChildReaper)

bool isExecutableFile (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
}

// Moves a descriptor above the standard three, so that putting the pipe on standard output in
// the child is always a real dup2 (a dup2 onto itself would keep the close-on-exec flag).
int aboveStandardStreams (int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl (fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close (fd);
    return moved;
}
} // namespace

bool findExecutableOnPath (const juce::String& programName) { return ExternalProgram::locate (programName).exists(); }

juce::File ExternalProgram::locate (const juce::String& programName)
{
    if (programName.isEmpty() || programName.containsChar ('/') || programName == "." || programName == "..")
        return {};

    const char* path = std::getenv ("PATH");
    const std::string search = path != nullptr ? path : kPathWhenUnset;
    const std::string name = programName.toStdString();

    size_t begin = 0;
    for (;;)
    {
        const size_t end = search.find (':', begin);
        const std::string entry = search.substr (begin, end == std::string::npos ? std::string::npos : end - begin);

        if (!entry.empty() && entry.front() == '/')
        {
            const std::string candidate = entry.back() == '/' ? entry + name : entry + "/" + name;
            if (isExecutableFile (candidate))
                return juce::File (juce::String (juce::CharPointer_UTF8 (candidate.c_str())));
        }

        if (end == std::string::npos)
            return {};
        begin = end + 1;
    }
}

ExternalProgram::~ExternalProgram()
{
    kill();
    closeOutput();
}

bool ExternalProgram::start (const juce::File& executable, const juce::StringArray& arguments, int streams)
{
    if (pid != 0)
        return false;

    const std::string path = executable.getFullPathName().toStdString();
    if (path.empty() || path.front() != '/')
        return false;

    // argv[0] is the path the program was started by, as a shell would pass it.
    std::vector<std::string> argStrings;
    argStrings.push_back (path);
    for (const auto& a : arguments)
        argStrings.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const bool capture = (streams & (captureStdOut | captureStdErr)) != 0;
    int readEnd = -1, writeEnd = -1;
    if (capture)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return false;
        readEnd = aboveStandardStreams (fds[0]);
        writeEnd = aboveStandardStreams (fds[1]);
        if (readEnd < 0 || writeEnd < 0)
        {
            if (readEnd >= 0)
                ::close (readEnd);
            if (writeEnd >= 0)
                ::close (writeEnd);
            return false;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if ((streams & captureStdOut) != 0)
        posix_spawn_file_actions_adddup2 (&actions, writeEnd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if ((streams & captureStdErr) != 0)
        posix_spawn_file_actions_adddup2 (&actions, writeEnd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The host's own descriptors (audio devices, sockets) stay with the host.
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    // The calling thread may block signals or the host may ignore some; the program starts clean.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int error = ::posix_spawn (&child, path.c_str(), &actions, &attributes, argv.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    if (writeEnd >= 0)
        ::close (writeEnd);

    // The C library has already collected a child whose exec failed.
    if (error != 0)
    {
        if (readEnd >= 0)
            ::close (readEnd);
        return false;
    }

    pid = child;
    ended = false;
    exitCode = -1;
    output.reset();
    if (readEnd >= 0)
    {
        ::fcntl (readEnd, F_SETFL, ::fcntl (readEnd, F_GETFL) | O_NONBLOCK);
        outputFd = readEnd;
    }
    return true;
}

bool ExternalProgram::isRunning()
{
    if (pid == 0 || ended)
        return false;

    drainOutput();
    reapIfEnded();
    if (ended)
        drainOutput(); // what it wrote just before it ended
    return !ended;
}

bool ExternalProgram::waitForExit (int timeoutMs)
{
    const auto startMs = juce::Time::getMillisecondCounter();
    while (isRunning())
    {
        if (static_cast<int> (juce::Time::getMillisecondCounter() - startMs) >= timeoutMs)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

juce::String ExternalProgram::getOutput()
{
    drainOutput();
    return juce::String::fromUTF8 (static_cast<const char*> (output.getData()), static_cast<int> (output.getSize()));
}

void ExternalProgram::kill()
{
    if (pid == 0 || ended)
        return;

    // Not yet collected, so the pid still names our child and cannot have been reused.
    ::kill (pid, SIGKILL);

    const auto startMs = juce::Time::getMillisecondCounter();
    for (;;)
    {
        reapIfEnded();
        if (ended)
            return;
        if (static_cast<int> (juce::Time::getMillisecondCounter() - startMs) >= kReapAfterKillMs)
            break;
        juce::Thread::sleep (1);
    }

    ChildReaper::getInstance()->add (pid);
    ended = true;
    exitCode = -1;
}

void ExternalProgram::detach()
{
    if (pid != 0 && !ended)
    {
        reapIfEnded();
        if (!ended)
            ChildReaper::getInstance()->add (pid);
        ended = true;
    }
    closeOutput();
}

void ExternalProgram::reapIfEnded()
{
    int status = 0;
    pid_t r;
    do
        r = ::waitpid (pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);

    if (r == pid)
    {
        ended = true;
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    else if (r < 0)
    {
        // ECHILD: the host collected it (SIGCHLD ignored or a reaper of its own); the outcome is
        // unknown, so it never counts as success.
        ended = true;
        exitCode = -1;
    }
}

void ExternalProgram::drainOutput()
{
    if (outputFd < 0)
        return;

    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (outputFd, buffer, sizeof (buffer));
        if (n > 0)
        {
            const auto room = maxOutputBytes - juce::jmin (maxOutputBytes, output.getSize());
            output.append (buffer, juce::jmin (room, static_cast<size_t> (n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            closeOutput(); // every writer has closed it
        return;            // or nothing more for now (EAGAIN)
    }
}

void ExternalProgram::closeOutput()
{
    if (outputFd >= 0)
        ::close (outputFd);
    outputFd = -1;
}

bool ExternalProgram::openWithDesktop (const juce::String& target)
{
    const bool acceptable = target.startsWithChar ('/') || target.startsWithIgnoreCase ("https://") ||
                            target.startsWithIgnoreCase ("http://");
    if (!acceptable)
        return false;

    const auto opener = locate ("xdg-open");
    if (!opener.existsAsFile())
        return false;

    ExternalProgram program;
    if (!program.start (opener, { target }))
        return false;

    // xdg-open may stay until the application it started quits; it is collected when it ends.
    program.detach();
    return true;
}
