// Atomic writing: whatever step fails, the old preset stays byte-identical and no temporary file
// is left behind; the two target problems are explained in the user's words.

#include "PresetTestSupport.h"

#include <csignal>
#include <functional>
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
