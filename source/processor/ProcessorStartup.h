#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The steps a new processor takes once per process or once per instance before it is used.
namespace ProcessorStartup
{
// Moves "T46 Vuzuzazed_*.settings" files that older builds left in the product folder or the maker
// folder into the settings folder. A file whose name already exists there stays where it is, and a
// move that fails leaves the file in place. Reports nothing.
void migrateSettingsFiles (const juce::File& userAppDataFolder);

// Whether the globals settings file switches help texts on ("tooltip_on" equal to 1).
bool readHelpTextSwitch (const juce::PropertiesFile::Options& globalsOptions);

// What the first editor shows when the startup Default could not be written to the target.
juce::String startupDefaultFailureMessage (const juce::File& target);

// Stores the help-text switch as "tooltip_on" (1 or 0) in the globals settings file, keeping every
// other key; false when the file could not be written, or could not be read and was left alone,
// and then `whyNot` (when given) receives a sentence saying why.
bool storeHelpTextSwitch (const juce::PropertiesFile::Options& globalsOptions, bool on, juce::String* whyNot = nullptr);

inline const juce::String defaultPresetNote {
    "Loaded on every new instance of T46. Save over it to make your own starting point."
};
} // namespace ProcessorStartup
