// A preset or the globals settings file kept as a symbolic link (a preset shared between folders of
// the bank by a link, a settings file kept with the user's other settings): a SAVE or a star reaches
// the file the link leads to, replaced in that file's own folder, and the link stays the link it
// was. Where that cannot be done (the link leads nowhere, the file's folder is closed, a preset's
// link leads out of the bank), nothing changes and the answer says why.

#include "PresetTestSupport.h"

#include "shared/SettingsFile.h"
#include "support/HeldToFilePermissions.h"
#include "support/TempDir.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;

namespace
{
// What the change goes through.
enum class Through
{
    presetSave,  // SAVE over a preset that is a link (the store's checked replace, as the browser calls it)
    settingsStar // a star, written to the globals settings file that is a link
};

enum class Outcome
{
    followed,     // the linked file holds the change, the link is as it was
    leadsNowhere, // refused: the link's file is gone
    folderClosed, // refused: the linked file's folder cannot be written to
    outOfBank     // refused: a preset's link leads out of the bank
};

struct Places
{
    juce::File at;      // where the link is (the preset's place in the bank, or the settings file)
    juce::File file;    // the file it is meant to lead to
    juce::File scratch; // a folder for anything else a case needs
};

struct LinkCase
{
    const char* name;
    bool fileInBank; // for a preset: the linked file lies in the bank (elsewhere for the settings)
    // Makes the link at `at`, and whatever else the case needs.
    void (*make) (const Places&);
    Outcome outcome;
    Outcome settingsOutcome; // where the settings file differs (a settings file has no bank)
};

void PrintTo (const LinkCase& c, std::ostream* os) { *os << c.name; }
void PrintTo (Through t, std::ostream* os) { *os << (t == Through::presetSave ? "preset SAVE" : "settings star"); }

juce::String linkText (const juce::File& link)
{
    char said[PATH_MAX + 1] = {};
    const auto n = ::readlink (link.getFullPathName().toRawUTF8(), said, PATH_MAX);
    return n > 0 ? juce::String::fromUTF8 (said, static_cast<int> (n)) : juce::String();
}

// The path the system resolves the file to, as a message names it.
juce::String resolvedPathOf (const juce::File& f)
{
    char* resolved = ::realpath (f.getFullPathName().toRawUTF8(), nullptr);
    const juce::String path (resolved != nullptr ? resolved : "");
    std::free (resolved);
    return path;
}

bool isLink (const juce::File& f)
{
    struct stat st
    {
    };
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
}

void linkTo (const juce::String& text, const juce::File& at)
{
    at.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink (text.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
}

const LinkCase kCases[] = {
    { "a link to a file in another folder", true, [] (const Places& p) { linkTo (p.file.getFullPathName(), p.at); },
      Outcome::followed, Outcome::followed },
    { "a relative link", true,
      [] (const Places& p) { linkTo (p.file.getRelativePathFrom (p.at.getParentDirectory()), p.at); },
      Outcome::followed, Outcome::followed },
    { "a chain of links", true,
      [] (const Places& p)
      {
          const auto middle = p.scratch.getChildFile ("middle" + p.file.getFileExtension());
          linkTo (p.file.getFullPathName(), middle);
          linkTo (middle.getRelativePathFrom (p.at.getParentDirectory()), p.at);
      },
      Outcome::followed, Outcome::followed },
    { "a link that leads nowhere", true,
      [] (const Places& p)
      {
          linkTo (p.file.getFullPathName(), p.at);
          ASSERT_TRUE (p.file.deleteFile());
      },
      Outcome::leadsNowhere, Outcome::leadsNowhere },
    { "a link to a file in a folder closed to writing", true,
      [] (const Places& p)
      {
          linkTo (p.file.getFullPathName(), p.at);
          ASSERT_EQ (::chmod (p.file.getParentDirectory().getFullPathName().toRawUTF8(), 0555), 0);
      },
      Outcome::folderClosed, Outcome::folderClosed },
    { "a link to a file outside the bank", false, [] (const Places& p) { linkTo (p.file.getFullPathName(), p.at); },
      Outcome::outOfBank, Outcome::followed },
};

class LinkedFiles : public BankTest, public testing::WithParamInterface<std::tuple<LinkCase, Through>>
{
protected:
    void TearDown() override
    {
        ::chmod (elsewhere.path().getChildFile ("Shared").getFullPathName().toRawUTF8(), 0755);
        ::chmod (inBank ("Shared").getFullPathName().toRawUTF8(), 0755);
        BankTest::TearDown();
    }

    TempDir elsewhere;
};

TEST_P (LinkedFiles, AChangeReachesTheLinkedFileOrIsRefusedWithTheReason)
{
    const auto& [c, through] = GetParam();
    const bool preset = through == Through::presetSave;
    const auto outcome = preset ? c.outcome : c.settingsOutcome;

    Places places;
    places.scratch = preset ? inBank ("Middle") : elsewhere / "scratch";
    ASSERT_TRUE (places.scratch.createDirectory());
    const auto warm = makePreset ("Warm.T46Preset"); // the preset a star is given to
    if (preset)
    {
        places.at = inBank ("Pads/Warm.T46Preset");
        places.file = (c.fileInBank ? inBank ("Shared") : elsewhere / "Shared").getChildFile ("Shared.T46Preset");
        writeBytes (places.file, wrapXmlText (presetXml ("<EXTRA id=\"t46_presetnote\" value=\"theirs\"/>")));
    }
    else
    {
        places.at = PresetStore::getGlobalsSettingsFile();
        places.file = elsewhere / "Shared/t46.settings";
        places.file.getParentDirectory().createDirectory();
        SettingsFile values (places.file);
        values.setValue ("favourites", "Keep.T46Preset");
        values.setValue ("tooltip_on", "1");
        ASSERT_TRUE (values.save());
    }
    const auto fileBefore = readBytes (places.file);
    const auto fileResolved = resolvedPathOf (places.file);
    // Taken before a case removes or closes anything: what a LOAD of the preset recorded.
    PresetStore::ExpectedFile loaded;
    loaded.identity = PresetStore::identityWithContent (places.file);

    std::optional<HeldToFilePermissions> held;
    if (outcome == Outcome::folderClosed)
    {
        held.emplace();
        if (!held->holds())
            GTEST_SKIP() << "this thread passes every file permission here";
    }
    c.make (places);
    if (testing::Test::HasFatalFailure())
        return;
    const auto linkBefore = linkText (places.at);
    const auto fileFolder = places.file.getParentDirectory();

    juce::String said;
    bool done = false;
    if (preset)
    {
        ProcessorSnapshot mine;
        mine.note = "mine";
        // The browser's SAVE decides first, then writes.
        const auto decision = PresetStore::checkSaveTarget (places.at, loaded.identity.wholeSecondMs(), {}, false,
                                                            "Warm", loaded.identity);
        PresetStore::WriteDetails details;
        const auto result = PresetStore::savePresetOver (places.at, mine, loaded, &details);
        done = result == PresetStore::ReplaceResult::replaced;
        said = details.refusal;
        if (outcome == Outcome::followed)
            EXPECT_EQ (decision.target, places.at) << decision.message;
        else
            EXPECT_TRUE (decision.message.isNotEmpty() || result == PresetStore::ReplaceResult::failed);
        if (outcome == Outcome::leadsNowhere || outcome == Outcome::outOfBank)
        {
            // What SAVE says before it writes anything.
            EXPECT_TRUE (decision.message.contains (outcome == Outcome::outOfBank ? "outside the preset bank"
                                                                                  : "is a link that leads nowhere"))
                << decision.message;
        }
    }
    else
    {
        done = PresetStore::toggleFavourite (warm, said);
        done = done && said.isEmpty();
    }
    held.reset();
    ::chmod (fileFolder.getFullPathName().toRawUTF8(), 0755);

    EXPECT_TRUE (isLink (places.at)) << "the link was replaced by a plain file";
    EXPECT_EQ (linkText (places.at), linkBefore);
    EXPECT_EQ (countTemporaryFiles (places.at.getParentDirectory()), 0);
    EXPECT_EQ (countTemporaryFiles (fileFolder), 0);
    EXPECT_EQ (countTemporaryFiles (places.scratch), 0);

    switch (outcome)
    {
    case Outcome::followed:
    {
        EXPECT_TRUE (done) << said;
        EXPECT_TRUE (said.isEmpty()) << said;
        if (preset)
        {
            ProcessorSnapshot viaLink, direct;
            ASSERT_TRUE (PresetStore::loadPreset (places.at, viaLink));
            ASSERT_TRUE (PresetStore::loadPreset (places.file, direct));
            EXPECT_EQ (viaLink.note, "mine");
            EXPECT_EQ (direct.note, "mine");
        }
        else
        {
            SettingsFile now (places.file);
            EXPECT_EQ (now.getValue ("favourites"), "Keep.T46Preset\nWarm.T46Preset");
            EXPECT_EQ (now.getValue ("tooltip_on"), "1");
            EXPECT_TRUE (PresetStore::isFavourite (warm)) << "read back through the link";
        }
        break;
    }
    case Outcome::leadsNowhere:
        EXPECT_FALSE (done);
        EXPECT_TRUE (said.contains (preset ? "is a link that leads nowhere" : "symbolic link that leads nowhere"))
            << said;
        EXPECT_FALSE (places.file.exists()) << "a file was made where the link points";
        break;
    case Outcome::folderClosed:
        EXPECT_FALSE (done);
        EXPECT_TRUE (said.contains ("is a link to \"" + fileResolved + "\"")) << said;
        EXPECT_TRUE (said.contains ("no permission")) << said;
        EXPECT_EQ (readBytes (places.file), fileBefore);
        break;
    case Outcome::outOfBank:
        EXPECT_FALSE (done);
        EXPECT_TRUE (said.contains ("outside the preset bank")) << said;
        EXPECT_EQ (readBytes (places.file), fileBefore);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, LinkedFiles,
                          testing::Combine (testing::ValuesIn (kCases),
                                            testing::Values (Through::presetSave, Through::settingsStar)),
                          [] (const testing::TestParamInfo<std::tuple<LinkCase, Through>>& param)
                          {
                              std::string name = std::get<0> (param.param).name;
                              for (auto& ch : name)
                                  if (!std::isalnum (static_cast<unsigned char> (ch)))
                                      ch = '_';
                              return name + (std::get<1> (param.param) == Through::presetSave ? "_preset_SAVE"
                                                                                              : "_settings_star");
                          });
} // namespace
