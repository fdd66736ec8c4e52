// Fuzzes the globals settings file reader: the bytes become the settings file, from which the
// favourites and the help-text switch are read. A file that reads is written back and must read
// back with the same keys and values.

#include "FuzzSupport.h"

#include "presets/PresetStore.h"
#include "processor/ProcessorStartup.h"
#include "shared/SettingsFile.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::isolateHomeAndStartFramework();
    PresetStore::getBankRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = PresetStore::getGlobalsSettingsFile();
    fuzz::writeInput (file, data, size);

    juce::ignoreUnused (PresetStore::loadFavourites(),
                        ProcessorStartup::readHelpTextSwitch (PresetStore::globalsSettingsOptions()));
    for (const auto& f : PresetStore::getFavouriteFiles())
        if (!PresetStore::isInsideBank (f))
            fuzz::broken ("a favourite names a file inside the bank");

    SettingsFile settings (file);
    if (settings.getLoadMessage().isNotEmpty())
    {
        if (settings.getAllProperties().size() != 0)
            fuzz::broken ("a refused settings file has no values");
        return 0;
    }

    const auto copy = fuzz::scratchFile ("Copy.settings");
    copy.deleteFile();
    {
        SettingsFile written (copy);
        written.getAllProperties() = settings.getAllProperties();
        if (!written.save())
            fuzz::broken ("a settings file that was read can be written");
    }
    SettingsFile again (copy);
    if (again.getLoadMessage().isNotEmpty() || again.getAllProperties() != settings.getAllProperties())
        fuzz::broken ("a written settings file reads back the same");
    return 0;
}
