// The jobs of the other instances that tests start as processes of their own (OtherInstances.h).
// They run only when a test starts this program for them; on their own they skip.

#include "OtherInstances.h"

#include "presets/PresetStore.h"

#include <filesystem>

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
