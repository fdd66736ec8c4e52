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
        return output.fromLastOccurrenceOf ("Removed T46 Vuzuzazed from ", false, false)
            .upToFirstOccurrenceOf ("\n", false, false)
            .fromLastOccurrenceOf ("(", false, false)
            .getIntValue();
    }

    // A message with its lines joined and its blanks folded, as it reads (CMake wraps its messages).
    static juce::String oneLine (const juce::String& output)
    {
        juce::String joined;
        bool blank = false;
        for (auto c : output)
        {
            const bool isBlank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            if (!isBlank && blank && joined.isNotEmpty())
                joined << ' ';
            if (!isBlank)
                joined << juce::String::charToString (c);
            blank = isBlank;
        }
        return joined;
    }

    // Every file below a folder, a linked folder's files where the link points.
    static juce::StringArray filesBelow (const juce::File& folder)
    {
        return relativeFiles (folder, "*", juce::File::FollowSymlinks::no);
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
        { "another prefix", std::nullopt, "opt/t46", "The plug-in does not look for them there" },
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
        EXPECT_TRUE (
            readme.contains ("\n    " + prefix.getChildFile ("lib/vst3/T46 Vuzuzazed.vst3").getFullPathName() + "\n"))
            << readme;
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
         { "The plug-in is here, where VST3 hosts look:\n    /usr/local/lib/vst3/T46 Vuzuzazed.vst3\n",
           "Factory presets, in\n      /usr/local/share/Korvane/T46 Vuzuzazed/Presets\n",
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
// installed, and removing both leaves none. Both decide that the data folder is the prefix's share
// by the folder itself, however XDG_DATA_HOME names it ("/." at its end, a link to it).
TEST_F (CMakeInstall, RemovingOneHomeInstallLeavesTheGuidesTheOtherInstalled)
{
    ASSERT_TRUE (made);
    T46_REQUIRE_BUILT_GUIDES();
    const auto local = home.getChildFile (".local");
    const auto guides = productShare (local).getChildFile ("User Guides");
    ASSERT_TRUE (local.getChildFile ("share").createDirectory().wasOk());
    ASSERT_TRUE (local.getChildFile ("share").createSymbolicLink (home.getChildFile ("data"), false));
    const std::pair<const char*, std::optional<std::string>> dataFolders[] = {
        { "XDG_DATA_HOME unset", std::nullopt },
        { "~/.local/share/.", (local.getFullPathName() + "/share/.").toStdString() },
        { "a link to ~/.local/share", home.getChildFile ("data").getFullPathName().toStdString() },
    };
    const std::function<RunResult()> removeCMakeInstall = [&]
    { return run ({ local.getChildFile (kUninstaller).getFullPathName() }); };
    const std::function<RunResult()> removeUserInstall = [&] { return userInstall ({ "--user", "--uninstall" }); };
    const std::pair<const char*, std::pair<std::function<RunResult()>, std::function<RunResult()>>> orders[] = {
        { "the CMake install's uninstaller first", { removeCMakeInstall, removeUserInstall } },
        { "scripts/install --user --uninstall first", { removeUserInstall, removeCMakeInstall } },
    };
    for (const auto& [dataFolder, value] : dataFolders)
        for (const auto& [order, removals] : orders)
        {
            SCOPED_TRACE (juce::String (dataFolder) + ", " + order);
            ScopedEnv xdg ("XDG_DATA_HOME", value);
            auto r = installInto (local);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            r = userInstall ({ "--user" });
            ASSERT_EQ (r.exitCode, 0) << r.output;

            r = removals.first();
            ASSERT_EQ (r.exitCode, 0) << r.output;
            // What it says holds: every guide kept, none said to be removed.
            EXPECT_TRUE (r.output.contains ("Kept " + juce::String (guideNames().size()) + " user guides")) << r.output;
            EXPECT_FALSE (r.output.contains ("Removed the user guides")) << r.output;
            for (const auto& name : guideNames())
                EXPECT_TRUE (guides.getChildFile (name).hasIdenticalContentTo (guidesInBuild().getChildFile (name)))
                    << name << "\n"
                    << r.output;

            r = removals.second();
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_FALSE (guides.exists()) << relativeFiles (guides).joinIntoString ("\n");
        }
}

// The uninstaller an earlier version put into ~/.local knows nothing of scripts/install --user and
// removes the guides the two share. scripts/install --user says so when it finds one; run again
// after that removal, as the texts say, it puts the guides back.
TEST_F (CMakeInstall, BesideAnEarlierVersionsHomeInstallTheUserInstallSaysWhatToDo)
{
    ASSERT_TRUE (made);
    T46_REQUIRE_BUILT_GUIDES();
    const auto local = home.getChildFile (".local");
    const auto guides = productShare (local).getChildFile ("User Guides");
    auto r = installInto (local);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    r = userInstall ({ "--user" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (oneLine (r.output).contains ("earlier version")) << "this version's uninstaller keeps them\n"
                                                                   << r.output;
    const auto uninstaller = local.getChildFile (kUninstaller);
    ASSERT_TRUE (sourceDir().getChildFile ("tests/fixtures/install/earlier-uninstall").copyFileTo (uninstaller));
    ASSERT_TRUE (uninstaller.setExecutePermission (true));

    r = userInstall ({ "--user" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (
        oneLine (r.output).contains ("the install into " + local.getFullPathName() + " was made by an earlier version"))
        << r.output;

    r = run ({ uninstaller.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (guides.exists()) << "the earlier uninstaller kept the guides after all";
    r = userInstall ({ "--user" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const auto& name : guideNames())
        EXPECT_TRUE (guides.getChildFile (name).hasIdenticalContentTo (guidesInBuild().getChildFile (name))) << name;
    EXPECT_FALSE (oneLine (r.output).contains ("earlier version")) << r.output;
}

// ~/.vst3 linked to ~/.local/lib/vst3 (so that hosts find an install there) makes the two home
// ways' plug-ins one folder: whichever installs second refuses and says which install is there,
// and scripts/install --user --uninstall leaves the other's plug-in where the folder holds it.
TEST_F (CMakeInstall, TheTwoHomeWaysNeverInstallIntoOrRemoveEachOthersPlugIn)
{
    ASSERT_TRUE (made);
    const auto local = home.getChildFile (".local");
    ASSERT_TRUE (local.getChildFile ("lib/vst3").createDirectory().wasOk());
    ASSERT_TRUE (local.getChildFile ("lib/vst3").createSymbolicLink (home.getChildFile (".vst3"), false));
    const auto module = home.getChildFile (".vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so");

    // The CMake install first: the user install refuses, and its removal leaves the module.
    auto r = installInto (local);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    juce::MemoryBlock installed;
    ASSERT_TRUE (module.loadFileAsData (installed));
    r = userInstall ({ "--user" });
    EXPECT_NE (r.exitCode, 0) << r.output;
    EXPECT_TRUE (oneLine (r.output).contains ("nothing was installed")) << r.output;
    EXPECT_TRUE (oneLine (r.output).contains ("the install into " + local.getFullPathName())) << r.output;
    EXPECT_FALSE (home.getChildFile (".vst3/T46 Vuzuzazed.vst3/Contents/Resources").exists()) << r.output;
    r = userInstall ({ "--user", "--uninstall" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    juce::MemoryBlock left;
    EXPECT_TRUE (module.loadFileAsData (left) && left == installed) << r.output;
    r = run ({ local.getChildFile (kUninstaller).getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (module.exists()) << r.output;

    // The user install first: the CMake install refuses before it writes anything.
    r = userInstall ({ "--user" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (module.loadFileAsData (installed));
    const auto before = filesBelow (local);
    r = installInto (local);
    EXPECT_NE (r.exitCode, 0) << r.output;
    EXPECT_TRUE (oneLine (r.output).contains ("nothing was written")) << r.output;
    EXPECT_TRUE (oneLine (r.output).contains ("scripts/install --user put there")) << r.output;
    EXPECT_EQ (filesBelow (local), before);
    EXPECT_TRUE (module.loadFileAsData (left) && left == installed);
    r = userInstall ({ "--user", "--uninstall" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (module.exists()) << r.output;
}

// A prefix whose lib or share, or the prefix itself, links elsewhere: on Debian's own /, /lib links
// to usr/lib. The printed removal, pasted, takes every file the install put anywhere, however the
// folders link, and leaves nothing but the presets of a folder that may be a bank. The prefix that
// shares its lib folder (here R and R/usr, as / and /usr share /lib/t46-vuzuzazed on Debian) cannot
// install over it: it refuses, writes nothing and names the install that is there.
TEST_F (CMakeInstall, WhereThePrefixsFoldersLinkElsewhereTheRemovalTakesExactlyItsOwnFiles)
{
    ASSERT_TRUE (made);
    struct Layout
    {
        const char* name;
        const char* folder;                       // the case's own, below the temporary folder
        const char* made;                         // a folder made in it first
        std::pair<const char*, const char*> link; // a link in it and what the link holds
        const char* prefix;                       // below the case's folder
        const char* sharingLib;                   // a prefix whose lib is the same folder, or nullptr
    };
    const Layout layouts[] = {
        { "a lib linked to usr/lib, as on Debian's own /", "merged", "usr/lib", { "lib", "usr/lib" }, "", "usr" },
        { "a share linked to a folder elsewhere", "share-link", "data", { "opt/share", "../data" }, "opt", nullptr },
        { "the prefix itself a link", "prefix-link", "real", { "opt", "real" }, "opt", nullptr },
    };
    for (const auto& l : layouts)
    {
        SCOPED_TRACE (l.name);
        const auto folder = temp / l.folder;
        ASSERT_TRUE (folder.getChildFile (l.made).createDirectory().wasOk());
        const auto link = folder.getChildFile (l.link.first);
        ASSERT_TRUE (link.getParentDirectory().createDirectory().wasOk());
        ASSERT_EQ (::symlink (l.link.second, link.getFullPathName().toRawUTF8()), 0);
        const auto prefix = juce::String (l.prefix).isEmpty() ? folder : folder.getChildFile (l.prefix);

        auto r = installInto (prefix);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto command = printedRemoval (r.output);
        const auto installed = filesBelow (folder);
        ASSERT_TRUE (
            prefix.getChildFile ("lib/vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so").existsAsFile());

        if (l.sharingLib != nullptr)
        {
            const auto before = contents (folder);
            r = installInto (folder.getChildFile (l.sharingLib));
            EXPECT_NE (r.exitCode, 0) << r.output;
            EXPECT_TRUE (oneLine (r.output).contains ("nothing was written")) << r.output;
            EXPECT_TRUE (oneLine (r.output).contains ("the install into " + folder.getFullPathName() + " among them"))
                << r.output;
            EXPECT_TRUE (contents (folder) == before) << "the refused install changed the other's files";
        }

        r = runPasted (command);
        ASSERT_EQ (r.exitCode, 0) << command << "\n" << r.output;
        juce::StringArray left;
        for (const auto& path : filesBelow (folder))
            if (!path.contains ("Korvane/T46 Vuzuzazed/Presets/"))
                left.add (path);
        EXPECT_TRUE (left.isEmpty()) << "left behind:\n" << left.joinIntoString ("\n") << "\n" << r.output;
        EXPECT_EQ (removedCount (r.output), installed.size() - filesBelow (folder).size()) << r.output;
    }
}

// dpkg's file lists are read one by one: one that cannot be opened (a dangling link here; a list
// dpkg replaces while apt installs something else) hides no other package's files, and an install
// over them is still refused.
TEST_F (CMakeInstall, AFileListThatCannotBeReadHidesNoPackagesFiles)
{
    ASSERT_TRUE (made);
    const auto prefix = temp / "opt";
    const auto packaged = prefix.getChildFile ("share/doc/t46-vuzuzazed/copyright");
    ASSERT_TRUE (packaged.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (packaged.replaceWithText ("the package's own"));
    const auto admin = temp / "dpkg";
    ASSERT_TRUE (admin.getChildFile ("info").createDirectory().wasOk());
    // Sorted before the package's own list, as a list being replaced may be.
    ASSERT_EQ (::symlink ("gone.list", admin.getChildFile ("info/a-being-replaced.list").getFullPathName().toRawUTF8()),
               0);
    ASSERT_TRUE (admin.getChildFile ("info/t46-other:amd64.list")
                     .replaceWithText (packaged.getFullPathName() + "\n", false, false, "\n"));
    ScopedEnv adminEnv ("DPKG_ADMINDIR", admin.getFullPathName().toStdString());

    const auto r = installInto (prefix);
    EXPECT_NE (r.exitCode, 0) << r.output;
    EXPECT_TRUE (oneLine (r.output).contains ("nothing was written")) << r.output;
    EXPECT_TRUE (oneLine (r.output).contains ("the Debian package t46-other")) << r.output;
    EXPECT_EQ (packaged.loadFileAsString(), "the package's own");
    EXPECT_FALSE (prefix.getChildFile (kUninstaller).exists());
}

// On this machine's own root (a copy of it: an overlay in a private mount namespace), where /lib is
// /usr/lib: no install replaces the files of another (the Debian package, the install into the
// prefix that shares the lib folder); a refused one writes nothing and says which install owns the
// files; `--prefix /` puts the plug-in where hosts look and its README says so; and the removal of
// an install over which the package was installed leaves the package whole.
TEST_F (CMakeInstall, OnTheSystemsOwnRootNoInstallReplacesOrRemovesAnotherInstallsFiles)
{
    ASSERT_TRUE (made);
    ASSERT_TRUE (packageFile().existsAsFile()) << "the set-up built no package";
    struct SystemCase
    {
        const char* name;
        const char* before;     // "package", or a prefix installed first, or nullptr
        const char* prefix;     // the install tried last
        const char* refusedFor; // what its refusal names, or nullptr where it installs
        bool packageOver;       // the package installed over it before its removal
    };
    const SystemCase cases[] = {
        { "/ over the package", "package", "/", "the Debian package t46-vuzuzazed", false },
        { "/usr over the package", "package", "/usr", "the Debian package t46-vuzuzazed", false },
        { "/usr over the install into /", "/", "/usr", "the install into / among them", false },
        { "/ over the install into /usr", "/usr", "/", "the install into /usr among them", false },
        { "/ alone, then its removal", nullptr, "/", nullptr, false },
        { "/usr, the package over it, then its removal", nullptr, "/usr", nullptr, true },
    };
    const juce::StringArray dpkgInstall { "dpkg", "--force-depends", "-i", packageFile().getFullPathName() };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const CleanRoot root;
        if (root.unavailable().isNotEmpty())
            GTEST_SKIP() << root.unavailable();
        const auto install = [&] (const juce::String& prefix) {
            return root.run ({ T46_CMAKE_COMMAND, "--install", T46_BUILD_DIR, "--prefix", prefix });
        };
        const auto packageWhole = [&]
        {
            const auto r = root.run ({ "dpkg", "--verify", "t46-vuzuzazed" });
            return r.exitCode == 0 && r.output.trim().isEmpty();
        };
        // Every file of the root in the folders an install writes to, with its content.
        const auto snapshot = [&]
        {
            std::map<juce::String, juce::MemoryBlock> files;
            for (const juce::String folder : { "/usr/lib/vst3", "/usr/lib/t46-vuzuzazed", "/usr/share/Korvane",
                                               "/usr/share/doc/t46-vuzuzazed", "/share" })
                for (const auto& [path, data] : contents (root.inside (folder)))
                    files[folder + "/" + path] = data;
            return files;
        };
        if (c.before != nullptr)
        {
            const auto r = juce::String (c.before) == "package" ? root.run (dpkgInstall) : install (c.before);
            ASSERT_EQ (r.exitCode, 0) << c.before << "\n" << r.output;
        }
        const auto before = snapshot();
        const bool shareBefore = root.inside ("/share").exists();

        auto r = install (c.prefix);
        if (c.refusedFor != nullptr)
        {
            EXPECT_NE (r.exitCode, 0) << r.output;
            EXPECT_TRUE (oneLine (r.output).contains ("nothing was written")) << r.output;
            EXPECT_TRUE (oneLine (r.output).contains (c.refusedFor)) << r.output;
            EXPECT_TRUE (snapshot() == before) << "a refused install changed files";
            EXPECT_EQ (root.inside ("/share").exists(), shareBefore);
            if (juce::String (c.before) == "package")
            {
                EXPECT_TRUE (packageWhole()) << "the package's files changed";
            }
            continue;
        }
        ASSERT_EQ (r.exitCode, 0) << r.output;
        auto command = printedRemoval (r.output);
        if (juce::String (c.prefix) == "/")
        {
            // Below /lib, which is /usr/lib: where hosts look, and what the README names.
            const auto readme = root.inside ("/share/doc/t46-vuzuzazed/README.md").loadFileAsString();
            EXPECT_TRUE (readme.contains ("where VST3 hosts look:\n    /usr/lib/vst3/T46 Vuzuzazed.vst3\n")) << readme;
            EXPECT_FALSE (readme.contains ("//")) << readme;
            EXPECT_EQ (command, "/usr/lib/t46-vuzuzazed/uninstall");
        }
        if (c.packageOver)
        {
            r = root.run (dpkgInstall);
            ASSERT_EQ (r.exitCode, 0) << r.output;
        }
        if (command.startsWith ("sudo "))
            command = command.substring (5);
        r = root.run ({ "/bin/sh", "-c", command });
        EXPECT_EQ (r.exitCode, 0) << command << "\n" << r.output;
        if (c.packageOver)
        {
            EXPECT_TRUE (packageWhole()) << "the removal took files of the package\n" << r.output;
            EXPECT_TRUE (oneLine (r.output).contains ("that the Debian package t46-vuzuzazed owns now")) << r.output;
            EXPECT_FALSE (root.inside ("/usr/lib/t46-vuzuzazed").exists());
            continue;
        }
        // Nothing stays but the presets of a folder that may be a bank.
        juce::StringArray left;
        for (const auto& [path, data] : snapshot())
            if (before.count (path) == 0 && !path.startsWith ("/share/Korvane/T46 Vuzuzazed/Presets/"))
                left.add (path);
        EXPECT_TRUE (left.isEmpty()) << "left behind:\n" << left.joinIntoString ("\n") << "\n" << r.output;
    }
}

// Every path an installed README names can be copied whole: none breaks across lines, in the
// README of each kind of prefix (one with blanks in its path among them) and in the package's.
TEST_F (CMakeInstall, NoInstalledReadmeBreaksAPathAcrossLines)
{
    ASSERT_TRUE (made);
    ASSERT_TRUE (packageFile().existsAsFile()) << "the set-up built no package";
    const auto countOf = [] (const juce::String& text, const juce::String& path)
    {
        int n = 0;
        for (int at = text.indexOf (path); at >= 0; at = text.indexOf (at + 1, path))
            ++n;
        return n;
    };
    const auto reflowed = [] (const juce::String& text)
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (text))
            lines.add (line.trim());
        return lines.joinIntoString (" ");
    };
    const juce::StringArray everywhere {
        "~/.local/share/Korvane/T46 Vuzuzazed/Presets",   "~/.config/Korvane MIDI/T46 Vuzuzazed",
        "~/.config/Korvane/T46 Vuzuzazed/Settings",       "/usr/share/Korvane/T46 Vuzuzazed/User Guides",
        "/usr/local/share/Korvane/T46 Vuzuzazed/Presets", "/usr/local/lib/t46-vuzuzazed/uninstall"
    };
    const auto check = [&] (const juce::String& readme, juce::StringArray paths)
    {
        for (const auto& path : paths)
            EXPECT_GE (countOf (readme, path), 1) << path << " is not named whole in:\n" << readme;
        paths.addArray (everywhere);
        for (const auto& path : paths)
            EXPECT_EQ (countOf (readme, path), countOf (reflowed (readme), path))
                << path << " is broken across lines in:\n"
                << readme;
    };

    check (packageRoot().getChildFile ("usr/share/doc/t46-vuzuzazed/README.md").loadFileAsString(),
           { "/usr/lib/vst3/T46 Vuzuzazed.vst3", "/usr/share/Korvane/T46 Vuzuzazed/Presets" });
    {
        const StagedUsrLocal staged (temp / "root");
        ASSERT_EQ (staged.install().exitCode, 0);
        check (staged.prefix.getChildFile (kReadme).loadFileAsString(),
               { "/usr/local/lib/vst3/T46 Vuzuzazed.vst3", "/usr/local/share/Korvane/T46 Vuzuzazed/User Guides",
                 "/usr/local/share/Korvane/T46 Vuzuzazed/Presets", "/usr/local/lib/t46-vuzuzazed/uninstall" });
    }
    for (const auto& prefix :
         { home.getChildFile (".local"), temp / "a folder with blanks in its name/and a second one/for the prefix" })
    {
        SCOPED_TRACE (prefix.getFullPathName());
        const auto r = installInto (prefix);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto folder = productShare (prefix).getFullPathName();
        check (prefix.getChildFile (kReadme).loadFileAsString(),
               { prefix.getChildFile ("lib/vst3/T46 Vuzuzazed.vst3").getFullPathName(), folder + "/User Guides",
                 printedRemoval (r.output) });
    }
}

// A prefix whose path CMake's lists or the records cannot carry is refused before anything is
// written, with a message that says so: otherwise ";" records nothing (the removal then removes
// nothing), a lone bracket records the paths as one, a backslash stops CMake halfway.
TEST_F (CMakeInstall, APrefixTheRecordCannotCarryIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_TRUE (made);
    const std::pair<const char*, const char*> cases[] = {
        { "a semicolon", "a;b" },       { "a backslash", "a\\b" },  { "an opening bracket", "a[b" },
        { "a closing bracket", "a]b" }, { "a line break", "a\nb" },
    };
    for (const auto& [name, folder] : cases)
    {
        SCOPED_TRACE (name);
        const auto r = installAs ((temp / folder).getFullPathName() + "/opt");
        EXPECT_NE (r.exitCode, 0) << r.output;
        EXPECT_TRUE (oneLine (r.output).contains ("nothing was written")) << r.output;
        EXPECT_TRUE (oneLine (r.output).contains ("Choose a folder whose path has none of these")) << r.output;
        EXPECT_FALSE ((temp / folder).exists()) << r.output;
    }
}

// `sudo cmake --install build --prefix ~/.local`: what root would put into a folder of another
// user's, the live preset bank's folders among them, that user could neither change nor remove.
// The install refuses before it writes anything and says to install without sudo.
TEST_F (CMakeInstall, AsRootIntoAnotherUsersFolderItRefusesAndSaysToInstallWithoutSudo)
{
    ASSERT_TRUE (made);
    if (::geteuid() != 0)
        GTEST_SKIP() << "only an install as root can put root's files into another user's folder";
    constexpr uid_t kNobody = 65534;
    const auto usersHome = temp / "user";
    const auto mine = usersHome.getChildFile (".local/share/Korvane/T46 Vuzuzazed/Presets/Mine.T46Preset");
    ASSERT_TRUE (usersHome.createDirectory().wasOk());
    ASSERT_EQ (::chown (usersHome.getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
    const std::pair<const char*, bool> cases[] = { { "a home without ~/.local", false },
                                                   { "a home with the live bank", true } };
    for (const auto& [name, withBank] : cases)
    {
        SCOPED_TRACE (name);
        if (withBank)
        {
            ASSERT_TRUE (mine.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (mine.replaceWithText ("mine"));
            for (auto f = mine; f != usersHome; f = f.getParentDirectory())
                ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
        }
        const auto before = filesBelow (usersHome);
        const auto r = installInto (usersHome.getChildFile (".local"));
        EXPECT_NE (r.exitCode, 0) << r.output;
        EXPECT_TRUE (oneLine (r.output).contains ("nothing was written")) << r.output;
        EXPECT_TRUE (oneLine (r.output).contains ("without sudo: cmake --install")) << r.output;
        EXPECT_EQ (filesBelow (usersHome), before);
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
