// One bank, many writers: SAVE and the other operations against files replaced, deleted or moved
// by another instance or an outside program (even within the same second, keeping the time), the
// temporary files of writes in flight and of killed ones, and messages that name the real cause.

#include "BrowserTestSupport.h"
#include "OtherInstances.h"

#include "presets/BankListing.h"
#include "presets/MoveToTrash.h"
#include "support/SecondFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// For the life of the object this thread is held to the file permissions as a user is: the
// superuser's way past them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) is set aside, for this thread
// only. Without it, as the superuser, a folder with mode 000 would open all the same.
class HeldToFilePermissions
{
public:
    HeldToFilePermissions()
    {
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed = ::syscall (SYS_capset, &header, reduced) == 0;
    }
    ~HeldToFilePermissions()
    {
        if (changed)
            ::syscall (SYS_capset, &header, saved);
    }

    // False when this thread still passes every permission (the superuser, and the change refused).
    bool holds() const { return changed || ::geteuid() != 0; }
    HeldToFilePermissions (const HeldToFilePermissions&) = delete;
    HeldToFilePermissions& operator= (const HeldToFilePermissions&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool changed = false;
};

class SharedBankTest : public browsertest::BrowserTest
{
public:
    void TearDown() override
    {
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

// After a host restored its state, only the time in whole seconds is known: the state keeps
// "t46_loadedmtime" as it always did, SAVE compares that, and a replacement from another second is
// still refused.
TEST_F (SharedBankTest, AfterAHostRestoreTheStoredTimeInWholeSecondsIsWhatSaveChecks)
{
    const auto warm = preset ("Warm", "mine");
    auto& b = open();
    load (b, warm);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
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
// writer's, which could be a preset someone named that way, go to the Trash.
TEST_F (SharedBankTest, StaleStraysAreRemovedYoungOnesKept)
{
    const auto warm = preset ("Pads/Warm");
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
        writeBytes (f, readBytes (warm));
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
    // Far above the brief wait a step may take, however loaded the machine; far below the old 3 s.
    constexpr double kLongestWaitMs = 1000.0;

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
        const auto waitedBefore = PresetStore::BankLock::millisecondsWaited();
        step.run (*this, b);
        EXPECT_EQ (status(), step.said);
        EXPECT_LT (PresetStore::BankLock::millisecondsWaited() - waitedBefore, kLongestWaitMs);
    }

    EXPECT_TRUE (inBank ("Pads/Copy.T46Preset").existsAsFile());
    EXPECT_FALSE (mellow.exists());
    EXPECT_FALSE (soft.exists());
    EXPECT_EQ (inTrash(), 1);
    EXPECT_EQ (presettest::countTemporaryFiles (root), 0);
}
} // namespace
