#pragma once

// What the install and package tests share: where the build put the package, its unpacked tree,
// the factory bank and the guides, and a way to run a program and read what it printed.

#include "support/TempDir.h"

#include "unit/FakeProgramsTestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace install_test
{
// The package the set-up built, and its files unpacked as dpkg-deb -x lays them out.
inline juce::File packageDir() { return juce::File (T46_PACKAGE_TEST_DIR); }
inline juce::File packageRoot() { return packageDir().getChildFile ("root"); }
inline juce::File packageControl() { return packageDir().getChildFile ("control"); }
inline juce::File packageFile()
{
    const auto debs = packageDir().findChildFiles (juce::File::findFiles, false, "*.deb");
    return debs.size() == 1 ? debs.getFirst() : juce::File();
}

// The system folder of the product below a prefix ("<prefix>/share/Korvane/T46 Vuzuzazed").
inline juce::File productShare (const juce::File& prefix)
{
    return prefix.getChildFile ("share/Korvane/T46 Vuzuzazed");
}

inline juce::File factoryPresetsInBuild() { return juce::File (T46_FACTORY_PRESETS_DIR); }
inline juce::File guidesInBuild() { return juce::File (T46_GUIDES_DIR); }
inline juce::File sourceDir() { return juce::File (T46_SOURCE_DIR); }

// The six guides, print and dark, in the names the window looks for.
inline juce::StringArray guideNames()
{
    juce::StringArray names;
    for (auto* code : { "EN", "DE", "JA", "EN_D", "DE_D", "JA_D" })
        names.add (juce::String ("T46 Vuzuzazed User Guide-") + code + ".pdf");
    return names;
}

// The guides the build made: all six wherever the guides' tools are installed, none where they
// are not (the build then leaves the guides out and says so).
inline juce::StringArray builtGuides()
{
    juce::StringArray found;
    for (const auto& name : guideNames())
        if (guidesInBuild().getChildFile (name).existsAsFile())
            found.add (name);
    return found;
}

// True when this build makes the guides, so each of the six must be there; false when it cannot.
constexpr bool guidesExpected = T46_GUIDES_EXPECTED != 0;

// For the tests of the guides: skips (with the reason) in a build that cannot make them, and
// fails when a build that makes them lacks one.
#define T46_REQUIRE_BUILT_GUIDES()                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!install_test::guidesExpected)                                                                             \
            GTEST_SKIP() << "this build makes no user guides (their tools are not installed; see scripts/setup)";      \
        ASSERT_EQ (install_test::builtGuides(), install_test::guideNames()) << "the build lacks user guides";          \
    } while (false)

// Every file below a folder, as paths relative to it, sorted (with FollowSymlinks::no, a linked
// folder's files are listed where the link points, if that is below the folder, and not twice).
inline juce::StringArray relativeFiles (const juce::File& folder, const juce::String& pattern = "*",
                                        juce::File::FollowSymlinks follow = juce::File::FollowSymlinks::yes)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, pattern, juce::File::findFiles, follow))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}

struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

// Runs a program by argument list (no shell) and waits up to two minutes for it.
inline RunResult run (const juce::StringArray& arguments)
{
    RunResult r;
    juce::ChildProcess process;
    if (!process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    r.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        r.exitCode = static_cast<int> (process.getExitCode());
    return r;
}

// Runs a command line as a user pastes it into a shell, without a leading "sudo" (the tests install
// into folders of their own).
inline RunResult runPasted (juce::String commandLine)
{
    commandLine = commandLine.trim();
    if (commandLine.startsWith ("sudo "))
        commandLine = commandLine.substring (5).trimStart();
    return run ({ "/bin/sh", "-c", commandLine });
}

// The changes a user makes to a bank an install filled: one factory preset changed, one deleted and
// one preset of their own added.
struct BankEdits
{
    juce::File changed, deleted, mine;
};

inline BankEdits editBank (const juce::File& bank, const juce::StringArray& factory)
{
    BankEdits e { bank.getChildFile (factory[0]), bank.getChildFile (factory[1]),
                  bank.getChildFile ("Mine/My Sound.T46Preset") };
    EXPECT_TRUE (e.changed.replaceWithText ("changed"));
    EXPECT_TRUE (e.deleted.deleteFile());
    EXPECT_TRUE (e.mine.getParentDirectory().createDirectory().wasOk());
    EXPECT_TRUE (e.mine.replaceWithText ("mine"));
    return e;
}

// An install into /usr/local below DESTDIR=ROOT, a folder of the test's: the real /usr/local is
// never written. The DESTDIR stays set while the object lives, for the installs that follow.
class StagedUsrLocal
{
public:
    explicit StagedUsrLocal (const juce::File& stagingRoot)
        : root (stagingRoot), destdir ("DESTDIR", stagingRoot.getFullPathName().toStdString())
    {
    }

    static RunResult install()
    {
        return run ({ T46_CMAKE_COMMAND, "--install", T46_BUILD_DIR, "--prefix", "/usr/local" });
    }

    const juce::File root;
    const juce::File prefix = root.getChildFile ("usr/local");

private:
    fake_programs::ScopedEnv destdir;
};

// A home folder of the test's own (HOME, no XDG_DATA_HOME, no DESTDIR) and the build tree the
// install scripts take the release from.
class InstallInHome : public testing::Test
{
protected:
    RunResult userInstall (juce::StringArray arguments) const
    {
        arguments.insert (0, sourceDir().getChildFile ("scripts/install").getFullPathName());
        return run (arguments);
    }

    TempDir temp;
    const juce::File home = temp / "home";
    const bool made = home.createDirectory().wasOk();
    fake_programs::ScopedEnv homeEnv { "HOME", home.getFullPathName().toStdString() };
    fake_programs::ScopedEnv dataEnv { "XDG_DATA_HOME", std::nullopt };
    fake_programs::ScopedEnv destdirEnv { "DESTDIR", std::nullopt };
    fake_programs::ScopedEnv buildEnv { "T46_BUILD_DIR", T46_BUILD_DIR };
};
// A root of its own for a test that installs into the system's own prefixes (/, /usr, /usr/local)
// and the Debian package with dpkg: an overlay over this machine's / in a private mount namespace
// of the test's process, its changes held in memory and gone with it. Commands run chrooted in it;
// the test reads and writes its files through inside(). Only root can make one (CI runs as root);
// elsewhere unavailable() says why and the test skips.
class CleanRoot
{
public:
    CleanRoot()
    {
        if (::geteuid() != 0)
        {
            why = "only root can mount a root of its own (the tests run as root in CI)";
            return;
        }
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        {
            why = juce::String ("no private mount namespace: ") + juce::String (std::strerror (errno));
            return;
        }
        std::string pattern = "/tmp/t46-clean-root-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
        {
            why = juce::String ("no scratch folder: ") + juce::String (std::strerror (errno));
            return;
        }
        scratch = juce::File (pattern);
        const auto upper = scratch.getChildFile ("upper"), work = scratch.getChildFile ("work");
        const auto options = "lowerdir=/,upperdir=" + upper.getFullPathName() + ",workdir=" + work.getFullPathName();
        if (::mount ("t46-clean-root", pattern.c_str(), "tmpfs", 0, nullptr) != 0 || !upper.createDirectory() ||
            !work.createDirectory() || !merged().createDirectory() ||
            ::mount ("t46-clean-root", merged().getFullPathName().toRawUTF8(), "overlay", 0, options.toRawUTF8()) != 0)
        {
            why = juce::String ("no overlay of /: ") + juce::String (std::strerror (errno));
            return;
        }
        mounted = true;
        for (const auto* system : { "/proc", "/dev" })
            if (::mount (system, inside (system).getFullPathName().toRawUTF8(), nullptr, MS_BIND | MS_REC, nullptr) !=
                0)
                why = juce::String ("cannot bind ") + system + ": " + juce::String (std::strerror (errno));
    }

    ~CleanRoot()
    {
        if (mounted)
            ::umount2 (merged().getFullPathName().toRawUTF8(), MNT_DETACH);
        if (scratch != juce::File())
        {
            ::umount2 (scratch.getFullPathName().toRawUTF8(), MNT_DETACH);
            scratch.deleteRecursively();
        }
    }

    CleanRoot (const CleanRoot&) = delete;
    CleanRoot& operator= (const CleanRoot&) = delete;

    // Why there is none, or empty.
    const juce::String& unavailable() const noexcept { return why; }

    // A path of the root, as seen from outside it.
    juce::File inside (const juce::String& path) const { return juce::File (merged().getFullPathName() + path); }

    // Runs a program chrooted in the root, with the test's environment.
    RunResult run (const juce::StringArray& arguments) const
    {
        // dpkg wants root's PATH, whatever the tests run with.
        juce::StringArray chrooted { "/usr/sbin/chroot", merged().getFullPathName(), "/usr/bin/env",
                                     "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" };
        chrooted.addArray (arguments);
        return install_test::run (chrooted);
    }

private:
    juce::File merged() const { return scratch.getChildFile ("merged"); }

    juce::File scratch;
    bool mounted = false;
    juce::String why;
};
} // namespace install_test
