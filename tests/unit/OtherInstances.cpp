// The jobs of the other instances that tests start as processes of their own (OtherInstances.h).
// They run only when a test starts this program for them; on their own they skip.

#include "OtherInstances.h"

#include "presets/FileLock.h"
#include "presets/PresetStore.h"
#include "processor/ProcessorStartup.h"

#include <chrono>
#include <clocale>
#include <filesystem>
#include <sys/ptrace.h>
#include <thread>

// Takes the bank lock as a step of another instance does, and stops in the middle of that step.
TEST (OtherInstance, DISABLED_TakesTheBankLockAndStops)
{
    std::string ownHome;
    if (std::getenv ("T46_TAKE_BANK_LOCK") == nullptr || !otherinstance::adoptSharedHome (&ownHome))
        GTEST_SKIP() << "started by the tests of the bank lock only";

    const PresetStore::BankLock lock;
    ASSERT_TRUE (PresetStore::BankLock::isHeld());

    // It is ended with SIGKILL while stopped: its own home goes now.
    std::error_code ec;
    if (ownHome.find ("t46-test-home-") != std::string::npos)
        std::filesystem::remove_all (ownHome, ec);
    ::raise (SIGSTOP);
}

// Takes the lock of one file as a writer does right before it replaces it, and stops there: by a
// signal, or, with T46_HOLD_TRACED=1, as a debugger or tracer stops a process (traced by the test
// that started it, its stop is a tracing stop, "t", not "T").
TEST (OtherInstance, DISABLED_HoldsAFileAndStops)
{
    std::string ownHome;
    const char* path = std::getenv ("T46_HOLD_FILE");
    if (path == nullptr || !otherinstance::adoptSharedHome (&ownHome))
        GTEST_SKIP() << "started by the tests of the file locks only";

    const PresetStore::FileLock lock { juce::File (path) };
    ASSERT_TRUE (lock.isHeld());

    // It is ended with SIGKILL while stopped: its own home goes now.
    std::error_code ec;
    if (ownHome.find ("t46-test-home-") != std::string::npos)
        std::filesystem::remove_all (ownHome, ec);
    if (const char* traced = std::getenv ("T46_HOLD_TRACED"); traced != nullptr && std::string (traced) == "1")
        ::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise (SIGSTOP);
}

// Takes the lock of one file as a writer does right before it replaces it, and keeps it while it
// works (running, as on a machine so busy that its few system calls take long) for T46_HOLD_MS
// after it wrote T46_HOLD_SIGNAL; then lets go and ends.
TEST (OtherInstance, DISABLED_HoldsAFileWhileWorking)
{
    const char* path = std::getenv ("T46_HOLD_FILE");
    const char* signal = std::getenv ("T46_HOLD_SIGNAL");
    const char* holdMs = std::getenv ("T46_HOLD_MS");
    if (path == nullptr || signal == nullptr || holdMs == nullptr || !otherinstance::adoptSharedHome())
        GTEST_SKIP() << "started by the tests of the file locks only";

    const PresetStore::FileLock lock { juce::File (path) };
    ASSERT_TRUE (lock.isHeld());
    ASSERT_TRUE (juce::File (signal).replaceWithText ("holding"));
    const auto until = juce::Time::getMillisecondCounterHiRes() + std::atof (holdMs);
    volatile double spin = 0.0;
    while (juce::Time::getMillisecondCounterHiRes() < until)
        spin = spin + 1.0;
}

// Stars its presets ("<prefix>0" and on, at the bank's top), then un-stars the first few, starting
// when the go file appears; reports each answer as "<key> TAB as asked|NOT as asked TAB <message>".
TEST (OtherInstance, DISABLED_StarsAndUnstarsItsPresets)
{
    const char* prefix = std::getenv ("T46_STAR_PREFIX");
    const char* go = std::getenv ("T46_STAR_GO");
    const char* reportPath = std::getenv ("T46_STAR_REPORT");
    if (prefix == nullptr || go == nullptr || reportPath == nullptr || !otherinstance::adoptSharedHome())
        GTEST_SKIP() << "started by the tests of the favourites only";
    const int count = std::atoi (std::getenv ("T46_STAR_COUNT"));
    const int unstarred = std::atoi (std::getenv ("T46_UNSTAR_COUNT"));

    const auto root = PresetStore::getBankRoot();
    ASSERT_TRUE (testwait::waitUntil ([go] { return juce::File (go).existsAsFile(); }));

    juce::String report;
    const auto toggle = [&] (int i, bool wanted)
    {
        const auto file = root.getChildFile (juce::String (prefix) + juce::String (i) + ".T46Preset");
        juce::String message;
        const bool starred = PresetStore::toggleFavourite (file, message);
        report << file.getFileName() << "\t" << (starred == wanted ? "as asked" : "NOT as asked") << "\t" << message
               << "\n";
    };
    for (int i = 0; i < count; ++i)
        toggle (i, true);
    for (int i = 0; i < unstarred; ++i)
        toggle (i, false);
    ASSERT_TRUE (juce::File (reportPath).replaceWithText (report));
}

namespace
{
// A small report another process reads whole: written beside, then renamed into place.
void writeReport (const juce::File& file, const juce::String& text)
{
    const auto beside = file.getSiblingFile (file.getFileName() + ".part");
    ASSERT_TRUE (beside.replaceWithText (text));
    ASSERT_TRUE (beside.moveFileTo (file));
}

// Sleeps in short steps until the wall-clock moment (microseconds since 1970) another process set.
void waitForTheMoment (juce::int64 startMicroseconds)
{
    using namespace std::chrono;
    while (duration_cast<microseconds> (system_clock::now().time_since_epoch()).count() < startMicroseconds)
        std::this_thread::sleep_for (microseconds (50));
}
} // namespace

// Stars in rounds, as one of many instances clicking at the same moment. Round r begins when the
// file "round-<r>" appears in T46_ROUNDS_DIR; it holds the number of instances taking part and the
// moment they all start. Each instance that takes part (those numbered below that number) toggles
// the star of its own preset "W<number>"; one of them (the round's number modulo theirs) first
// switches the help texts on (even rounds) or off. Its answers go to "done-<r>-<number>":
// "help TAB 1|0" (written or not) and "star TAB 1|0 TAB message" (starred now, and what the user
// was told). A round file holding "stop" ends it. With T46_INDISTINCT_IDENTITIES set, it takes
// the identities of files as a file system does that cannot tell two files of one size apart.
TEST (OtherInstance, DISABLED_StarsInRounds)
{
    const char* dir = std::getenv ("T46_ROUNDS_DIR");
    const char* number = std::getenv ("T46_WORKER");
    if (dir == nullptr || number == nullptr || !otherinstance::adoptSharedHome())
        GTEST_SKIP() << "started by the tests of the favourites only";
    PresetStore::faultInjection::setIndistinctIdentities (std::getenv ("T46_INDISTINCT_IDENTITIES") != nullptr);
    const int me = std::atoi (number);
    const juce::File rounds (dir);
    const auto preset = PresetStore::getBankRoot().getChildFile ("W" + juce::String (me) + ".T46Preset");

    for (int r = 0;; ++r)
    {
        const auto roundFile = rounds.getChildFile ("round-" + juce::String (r));
        ASSERT_TRUE (testwait::waitUntil ([&] { return roundFile.existsAsFile(); }, 10 * testwait::kGenerousMs));
        const auto words = juce::StringArray::fromTokens (roundFile.loadFileAsString(), " ", "");
        if (words[0] == "stop")
            return;
        const int taking = words[0].getIntValue();
        if (me >= taking)
            continue;

        waitForTheMoment (words[1].getLargeIntValue());
        juce::String report;
        if (r % taking == me)
        {
            const bool written =
                ProcessorStartup::storeHelpTextSwitch (PresetStore::globalsSettingsOptions(), r % 2 == 0);
            report << "help\t" << (written ? "1" : "0") << "\n";
        }
        juce::String message;
        const bool starred = PresetStore::toggleFavourite (preset, message);
        report << "star\t" << (starred ? "1" : "0") << "\t" << message << "\n";
        writeReport (rounds.getChildFile ("done-" + juce::String (r) + "-" + juce::String (me)), report);
    }
}

// SAVE over a preset by an instance whose host stops in the middle of it (a debugger, a hang): the
// preset T46_SAVE_PRESET is taken as loaded when it starts (its identity and contents), then saved
// with the note T46_SAVE_NOTE, stopping itself (SIGSTOP) at each step named in T46_SAVE_STOPS:
// "before" right before the replace, "checked" once it holds the file and found it unchanged,
// "exchanged" right after its file took the preset's place. Its result goes to T46_SAVE_REPORT.
TEST (OtherInstance, DISABLED_SavesAndStopsInItsReplace)
{
    const char* presetPath = std::getenv ("T46_SAVE_PRESET");
    const char* note = std::getenv ("T46_SAVE_NOTE");
    const char* stopsText = std::getenv ("T46_SAVE_STOPS");
    const char* reportPath = std::getenv ("T46_SAVE_REPORT");
    if (presetPath == nullptr || note == nullptr || stopsText == nullptr || reportPath == nullptr ||
        !otherinstance::adoptSharedHome())
        GTEST_SKIP() << "started by the tests of the atomic writer only";

    using PresetStore::faultInjection::ReplaceStep;
    const juce::File preset (presetPath);
    const auto stops = juce::StringArray::fromTokens (stopsText, ",", "");
    PresetStore::ExpectedFile loaded;
    loaded.identity = PresetStore::identityWithContent (preset);
    ASSERT_TRUE (loaded.identity.content.known);

    PresetStore::faultInjection::setBeforeReplace (
        [&] (const juce::File&)
        {
            if (stops.contains ("before"))
                ::raise (SIGSTOP);
        });
    PresetStore::faultInjection::setDuringReplace (
        [&] (ReplaceStep step, const juce::File&)
        {
            if ((step == ReplaceStep::checked && stops.contains ("checked")) ||
                (step == ReplaceStep::exchanged && stops.contains ("exchanged")))
                ::raise (SIGSTOP);
        });

    ProcessorSnapshot sound;
    sound.note = note;
    const auto result = PresetStore::savePresetOver (preset, sound, loaded);
    const char* const names[] = { "replaced", "changed", "missing", "failed", "busy" };
    writeReport (juce::File (reportPath), names[static_cast<int> (result)]);
}

// A host in another locale (T46_LOCALE, set for the whole process as a host sets it): stars the
// presets T46_STAR names (bank-relative paths, one a line), and writes to T46_FOLD_REPORT, for each
// line "a TAB b" of T46_FOLD_PAIRS, "1" when the two texts are one favourite key but for letter
// case, else "0".
TEST (OtherInstance, DISABLED_WorksInALocale)
{
    const char* locale = std::getenv ("T46_LOCALE");
    if (locale == nullptr || !otherinstance::adoptSharedHome())
        GTEST_SKIP() << "started by the tests of the favourites' letter case only";
    ASSERT_NE (std::setlocale (LC_ALL, locale), nullptr) << "no locale " << locale;

    const auto root = PresetStore::getBankRoot();
    if (const char* stars = std::getenv ("T46_STAR"))
        for (const auto& relative : juce::StringArray::fromLines (juce::String::fromUTF8 (stars)))
        {
            if (relative.isEmpty())
                continue;
            juce::String message;
            EXPECT_TRUE (PresetStore::toggleFavourite (juce::File (root.getFullPathName() + "/" + relative), message))
                << relative;
            EXPECT_EQ (message, "") << relative;
        }

    const char* pairs = std::getenv ("T46_FOLD_PAIRS");
    const char* reportPath = std::getenv ("T46_FOLD_REPORT");
    if (pairs != nullptr && reportPath != nullptr)
    {
        juce::String report;
        for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (pairs)))
        {
            if (line.isEmpty())
                continue;
            const auto a = line.upToFirstOccurrenceOf ("\t", false, false);
            const auto b = line.fromFirstOccurrenceOf ("\t", false, false);
            report << (PresetStore::FavouriteKeys::fold (a) == PresetStore::FavouriteKeys::fold (b) ? "1" : "0")
                   << "\n";
        }
        writeReport (juce::File (juce::String::fromUTF8 (reportPath)), report);
    }
}
