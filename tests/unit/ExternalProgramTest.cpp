/*
 * Tests ExternalProgram's PATH lookup, process launching and desktop opening against fake programs
 * set up by FakePrograms. The PATH tests build a temporary fixture and point PATH and the working
 * directory at it through ScopedEnv and ScopedWorkingDirectory, which restore both when the test
 * ends. The launch tests pass arguments that a shell would rewrite and check, through what the
 * fake recorded, that each arrives verbatim and that nothing they spell out ran. Other tests cover
 * exit codes, death by signal, output capping, and killing and reaping a program on destruction.
 * The openWithDesktop tests check which targets reach xdg-open, and in what form.
 */
#include "shared/ExternalProgram.h"
#include "FakeProgramsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using fake_programs::FakePrograms;
using fake_programs::processIsGone;
using fake_programs::pumpUntil;
using fake_programs::ScopedEnv;

// Makes a folder the current working directory for the life of the object.
class ScopedWorkingDirectory
{
public:
    // The previous folder is captured in the initializer, before the switch, so the destructor can
    // go back to it.
    explicit ScopedWorkingDirectory (const juce::File& folder) : previous (juce::File::getCurrentWorkingDirectory())
    {
        folder.setAsCurrentWorkingDirectory();
    }
    ~ScopedWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }

private:
    juce::File previous;
};

// By default the script just exits with 0. Lines are written with a bare "\n", so the "#!" line
// carries no carriage return.
void writeExecutable (const juce::File& file, const juce::String& text = "#!/bin/sh\nexit 0\n")
{
    // The parent folder is created first so that nested paths such as rel/bin/tool can be written.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), 0755);
}

struct PathCase
{
    const char* name;
    const char* path;  // "{a}", "{b}", "{d}" stand for absolute folders of the fixture
    const char* found; // the folder expected to hold the program found, or "" for none
};

class PathSearch : public testing::TestWithParam<PathCase>
{
};

// Fixture: {a} holds "tool" without execute permission, {b} an executable "tool", {d} a folder
// named "tool"; the working folder holds an executable "tool" and "rel/bin/tool".
TEST_P (PathSearch, FindsOnlyExecutableFilesInAbsoluteEntries)
{
    const auto& c = GetParam();
    TempDir temp;
    const auto a = temp / "a", b = temp / "b", d = temp / "d";
    a.getChildFile ("tool").create();
    writeExecutable (b.getChildFile ("tool"));
    d.getChildFile ("tool").createDirectory();
    writeExecutable (temp / "tool");
    writeExecutable ((temp / "rel").getChildFile ("bin/tool"));

    // Only the placeholders become absolute; "." and "rel/bin" stay relative, as written.
    const auto path = juce::String (c.path)
                          .replace ("{a}", a.getFullPathName())
                          .replace ("{b}", b.getFullPathName())
                          .replace ("{d}", d.getFullPathName());
    // PATH is replaced for this test only and restored when env goes out of scope.
    ScopedEnv env ("PATH", path.toStdString());
    // With temp as the working folder, "." and "rel/bin" would both resolve to an executable
    // "tool" if they were searched, so a relative entry that was searched would show up as a
    // match.
    ScopedWorkingDirectory cwd (temp.path());

    const auto found = ExternalProgram::locate ("tool");
    const juce::String expectedFolder (c.found);
    // No match expected: locate must return a file that does not exist, and findExecutableOnPath
    // must agree.
    if (expectedFolder.isEmpty())
    {
        EXPECT_FALSE (found.exists()) << c.name << ": found " << found.getFullPathName();
        EXPECT_FALSE (findExecutableOnPath ("tool")) << c.name;
    }
    else
    {
        // Only "{b}" appears as an expected folder among the cases; any other non-empty value maps
        // to a.
        const auto folder = expectedFolder == "{b}" ? b : a;
        EXPECT_EQ (found, folder.getChildFile ("tool")) << c.name;
        EXPECT_TRUE (findExecutableOnPath ("tool")) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Entries, PathSearch,
    testing::Values (PathCase { "absolute folder", "{b}", "{b}" },
                     PathCase { "not executable is passed over", "{a}:{b}", "{b}" },
                     PathCase { "a folder of that name is passed over", "{d}:{b}", "{b}" },
                     PathCase { "trailing slash", "{b}/", "{b}" },
                     PathCase { "dot and relative entries are never searched", ".:rel/bin", "" },
                     PathCase { "relative entries before an absolute one", ".:rel/bin::{b}", "{b}" },
                     PathCase { "empty PATH", "", "" }, PathCase { "only separators", "::", "" }),
    [] (const testing::TestParamInfo<PathCase>& p)
    {
        // gtest names allow only letters, digits and underscores, so other characters are dropped
        // and spaces become underscores: "absolute folder" becomes "absolute_folder".
        auto name =
            juce::String (p.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

TEST (PathSearchDefaults, UnsetPathSearchesUsrBinAndBin)
{
    // nullopt removes PATH from the environment instead of setting it empty.
    ScopedEnv env ("PATH", std::nullopt);
    const auto found = ExternalProgram::locate ("ls");
    // Either location is accepted, since systems put ls in one place or the other.
    EXPECT_TRUE (found == juce::File ("/usr/bin/ls") || found == juce::File ("/bin/ls")) << found.getFullPathName();
    // Names containing a slash are not looked up on the default path.
    EXPECT_FALSE (ExternalProgram::locate ("../ls").exists());
    EXPECT_FALSE (ExternalProgram::locate ("bin/ls").exists());
}

//==============================================================================
TEST (ExternalProgramRun, PassesEveryArgumentVerbatimWithoutAShell)
{
    FakePrograms fakes { "zenity" };
    // The working folder is scratch, so a shell that ran "touch PWNED" would leave the file there.
    ScopedWorkingDirectory cwd (fakes.scratch().path());
    // Each argument would be split, expanded or rejected by a shell: spaces, both kinds of quotes,
    // command substitution, an empty string, a leading dash, command separators, a newline and a
    // trailing backslash.
    const juce::StringArray arguments { "two words",  "quote\"s and 'single'", "$(touch PWNED)",   "`touch PWNED2`",
                                        "",           "--leading-dash",        "semi;colon|pipe&", "new\nline",
                                        "trailing \\" };

    ExternalProgram program;
    ASSERT_TRUE (program.start (fakes.folder().getChildFile ("zenity"), arguments));
    ASSERT_TRUE (program.waitForExit (testwait::kGenerousMs));
    EXPECT_EQ (program.getExitCode(), 0);

    std::vector<std::string> expected;
    for (const auto& a : arguments)
        expected.push_back (a.toStdString());
    EXPECT_EQ (fakes.args ("zenity"), expected);
    // argv0 is the full path, so the program ran from the file given rather than one found by a
    // search.
    EXPECT_EQ (fakes.argv0 ("zenity"), fakes.folder().getChildFile ("zenity").getFullPathName());

    // Checks scratch, the fakes' folder and the current folder, any of which a shell command could
    // have written to.
    for (const auto& folder : { fakes.scratch().path(), fakes.folder(), juce::File::getCurrentWorkingDirectory() })
    {
        EXPECT_FALSE (folder.getChildFile ("PWNED").exists()) << folder.getFullPathName();
        EXPECT_FALSE (folder.getChildFile ("PWNED2").exists()) << folder.getFullPathName();
    }
}

TEST (ExternalProgramRun, RefusesRelativeExecutables)
{
    FakePrograms fakes { "zenity" };
    ScopedWorkingDirectory cwd (fakes.folder());
    ExternalProgram program;
    // Neither an empty File nor a path to a missing file starts anything, and the fake is never
    // run.
    EXPECT_FALSE (program.start (juce::File(), {}));
    EXPECT_FALSE (program.start (fakes.folder().getChildFile ("missing"), {}));
    EXPECT_FALSE (fakes.wasCalled ("zenity"));
}

struct ExitCase
{
    const char* name;
    const char* exitEnv;
    bool selfKill;
    int expectedCode;
};

class ExternalProgramExit : public testing::TestWithParam<ExitCase>
{
};

TEST_P (ExternalProgramExit, ReportsExitCodeAndNeverCountsASignalAsSuccess)
{
    const auto& c = GetParam();
    FakePrograms fakes { "zenity" };
    // Sets the fake's exit code; killEnv is set to "1" only for the self-kill case and removed
    // otherwise.
    ScopedEnv exitEnv ("T46_FAKE_EXIT", std::string (c.exitEnv));
    ScopedEnv killEnv ("T46_FAKE_SELF_KILL", c.selfKill ? std::optional<std::string> ("1") : std::nullopt);

    ExternalProgram program;
    ASSERT_TRUE (program.start (fakes.folder().getChildFile ("zenity"), { "--file-selection" }));
    ASSERT_TRUE (program.waitForExit (testwait::kGenerousMs));
    EXPECT_FALSE (program.isRunning());
    // A program killed by a signal reports -1, never 0, even though the exit code it was given is
    // 0.
    EXPECT_EQ (program.getExitCode(), c.expectedCode) << c.name;
    // Asking again must not change the answer.
    EXPECT_FALSE (program.isRunning());
    EXPECT_EQ (program.getExitCode(), c.expectedCode) << c.name;
    // After the wait the child has been collected, so no zombie remains under its pid.
    EXPECT_TRUE (processIsGone (program.getProcessId())) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Codes, ExternalProgramExit,
                          testing::Values (ExitCase { "zero", "0", false, 0 }, ExitCase { "three", "3", false, 3 },
                                           ExitCase { "killed", "0", true, -1 }));

TEST (ExternalProgramRun, OutputBeyondThePipeNeverBlocksAndIsCapped)
{
    FakePrograms fakes { "zenity" };
    const std::string answer (100000, 'x'); // more than a pipe holds and more than the cap
    ScopedEnv answerEnv ("T46_FAKE_ANSWER", answer);

    ExternalProgram program;
    ASSERT_TRUE (
        program.start (fakes.folder().getChildFile ("zenity"), { "--file-selection" }, ExternalProgram::captureStdOut));
    ASSERT_TRUE (program.waitForExit (testwait::kGenerousMs));
    EXPECT_EQ (program.getExitCode(), 0);
    // The wait succeeding shows the child was never left blocked on a full pipe; the captured text
    // is cut at exactly maxOutputBytes.
    EXPECT_EQ (static_cast<size_t> (program.getOutput().length()), ExternalProgram::maxOutputBytes);
}

TEST (ExternalProgramRun, DestroyingARunningProgramKillsAndReapsIt)
{
    FakePrograms fakes { "zenity" };
    // Makes the fake wait until it is killed.
    ScopedEnv hang ("T46_FAKE_HANG", std::string ("1"));

    // The pid is kept outside the scope so it can be checked after program is destroyed.
    int pid = 0;
    {
        ExternalProgram program;
        ASSERT_TRUE (program.start (fakes.folder().getChildFile ("zenity"), { "--file-selection" }));
        pid = program.getProcessId();
        // Waits until the fake has actually run, so the destructor kills a live program rather
        // than one still starting.
        ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("zenity"); }));
        EXPECT_TRUE (program.isRunning());
    }
    // Killed at once; collected within half a second, or (on a machine too busy for that) by the
    // reaper that runs on the message thread.
    EXPECT_TRUE (pumpUntil ([pid] { return processIsGone (pid); }));
}

//==============================================================================
TEST (DesktopOpener, HandsAHostilePathToXdgOpenAsOneArgumentAndReapsIt)
{
    FakePrograms fakes { "xdg-open" };
    ScopedWorkingDirectory cwd (fakes.scratch().path());

    // A guide path holding shell syntax, and a "guide" that is an executable script.
    const auto folder = fakes.scratch() / "Guides $(touch PWNED) \"q\" 'x' `touch PWNED2`";
    const auto guide = folder.getChildFile ("Guide-EN.pdf");
    // The "guide" is an executable script that would create RAN in the log folder if anything ran
    // it.
    writeExecutable (guide, "#!/bin/sh\ntouch \"$T46_FAKE_LOG_DIR/RAN\"\n");

    ASSERT_TRUE (ExternalProgram::openWithDesktop (guide.getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
    // xdg-open gets exactly one argument: the full path, unchanged.
    EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { guide.getFullPathName().toStdString() });
    EXPECT_EQ (fakes.argv0 ("xdg-open"), fakes.folder().getChildFile ("xdg-open").getFullPathName());

    const int pid = fakes.pid ("xdg-open");
    EXPECT_TRUE (pumpUntil ([&] { return processIsGone (pid); })) << "xdg-open was left unreaped";

    juce::Array<juce::File> planted;
    // Searches scratch recursively for any PWNED file or folder.
    fakes.scratch().path().findChildFiles (planted, juce::File::findFilesAndDirectories, true, "PWNED*");
    EXPECT_TRUE (planted.isEmpty()) << planted[0].getFullPathName();
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("PWNED").exists());
    // With no RAN file, the guide script itself was never executed.
    EXPECT_FALSE (fakes.scratch().path().getChildFile ("logs/RAN").exists());
}

TEST (DesktopOpener, RefusesTargetsThatCouldBeReadAsOptionsOrAreNotPathsOrWebAddresses)
{
    FakePrograms fakes { "xdg-open" };
    // Empty text, option-like text, relative paths, file: addresses and other schemes are all
    // refused.
    for (auto* target : { "", "-x", "--help", "relative/guide.pdf", "file:///etc/passwd", "javascript:alert(1)" })
        EXPECT_FALSE (ExternalProgram::openWithDesktop (target)) << target;
    // Every started program must have ended before the fake is checked, so a late start cannot
    // slip past the wasCalled check.
    ASSERT_TRUE (fake_programs::everyStartedProgramHasEnded());
    EXPECT_FALSE (fakes.wasCalled ("xdg-open"));

    // An https address is accepted and passed on unchanged, including the ? and & a shell would
    // act on.
    EXPECT_TRUE (ExternalProgram::openWithDesktop ("https://example.org/guide?a=1&b=2"));
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
    EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { "https://example.org/guide?a=1&b=2" });

    // Once the fake xdg-open is gone, even a plain absolute path reports failure.
    fakes.remove ("xdg-open");
    EXPECT_FALSE (ExternalProgram::openWithDesktop ("/usr/share"));
}
} // namespace
