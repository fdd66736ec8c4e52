// `cmake --install` as users run it, into a home folder of its own: into their home (~/.local, where
// the factory folder is the live preset bank) or another prefix no install may ever replace or
// remove a preset in, and into /usr/local (through DESTDIR), where the factory files are the
// product's own. Every install writes a README true for its prefix and an uninstaller that works
// without the build tree, after the user install and the package have used the tree too.

#include "InstallTestSupport.h"

#include "unit/FakeProgramsTestSupport.h"

namespace
{
using namespace install_test;
using fake_programs::ScopedEnv;

const juce::String kUninstaller = "lib/t46-vuzuzazed/uninstall";
const juce::String kReadme = "share/doc/t46-vuzuzazed/README.md";

class CMakeInstall : public testing::Test
{
protected:
    static RunResult installInto (const juce::File& prefix)
    {
        return run ({ T46_CMAKE_COMMAND, "--install", T46_BUILD_DIR, "--prefix", prefix.getFullPathName() });
    }

    static juce::File manifest() { return juce::File (T46_BUILD_DIR).getChildFile ("install_manifest.txt"); }

    // Every file below a folder with its content, to see that nothing in it changed.
    static std::map<juce::String, juce::MemoryBlock> contents (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& path : relativeFiles (folder))
            folder.getChildFile (path).loadFileAsData (files[path]);
        return files;
    }

    TempDir temp;
    const juce::File home = temp / "home";
    const bool made = home.createDirectory().wasOk();
    ScopedEnv homeEnv { "HOME", home.getFullPathName().toStdString() };
    ScopedEnv dataEnv { "XDG_DATA_HOME", std::nullopt };
    ScopedEnv destdirEnv { "DESTDIR", std::nullopt };
    ScopedEnv buildEnv { "T46_BUILD_DIR", T46_BUILD_DIR };
};

// Into the home folder's ~/.local (the bank of the data folder), into the folder above an absolute
// XDG_DATA_HOME, and into a prefix nothing looks in: the factory presets fill a new bank; installed
// again, a preset the user changed and one the user added stay as they are, and one the user deleted
// comes back. No preset goes into the build's install manifest or the uninstall record, and the
// uninstaller removes the plug-in, the guides and the documents but leaves the bank as it is.
TEST_F (CMakeInstall, OutsideTheSystemFoldersAReinstallKeepsEveryPresetAUserChangedOrAdded)
{
    ASSERT_TRUE (made);
    const auto factory = relativeFiles (factoryPresetsInBuild(), "*.T46Preset");
    ASSERT_GE (factory.size(), 2);

    struct Case
    {
        const char* name;
        std::optional<std::string> dataHome; // XDG_DATA_HOME, below the temporary folder
        const char* prefix;                  // below the temporary folder
        const char* readmeSays;
    };
    const Case cases[] = {
        { "~/.local", std::nullopt, "home/.local", "Factory presets: added to your preset bank" },
        { "XDG_DATA_HOME's parent", "xdg/share", "xdg", "Factory presets: added to your preset bank" },
        { "another prefix", std::nullopt, "opt/t46", "The plug-in does not look\n  for them there" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<std::string> data;
        if (c.dataHome)
            data = (temp / *c.dataHome).getFullPathName().toStdString();
        ScopedEnv xdg ("XDG_DATA_HOME", data);
        const auto prefix = temp / c.prefix;
        const auto bank = productShare (prefix).getChildFile ("Presets");

        auto r = installInto (prefix);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_EQ (relativeFiles (bank), factory);
        for (const auto& name : factory)
            EXPECT_TRUE (bank.getChildFile (name).hasIdenticalContentTo (factoryPresetsInBuild().getChildFile (name)));

        const auto changed = bank.getChildFile (factory[0]);
        const auto deleted = bank.getChildFile (factory[1]);
        const auto mine = bank.getChildFile ("Mine/My Sound.T46Preset");
        ASSERT_TRUE (changed.replaceWithText ("changed"));
        ASSERT_TRUE (deleted.deleteFile());
        ASSERT_TRUE (mine.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (mine.replaceWithText ("mine"));

        r = installInto (prefix);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (changed.loadFileAsString(), "changed") << "a reinstall replaced a preset the user changed";
        EXPECT_EQ (mine.loadFileAsString(), "mine");
        EXPECT_TRUE (deleted.hasIdenticalContentTo (factoryPresetsInBuild().getChildFile (factory[1])));
        EXPECT_EQ (relativeFiles (bank).size(), factory.size() + 1);
        EXPECT_TRUE (bank.findChildFiles (juce::File::findFiles, true, ".*").isEmpty()) << "a copy in flight was left";

        // Nothing of the bank is listed for removal, neither by CMake nor by the uninstaller.
        const auto record = prefix.getChildFile ("lib/t46-vuzuzazed/installed-files").loadFileAsString();
        EXPECT_TRUE (record.contains ("lib/vst3/T46 Vuzuzazed.vst3/")) << record;
        EXPECT_FALSE (record.contains ("Presets")) << record;
        EXPECT_FALSE (manifest().loadFileAsString().contains ("/Presets/"));

        const auto readme = prefix.getChildFile (kReadme).loadFileAsString();
        EXPECT_TRUE (readme.contains (c.readmeSays)) << readme;
        EXPECT_TRUE (readme.contains ("where VST3 hosts do not look")) << readme;
        EXPECT_TRUE (readme.contains ("\n    " + prefix.getChildFile (kUninstaller).getFullPathName())) << readme;
        EXPECT_FALSE (readme.contains ("apt remove")) << readme;

        const auto bankBefore = contents (bank);
        r = run ({ prefix.getChildFile (kUninstaller).getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (contents (bank), bankBefore) << "the uninstaller changed the bank";
        EXPECT_EQ (relativeFiles (prefix),
                   [&]
                   {
                       juce::StringArray left;
                       for (const auto& path : relativeFiles (bank))
                           left.add ("share/Korvane/T46 Vuzuzazed/Presets/" + path);
                       return left;
                   }())
            << "the uninstaller left more than the bank";
    }
}

// Into /usr/local (below DESTDIR, as a staging install): the factory files are the product's own,
// so an older one is replaced; the README speaks of /usr/local and its uninstaller, not of the
// package; and after scripts/install --user and scripts/package have run on the tree (which leave
// its install manifest as the install wrote it), the uninstaller removes everything the two
// installs into /usr/local put there, and nothing an administrator added.
TEST_F (CMakeInstall, IntoUsrLocalTheFactoryFilesAreReplacedTheTextsAreTrueAndItIsUndoneAfterTheOtherScripts)
{
    ASSERT_TRUE (made);
    const auto root = temp / "root";
    const auto prefix = root.getChildFile ("usr/local");
    ScopedEnv destdir ("DESTDIR", root.getFullPathName().toStdString());
    const juce::File usrLocal ("/usr/local");
    const auto factory = relativeFiles (factoryPresetsInBuild(), "*.T46Preset");
    const auto bank = productShare (prefix).getChildFile ("Presets");

    auto r = installInto (usrLocal);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (bank.getChildFile (factory[0]).replaceWithText ("an older version"));
    r = installInto (usrLocal);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (relativeFiles (bank), factory);
    EXPECT_TRUE (
        bank.getChildFile (factory[0]).hasIdenticalContentTo (factoryPresetsInBuild().getChildFile (factory[0])));

    const auto readme = prefix.getChildFile (kReadme).loadFileAsString();
    for (const auto* says :
         { "The plug-in is in /usr/local/lib/vst3/T46 Vuzuzazed.vst3, where VST3 hosts look",
           "Factory presets: /usr/local/share/Korvane/T46 Vuzuzazed/Presets",
           "below /usr/local/share before /usr/share", "\n    sudo /usr/local/lib/t46-vuzuzazed/uninstall\n" })
        EXPECT_TRUE (readme.contains (says)) << says << "\n" << readme;
    for (const auto* never : { "apt remove", "/usr/share/Korvane", "[[", "@T46" })
        EXPECT_FALSE (readme.contains (never)) << never << "\n" << readme;
    EXPECT_TRUE (prefix.getChildFile ("share/doc/t46-vuzuzazed/copyright")
                     .hasIdenticalContentTo (sourceDir().getChildFile ("packaging/copyright")));

    // The other scripts install from the same tree; the record of this install stays.
    const auto manifestAfterInstall = manifest().loadFileAsString();
    ASSERT_TRUE (manifestAfterInstall.contains ("/usr/local/lib/vst3/T46 Vuzuzazed.vst3/")) << manifestAfterInstall;
    {
        ScopedEnv noDestdir ("DESTDIR", std::nullopt);
        r = run ({ sourceDir().getChildFile ("scripts/install").getFullPathName(), "--user" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (manifest().loadFileAsString(), manifestAfterInstall) << "scripts/install replaced the manifest";

        ScopedEnv packageDir ("T46_PACKAGE_DIR", (temp / "package").getFullPathName().toStdString());
        ScopedEnv compression ("T46_PACKAGE_COMPRESSION", "gzip");
        r = run ({ sourceDir().getChildFile ("scripts/package").getFullPathName(), "--no-build" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (manifest().loadFileAsString(), manifestAfterInstall) << "scripts/package replaced the manifest";
    }

    const auto added = bank.getChildFile ("Site/House Sound.T46Preset");
    ASSERT_TRUE (added.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (added.replaceWithText ("an administrator's"));
    r = run ({ prefix.getChildFile (kUninstaller).getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (relativeFiles (root),
               juce::StringArray ("usr/local/share/Korvane/T46 Vuzuzazed/Presets/Site/House Sound.T46Preset"));
    // The folders every prefix has stay; the product's own go where they are left empty.
    EXPECT_FALSE (prefix.getChildFile ("lib/vst3").exists());
    EXPECT_FALSE (prefix.getChildFile ("lib/t46-vuzuzazed").exists());
    EXPECT_FALSE (prefix.getChildFile ("share/doc/t46-vuzuzazed").exists());
    EXPECT_TRUE (prefix.getChildFile ("lib").isDirectory());
    EXPECT_FALSE (prefix.getChildFile ("share/doc").exists());
}
} // namespace
