// `cmake --install` as users run it, into a home folder of its own: into their home (~/.local, where
// the factory folder is the live preset bank) or another prefix no install may ever replace or
// remove a preset in, and into /usr/local (through DESTDIR), where the factory files are the
// product's own. Every install writes a README true for its prefix and an uninstaller that works
// without the build tree, after the user install and the package have used the tree too.

#include "InstallTestSupport.h"

#include "presets/FactorySource.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace install_test;
using fake_programs::ScopedEnv;

const juce::String kUninstaller = "lib/t46-vuzuzazed/uninstall";
const juce::String kRecord = "lib/t46-vuzuzazed/installed-files";
const juce::String kReadme = "share/doc/t46-vuzuzazed/README.md";
const juce::String kBank = "share/Korvane/T46 Vuzuzazed/Presets";

class CMakeInstall : public InstallInHome
{
protected:
    static RunResult installInto (const juce::File& prefix) { return installAs (prefix.getFullPathName()); }

    // The prefix as typed; a relative one is taken from the folder cmake runs in.
    static RunResult installAs (const juce::String& prefix, const juce::File& workingFolder = {})
    {
        juce::StringArray command;
        if (workingFolder != juce::File())
            command = { "env", "-C", workingFolder.getFullPathName() };
        command.addArray ({ T46_CMAKE_COMMAND, "--install", T46_BUILD_DIR, "--prefix", prefix });
        return run (command);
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

    // The removal command as the install's last message gives it, and as its README does.
    static juce::String printedRemoval (const juce::String& output)
    {
        return output.fromLastOccurrenceOf ("to remove this install, run", false, false)
            .upToFirstOccurrenceOf ("\n", false, false)
            .trimCharactersAtStart (":")
            .trim();
    }
    static juce::String readmeRemoval (const juce::File& readme)
    {
        const auto text = readme.loadFileAsString().fromFirstOccurrenceOf ("Removing it\n", false, false);
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("    "))
                return line.trim();
        return {};
    }
    // "Removed T46 Vuzuzazed from <prefix> (N files)."
    static int removedCount (const juce::String& output)
    {
        return output.fromLastOccurrenceOf ("(", false, false)
            .upToFirstOccurrenceOf (" files)", false, false)
            .getIntValue();
    }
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

        const auto [changed, deleted, mine] = editBank (bank, factory);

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
    const StagedUsrLocal staged (temp / "root");
    const auto& root = staged.root;
    const auto& prefix = staged.prefix;
    const auto factory = relativeFiles (factoryPresetsInBuild(), "*.T46Preset");
    const auto bank = productShare (prefix).getChildFile ("Presets");

    auto r = staged.install();
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (bank.getChildFile (factory[0]).replaceWithText ("an older version"));
    r = staged.install();
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (relativeFiles (bank, "*.T46Preset"), factory);
    EXPECT_TRUE (bank.getChildFile (FactorySource::markName()).existsAsFile());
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

// However the prefix is written, the install records every file it puts in place: the removal
// command it prints last and gives in its README, pasted into a shell, takes all of them, says how
// many, and leaves only the factory presets where the folder may be a bank. Written "/usr//local"
// (below DESTDIR here), the module would otherwise stay where hosts find it.
TEST_F (CMakeInstall, HoweverThePrefixIsWrittenThePrintedRemovalTakesEveryFileItInstalled)
{
    ASSERT_TRUE (made);
    const auto base = temp.path().getFullPathName();
    ASSERT_TRUE ((temp / "x").createDirectory().wasOk());
    ASSERT_TRUE ((temp / "real").createDirectory().wasOk());
    ASSERT_TRUE ((temp / "real").createSymbolicLink (temp / "link", false));
    juce::StringArray factoryPresets;
    for (const auto& path : relativeFiles (factoryPresetsInBuild(), "*.T46Preset"))
        factoryPresets.add (kBank + "/" + path);

    struct Spelling
    {
        const char* name;
        juce::String typed;       // the prefix as given to cmake
        juce::File workingFolder; // where cmake runs
        juce::File landsIn;       // the folder the files land in
        bool usrLocal;            // "/usr//local" below DESTDIR
    };
    const Spelling spellings[] = {
        { "a doubled slash", base + "//opt", {}, temp / "opt", false },
        { "a dot-dot", base + "/x/../dots", {}, temp / "dots", false },
        { "relative", "relative", temp.path(), temp / "relative", false },
        { "through a symlinked folder", base + "/link/opt", {}, temp / "real/opt", false },
        { "with a blank and a quote", base + "/it's mine/opt", {}, temp / "it's mine/opt", false },
        { "/usr//local", "/usr//local", {}, temp / "root/usr/local", true },
    };
    for (const auto& s : spellings)
    {
        SCOPED_TRACE (s.name);
        std::optional<std::string> destdir;
        if (s.usrLocal)
            destdir = (temp / "root").getFullPathName().toStdString();
        ScopedEnv staging ("DESTDIR", destdir);

        auto r = installAs (s.typed, s.workingFolder);
        const auto installed = relativeFiles (s.landsIn);
        if (r.exitCode != 0 ||
            !installed.contains ("lib/vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so"))
        {
            ADD_FAILURE() << r.output << "\n" << installed.joinIntoString ("\n");
            continue;
        }

        const auto command = printedRemoval (r.output);
        EXPECT_EQ (readmeRemoval (s.landsIn.getChildFile (kReadme)), command);
        if (s.usrLocal)
        {
            // The real /usr/local is never touched: the same uninstaller, run in the staging tree.
            EXPECT_EQ (command, "sudo /usr/local/lib/t46-vuzuzazed/uninstall");
            r = run ({ s.landsIn.getChildFile (kUninstaller).getFullPathName() });
        }
        else
        {
            r = runPasted (command);
        }
        EXPECT_EQ (r.exitCode, 0) << command << "\n" << r.output;
        const auto staying = s.usrLocal ? juce::StringArray() : factoryPresets;
        const auto left = relativeFiles (s.landsIn);
        EXPECT_EQ (left, staying) << "left behind:\n" << left.joinIntoString ("\n");
        EXPECT_EQ (removedCount (r.output), installed.size() - staying.size()) << r.output;
    }
}

// An update into the same prefix removes what only the earlier install had (a factory preset a
// newer version renamed, a guide it dropped) and nothing a user put there. Where the factory folder
// may be a bank, nothing in it is removed, not even a preset an earlier install recorded.
TEST_F (CMakeInstall, AnUpdateRemovesWhatOnlyTheEarlierInstallHadButNothingInABank)
{
    ASSERT_TRUE (made);
    const StagedUsrLocal staged (temp / "root");
    const auto& prefix = staged.prefix;
    const auto record = prefix.getChildFile (kRecord);
    const juce::StringArray earlierOnly { kBank + "/Retired/Old Name.T46Preset",
                                          "share/Korvane/T46 Vuzuzazed/User Guides/T46 Vuzuzazed User Guide-FR.pdf" };
    const auto administrators = prefix.getChildFile (kBank + "/Site/House Sound.T46Preset");
    // What an older version installed and recorded, beside what this one installs.
    const auto addEarlierInstall = [&]
    {
        for (const auto& path : earlierOnly)
        {
            const auto file = prefix.getChildFile (path);
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText ("an older version's"));
            ASSERT_TRUE (record.appendText (path + "\n"));
        }
    };

    auto r = staged.install();
    ASSERT_EQ (r.exitCode, 0) << r.output;
    addEarlierInstall();
    ASSERT_TRUE (administrators.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (administrators.replaceWithText ("an administrator's"));
    r = staged.install();
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const auto& path : earlierOnly)
    {
        EXPECT_FALSE (prefix.getChildFile (path).exists()) << path;
        EXPECT_FALSE (record.loadFileAsString().contains (path)) << path;
    }
    EXPECT_FALSE (prefix.getChildFile (kBank + "/Retired").exists()) << "the folder it left empty";
    EXPECT_EQ (administrators.loadFileAsString(), "an administrator's");

    // The same prefix with the user's data folder in it: its factory folder is the live bank.
    addEarlierInstall();
    {
        ScopedEnv data ("XDG_DATA_HOME", "/usr/local/share");
        r = staged.install();
    }
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (prefix.getChildFile (earlierOnly[0]).existsAsFile()) << "the update removed a preset from a bank";
    EXPECT_FALSE (prefix.getChildFile (earlierOnly[1]).exists());
    r = run ({ prefix.getChildFile (kUninstaller).getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (prefix.getChildFile (earlierOnly[0]).existsAsFile()) << "the uninstaller removed a preset from a bank";
    EXPECT_EQ (administrators.loadFileAsString(), "an administrator's");
}

// `cmake --install --prefix ~/.local` and `scripts/install --user` put the same guides into the
// user's data folder: removing either install, in either order, leaves the guides the other
// installed, and removing both leaves none.
TEST_F (CMakeInstall, RemovingOneHomeInstallLeavesTheGuidesTheOtherInstalled)
{
    ASSERT_TRUE (made);
    T46_REQUIRE_BUILT_GUIDES();
    const auto local = home.getChildFile (".local");
    const auto guides = productShare (local).getChildFile ("User Guides");
    const std::function<RunResult()> removeCMakeInstall = [&]
    { return run ({ local.getChildFile (kUninstaller).getFullPathName() }); };
    const std::function<RunResult()> removeUserInstall = [&] { return userInstall ({ "--user", "--uninstall" }); };
    const std::pair<const char*, std::pair<std::function<RunResult()>, std::function<RunResult()>>> orders[] = {
        { "the CMake install's uninstaller first", { removeCMakeInstall, removeUserInstall } },
        { "scripts/install --user --uninstall first", { removeUserInstall, removeCMakeInstall } },
    };
    for (const auto& [order, removals] : orders)
    {
        SCOPED_TRACE (order);
        auto r = installInto (local);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        r = userInstall ({ "--user" });
        ASSERT_EQ (r.exitCode, 0) << r.output;

        r = removals.first();
        ASSERT_EQ (r.exitCode, 0) << r.output;
        for (const auto& name : guideNames())
            EXPECT_TRUE (guides.getChildFile (name).hasIdenticalContentTo (guidesInBuild().getChildFile (name)))
                << name << "\n"
                << r.output;

        r = removals.second();
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_FALSE (guides.exists()) << relativeFiles (guides).joinIntoString ("\n");
    }
}

// CMake writes the build tree's install_manifest.txt after every rule of an install. After an
// install by another user from the same tree (`sudo cmake --install`) the file is not the next
// installing user's to write; that user's install into their home still ends well, with a manifest
// of its own. A small tree with the release's last step stands in for the build tree, so that it
// can belong to the installing user while its manifest belongs to another (root, when the tests
// run as root: the install then runs as nobody).
TEST_F (CMakeInstall, AHomeInstallAfterAnotherUsersInstallFromTheSameTreeEndsWell)
{
    const bool asRoot = ::geteuid() == 0;
    // A folder every user can reach, unlike the tests' private home.
    std::string pattern = (std::filesystem::temp_directory_path() / "t46-install-owner-XXXXXX").string();
    ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
    struct RemovedAtEnd
    {
        juce::File folder;
        ~RemovedAtEnd() { folder.deleteRecursively(); }
    } const shared { juce::File (pattern) };
    ASSERT_EQ (::chmod (pattern.c_str(), 0755), 0);

    const auto tree = shared.folder.getChildFile ("tree");
    const auto build = shared.folder.getChildFile ("build");
    const auto userHome = shared.folder.getChildFile ("home");
    ASSERT_TRUE (tree.createDirectory().wasOk());
    ASSERT_TRUE (userHome.createDirectory().wasOk());
    ScopedEnv homeOfTheUser ("HOME", userHome.getFullPathName().toStdString());
    const auto quoted = [] (const juce::String& path) { return "\"" + path + "\""; };
    const auto source = [&] (const char* path) { return quoted (sourceDir().getChildFile (path).getFullPathName()); };
    const juce::StringArray listsFile {
        "cmake_minimum_required(VERSION 3.22)",
        "project(tree NONE)",
        "file(WRITE \"${CMAKE_BINARY_DIR}/module.so\" \"a module\")",
        "install(FILES \"${CMAKE_BINARY_DIR}/module.so\" DESTINATION lib/vst3)",
        "install(CODE [=[",
        "include(" + source ("cmake/InstallSteps.cmake") + ")",
        "t46_install_finish(" + source ("packaging/README-prefix.md.in") + " share/doc/t46-vuzuzazed " +
            source ("packaging/uninstall") + ")",
        "if(COMMAND t46_install_free_manifest)",
        "    t46_install_free_manifest(" + quoted (build.getFullPathName()) + ")",
        "endif()",
        "]=])",
    };
    ASSERT_TRUE (tree.getChildFile ("CMakeLists.txt").replaceWithText (listsFile.joinIntoString ("\n") + "\n"));
    auto r = run ({ T46_CMAKE_COMMAND, "-S", tree.getFullPathName(), "-B", build.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    // The other user's manifest: root's, or one its owner may not write.
    const auto manifestOfTheTree = build.getChildFile ("install_manifest.txt");
    ASSERT_TRUE (manifestOfTheTree.replaceWithText ("/usr/local/lib/vst3/module.so\n"));
    juce::StringArray installer;
    if (asRoot)
    {
        // The build folder and the home are the installing user's; everything else stays root's.
        constexpr uid_t kNobody = 65534;
        for (const auto& folder : { build, userHome })
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
        installer = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" };
    }
    else
    {
        ASSERT_EQ (::chmod (manifestOfTheTree.getFullPathName().toRawUTF8(), 0444), 0);
    }

    const auto prefix = userHome.getChildFile (".local");
    installer.addArray (
        { T46_CMAKE_COMMAND, "--install", build.getFullPathName(), "--prefix", prefix.getFullPathName() });
    r = run (installer);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (prefix.getChildFile ("lib/vst3/module.so").existsAsFile());
    EXPECT_TRUE (
        manifestOfTheTree.loadFileAsString().contains (prefix.getChildFile ("lib/vst3/module.so").getFullPathName()))
        << manifestOfTheTree.loadFileAsString();
}
} // namespace
