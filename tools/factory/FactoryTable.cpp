/*
 * Turns the factory table's text into FactoryPreset records, and each record into a
 * ProcessorSnapshot ready to be saved. parse reads the text line by line: a folder line sets the
 * folder for the preset lines after it, and note, tags and sound lines fill the most recent
 * preset. It then refuses two presets that share a folder and name in any letter case.
 * makeSnapshot starts from every parameter's default and applies each sound setting through the
 * parameter's own text parser (readSetting). It then marks the name and description with the
 * channel mode and checks every text with validateTexts. keyTable is the one map from sound-line
 * keys to parameter IDs, shared by parse, keys() and makeSnapshot.
 */
#include "FactoryTable.h"

#include "presets/PresetStore.h"
#include "shared/SharedConstants.h"

namespace
{
// One sound-line key and the ParamIDs string it sets; makeSnapshot treats a null parameterId as
// the isol flag on the snapshot rather than a parameter value.
struct KeyInfo
{
    const char* key;
    const juce::String* parameterId; // null for ISOL
};

const std::vector<KeyInfo>& keyTable()
{
    // Built on the first call and kept; keys() reports the keys in this order in parse's error
    // message.
    static const std::vector<KeyInfo> table {
        { "circuit", &ParamIDs::circuit }, { "bass", &ParamIDs::bass },        { "treble", &ParamIDs::treble },
        { "shelf", &ParamIDs::shelf },     { "source", &ParamIDs::source },    { "input", &ParamIDs::inputDb },
        { "output", &ParamIDs::outputDb }, { "load", &ParamIDs::load },        { "amp", &ParamIDs::amp },
        { "match", &ParamIDs::match },     { "mode", &ParamIDs::channelMode }, { "isol", nullptr },
    };
    return table;
}

// Exact, case-sensitive match, so "Bass" is not a key; null for an unknown key. makeSnapshot uses
// the result without a null check, so its settings must have passed parse.
const KeyInfo* findKey (const juce::String& key)
{
    for (const auto& info : keyTable())
        if (key == info.key)
            return &info;
    return nullptr;
}

// Linear scan for a RangedAudioParameter whose paramID matches; null when none does, which
// makeSnapshot turns into an error for that setting.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

juce::String lineError (int line, const juce::String& what) { return "line " + juce::String (line) + ": " + what; }

// A setting's text as the parameter reads it, in real-world units. Switch and choice texts must be
// one of the texts the parameter shows, numbers must lie in the control's range: a typing error
// in the table must not quietly become some other sound.
bool readSetting (juce::RangedAudioParameter& parameter, const juce::String& text, float& value, juce::String& why)
{
    // The parameter's own text parser gives a normalised 0..1 value, which is then converted to
    // real-world units; a non-finite result is how an unparseable text shows.
    const float normalised = parameter.getValueForText (text);
    value = parameter.convertFrom0to1 (normalised);
    if (!std::isfinite (value))
    {
        why = "\"" + text + "\" is not a value of " + parameter.getName (64);
        return false;
    }

    // Float parameters take numeric text checked below; choice, switch and integer parameters must
    // instead round-trip through their shown text.
    const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (&parameter) != nullptr;
    if (!isFloat)
    {
        // Rejects text that parsed to a value whose shown text differs, ignoring case; a misspelt
        // choice therefore fails here instead of loading whatever value the parser picked.
        if (!parameter.getText (normalised, 1024).equalsIgnoreCase (text))
        {
            why = "\"" + text + "\" is not one of " + parameter.getName (64) + "'s texts";
            return false;
        }
        return true;
    }

    // A float text without a single digit is refused before any range test.
    if (!text.containsAnyOf ("0123456789"))
    {
        why = "\"" + text + "\" holds no number";
        return false;
    }
    // SOURCE's texts carry a multiplier and unit, as in "2.50k ohm", so they skip the digits-only
    // and range test; for them only the finite parse above applies.
    if (parameter.paramID != ParamIDs::source)
    {
        const auto& range = parameter.getNormalisableRange();
        const double number = text.getDoubleValue();
        // Against a range from 0 to 1, "0.3" passes, "1.5" fails on range.end and "0.3dB" fails on
        // its letters.
        if (!text.containsOnly ("0123456789.-+") || number < range.start || number > range.end)
        {
            why = "\"" + text + "\" is not a number from " + juce::String (range.start) + " to " +
                  juce::String (range.end);
            return false;
        }
    }
    return true;
}

// Runs the bank's own name, description and tag rules over what will be written. The emptiness
// test looks at the raw preset.note, but the sanitise and length tests look at snapshot.note,
// which already carries any mode sentence.
bool validateTexts (const FactoryPreset& preset, const ProcessorSnapshot& snapshot, juce::String& error)
{
    auto fail = [&] (const juce::String& what)
    {
        error = lineError (preset.line, what);
        return false;
    };

    // Each level of a nested folder such as "Guitars/Crunch" is validated on its own.
    for (const auto& folder : juce::StringArray::fromTokens (preset.folder, "/", ""))
        if (const auto why = PresetStore::validateName (folder); why.isNotEmpty())
            return fail ("folder \"" + folder + "\": " + why);
    if (const auto why = PresetStore::validateName (snapshot.name); why.isNotEmpty())
        return fail ("name \"" + snapshot.name + "\": " + why);
    if (preset.note.isEmpty())
        return fail ("every preset needs a description");
    if (PresetStore::sanitiseNote (snapshot.note) != snapshot.note)
        return fail ("the description holds characters the bank drops");
    if (const auto why = PresetStore::noteOverflowMessage (snapshot.note); why.isNotEmpty())
        return fail (why);
    if (preset.tags.isEmpty())
        return fail ("every preset needs tags");
    // The tags go through the list validator as one comma-joined string.
    if (const auto why = PresetStore::validateTagList (preset.tags.joinIntoString (", ")); why.isNotEmpty())
        return fail (why);
    return true;
}
} // namespace

namespace FactoryTable
{
const juce::StringArray& keys()
{
    // Built once from keyTable on first use.
    static const juce::StringArray names = []
    {
        juce::StringArray k;
        for (const auto& info : keyTable())
            k.add (info.key);
        return k;
    }();
    return names;
}

bool parse (const juce::String& text, std::vector<FactoryPreset>& presets, juce::String& error)
{
    // Cleared first; on a false return presets keeps the records read before the faulty line.
    presets.clear();
    juce::String folder;
    const auto lines = juce::StringArray::fromLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        // Messages count lines from 1.
        const int line = i + 1;
        const auto trimmed = lines[i].trim();
        // Blank lines and lines starting with '#' after trimming are skipped.
        if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
            continue;

        // The first word selects the line kind. With no space at all, rest is empty, so a bare
        // "preset" line gives an empty name that validateTexts refuses later.
        const auto word = trimmed.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = trimmed.fromFirstOccurrenceOf (" ", false, false).trim();
        // Taken before a preset line pushes its record, so note, tags and sound lines always go to
        // the last preset above them.
        auto* current = presets.empty() ? nullptr : &presets.back();

        if (word == "folder")
        {
            // The folder stays in force for every later preset until the next folder line.
            folder = rest;
        }
        else if (word == "preset")
        {
            if (folder.isEmpty())
            {
                error = lineError (line, "a preset before the first folder line");
                return false;
            }
            FactoryPreset preset;
            preset.line = line;
            preset.folder = folder;
            preset.name = rest;
            presets.push_back (preset);
        }
        else if (current == nullptr)
        {
            error = lineError (line, "\"" + word + "\" before the first preset line");
            return false;
        }
        else if (word == "note")
        {
            // A second note line replaces the first; tags behave the same way.
            current->note = rest;
        }
        else if (word == "tags")
        {
            current->tags = PresetStore::splitTags (rest);
        }
        else if (word == "sound")
        {
            // Settings are split on ';', e.g. "circuit 1957; bass 0.3" gives key "circuit" with
            // text "1957" and key "bass" with text "0.3". Several sound lines for one preset add
            // up.
            for (const auto& item : juce::StringArray::fromTokens (rest, ";", ""))
            {
                const auto setting = item.trim();
                const auto key = setting.upToFirstOccurrenceOf (" ", false, false);
                const auto value = setting.fromFirstOccurrenceOf (" ", false, false).trim();
                if (findKey (key) == nullptr || value.isEmpty())
                {
                    error = lineError (line, "\"" + setting + "\" is not one of: " + keys().joinIntoString (", ") +
                                                 " followed by a value");
                    return false;
                }
                // Duplicates are caught across every sound line of the same preset, not only
                // within one line.
                for (const auto& earlier : current->sound)
                    if (earlier.key == key)
                    {
                        error = lineError (line, "\"" + key + "\" is set twice");
                        return false;
                    }
                current->sound.push_back ({ key, value });
            }
        }
        else
        {
            error =
                lineError (line, "\"" + word + "\" is not a line this table knows (folder, preset, note, tags, sound)");
            return false;
        }
    }

    // Two presets may not land on one file, whatever the letter case (not every file system keeps
    // both).
    juce::StringArray seen;
    for (const auto& preset : presets)
    {
        // Compared in lower case, so "Bass/Sub" and "bass/SUB" collide; the check uses the table
        // name, before any role suffix.
        const auto key = (preset.folder + "/" + preset.name).toLowerCase();
        if (seen.contains (key))
        {
            error = lineError (preset.line, "\"" + preset.name + "\" is already in \"" + preset.folder + "\"");
            return false;
        }
        seen.add (key);
    }
    return true;
}

bool makeSnapshot (const FactoryPreset& preset, juce::AudioProcessor& processor, ProcessorSnapshot& snapshot,
                   juce::String& error)
{
    // Reset so nothing from an earlier call survives in the caller's snapshot.
    snapshot = {};
    // Every ranged parameter except Bypass gets its default in real-world units, so unlisted
    // controls are still written.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->paramID != ParamIDs::bypass)
                snapshot.values[ranged->paramID] = ranged->convertFrom0to1 (ranged->getDefaultValue());
    // A factory sound is heard as soon as it loads.
    snapshot.values[ParamIDs::inOut] = 1.0f;

    for (const auto& setting : preset.sound)
    {
        // Never null here, because parse accepted only table keys.
        const auto* info = findKey (setting.key);
        if (info->parameterId == nullptr)
        {
            // "on" and "off" in any case; anything else maps to -1 and is refused.
            const int flag = setting.text.equalsIgnoreCase ("on") ? 1 : setting.text.equalsIgnoreCase ("off") ? 0 : -1;
            if (flag < 0)
            {
                error = lineError (preset.line, "isol is on or off, not \"" + setting.text + "\"");
                return false;
            }
            snapshot.isol = flag == 1;
            continue;
        }

        auto* parameter = findParameter (processor, *info->parameterId);
        float value = 0.0f;
        juce::String why;
        if (parameter == nullptr || !readSetting (*parameter, setting.text, value, why))
        {
            error = lineError (preset.line, setting.key + ": " + why);
            return false;
        }
        // Overrides the default set above.
        snapshot.values[*info->parameterId] = value;
    }

    // The mode comes from the values map, whether defaulted or set; 0 is treated as STEREO, and a
    // component mode also sets hasChannelMode.
    const int mode = juce::roundToInt (snapshot.values[ParamIDs::channelMode]);
    snapshot.hasChannelMode = mode != 0;
    snapshot.channelMode = mode;
    if (snapshot.isol && mode == 0)
    {
        error = lineError (preset.line, "isol needs a channel mode other than STEREO");
        return false;
    }
    // Name and note get the mode's marks before validation, so the length and name rules count the
    // added text.
    snapshot.name = PresetStore::nameWithRole (preset.name, true, mode);
    snapshot.note = PresetStore::noteWithModePrefix (preset.note, true, mode);
    snapshot.tags = preset.tags;
    return validateTexts (preset, snapshot, error);
}

juce::String relativePath (const FactoryPreset& preset, const ProcessorSnapshot& snapshot)
{
    // The folder keeps its '/' separators, so nested folders become nested directories below the
    // output folder.
    return preset.folder + "/" + snapshot.name + Product::presetExtension;
}
} // namespace FactoryTable
