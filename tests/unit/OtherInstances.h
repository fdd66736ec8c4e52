#pragma once

// Other instances on the same bank, as other processes: this test program started again in a mode
// of its own (a DISABLED test that only runs when its variable names the job), with the bank and
// the settings of the test that started it. One kind takes the bank lock and stops itself
// (SIGSTOP), as a host stopped in a debugger or hung in the middle of a step does; the test ends it.

#include "support/Waiting.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace otherinstance
{
// The variable that tells a started copy which home (bank, Trash and settings) to share.
inline const char* const kSharedHomeVariable = "T46_OTHER_INSTANCE_HOME";

// Called first by a started copy: works on the bank and settings of the test that started it. Its
// own fresh home (made by the test entry point, which removes it at a normal end) goes to `ownHome`
// when asked for, for a copy that will not end normally.
inline bool adoptSharedHome (std::string* ownHome = nullptr)
{
    const char* shared = std::getenv (kSharedHomeVariable);
    if (shared == nullptr || std::string (shared).find ("t46-test-home-") == std::string::npos)
        return false;
    if (ownHome != nullptr)
        *ownHome = std::getenv ("HOME");
    const std::string home (shared);
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    return true;
}

// A copy of this test program running one DISABLED test with extra variables; ended (SIGKILL) and
// reaped when the object goes, whatever it is doing then.
class Process
{
public:
    Process (const std::string& testName, const std::vector<std::pair<std::string, std::string>>& variables)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back (*e);
        env.push_back (std::string (kSharedHomeVariable) + "=" + std::getenv ("HOME"));
        for (const auto& [name, value] : variables)
            env.push_back (name + "=" + value);

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        std::vector<std::string> args { self.toStdString(), "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=" + testName };

        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        if (::posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
    }

    ~Process()
    {
        if (pid > 0 && !reaped)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;

    bool started() const { return pid > 0; }

    // Lets a process that stopped itself go on.
    void resume() const { ::kill (pid, SIGCONT); }

    bool hasEnded() const { return reaped; }

    // The state letter the system shows for the process ("T" stopped by a signal, "t" held by a
    // tracer, "R", "S", ...), or '?' when it cannot be read.
    char state() const
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        const int close = stat.lastIndexOfChar (')');
        return close > 0 && close + 2 < stat.length() ? static_cast<char> (stat[close + 2]) : '?';
    }

    // Waits until the process has stopped itself (SIGSTOP), again after a resume too; false when it
    // ended instead (hasEnded), or the deadline passed.
    bool waitUntilStopped()
    {
        int status = 0;
        bool isStopped = false;
        const bool settled = testwait::waitUntil (
            [&]
            {
                const auto r = ::waitpid (pid, &status, WNOHANG | WUNTRACED);
                if (r == pid && WIFSTOPPED (status))
                    isStopped = true;
                else if (r == pid)
                    reaped = true;
                return r == pid;
            },
            testwait::kProcessMs);
        return settled && isStopped;
    }

    // Waits until the process has ended; true when it ended with exit status 0.
    bool waitUntilEnded()
    {
        int status = 0;
        testwait::waitUntil (
            [&]
            {
                if (::waitpid (pid, &status, WNOHANG) == pid)
                    reaped = true;
                return reaped;
            },
            testwait::kProcessMs);
        return reaped && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

private:
    pid_t pid = -1;
    bool reaped = false;
};

// Another instance's host stopped while it holds the bank lock, for as long as this object lives.
class StalledLockHolder
{
public:
    StalledLockHolder() : process ("OtherInstance.DISABLED_TakesTheBankLockAndStops", { { "T46_TAKE_BANK_LOCK", "1" } })
    {
        EXPECT_TRUE (process.started());
        stopped = process.started() && process.waitUntilStopped();
        EXPECT_TRUE (stopped) << "the other instance did not stop holding the bank lock";
    }

    bool holdsTheLock() const { return stopped; }

private:
    Process process;
    bool stopped = false;
};

// Another instance's host stopped in the middle of replacing one file (it holds that file's lock),
// for as long as this object lives: stopped by a signal (SIGSTOP), or held by a debugger or tracer
// (this process traces it).
class StalledFileHolder
{
public:
    enum class Stop
    {
        bySignal,
        underTracer
    };

    explicit StalledFileHolder (const juce::File& file, Stop how = Stop::bySignal)
        : process ("OtherInstance.DISABLED_HoldsAFileAndStops",
                   { { "T46_HOLD_FILE", file.getFullPathName().toStdString() },
                     { "T46_HOLD_TRACED", how == Stop::underTracer ? "1" : "0" } })
    {
        EXPECT_TRUE (process.started());
        stopped = process.started() && process.waitUntilStopped();
        EXPECT_TRUE (stopped) << "the other instance did not stop holding " << file.getFullPathName();
    }

    bool holdsTheFile() const { return stopped; }

    // What the system shows of it while it holds the file: 'T' or, under the tracer, 't'.
    char state() const { return process.state(); }

private:
    Process process;
    bool stopped = false;
};
} // namespace otherinstance
