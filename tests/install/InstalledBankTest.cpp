// A new user's bank seeded from the factory folder of an installed package: the store's seeding,
// given the unpacked package's share folders in place of /usr/local/share and /usr/share (the
// real system folders are never read here), copies every factory preset, and each one loads.

#include "InstallTestSupport.h"

#include "presets/PresetStore.h"

namespace
{
using namespace install_test;

TEST (InstalledBank, AFreshBankIsSeededWithEveryFactoryPresetOfThePackage)
{
    ASSERT_TRUE (packageFile().existsAsFile()) << "the set-up built no package";
    const auto usr = packageRoot().getChildFile ("usr");
    const auto factory = productShare (usr).getChildFile ("Presets");
    const auto shipped = relativeFiles (factory);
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
} // namespace
