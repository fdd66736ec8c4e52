// scripts/install --user in a home folder of its own: the bundle goes into ~/.vst3, the guides
// into the user data folder, the factory presets into the bank only while there is none, and
// --uninstall takes back the bundle and the guides but never the user's presets.

#include "InstallTestSupport.h"

namespace
{
using namespace install_test;
using fake_programs::ScopedEnv;

class UserInstall : public InstallInHome
{
protected:
    RunResult install (juce::StringArray arguments) const { return userInstall (std::move (arguments)); }

    juce::File bundleModule() const
    {
        return home.getChildFile (".vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so");
    }
};

TEST_F (UserInstall, InstallsForTheUserSeedsOnlyANewBankAndUninstallsWithoutTouchingIt)
{
    ASSERT_TRUE (made);
    const auto data = home.getChildFile (".local/share/Korvane/T46 Vuzuzazed");
    const auto bank = data.getChildFile ("Presets");
    const auto guides = data.getChildFile ("User Guides");
    const auto factory = relativeFiles (factoryPresetsInBuild(), "*.T46Preset");
    ASSERT_FALSE (factory.isEmpty());

    auto r = install ({ "--user" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (bundleModule().existsAsFile());
    // The licences of what the bundle holds and the guides embed travel with the bundle.
    EXPECT_TRUE (home.getChildFile (".vst3/T46 Vuzuzazed.vst3/Contents/Resources/copyright")
                     .hasIdenticalContentTo (sourceDir().getChildFile ("packaging/copyright")));
    EXPECT_EQ (relativeFiles (bank), factory);
    const auto built = builtGuides();
    if (guidesExpected)
    {
        ASSERT_EQ (built, guideNames()) << "the build lacks user guides";
    }
    for (const auto& name : built)
        EXPECT_TRUE (guides.getChildFile (name).hasIdenticalContentTo (guidesInBuild().getChildFile (name))) << name;
    if (built.isEmpty())
    {
        EXPECT_FALSE (guides.exists());
        EXPECT_TRUE (r.output.contains ("No user guides were built")) << r.output;
    }

    // From now on the bank is the user's: a second install leaves changes, deletions and the
    // user's own presets as they are.
    const auto [changed, deleted, mine] = editBank (bank, factory);
    const auto usersNote = guides.getChildFile ("my notes.txt");
    if (!built.isEmpty())
    {
        ASSERT_TRUE (usersNote.replaceWithText ("notes"));
    }

    r = install ({ "--user" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (changed.loadFileAsString(), "changed");
    EXPECT_FALSE (deleted.exists());
    EXPECT_EQ (mine.loadFileAsString(), "mine");

    r = install ({ "--user", "--uninstall" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (home.getChildFile (".vst3/T46 Vuzuzazed.vst3").exists());
    for (const auto& name : built)
        EXPECT_FALSE (guides.getChildFile (name).exists()) << name;
    if (!built.isEmpty())
    {
        EXPECT_TRUE (usersNote.existsAsFile()) << "a file the install did not put there";
    }
    EXPECT_EQ (changed.loadFileAsString(), "changed");
    EXPECT_EQ (mine.loadFileAsString(), "mine");
    EXPECT_EQ (relativeFiles (bank).size(), factory.size()) << "one deleted, one added";
}

// A bank that exists (here one the plug-in made afresh, with the startup Default, and a preset of
// the user's with a factory name) gets no factory presets from a plain install; with
// --add-factory-presets it gets every one it lacks, and keeps every file it had as it was.
TEST_F (UserInstall, AddFactoryPresetsFillsAnExistingBankAndReplacesNothing)
{
    ASSERT_TRUE (made);
    const auto bank = home.getChildFile (".local/share/Korvane/T46 Vuzuzazed/Presets");
    const auto factory = relativeFiles (factoryPresetsInBuild(), "*.T46Preset");
    ASSERT_FALSE (factory.isEmpty());
    const auto startupDefault = bank.getChildFile ("Default.T46Preset");
    const auto mine = bank.getChildFile (factory[0]);
    ASSERT_TRUE (mine.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (startupDefault.replaceWithText ("the startup default"));
    ASSERT_TRUE (mine.replaceWithText ("mine"));

    auto r = install ({ "--user" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (relativeFiles (bank).size(), 2) << r.output;
    EXPECT_TRUE (r.output.contains ("--add-factory-presets")) << r.output;

    r = install ({ "--user", "--add-factory-presets" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    auto expected = factory;
    expected.add ("Default.T46Preset");
    expected.sort (false);
    EXPECT_EQ (relativeFiles (bank), expected);
    EXPECT_EQ (startupDefault.loadFileAsString(), "the startup default");
    EXPECT_EQ (mine.loadFileAsString(), "mine");
    for (int i = 1; i < factory.size(); ++i)
        EXPECT_TRUE (
            bank.getChildFile (factory[i]).hasIdenticalContentTo (factoryPresetsInBuild().getChildFile (factory[i])));
    EXPECT_TRUE (bank.findChildFiles (juce::File::findFiles, true, ".*").isEmpty()) << "a copy in flight was left";
    // What it says, counted right for one as for many.
    EXPECT_TRUE (
        r.output.contains ("Added " + juce::String (factory.size() - 1) + " factory presets to the preset bank"))
        << r.output;
    EXPECT_TRUE (r.output.contains ("(1 was there and is kept as it is)")) << r.output;
    ASSERT_TRUE (bank.getChildFile (factory[1]).deleteFile());
    r = install ({ "--user", "--add-factory-presets" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("Added 1 factory preset to the preset bank")) << r.output;

    EXPECT_EQ (install ({ "--user", "--uninstall", "--add-factory-presets" }).exitCode, 2);
}

// The data folder is found as the plug-in finds it: an absolute XDG_DATA_HOME, else (unset, empty
// or relative) the home folder's .local/share.
TEST_F (UserInstall, TheDataFolderIsAnAbsoluteXdgDataHomeElseTheHomesLocalShare)
{
    ASSERT_TRUE (made);
    const auto absolute = temp / "data";
    const std::pair<std::optional<std::string>, juce::File> cases[] = {
        { absolute.getFullPathName().toStdString(), absolute },
        { std::string ("relative/data"), home.getChildFile (".local/share") },
        { std::string(), home.getChildFile (".local/share") },
    };
    for (const auto& [value, expected] : cases)
    {
        ScopedEnv xdg ("XDG_DATA_HOME", value);
        const auto r = install ({ "--user" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto bank = expected.getChildFile ("Korvane/T46 Vuzuzazed/Presets");
        EXPECT_TRUE (bank.isDirectory()) << value.value_or ("(unset)");
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
        ASSERT_EQ (install ({ "--user", "--uninstall" }).exitCode, 0);
        bank.getParentDirectory().getParentDirectory().deleteRecursively();
    }
}
} // namespace
