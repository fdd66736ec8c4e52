// The bank folder: where it lies, its one-time seeding from the factory folders, renaming without
// replacing, folder creation and counting.

#include "PresetTestSupport.h"

#include <cstdlib>
#include <unistd.h>

using namespace presettest;

namespace
{
// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv
{
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the string
    // literals used here do. A null value unsets the variable instead of setting it.
    ScopedEnv (const char* name, const char* value) : variable (name)
    {
        // The old value is copied into a string before setenv runs, because setenv may replace the
        // storage that getenv's pointer refers to.
        if (const char* old = std::getenv (name))
            previous = old, hadValue = true;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }
    // A variable that was set, even to an empty string, is set back to that value. One that was
    // not set is unset again, so later tests see the environment as it was.
    ~ScopedEnv()
    {
        if (hadValue)
            setenv (variable, previous.c_str(), 1);
        else
            unsetenv (variable);
    }

private:
    const char* variable;
    std::string previous;
    bool hadValue = false;
};

// This tail is appended below whichever data folder is chosen, for example "/srv/data" + tail →
// "/srv/data/Korvane/T46 Vuzuzazed/Presets".
const char* kBankTail = "Korvane/T46 Vuzuzazed/Presets";

class BankFolder : public BankTest
{
};
} // namespace

// Only an absolute value or a "~/" value is followed; a trailing slash gives the same folder.
// Relative, empty and unset values all fall back to $HOME/.local/share plus the tail.
TEST (BankRoot, FollowsAnAbsoluteXdgDataHomeAndIgnoresOthers)
{
    const juce::String home (std::getenv ("HOME"));
    const auto underHome = juce::File (home).getChildFile (".local/share").getChildFile (kBankTail);

    struct Case
    {
        const char* value; // nullptr: unset
        juce::File expected;
    };
    const Case cases[] = {
        { "/srv/data", juce::File ("/srv/data").getChildFile (kBankTail) },
        { "/srv/data/", juce::File ("/srv/data").getChildFile (kBankTail) },
        { "~/elsewhere", juce::File (home).getChildFile ("elsewhere").getChildFile (kBankTail) },
        { "data", underHome },
        { "./data", underHome },
        { "", underHome },
        { nullptr, underHome },
    };
    for (const auto& c : cases)
    {
        // Each case sets the variable inside its own loop scope, so the next case and later tests
        // start from the original value.
        ScopedEnv env ("XDG_DATA_HOME", c.value);
        EXPECT_EQ (PresetStore::computeBankRoot(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}

// getBankRoot keeps the first result for the whole process. Changing XDG_DATA_HOME afterwards must
// not move the bank away from the fixture's root.
TEST_F (BankFolder, GetBankRootIsCreatedOnceAndStaysPut)
{
    EXPECT_EQ (root, PresetStore::computeBankRoot());
    {
        ScopedEnv env ("XDG_DATA_HOME", "/somewhere/else");
        EXPECT_EQ (PresetStore::getBankRoot(), root) << "computed once per process";
    }
}

// Seeding walks the sources in order. The missing one is skipped, so "first" is used and "second"
// is never read. Only files ending in ".T46Preset" with exactly that letter case are copied, never
// hidden files or anything under hidden folders, and their folders are recreated.
TEST (BankSeeding, CopiesFromTheFirstExistingSourceOnlyAndNeverOverwrites)
{
    TempDir temp;
    const auto missing = temp / "absent";
    const auto first = temp / "first";
    const auto second = temp / "second";
    writeBytes (first.getChildFile ("Factory/Warm.T46Preset"), "factory warm");
    writeBytes (first.getChildFile ("Factory/Bass/Deep.T46Preset"), "factory deep");
    writeBytes (first.getChildFile ("readme.txt"), "not a preset");
    writeBytes (first.getChildFile ("Upper.T46PRESET"), "wrong letter case");
    writeBytes (first.getChildFile (".hidden/Secret.T46Preset"), "hidden folder");
    writeBytes (first.getChildFile ("Factory/.Hidden.T46Preset"), "hidden file");
    writeBytes (second.getChildFile ("Second.T46Preset"), "second source");

    const auto bank = temp / "bank";
    PresetStore::prepareBankRoot (bank, { missing, first, second });

    std::map<std::string, std::string> expected {
        { "Factory", "<dir>" },
        { "Factory/Bass", "<dir>" },
        { "Factory/Bass/Deep.T46Preset", "factory deep" },
        { "Factory/Warm.T46Preset", "factory warm" },
    };
    EXPECT_EQ (treeOf (bank), expected);

    // A bank that already exists is never seeded again, not even into files it lacks.
    bank.getChildFile ("Factory/Warm.T46Preset").replaceWithText ("the user's own");
    bank.getChildFile ("Factory/Bass/Deep.T46Preset").deleteFile();
    // The bank folder exists now, so nothing is copied. The user's edited file and the deleted
    // file both stay as the user left them.
    PresetStore::prepareBankRoot (bank, { first, second });
    expected["Factory/Warm.T46Preset"] = "the user's own";
    expected.erase ("Factory/Bass/Deep.T46Preset");
    EXPECT_EQ (treeOf (bank), expected);
}

// A first source that exists but is empty is still the one chosen, so the bank is created empty
// and "full" is ignored. A folder that already exists, even if empty, is never seeded.
TEST (BankSeeding, AnEmptyFirstSourceStillWinsAndAFolderMadeByHandIsNotSeeded)
{
    TempDir temp;
    const auto empty = temp / "empty";
    empty.createDirectory();
    const auto full = temp / "full";
    writeBytes (full.getChildFile ("Warm.T46Preset"), "warm");

    const auto bank = temp / "bank";
    PresetStore::prepareBankRoot (bank, { empty, full });
    EXPECT_TRUE (bank.isDirectory());
    EXPECT_TRUE (treeOf (bank).empty());

    const auto byHand = temp / "byhand";
    byHand.createDirectory();
    PresetStore::prepareBankRoot (byHand, { full });
    EXPECT_TRUE (treeOf (byHand).empty());

    // A source that is the bank itself is skipped; the next one is used.
    const auto self = temp / "self";
    PresetStore::prepareBankRoot (self, { self, full });
    EXPECT_EQ (treeOf (self), (std::map<std::string, std::string> { { "Warm.T46Preset", "warm" } }));
}

// renameNoReplace fails when the target exists, whether it is a file or a folder, and when the
// source is missing. Renaming a file onto itself succeeds without changes. Both the native path
// and the fallback must leave the tree exactly as it was.
TEST_F (BankFolder, RenameNeverReplaces)
{
    const auto a = makePreset ("A.T46Preset", "<EXTRA id=\"t46_presetnote\" value=\"a\"/>");
    const auto b = makePreset ("B.T46Preset", "<EXTRA id=\"t46_presetnote\" value=\"b\"/>");
    inBank ("Folder/x.T46Preset").create();
    inBank ("Other").createDirectory();

    for (const bool unsupported : { false, true })
    {
        PresetStore::faultInjection::setRenameNoReplaceUnsupported (unsupported);
        const auto before = treeOf (root);
        EXPECT_FALSE (PresetStore::renameNoReplace (a, b)) << unsupported;
        EXPECT_FALSE (PresetStore::renameNoReplace (inBank ("Folder"), inBank ("Other"))) << unsupported;
        EXPECT_FALSE (PresetStore::renameNoReplace (a, inBank ("Other"))) << unsupported;
        EXPECT_FALSE (PresetStore::renameNoReplace (inBank ("Missing.T46Preset"), inBank ("C.T46Preset")));
        EXPECT_TRUE (PresetStore::renameNoReplace (a, a));
        EXPECT_EQ (treeOf (root), before) << unsupported;
    }
}

// "A" and "a" are two different names here, so a case-only rename is an ordinary move to a free
// target.
TEST_F (BankFolder, RenameMovesFilesAndFoldersWhereTheTargetIsFree)
{
    const auto a = makePreset ("A.T46Preset");
    const auto contentA = readBytes (a);

    ASSERT_TRUE (PresetStore::renameNoReplace (a, inBank ("a.T46Preset"))) << "a case-only rename is a move";
    EXPECT_EQ (readBytes (inBank ("a.T46Preset")), contentA);
    EXPECT_FALSE (inBank ("A.T46Preset").exists());

    inBank ("Folder/x.T46Preset").create();
    ASSERT_TRUE (PresetStore::renameNoReplace (inBank ("Folder"), inBank ("Moved")));
    EXPECT_TRUE (inBank ("Moved/x.T46Preset").existsAsFile());

    // Without RENAME_NOREPLACE: files move by link and unlink, folders are refused.
    PresetStore::faultInjection::setRenameNoReplaceUnsupported (true);
    // In fallback mode a file is linked at the target and then unlinked at the source, so its
    // bytes arrive unchanged. A folder cannot be linked, so moving one is refused and it stays in
    // place.
    ASSERT_TRUE (PresetStore::renameNoReplace (inBank ("a.T46Preset"), inBank ("Moved/b.T46Preset")));
    EXPECT_EQ (readBytes (inBank ("Moved/b.T46Preset")), contentA);
    EXPECT_FALSE (inBank ("a.T46Preset").exists());
    EXPECT_FALSE (PresetStore::renameNoReplace (inBank ("Moved"), inBank ("Again")));
    EXPECT_TRUE (inBank ("Moved").isDirectory());
}

// Creating a chain that already exists succeeds again. A file standing in the path makes the call
// fail and leaves that file's contents untouched.
TEST_F (BankFolder, CreateFolderChainMakesParentsAndReportsFailures)
{
    EXPECT_TRUE (PresetStore::createFolderChain (inBank ("a/b/c")).wasOk());
    EXPECT_TRUE (inBank ("a/b/c").isDirectory());
    EXPECT_TRUE (PresetStore::createFolderChain (inBank ("a/b/c")).wasOk());

    inBank ("file").replaceWithText ("x");
    EXPECT_TRUE (PresetStore::createFolderChain (inBank ("file/sub")).failed());
    EXPECT_EQ (readBytes (inBank ("file")), "x");
}

TEST_F (BankFolder, CountsFilesWithoutFollowingLinkedFolders)
{
    const auto f = inBank ("Count");
    for (const char* name :
         { "one.T46Preset", "two.T46Preset", "three.T46Preset", "notes.txt", "image.png", ".hidden.T46Preset",
           "Sub/four.T46Preset", ".HiddenFolder/five.T46Preset", "Sub/upper.T46PRESET" })
        writeBytes (f.getChildFile (name), "x");

    // A link back to the folder itself would make a walk that follows links go round for ever.
    ASSERT_EQ (symlink (f.getFullPathName().toRawUTF8(), f.getChildFile ("Sub/loop").getFullPathName().toRawUTF8()), 0);
    // A link to a file counts as that file.
    ASSERT_EQ (symlink (f.getChildFile ("one.T46Preset").getFullPathName().toRawUTF8(),
                        f.getChildFile ("Sub/linked.T46Preset").getFullPathName().toRawUTF8()),
               0);

    // Both counters start at -1, so the checks prove that the call writes them, including writing
    // zero for a path that is not a folder.
    int presets = -1, others = -1;
    PresetStore::countFolderContents (f, presets, others);
    // The five presets are one, two, three, Sub/four and the link Sub/linked. The three others are
    // notes.txt, image.png and Sub/upper.T46PRESET. Hidden entries are not counted, and the
    // looping link to the folder is counted as neither.
    EXPECT_EQ (presets, 5);
    EXPECT_EQ (others, 3);

    // Called on a file rather than a folder, the count comes back as zero presets and zero others.
    PresetStore::countFolderContents (f.getChildFile ("one.T46Preset"), presets, others);
    EXPECT_EQ (presets, 0);
    EXPECT_EQ (others, 0);
}
