// A new user's bank seeded from the factory folder of an installed package: the store's seeding,
// given the unpacked package's share folders in place of /usr/local/share and /usr/share (the
// real system folders are never read here), copies every factory preset, and each one loads.

#include "InstallTestSupport.h"

#include "presets/FactorySource.h"
#include "presets/PresetStore.h"

namespace
{
using namespace install_test;
using fake_programs::ScopedEnv;

TEST (InstalledBank, AFreshBankIsSeededWithEveryFactoryPresetOfThePackage)
{
    ASSERT_TRUE (packageFile().existsAsFile()) << "the set-up built no package";
    const auto usr = packageRoot().getChildFile ("usr");
    const auto factory = productShare (usr).getChildFile ("Presets");
    const auto shipped = relativeFiles (factory, "*.T46Preset");
    ASSERT_FALSE (shipped.isEmpty());

    TempDir temp;
    const auto bank = temp / "Korvane/T46 Vuzuzazed/Presets";
    // The package installs under /usr only; the /usr/local candidate does not exist in its tree.
    const auto root = PresetStore::prepareBankRoot (
        bank, { productShare (usr.getChildFile ("local")).getChildFile ("Presets"), factory });
    ASSERT_EQ (root, bank);

    EXPECT_EQ (relativeFiles (bank), shipped);
    for (const auto& path : shipped)
    {
        const auto file = bank.getChildFile (path);
        EXPECT_TRUE (file.hasIdenticalContentTo (factory.getChildFile (path))) << path;
        ProcessorSnapshot sound;
        juce::String why;
        EXPECT_TRUE (PresetStore::loadPreset (file, sound, &why)) << path << ": " << why;
    }

    // The bank is the user's from now on: a second start copies nothing over a changed or deleted
    // preset.
    const auto changed = bank.getChildFile (shipped[0]);
    const auto removed = bank.getChildFile (shipped[1]);
    ASSERT_TRUE (changed.replaceWithText ("mine"));
    ASSERT_TRUE (removed.deleteFile());
    PresetStore::prepareBankRoot (bank, { factory });
    EXPECT_EQ (changed.loadFileAsString(), "mine");
    EXPECT_FALSE (removed.exists());
}

// An install into /usr/local (here below DESTDIR) seeds new banks before the package while it is
// there, a preset an administrator added to its factory folder included, also when an earlier
// version made it without the mark (its plug-in tells that it is there). Its removal leaves that
// preset (no uninstaller deletes a file it did not install), and from then on a new bank is seeded
// from the package's factory presets again, not from what was left behind.
TEST (InstalledBank, AfterTheUsrLocalInstallIsRemovedNewBanksGetThePackagesPresetsWhateverWasLeftThere)
{
    ASSERT_TRUE (packageFile().existsAsFile()) << "the set-up built no package";
    const auto factory = relativeFiles (factoryPresetsInBuild(), "*.T46Preset");
    const auto package = productShare (packageRoot().getChildFile ("usr")).getChildFile ("Presets");
    auto withTheAdministrators = factory;
    withTheAdministrators.add ("Bass/House Bass.T46Preset");
    withTheAdministrators.sort (false);

    for (const bool marked : { true, false })
    {
        SCOPED_TRACE (marked ? "an install with the mark" : "an install of an earlier version, without it");
        TempDir temp;
        ScopedEnv home ("HOME", (temp / "home").getFullPathName().toStdString());
        ScopedEnv data ("XDG_DATA_HOME", std::nullopt);
        const StagedUsrLocal staged (temp / "root");
        auto r = staged.install();
        ASSERT_EQ (r.exitCode, 0) << r.output;

        const auto usrLocal = productShare (staged.prefix).getChildFile ("Presets");
        if (!marked)
        {
            ASSERT_TRUE (usrLocal.getChildFile (FactorySource::markName()).deleteFile());
        }
        const auto leftBehind = usrLocal.getChildFile ("Bass/House Bass.T46Preset");
        ASSERT_TRUE (factoryPresetsInBuild().getChildFile (factory[0]).copyFileTo (leftBehind));
        const auto seededBank = [&] (const char* user)
        {
            const auto bank = temp.path().getChildFile (user).getChildFile ("Presets");
            PresetStore::prepareBankRoot (bank, { usrLocal, package });
            return relativeFiles (bank);
        };
        EXPECT_EQ (seededBank ("while installed"), withTheAdministrators);

        r = run ({ staged.prefix.getChildFile ("lib/t46-vuzuzazed/uninstall").getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_TRUE (leftBehind.existsAsFile()) << "the uninstaller removed a file it did not install";
        EXPECT_EQ (seededBank ("after the removal"), relativeFiles (package, "*.T46Preset"));
    }
}
} // namespace
