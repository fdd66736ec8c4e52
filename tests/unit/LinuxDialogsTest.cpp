/*
 * Tests the Linux file and question dialogs that run an external kdialog or zenity program. It
 * covers the exact argument list each dialog builds and which program is picked from
 * KDE_FULL_SESSION and what is installed. It also covers the zenity version probe that decides the
 * overwrite option, how a program's output and exit code become callbacks, and that replacing a
 * dialog ends its program. FakePrograms puts fake executables in a folder and logs each run's
 * arguments, argv0 and pid under a key such as "zenity" or "zenity.question". ScopedEnv variables
 * steer the fakes' answer, exit code and hangs. start() returns before the program has run, so
 * tests pump the message loop with pumpUntil until the fake was called or a result arrived.
 */
#include "FakeProgramsTestSupport.h"
#include "ui/editor/DialogCommandLines.h"
#include "ui/editor/T46LinuxFileDialog.h"
#include "ui/editor/T46LinuxQuestion.h"

#include <gtest/gtest.h>

namespace
{
using fake_programs::FakePrograms;
using fake_programs::processIsGone;
using fake_programs::pumpUntil;
using fake_programs::ScopedEnv;
using Strings = std::vector<std::string>;

// Every fake zenity of this file prints 3.44.0 to "--version" (the fakes' default), so the
// process-wide answer is "supported" whichever test asks first.
constexpr const char* kTitle = "Save \"My\" Mappings";
constexpr const char* kFilter = "*.t46midi";

// Builds a dialog with the shared title and filter, whose title holds quotes and spaces that must
// reach the program as one argument. onResult is set only when a vector is passed, and each
// reported file is appended to it, so that vector must outlive the dialog.
std::unique_ptr<T46LinuxFileDialog> makeFileDialog (bool saveMode, const juce::File& location,
                                                    std::vector<juce::File>* results = nullptr)
{
    auto dialog = std::make_unique<T46LinuxFileDialog>();
    dialog->title = kTitle;
    dialog->filter = kFilter;
    dialog->saveMode = saveMode;
    dialog->initialLocation = location;
    if (results != nullptr)
        dialog->onResult = [results] (const juce::File& f) { results->push_back (f); };
    return dialog;
}

//==============================================================================
struct CommandCase
{
    const char* name;
    const char* program;
    // Picks whether the test builds a question or a file dialog, and whether a file dialog is in
    // open or save mode.
    enum Kind
    {
        openFile,
        saveFile,
        question
    } kind;
    Strings expected; // "{loc}" stands for the location argument's path
};

class DialogCommandLine : public testing::TestWithParam<CommandCase>
{
};

// Runs the real dialog against a single fake and compares the logged argument vector element by
// element. A question is logged under "<program>.question", so the key gets that suffix. Its
// location stays empty because the question expectations hold no "{loc}".
TEST_P (DialogCommandLine, ProgramReceivesExactlyTheseArguments)
{
    const auto& c = GetParam();
    FakePrograms fakes { c.program };
    // The space in "x y" checks that a path with a space arrives as a single argument, not split
    // in two.
    const auto folder = fakes.scratch() / "x y";
    folder.createDirectory();
    const auto proposed = folder.getChildFile ("My Mappings.t46midi");

    std::unique_ptr<T46LinuxFileDialog> fileDialog;
    std::unique_ptr<T46LinuxQuestion> question;
    juce::String kind = c.program;
    juce::String location;
    if (c.kind == CommandCase::question)
    {
        question = std::make_unique<T46LinuxQuestion>();
        question->title = kTitle;
        question->text = "\"Studio.t46midi\" already exists. Replace it?";
        ASSERT_TRUE (question->start());
        kind += ".question";
    }
    else
    {
        const bool save = c.kind == CommandCase::saveFile;
        // Save mode proposes a file and open mode a folder. The expectations show that only open
        // mode gets a trailing "/", as "{loc}/".
        fileDialog = makeFileDialog (save, save ? proposed : folder);
        ASSERT_TRUE (fileDialog->start());
        location = save ? proposed.getFullPathName() : folder.getFullPathName();
    }
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled (kind); }));

    Strings expected;
    for (const auto& e : c.expected)
        expected.push_back (juce::String (e).replace ("{loc}", location).toStdString());
    EXPECT_EQ (fakes.args (kind), expected) << c.name;
    // argv0 must be the full path inside the fakes' folder, so the program is run by absolute path
    // rather than by a bare name.
    EXPECT_EQ (fakes.argv0 (kind), fakes.folder().getChildFile (c.program).getFullPathName()) << c.name;
}

// kdialog takes the title as a separate argument with the filter last, while zenity uses
// "--key=value" forms. zenity save adds "--save" and "--confirm-overwrite", since every fake's
// version counts as supported. zenity's question adds "--no-markup" so the text is shown as
// written.
INSTANTIATE_TEST_SUITE_P (
    Programs, DialogCommandLine,
    testing::Values (
        CommandCase { "kdialog_open",
                      "kdialog",
                      CommandCase::openFile,
                      { "--title", kTitle, "--getopenfilename", "{loc}/", kFilter } },
        CommandCase { "kdialog_save",
                      "kdialog",
                      CommandCase::saveFile,
                      { "--title", kTitle, "--getsavefilename", "{loc}", kFilter } },
        CommandCase { "zenity_open",
                      "zenity",
                      CommandCase::openFile,
                      { "--file-selection", std::string ("--title=") + kTitle, std::string ("--file-filter=") + kFilter,
                        "--filename={loc}/" } },
        CommandCase { "zenity_save",
                      "zenity",
                      CommandCase::saveFile,
                      { "--file-selection", std::string ("--title=") + kTitle, std::string ("--file-filter=") + kFilter,
                        "--filename={loc}", "--save", "--confirm-overwrite" } },
        CommandCase { "kdialog_question",
                      "kdialog",
                      CommandCase::question,
                      { "--title", kTitle, "--warningyesno", "\"Studio.t46midi\" already exists. Replace it?" } },
        CommandCase { "zenity_question",
                      "zenity",
                      CommandCase::question,
                      { "--question", "--no-markup", std::string ("--title=") + kTitle,
                        "--text=\"Studio.t46midi\" already exists. Replace it?" } }),
    [] (const testing::TestParamInfo<CommandCase>& p) { return std::string (p.param.name); });

TEST (DialogCommandLines, ZenitySaveWithoutTheOverwriteOption)
{
    using namespace DialogCommandLines;
    // With the last argument false, zenity save keeps "--save" but drops "--confirm-overwrite".
    EXPECT_EQ (
        fileDialogArguments (Program::zenity, true, "T", "*.x", "/a/b.x", false),
        juce::StringArray ({ "--file-selection", "--title=T", "--file-filter=*.x", "--filename=/a/b.x", "--save" }));
    // Program::none builds no arguments at all.
    EXPECT_TRUE (fileDialogArguments (Program::none, true, "T", "*.x", "/a", true).isEmpty());
}

//==============================================================================
struct ChoiceCase
{
    const char* name;
    // std::nullopt leaves the variable unset rather than set to an empty string.
    std::optional<std::string> kdeFullSession;
    bool kdialog, zenity;
    const char* expected; // the program that runs, or "" when start fails
};

class DialogProgramChoice : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P (DialogProgramChoice, PicksByDesktopAndWhatIsInstalled)
{
    const auto& c = GetParam();
    FakePrograms fakes {};
    if (c.kdialog)
        fakes.add ("kdialog");
    if (c.zenity)
        fakes.add ("zenity");
    // Sets or unsets KDE_FULL_SESSION for the test's scope only, so cases do not leak into each
    // other.
    ScopedEnv kde ("KDE_FULL_SESSION", c.kdeFullSession);

    T46LinuxQuestion question;
    question.title = "t";
    question.text = "q";
    const bool started = question.start();
    const juce::String expected (c.expected);
    // start() must fail exactly in the cases whose expected program is "".
    ASSERT_EQ (started, expected.isNotEmpty()) << c.name;
    if (!started)
        return;

    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled (expected + ".question"); })) << c.name;
    ASSERT_TRUE (fake_programs::everyStartedProgramHasEnded()) << c.name;
    // The program not chosen must never have shown a question.
    EXPECT_FALSE (fakes.wasCalled ((expected == "zenity" ? "kdialog" : "zenity") + juce::String (".question")))
        << c.name;
}

// With both programs installed, only "true" in either case selects kdialog, while "1", "yes" and
// unset select zenity. When the preferred program is missing, the other one is used, and with
// neither installed start fails.
INSTANTIATE_TEST_SUITE_P (Desktops, DialogProgramChoice,
                          testing::Values (ChoiceCase { "both_unset", std::nullopt, true, true, "zenity" },
                                           ChoiceCase { "both_true", std::string ("true"), true, true, "kdialog" },
                                           ChoiceCase { "both_TRUE", std::string ("TRUE"), true, true, "kdialog" },
                                           ChoiceCase { "both_1", std::string ("1"), true, true, "zenity" },
                                           ChoiceCase { "both_yes", std::string ("yes"), true, true, "zenity" },
                                           ChoiceCase { "only_kdialog", std::nullopt, true, false, "kdialog" },
                                           ChoiceCase { "only_zenity_on_kde", std::string ("true"), false, true,
                                                        "zenity" },
                                           ChoiceCase { "neither", std::string ("true"), false, false, "" }),
                          [] (const testing::TestParamInfo<ChoiceCase>& p) { return std::string (p.param.name); });

// PATH holds only the relative entries "." and "bin", and the working directory holds executables
// matching those names. Both dialogs must then refuse to start and run nothing, whether the name
// is found directly or in a subfolder.
TEST (DialogProgramChoice, RelativePathEntriesNeverRunAPlantedProgram)
{
    FakePrograms fakes {};
    const auto planted = fakes.scratch() / "cwd";
    planted.createDirectory();
    // The planted programs log to the same folder as the fakes would.
    juce::File (planted.getChildFile ("zenity")).replaceWithText (fake_programs::kScript, false, false, "\n");
    ::chmod (planted.getChildFile ("zenity").getFullPathName().toRawUTF8(), 0755);
    planted.getChildFile ("bin").createDirectory();
    planted.getChildFile ("bin/kdialog").replaceWithText (fake_programs::kScript, false, false, "\n");
    ::chmod (planted.getChildFile ("bin/kdialog").getFullPathName().toRawUTF8(), 0755);

    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working directory is changed so the relative PATH entries resolve into the planted
    // folder.
    planted.setAsCurrentWorkingDirectory();
    ScopedEnv path ("PATH", std::string (".:bin:"));

    T46LinuxQuestion question;
    question.title = "t";
    question.text = "q";
    const bool started = question.start();
    auto dialog = makeFileDialog (false, planted);
    const bool dialogStarted = dialog->start();
    // ended is read and the old directory restored before any ASSERT, because a failing ASSERT
    // returns at once and would leave the process in the planted folder.
    const bool ended = fake_programs::everyStartedProgramHasEnded();
    previous.setAsCurrentWorkingDirectory();
    ASSERT_TRUE (ended);

    EXPECT_FALSE (started);
    EXPECT_FALSE (dialogStarted);
    EXPECT_FALSE (fakes.wasCalled ("zenity.question"));
    EXPECT_FALSE (fakes.wasCalled ("kdialog"));
}

//==============================================================================
struct VersionCase
{
    const char* version;
    bool supported;
};

class ZenityVersionProbe : public testing::TestWithParam<VersionCase>
{
};

// The probe runs the given program with only "--version" and returns whether the overwrite option
// is to be used.
TEST_P (ZenityVersionProbe, DecidesTheOverwriteOption)
{
    const auto& c = GetParam();
    FakePrograms fakes { "zenity" };
    ScopedEnv version ("T46_FAKE_VERSION", std::string (c.version));
    EXPECT_EQ (DialogCommandLines::probeConfirmOverwrite (fakes.folder().getChildFile ("zenity")), c.supported)
        << c.version;
    EXPECT_EQ (fakes.args ("zenity.version"), Strings { "--version" });
}

// Versions up to 3.90.9 count as supported and 3.91.0 or later do not. A single-component "3" and
// empty output also count as unsupported.
INSTANTIATE_TEST_SUITE_P (Versions, ZenityVersionProbe,
                          testing::Values (VersionCase { "3.44.0", true }, VersionCase { "2.32.1", true },
                                           VersionCase { "3.90.9", true }, VersionCase { "3.91.0", false },
                                           VersionCase { "4.0.1", false }, VersionCase { "3", false },
                                           VersionCase { "", false }));

TEST (ZenityVersionProbe, AProbeThatNeverEndsIsKilledAndReaped)
{
    FakePrograms fakes { "zenity" };
    ScopedEnv hang ("T46_FAKE_VERSION_HANG", std::string ("1"));

    // The fake sleeps for ten minutes; the probe must give up long before.
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (DialogCommandLines::probeConfirmOverwrite (fakes.folder().getChildFile ("zenity")));
    // The whole call must return in well under the fake's sleep, so the probe has its own time
    // limit.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 60000u);

    ASSERT_TRUE (fakes.wasCalled ("zenity.version"));
    // Killed at once; collected within half a second, or (on a machine too busy for that) by the
    // reaper that runs on the message thread.
    EXPECT_TRUE (pumpUntil ([&fakes] { return processIsGone (fakes.pid ("zenity.version")); }));
}

//==============================================================================
struct AnswerCase
{
    const char* name;
    const char* output;
    const char* exitCode;
    const char* expected; // the reported path, or "" for no callback
};

class FileDialogAnswer : public testing::TestWithParam<AnswerCase>
{
};

TEST_P (FileDialogAnswer, ReportsOnlyAnAbsoluteFirstLineAfterSuccess)
{
    const auto& c = GetParam();
    FakePrograms fakes { "zenity" };
    ScopedEnv answer ("T46_FAKE_ANSWER", std::string (c.output));
    ScopedEnv exitCode ("T46_FAKE_EXIT", std::string (c.exitCode));

    std::vector<juce::File> results;
    // Open mode, with results collected so the test can check whether the callback fired.
    auto dialog = makeFileDialog (false, fakes.scratch().path(), &results);
    ASSERT_TRUE (dialog->start());
    // The dialog's timer stops once the program has ended and its answer was handled, so this
    // waits for the outcome.
    ASSERT_TRUE (pumpUntil ([&] { return !dialog->isTimerRunning(); }));

    if (juce::String (c.expected).isEmpty())
        EXPECT_TRUE (results.empty()) << c.name;
    else
        EXPECT_EQ (results, std::vector<juce::File> { juce::File (c.expected) }) << c.name;
}

// A path is reported only on exit code 0, and only when the first line, trimmed of surrounding
// spaces, is absolute. Example: "  /a/padded  " gives "/a/padded", while "a/b" or empty output
// give no callback. A path with exit code 1 is also dropped, so cancel is never mistaken for a
// choice.
INSTANTIATE_TEST_SUITE_P (
    Outputs, FileDialogAnswer,
    testing::Values (AnswerCase { "one_line", "/a/b c.t46midi\n", "0", "/a/b c.t46midi" },
                     AnswerCase { "two_lines_first_wins", "/a/first\n/a/second\n", "0", "/a/first" },
                     AnswerCase { "padded", "  /a/padded  \n", "0", "/a/padded" }, AnswerCase { "cancel", "", "1", "" },
                     AnswerCase { "path_with_failure_code", "/a/b\n", "1", "" },
                     AnswerCase { "relative", "a/b\n", "0", "" }, AnswerCase { "empty", "", "0", "" }),
    [] (const testing::TestParamInfo<AnswerCase>& p) { return std::string (p.param.name); });

struct QuestionCase
{
    const char* name;
    const char* exitCode;
    // When set, the fake kills itself instead of exiting normally.
    bool selfKill;
    bool expected;
};

class QuestionAnswer : public testing::TestWithParam<QuestionCase>
{
};

TEST_P (QuestionAnswer, YesOnlyForExitCodeZero)
{
    const auto& c = GetParam();
    FakePrograms fakes { "zenity" };
    ScopedEnv exitCode ("T46_FAKE_QUESTION_EXIT", std::string (c.exitCode));
    ScopedEnv kill ("T46_FAKE_SELF_KILL", c.selfKill ? std::optional<std::string> ("1") : std::nullopt);

    std::vector<bool> answers;
    T46LinuxQuestion question;
    question.title = "t";
    question.text = "q";
    question.onResult = [&] (bool yes) { answers.push_back (yes); };
    ASSERT_TRUE (question.start());
    // The poll interval is read up front so the extra wait below lasts three timer periods.
    const int pollMs = question.getTimerInterval();
    ASSERT_TRUE (pumpUntil ([&] { return !answers.empty(); })) << c.name;
    // A second report would come with one of the next polls.
    ASSERT_TRUE (testwait::pumpTimerPeriods (pollMs, 3));
    EXPECT_EQ (answers, std::vector<bool> { c.expected }) << c.name << ": reported once";
}

// The "killed" case sets exit code 0 but ends by a signal, and it still reads as no.
INSTANTIATE_TEST_SUITE_P (ExitCodes, QuestionAnswer,
                          testing::Values (QuestionCase { "yes", "0", false, true },
                                           QuestionCase { "no", "1", false, false },
                                           QuestionCase { "closed", "255", false, false },
                                           QuestionCase { "killed", "0", true, false }),
                          [] (const testing::TestParamInfo<QuestionCase>& p) { return std::string (p.param.name); });

TEST (FileDialogLifetime, ReplacingAnOpenDialogEndsItsProgramWithoutAResult)
{
    FakePrograms fakes { "zenity" };
    std::vector<juce::File> results;

    std::unique_ptr<T46LinuxFileDialog> slot;
    {
        // The hang setting lives only in this scope, so the second dialog's fake answers normally.
        ScopedEnv hang ("T46_FAKE_HANG", std::string ("1"));
        slot = makeFileDialog (true, fakes.scratch() / "first.t46midi", &results);
        ASSERT_TRUE (slot->start());
        ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("zenity"); }));
    }
    const int firstPid = fakes.pid ("zenity");
    // Forgetting the first run's log keeps the later calls from seeing it.
    fakes.forget ("zenity");

    ScopedEnv answer ("T46_FAKE_ANSWER", (fakes.scratch() / "second.t46midi").getFullPathName().toStdString());
    // Assigning to slot destroys the first dialog, whose program must then go away without calling
    // onResult.
    slot = makeFileDialog (true, fakes.scratch() / "second.t46midi", &results);
    EXPECT_TRUE (pumpUntil ([firstPid] { return processIsGone (firstPid); }))
        << "the first dialog's program is still there";
    ASSERT_TRUE (slot->start());
    const int pollMs = slot->getTimerInterval();
    ASSERT_TRUE (pumpUntil ([&] { return !results.empty(); }));
    ASSERT_TRUE (testwait::pumpTimerPeriods (pollMs, 3));
    // Only the second dialog's answer is recorded, once, and the first dialog adds nothing.
    EXPECT_EQ (results, std::vector<juce::File> { fakes.scratch() / "second.t46midi" });
}
} // namespace
