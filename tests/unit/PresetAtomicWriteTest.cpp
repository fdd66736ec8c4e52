// Atomic writing: whatever step fails, the old preset stays byte-identical and no temporary file
// is left behind; the two target problems are explained in the user's words.

#include "OtherInstances.h"
#include "PresetTestSupport.h"

#include "presets/FileLock.h"
#include "support/SecondFileSystem.h"

#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;
using PresetStore::faultInjection::WriteFault;

namespace
{
class AtomicWrite : public BankTest
{
protected:
    ProcessorSnapshot newSound() const
    {
        ProcessorSnapshot s;
        s.note = juce::String::repeatedString ("a longer note than the old file had ", 40);
        s.values[ParamIDs::bass] = 0.75f;
        return s;
    }

    juce::File oldPreset() { return makePreset ("Keep.T46Preset", "<PARAM id=\"kv_t46_bass_s\" value=\"-0.5\"/>"); }

    // What the stale SAVEs of staleSaves() did.
    struct StaleSaves
    {
        int trials = 0;
        int accepted = 0; // A's SAVE was told done
        int lost = 0;     // C's SAVE, told done, is not what the preset holds
    };

    // Three instances on one preset in `folder`, round after round: A loads it; B loads it and
    // saves, then C does. Every save is the same size and all of it happens within a moment, so on
    // a file system whose times move in whole seconds and which gives the next file the inode
    // number a replace freed, C's file has the very identity A recorded when it loaded. A's SAVE
    // comes last, from what it loaded before both: it must be refused, and C's stays. With
    // `padding`, each note is that many bytes longer: a preset larger than loading takes, whose
    // identity the instances take as a DELETE question or an outside program's file gets it.
    static StaleSaves staleSaves (const juce::File& folder, int trials, int padding = 0)
    {
        using PresetStore::ReplaceResult;
        const auto preset = folder.getChildFile ("Stale.T46Preset");
        const auto sound = [padding] (const char* note)
        {
            ProcessorSnapshot s;
            s.note = note + juce::String::repeatedString ("x", padding);
            return s;
        };
        const auto load = [&preset, padding]
        {
            ProcessorSnapshot loaded;
            PresetStore::ExpectedFile expected;
            if (padding == 0)
                EXPECT_TRUE (PresetStore::loadPreset (preset, loaded, expected.identity));
            else
                expected.identity = PresetStore::identityWithContent (preset);
            EXPECT_TRUE (expected.identity.isKnown());
            return expected;
        };

        StaleSaves count;
        for (int trial = 0; trial < trials; ++trial)
        {
            preset.deleteFile();
            if (!PresetStore::savePreset (preset, sound ("0")))
            {
                ADD_FAILURE() << "the preset could not be written in " << folder.getFullPathName();
                break;
            }
            const auto a = load();
            const auto b = load();
            EXPECT_EQ (PresetStore::savePresetOver (preset, sound ("B"), b), ReplaceResult::replaced);
            const auto c = load();
            PresetStore::WriteDetails written;
            EXPECT_EQ (PresetStore::savePresetOver (preset, sound ("C"), c, &written), ReplaceResult::replaced);

            const auto stale = PresetStore::savePresetOver (preset, sound ("A"), a);
            ++count.trials;
            count.accepted += stale == ReplaceResult::replaced ? 1 : 0;
            count.lost += PresetStore::identityWithContent (preset).content.sameAs (written.written.content) ? 0 : 1;
            EXPECT_EQ (stale, ReplaceResult::changed) << "trial " << trial;
        }
        EXPECT_EQ (countTemporaryFiles (folder), 0);
        preset.deleteFile();
        return count;
    }
};

// Lowers the largest file this process may write, so a write runs out of room exactly as on a
// full disk (EFBIG instead of ENOSPC). The signal that would end the process is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST_F (AtomicWrite, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary)
{
    const WriteFault faults[] = { WriteFault::createTemporary, WriteFault::write, WriteFault::sync,
                                  WriteFault::sizeCheck, WriteFault::replace };
    for (const auto fault : faults)
    {
        const auto target = oldPreset();
        const auto before = treeOf (root);

        PresetStore::faultInjection::setWriteFault (fault);
        EXPECT_FALSE (PresetStore::savePreset (target, newSound())) << static_cast<int> (fault);
        EXPECT_FALSE (PresetStore::rewriteNoteAndTags (target, "new", {})) << static_cast<int> (fault);
        PresetStore::faultInjection::setWriteFault (WriteFault::none);

        EXPECT_EQ (treeOf (root), before) << "fault at step " << static_cast<int> (fault);
    }

    // And without a fault the same write goes through.
    const auto target = oldPreset();
    ASSERT_TRUE (PresetStore::savePreset (target, newSound()));
    ProcessorSnapshot s;
    ASSERT_TRUE (PresetStore::loadPreset (target, s));
    EXPECT_EQ (s.values[ParamIDs::bass], 0.75f);
    EXPECT_EQ (countTemporaryFiles (root), 0);
}

TEST_F (AtomicWrite, ARealOutOfSpaceWriteLeavesTheOldFile)
{
    const auto target = oldPreset();
    const auto before = treeOf (root);
    const auto oldSize = static_cast<rlim_t> (target.getSize());
    {
        FileSizeLimit limit (oldSize + 16); // room for the old file's size, not the new one's
        EXPECT_FALSE (PresetStore::savePreset (target, newSound()));
    }
    EXPECT_EQ (treeOf (root), before);
}

TEST_F (AtomicWrite, TargetProblemsAreExplainedAndNothingIsWritten)
{
    // A folder where the preset should be.
    const auto folder = inBank ("Warm.T46Preset");
    folder.createDirectory();
    inBank ("Warm.T46Preset/inside.txt").replaceWithText ("keep");
    auto before = treeOf (root);
    EXPECT_EQ (PresetStore::checkWritableTarget (folder),
               "\"Warm.T46Preset\" is a folder on disk, not a preset. Move it or remove it, then try again.");
    EXPECT_FALSE (PresetStore::savePreset (folder, newSound()));
    EXPECT_EQ (treeOf (root), before);

    // A preset its owner made read-only (refused even for the superuser, who passes access tests).
    const auto locked = oldPreset();
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);
    before = treeOf (root);
    EXPECT_EQ (PresetStore::checkWritableTarget (locked),
               "\"Keep\" is locked (read-only). Unlock it, then save again.");
    EXPECT_FALSE (PresetStore::savePreset (locked, newSound()));
    EXPECT_FALSE (PresetStore::rewriteNoteAndTags (locked, "x", {}));
    EXPECT_EQ (treeOf (root), before);
    chmod (locked.getFullPathName().toRawUTF8(), 0644);

    // A missing file or a writable one may be written.
    EXPECT_EQ (PresetStore::checkWritableTarget (inBank ("Nothing.T46Preset")), "");
    EXPECT_EQ (PresetStore::checkWritableTarget (locked), "");
}

TEST_F (AtomicWrite, AMissingFolderFailsTheBareWriterWithoutCreatingAnything)
{
    juce::XmlElement xml ("T46");
    const auto target = inBank ("Nowhere/Warm.T46Preset");
    EXPECT_FALSE (PresetStore::writeXmlAtomically (target, xml));
    EXPECT_FALSE (inBank ("Nowhere").exists());

    // A folder chain that cannot be made (a file is in the way) fails the save the same way.
    inBank ("Blocked").replaceWithText ("a file, not a folder");
    const auto before = treeOf (root);
    EXPECT_FALSE (PresetStore::savePreset (inBank ("Blocked/Warm.T46Preset"), ProcessorSnapshot {}));
    EXPECT_EQ (treeOf (root), before);
}

TEST_F (AtomicWrite, KeepsThePermissionsOfTheFileItReplaces)
{
    const auto target = oldPreset();
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_TRUE (PresetStore::savePreset (target, newSound()));
    struct stat st
    {
    };
    ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0640u);
}

TEST_F (AtomicWrite, VeryLongNamesStillGetATemporaryFileThatFits)
{
    // 240 bytes of name plus the leading dot, eight digits and the suffix would pass the 255-byte limit.
    const auto longName = juce::String::repeatedString ("n", 240) + ".T46Preset";
    const auto target = inBank (longName);
    ASSERT_TRUE (PresetStore::savePreset (target, newSound()));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (countTemporaryFiles (root), 0);
}

TEST_F (AtomicWrite, ANewPresetNeverReplacesWhatIsAtItsName)
{
    using PresetStore::CreateResult;

    // Whatever holds the name (a preset, a folder, even a dangling link) stays as it is.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> occupy;
    };
    const Case cases[] = {
        { "a preset", [] (const juce::File& f) { writeBytes (f, "someone else's preset"); } },
        { "an empty folder", [] (const juce::File& f) { f.createDirectory(); } },
        { "a dangling link", [] (const juce::File& f)
          { EXPECT_EQ (::symlink ("/nonexistent/t46", f.getFullPathName().toRawUTF8()), 0); } },
    };
    for (const auto& c : cases)
    {
        clean();
        const auto target = inBank ("Taken.T46Preset");
        c.occupy (target);
        const auto before = treeOf (root);
        EXPECT_EQ (PresetStore::createPreset (target, newSound()), CreateResult::taken) << c.what;
        EXPECT_EQ (treeOf (root), before) << c.what;
        EXPECT_EQ (countTemporaryFiles (root), 0) << c.what;
    }
}

TEST_F (AtomicWrite, ANewPresetFailingAtAnyStepLeavesNothingBehind)
{
    const WriteFault faults[] = { WriteFault::createTemporary, WriteFault::write, WriteFault::sync,
                                  WriteFault::sizeCheck, WriteFault::replace };
    const auto target = inBank ("Fresh.T46Preset");
    for (const auto fault : faults)
    {
        PresetStore::faultInjection::setWriteFault (fault);
        EXPECT_EQ (PresetStore::createPreset (target, newSound()), PresetStore::CreateResult::failed)
            << static_cast<int> (fault);
        PresetStore::faultInjection::setWriteFault (WriteFault::none);
        EXPECT_TRUE (treeOf (root).empty()) << "fault at step " << static_cast<int> (fault);
    }

    // Without a fault it is written whole, with the permissions of the preset it stands in for.
    const auto model = oldPreset();
    ASSERT_EQ (chmod (model.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_EQ (PresetStore::createPreset (target, newSound(), {}, model), PresetStore::CreateResult::created);
    ProcessorSnapshot s;
    ASSERT_TRUE (PresetStore::loadPreset (target, s));
    EXPECT_EQ (s.values[ParamIDs::bass], 0.75f);
    struct stat st
    {
    };
    ASSERT_EQ (stat (target.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0640u);
    EXPECT_EQ (countTemporaryFiles (root), 0);
}

// An instance whose host stops in the middle of its SAVE (another process of this program, stopping
// itself at the steps named) while two other instances save the same preset: B from the sound it
// had loaded before, C from what it finds at the moment. A write told done is never undone by the
// stopped one going on later, a write told refused is never what stays, and neither B nor C waits
// for the stopped one longer than a moment.
TEST_F (AtomicWrite, AWriterStoppedInTheMiddleOfItsReplaceNeverUndoesAnotherWrite)
{
    struct Case
    {
        const char* what;
        const char* stops; // where the stopped instance stops; B saves at its first stop, C at its second
        const char* toldB; // B's answer: its write, or why it did not happen
    };
    const Case cases[] = {
        { "stopped right before its replace and again right after its exchange", "before,exchanged", "replaced" },
        { "stopped holding the preset it checked, and again right after its exchange", "checked,exchanged", "busy" },
        { "stopped right after its exchange only", "exchanged", "changed" },
    };
    const char* const names[] = { "replaced", "changed", "missing", "failed", "busy" };
    const auto nameOf = [&] (PresetStore::ReplaceResult r) { return juce::String (names[static_cast<int> (r)]); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clean();
        const auto preset = makePreset ("A.T46Preset");
        PresetStore::ExpectedFile loadedByB;
        loadedByB.identity = PresetStore::identityWithContent (preset);

        const auto report = root.getSiblingFile ("stopped-save-report");
        report.deleteFile();
        otherinstance::Process x ("OtherInstance.DISABLED_SavesAndStopsInItsReplace",
                                  { { "T46_SAVE_PRESET", preset.getFullPathName().toStdString() },
                                    { "T46_SAVE_NOTE", "X" },
                                    { "T46_SAVE_STOPS", c.stops },
                                    { "T46_SAVE_REPORT", report.getFullPathName().toStdString() } });
        ASSERT_TRUE (x.started());
        ASSERT_TRUE (x.waitUntilStopped()) << "the stopped instance did not reach its first stop";

        const auto saveAs = [&] (const char* note, const PresetStore::ExpectedFile& expected)
        {
            // X is stopped whenever B or C acts: neither pauses for it, however long the step takes.
            const auto pausesBefore = PresetStore::detail::fileLockPausesOnThisThread();
            ProcessorSnapshot sound;
            sound.note = note;
            const auto result = PresetStore::savePresetOver (preset, sound, expected);
            EXPECT_EQ (PresetStore::detail::fileLockPausesOnThisThread(), pausesBefore)
                << note << " waited for the stopped instance";
            return result;
        };

        const auto b = saveAs ("B", loadedByB);
        x.resume();
        const bool stoppedAgain = x.waitUntilStopped();
        ASSERT_TRUE (stoppedAgain || x.hasEnded());

        PresetStore::ExpectedFile loadedByC;
        loadedByC.identity = PresetStore::identityWithContent (preset);
        const auto cResult = saveAs ("C", loadedByC);
        if (stoppedAgain)
            x.resume();
        ASSERT_TRUE (x.waitUntilEnded());
        const auto xResult = report.loadFileAsString();
        report.deleteFile();

        ProcessorSnapshot after;
        ASSERT_TRUE (PresetStore::loadPreset (preset, after)) << "the preset is whole";
        const std::map<juce::String, juce::String> told { { "X", xResult },
                                                          { "B", nameOf (b) },
                                                          { "C", nameOf (cResult) } };
        SCOPED_TRACE ("X " + told.at ("X") + ", B " + told.at ("B") + ", C " + told.at ("C") + "; the preset holds " +
                      after.note);
        EXPECT_EQ (told.at ("B"), c.toldB);
        if (cResult == PresetStore::ReplaceResult::replaced)
        {
            EXPECT_EQ (after.note, "C") << "C's SAVE was told done and is not what the preset holds";
        }
        for (const auto& [who, result] : told)
        {
            if (result != "replaced")
            {
                EXPECT_NE (after.note, who) << who << "'s SAVE was told refused and is what the preset holds";
            }
        }
        EXPECT_EQ (countTemporaryFiles (root), 0);
    }
}

// A program that takes no lock (a file manager) replacing or deleting the preset in the moment
// between an instance's check and its step: the step notices, whatever it was, and the program's
// file stays where the program put it (or nothing is there, as it left it).
TEST_F (AtomicWrite, AProgramActingBetweenTheCheckAndTheStepKeepsWhatItDid)
{
    using PresetStore::faultInjection::ReplaceStep;
    struct Step
    {
        const char* what;
        std::function<bool (const juce::File& preset, const PresetStore::ExpectedFile& expected)> run; // true: done
    };
    const Step steps[] = {
        { "SAVE",
          [] (const juce::File& preset, const PresetStore::ExpectedFile& expected)
          {
              ProcessorSnapshot mine;
              mine.note = "mine";
              return PresetStore::savePresetOver (preset, mine, expected) == PresetStore::ReplaceResult::replaced;
          } },
        { "removing the old file of a SAVE under a new name",
          [] (const juce::File& preset, const PresetStore::ExpectedFile& expected)
          { return PresetStore::removeIfUnchanged (preset, expected) == PresetStore::RemoveResult::removed; } },
        { "RENAME",
          [] (const juce::File& preset, const PresetStore::ExpectedFile& expected)
          {
              return PresetStore::moveIfUnchanged (preset, preset.getSiblingFile ("Moved.T46Preset"), expected) ==
                     PresetStore::MoveResult::moved;
          } },
    };
    for (const bool deletes : { false, true })
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (step.what) + (deletes ? ", the program deletes" : ", the program replaces"));
            clean();
            const auto preset = oldPreset();
            PresetStore::ExpectedFile expected;
            expected.identity = PresetStore::identityWithContent (preset);
            const auto theirs = wrapXmlText (presetXml ("", "T46") + " ");

            int acted = 0;
            PresetStore::faultInjection::setDuringReplace (
                [&] (ReplaceStep at, const juce::File& target)
                {
                    if (at != ReplaceStep::checked || acted++ != 0)
                        return;
                    if (deletes)
                        ASSERT_TRUE (target.deleteFile());
                    else
                        ASSERT_TRUE (
                            target.getSiblingFile ("theirs.tmp").replaceWithData (theirs.data(), theirs.size()) &&
                            target.getSiblingFile ("theirs.tmp").moveFileTo (target));
                });
            const bool done = step.run (preset, expected);
            PresetStore::faultInjection::setDuringReplace ({});

            EXPECT_EQ (acted, 1);
            EXPECT_FALSE (done);
            if (deletes)
                EXPECT_FALSE (preset.exists());
            else
                EXPECT_EQ (readBytes (preset), theirs);
            EXPECT_FALSE (preset.getSiblingFile ("Moved.T46Preset").exists());
            EXPECT_EQ (countTemporaryFiles (root), 0);
        }
}

// Another instance holding the preset in the middle of its replace: one the system shows working
// (running on a busy machine, past the usual wait) is waited for and the SAVE goes through; one
// stopped (by a signal, or held by a debugger or tracer) is not waited for at all, and the SAVE
// says so. What is checked is the path the lock took (what it saw of the holder, whether it paused
// for it), never the time it took: a busy machine can pause this thread for longer than any wait.
TEST_F (AtomicWrite, AHolderStillWorkingIsWaitedForAndAStoppedOneIsNot)
{
    using PresetStore::ReplaceResult;
    using Stop = otherinstance::StalledFileHolder::Stop;
    namespace detail = PresetStore::detail;
    const auto preset = oldPreset();
    ProcessorSnapshot mine;
    mine.note = "mine";
    const auto saveOver = [&]
    {
        PresetStore::ExpectedFile loaded;
        loaded.identity = PresetStore::identityWithContent (preset);
        return PresetStore::savePresetOver (preset, mine, loaded);
    };

    // The holder works for 100 ms after it took the file, past the first wait (40 ms) and within
    // the longer one for a working holder. A trial where this thread came only after it let go (it
    // did not pause), or where the machine held the holder back past even the longer wait (busy),
    // shows nothing of that path and is made again.
    bool waitedAndGotIt = false;
    for (int trial = 0; trial < 5 && !waitedAndGotIt; ++trial)
    {
        const auto signal = root.getSiblingFile ("holding-signal");
        signal.deleteFile();
        otherinstance::Process working ("OtherInstance.DISABLED_HoldsAFileWhileWorking",
                                        { { "T46_HOLD_FILE", preset.getFullPathName().toStdString() },
                                          { "T46_HOLD_SIGNAL", signal.getFullPathName().toStdString() },
                                          { "T46_HOLD_MS", "100" } });
        ASSERT_TRUE (working.started());
        ASSERT_TRUE (
            testwait::waitUntil ([&] { return signal.existsAsFile() || working.hasEnded(); }, testwait::kProcessMs));
        const auto pausesBefore = detail::fileLockPausesOnThisThread();
        const auto result = saveOver();
        const bool paused = detail::fileLockPausesOnThisThread() > pausesBefore;
        EXPECT_TRUE (result == ReplaceResult::replaced || result == ReplaceResult::busy) << static_cast<int> (result);
        waitedAndGotIt = paused && result == ReplaceResult::replaced;
        EXPECT_TRUE (working.waitUntilEnded());
        signal.deleteFile();
    }
    EXPECT_TRUE (waitedAndGotIt) << "a working holder was never waited for until it let go";
    ProcessorSnapshot after;
    ASSERT_TRUE (PresetStore::loadPreset (preset, after));
    EXPECT_EQ (after.note, "mine");

    const struct
    {
        const char* what;
        Stop how;
        char state;
    } stops[] = {
        { "stopped by a signal", Stop::bySignal, 'T' },
        { "held by a debugger or tracer", Stop::underTracer, 't' },
    };
    for (const auto& c : stops)
    {
        SCOPED_TRACE (c.what);
        const otherinstance::StalledFileHolder stopped (preset, c.how);
        ASSERT_TRUE (stopped.holdsTheFile());
        ASSERT_EQ (stopped.state(), c.state) << "the holder is not stopped the way this case needs";
        const auto before = readBytes (preset);

        {
            const PresetStore::FileLock lock (preset);
            EXPECT_EQ (lock.state(), PresetStore::FileLock::State::busy);
            EXPECT_EQ (lock.holderSeen(), PresetStore::FileLock::Holder::stopped);
            EXPECT_EQ (lock.pausesTaken(), 0) << "a stopped holder is not waited for";
        }

        const auto pausesBefore = detail::fileLockPausesOnThisThread();
        const auto stoppedBefore = detail::stoppedHoldersSeenOnThisThread();
        mine.note = "again";
        EXPECT_EQ (saveOver(), ReplaceResult::busy);
        EXPECT_EQ (detail::fileLockPausesOnThisThread(), pausesBefore) << "a stopped holder is not waited for";
        EXPECT_EQ (detail::stoppedHoldersSeenOnThisThread(), stoppedBefore + 1);
        EXPECT_EQ (readBytes (preset), before);
    }
}

// A stale SAVE where identities cannot tell the files apart (every file of one size has the same
// identity, as on a file system whose times are coarser than these saves and which hands a freed
// inode number to the next file): the contents decide, so C's SAVE, told done, stays.
TEST_F (AtomicWrite, AStaleSaveIsRefusedWhereAnotherFileHasTheIdentityItLoaded)
{
    PresetStore::faultInjection::setIndistinctIdentities (true);
    const auto count = staleSaves (root, 40);
    PresetStore::faultInjection::setIndistinctIdentities (false);
    EXPECT_EQ (count.accepted, 0) << "of " << count.trials;
    EXPECT_EQ (count.lost, 0) << "of " << count.trials;
}

// The same on a real such file system: ext2 with 128-byte inodes (times in whole seconds), in an
// image on a loop device, where the next file written takes the inode number of the one replaced.
TEST_F (AtomicWrite, AStaleSaveIsRefusedOnAFileSystemWithWholeSecondTimes)
{
    const LoopExt2 disk (root.getSiblingFile ("ext2-" + juce::String (::getpid()) + "-stale"));
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason().toStdString();
    const auto count = staleSaves (disk.top(), 200);
    std::cout << count.trials << " stale SAVEs on ext2: " << count.accepted << " told done, " << count.lost
              << " later saves lost\n";
    EXPECT_EQ (count.accepted, 0) << "of " << count.trials;
    EXPECT_EQ (count.lost, 0) << "of " << count.trials;
}

// The same for a preset larger than any reader takes (2 MB, where loading stops at 1 MB): the bytes
// decide at every size, read in pieces, so the stale SAVE is refused here too, under the layer that
// makes every identity of one size the same and on the ext2 of whole seconds.
TEST_F (AtomicWrite, AStaleSaveOfAFileLargerThanAnyReaderTakesIsRefused)
{
    constexpr int kTwoMegabytes = 2 << 20;
    {
        SCOPED_TRACE ("identities of one size all the same");
        PresetStore::faultInjection::setIndistinctIdentities (true);
        const auto count = staleSaves (root, 20, kTwoMegabytes);
        PresetStore::faultInjection::setIndistinctIdentities (false);
        EXPECT_EQ (count.accepted, 0) << "of " << count.trials;
        EXPECT_EQ (count.lost, 0) << "of " << count.trials;
    }

    const LoopExt2 disk (root.getSiblingFile ("ext2-" + juce::String (::getpid()) + "-large"));
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason().toStdString();
    const auto count = staleSaves (disk.top(), 20, kTwoMegabytes);
    std::cout << count.trials << " stale SAVEs of 2 MB on ext2: " << count.accepted << " told done, " << count.lost
              << " later saves lost\n";
    EXPECT_EQ (count.accepted, 0) << "of " << count.trials;
    EXPECT_EQ (count.lost, 0) << "of " << count.trials;
}

// Another instance deletes or moves the preset between the writer's two looks at whether the user
// may write it (its mode, then the system's access test, which then finds nothing): the SAVE finds
// it gone and says so, never that the preset is locked (read-only), and brings nothing back.
TEST_F (AtomicWrite, APresetGoneBetweenTheLooksAtItsPermissionsIsGoneNotLocked)
{
    for (const bool moved : { false, true })
    {
        SCOPED_TRACE (moved ? "moved away" : "deleted");
        clean();
        const auto preset = oldPreset();
        PresetStore::ExpectedFile loaded;
        loaded.identity = PresetStore::identityWithContent (preset);

        int looks = 0;
        PresetStore::faultInjection::setBetweenLooks (
            [&] (const juce::File& target)
            {
                if (looks++ != 0)
                    return;
                if (moved)
                    ASSERT_TRUE (target.moveFileTo (target.getSiblingFile ("Elsewhere.T46Preset")));
                else
                    ASSERT_TRUE (target.deleteFile());
            });
        PresetStore::WriteDetails details;
        const auto result = PresetStore::savePresetOver (preset, newSound(), loaded, &details);
        PresetStore::faultInjection::setBetweenLooks ({});

        EXPECT_EQ (looks, 1);
        EXPECT_EQ (result, PresetStore::ReplaceResult::missing);
        EXPECT_EQ (details.refusal, "");
        EXPECT_FALSE (preset.exists()) << "brought back";
        EXPECT_EQ (countTemporaryFiles (root), 0);
    }
}

// On btrfs the lock table names a file by the file system's device, while stat names the
// subvolume's: another instance stopped in the middle of replacing a preset there is found as it is
// on other file systems, and the SAVE does not wait for it.
TEST_F (AtomicWrite, AStoppedHolderIsNotWaitedForOnBtrfs)
{
    const LoopFileSystem disk (LoopFileSystem::Kind::btrfs,
                               root.getSiblingFile ("btrfs-" + juce::String (::getpid()) + "-held"));
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason().toStdString();
    const auto preset = disk.top().getChildFile ("Held.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (preset, newSound()));
    PresetStore::ExpectedFile loaded;
    loaded.identity = PresetStore::identityWithContent (preset);
    const auto before = readBytes (preset);

    const otherinstance::StalledFileHolder stopped (preset);
    ASSERT_TRUE (stopped.holdsTheFile());
    const auto pausesBefore = PresetStore::detail::fileLockPausesOnThisThread();
    const auto stoppedBefore = PresetStore::detail::stoppedHoldersSeenOnThisThread();
    ProcessorSnapshot mine;
    mine.note = "mine";
    EXPECT_EQ (PresetStore::savePresetOver (preset, mine, loaded), PresetStore::ReplaceResult::busy);
    EXPECT_EQ (PresetStore::detail::fileLockPausesOnThisThread(), pausesBefore) << "a stopped holder is not waited for";
    EXPECT_EQ (PresetStore::detail::stoppedHoldersSeenOnThisThread(), stoppedBefore + 1) << "the holder was not found";
    EXPECT_EQ (readBytes (preset), before);
}
