// One bank, many writers: SAVE and the other operations against files replaced, deleted or moved
// by another instance or an outside program (even within the same second, keeping the time), the
// temporary files of writes in flight and of killed ones, and messages that name the real cause.

#include "BrowserTestSupport.h"
#include "OtherInstances.h"

#include "presets/BankListing.h"
#include "presets/FileLock.h"
#include "presets/MoveToTrash.h"
#include "support/HeldToFilePermissions.h"
#include "support/SecondFileSystem.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using presettest::readBytes;
using presettest::writeBytes;

namespace
{
const juce::String kChangedOnDisk { "Changed on disk since you loaded it (another instance, or the file manager). "
                                    "Reload it, or use SAVE AS." };

void setTime (const juce::File& f, juce::int64 seconds, long nanoseconds)
{
    timespec times[2] {};
    times[0].tv_sec = static_cast<time_t> (seconds);
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0) << f.getFullPathName();
}

// Writes bytes into the file itself (same inode), as `cp` over an existing file does.
void overwriteInPlace (const juce::File& f, const std::string& bytes)
{
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, bytes.data(), bytes.size()), static_cast<ssize_t> (bytes.size()));
    ::close (fd);
}

// What stat says of a file's times, in nanoseconds since 1970.
struct FileTimes
{
    timespec access {}, modification {}, change {};
};

FileTimes timesOf (const juce::File& f)
{
    struct stat st
    {
    };
    EXPECT_EQ (::stat (f.getFullPathName().toRawUTF8(), &st), 0) << f.getFullPathName();
    return { st.st_atim, st.st_mtim, st.st_ctim };
}

juce::int64 nanoseconds (const timespec& t) { return static_cast<juce::int64> (t.tv_sec) * 1000000000 + t.tv_nsec; }

// Sets the access and modification times back to what they were, to the nanosecond, as `touch -r`,
// `cp -p` and `rsync -t` do.
void setTimesBack (const juce::File& f, const FileTimes& was)
{
    const timespec times[2] = { was.access, was.modification };
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0) << f.getFullPathName();
}

// The system stamps change times from a clock that moves in ticks of a few milliseconds: waits until
// it has moved past the file's change time, so that whatever changes the file next gives it another.
void waitForTheChangeClockToPass (const juce::File& f)
{
    const auto probe = f.getParentDirectory().getParentDirectory().getChildFile (".change-clock-probe");
    const auto then = nanoseconds (timesOf (f).change);
    EXPECT_TRUE (testwait::waitUntil (
        [&]
        {
            writeBytes (probe, "tick");
            return nanoseconds (timesOf (probe).change) > then;
        }));
    probe.deleteFile();
}

// The same bytes with one character of the description changed: the size stays.
std::string sameSizeOtherBytes (const std::string& bytes)
{
    auto other = bytes;
    const auto at = other.find ("t46_presetnote\" value=\"");
    EXPECT_NE (at, std::string::npos);
    if (at != std::string::npos)
        other[at + 23] = other[at + 23] == 'Y' ? 'Z' : 'Y';
    return other;
}

// A host state with the loaded file's whole identity taken out, as an earlier version wrote it.
juce::MemoryBlock withoutTheWholeIdentity (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NE (xml, nullptr);
    juce::MemoryBlock older;
    if (xml == nullptr)
        return older;
    for (const auto* key : { &Product::loadedDeviceKey, &Product::loadedInodeKey, &Product::loadedSizeKey,
                             &Product::loadedModTimeNsKey, &Product::loadedChangeTimeNsKey, &Product::loadedDigestKey })
    {
        EXPECT_TRUE (xml->hasAttribute (*key)) << *key;
        xml->removeAttribute (*key);
    }
    juce::AudioProcessor::copyXmlToBinary (*xml, older);
    return older;
}

// Every file below the bank that a file manager shows (hidden names left out), relative names.
juce::StringArray shownByAFileManager (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& e :
         juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
        names.add (e.getFile().getRelativePathFrom (root));
    names.sort (true);
    return names;
}

class SharedBankTest : public browsertest::BrowserTest
{
public:
    void TearDown() override
    {
        PresetStore::faultInjection::setHardLinksUnsupported (false);
        PresetStore::faultInjection::setBeforeReplace ({});
        PresetStore::faultInjection::setExchangeUnsupported (false);
        PresetTrash::trashHome().deleteRecursively();
        BrowserTest::TearDown();
    }

    void load (KVBankBrowser& b, const juce::File& f)
    {
        b.selectFolderOf (f);
        b.loadPresetAt (BrowserTestProbe (b).presets().indexOf (f), false);
    }

    KVBankBrowser::SavePanel& panel() { return probe->savePanel(); }
    const juce::String& status() const { return probe->statusText(); }

    void save (KVBankBrowser& b)
    {
        b.doSave (false);
        ASSERT_TRUE (BrowserTestProbe (b).savePanel().isVisible()) << BrowserTestProbe (b).statusText();
        BrowserTestProbe (b).savePanel().okButton.onClick();
    }

    void bassParameter (float normalised)
    {
        processor->parameters.getParameter (ParamIDs::bass)->setValueNotifyingHost (normalised);
    }

    // The number of items in the user's Trash.
    static int inTrash()
    {
        return PresetTrash::trashHome()
            .getChildFile ("files")
            .findChildFiles (juce::File::findFilesAndDirectories, false)
            .size();
    }

    using BrowserTest::editor;
    using BrowserTest::inBank;
    using BrowserTest::root;
};

//==============================================================================
// The overwrite check compared whole seconds: a preset replaced within the second it was loaded in
// was written over without a word. Each way a file is replaced in practice, all within that second.
TEST_F (SharedBankTest, APresetReplacedWithinTheSameSecondIsNotOverwrittenBySave)
{
    struct Way
    {
        const char* what;
        std::function<void (SharedBankTest&, const juce::File& warm, juce::int64 loadedSecond)> replace;
    };
    const Way ways[] = {
        { "another instance's SAVE",
          [] (SharedBankTest& t, const juce::File& warm, juce::int64 second)
          {
              PluginProcessor otherProcessor;
              KVBankBrowser other (otherProcessor);
              t.editor.addChildComponent (other);
              other.setBounds (8, 32, 720, 368);
              other.setShown (true);
              t.load (other, warm);
              otherProcessor.parameters.getParameter (ParamIDs::bass)->setValueNotifyingHost (0.9f);
              t.save (other);
              ASSERT_TRUE (BrowserTestProbe (other).statusText().startsWith ("Saved"))
                  << BrowserTestProbe (other).statusText();
              setTime (warm, second, 700000000); // its SAVE landed within the second of the first load
          } },
        { "a copy keeping the time (cp -p), renamed into place",
          [] (SharedBankTest& t, const juce::File& warm, juce::int64 second)
          {
              const auto copy = t.inBank ("Pads/copy.tmp");
              writeBytes (copy, readBytes (t.inBank ("Other.T46Preset")));
              setTime (copy, second, 0);
              ASSERT_EQ (std::rename (copy.getFullPathName().toRawUTF8(), warm.getFullPathName().toRawUTF8()), 0);
          } },
        { "a copy keeping the time, written into the file itself (cp -p over it)",
          [] (SharedBankTest& t, const juce::File& warm, juce::int64 second)
          {
              auto bytes = readBytes (warm);
              const auto at = bytes.find ("t46_presetnote\" value=\"");
              ASSERT_NE (at, std::string::npos);
              bytes[at + 23] = 'Y'; // same size, other contents
              overwriteInPlace (warm, bytes);
              setTime (warm, second, 250000000);
              juce::ignoreUnused (t);
          } },
        { "an unpacked archive (whole-second times)",
          [] (SharedBankTest& t, const juce::File& warm, juce::int64 second)
          {
              warm.deleteFile();
              writeBytes (warm, readBytes (t.inBank ("Other.T46Preset")));
              setTime (warm, second, 0);
          } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        clean();
        preset ("Other", "theirs", {}, 0.7f);
        const auto warm = preset ("Pads/Warm", "mine", {}, 0.1f);
        auto& b = open();
        load (b, warm);
        const auto loadedSecond = record().modTime / 1000;
        ASSERT_TRUE (record().identity.isKnown());

        way.replace (*this, warm, loadedSecond);
        const auto replaced = readBytes (warm);
        // The case the old check missed: the file's time in whole seconds is what was recorded.
        ASSERT_EQ (warm.getLastModificationTime().toMilliseconds(), record().modTime);

        bassParameter (0.3f);
        save (b);
        EXPECT_EQ (status(), kChangedOnDisk);
        EXPECT_EQ (readBytes (warm), replaced);
    }
}

// A host state of an earlier version knows the loaded file only by its time in whole seconds: the
// state keeps "t46_loadedmtime" as it always did, SAVE compares that, and a replacement from
// another second is still refused.
TEST_F (SharedBankTest, AStateOfAnEarlierVersionIsCheckedToTheWholeSecondAsBefore)
{
    const auto warm = preset ("Warm", "mine");
    auto& b = open();
    load (b, warm);

    juce::MemoryBlock written;
    processor->getStateInformation (written);
    const auto state = withoutTheWholeIdentity (written);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute (Product::loadedModTimeKey), juce::String (record().modTime));
    EXPECT_EQ (record().modTime % 1000, 0);

    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_EQ (record().file, warm);
    EXPECT_FALSE (record().identity.isKnown());

    setTime (warm, record().modTime / 1000 - 3, 0);
    bassParameter (0.3f);
    const auto before = readBytes (warm);
    save (b);
    EXPECT_EQ (status(), kChangedOnDisk);
    EXPECT_EQ (readBytes (warm), before);

    // The same second again: the restored record cannot tell, and SAVE goes ahead as it always did.
    setTime (warm, record().modTime / 1000, 0);
    save (b);
    EXPECT_TRUE (status().startsWith ("Saved Warm")) << status();
    EXPECT_TRUE (record().identity.isKnown()); // from now on the file written is known exactly
}

// A reopened project: the host restores the state of an instance that loaded top-level "A", and
// then, with SAVE open, another instance deletes "A" and moves another "A" written in the same
// second to the top, or a file of that second is moved onto it. The restored record knows the
// whole file it loaded, so SAVE is refused and the other preset survives.
TEST_F (SharedBankTest, AfterAHostRestoreAPresetReplacedWithinTheSameSecondIsNotOverwritten)
{
    struct Replacement
    {
        const char* what;
        const char* other; // bank-relative, without the extension
        std::function<void (const juce::File& loaded, const juce::File& other)> replace;
    };
    const Replacement replacements[] = {
        { "another instance deletes it and moves Sub/A to the top", "Sub/A",
          [] (const juce::File& loaded, const juce::File& other)
          {
              ASSERT_EQ (PresetTrash::moveToTrash (loaded), PresetTrash::Result::moved);
              ASSERT_TRUE (PresetStore::renameNoReplace (other, loaded));
          } },
        { "mv of another file onto it", "Elsewhere/A",
          [] (const juce::File& loaded, const juce::File& other)
          { ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), loaded.getFullPathName().toRawUTF8()), 0); } },
    };

    for (const bool intoNewInstance : { false, true })
        for (const auto& r : replacements)
        {
            SCOPED_TRACE (juce::String (r.what) + (intoNewInstance ? ", restored into a new instance" : ""));
            clean();
            PresetTrash::trashHome().deleteRecursively();
            const auto loaded = preset ("A", "R", {}, 0.1f);
            const auto other = preset (r.other, "P", {}, 0.7f);
            const auto second = timesOf (loaded).modification.tv_sec;
            setTime (loaded, second, 100000000);
            setTime (other, second, 600000000); // written within the same second
            const auto theirs = readBytes (other);

            auto& b = open();
            load (b, loaded);
            juce::MemoryBlock state;
            processor->getStateInformation (state);

            PluginProcessor newProcessor;
            KVBankBrowser newBrowser (newProcessor);
            auto* instance = processor.get();
            auto* saving = &b;
            if (intoNewInstance)
            {
                editor.addChildComponent (newBrowser);
                newBrowser.setBounds (8, 32, 720, 368);
                newBrowser.setShown (true);
                instance = &newProcessor;
                saving = &newBrowser;
            }
            instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            ASSERT_EQ (ProcessorView (*instance).getLoadedPreset().file, loaded);
            instance->parameters.getParameter (ParamIDs::bass)->setValueNotifyingHost (0.3f);

            saving->doSave (false);
            ASSERT_TRUE (BrowserTestProbe (*saving).savePanel().isVisible()) << BrowserTestProbe (*saving).statusText();
            r.replace (loaded, other);
            ASSERT_EQ (loaded.getLastModificationTime().toMilliseconds() / 1000, second);
            BrowserTestProbe (*saving).savePanel().okButton.onClick();

            EXPECT_EQ (BrowserTestProbe (*saving).statusText(), kChangedOnDisk);
            EXPECT_EQ (readBytes (loaded), theirs);
            browser.reset();
        }
}

// What a restored state may take for the file it loaded: the file at its path, when it still holds
// the bytes it held when the state was written. A touch, a rename, a move or a backup's hard link
// since then change nothing that matters, also once the project is saved and reopened again; a
// rewrite that kept the size and set the time back, or another file of the same second, leaves
// SAVE refusing.
TEST_F (SharedBankTest, ARestoredStateKnowsItsFileAgainOnlyWhileItHoldsTheSameBytes)
{
    struct Change
    {
        const char* what;
        std::function<void (SharedBankTest&, const juce::File& warm)> act;
        bool refused;
    };
    const Change changes[] = {
        { "nothing", {}, false },
        { "a backup tool's hard link beside it",
          [] (SharedBankTest& t, const juce::File& warm)
          {
              ASSERT_EQ (::link (warm.getFullPathName().toRawUTF8(),
                                 t.root.getSiblingFile ("backup-link").getFullPathName().toRawUTF8()),
                         0);
          },
          false },
        { "touched: its time moved, its bytes the same",
          [] (SharedBankTest&, const juce::File& warm) { setTime (warm, timesOf (warm).modification.tv_sec + 5, 0); },
          false },
        { "moved away and back",
          [] (SharedBankTest& t, const juce::File& warm)
          {
              const auto away = t.inBank ("Away.T46Preset");
              ASSERT_TRUE (PresetStore::renameNoReplace (warm, away));
              ASSERT_TRUE (PresetStore::renameNoReplace (away, warm));
          },
          false },
        { "rewritten in place with the size kept and the time set back",
          [] (SharedBankTest&, const juce::File& warm)
          {
              const auto was = timesOf (warm);
              overwriteInPlace (warm, sameSizeOtherBytes (readBytes (warm)));
              setTimesBack (warm, was);
          },
          true },
        { "replaced by another file written in the same second",
          [] (SharedBankTest& t, const juce::File& warm)
          {
              const auto was = timesOf (warm);
              const auto copy = t.inBank ("copy.tmp");
              writeBytes (copy, readBytes (t.inBank ("Other.T46Preset")));
              setTime (copy, was.modification.tv_sec, 900000000);
              ASSERT_EQ (std::rename (copy.getFullPathName().toRawUTF8(), warm.getFullPathName().toRawUTF8()), 0);
          },
          true },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        clean();
        root.getSiblingFile ("backup-link").deleteFile();
        preset ("Other", "theirs", {}, 0.7f);
        const auto warm = preset ("Warm", "mine");
        auto& b = open();
        load (b, warm);
        juce::MemoryBlock state;
        processor->getStateInformation (state);

        waitForTheChangeClockToPass (warm);
        if (c.act)
            c.act (*this, warm);
        const auto before = readBytes (warm);
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        ASSERT_EQ (record().file, warm);

        // What the restore took is what the next state carries: a project saved and reopened again
        // knows the same.
        juce::MemoryBlock again;
        processor->getStateInformation (again);
        processor->setStateInformation (again.getData(), static_cast<int> (again.getSize()));
        ASSERT_EQ (record().file, warm);

        bassParameter (0.3f);
        save (b);
        if (c.refused)
        {
            EXPECT_EQ (status(), kChangedOnDisk);
            EXPECT_EQ (readBytes (warm), before);
        }
        else
            EXPECT_EQ (status(), "Saved Warm (tone preset)");
        browser.reset();
    }
    root.getSiblingFile ("backup-link").deleteFile();
}

// Another program's rewrite that keeps the size and the time to the nanosecond (`cp -p` after
// `touch -r`, a truncate-and-write with the exact time set again, `rsync --inplace -t`) changes
// only the change time: SAVE and RENAME refuse it and leave its contents; what changes only the
// change time and not the bytes (a backup tool's hard link, a mode changed and back) refuses
// nothing.
TEST_F (SharedBankTest, ARewriteKeepingSizeAndTimeIsRefusedAndAHardLinkIsNot)
{
    struct Rewrite
    {
        const char* what;
        std::function<void (const juce::File& warm, const juce::File& outside)> act;
        bool refused;
    };
    const Rewrite rewrites[] = {
        { "cp -p after touch -r: written over in place, the time set back",
          [] (const juce::File& warm, const juce::File&)
          {
              const auto was = timesOf (warm);
              overwriteInPlace (warm, sameSizeOtherBytes (readBytes (warm)));
              setTimesBack (warm, was);
          },
          true },
        { "truncated and written again in two parts, then touch -d with the exact time",
          [] (const juce::File& warm, const juce::File&)
          {
              const auto was = timesOf (warm);
              const auto bytes = sameSizeOtherBytes (readBytes (warm));
              const int fd = ::open (warm.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);
              ASSERT_GE (fd, 0);
              const auto half = bytes.size() / 2;
              ASSERT_EQ (::write (fd, bytes.data(), half), static_cast<ssize_t> (half));
              ASSERT_EQ (::write (fd, bytes.data() + half, bytes.size() - half),
                         static_cast<ssize_t> (bytes.size() - half));
              ::close (fd);
              setTimesBack (warm, was);
          },
          true },
        { "rsync --inplace -t: the changed byte written where it is, the time kept",
          [] (const juce::File& warm, const juce::File&)
          {
              const auto was = timesOf (warm);
              const auto before = readBytes (warm);
              const auto after = sameSizeOtherBytes (before);
              size_t at = 0;
              while (at < before.size() && before[at] == after[at])
                  ++at;
              ASSERT_LT (at, before.size());
              const int fd = ::open (warm.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
              ASSERT_GE (fd, 0);
              ASSERT_EQ (::pwrite (fd, after.data() + at, 1, static_cast<off_t> (at)), 1);
              ::close (fd);
              setTimesBack (warm, was);
          },
          true },
        { "a backup tool's hard link",
          [] (const juce::File& warm, const juce::File& outside)
          {
              ASSERT_EQ (::link (warm.getFullPathName().toRawUTF8(),
                                 outside.getChildFile ("backup-link").getFullPathName().toRawUTF8()),
                         0);
          },
          false },
        { "its mode changed and changed back",
          [] (const juce::File& warm, const juce::File&)
          {
              ASSERT_EQ (::chmod (warm.getFullPathName().toRawUTF8(), 0600), 0);
              ASSERT_EQ (::chmod (warm.getFullPathName().toRawUTF8(), 0644), 0);
          },
          false },
    };

    const auto outside = root.getSiblingFile ("outside");
    for (const bool renaming : { false, true })
        for (const auto& r : rewrites)
        {
            SCOPED_TRACE (juce::String (renaming ? "RENAME: " : "SAVE: ") + r.what);
            clean();
            outside.deleteRecursively();
            ASSERT_TRUE (outside.createDirectory());
            const auto warm = preset ("Warm", "mine");
            ASSERT_EQ (::chmod (warm.getFullPathName().toRawUTF8(), 0644), 0);
            auto& b = open();
            if (renaming)
            {
                b.selectFolderOf (warm);
                ASSERT_TRUE (b.selectPresetRow (warm));
                b.doRename();
                ASSERT_TRUE (panel().isVisible()) << status();
            }
            else
                load (b, warm);

            waitForTheChangeClockToPass (warm);
            r.act (warm, outside);
            const auto theirs = readBytes (warm);

            if (renaming)
            {
                panel().nameEditor.setText ("Renamed", false);
                panel().okButton.onClick();
                if (r.refused)
                {
                    EXPECT_EQ (status(), "\"Warm\" changed on disk since you opened RENAME (another instance, or the "
                                         "file manager). Nothing was renamed - close this and reopen RENAME to work "
                                         "from the current contents.");
                    EXPECT_EQ (readBytes (warm), theirs);
                    EXPECT_FALSE (inBank ("Renamed.T46Preset").exists());
                }
                else
                {
                    EXPECT_EQ (status(), "Renamed to Renamed");
                    EXPECT_TRUE (inBank ("Renamed.T46Preset").existsAsFile());
                }
            }
            else
            {
                bassParameter (0.3f);
                save (b);
                if (r.refused)
                {
                    EXPECT_EQ (status(), kChangedOnDisk);
                    EXPECT_EQ (readBytes (warm), theirs);
                }
                else
                    EXPECT_EQ (status(), "Saved Warm (tone preset)");
            }
            browser.reset();
        }
    outside.deleteRecursively();
}

// The writer that replaces only the file expected, for an expectation with the contents recorded and
// for one taken by stat alone (as the bank's stress writer takes it): the very file is replaced,
// although putting the new one in place moves the old one's change time, and a rewrite that kept
// size and time before the write is refused and kept.
TEST_F (SharedBankTest, ReplacingTheFileExpectedWorksWithAndWithoutItsContentsRecorded)
{
    for (const bool withContents : { true, false })
        for (const bool rewritten : { false, true })
        {
            SCOPED_TRACE (juce::String (withContents ? "contents recorded" : "stat alone") +
                          (rewritten ? ", rewritten in place before the write" : ""));
            clean();
            const auto warm = preset ("Warm", "mine");
            PresetStore::ExpectedFile expected;
            expected.identity = withContents ? PresetStore::identityWithContent (warm) : PresetStore::identityOf (warm);
            ASSERT_EQ (expected.identity.content.known, withContents);

            waitForTheChangeClockToPass (warm);
            if (rewritten)
            {
                const auto was = timesOf (warm);
                overwriteInPlace (warm, sameSizeOtherBytes (readBytes (warm)));
                setTimesBack (warm, was);
            }
            const auto before = readBytes (warm);

            ProcessorSnapshot sound;
            sound.note = "new";
            PresetStore::WriteDetails details;
            const auto result = PresetStore::savePresetOver (warm, sound, expected, &details);
            if (rewritten)
            {
                EXPECT_EQ (result, PresetStore::ReplaceResult::changed);
                EXPECT_EQ (readBytes (warm), before);
            }
            else
            {
                EXPECT_EQ (result, PresetStore::ReplaceResult::replaced);
                ProcessorSnapshot back;
                ASSERT_TRUE (PresetStore::loadPreset (warm, back));
                EXPECT_EQ (back.note, "new");
                EXPECT_TRUE (details.written == PresetStore::identityOf (warm)) << "the identity of what is in place";
            }
            EXPECT_EQ (presettest::countTemporaryFiles (root), 0);
        }
}

//==============================================================================
// Another instance or a file manager acting at the last moment, between an operation's check and
// its write: a deleted preset never comes back, another's change is never written over, a moved
// preset is never written again where it was.
TEST_F (SharedBankTest, AnOperationRacedAtTheLastMomentChangesNothingItShouldNot)
{
    struct Race
    {
        const char* what;
        std::function<void (const juce::File& target)> act;
        bool targetRemains;
    };
    const Race races[] = {
        { "DELETE in another instance", [] (const juce::File& f) { PresetTrash::moveToTrash (f); }, false },
        { "a move in another instance",
          [] (const juce::File& f)
          { ASSERT_TRUE (PresetStore::renameNoReplace (f, f.getParentDirectory().getChildFile ("Away.T46Preset"))); },
          false },
        { "SAVE in another instance",
          [] (const juce::File& f)
          {
              ProcessorSnapshot theirs;
              theirs.note = "theirs";
              ASSERT_TRUE (PresetStore::savePreset (f, theirs));
          },
          true },
    };

    struct Operation
    {
        const char* what;
        std::function<void (SharedBankTest&, KVBankBrowser&, const juce::File&)> run;
        juce::String gone, changed;
    };
    const Operation operations[] = {
        { "SAVE", [] (SharedBankTest& t, KVBankBrowser& b, const juce::File&) { t.save (b); },
          "The loaded preset's file is gone (moved or deleted outside T46). Use SAVE AS.", kChangedOnDisk },
        { "a tag", [] (SharedBankTest&, KVBankBrowser& b, const juce::File& f) { b.toggleTag (f, "bright"); },
          "\"Warm\" is gone (moved or deleted outside T46). No tag was changed.",
          "\"Warm\" changed on disk just now (another instance, or the file manager). No tag was changed - try "
          "again on what it holds now." },
        { "EDIT DESCRIPTION AND TAGS",
          [] (SharedBankTest& t, KVBankBrowser& b, const juce::File& f)
          {
              b.selectPresetRow (f);
              b.doEditMetadata();
              t.panel().descriptionEditor.setText ("new words", false);
              t.panel().okButton.onClick();
          },
          "\"Warm\" is gone (moved or deleted outside T46). Nothing was written.",
          "\"Warm\" changed on disk since you opened EDIT DESCRIPTION AND TAGS (another instance, or the file "
          "manager). Nothing was written - close this and open it again to work from the current contents." },
    };

    for (const bool exchange : { true, false })
        for (const auto& op : operations)
            for (const auto& race : races)
            {
                SCOPED_TRACE (juce::String (op.what) + " against " + race.what +
                              (exchange ? "" : ", on a file system without name exchange"));
                clean();
                PresetTrash::trashHome().deleteRecursively();
                PresetStore::faultInjection::setExchangeUnsupported (!exchange);
                const auto warm = preset ("Warm", "mine");
                auto& b = open();
                load (b, warm);
                bassParameter (0.4f);

                std::string theirs;
                PresetStore::faultInjection::setBeforeReplace (
                    [&] (const juce::File& target)
                    {
                        PresetStore::faultInjection::setBeforeReplace ({}); // once, and not for its own write
                        race.act (target);
                        theirs = readBytes (target);
                    });
                op.run (*this, b, warm);
                PresetStore::faultInjection::setBeforeReplace ({});

                EXPECT_EQ (status(), race.targetRemains ? op.changed : op.gone);
                EXPECT_EQ (warm.existsAsFile(), race.targetRemains);
                if (race.targetRemains)
                {
                    EXPECT_EQ (readBytes (warm), theirs);
                }
                EXPECT_LE (inTrash(), 1);
                EXPECT_TRUE (presettest::countTemporaryFiles (root) == 0);
            }
}

//==============================================================================
// A write in flight, seen from every view while it is under way: its temporary file is hidden from
// file managers and never in a listing, the index, the browser's rows or a drop.
TEST_F (SharedBankTest, AWriteInFlightIsNeverShown)
{
    const auto warm = preset ("Pads/Warm", "mine");
    auto& b = open();
    load (b, warm);

    juce::StringArray seen;
    juce::File inFlight;
    PresetStore::faultInjection::setBeforeReplace (
        [&] (const juce::File& target)
        {
            for (const auto& f : target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
                if (PresetStore::isTemporaryFile (f.getFileName()))
                    inFlight = f;

            for (const auto& f : listPresetsInFolder (target.getParentDirectory()))
                seen.add ("listing: " + f.getFileName());
            FolderListingCache cache;
            for (const auto& f : *cache.presetsIn (target.getParentDirectory(), 0))
                seen.add ("cached listing: " + f.getFileName());
            BankIndex index;
            buildIndex (root, nullptr, index, nullptr, 1000);
            for (const auto& e : index.entries)
                seen.add ("index: " + juce::File (e.path).getFileName());
            for (const auto& name : shownByAFileManager (root))
                seen.add ("file manager: " + name);
        });
    bassParameter (0.2f);
    save (b);
    PresetStore::faultInjection::setBeforeReplace ({});
    ASSERT_TRUE (status().startsWith ("Saved")) << status();

    ASSERT_NE (inFlight, juce::File()) << "no temporary file was seen during the write";
    EXPECT_TRUE (inFlight.getFileName().startsWithChar ('.')) << inFlight.getFileName();
    EXPECT_FALSE (PresetStore::hasPresetExtension (inFlight.getFileName())) << inFlight.getFileName();
    EXPECT_TRUE (seen.contains ("listing: Warm.T46Preset")) << seen.joinIntoString ("\n");
    EXPECT_TRUE (seen.contains ("index: Warm.T46Preset")) << seen.joinIntoString ("\n");
    EXPECT_TRUE (seen.contains ("file manager: Pads/Warm.T46Preset")) << seen.joinIntoString ("\n");
    for (const auto& s : seen)
        EXPECT_FALSE (s.contains (inFlight.getFileName()) || s.containsIgnoreCase ("_temp")) << s;
    EXPECT_FALSE (inFlight.exists());
}

// The strays a killed writer leaves (this writer's hidden ones, an earlier writer's visible
// "<name>_temp<hex>") are never listed, loaded, dropped, starred or taken back from a host state.
TEST_F (SharedBankTest, TheStraysOfKilledWritesAreNeverTakenForPresets)
{
    const auto warm = preset ("Pads/Warm", "mine");
    const auto earlier = inBank ("Pads/Warm_temp3f2a.T46Preset");
    const auto hidden = inBank ("Pads/.Warm.T46Preset.0badf00d.t46tmp");
    writeBytes (earlier, readBytes (warm));
    writeBytes (hidden, readBytes (warm));

    auto& b = open();
    b.selectFolderOf (warm);
    EXPECT_EQ (probe->presets(), juce::Array<juce::File> ({ warm }));

    b.movePreset (earlier.getFullPathName(), 0);
    EXPECT_EQ (status(), "That preset is not inside the preset bank. Nothing was moved.");
    b.dropOnCategory (earlier.getFullPathName(), 0);
    EXPECT_EQ (status(), "That preset is not inside the preset bank. It was not starred.");
    EXPECT_TRUE (earlier.existsAsFile());
    EXPECT_TRUE (PresetStore::loadFavourites().isEmpty());

    // A session saved while a stray was loaded (before strays were hidden) does not load it again.
    juce::XmlElement state ("T46");
    state.setAttribute (Product::loadedPathKey, "Pads/Warm_temp3f2a.T46Preset");
    state.setAttribute (Product::loadedNameKey, "Warm_temp3f2a");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (record().file, juce::File());
}

// A preset another instance deleted after this browser listed it gets no star.
TEST_F (SharedBankTest, AStarForAPresetGoneMeanwhileChangesNothing)
{
    const auto warm = preset ("Warm");
    auto& b = open();
    b.showFolder (0);
    const int row = probe->presets().indexOf (warm);
    ASSERT_GE (row, 0);
    PresetTrash::moveToTrash (warm);

    b.toggleStar (row);
    EXPECT_EQ (status(), "\"Warm\" is gone (deleted or moved outside T46). Its star was not changed.");
    EXPECT_TRUE (PresetStore::loadFavourites().isEmpty());
    EXPECT_EQ (probe->presets().indexOf (warm), -1);
}

// A stray is removed once no write could still be under way (an hour after its last write); a
// younger one may belong to a write in flight and stays. This writer's own go; an earlier
// writer's go to the Trash. (Each is cut short, as a killed write leaves it.)
TEST_F (SharedBankTest, StaleStraysAreRemovedYoungOnesKept)
{
    const auto warm = preset ("Pads/Warm");
    const auto cutShort = readBytes (warm).substr (0, 40);
    const auto nowSeconds = static_cast<juce::int64> (std::time (nullptr));
    struct Stray
    {
        juce::String name;
        juce::int64 age;
        bool removed, trashed;
    };
    const Stray strays[] = {
        { ".Warm.T46Preset.00c0ffee.t46tmp", PresetStore::kStaleTemporarySeconds + 60, true, false },
        { "Warm_tempbeef.T46Preset", PresetStore::kStaleTemporarySeconds + 60, true, true },
        { ".Warm.T46Preset.0000abcd.t46tmp", 10, false, false },
        { "Warm_temp1.T46Preset", PresetStore::kStaleTemporarySeconds - 60, false, false },
    };
    for (const auto& s : strays)
    {
        const auto f = inBank ("Pads/" + s.name);
        writeBytes (f, cutShort);
        setTime (f, nowSeconds - s.age, 0);
    }

    auto index = std::make_shared<BankIndex>();
    ASSERT_TRUE (buildIndex (root, nullptr, *index, nullptr, 1000));
    EXPECT_EQ (index->staleTemporaries.size(), 2u);

    open();
    probe->install (index, probe->bankGeneration());
    for (const auto& s : strays)
    {
        SCOPED_TRACE (s.name);
        EXPECT_EQ (inBank ("Pads/" + s.name).existsAsFile(), !s.removed);
        EXPECT_EQ (PresetTrash::trashHome().getChildFile ("files/" + s.name).existsAsFile(), s.trashed);
    }
    EXPECT_TRUE (warm.existsAsFile());
}

// The sweep acts only on what is provably an unfinished save of this product: the exact name a
// writer of it gives its temporary files, under that one name, and never a file that reads as a
// whole preset. Every other file, however its name looks, stays where it is, and the listings
// still hide what they hid.
TEST_F (SharedBankTest, TheSweepRemovesOnlyUnfinishedSavesOfItsOwn)
{
    enum Fate
    {
        kept,
        deleted,
        trashed
    };
    enum Contents
    {
        whole,
        cutShort
    };
    struct Stray
    {
        const char* path; // bank-relative
        Contents contents;
        const char* secondName; // bank-relative hard link to it, or nullptr
        Fate fate;
    };
    const Stray strays[] = {
        // Whole presets under names an earlier writer used: a user's presets.
        { "Bass_temp1.T46Preset", whole, nullptr, kept },
        { "Lead_tempbeef.T46Preset", whole, nullptr, kept },
        { "Mix_temp12345678.T46Preset", whole, nullptr, kept },
        { "Song_temp_temp1.T46Preset", whole, nullptr, kept },
        { "Pad_temp1.t46preset", whole, nullptr, kept },
        { "Sub/Keys_temp2.T46Preset", whole, nullptr, kept },
        { ".Bass_temp1.T46Preset", whole, nullptr, kept },
        { "Organ_temp3.T46Preset", whole, "Sub/Organ.T46Preset", kept },
        // A whole preset under this writer's own name: a save cut off after its last byte.
        { ".Warm.T46Preset.1a2b3c4d.t46tmp", whole, nullptr, kept },
        // Outside the exact names, whatever they hold.
        { ".x.t46tmp", cutShort, nullptr, kept },
        { ".my notes.t46tmp", cutShort, nullptr, kept },
        { ".Warm.T46Preset.1A2B3C4D.t46tmp", cutShort, nullptr, kept },
        { ".Warm.T46Preset.1a2b3c.t46tmp", cutShort, nullptr, kept },
        { "..0badf00d.t46tmp", cutShort, nullptr, kept },
        { "Pad_temp2.t46preset", cutShort, nullptr, kept },
        { ".Bass_temp2.T46Preset", cutShort, nullptr, kept },
        // The exact names, but under a second name too.
        { ".Linked.T46Preset.0000beef.t46tmp", cutShort, "Sub/linked.dat", kept },
        { "Twin_temp5.T46Preset", cutShort, "twin.dat", kept },
        // Unfinished saves: this writer's go, an earlier writer's go to the Trash.
        { ".Warm.T46Preset.00c0ffee.t46tmp", cutShort, nullptr, deleted },
        { "Warm_tempbeef.T46Preset", cutShort, nullptr, trashed },
        { "Sub/Deep_temp9.T46Preset", cutShort, nullptr, trashed },
    };

    const auto real = preset ("Real", "mine");
    const auto wholeBytes = readBytes (real);
    const auto twoHoursAgo = static_cast<juce::int64> (std::time (nullptr)) - 2 * 3600;
    for (const auto& s : strays)
    {
        const auto f = inBank (s.path);
        writeBytes (f, s.contents == whole ? wholeBytes : wholeBytes.substr (0, wholeBytes.size() / 2));
        setTime (f, twoHoursAgo, 0);
        if (s.secondName != nullptr)
        {
            ASSERT_EQ (::link (f.getFullPathName().toRawUTF8(), inBank (s.secondName).getFullPathName().toRawUTF8()),
                       0);
        }
    }
    const auto contentsBefore = presettest::treeOf (root);

    // Two walks, as the poll makes them: the second meets the whole strays the first read.
    auto first = std::make_shared<BankIndex>();
    ASSERT_TRUE (buildIndex (root, nullptr, *first, nullptr, 1000));
    auto second = std::make_shared<BankIndex>();
    ASSERT_TRUE (buildIndex (root, nullptr, *second, first.get(), 1000));
    EXPECT_EQ (second->staleTemporaries, first->staleTemporaries);
    EXPECT_EQ (second->wholeStrays.size(), first->wholeStrays.size());

    auto& b = open();
    probe->install (second, probe->bankGeneration());
    for (const auto& s : strays)
    {
        SCOPED_TRACE (s.path);
        const auto f = inBank (s.path);
        const auto name = f.getFileName();
        EXPECT_EQ (f.existsAsFile(), s.fate == kept);
        if (s.fate == kept)
        {
            EXPECT_EQ (readBytes (f), contentsBefore.at (s.path));
            EXPECT_FALSE (PresetStore::isStaleTemporary (f, twoHoursAgo + 2 * 3600));
        }
        EXPECT_EQ (PresetTrash::trashHome().getChildFile ("files/" + name).existsAsFile(), s.fate == trashed);
        if (s.secondName != nullptr)
        {
            EXPECT_TRUE (inBank (s.secondName).existsAsFile());
        }
    }

    // The listings hide what they hid before.
    b.showFolder (0);
    EXPECT_EQ (probe->presets(), juce::Array<juce::File> ({ real }));
    b.selectFolderOf (inBank ("Sub/Organ.T46Preset"));
    EXPECT_EQ (probe->presets(), juce::Array<juce::File> ({ inBank ("Sub/Organ.T46Preset") }));
}

//==============================================================================
// A bank folder on another disk than the user's Trash (a mounted disk inside the bank): DELETE puts
// the preset in that disk's own Trash, out of the bank's listings; where that disk can have no
// Trash, DELETE asks before deleting for good.
TEST_F (SharedBankTest, DeleteOnAnotherDiskUsesThatDisksTrashOrAsks)
{
    for (const bool trashPossible : { true, false })
    {
        SCOPED_TRACE (trashPossible ? "a Trash can be made there" : "no Trash can be made there");
        clean();
        SecondFileSystem disk (inBank ("Volume"));
        if (!disk.isReady())
            GTEST_SKIP() << disk.reason().toStdString();
        const auto ownTrash = disk.top().getChildFile (".Trash-" + juce::String (static_cast<int> (::getuid())));
        if (!trashPossible)
            writeBytes (ownTrash, "in the way");

        const auto warm = preset ("Volume/Warm", "mine");
        auto& b = open();
        b.selectFolderOf (warm);
        ASSERT_TRUE (b.selectPresetRow (warm));
        b.doDelete();
        ASSERT_TRUE (probe->warningPanel().isVisible());
        probe->warningPanel().onOk();

        if (trashPossible)
        {
            EXPECT_EQ (status(), "Deleted (moved to the Trash).");
            EXPECT_TRUE (ownTrash.getChildFile ("files/Warm.T46Preset").existsAsFile());
            EXPECT_EQ (inTrash(), 0) << "the user's Trash is on another disk";
            EXPECT_TRUE (listPresetsInFolder (disk.top()).isEmpty());
            juce::Array<juce::File> folders;
            walkFolders (root, folders);
            EXPECT_EQ (folders, juce::Array<juce::File> ({ disk.top() }));
        }
        else
        {
            // Asked again, in words that say why; the preset stays until the answer.
            ASSERT_TRUE (probe->warningPanel().isVisible());
            EXPECT_TRUE (probe->warningPanel().message.startsWith (
                "There is no Trash on the disk that holds \"Warm\", and none can be made there"))
                << probe->warningPanel().message;
            EXPECT_TRUE (warm.existsAsFile());
            probe->warningPanel().onOk();
            EXPECT_EQ (status(), "Deleted for good.");
            EXPECT_FALSE (warm.exists());
            EXPECT_EQ (readBytes (ownTrash), "in the way");
        }
        browser.reset();
    }
}

// A bind mount is a mount of its own even on the same disk: a rename out of it fails, so DELETE
// finds the mount the preset is on and uses that mount's Trash, as for any other disk (at the
// folder it is mounted on); it asks before deleting for good where none can be made, and a
// read-only mount says so.
TEST_F (SharedBankTest, DeleteOnABindMountUsesThatMountsTrashOrSaysWhy)
{
    const auto uid = juce::String (static_cast<int> (::getuid()));
    struct Case
    {
        const char* what;
        const char* mountedAt; // bank-relative; empty: the bank itself
        bool readOnly;
        bool trashInTheWay;
    };
    const Case cases[] = {
        { "a bind-mounted folder in the bank", "Ext", false, false },
        { "a bind-mounted bank", "", false, false },
        { "a read-only bind mount in the bank", "Ext", true, false },
        { "a bind mount where no Trash can be made", "Ext", false, true },
    };

    const auto elsewhere = root.getSiblingFile ("elsewhere");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clean();
        PresetTrash::trashHome().deleteRecursively();
        elsewhere.deleteRecursively();
        ASSERT_TRUE (elsewhere.createDirectory());

        // The preset is put there before the mount, which may be read-only.
        ProcessorSnapshot sound;
        sound.note = "mine";
        ASSERT_TRUE (PresetStore::savePreset (elsewhere.getChildFile ("Warm.T46Preset"), sound));
        const auto ownTrash = elsewhere.getChildFile (".Trash-" + uid);
        if (c.trashInTheWay)
            writeBytes (ownTrash, "in the way");

        const juce::String at (c.mountedAt);
        const auto top = at.isEmpty() ? root : inBank (at);
        {
            BindMount mount (elsewhere, top, c.readOnly);
            if (!mount.isReady())
                GTEST_SKIP() << mount.reason().toStdString();
            const auto warm = top.getChildFile ("Warm.T46Preset");
            const auto mine = readBytes (warm);
            ASSERT_FALSE (mine.empty());

            auto& b = open();
            b.selectFolderOf (warm);
            ASSERT_TRUE (b.selectPresetRow (warm));
            b.doDelete();
            ASSERT_TRUE (probe->warningPanel().isVisible());
            probe->warningPanel().okButton.onClick();

            if (c.readOnly)
            {
                EXPECT_EQ (status(), "Could not move that preset to the Trash: the disk is read-only. It was NOT "
                                     "deleted.");
                EXPECT_EQ (readBytes (warm), mine);
            }
            else if (c.trashInTheWay)
            {
                ASSERT_TRUE (probe->warningPanel().isVisible()) << status();
                EXPECT_TRUE (probe->warningPanel().message.startsWith (
                    "There is no Trash on the disk that holds \"Warm\", and none can be made there"))
                    << probe->warningPanel().message;
                EXPECT_EQ (readBytes (warm), mine);
                probe->warningPanel().okButton.onClick();
                EXPECT_EQ (status(), "Deleted for good.");
                EXPECT_FALSE (warm.exists());
            }
            else
            {
                EXPECT_EQ (status(), "Deleted (moved to the Trash).");
                EXPECT_FALSE (warm.exists());
                const auto trash = top.getChildFile (".Trash-" + uid);
                EXPECT_EQ (readBytes (trash.getChildFile ("files/Warm.T46Preset")), mine);
                // Its record names it below the mount point, where a file manager puts it back.
                EXPECT_TRUE (trash.getChildFile ("info/Warm.T46Preset.trashinfo")
                                 .loadFileAsString()
                                 .contains ("\nPath=Warm.T46Preset\n"));
                EXPECT_EQ (inTrash(), 0) << "the user's Trash is on another mount";
            }
            browser.reset();
        }
        if (c.trashInTheWay)
        {
            EXPECT_EQ (readBytes (ownTrash), "in the way");
        }
    }
    elsewhere.deleteRecursively();
}

//==============================================================================
// Messages name what really stands in the way, not "moved or vanished" or "permissions?" for
// everything.
TEST_F (SharedBankTest, AnOperationThatCannotHappenSaysWhy)
{
    const auto loop = inBank ("Loop.T46Preset");
    ASSERT_EQ (::symlink ("Loop.T46Preset", loop.getFullPathName().toRawUTF8()), 0);
    const juce::File tooLong (root.getFullPathName() + "/" + juce::String::repeatedString ("deep/", 900) +
                              "Warm.T46Preset");
    const auto behindClosedFolder = preset ("Closed/Warm");
    const auto closedFile = preset ("Open/Closed");
    const auto inLockedFolder = preset ("Locked/Warm");
    ::chmod (inBank ("Closed").getFullPathName().toRawUTF8(), 0);
    ::chmod (closedFile.getFullPathName().toRawUTF8(), 0);
    ::chmod (inBank ("Locked").getFullPathName().toRawUTF8(), 0555);

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String message;
    };
    const Case cases[] = {
        { "a path longer than the system allows", tooLong,
          "That preset's path is longer than the system allows; nothing was loaded." },
        { "a link that leads to itself", loop, "That preset's path leads round a loop of links; nothing was loaded." },
        { "a file that is gone", inBank ("Gone.T46Preset"), "That preset moved or vanished; nothing was loaded." },
        { "a folder closed to the user (mode 000)", behindClosedFolder,
          "No permission to reach that preset (a folder on its way is closed to you); nothing was loaded." },
        { "a file closed to the user", closedFile, "No permission to read that preset; nothing was loaded." },
    };
    {
        const HeldToFilePermissions asAUser;
        if (!asAUser.holds())
            GTEST_SKIP() << "this thread cannot be held to file permissions (capset refused to the superuser)";
        for (const auto& c : cases)
            EXPECT_EQ (KVBankBrowser::describeUnreachable (c.file, "nothing was loaded"), c.message) << c.what;
    }

    // And through the list: the link loop is listed (it is a name in the folder) and clicked.
    auto& b = open();
    b.showFolder (0);
    const int row = probe->presets().indexOf (loop);
    ASSERT_GE (row, 0);
    b.loadPresetAt (row, false);
    EXPECT_EQ (status(), "That preset's path leads round a loop of links; nothing was loaded.");

    // A folder the user may not change: DELETE says so, and the preset stays.
    {
        const HeldToFilePermissions asAUser;
        b.deletePreset (inLockedFolder);
    }
    EXPECT_TRUE (status().startsWith ("Could not move that preset to the Trash: no permission")) << status();
    EXPECT_TRUE (inLockedFolder.existsAsFile());

    ::chmod (inBank ("Closed").getFullPathName().toRawUTF8(), 0755);
    ::chmod (inBank ("Locked").getFullPathName().toRawUTF8(), 0755);
}

// A file system with neither a rename that refuses to replace nor hard links (exFAT through FUSE)
// cannot give anything a name without the risk of replacing another file. SAVE AS, the first star,
// RENAME and DELETE each say that this is the cause, never a permission problem that is not there,
// and change nothing.
TEST_F (SharedBankTest, AFileSystemThatCannotRenameSafelyIsNamedAsTheCause)
{
    const auto warm = preset ("Pads/Warm");
    auto& b = open();
    b.selectFolderOf (warm);
    PresetStore::faultInjection::setRenameNoReplaceUnsupported (true);
    PresetStore::faultInjection::setHardLinksUnsupported (true);
    const auto cause = PresetStore::describeSystemError (PresetStore::kCannotRenameSafely);

    struct Case
    {
        const char* what;
        std::function<juce::String()> act; // what the user is told
        juce::String message;
    };
    const Case cases[] = {
        { "SAVE AS",
          [&]
          {
              b.doSave (true);
              EXPECT_TRUE (panel().isVisible()) << status();
              panel().nameEditor.setText ("Cold", false);
              panel().okButton.onClick();
              return status();
          },
          "Could not write that file (" + cause + "). Nothing was changed." },
        { "the first star",
          [&]
          {
              juce::String message;
              EXPECT_FALSE (PresetStore::toggleFavourite (warm, message));
              return message;
          },
          "The favorites list could not be saved (" + cause + "). Nothing was changed; the stars are as they were." },
        { "RENAME",
          [&]
          {
              EXPECT_TRUE (b.selectPresetRow (warm));
              b.doRename();
              EXPECT_TRUE (panel().isVisible()) << status();
              panel().nameEditor.setText ("Cold", false);
              panel().okButton.onClick();
              return status();
          },
          "Could not rename that file to \"Cold\": " + cause + ". Nothing was renamed." },
        { "DELETE",
          [&]
          {
              b.deletePreset (warm);
              return status();
          },
          "Could not move that preset to the Trash: " + cause + ". It was NOT deleted." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = presettest::treeOf (root);
        const auto message = c.act();
        EXPECT_EQ (message, c.message);
        EXPECT_FALSE (message.containsIgnoreCase ("permission")) << message;
        EXPECT_EQ (presettest::treeOf (root), before);
        EXPECT_FALSE (PresetStore::getGlobalsSettingsFile().exists());
        b.closeSavePanel();
    }
    EXPECT_EQ (inTrash(), 0);
}

// The lock that keeps one instance's check and change together is held on the bank root itself,
// where another process's lock meets it, and a process may take it again inside itself.
TEST_F (SharedBankTest, TheBankLockIsHeldOnTheBankFolder)
{
    const auto tryLock = [this]
    {
        const int fd = ::open (root.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool got = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close (fd);
        return got;
    };

    {
        const PresetStore::BankLock outer;
        {
            const PresetStore::BankLock inner;
            EXPECT_FALSE (tryLock());
        }
        EXPECT_FALSE (tryLock());
    }
    EXPECT_TRUE (tryLock());
    EXPECT_TRUE (root.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty())
        << "the lock left something in the bank";
}

// The startup Default is rewritten in parts by different steps (SAVE as the startup default keeps
// its description, tags and window width; a window's default size keeps its sound): another
// instance's write between one's read and its write is read again and kept.
TEST_F (SharedBankTest, TheStartupDefaultKeepsWhatAnotherInstanceWroteMeanwhile)
{
    const auto def = PresetStore::getDefaultPresetFile();
    const auto readDefault = [&def]
    {
        ProcessorSnapshot s;
        EXPECT_TRUE (PresetStore::loadPreset (def, s));
        return s;
    };

    struct Case
    {
        const char* what;
        std::function<void (SharedBankTest&, KVBankBrowser&)> mine;
        std::function<void (const juce::File&)> theirs;
        float bass;
        const char* note;
        int width;
    };
    const Case cases[] = {
        { "a window's default size, while another instance saves its sound as the Default",
          [] (SharedBankTest&, KVBankBrowser&) { ASSERT_TRUE (PresetStore::storeWindowWidth (777)); },
          [] (const juce::File& f)
          {
              ProcessorSnapshot s;
              s.name = "Default";
              s.note = "their sound";
              s.values[ParamIDs::bass] = 0.9f;
              ASSERT_TRUE (PresetStore::savePreset (f, s));
          },
          0.9f, "their sound", 777 },
        { "SAVE as the startup default, while another instance stores its window's default size",
          [] (SharedBankTest& t, KVBankBrowser& b)
          {
              t.bassParameter (0.25f); // -0.5 on the knob
              b.saveStartupDefault();
          },
          [] (const juce::File&) { ASSERT_TRUE (PresetStore::storeWindowWidth (555)); }, -0.5f, "first words", 555 },
        { "SAVE as the startup default, while another instance edits the Default's description",
          [] (SharedBankTest& t, KVBankBrowser& b)
          {
              t.bassParameter (0.25f);
              b.saveStartupDefault();
          },
          [] (const juce::File& f) { ASSERT_TRUE (PresetStore::rewriteNoteAndTags (f, "their words", { "warm" })); },
          -0.5f, "their words", 600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clean();
        preset ("Default", "first words");
        ASSERT_TRUE (PresetStore::storeWindowWidth (600));
        auto& b = open();

        int theirWrites = 0;
        PresetStore::faultInjection::setBeforeReplace (
            [&] (const juce::File& target)
            {
                if (target != def || theirWrites++ != 0)
                    return;
                c.theirs (target);
            });
        c.mine (*this, b);
        PresetStore::faultInjection::setBeforeReplace ({});

        EXPECT_GE (theirWrites, 2) << "the other write came in between, then this one was put in place";
        const auto stored = readDefault();
        EXPECT_NEAR (stored.values.at (ParamIDs::bass), c.bass, 1.0e-3f);
        EXPECT_EQ (stored.note, c.note);
        EXPECT_EQ (PresetStore::readDefaultUiWidth(), c.width);
        EXPECT_EQ (presettest::countTemporaryFiles (root), 0);
    }
}

// Another instance's host stopped while it holds the bank lock (in a debugger, or hung): every step
// of this instance still does what it says, and none waits for that lock longer than a window may
// stall (each used to wait 3 s on the host's UI thread). The bank walk's housekeeping does not wait
// for it at all (it used to stall 3 s on every walk that found a stray it could not remove).
TEST_F (SharedBankTest, NoStepWaitsForTheLockOfAStalledInstance)
{
    // Counted in pauses, not read off the clock (a loaded machine can stretch any step): a wait
    // pauses at most kWaitMs / kPauseMs times, and a step meets the stalled holder's lock a few
    // times at most (after a wait ran out it does not wait again for a while). The 3 s wait this
    // replaced paused 1,500 times.
    constexpr int kMostPausesAStepTakes = 5 * (PresetStore::BankLock::kWaitMs / PresetStore::BankLock::kPauseMs + 1);
    const auto pausesNow = []
    { return PresetStore::BankLock::pausesTaken() + PresetStore::detail::fileLockPausesOnThisThread(); };

    const auto warm = preset ("Warm", "mine");
    const auto soft = preset ("Soft", "theirs");
    preset ("Pads/Pad");
    const auto stray = inBank (".Warm.0badc0de.t46tmp");
    writeBytes (stray, "half a write");
    const auto old = std::time (nullptr) - PresetStore::kStaleTemporarySeconds - 60;
    setTime (stray, old, 0);
    auto& b = open();

    const otherinstance::StalledLockHolder stalled;
    ASSERT_TRUE (stalled.holdsTheLock());

    {
        const auto waitedBefore = PresetStore::BankLock::millisecondsWaited();
        probe->installFreshIndex();
        EXPECT_FALSE (stray.exists()) << "the stale stray is removed all the same";
        EXPECT_EQ (PresetStore::BankLock::millisecondsWaited(), waitedBefore) << "the walk waited for the lock";
    }

    const auto mellow = inBank ("Mellow.T46Preset");
    struct Step
    {
        const char* what;
        std::function<void (SharedBankTest&, KVBankBrowser&)> run;
        juce::String said;
    };
    const Step steps[] = {
        { "SAVE",
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              t.load (br, warm);
              t.bassParameter (0.3f);
              t.save (br);
          },
          "Saved Warm (tone preset)" },
        { "SAVE AS",
          [] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.showFolder (0);
              br.doSave (true);
              t.panel().nameEditor.setText ("Copy", false);
              t.panel().okButton.onClick();
          },
          "Saved Copy (tone preset)" },
        { "RENAME",
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.selectPresetRow (soft);
              br.doRename();
              t.panel().nameEditor.setText ("Mellow", false);
              t.panel().okButton.onClick();
          },
          "Renamed to Mellow" },
        { "a star",
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.showFolder (0);
              br.toggleStar (BrowserTestProbe (br).presets().indexOf (mellow));
              juce::ignoreUnused (t);
          },
          "\"Mellow\" starred." },
        { "a tag", [&] (SharedBankTest&, KVBankBrowser& br) { br.toggleTag (mellow, "dark"); },
          "\"dark\" added to \"Mellow\"." },
        { "EDIT DESCRIPTION AND TAGS",
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.selectPresetRow (mellow);
              br.doEditMetadata();
              t.panel().descriptionEditor.setText ("new words", false);
              t.panel().okButton.onClick();
          },
          "Description and tags updated for \"Mellow\"." },
        { "a move",
          [] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.movePreset (t.inBank ("Copy.T46Preset").getFullPathName(),
                             BrowserTestProbe (br).folders().indexOf (t.inBank ("Pads")));
          },
          "Moved \"Copy\" to \"Pads\"." },
        { "DELETE",
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.showFolder (0);
              br.selectPresetRow (mellow);
              br.doDelete();
              BrowserTestProbe (br).warningPanel().okButton.onClick();
              juce::ignoreUnused (t);
          },
          "Deleted (moved to the Trash)." },
        { "the startup Default", [] (SharedBankTest&, KVBankBrowser& br) { br.saveStartupDefault(); },
          "Saved as the startup default (in the bank root); every new insert of T46 starts here. Save over it again "
          "to change it." },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto pausesBefore = pausesNow();
        step.run (*this, b);
        EXPECT_EQ (status(), step.said);
        EXPECT_LE (pausesNow() - pausesBefore, kMostPausesAStepTakes);
    }

    EXPECT_TRUE (inBank ("Pads/Copy.T46Preset").existsAsFile());
    EXPECT_FALSE (mellow.exists());
    EXPECT_FALSE (soft.exists());
    EXPECT_EQ (inTrash(), 1);
    EXPECT_EQ (presettest::countTemporaryFiles (root), 0);
}

// Another instance's host stopped in the middle of replacing a file, holding that file's lock: each
// step that would change the file says another instance did not finish with it, changes nothing,
// and waits no longer than a moment.
TEST_F (SharedBankTest, AStepOnAFileAnotherInstanceStoppedInTheMiddleOfReplacingSaysSo)
{
    const auto warm = preset ("Warm", "mine");
    auto& b = open();
    load (b, warm);
    b.saveStartupDefault();
    const auto defaultFile = PresetStore::getDefaultPresetFile();
    ASSERT_TRUE (defaultFile.existsAsFile());
    b.showFolder (0);
    b.toggleStar (BrowserTestProbe (b).presets().indexOf (warm));
    ASSERT_EQ (status(), "\"Warm\" starred.");
    const auto settings = PresetStore::getGlobalsSettingsFile();

    const juce::String stuck = "Another instance of T46 was in the middle of writing ";
    const juce::String notFinished = " and did not finish in time (it may be stopped or not responding). ";
    struct Step
    {
        const char* what;
        juce::File held;
        std::function<void (SharedBankTest&, KVBankBrowser&)> run;
        juce::String said;
    };
    const Step steps[] = {
        { "SAVE", warm,
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              t.bassParameter (0.3f);
              t.save (br);
          },
          stuck + "that preset" + notFinished + "Nothing was saved; try again." },
        { "a tag", warm, [&] (SharedBankTest&, KVBankBrowser& br) { br.toggleTag (warm, "dark"); },
          stuck + "\"Warm\"" + notFinished + "No tag was changed; try again." },
        { "EDIT DESCRIPTION AND TAGS", warm,
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.selectPresetRow (warm);
              br.doEditMetadata();
              t.panel().descriptionEditor.setText ("new words", false);
              t.panel().okButton.onClick();
          },
          stuck + "\"Warm\"" + notFinished + "Nothing was written; try again." },
        { "RENAME", warm,
          [&] (SharedBankTest& t, KVBankBrowser& br)
          {
              br.selectPresetRow (warm);
              br.doRename();
              t.panel().nameEditor.setText ("Mellow", false);
              t.panel().okButton.onClick();
          },
          stuck + "\"Warm\"" + notFinished + "Nothing was renamed; try again." },
        { "DELETE", warm,
          [&] (SharedBankTest&, KVBankBrowser& br)
          {
              br.selectPresetRow (warm);
              br.doDelete();
              BrowserTestProbe (br).warningPanel().okButton.onClick();
          },
          stuck + "\"Warm\"" + notFinished + "It was NOT deleted; try again." },
        { "an un-star", settings,
          [&] (SharedBankTest&, KVBankBrowser& br) { br.toggleStar (BrowserTestProbe (br).presets().indexOf (warm)); },
          "Another instance of T46 was in the middle of saving the favorites list" + notFinished +
              "Nothing was changed by this click; the stars are as the list has them now. Try again." },
        { "SAVE as the startup default", defaultFile,
          [] (SharedBankTest&, KVBankBrowser& br) { br.saveStartupDefault(); },
          stuck + "the startup default" + notFinished + "Nothing was changed; try again." },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        b.showFolder (0);
        const auto before = presettest::treeOf (root);
        const auto settingsBefore = presettest::readBytes (settings);
        const otherinstance::StalledFileHolder holder (step.held);
        ASSERT_TRUE (holder.holdsTheFile());

        // The path the step took, not its time: it found the holder stopped and paused for it not
        // once (nor for the bank lock, which nobody holds).
        const auto filePausesBefore = PresetStore::detail::fileLockPausesOnThisThread();
        const auto bankPausesBefore = PresetStore::BankLock::pausesTaken();
        const auto stoppedBefore = PresetStore::detail::stoppedHoldersSeenOnThisThread();
        step.run (*this, b);
        EXPECT_EQ (status(), step.said);
        EXPECT_EQ (PresetStore::detail::fileLockPausesOnThisThread(), filePausesBefore);
        EXPECT_EQ (PresetStore::BankLock::pausesTaken(), bankPausesBefore);
        EXPECT_GE (PresetStore::detail::stoppedHoldersSeenOnThisThread(), stoppedBefore + 1);
        EXPECT_TRUE (presettest::treeOf (root) == before) << "the bank changed";
        EXPECT_EQ (presettest::readBytes (settings), settingsBefore);
        EXPECT_EQ (inTrash(), 0);
    }
}
} // namespace
