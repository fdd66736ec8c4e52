#pragma once

// Stand-ins for the desktop programs the plug-in starts (kdialog, zenity, xdg-open). Each is a
// small script in a fresh folder that becomes the whole PATH. A call records its arguments
// NUL-separated, its $0 and its pid in "<log>/<name>[.question|.version].{args,argv0,pid}" (the
// arguments last, so a test that sees them sees the rest), then
// answers from environment variables:
//   T46_FAKE_ANSWER          printed on standard output (file dialogs)
//   T46_FAKE_EXIT            exit code of a file dialog or xdg-open (default 0)
//   T46_FAKE_QUESTION_EXIT   exit code of a question ("--question" or "--warningyesno", default 0)
//   T46_FAKE_VERSION         what "zenity --version" prints (3.44.0 when unset)
//   T46_FAKE_HANG            "1": the call sleeps for ten minutes instead of answering
//   T46_FAKE_VERSION_HANG    "1": the same for "zenity --version" only
//   T46_FAKE_SELF_KILL       "1": the call ends itself with SIGKILL

#include "support/TempDir.h"
#include "support/Waiting.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fake_programs
{
// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv (const char* variableName, std::optional<std::string> value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        apply (value);
    }
    ~ScopedEnv() { apply (previous); }

    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    void apply (const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

// The script finds its own helpers (basename, sleep) without the PATH it was started with.
inline const char* const kScript = R"(#!/bin/sh
PATH=/usr/bin:/bin
name=$(basename "$0")
kind=$name
case "$1" in
  --version) kind=$name.version ;;
  --question|--warningyesno) kind=$name.question ;;
esac
case "$3" in
  --warningyesno) kind=$name.question ;;
esac
log="$T46_FAKE_LOG_DIR/$kind"
printf '%s' "$0" > "$log.argv0"
printf '%s' "$$" > "$log.pid"
printf '%s\0' "$@" > "$log.args.tmp"
mv "$log.args.tmp" "$log.args"
if [ "$T46_FAKE_SELF_KILL" = 1 ]; then kill -9 $$; fi
if [ "$kind" = "$name.version" ]; then
  if [ "$T46_FAKE_VERSION_HANG" = 1 ]; then exec sleep 600; fi
  printf '%s\n' "${T46_FAKE_VERSION-3.44.0}"
  exit 0
fi
if [ "$T46_FAKE_HANG" = 1 ]; then exec sleep 600; fi
if [ "$kind" = "$name.question" ]; then exit "${T46_FAKE_QUESTION_EXIT:-0}"; fi
printf '%s' "$T46_FAKE_ANSWER"
exit "${T46_FAKE_EXIT:-0}"
)";

// A folder of fake programs that is the whole PATH while the object lives.
class FakePrograms
{
public:
    explicit FakePrograms (std::initializer_list<const char*> programs)
        : bin (temp / "bin"), logs (temp / "logs"), pathEnv ("PATH", bin.getFullPathName().toStdString()),
          logEnv ("T46_FAKE_LOG_DIR", logs.getFullPathName().toStdString())
    {
        bin.createDirectory();
        logs.createDirectory();
        for (auto* program : programs)
            add (program);
    }

    void add (const juce::String& program)
    {
        const auto file = bin.getChildFile (program);
        file.replaceWithText (kScript, false, false, "\n");
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    }

    void remove (const juce::String& program) { bin.getChildFile (program).deleteFile(); }

    // The arguments of the last call of that kind ("zenity", "zenity.question", "zenity.version").
    std::vector<std::string> args (const juce::String& kind) const
    {
        juce::MemoryBlock block;
        if (!logs.getChildFile (kind + ".args").loadFileAsData (block))
            return {};
        std::vector<std::string> result;
        std::string current;
        for (size_t i = 0; i < block.getSize(); ++i)
        {
            const char c = static_cast<const char*> (block.getData())[i];
            if (c == '\0')
            {
                result.push_back (current);
                current.clear();
            }
            else
            {
                current.push_back (c);
            }
        }
        return result;
    }

    bool wasCalled (const juce::String& kind) const { return logs.getChildFile (kind + ".args").existsAsFile(); }
    juce::String argv0 (const juce::String& kind) const
    {
        return logs.getChildFile (kind + ".argv0").loadFileAsString();
    }
    int pid (const juce::String& kind) const
    {
        return logs.getChildFile (kind + ".pid").loadFileAsString().getIntValue();
    }
    void forget (const juce::String& kind) const
    {
        for (auto* suffix : { ".args", ".argv0", ".pid" })
            logs.getChildFile (kind + suffix).deleteFile();
    }

    const juce::File& folder() const noexcept { return bin; }
    const TempDir& scratch() const noexcept { return temp; }

private:
    TempDir temp;
    juce::File bin, logs;
    ScopedEnv pathEnv, logEnv;
};

// True when no process of that id exists any more, not even as a zombie waiting to be reaped.
inline bool processIsGone (int pid) { return pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH; }

// Runs the message loop until the condition holds or timeoutMs pass; returns the condition.
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = testwait::kGenerousMs)
{
    return testwait::pumpUntil (condition, timeoutMs);
}

// How many processes this process started are still running (one that has ended and waits to be
// reaped is not).
inline int runningChildren()
{
    int running = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        for (const auto& pid : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), false))
        {
            const auto stat = juce::File ("/proc/" + pid + "/stat").loadFileAsString();
            const auto state = stat.fromLastOccurrenceOf (")", false, false).trim().substring (0, 1);
            if (state.isNotEmpty() && state != "Z" && state != "X")
                ++running;
        }
    return running;
}

// Runs the message loop until every program this process started has ended. A program that was
// started has then left its record, however slowly a busy machine ran it, so a check that one
// was NOT called holds for what was really done, not for what happened to be done in time.
inline bool everyStartedProgramHasEnded (int timeoutMs = testwait::kGenerousMs)
{
    return testwait::pumpUntil ([] { return runningChildren() == 0; }, timeoutMs);
}
} // namespace fake_programs
