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
