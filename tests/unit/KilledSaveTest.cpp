// A host killed in the middle of a save: another process (this test program, in a mode of its own)
// saves one preset over and over, and is killed with SIGKILL at seeded random moments, many times.
// After every kill the preset is whole (the old or the new version, never a mixture or an empty
// file), and the next session's listings, index and file manager show no stray of the write; the
// strays left behind are removed once they are old enough that no write can still be under way,
// except those that read as whole presets (a kill after the last byte), which stay hidden.

#include "PresetTestSupport.h"

#include "presets/BankIndex.h"
#include "presets/BankListing.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>

using presettest::readBytes;

namespace
{
const char* const kTargetVariable = "T46_KILLED_SAVE_TARGET";
const char* const kReadyVariable = "T46_KILLED_SAVE_READY";

// The two versions the saving process writes in turn: different sizes, so that a write cut short
// could not pass for either.
ProcessorSnapshot version (bool second)
{
    ProcessorSnapshot s;
    s.name = "Warm";
    s.note = second ? "version B, " + juce::String::repeatedString ("long ", 200) : juce::String ("version A");
    s.values["kv_t46_bass_s"] = second ? 0.75f : -0.25f;
    return s;
}

juce::StringArray namesShownByAFileManager (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& e :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
        names.add (e.getFile().getFileName());
    return names;
}

// An instrumented saving process would print a sanitizer's report to a standard error nobody reads,
// and a kill ends it anyway: while one of these lives, every sanitizer in a process started from
// this one writes its reports to files named `prefix.<pid>` instead. An uninstrumented process
// ignores the variables.
class SanitizerReportsToFiles
{
public:
    explicit SanitizerReportsToFiles (const juce::File& prefixFile) : prefix (prefixFile)
    {
        for (const char* name : kVariables)
        {
            const char* value = std::getenv (name);
            saved.emplace_back (value != nullptr ? std::optional<std::string> (value) : std::nullopt);
            std::string options = value != nullptr && *value != '\0' ? std::string (value) + ":" : std::string();
            options += "log_path=\"" + prefix.getFullPathName().toStdString() + "\"";
            ::setenv (name, options.c_str(), 1);
        }
    }

    ~SanitizerReportsToFiles()
    {
        for (size_t i = 0; i < std::size (kVariables); ++i)
            if (saved[i])
                ::setenv (kVariables[i], saved[i]->c_str(), 1);
            else
                ::unsetenv (kVariables[i]);
    }

    // Every report written so far, whole.
    juce::String reports() const
    {
        juce::String text;
        for (const auto& f :
             prefix.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix.getFileName() + ".*"))
            text << f.getFileName() << ":\n" << f.loadFileAsString() << "\n";
        return text;
    }

private:
    static constexpr const char* kVariables[] = { "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" };
    juce::File prefix;
    std::vector<std::optional<std::string>> saved;
};

class KilledSaveTest : public presettest::BankTest
{
};
} // namespace

// The saving process: runs only when the test below starts it, with the target in its environment.
TEST (KilledSave, DISABLED_SavesUntilKilled)
{
    const char* target = std::getenv (kTargetVariable);
    const char* ready = std::getenv (kReadyVariable);
    if (target == nullptr || ready == nullptr)
        GTEST_SKIP() << "started by KilledSaveTest only";

    // The ready file names this process's own temporary home, which a killed process cannot
    // remove: the test does.
    const juce::File file (target);
    for (int i = 0;; ++i)
    {
        PresetStore::savePreset (file, version (i % 2 == 1));
        if (i == 0)
            juce::File (ready).replaceWithText (std::getenv ("HOME"));
    }
}

TEST_F (KilledSaveTest, AHostKilledInTheMiddleOfASaveLeavesAWholePresetAndNoStrayInSight)
{
    constexpr int kKills = 16;
    const auto folder = inBank ("Pads");
    const auto target = folder.getChildFile ("Warm.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (target, version (false)));
    const auto wholeA = readBytes (target);
    ASSERT_TRUE (PresetStore::savePreset (target, version (true)));
    const auto wholeB = readBytes (target);

    const auto ready = root.getSiblingFile ("saver-ready");
    ::setenv (kTargetVariable, target.getFullPathName().toRawUTF8(), 1);
    ::setenv (kReadyVariable, ready.getFullPathName().toRawUTF8(), 1);

    const auto reportsFolder = juce::File (std::getenv ("HOME")).getChildFile ("saver-reports");
    reportsFolder.deleteRecursively();
    ASSERT_TRUE (reportsFolder.createDirectory());
    const SanitizerReportsToFiles reportsOfTheSaver (reportsFolder.getChildFile ("report"));

    std::mt19937 random (43);
    int kills = 0, strays = 0;
    for (int round = 0; round < kKills; ++round)
    {
        SCOPED_TRACE ("kill " + std::to_string (round));
        ready.deleteFile();
        juce::ChildProcess saver;
        juce::StringArray command;
        command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
        command.add ("--gtest_also_run_disabled_tests");
        command.add ("--gtest_filter=KilledSave.DISABLED_SavesUntilKilled");
        ASSERT_TRUE (saver.start (command, 0));

        // Once it saves, it is killed at a random moment of its loop of saves.
        ASSERT_TRUE (testwait::waitUntil ([&ready] { return ready.existsAsFile(); }))
            << "the saving process did not start" << reportsOfTheSaver.reports();
        juce::Thread::sleep (std::uniform_int_distribution<int> (0, 40) (random));
        ASSERT_TRUE (saver.kill());
        ASSERT_TRUE (saver.waitForProcessToFinish (testwait::kGenerousMs));
        ++kills;
        if (const juce::File saverHome (ready.loadFileAsString().trim());
            saverHome.getFileName().startsWith ("t46-test-home-") && saverHome != juce::File())
            saverHome.deleteRecursively();

        // A report ends the saving process on its own (before the kill, which then meets a process
        // that has ended): it is the saver's fault, not the kill's.
        ASSERT_EQ (reportsOfTheSaver.reports(), juce::String()) << "the saving process reported a fault";

        const auto now = readBytes (target);
        EXPECT_TRUE (now == wholeA || now == wholeB) << "a preset that is neither version (" << now.size() << " bytes)";

        // The next session: the folder lists the preset alone, the index holds it alone, and a
        // file manager shows nothing else either.
        EXPECT_EQ (listPresetsInFolder (folder), juce::Array<juce::File> ({ target }));
        BankIndex index;
        ASSERT_TRUE (buildIndex (root, nullptr, index, nullptr, 100));
        ASSERT_EQ (index.entries.size(), 1u);
        EXPECT_EQ (index.entries[0].path, target.getFullPathName());
        EXPECT_EQ (namesShownByAFileManager (root), juce::StringArray ({ "Warm.T46Preset" }));
        strays = presettest::countTemporaryFiles (root);
    }
    EXPECT_GE (kills, 10);
    RecordProperty ("kills", kills);
    RecordProperty ("strays_left", strays);

    // An hour on, nothing can still be writing them: a walk finds them and they are removed.
    const auto past = static_cast<time_t> (std::time (nullptr) - PresetStore::kStaleTemporarySeconds - 1);
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (PresetStore::isTemporaryFile (f.getFileName()))
        {
            const timespec times[2] = { { past, 0 }, { past, 0 } };
            ::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0);
        }
    BankIndex index;
    ASSERT_TRUE (buildIndex (root, nullptr, index, nullptr, 100));
    EXPECT_EQ (static_cast<int> (index.staleTemporaries.size() + index.wholeStrays.size()), strays);
    for (const auto& path : index.staleTemporaries)
        EXPECT_TRUE (PresetStore::removeStaleTemporary (juce::File (path))) << path;
    for (const auto& [path, seen] : index.wholeStrays)
    {
        const auto bytes = readBytes (juce::File (path));
        EXPECT_TRUE (bytes == wholeA || bytes == wholeB) << path;
        EXPECT_FALSE (PresetStore::removeStaleTemporary (juce::File (path))) << path;
    }
    EXPECT_EQ (presettest::countTemporaryFiles (root), static_cast<int> (index.wholeStrays.size()));
    RecordProperty ("whole_strays_kept", static_cast<int> (index.wholeStrays.size()));
    EXPECT_EQ (readBytes (target).empty(), false);

    ::unsetenv (kTargetVariable);
    ::unsetenv (kReadyVariable);
    ready.deleteFile();
    reportsFolder.deleteRecursively();
}
