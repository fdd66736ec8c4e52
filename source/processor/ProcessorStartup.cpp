#include "ProcessorStartup.h"

#include "PluginProcessor.h"

#include "presets/PresetStore.h"
#include "shared/SettingsFile.h"

#include <ctime>
#include <mutex>

namespace ProcessorStartup
{
namespace
{
    const juce::String kHelpTextKey { "tooltip_on" };
} // namespace

void migrateSettingsFiles (const juce::File& userAppDataFolder)
{
    const auto makerFolder = userAppDataFolder.getChildFile (Product::manufacturer);
    const auto productFolder = makerFolder.getChildFile (Product::name);
    const auto settingsFolder = productFolder.getChildFile ("Settings");
    const auto pattern = Product::name + "_*.settings";

    for (const auto& folder : { productFolder, makerFolder })
    {
        if (folder == settingsFolder || !folder.isDirectory())
            continue;

        const auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
        if (files.isEmpty())
            continue;

        if (!settingsFolder.isDirectory() && !settingsFolder.createDirectory())
            continue;

        for (const auto& file : files)
        {
            const auto target = settingsFolder.getChildFile (file.getFileName());
            if (!target.exists())
                file.moveFileTo (target);
        }
    }
}

bool readHelpTextSwitch (const juce::PropertiesFile::Options& globalsOptions)
{
    const SettingsFile globals (globalsOptions.getDefaultFile());
    return globals.getIntValue (kHelpTextKey, 0) == 1;
}

juce::String startupDefaultFailureMessage (const juce::File& target)
{
    auto reason = PresetStore::checkWritableTarget (target);
    if (reason.isEmpty())
        reason = "the preset bank could not be written to. Check the folder exists and that you can write to it.";
    return "The startup Default could not be written: " + reason;
}

bool storeHelpTextSwitch (const juce::PropertiesFile::Options& globalsOptions, bool on, juce::String* whyNot)
{
    // Read afresh and written only over what was read, so the other instances' keys (the
    // favourites) are kept as they are on disk, even when one writes them at this very moment. A
    // file that could not be read is left as it is: writing it would replace every key it holds
    // (the favourites list among them) with this one.
    const juce::String value (on ? "1" : "0");
    const auto file = globalsOptions.getDefaultFile();
    int error = 0;
    juce::String whyUnreadable;
    const auto result = PresetStore::changeSettingsFile (
        file,
        [&value] (juce::PropertySet& values)
        {
            if (values.getValue (kHelpTextKey) == value)
                return false;
            values.setValue (kHelpTextKey, value);
            return true;
        },
        &error, &whyUnreadable);

    juce::String why;
    switch (result)
    {
    case PresetStore::SettingsChange::written:
    case PresetStore::SettingsChange::unchanged:
        return true;
    case PresetStore::SettingsChange::unreadable:
        why = whyUnreadable +
              " T46 never writes over a settings file it cannot read (it holds your favorites "
              "too): repair that file, or move it away, at \"" +
              file.getFullPathName() + "\".";
        break;
    case PresetStore::SettingsChange::busy:
    case PresetStore::SettingsChange::contended:
        why = "another instance of T46 was saving the settings file. Click again to store it.";
        break;
    case PresetStore::SettingsChange::beingWritten:
        why = "another program was writing the settings file at \"" + file.getFullPathName() +
              "\". Click again in a moment to store it.";
        break;
    case PresetStore::SettingsChange::tooLarge:
        why = "the settings file would grow larger than T46 reads.";
        break;
    case PresetStore::SettingsChange::failed:
        why = error != 0 ? "the settings file could not be written (" + PresetStore::describeSystemError (error) +
                               "), at \"" + file.getFullPathName() + "\"."
                         : "the settings file could not be written, at \"" + file.getFullPathName() + "\".";
        break;
    }
    if (whyNot != nullptr)
        *whyNot = why;
    return false;
}
} // namespace ProcessorStartup

void PluginProcessor::runProcessWideSettingsSteps()
{
    // Once per process, however many instances a host creates at the same moment: old settings
    // files move before anything reads one, and what killed saves of the settings left beside them
    // goes; then the help-text switch is read.
    static std::once_flag migrated, helpTextsRead;
    std::call_once (migrated,
                    []
                    {
                        ProcessorStartup::migrateSettingsFiles (
                            juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
                        PresetStore::removeStaleSettingsTemporaries (static_cast<juce::int64> (std::time (nullptr)));
                    });
    std::call_once (helpTextsRead,
                    [] { helpTextsOn = ProcessorStartup::readHelpTextSwitch (PresetStore::globalsSettingsOptions()); });
}

void PluginProcessor::writeStartupDefaultIfMissing()
{
    const auto file = PresetStore::getDefaultPresetFile();
    if (file.existsAsFile())
        return;

    auto snapshot = makeSnapshot ("Default", ProcessorStartup::defaultPresetNote, true);
    for (auto& [id, value] : snapshot.values)
        if (auto* parameter = parameters.getParameter (id))
            value = parameter->convertFrom0to1 (parameter->getValue());

    // Another instance starting at the same moment may write it first: its Default stays. Anything
    // else in the way (a folder, a broken link) is left as it is and explained.
    const auto created = PresetStore::createPreset (file, snapshot, PresetStore::parameterLookupFor (*this));
    if (created == PresetStore::CreateResult::failed ||
        (created == PresetStore::CreateResult::taken && !file.existsAsFile()))
    {
        const juce::ScopedLock sl (stateLock);
        startupMessage = ProcessorStartup::startupDefaultFailureMessage (file);
    }
}
