/*
 * Reads preset files into a ProcessorSnapshot and writes snapshots back as preset XML, plus
 * helpers that format numbers and edit extra entries in place. Loading refuses absent files,
 * parses plain or binary-wrapped XML under the size and depth limits from presetXmlLimits, maps
 * legacy parameter ids, and reads the note, tags, isol flag and channel mode. Every writer builds
 * its document with presetXml or edits a parsed one. It then writes atomically, as a new file, or
 * through replaceXmlIfUnchanged. The identity-checked paths read the bytes together with their
 * FileIdentity and replace only a file that still matches it; storeWindowWidthInDefault retries
 * that cycle up to kRewriteAttempts times.
 */
#include "presets/PresetStoreInternal.h"

#include "shared/GuardedFile.h"
#include "shared/SafeXml.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale.h>
#include <map>
#include <sstream>

namespace PresetStore
{
namespace
{
    // Ids of the extra elements; the reader compares them exactly, case included. The name is
    // written, but loading takes the name from the file name instead.
    const juce::String kNoteId { "t46_presetnote" };
    const juce::String kTagsId { "t46_presettags" };
    const juce::String kIsolId { "t46_presetisol" };
    const juce::String kNameId { "t46_presetname" };

    constexpr juce::uint32 kBinaryXmlMagic = 0x21324356; // "VC2!" little-endian
    // Only the first four of these header bytes are compared with the magic word; xmlNestingDepth
    // starts its scan after all eight.
    constexpr int kWrapperHeaderBytes = 8;

    // Tag names match regardless of case, so "PARAM" and "param" both count.
    bool isTag (const juce::XmlElement& e, const juce::String& tag) { return e.getTagName().equalsIgnoreCase (tag); }

    // Fixed-point text in the C locale: a host that sets a comma decimal point must not change what
    // the files say.
    juce::String fixedText (double v, int decimals)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        // std::fixed with this precision always prints exactly `decimals` digits after the point,
        // so 0.5 with 3 gives "0.500".
        out << std::fixed << std::setprecision (decimals) << v;
        return juce::String (out.str());
    }

    // The least number of decimals (0..6) that shows x to within a millionth of itself; -1 when
    // none does. Values below 1e-12 need none.
    int decimalCount (double x)
    {
        if (x < 1e-12)
            return 0;
        double p = 1.0;
        // The error is divided by p and compared with a millionth of x, so the test is relative.
        // Example: x = 0.25 fails at k = 0 (rounds to 0) and k = 1 (2.5 rounds to 3, off by 0.05),
        // then passes at k = 2 (exactly 25). For x = 1e-7, even k = 6 rounds to 0, so the result
        // is -1.
        for (int k = 0; k <= 6; ++k, p *= 10.0)
        {
            const double r = std::round (x * p);
            // Requiring r >= 1 stops a value that rounds to zero from passing the relative test.
            if (r >= 1.0 && std::abs (x * p - r) / p <= 1e-6 * x)
                return k;
        }
        return -1;
    }

    // One set of limits serves both the file path and the in-memory byte path, so both refuse the
    // same inputs.
    SafeXml::Limits presetXmlLimits()
    {
        SafeXml::Limits limits;
        limits.maxBytes = kMaxPresetFileBytes;
        limits.maxDepth = kMaxXmlNestingDepth;
        return limits;
    }

    double readDoubleAttribute (const juce::XmlElement& e, const char* name)
    {
        // Callers still check that the parsed result is finite before using it.
        return e.getStringAttribute (name).getDoubleValue();
    }
} // namespace

//==============================================================================
ParameterLookup parameterLookupFor (const juce::AudioProcessor& processor)
{
    // The lambda captures the processor by reference, so it must not outlive it. Each call scans
    // every parameter, skips those that are not RangedAudioParameter, and returns the first exact
    // ID match or nullptr.
    return [&processor] (const juce::String& id) -> const juce::RangedAudioParameter*
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p))
                if (ranged->getParameterID() == id)
                    return ranged;
        return nullptr;
    };
}

juce::String mapLegacyParamId (const juce::String& parameterId)
{
    // Built once on first call. An id not in the table is returned unchanged, so current ids pass
    // through as themselves.
    static const std::map<juce::String, juce::String> table {
        { "bass", ParamIDs::bass },     { "treble", ParamIDs::treble },   { "ztap", ParamIDs::shelf },
        { "source", ParamIDs::source }, { "input", ParamIDs::inputDb },   { "output", ParamIDs::outputDb },
        { "load", ParamIDs::load },     { "version", ParamIDs::circuit }, { "chanmode", ParamIDs::channelMode },
        { "inout", ParamIDs::inOut },   { "match", ParamIDs::match },
    };

    const auto it = table.find (parameterId);
    return it != table.end() ? it->second : parameterId;
}

// Gives the deepest element nesting by scanning raw bytes, without a parser. Null data or fewer
// than 2 bytes yields 0. Any "<!" other than a comment or CDATA yields INT_MAX, which exceeds any
// depth limit. Comments, CDATA and processing instructions are skipped whole; one left
// unterminated skips to the end.
int xmlNestingDepth (const void* data, int numBytes)
{
    if (data == nullptr || numBytes < 2)
        return 0;

    auto* p = static_cast<const unsigned char*> (data);
    const auto n = static_cast<size_t> (numBytes);

    const auto startsWith = [p, n] (size_t at, const char* s)
    {
        const auto len = std::strlen (s);
        // The length is checked before memcmp, so the comparison never reads past n.
        return at + len <= n && std::memcmp (p + at, s, len) == 0;
    };

    // Index just past the next occurrence of `terminator` at or after `from`; n when absent.
    const auto skipPast = [p, n] (size_t from, const char* terminator)
    {
        const auto len = std::strlen (terminator);
        for (size_t i = from; i + len <= n; ++i)
            if (std::memcmp (p + i, terminator, len) == 0)
                return i + len;
        return n;
    };

    // The wrapper's length field is binary and could contain '<' followed by a letter.
    size_t i = (n >= kWrapperHeaderBytes && juce::ByteOrder::littleEndianInt (p) == kBinaryXmlMagic)
                   ? static_cast<size_t> (kWrapperHeaderBytes)
                   : 0;

    int depth = 0, deepest = 0;
    while (i < n)
    {
        if (p[i] != '<')
        {
            ++i;
            continue;
        }

        // The comment and CDATA forms must be tested before the bare "<!" test, or they would be
        // refused as declarations.
        if (startsWith (i, "<!--"))
            i = skipPast (i + 4, "-->");
        else if (startsWith (i, "<![CDATA["))
            i = skipPast (i + 9, "]]>");
        else if (startsWith (i, "<?"))
            i = skipPast (i + 2, "?>");
        else if (startsWith (i, "<!"))
            return INT_MAX;
        else if (startsWith (i, "</"))
        {
            // Clamping at zero keeps stray closing tags from driving depth negative, which would
            // make later elements look shallower than they are.
            depth = std::max (0, depth - 1);
            i = skipPast (i + 2, ">");
        }
        else
        {
            // Any other '<' opens an element for the parser (it even allows blanks before the name).
            deepest = std::max (deepest, ++depth);
            ++i;
            // `previous` remembers the character before '>' so a self-closing tag gives its level
            // back. Example: "<a><b/></a>" reaches depth 2 at b, drops to 1 at "/>" and to 0 at
            // "</a>", returning 2.
            unsigned char previous = 0;
            while (i < n)
            {
                const auto c = p[i];
                if (c == '"' || c == '\'')
                {
                    // Quoted values are skipped whole, so a '>' or '/' inside them neither ends
                    // nor closes the tag. `previous` becomes the quote, so `x="/">` is not taken
                    // as self-closing.
                    const char quote[2] = { static_cast<char> (c), 0 };
                    i = skipPast (i + 1, quote);
                    previous = c;
                    continue;
                }
                if (c == '<')
                    break; // malformed; counted again by the outer loop, which can only over-count
                ++i;
                if (c == '>')
                {
                    if (previous == '/')
                        depth = std::max (0, depth - 1);
                    break;
                }
                previous = c;
            }
        }
    }
    return deepest;
}

std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String* whyRefused)
{
    auto result = SafeXml::readBinaryWrappedFile (file, presetXmlLimits());
    // The message is copied even when parsing succeeds. Unlike parsePresetBytes, it is not wrapped
    // with the file's name.
    if (whyRefused != nullptr)
        *whyRefused = result.message;
    return std::move (result.element);
}

bool readChannelMode (const juce::XmlElement& root, int& mode)
{
    for (auto* e : root.getChildIterator())
    {
        // Because ids go through mapLegacyParamId, a legacy "chanmode" entry counts as Channel
        // Mode too.
        if (!isTag (*e, Product::paramElement) ||
            mapLegacyParamId (e->getStringAttribute ("id")) != ParamIDs::channelMode)
            continue;

        // Only the first Channel Mode entry counts.
        const double v = readDoubleAttribute (*e, "value");
        if (!std::isfinite (v))
            return false;
        // Adding 0.5 and truncating rounds halves up for positive values: 0.6 gives 1, 2.5 gives
        // 3, 4.5 gives 5 and is refused. An unusable first entry returns false without looking at
        // later ones.
        const double rounded = std::trunc (v + 0.5);
        if (rounded < 1.0 || rounded > 4.0)
            return false;
        mode = static_cast<int> (rounded);
        return true;
    }
    return false;
}

int parseBinaryFlag (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return -1;

    // The C locale, whatever the host set: "1.0" must mean one.
    static const locale_t cLocale = ::newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (nullptr));
    const char* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double v = cLocale != nullptr ? ::strtod_l (start, &end, cLocale) : std::strtod (start, &end);
    // The whole trimmed text must be consumed: "1.0" and "1e0" give 1 and "-0" gives 0, while
    // "1x", "1 2" and "0.5" give -1.
    if (end == start || *end != 0 || !std::isfinite (v))
        return -1;
    if (v == 0.0)
        return 0;
    if (v == 1.0)
        return 1;
    return -1;
}

bool isTemporaryFileName (const juce::String& name)
{
    // Only the last "_temp" counts, and at least one character must come before it. After it come
    // 1 to 8 lowercase hex digits: "preset_temp3fa" qualifies; "preset_tempA", "preset_temp" and
    // "_temp1" do not.
    const int at = name.lastIndexOf ("_temp");
    if (at < 1)
        return false;

    const auto rest = name.substring (at + 5);
    if (rest.isEmpty() || rest.length() > 8)
        return false;

    for (auto p = rest.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

juce::String formatPlainNumber (double x)
{
    // Rounding to six decimals and zeroing anything below half a millionth keeps "-0" out of the
    // text. Example: 1.25 prints "1.250000", then trims to "1.25"; 3 prints "3.000000", then trims
    // to "3." and finally "3".
    double v = std::round (x * 1e6) / 1e6;
    if (std::abs (v) < 5e-7)
        v = 0.0;

    auto text = fixedText (v, 6);
    if (text.containsChar ('.'))
    {
        text = text.trimCharactersAtEnd ("0");
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }
    return text;
}

juce::String formatParameterValue (const juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    // A range without a step is written as a plain number.
    if (range.interval <= 0.0f)
        return formatPlainNumber (value);

    // The value is snapped to the range's grid before printing, so the text is a legal step.
    const float snapped = range.snapToLegalValue (value);

    const int intervalDecimals = decimalCount (std::abs (static_cast<double> (range.interval)));
    const int startDecimals = decimalCount (std::abs (static_cast<double> (range.start)));
    if (intervalDecimals < 0 || startDecimals < 0)
        return formatPlainNumber (snapped);

    // Using the larger decimal count of interval and start makes every grid point print exactly.
    // Example: start -12, interval 0.5 gives d = 1, so 3 prints "3.0". Start 0, interval 0.25
    // gives d = 2, so 0.3 snaps to 0.25 and prints "0.25".
    const int d = std::max (intervalDecimals, startDecimals);
    const double p = std::pow (10.0, d);
    double v = std::round (static_cast<double> (snapped) * p) / p;
    if (std::abs (v) < 0.5 / p)
        v = 0.0; // never "-0.000"
    return fixedText (v, d);
}

void setExtraValue (juce::XmlElement& root, const juce::String& id, const juce::String& value)
{
    // Matching elements are collected first and removed afterwards, so the child iteration is not
    // disturbed. The first match keeps its place in the document and takes the new value; later
    // duplicates are dropped. A new element is appended only when none exists.
    juce::XmlElement* first = nullptr;
    juce::Array<juce::XmlElement*> later;
    for (auto* e : root.getChildIterator())
    {
        if (!isTag (*e, Product::extraElement) || e->getStringAttribute ("id") != id)
            continue;
        if (first == nullptr)
            first = e;
        else
            later.add (e);
    }

    for (auto* e : later)
        root.removeChildElement (e, true);

    if (first != nullptr)
    {
        first->setAttribute ("value", value);
        return;
    }

    auto* extra = root.createNewChildElement (Product::extraElement);
    extra->setAttribute ("id", id);
    extra->setAttribute ("value", value);
}

//==============================================================================
static bool refuseMissing (const juce::File& file, juce::String* whyRefused)
{
    if (file.existsAsFile())
        return false;
    // A folder and an absent path get different reasons.
    if (whyRefused != nullptr)
        *whyRefused = GuardedFile::describeRefusal (file, file.isDirectory() ? "it is a folder" : "it does not exist");
    return true;
}

// The preset's XML from bytes read whole, or none (with the reason naming the file).
static std::unique_ptr<juce::XmlElement> parsePresetBytes (const juce::File& file, const juce::MemoryBlock& data,
                                                           juce::String* whyRefused)
{
    auto result = SafeXml::parseBinaryWrapped (data.getData(), data.getSize(), presetXmlLimits());
    // The reason is set only on failure, and it names the file.
    if (!result && whyRefused != nullptr)
        *whyRefused = GuardedFile::describeRefusal (file, result.message);
    return std::move (result.element);
}

// The sound a preset's XML holds, named after the file; on false the snapshot is untouched.
static bool snapshotFromXml (const juce::File& file, const juce::XmlElement* root, ProcessorSnapshot& snapshot,
                             juce::String* whyRefused)
{
    // A null root means the parser already set the reason, so it is left as it is. Here the root
    // tag must match exactly, case included.
    if (root == nullptr)
        return false;
    if (root->getTagName() != Product::stateType)
    {
        if (whyRefused != nullptr)
            *whyRefused = GuardedFile::describeRefusal (file, "it is not a preset of this plug-in");
        return false;
    }

    ProcessorSnapshot s;
    // A missing fmt attribute reads as 1.
    s.fmt = root->getIntAttribute ("fmt", 1);
    s.name = file.getFileNameWithoutExtension();

    for (auto* e : root->getChildIterator())
    {
        if (isTag (*e, Product::paramElement))
        {
            const auto id = mapLegacyParamId (e->getStringAttribute ("id"));
            // When an id repeats, the later value overwrites the earlier one in the map.
            if (id.isEmpty() || !e->hasAttribute ("value"))
                continue;
            const double v = readDoubleAttribute (*e, "value");
            if (!std::isfinite (v))
                continue;
            const auto narrowed = static_cast<float> (v);
            // Example: 1e300 is a finite double but becomes infinite as a float, so it is skipped.
            if (!std::isfinite (narrowed))
                continue; // beyond float range: not a value any parameter can take
            s.values[id] = narrowed;
        }
        else if (isTag (*e, Product::extraElement))
        {
            const auto id = e->getStringAttribute ("id");
            const auto value = e->getStringAttribute ("value");
            // Other extra ids, including the stored name and window width, are ignored. isol is
            // true only when the text parses to exactly 1; empty or unparsable text gives false.
            if (id == kNoteId)
                s.note = value;
            else if (id == kTagsId)
                s.tags = splitTags (value);
            else if (id == kIsolId)
                s.isol = parseBinaryFlag (value) == 1;
        }
    }

    // Channel mode stays in `values` as a float and is also exposed here as a validated integer
    // from 1 to 4.
    int mode = 0;
    if (readChannelMode (*root, mode))
    {
        s.hasChannelMode = true;
        s.channelMode = mode;
    }

    snapshot = std::move (s);
    return true;
}

bool loadPreset (const juce::File& file, ProcessorSnapshot& snapshot, juce::String* whyRefused)
{
    if (refuseMissing (file, whyRefused))
        return false;
    // This overload parses straight from the file and reports no identity.
    const auto root = parseXmlFileSafely (file, whyRefused);
    return snapshotFromXml (file, root.get(), snapshot, whyRefused);
}

bool loadPreset (const juce::File& file, ProcessorSnapshot& snapshot, FileIdentity& identity, juce::String* whyRefused)
{
    // Cleared first, so every refusal leaves an empty identity.
    identity = {};
    if (refuseMissing (file, whyRefused))
        return false;

    juce::MemoryBlock data;
    // The bytes are read once together with their identity, so the caller knows which version of
    // the file the snapshot came from.
    if (const auto reason = detail::readWithIdentity (file, data, identity); reason.isNotEmpty())
    {
        if (whyRefused != nullptr)
            *whyRefused = GuardedFile::describeRefusal (file, reason);
        return false;
    }
    const auto root = parsePresetBytes (file, data, whyRefused);
    return snapshotFromXml (file, root.get(), snapshot, whyRefused);
}

// The preset document for a snapshot; `file` decides only whether the Default's window width is
// carried over.
static juce::XmlElement presetXml (const juce::File& file, const ProcessorSnapshot& snapshot,
                                   const ParameterLookup& parameters)
{
    juce::XmlElement root (Product::stateType);
    root.setAttribute ("fmt", 1);

    for (const auto& [id, value] : snapshot.values)
    {
        // Non-finite numbers are never stored; the reader would skip them anyway.
        if (!std::isfinite (value))
            continue;

        auto* e = root.createNewChildElement (Product::paramElement);
        e->setAttribute ("id", id);

        // Without a lookup, or for an id it does not know, the value falls back to XmlElement's
        // own double formatting, not the step-based text.
        const auto* parameter = parameters ? parameters (id) : nullptr;
        if (parameter != nullptr)
            e->setAttribute ("value", formatParameterValue (*parameter, value));
        else
            e->setAttribute ("value", static_cast<double> (value));
    }

    const auto addExtra = [&root] (const juce::String& id, const juce::String& value)
    {
        auto* e = root.createNewChildElement (Product::extraElement);
        e->setAttribute ("id", id);
        e->setAttribute ("value", value);
    };
    // These four extras are always written, even when empty. isol is written as "1" or "0", which
    // parseBinaryFlag reads back.
    addExtra (kNameId, snapshot.name);
    addExtra (kNoteId, snapshot.note);
    addExtra (kTagsId, normaliseTags (snapshot.tags));
    addExtra (kIsolId, snapshot.isol ? "1" : "0");

    // Full paths are compared, and a stored width of 0 means there is none to carry over.
    if (file.getFullPathName() == getDefaultPresetFile().getFullPathName())
    {
        if (const int width = readDefaultUiWidth(); width != 0)
        {
            auto* e = root.createNewChildElement (Product::extraElement);
            e->setAttribute ("id", Product::uiWidthKey);
            e->setAttribute ("value", width);
        }
    }

    return root;
}

bool savePreset (const juce::File& file, const ProcessorSnapshot& snapshot, const ParameterLookup& parameters)
{
    const auto root = presetXml (file, snapshot, parameters);

    const auto folder = file.getParentDirectory();
    // A missing folder chain is created first. Either failure returns false without a reason.
    if (!folder.isDirectory() && createFolderChain (folder).failed())
        return false;

    return writeXmlAtomically (file, root);
}

CreateResult createPreset (const juce::File& file, const ProcessorSnapshot& snapshot, const ParameterLookup& parameters,
                           const juce::File& permissionsFrom, WriteDetails* details)
{
    const auto root = presetXml (file, snapshot, parameters);

    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
    {
        // The folder failure is reported through details->refusal; every other outcome comes from
        // writeXmlAsNewFile.
        if (const auto made = createFolderChain (folder); made.failed())
        {
            if (details != nullptr)
                details->refusal = "Could not create the folder for it: " + made.getErrorMessage();
            return CreateResult::failed;
        }
    }

    return writeXmlAsNewFile (file, root, permissionsFrom, details);
}

ReplaceResult savePresetOver (const juce::File& file, const ProcessorSnapshot& snapshot, const ExpectedFile& expected,
                              WriteDetails* details, const ParameterLookup& parameters)
{
    // The file is replaced only if it still matches `expected`.
    return replaceXmlIfUnchanged (file, presetXml (file, snapshot, parameters), expected, details);
}

namespace
{
    // The preset's XML with the note and tags replaced, or none when it does not read as a preset.
    std::unique_ptr<juce::XmlElement> withNoteAndTags (std::unique_ptr<juce::XmlElement> root, const juce::String& note,
                                                       const juce::StringArray& tags)
    {
        // Here the root tag matches regardless of case. Anything else returns nullptr, which
        // callers treat as failure.
        if (root == nullptr || !root->getTagName().equalsIgnoreCase (Product::stateType))
            return nullptr;

        int mode = 0;
        // The channel mode, if any, is passed with the note to noteWithModePrefix to build the
        // stored note text.
        const bool hasMode = readChannelMode (*root, mode);
        setExtraValue (*root, kNoteId, noteWithModePrefix (note, hasMode, mode));
        setExtraValue (*root, kTagsId, normaliseTags (tags));
        return root;
    }
} // namespace

bool rewriteNoteAndTags (const juce::File& file, const juce::String& note, const juce::StringArray& tags)
{
    // This overload makes no identity check: whatever file is there is parsed, edited and replaced
    // atomically.
    if (!file.existsAsFile())
        return false;

    const auto root = withNoteAndTags (parseXmlFileSafely (file), note, tags);
    return root != nullptr && writeXmlAtomically (file, *root);
}

ReplaceResult rewriteNoteAndTags (const juce::File& file, const juce::String& note, const juce::StringArray& tags,
                                  const ExpectedFile& expected, WriteDetails* details)
{
    // What is read must be the file expected, and it must still be that file when it is replaced.
    int error = 0;
    const auto before = identityOf (file, &error);
    if (!before.isKnown())
    {
        if (details != nullptr)
            details->error = error;
        // ENOENT and ENOTDIR mean the file is gone; any other error is a failure. The errno goes
        // into details.
        return error == ENOENT || error == ENOTDIR ? ReplaceResult::missing : ReplaceResult::failed;
    }
    if (!expected.isAt (file))
        return ReplaceResult::changed;

    // What is rewritten is exactly what was read, and the replacement expects exactly that file.
    juce::MemoryBlock data;
    ExpectedFile read;
    // The bytes are read again with their own identity, because the file may change between
    // identityOf and the read. The replacement then expects the identity of the bytes actually
    // parsed.
    if (detail::readWithIdentity (file, data, read.identity).isNotEmpty())
        return ReplaceResult::failed;
    if (!expected.matches (read.identity))
        return ReplaceResult::changed;

    // A parse failure or a non-preset root gives failed, with no reason set.
    const auto root = withNoteAndTags (parsePresetBytes (file, data, nullptr), note, tags);
    if (root == nullptr)
        return ReplaceResult::failed;
    return replaceXmlIfUnchanged (file, *root, read, details);
}

bool storeWindowWidthInDefault (int widthPixels, FileIdentity* replaced, FileIdentity* written)
{
    const auto file = getDefaultPresetFile();
    WriteDetails details;
    // Records which identity was replaced and what was written. After a fresh create, the replaced
    // identity is empty.
    const auto done = [&] (const FileIdentity& read)
    {
        if (replaced != nullptr)
            *replaced = read;
        if (written != nullptr)
            *written = details.written;
        return true;
    };

    // Read, changed and put in place only over the very file read: a Default another instance
    // saves at the same moment is read again and keeps its sound, its description and its tags.
    for (int attempt = 0; attempt < kRewriteAttempts; ++attempt)
    {
        if (attempt > 0)
            pauseBeforeAnotherTry();

        int error = 0;
        ExpectedFile read;
        read.identity = identityOf (file, &error);
        const bool exists = read.identity.isKnown();
        // An absent file is fine, because one is created below; any other stat error gives up.
        if (!exists && error != ENOENT && error != ENOTDIR)
            return false;

        // What is changed is exactly what was read, and the result replaces only a file that holds
        // those bytes.
        std::unique_ptr<juce::XmlElement> root;
        if (exists)
        {
            juce::MemoryBlock data;
            if (detail::readWithIdentity (file, data, read.identity).isNotEmpty())
                return false;
            // A file that does not read as a preset is left alone rather than overwritten.
            root = parsePresetBytes (file, data, nullptr);
            if (root == nullptr || !root->getTagName().equalsIgnoreCase (Product::stateType))
                return false;
        }
        else
        {
            // A new Default holds no parameter values, only fmt and an explanatory note, so
            // loading it yields an empty value map.
            root = std::make_unique<juce::XmlElement> (Product::stateType);
            root->setAttribute ("fmt", 1);
            auto* note = root->createNewChildElement (Product::extraElement);
            note->setAttribute ("id", kNoteId);
            note->setAttribute ("value", "Window size only - no startup sound is stored here yet. "
                                         "Save over this preset to set one.");
        }

        // This is the same dedupe as setExtraValue, done inline because the width is stored as an
        // integer.
        juce::XmlElement* first = nullptr;
        juce::Array<juce::XmlElement*> later;
        for (auto* e : root->getChildIterator())
        {
            if (isTag (*e, Product::extraElement) && e->getStringAttribute ("id") == Product::uiWidthKey)
            {
                if (first == nullptr)
                    first = e;
                else
                    later.add (e);
            }
        }
        for (auto* e : later)
            root->removeChildElement (e, true);

        if (first == nullptr)
        {
            first = root->createNewChildElement (Product::extraElement);
            first->setAttribute ("id", Product::uiWidthKey);
        }
        first->setAttribute ("value", widthPixels);

        if (!exists)
        {
            const auto folder = file.getParentDirectory();
            if (!folder.isDirectory() && createFolderChain (folder).failed())
                return false;
            // Folders are created only on this create path, because an existing file implies its
            // folder exists.
            switch (writeXmlAsNewFile (file, *root, {}, &details))
            {
            case CreateResult::created:
                return done ({});
            case CreateResult::taken:
                // Another instance wrote one meanwhile: it is read next time. Anything else that
                // holds the name (a link that leads nowhere) stays as it is.
                if (identityOf (file).isKnown())
                    continue;
                return false;
            case CreateResult::failed:
                return false;
            }
            // Reached only for a result the switch does not name; the loop then tries again.
            continue;
        }

        // changed means the Default was replaced meanwhile and is re-read; missing sends the next
        // attempt down the create path. failed and busy give up. After kRewriteAttempts tries, the
        // result is false.
        switch (replaceXmlIfUnchanged (file, *root, read, &details))
        {
        case ReplaceResult::replaced:
            return done (read.identity);
        case ReplaceResult::changed:
        case ReplaceResult::missing:
            continue;
        case ReplaceResult::failed:
        case ReplaceResult::busy:
            return false;
        }
    }
    return false;
}
} // namespace PresetStore
