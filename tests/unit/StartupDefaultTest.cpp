/*
 * Checks the startup Default preset that each new processor writes or applies, and the settings
 * steps that run once per process. Tests prepare the real preset bank's Default file through
 * resetStartupDefault, writeDefault and PresetStore, then construct a PluginProcessor, which
 * applies the Default during construction. BankRestorer deletes the Default when its scope ends,
 * so the next test starts from an empty bank. The settings tests point migrateSettingsFiles and
 * the help-text switch at temporary folders. The exception is the last test, which edits the real
 * globals file to show the switch is read only once per process.
 */
#include "StateTestSupport.h"

#include "processor/ProcessorStartup.h"
#include "support/TempDir.h"

using namespace statetest;

namespace
{
// Restores an empty, writable bank whatever a test did to it.
struct BankRestorer
{
    // This runs even when an ASSERT ends a test early, so a custom Default never carries over into
    // the next test.
    ~BankRestorer() { resetStartupDefault(); }
};

ProcessorSnapshot readDefault()
{
    ProcessorSnapshot s;
    // EXPECT rather than ASSERT, because googletest's ASSERT cannot be used in a function that
    // returns a value; on failure the test is marked and s is returned as loadPreset left it.
    EXPECT_TRUE (PresetStore::loadPreset (PresetStore::getDefaultPresetFile(), s));
    return s;
}

void writeDefault (const std::map<juce::String, float>& values, bool isol)
{
    // Clearing first also removes a folder standing at the Default's path, which would otherwise
    // block the save.
    resetStartupDefault();
    ProcessorSnapshot s;
    s.name = "Default";
    s.values = values;
    s.isol = isol;
    // An ASSERT here ends only writeDefault, not the calling test.
    ASSERT_TRUE (PresetStore::savePreset (PresetStore::getDefaultPresetFile(), s));
}

juce::String loadedNameOf (PluginProcessor& p)
{
    // The record fields are read under stateLock, the same lock the tests take for every other
    // record field.
    const juce::ScopedLock sl (p.stateLock);
    return p.loadedName;
}
} // namespace

TEST (StartupDefault, EmptyBankGetsNeutralDefaultWrittenAndApplied)
{
    BankRestorer restore;
    // An empty bank: constructing the processor must write a neutral Default and then apply it.
    resetStartupDefault();
    PluginProcessor p;

    ASSERT_TRUE (PresetStore::getDefaultPresetFile().existsAsFile());
    // The written Default is mode-neutral: no mode, no isol, no Bypass or mode entry, and every
    // other parameter at its default.
    const auto stored = readDefault();
    EXPECT_EQ (stored.note, ProcessorStartup::defaultPresetNote);
    EXPECT_FALSE (stored.hasChannelMode);
    EXPECT_FALSE (stored.isol);
    EXPECT_EQ (stored.values.count (ParamIDs::bypass), 0u);
    EXPECT_EQ (stored.values.count (ParamIDs::channelMode), 0u);
    for (const auto& id : p.parameterIds)
    {
        if (id == ParamIDs::bypass || id == ParamIDs::channelMode)
            continue;
        EXPECT_FLOAT_EQ (stored.values.at (id), expectedDefault (id)) << id;
    }

    // The applied Default becomes the loaded name and seeds the A/B slots.
    EXPECT_EQ (loadedNameOf (p), "Default");
    EXPECT_EQ (p.abSlots.slotNames[0], "Default");
    EXPECT_TRUE (p.abSlots.slotValid[1]);
    const juce::ScopedLock sl (p.stateLock);
    // No message is left when the write succeeded.
    EXPECT_TRUE (p.startupMessage.isEmpty());
    EXPECT_EQ (p.loadedFile, juce::File()); // the record names no file until the browser sets one
}

TEST (StartupDefault, StoredSoundIsAppliedInStereoKeepingInOut)
{
    BankRestorer restore;
    // The stored Default lists mode 2, In/Out off, Bypass on and isol on. The expectations below
    // show that only the sound is applied: the mode stays stereo, In/Out stays on and isol stays
    // off.
    writeDefault ({ { ParamIDs::bass, 0.5f },
                    { ParamIDs::load, 2.0f },
                    { ParamIDs::channelMode, 2.0f },
                    { ParamIDs::inOut, 0.0f },
                    { ParamIDs::bypass, 1.0f } },
                  true);
    PluginProcessor p;

    for (const auto& id : p.parameterIds)
    {
        float want = expectedDefault (id);
        if (id == ParamIDs::bass)
            want = 0.5f;
        if (id == ParamIDs::load)
            want = 2.0f;
        EXPECT_FLOAT_EQ (real (p, id), want) << id;
    }
    EXPECT_FALSE (p.isolEnabled.load());
    EXPECT_EQ (loadedNameOf (p), "Default");
    EXPECT_EQ (p.abSlots.slotNames[1], "Default");

    // Construction already applied the Default, so this call must do nothing. After Bass is moved,
    // the second call must not restore 0.5 either.
    p.applyStartupDefault(); // at most once per instance
    setReal (p, ParamIDs::bass, 0.1f);
    p.applyStartupDefault();
    EXPECT_FLOAT_EQ (real (p, ParamIDs::bass), 0.1f);
}

TEST (StartupDefault, DefaultWithOnlyModeAndInOutStillApplies)
{
    BankRestorer restore;
    // Only the mode and In/Out are listed, and both are ignored at startup. The Default still
    // counts as applied, so it sets the name and a valid slot.
    writeDefault ({ { ParamIDs::channelMode, 3.0f }, { ParamIDs::inOut, 0.0f } }, false);
    PluginProcessor p;
    EXPECT_FLOAT_EQ (real (p, ParamIDs::channelMode), 0.0f);
    EXPECT_FLOAT_EQ (real (p, ParamIDs::inOut), 1.0f);
    EXPECT_EQ (loadedNameOf (p), "Default");
    EXPECT_TRUE (p.abSlots.slotValid[0]);
}

TEST (StartupDefault, DefaultWithoutSoundAppliesNothing)
{
    BankRestorer restore;
    resetStartupDefault();
    // A Default that holds a window width but no sound.
    ASSERT_TRUE (PresetStore::storeWindowWidth (800)); // a width-only Default
    PluginProcessor p;
    EXPECT_TRUE (loadedNameOf (p).isEmpty());
    EXPECT_FALSE (p.abSlots.slotValid[0]);
    // The slots keep their initial name when nothing was applied.
    EXPECT_EQ (p.abSlots.slotNames[0], "INIT");
    // Nothing seeded the slots, so the first switch clones.
    EXPECT_EQ (p.abSlots.switchTo (1), ABSlotStore::kClonedIntoEmpty);
}

TEST (StartupDefault, UnwritableDefaultLeavesDefaultsAndAMessage)
{
    BankRestorer restore;
    const auto root = PresetStore::getBankRoot();
    // Every failure message begins with this prefix, followed by a reason specific to what blocked
    // the write.
    const auto expectedPrefix = juce::String ("The startup Default could not be written: ");

    {
        // A folder where the Default belongs.
        resetStartupDefault();
        // A directory at the Default's path makes the write fail with the folder-specific reason.
        // The processor keeps every default and records no loaded name.
        ASSERT_TRUE (PresetStore::getDefaultPresetFile().createDirectory());
        PluginProcessor p;
        const juce::ScopedLock sl (p.stateLock);
        EXPECT_EQ (p.startupMessage, expectedPrefix +
                                         "\"Default.T46Preset\" is a folder on disk, not a preset. Move it or "
                                         "remove it, then try again.");
        EXPECT_TRUE (p.loadedName.isEmpty());
        for (const auto& id : p.parameterIds)
            EXPECT_FLOAT_EQ (real (p, id), expectedDefault (id)) << id;
        // Removed so the bank is writable again for the next block.
        PresetStore::getDefaultPresetFile().deleteRecursively();
    }
    {
        // No bank folder can be made: a plain file stands where it belongs.
        const auto aside = root.getSiblingFile ("Presets-aside");
        // The real bank is moved aside and a plain file takes its path, so no bank folder can be
        // made; both are put back below.
        ASSERT_TRUE (root.moveFileTo (aside));
        ASSERT_TRUE (root.replaceWithText ("in the way"));
        {
            PluginProcessor p;
            const juce::ScopedLock sl (p.stateLock);
            EXPECT_EQ (p.startupMessage, expectedPrefix +
                                             "the preset bank could not be written to. Check the folder exists "
                                             "and that you can write to it.");
        }
        ASSERT_TRUE (root.deleteFile());
        ASSERT_TRUE (aside.moveFileTo (root));
    }
}

//==============================================================================
// Once-per-process settings steps

TEST (SettingsMigration, MovesOldFilesWithoutReplacing)
{
    TempDir appData;
    const auto maker = appData / "Korvane";
    const auto product = maker.getChildFile ("T46 Vuzuzazed");
    const auto settings = product.getChildFile ("Settings");
    ASSERT_TRUE (settings.createDirectory());

    // A Globals file already sits in Settings, so migration must leave both copies as they are.
    product.getChildFile ("T46 Vuzuzazed_Globals.settings").replaceWithText ("old globals");
    settings.getChildFile ("T46 Vuzuzazed_Globals.settings").replaceWithText ("current globals");
    product.getChildFile ("T46 Vuzuzazed_Window.settings").replaceWithText ("window");
    maker.getChildFile ("T46 Vuzuzazed_Scope.settings").replaceWithText ("scope");
    maker.getChildFile ("Other_Globals.settings").replaceWithText ("not ours");
    product.getChildFile ("T46 Vuzuzazed_Globals.txt").replaceWithText ("not a settings file");

    // Files move into Settings unless one of that name is already there. Other products' files and
    // files without the .settings extension stay where they are.
    ProcessorStartup::migrateSettingsFiles (appData.path());

    EXPECT_EQ (settings.getChildFile ("T46 Vuzuzazed_Globals.settings").loadFileAsString(), "current globals");
    EXPECT_EQ (product.getChildFile ("T46 Vuzuzazed_Globals.settings").loadFileAsString(), "old globals");
    EXPECT_EQ (settings.getChildFile ("T46 Vuzuzazed_Window.settings").loadFileAsString(), "window");
    EXPECT_FALSE (product.getChildFile ("T46 Vuzuzazed_Window.settings").exists());
    // A file from the maker folder is moved into the product's Settings folder too.
    EXPECT_EQ (settings.getChildFile ("T46 Vuzuzazed_Scope.settings").loadFileAsString(), "scope");
    EXPECT_TRUE (maker.getChildFile ("Other_Globals.settings").existsAsFile());
    EXPECT_TRUE (product.getChildFile ("T46 Vuzuzazed_Globals.txt").existsAsFile());
}

TEST (SettingsMigration, CreatesSettingsFolderOnlyWhenSomethingMoves)
{
    TempDir appData;
    const auto product = appData / "Korvane/T46 Vuzuzazed";
    ASSERT_TRUE (product.createDirectory());
    // Nothing needs moving, so no Settings folder is created.
    ProcessorStartup::migrateSettingsFiles (appData.path());
    EXPECT_FALSE (product.getChildFile ("Settings").exists());

    product.getChildFile ("T46 Vuzuzazed_Globals.settings").replaceWithText ("g");
    // Once a file needs moving, the folder is made and the file lands in it.
    ProcessorStartup::migrateSettingsFiles (appData.path());
    EXPECT_TRUE (product.getChildFile ("Settings/T46 Vuzuzazed_Globals.settings").existsAsFile());
}

TEST (HelpTextSwitch, OnOnlyForExactlyOne)
{
    TempDir folder;
    auto options = PresetStore::globalsSettingsOptions();
    options.folderName = folder.path().getFullPathName();
    // With no file, the switch reads as off.
    EXPECT_FALSE (ProcessorStartup::readHelpTextSwitch (options)); // no file

    // Only the exact value "1" counts as on; "0", "2" and "yes" all read as off.
    const std::pair<const char*, bool> cases[] = { { "1", true }, { "0", false }, { "2", false }, { "yes", false } };
    for (const auto& [value, expected] : cases)
    {
        {
            // Scoped so the file is saved and released before the switch is read.
            juce::PropertiesFile file (options);
            file.setValue ("tooltip_on", value);
            ASSERT_TRUE (file.save());
        }
        EXPECT_EQ (ProcessorStartup::readHelpTextSwitch (options), expected) << value;
    }
}

TEST (HelpTextSwitch, StoredBesideTheOtherKeysAndNeverOverAFileThatCannotBeRead)
{
    TempDir folder;
    auto options = PresetStore::globalsSettingsOptions();
    options.folderName = folder.path().getFullPathName();
    const auto file = options.getDefaultFile();

    // Written as 1 and 0, read back as the switch, and the favourites stay.
    {
        juce::PropertiesFile globals (options);
        globals.setValue ("favourites", "Bass/Warm.T46Preset");
        ASSERT_TRUE (globals.save());
    }
    for (const bool on : { true, false })
    {
        // Storing writes 1 or 0 and keeps the other keys, such as the favourites.
        EXPECT_TRUE (ProcessorStartup::storeHelpTextSwitch (options, on));
        EXPECT_EQ (ProcessorStartup::readHelpTextSwitch (options), on);
        const juce::PropertiesFile globals (options);
        EXPECT_EQ (globals.getValue ("tooltip_on"), on ? "1" : "0");
        EXPECT_EQ (globals.getValue ("favourites"), "Bass/Warm.T46Preset");
    }

    // A damaged file keeps its bytes: the user's list may still be recovered from it.
    const juce::String damaged = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"favourites\" val=\"A";
    // The text stops inside an attribute, so it cannot be parsed.
    ASSERT_TRUE (file.replaceWithText (damaged));
    EXPECT_FALSE (ProcessorStartup::storeHelpTextSwitch (options, true));
    EXPECT_EQ (file.loadFileAsString(), damaged);
}

TEST (HelpTextSwitch, ReadOncePerProcess)
{
    {
        PluginProcessor first;
    } // whichever instance came first has read it by now
    // The shared flag as the process first read it.
    const bool before = PluginProcessor::helpTextsOn.load();

    juce::PropertiesFile globals (PresetStore::globalsSettingsOptions());
    // The stored switch is flipped; a second processor must not pick up the new value.
    globals.setValue ("tooltip_on", before ? 0 : 1);
    ASSERT_TRUE (globals.save());
    const auto product = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Korvane/T46 Vuzuzazed");
    // A settings file that migration would move if it ran again; it must stay where it is, showing
    // migration also runs only once.
    const auto stray = product.getChildFile ("T46 Vuzuzazed_Late.settings");
    ASSERT_TRUE (stray.replaceWithText ("late"));

    PluginProcessor second;
    EXPECT_EQ (PluginProcessor::helpTextsOn.load(), before);
    EXPECT_TRUE (stray.existsAsFile());
    // The real settings folder and globals file are put back as they were.
    stray.deleteFile();
    globals.removeValue ("tooltip_on");
    globals.save();
}
