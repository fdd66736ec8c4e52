// TEMPORARY: minimal forms of the preset-store functions the processor's state code calls, so
// that branch builds and tests before the real store lands. Deleted when the store is merged.

#include "PresetStore.h"

#include <climits>

namespace PresetStore
{
// Returns a lookup that finds a ranged parameter by ID with a linear scan, or nullptr when none
// matches. The lambda holds a reference, so the processor must outlive it.
ParameterLookup parameterLookupFor (const juce::AudioProcessor& processor)
{
    return [&processor] (const juce::String& id) -> const juce::RangedAudioParameter*
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p))
                if (ranged->getParameterID() == id)
                    return ranged;
        return nullptr;
    };
}

juce::File computeBankRoot()
{
    // The folder named by XDG_DATA_HOME, or the default when it is unset, with the vendor, product
    // and Presets folders below it.
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", "~/.local/share"))
        .getChildFile ("Korvane")
        .getChildFile ("T46 Vuzuzazed")
        .getChildFile ("Presets");
}

juce::File getBankRoot()
{
    // Worked out and created once per process, on first use. Later calls return the same path even
    // if the folder has since gone.
    static const juce::File root = []
    {
        auto r = computeBankRoot();
        r.createDirectory();
        return r;
    }();
    return root;
}

juce::File getDefaultPresetFile() { return getBankRoot().getChildFile ("Default.T46Preset"); }

// An empty result lets the save go ahead. A file that does not exist yet passes, since only an
// existing file is checked for write access.
juce::String checkWritableTarget (const juce::File& file)
{
    if (file.isDirectory())
        return "\"" + file.getFileName() +
               "\" is a folder on disk, not a preset. Move it or remove it, then try again.";
    if (file.exists() && !file.hasWriteAccess())
        return "\"" + file.getFileNameWithoutExtension() + "\" is locked (read-only). Unlock it, then save again.";
    return {};
}

int xmlNestingDepth (const void* bytes, int numBytes)
{
    auto* b = static_cast<const char*> (bytes);
    int depth = 0, maxDepth = 0;
    // Each '<' followed by a letter opens a level, and each '</' or '/>' closes one; the deepest
    // level is kept. For '<a><b/></a>' the depth goes 1, 2, 1, 0, giving 2. Forms such as '<?' are
    // not counted.
    for (int i = 1; i < numBytes; ++i)
    {
        const char prev = b[i - 1], cur = b[i];
        if (prev == '<' && cur == '/')
            --depth;
        else if (prev == '<' && juce::CharacterFunctions::isLetter (cur))
            maxDepth = juce::jmax (maxDepth, ++depth);
        else if (prev == '/' && cur == '>')
            --depth;
    }
    return maxDepth;
}

juce::String mapLegacyParamId (const juce::String& id)
{
    static const std::map<juce::String, juce::String> table{
        {"bass", "kv_t46_bass_s"},     {"treble", "kv_t46_treble_s"},   {"ztap", "kv_t46_ztap_s"},
        {"source", "kv_t46_source_s"}, {"input", "kv_t46_input_s"},     {"output", "kv_t46_output_s"},
        {"load", "kv_t46_load_s"},     {"version", "kv_t46_version_s"}, {"chanmode", "kv_t46_chanmode_s"},
        {"inout", "kv_t46_inout_b"},   {"match", "kv_t46_match_b"}};
    auto it = table.find (id);
    // IDs not in the table, current ones included, pass through unchanged: 'bass' becomes
    // 'kv_t46_bass_s', which then stays as it is.
    return it != table.end() ? it->second : id;
}

juce::String sanitiseNote (const juce::String& text)
{
    juce::String out;
    // Drops every control character and DEL, tabs and line breaks included, then trims, so
    // 'a\tb\n' becomes 'ab'.
    for (auto c : text)
        if (c >= 0x20 && c != 0x7f)
            out += juce::String::charToString (c);
    return out.trim();
}

juce::String nameWithRole (const juce::String& name, bool addRole, int mode)
{
    auto base = name.trim();
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    // Each role word is checked once, in this order, so the old role is removed before a new one
    // is added and applying this again gives the same name.
    for (auto* word : {"MID", "SIDE", "L", "R"})
        if (base.endsWith (dash + word))
            base = base.dropLastCharacters (dash.length() + (int)strlen (word)).trim();
    // Modes outside 1 to 4, or an empty name, leave the name without a role.
    if (addRole && mode >= 1 && mode <= 4 && base.isNotEmpty())
        base += dash + Product::channelModeNames[mode];
    return base;
}

juce::String noteWithModePrefix (const juce::String& note, bool addSentence, int mode)
{
    auto n = note.trim();
    // Strips any leading 'Saved in ... mode.' sentence, checking each mode once, so a note saved
    // again does not gather repeated sentences.
    for (int m = 1; m <= 4; ++m)
    {
        const auto sentence = "Saved in " + Product::channelModeNames[m] + " mode.";
        if (n.startsWith (sentence))
            n = n.substring (sentence.length()).trim();
    }
    if (addSentence && mode >= 1 && mode <= 4)
    {
        const auto sentence = "Saved in " + Product::channelModeNames[mode] + " mode.";
        n = n.isEmpty() ? sentence : sentence + " " + n;
    }
    return n;
}

bool isInsideBank (const juce::File& file) { return file != juce::File() && file.isAChildOf (getBankRoot()); }

juce::String favouriteKeyFor (const juce::File& file)
{
    if (!isInsideBank (file))
        return {};
    auto rel = file.getRelativePathFrom (getBankRoot());
    // The key is the path relative to the bank root. A file outside the bank, or a path holding
    // backslashes, gets an empty key.
    if (rel.startsWith ("..") || rel.containsChar ('\\'))
        return {};
    return rel;
}

juce::File resolveInBank (const juce::String& relativePath)
{
    // An empty path, an absolute or home-relative path, an empty, '.' or '..' part, a control
    // character or a backslash each give an empty File.
    if (relativePath.isEmpty() || relativePath.startsWithChar ('/') || relativePath.startsWithChar ('~'))
        return {};
    for (auto& part : juce::StringArray::fromTokens (relativePath, "/", ""))
        if (part.isEmpty() || part == "." || part == "..")
            return {};
    for (auto c : relativePath)
        if (c < 0x20 || c == '\\')
            return {};
    auto f = getBankRoot().getChildFile (relativePath);
    return f.isAChildOf (getBankRoot()) ? f : juce::File();
}

juce::PropertiesFile::Options globalsSettingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "T46 Vuzuzazed_Globals";
    o.filenameSuffix = "settings";
    o.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                       .getChildFile ("Korvane/T46 Vuzuzazed/Settings")
                       .getFullPathName();
    o.millisecondsBeforeSaving = 200;
    return o;
}

juce::File fileForFavouriteKey (const juce::String& key) { return resolveInBank (key); }

bool loadPreset (const juce::File& file, ProcessorSnapshot& snapshot)
{
    juce::MemoryBlock data;
    // Returns false without touching the snapshot when the file is missing or unreadable, is not
    // binary-stored XML, or has a root tag other than T46.
    if (!file.existsAsFile() || !file.loadFileAsData (data))
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int)data.getSize());
    if (xml == nullptr || xml->getTagName() != "T46")
        return false;
    ProcessorSnapshot s;
    // The name comes from the file name, not from the stored t46_presetname entry, so a renamed
    // file shows its new name.
    s.name = file.getFileNameWithoutExtension();
    for (auto* e : xml->getChildIterator())
    {
        if (e->getTagName().equalsIgnoreCase ("PARAM") && e->hasAttribute ("value"))
        {
            const auto v = e->getDoubleAttribute ("value");
            // Non-finite values are skipped, and old IDs are mapped to current ones before being
            // stored.
            if (std::isfinite (v))
                s.values[mapLegacyParamId (e->getStringAttribute ("id"))] = (float)v;
        }
        else if (e->getTagName().equalsIgnoreCase ("EXTRA"))
        {
            if (e->getStringAttribute ("id") == "t46_presetnote")
                s.note = e->getStringAttribute ("value");
            else if (e->getStringAttribute ("id") == "t46_presetisol")
                s.isol = e->getStringAttribute ("value").trim() == "1";
        }
    }
    auto cm = s.values.find (ParamIDs::channelMode);
    // The mode is rounded by adding 0.5 and truncating: 2.4 gives 2 and 2.6 gives 3, while 4.5
    // gives 5, which is out of range, so no mode is set.
    if (cm != s.values.end() && (int)(cm->second + 0.5f) >= 1 && (int)(cm->second + 0.5f) <= 4)
    {
        s.hasChannelMode = true;
        s.channelMode = (int)(cm->second + 0.5f);
    }
    // The snapshot is assigned only here, so a failed load leaves the caller's snapshot as it was.
    snapshot = s;
    return true;
}

bool savePreset (const juce::File& file, const ProcessorSnapshot& snapshot, const ParameterLookup&)
{
    // A folder or a read-only file at the target refuses the save before anything is built.
    if (checkWritableTarget (file).isNotEmpty())
        return false;
    juce::XmlElement root ("T46");
    root.setAttribute ("fmt", 1);
    for (auto& [id, v] : snapshot.values)
    {
        auto* p = root.createNewChildElement ("PARAM");
        p->setAttribute ("id", id);
        p->setAttribute ("value", (double)v);
    }
    auto extra = [&root] (const juce::String& id, const juce::String& value)
    {
        auto* e = root.createNewChildElement ("EXTRA");
        e->setAttribute ("id", id);
        e->setAttribute ("value", value);
    };
    extra ("t46_presetname", snapshot.name);
    extra ("t46_presetnote", snapshot.note);
    // Tags are written joined with ', ', but loading reads back only the note and the isol flag
    // from the extras.
    extra ("t46_presettags", snapshot.tags.joinIntoString (", "));
    extra ("t46_presetisol", snapshot.isol ? "1" : "0");
    if (!file.getParentDirectory().createDirectory())
        return false;
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (root, data);
    return file.replaceWithData (data.getData(), data.getSize());
}
} // namespace PresetStore
