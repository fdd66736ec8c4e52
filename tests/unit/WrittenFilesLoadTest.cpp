// Files the plug-in wrote (tests/fixtures/written, made by tools/FixtureWriter.cpp) load exactly as
// they always did: each reader's result is compared with what it gave for the same file when the
// file was written, kept beside it as "<file>.loaded".
//
// With T46_RECORD_LOADED=1 in the environment the test writes those records instead of comparing;
// do that only together with new fixtures from the writer.

#include "PresetTestSupport.h"
#include "StateTestSupport.h"

#include "processor/MidiMap.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorStartup.h"

#include <cstdlib>

using namespace presettest;

namespace
{
juce::File writtenFolder (const juce::String& kind)
{
    return juce::File (T46_FIXTURES_DIR).getChildFile ("written").getChildFile (kind);
}

bool recording() { return std::getenv ("T46_RECORD_LOADED") != nullptr; }

juce::String number (float v) { return juce::String (static_cast<double> (v), 9); }

// One value per line; line breaks inside a value are shown escaped so a record stays one line each.
juce::String line (const juce::String& key, const juce::String& value)
{
    return key + "=" + value.replace ("\\", "\\\\").replace ("\r", "\\r").replace ("\n", "\\n") + "\n";
}

juce::String describePreset (const juce::File& file)
{
    ProcessorSnapshot s;
    if (!PresetStore::loadPreset (file, s))
        return "refused\n";
    juce::String out;
    out << line ("name", s.name) << line ("note", s.note) << line ("tags", s.tags.joinIntoString ("|"))
        << line ("fmt", juce::String (s.fmt))
        << line ("channelMode", s.hasChannelMode ? juce::String (s.channelMode) : "none")
        << line ("isol", s.isol ? "1" : "0");
    for (const auto& [id, value] : s.values)
        out << line ("value " + id, number (value));
    return out;
}

juce::String describeState (const juce::File& file)
{
    juce::MemoryBlock blob;
    if (!file.loadFileAsData (blob))
        return "unreadable\n";

    auto p = statetest::makePreparedProcessor();
    p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    juce::String out;
    for (const auto& id : p->parameterIds)
        out << line ("value " + id, number (statetest::real (*p, id)));
    out << line ("isol", p->isolEnabled.load() ? "1" : "0");
    const juce::ScopedLock sl (p->stateLock);
    out << line ("loadedName", p->loadedName) << line ("loadedKey", PresetStore::favouriteKeyFor (p->loadedFile))
        << line ("loadedModTime", juce::String (p->loadedModTime))
        << line ("missingKey", PresetStore::favouriteKeyFor (p->missingFile))
        << line ("tree", p->parameters.state.toXmlString (juce::XmlElement::TextFormat().singleLine()));
    return out;
}

juce::String describeMidiMap (const juce::File& file)
{
    auto p = std::make_unique<PluginProcessor>();
    p->midiMap.clearAll();
    if (!p->midiMap.loadFromFile (file))
        return "refused\n";
    juce::String out;
    for (const auto& m : p->midiMap.getMappings())
        out << line ("cc " + juce::String (m.controller), m.parameterId);
    return out;
}

juce::String describeSettings (const juce::File& file)
{
    // The favourites and the help-text switch, read the way the plug-in reads them.
    const auto target = PresetStore::getGlobalsSettingsFile();
    target.getParentDirectory().createDirectory();
    if (!file.copyFileTo (target))
        return "unreadable\n";

    juce::String out;
    out << line ("favourites", PresetStore::loadFavourites().joinIntoString ("|"));
    out << line ("tooltip_on",
                 ProcessorStartup::readHelpTextSwitch (PresetStore::globalsSettingsOptions()) ? "1" : "0");
    target.deleteFile();
    return out;
}

class WrittenFiles : public BankTest
{
protected:
    void check (const juce::String& kind, const juce::String& pattern, juce::String (*describe) (const juce::File&))
    {
        const auto files = writtenFolder (kind).findChildFiles (juce::File::findFiles, false, pattern);
        ASSERT_FALSE (files.isEmpty()) << kind;
        for (const auto& file : files)
        {
            const auto record = file.withFileExtension (file.getFileExtension() + ".loaded");
            const auto now = describe (file);
            if (recording())
            {
                ASSERT_TRUE (record.replaceWithText (now, false, false, "\n"));
                continue;
            }
            EXPECT_EQ (now, record.loadFileAsString()) << file.getFullPathName();
        }
    }
};
} // namespace

TEST_F (WrittenFiles, PresetsLoadAsTheyDidWhenWritten) { check ("preset", "*.T46Preset", describePreset); }

TEST_F (WrittenFiles, StatesLoadAsTheyDidWhenWritten)
{
    // The loaded preset one of the states names, at the same place in this bank.
    const auto preset = inBank (juce::String::fromUTF8 ("Caf\xc3\xa9 & Co/<Crunch>.T46Preset"));
    preset.getParentDirectory().createDirectory();
    ASSERT_TRUE (preset.replaceWithText ("preset"));
    check ("state", "*.state", describeState);
}

TEST_F (WrittenFiles, MidiMapsLoadAsTheyDidWhenWritten) { check ("midimap", "*.t46midi", describeMidiMap); }

TEST_F (WrittenFiles, SettingsLoadAsTheyDidWhenWritten) { check ("settings", "*.settings", describeSettings); }
