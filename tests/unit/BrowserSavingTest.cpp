// SAVE, SAVE AS and the startup Default through the browser: what the panel offers in each mode,
// what lands on disk with which role, the messages word for word, and every refusal or failed step
// leaving the bank byte-identical.

#include "BrowserTestSupport.h"
#include "support/ProcessorTestAccess.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <utime.h>

using PresetStore::faultInjection::WriteFault;
using presettest::readBytes;
using presettest::treeOf;

namespace
{
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

class BrowserSavingTest : public browsertest::BrowserTest
{
protected:
    // The instance's channel mode as the audio path would publish it, with the parameter asking
    // for the same.
    void setMode (int mode)
    {
        engineOf (*processor).readings.effectiveChannelMode = mode;
        auto* p = processor->parameters.getParameter (ParamIDs::channelMode);
        p->setValueNotifyingHost (p->convertTo0to1 (static_cast<float> (mode)));
    }

    float channelModeParameter() const
    {
        return processor->parameters.getRawParameterValue (ParamIDs::channelMode)->load();
    }

    // A preset stored in a component mode, as SAVE in that mode writes it.
    juce::File rolePreset (const juce::String& base, int mode, const juce::String& note = {},
                           const juce::StringArray& tags = {})
    {
        ProcessorSnapshot s;
        s.name = PresetStore::nameWithRole (base, true, mode);
        s.note = PresetStore::noteWithModePrefix (note, true, mode);
        s.tags = tags;
        s.hasChannelMode = true;
        s.channelMode = mode;
        s.values[ParamIDs::channelMode] = static_cast<float> (mode);
        s.values[ParamIDs::bass] = 0.2f;
        const auto file = inBank (s.name + Product::presetExtension);
        EXPECT_TRUE (PresetStore::savePreset (file, s));
        return file;
    }

    ProcessorSnapshot read (const juce::File& f)
    {
        ProcessorSnapshot s;
        EXPECT_TRUE (PresetStore::loadPreset (f, s)) << f.getFullPathName();
        return s;
    }

    KVBankBrowser::SavePanel& panel() { return probe->savePanel(); }

    void pressOk()
    {
        ASSERT_TRUE (panel().okButton.onClick != nullptr);
        panel().okButton.onClick();
    }

    void saveAs (KVBankBrowser& b, const juce::String& name, bool withRole = true)
    {
        b.doSave (true);
        ASSERT_TRUE (panel().isVisible());
        panel().nameEditor.setText (name, false);
        panel().roleToggle.setToggleState (withRole, juce::dontSendNotification);
        pressOk();
    }

    static void setModTime (const juce::File& f, juce::int64 ms)
    {
        utimbuf times {};
        times.actime = times.modtime = static_cast<time_t> (ms / 1000);
        ASSERT_EQ (::utime (f.getFullPathName().toRawUTF8(), &times), 0);
    }

    const juce::String& status() const { return probe->statusText(); }
};

TEST_F (BrowserSavingTest, SaveOpensThePanelOnlyWhenThereIsSomethingToSaveInto)
{
    preset ("Warm");
    inBank ("Gone.T46Preset").createDirectory();
    auto& b = open();

    struct Case
    {
        const char* what;
        int view;
        bool saveAs;
        juce::File loaded;
        juce::String message;
    };
    const Case cases[] = {
        { "SAVE AS in Favorites",
          1,
          true,
          {},
          "Pick a folder on the left to save into; Favorites is a view, not a folder. SAVE (overwrite the loaded "
          "preset) still works from here." },
        { "SAVE AS in Search",
          2,
          true,
          {},
          "Pick a folder on the left to save into; Search is a view, not a folder. SAVE (overwrite the loaded preset) "
          "still works from here." },
        { "SAVE with nothing loaded",
          0,
          false,
          {},
          "Nothing loaded to overwrite. Use SAVE AS (or load a preset first)." },
        { "SAVE of a deleted preset", 0, false, inBank ("Lost.T46Preset"),
          "The loaded preset's file is gone (moved or deleted outside T46). Use SAVE AS." },
        { "SAVE where a folder took the name", 1, false, inBank ("Gone.T46Preset"),
          "A folder now has the loaded preset's name. The preset file is gone. Use SAVE AS." },
        { "SAVE of a preset whose folder went", 2, false, inBank ("Old/Warm.T46Preset"),
          "The folder that held the loaded preset was renamed, moved or deleted outside T46. T46 does not guess which "
          "folder it became. Open the preset again, or use SAVE AS." },
    };
    for (const auto& c : cases)
    {
        probe->setView (c.view);
        recordLoaded (c.loaded, "Something");
        b.doSave (c.saveAs);
        EXPECT_EQ (status(), c.message) << c.what;
        EXPECT_FALSE (panel().isVisible()) << c.what;
    }

    // SAVE from a view works: it overwrites the loaded preset wherever it lies.
    probe->setView (1);
    recordLoaded (inBank ("Warm.T46Preset"), "Warm");
    b.doSave (false);
    EXPECT_TRUE (panel().isVisible());
}

TEST_F (BrowserSavingTest, ThePanelShowsTheRoleAndTheNameFollowsTheToggle)
{
    const auto pad = rolePreset ("Pad", 1, "Soft and wide.", { "pad", "wide" });
    auto& b = open();
    setMode (1);
    recordLoaded (pad, "Pad" + dash + "MID");

    b.doSave (false);
    auto& p = panel();
    ASSERT_TRUE (p.isVisible());
    EXPECT_EQ (p.nameCaption.getText(), "NAME (fixed - a different name is SAVE AS or RENAME)");
    EXPECT_TRUE (p.nameEditor.isReadOnly());
    EXPECT_EQ (p.nameEditor.getText(), "Pad" + dash + "MID");
    EXPECT_TRUE (p.roleToggle.isVisible());
    EXPECT_TRUE (p.roleToggle.getToggleState());
    EXPECT_EQ (p.roleLine, "Role: MID  (loading will set instances to MID)");
    EXPECT_EQ (p.descriptionEditor.getText(), "Soft and wide."); // the mode sentence is not offered for editing
    EXPECT_EQ (p.tagsEditor.getText(), "pad, wide");

    // Unticked, SAVE would write a tone preset: the name drops its suffix; ticked again, it is back.
    p.roleToggle.setToggleState (false, juce::dontSendNotification);
    p.roleToggle.onClick();
    EXPECT_EQ (p.nameEditor.getText(), "Pad");
    setMode (2);
    p.roleToggle.setToggleState (true, juce::dontSendNotification);
    p.roleToggle.onClick();
    EXPECT_EQ (p.nameEditor.getText(), "Pad" + dash + "SIDE");

    // SAVE AS starts empty and editable, with the same role choice but nothing to re-derive.
    b.doSave (true);
    EXPECT_EQ (p.nameCaption.getText(), "NAME");
    EXPECT_FALSE (p.nameEditor.isReadOnly());
    EXPECT_TRUE (p.nameEditor.getText().isEmpty());
    EXPECT_TRUE (p.descriptionEditor.getText().isEmpty());
    EXPECT_TRUE (p.roleToggle.isVisible() && p.roleToggle.getToggleState());
    EXPECT_TRUE (p.roleToggle.onClick == nullptr);
    EXPECT_EQ (p.roleLine, "Role: SIDE  (loading will set instances to SIDE)");

    // In STEREO there is no role to choose.
    setMode (0);
    b.doSave (true);
    EXPECT_FALSE (p.roleToggle.isVisible());
    EXPECT_EQ (p.roleLine, "Role: none - loading will set instances to STEREO / MONO");
}

TEST_F (BrowserSavingTest, SaveAsWritesARoleOrATonePresetAndSaysWhich)
{
    auto& b = open();
    setMode (1);
    processor->isolEnabled = true;

    saveAs (b, "Pad", true);
    EXPECT_EQ (status(), "Saved Pad" + dash + "MID (role MID)");
    const auto mid = inBank ("Pad" + dash + "MID.T46Preset");
    const auto stored = read (mid);
    EXPECT_TRUE (stored.hasChannelMode);
    EXPECT_EQ (stored.channelMode, 1);
    EXPECT_TRUE (stored.note.startsWith ("Saved in MID mode."));
    EXPECT_TRUE (stored.isol);
    EXPECT_TRUE (processor->isolEnabled.load()); // channel mode and ISOL stay as they are
    EXPECT_FLOAT_EQ (channelModeParameter(), 1.0f);

    const auto r = record();
    EXPECT_EQ (r.file, mid);
    EXPECT_EQ (r.name, "Pad" + dash + "MID");
    EXPECT_EQ (r.modTime, KVBankBrowser::fileTimeMs (mid));
    EXPECT_EQ (loadedLog, juce::StringArray ("Pad" + dash + "MID"));
    EXPECT_EQ (probe->loadedName(), "Pad" + dash + "MID");
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (probe->presets()[probe->files().getSelectedRow()], mid);

    // Unticked: a plain tone preset, and ISOL goes off to match it.
    saveAs (b, "Pad", false);
    EXPECT_EQ (status(), "Saved Pad (tone preset)");
    const auto tone = read (inBank ("Pad.T46Preset"));
    EXPECT_FALSE (tone.hasChannelMode);
    EXPECT_EQ (tone.values.count (ParamIDs::channelMode), 0u);
    EXPECT_FALSE (tone.isol);
    EXPECT_FALSE (processor->isolEnabled.load());

    // A taken name, the loaded preset's own, and a bad name are refused; each keeps the panel and
    // changes nothing.
    const auto before = treeOf (root);
    saveAs (b, "Pad", true);
    EXPECT_EQ (status(), "\"Pad" + dash + "MID\" is taken here. Pick another name, or rename the other one first.");
    EXPECT_TRUE (panel().isVisible());
    saveAs (b, "Pad", false);
    EXPECT_EQ (status(), "That IS the loaded preset. Use SAVE.");
    EXPECT_TRUE (panel().isVisible());
    saveAs (b, "a/b", false);
    EXPECT_EQ (status(), "Names cannot contain  / \\ : * ? \" < > |");
    EXPECT_TRUE (panel().isVisible());
    // A name that fits alone but not with its role suffix.
    saveAs (b, juce::String::repeatedString ("x", 228), true);
    EXPECT_EQ (status(), "That name is too long (the limit is 232 bytes - a role suffix counts, and accented or emoji "
                         "characters cost 2-4 bytes each).");
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (treeOf (root), before);
}

TEST_F (BrowserSavingTest, SaveInAnotherModeRenamesTheLoadedPresetToItsNewRole)
{
    const auto midFile = rolePreset ("Pad", 1, "Soft.");
    ASSERT_EQ (::chmod (midFile.getFullPathName().toRawUTF8(), 0640), 0);
    juce::String message;
    ASSERT_TRUE (PresetStore::toggleFavourite (midFile, message));
    auto& b = open();
    recordLoaded (midFile, "Pad" + dash + "MID");
    setMode (2);

    b.doSave (false);
    EXPECT_EQ (panel().nameEditor.getText(), "Pad" + dash + "SIDE");
    pressOk();

    const auto sideFile = inBank ("Pad" + dash + "SIDE.T46Preset");
    EXPECT_EQ (status(), "Saved Pad" + dash + "SIDE (role SIDE)");
    EXPECT_FALSE (midFile.exists());
    const auto stored = read (sideFile);
    EXPECT_EQ (stored.channelMode, 2);
    EXPECT_EQ (stored.note, "Saved in SIDE mode. Soft.");
    struct stat st
    {
    };
    ASSERT_EQ (::stat (sideFile.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0640u); // the new name keeps the preset's permissions
    EXPECT_EQ (record().file, sideFile);
    EXPECT_TRUE (PresetStore::isFavourite (sideFile));
    EXPECT_FALSE (PresetStore::isFavourite (midFile));
    EXPECT_TRUE (b.isStale (midFile.getFullPathName()));
    EXPECT_EQ (probe->presets().indexOf (midFile), -1);
    EXPECT_EQ (presettest::countTemporaryFiles (root), 0);
}

TEST_F (BrowserSavingTest, ARenameOnSaveThatCannotHappenIsRefusedOrFallsBackToTheOldName)
{
    auto& b = open();
    setMode (2);

    // The new role name is a preset already: refused before anything is written.
    const auto midFile = rolePreset ("Pad", 1);
    const auto sideFile = rolePreset ("Pad", 2);
    recordLoaded (midFile, "Pad" + dash + "MID");
    auto before = treeOf (root);
    b.doSave (false);
    pressOk();
    EXPECT_EQ (status(),
               "Renaming to \"Pad" + dash + "SIDE\" would overwrite an existing preset. Rename or delete it first.");
    EXPECT_EQ (treeOf (root), before);
    EXPECT_TRUE (panel().isVisible());

    // A folder holds the new name: the sound is saved under the old name, the folder stays.
    ASSERT_TRUE (sideFile.deleteFile());
    ASSERT_TRUE (sideFile.createDirectory());
    presettest::writeBytes (sideFile.getChildFile ("inside.txt"), "keep");
    processor->parameters.getParameter (ParamIDs::bass)->setValueNotifyingHost (0.9f);
    b.doSave (false);
    pressOk();
    EXPECT_EQ (status(),
               "Saved, but could not rename the file to \"Pad" + dash +
                   "SIDE\" (something took that name, or permissions). The name will follow on the next save.");
    EXPECT_EQ (readBytes (sideFile.getChildFile ("inside.txt")), "keep");
    EXPECT_NEAR (read (midFile).values[ParamIDs::bass], bassValue(), 1e-4);
    EXPECT_EQ (record().file, midFile);
    EXPECT_FALSE (panel().isVisible());

    // The old role name fits the name limit, the new one is a byte longer: refused before writing.
    const auto longMid = rolePreset (juce::String::repeatedString ("x", 224), 1);
    recordLoaded (longMid, longMid.getFileNameWithoutExtension());
    before = treeOf (root);
    b.doSave (false);
    pressOk();
    EXPECT_EQ (status(), "That name is too long (the limit is 232 bytes - a role suffix counts, and accented or emoji "
                         "characters cost 2-4 bytes each).");
    EXPECT_EQ (treeOf (root), before);
    EXPECT_EQ (record().file, longMid);
    EXPECT_TRUE (panel().isVisible());
}

// SAVE under a new role name writes the new file, then removes the old one only when it is still
// the file loaded: another instance's write to it at that very moment is kept and the answer says
// both are there; another instance's DELETE of it leaves nothing to say.
TEST_F (BrowserSavingTest, ARenameOnSaveKeepsAnOldFileChangedAtTheLastMoment)
{
    struct Race
    {
        const char* what;
        std::function<void (const juce::File& old)> act;
        bool oldRemains;
        juce::String note;
    };
    const Race races[] = {
        { "another instance's SAVE of the old file",
          [] (const juce::File& old)
          {
              ProcessorSnapshot theirs;
              theirs.note = "theirs";
              ASSERT_TRUE (PresetStore::savePreset (old, theirs));
          },
          true,
          " The old file \"Pad" + dash +
              "MID\" changed on disk meanwhile (another instance, or the file manager), so it was kept: both are in "
              "the folder now." },
        { "another instance's DELETE of the old file",
          [] (const juce::File& old) { ASSERT_TRUE (old.deleteFile()); },
          false,
          {} },
    };

    for (const auto& race : races)
    {
        SCOPED_TRACE (race.what);
        clean();
        const auto midFile = rolePreset ("Pad", 1);
        const auto sideFile = inBank ("Pad" + dash + "SIDE.T46Preset");
        auto& b = open();
        recordLoaded (midFile, "Pad" + dash + "MID");
        setMode (2);

        std::string theirs;
        PresetStore::faultInjection::setBeforeReplace (
            [&] (const juce::File& target)
            {
                if (target != midFile)
                    return;
                PresetStore::faultInjection::setBeforeReplace ({});
                race.act (target);
                theirs = readBytes (target);
            });
        b.doSave (false);
        pressOk();
        PresetStore::faultInjection::setBeforeReplace ({});

        EXPECT_EQ (status(), "Saved Pad" + dash + "SIDE (role SIDE)" + race.note);
        EXPECT_EQ (read (sideFile).channelMode, 2);
        EXPECT_EQ (midFile.existsAsFile(), race.oldRemains);
        if (race.oldRemains)
        {
            EXPECT_EQ (readBytes (midFile), theirs);
        }
        EXPECT_EQ (presettest::countTemporaryFiles (root), 0);
        EXPECT_EQ (record().file, sideFile);
    }
}

TEST_F (BrowserSavingTest, SaveNeverWritesWhereTheBanksPathCheckRefuses)
{
    auto& b = open();
    const auto before = treeOf (root);

    // A record naming a preset outside the bank (a restored session from another machine, say):
    // SAVE refuses before writing, and the file there keeps its bytes.
    TempDir elsewhere;
    const auto outside = elsewhere / "Warm.T46Preset";
    ProcessorSnapshot s;
    ASSERT_TRUE (PresetStore::savePreset (outside, s));
    const auto outsideBytes = readBytes (outside);
    recordLoaded (outside, "Warm");
    b.doSave (false);
    pressOk();
    EXPECT_EQ (status(), "That folder is not inside the preset bank. Pick a folder in the bank.");
    EXPECT_EQ (readBytes (outside), outsideBytes);
    EXPECT_EQ (elsewhere.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // The same in a component mode, where SAVE would also rename it to its role name.
    setMode (2);
    b.doSave (false);
    pressOk();
    EXPECT_EQ (status(), "That folder is not inside the preset bank. Pick a folder in the bank.");
    EXPECT_EQ (readBytes (outside), outsideBytes);
    EXPECT_EQ (elsewhere.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (treeOf (root), before);
    EXPECT_EQ (record().file, outside);
}

TEST_F (BrowserSavingTest, SavingTheDefaultWithARoleWritesBesideIt)
{
    const auto def = preset ("Default", "Loaded on every new instance of T46.");
    auto& b = open();
    recordLoaded (def, "Default");
    setMode (1);
    const auto defaultBytes = readBytes (def);

    b.doSave (false);
    pressOk();
    EXPECT_EQ (status(), "Saved Default" + dash + "MID - your startup Default is kept unchanged");
    EXPECT_EQ (readBytes (def), defaultBytes);
    EXPECT_TRUE (inBank ("Default" + dash + "MID.T46Preset").existsAsFile());

    // As a tone preset, SAVE overwrites the Default itself.
    recordLoaded (def, "Default");
    b.doSave (false);
    panel().roleToggle.setToggleState (false, juce::dontSendNotification);
    pressOk();
    EXPECT_EQ (status(), "Saved Default (tone preset)");
    EXPECT_NE (readBytes (def), defaultBytes);
    EXPECT_EQ (record().file, def);
}

TEST_F (BrowserSavingTest, AFileChangedOnDiskSinceItWasLoadedIsNotOverwritten)
{
    const auto warm = preset ("Warm");
    auto& b = open();
    b.loadPresetAt (probe->presets().indexOf (warm), false);
    ASSERT_EQ (record().file, warm);

    // Another instance wrote it a few seconds later.
    setModTime (warm, record().modTime + 3000);
    const auto before = treeOf (root);
    b.doSave (false);
    pressOk();
    EXPECT_EQ (
        status(),
        "Changed on disk since you loaded it (another instance, or the file manager). Reload it, or use SAVE AS.");
    EXPECT_EQ (treeOf (root), before);
    EXPECT_TRUE (panel().isVisible());

    // Loading it again takes the new time, and SAVE goes through.
    b.loadPresetAt (probe->presets().indexOf (warm), false);
    b.doSave (false);
    pressOk();
    EXPECT_EQ (status(), "Saved Warm (tone preset)");
}

TEST_F (BrowserSavingTest, AFailedWriteChangesNothingAndSaysSo)
{
    const auto warm = preset ("Warm");
    const auto pad = rolePreset ("Pad", 1);
    auto& b = open();

    // An overwrite, a new file, and a rename on save, each failing at every step of the writer.
    struct Case
    {
        const char* what;
        std::function<void()> start;
    };
    const Case cases[] = {
        { "SAVE over the loaded preset",
          [&]
          {
              setMode (0);
              recordLoaded (warm, "Warm");
              b.doSave (false);
          } },
        { "SAVE AS",
          [&]
          {
              setMode (0);
              b.doSave (true);
              panel().nameEditor.setText ("Fresh", false);
          } },
        { "SAVE under a new role name",
          [&]
          {
              setMode (2);
              recordLoaded (pad, "Pad" + dash + "MID");
              b.doSave (false);
          } },
    };
    // Each failure says what the system gave as its reason.
    const std::pair<WriteFault, const char*> faults[] = { { WriteFault::createTemporary, "the disk is full" },
                                                          { WriteFault::write, "the disk is full" },
                                                          { WriteFault::sync, "the disk reported an error" },
                                                          { WriteFault::sizeCheck, "the disk is full" },
                                                          { WriteFault::replace, "the disk reported an error" } };
    for (const auto& c : cases)
        for (const auto& [fault, reason] : faults)
        {
            c.start();
            const auto before = treeOf (root);
            const auto recordBefore = record();
            PresetStore::faultInjection::setWriteFault (fault);
            pressOk();
            PresetStore::faultInjection::setWriteFault (WriteFault::none);

            EXPECT_EQ (status(), "Could not write that file (" + juce::String (reason) + "). Nothing was changed.")
                << c.what << ", fault " << static_cast<int> (fault);
            EXPECT_EQ (treeOf (root), before) << c.what << ", fault " << static_cast<int> (fault);
            EXPECT_EQ (record().file, recordBefore.file) << c.what;
            EXPECT_TRUE (panel().isVisible()) << c.what;
        }
}

TEST_F (BrowserSavingTest, OkAfterTheHostForgotTheLoadedPresetClosesThePanel)
{
    const auto warm = preset ("Warm");
    auto& b = open();
    recordLoaded (warm, "Warm");
    b.doSave (false);

    ProcessorView (*processor).setLoadedPreset ({}); // a restored session without a preset
    const auto before = treeOf (root);
    pressOk();
    EXPECT_EQ (status(),
               "There is nothing loaded to overwrite any more (the host restored this session's state). Use SAVE AS.");
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (treeOf (root), before);
}

TEST_F (BrowserSavingTest, TheStartupDefaultKeepsItsTagsAndNoteAndNeverARole)
{
    auto& b = open();
    ProcessorSnapshot old;
    old.note = "My own start.";
    old.tags = { "init", "clean" };
    old.values[ParamIDs::bass] = -0.5f;
    const auto def = PresetStore::getDefaultPresetFile();
    ASSERT_TRUE (PresetStore::savePreset (def, old));
    ASSERT_TRUE (PresetStore::storeWindowWidth (1000));
    setModTime (def, KVBankBrowser::fileTimeMs (def) - 60000);
    recordLoaded (def, "Default");
    probe->setView (2);

    setMode (1);
    processor->isolEnabled = true;
    processor->parameters.getParameter (ParamIDs::bass)->setValueNotifyingHost (0.8f);
    b.saveStartupDefault();

    EXPECT_EQ (status(), "Saved as the startup default (in the bank root); every new insert of T46 starts here. Save "
                         "over it again to change it.");
    const auto stored = read (def);
    EXPECT_FALSE (stored.hasChannelMode);
    EXPECT_EQ (stored.values.count (ParamIDs::channelMode), 0u);
    EXPECT_FALSE (stored.isol);
    EXPECT_EQ (stored.note, "My own start.");
    EXPECT_EQ (stored.tags, juce::StringArray ({ "init", "clean" }));
    EXPECT_NEAR (stored.values.at (ParamIDs::bass), bassValue(), 0.01); // stored as the knob's text
    EXPECT_EQ (PresetStore::readDefaultUiWidth(), 1000);

    // The record follows the rewrite; the loaded name and the bar are left alone.
    EXPECT_EQ (record().modTime, KVBankBrowser::fileTimeMs (def));
    EXPECT_EQ (record().name, "Default");
    EXPECT_TRUE (loadedLog.isEmpty());

    EXPECT_EQ (probe->view(), 0);
    EXPECT_EQ (probe->currentFolder(), 0);
    EXPECT_EQ (probe->cats().getSelectedRow(), 2);
    EXPECT_EQ (probe->presets()[probe->files().getSelectedRow()], def);

    // A Default without a note gets the standard one.
    ProcessorSnapshot bare;
    ASSERT_TRUE (PresetStore::savePreset (def, bare));
    b.saveStartupDefault();
    EXPECT_EQ (read (def).note, "Loaded on every new instance of T46.");

    // A folder where the Default should be: nothing is written.
    ASSERT_TRUE (def.deleteFile());
    ASSERT_TRUE (def.createDirectory());
    const auto before = treeOf (root);
    b.saveStartupDefault();
    EXPECT_EQ (status(), "Could not write the startup default. Nothing was changed.");
    EXPECT_EQ (treeOf (root), before);
}

//==============================================================================
// A refusal of OK while the form is open: the form covers the browser's info strip, so the form
// itself must show it, whole and legible, at every window width.
struct RefusalCase
{
    int windowWidth;
    const char* name;   // typed into SAVE AS
    bool changedOnDisk; // SAVE over a preset changed since it was loaded
};

class SaveFormRefusals : public BrowserSavingTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P (SaveFormRefusals, AreShownWholeOnTheFormAtEveryWidth)
{
    const auto& c = GetParam();
    const float k = static_cast<float> (c.windowWidth) / 909.0f;
    editor.setSize (c.windowWidth, juce::roundToInt (495.0f * k));
    const auto loaded = preset ("Breathy Lead", "Breath.");
    auto& b = open();
    b.setBounds (juce::Rectangle<float> (8.0f, 32.0f, 720.0f, 368.0f)
                     .transformedBy (juce::AffineTransform::scale (k))
                     .toNearestInt());

    if (c.changedOnDisk)
    {
        b.selectPresetRow (loaded);
        b.loadPresetAt (probe->files().getSelectedRow(), false);
        loaded.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (5));
        b.doSave (false);
    }
    else
    {
        b.doSave (true);
        probe->savePanel().nameEditor.setText (c.name);
    }
    auto& panel = probe->savePanel();
    ASSERT_TRUE (panel.isVisible());
    probe->savePanel().okButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    ASSERT_TRUE (panel.isVisible()) << "refused, so the form stays";
    const auto message = probe->statusText();
    ASSERT_TRUE (message.isNotEmpty());

    juce::Component* note = nullptr;
    for (auto* child : panel.getChildren())
        if (child->getName() == "refusal")
            note = child;
    ASSERT_NE (note, nullptr);
    ASSERT_TRUE (note->isVisible());
    EXPECT_EQ (panel.getChildren().getLast(), note) << "drawn above the fields";
    EXPECT_TRUE (panel.getLocalBounds().contains (note->getBounds()));
    EXPECT_FALSE (note->getBounds().intersects (panel.nameEditor.getBounds())) << "the name stays in view";
    EXPECT_FALSE (note->getBounds().intersects (panel.okButton.getBounds()));

    // The whole message at a legible size fits the note, word-wrapped without an ellipsis.
    auto& refusal = panel.refusal;
    EXPECT_EQ (refusal.text, message);
    EXPECT_GE (refusal.font.getHeight(), KVBankBrowser::SavePanel::kMinRefusalTextPx);
    juce::AttributedString text;
    text.append (refusal.text, refusal.font);
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    const float pad = juce::jmax (3.0f, refusal.font.getHeight() / 2.0f);
    layout.createLayout (text, static_cast<float> (note->getWidth()) - 2.0f * pad);
    EXPECT_LE (layout.getHeight() + 2.0f * pad, static_cast<float> (note->getHeight()) + 0.5f) << message;

    // Typing again takes it away; the next refusal brings it back.
    panel.nameEditor.setText ("x", true);
    ASSERT_TRUE (testwait::deliverPosted()); // the field reports through the queue
    EXPECT_FALSE (note->isVisible());
}

INSTANTIATE_TEST_SUITE_P (Widths, SaveFormRefusals,
                          testing::Values (RefusalCase { 454, "", false }, RefusalCase { 909, "", false },
                                           RefusalCase { 1728, "", false }, RefusalCase { 454, "a/b", false },
                                           RefusalCase { 909, "a/b", false }, RefusalCase { 454, "", true },
                                           RefusalCase { 909, "", true }, RefusalCase { 1728, "", true }),
                          [] (const testing::TestParamInfo<RefusalCase>& p)
                          {
                              return std::to_string (p.param.windowWidth) +
                                     (p.param.changedOnDisk ? "_changed_on_disk" : "_name_") + std::to_string (p.index);
                          });
} // namespace
