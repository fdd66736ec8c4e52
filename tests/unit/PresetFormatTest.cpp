// The preset file: golden bytes, reading, writing through parameter ranges, legacy IDs, partial
// rewrites and the startup Default's width.

#include "PresetTestSupport.h"

#include "processor/PluginProcessor.h"

#include <climits>
#include <sys/stat.h>

using namespace presettest;

namespace
{
ProcessorSnapshot goldenSnapshot()
{
    ProcessorSnapshot s;
    s.name = "Golden";
    // Exercises the writer's escaping: an ampersand, double quotes, angle brackets and a
    // multi-byte dash all have to survive the save and match the golden fixture byte for byte.
    s.note = juce::String::fromUTF8 ("Warm & \"bright\" <b> \xe2\x80\x94 tape");
    // Tags do not come back verbatim: the loader test expects "warm", "dark", "tape", "hiss".
    // Blanks are trimmed, the empty entry is dropped and "tape,hiss" is split at its comma.
    s.tags = { "warm", " dark ", "", "tape,hiss" };
    s.isol = true;
    // channelMode 1.0 is what makes the loaded snapshot report hasChannelMode with mode 1.
    s.values = { { ParamIDs::amp, 1.0f },       { ParamIDs::bass, 0.5f },      { ParamIDs::channelMode, 1.0f },
                 { ParamIDs::inputDb, -3.25f }, { ParamIDs::outputDb, 12.0f }, { ParamIDs::circuit, 2.0f } };
    return s;
}

// Parses with the store's own parser. A null result is only a non-fatal expectation naming the
// file, so the test goes on and the caller receives the null.
std::unique_ptr<juce::XmlElement> parseWritten (const juce::File& f)
{
    auto xml = PresetStore::parseXmlFileSafely (f);
    EXPECT_NE (xml, nullptr) << f.getFullPathName();
    return xml;
}

// Returns the value of the first PARAM whose id matches exactly. The "<missing>" sentinel makes an
// absent element show up in the failure message instead of matching an empty value.
juce::String paramValueText (const juce::XmlElement& root, const juce::String& id)
{
    for (auto* e : root.getChildWithTagNameIterator ("PARAM"))
        if (e->getStringAttribute ("id") == id)
            return e->getStringAttribute ("value");
    return "<missing>";
}

// Counts every EXTRA with the exact id, so a duplicate left in the file shows up as a count above
// one.
int countExtras (const juce::XmlElement& root, const juce::String& id)
{
    int n = 0;
    for (auto* e : root.getChildWithTagNameIterator ("EXTRA"))
        if (e->getStringAttribute ("id") == id)
            ++n;
    return n;
}

// Empty subclass of BankTest that only gives these tests their suite name.
class PresetFile : public BankTest
{
};
} // namespace

//==============================================================================
TEST_F (PresetFile, SavedBytesEqualTheHandWrittenGoldenFile)
{
    const auto target = inBank ("Golden.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (target, goldenSnapshot()));
    EXPECT_EQ (readBytes (target), readBytes (fixture ("Golden.T46Preset")));
    // No leftover temporary file may remain in the bank root once the save has succeeded.
    EXPECT_EQ (countTemporaryFiles (root), 0);
}

TEST_F (PresetFile, GoldenFileReadsBackAsTheSnapshot)
{
    ProcessorSnapshot s;
    // Reads the checked-in fixture rather than a fresh save, so the reader is tested independently
    // of the writer.
    ASSERT_TRUE (PresetStore::loadPreset (fixture ("Golden.T46Preset"), s));

    const auto expected = goldenSnapshot();
    EXPECT_EQ (s.name, "Golden");
    EXPECT_EQ (s.note, expected.note);
    EXPECT_EQ (s.tags, juce::StringArray ({ "warm", "dark", "tape", "hiss" }));
    // Current files read as fmt 1; the legacy fixture below reads as 0.
    EXPECT_EQ (s.fmt, 1);
    EXPECT_TRUE (s.hasChannelMode);
    EXPECT_EQ (s.channelMode, 1);
    EXPECT_TRUE (s.isol);
    EXPECT_EQ (s.values, expected.values);
}

TEST_F (PresetFile, LegacyFileMapsShortIdsAndTakesItsNameFromTheFile)
{
    const auto copy = inBank ("Old One.T46Preset");
    // The name "Old One" comes from the copy's file name, so the load has to use the copy and not
    // the fixture itself.
    ASSERT_TRUE (fixture ("Legacy.T46Preset").copyFileTo (copy));

    ProcessorSnapshot s;
    ASSERT_TRUE (PresetStore::loadPreset (copy, s));
    EXPECT_EQ (s.name, "Old One");
    EXPECT_EQ (s.note, "Old preset");
    EXPECT_EQ (s.fmt, 0);
    EXPECT_TRUE (s.hasChannelMode);
    EXPECT_EQ (s.channelMode, 2);

    // Short legacy IDs arrive under the current ParamIDs. "Bass" has no mapping in the table
    // below, so it is kept under its own ID with its value.
    const std::map<juce::String, float> expected {
        { ParamIDs::bass, -0.25f },    { ParamIDs::treble, 0.75f }, { ParamIDs::shelf, 1.0f },
        { ParamIDs::source, 0.4444f }, { ParamIDs::inputDb, 6.0f }, { ParamIDs::outputDb, -6.5f },
        { ParamIDs::load, 3.0f },      { ParamIDs::circuit, 1.0f }, { ParamIDs::channelMode, 2.0f },
        { ParamIDs::inOut, 0.0f },     { ParamIDs::match, 1.0f },   { "Bass", 0.125f },
    };
    EXPECT_EQ (s.values, expected);
}

TEST (PresetLegacyIds, MapExactlyAsTheTableSays)
{
    // Mapping is exact and case-sensitive. Capitals, a trailing blank, the empty string and
    // already-current IDs all pass through unchanged.
    const std::pair<const char*, juce::String> table[] = {
        { "bass", ParamIDs::bass },
        { "treble", ParamIDs::treble },
        { "ztap", ParamIDs::shelf },
        { "source", ParamIDs::source },
        { "input", ParamIDs::inputDb },
        { "output", ParamIDs::outputDb },
        { "load", ParamIDs::load },
        { "version", ParamIDs::circuit },
        { "chanmode", ParamIDs::channelMode },
        { "inout", ParamIDs::inOut },
        { "match", ParamIDs::match },
        // no legacy ID, or not exactly one: returned unchanged
        { "Bass", "Bass" },
        { "amp", "amp" },
        { "bypass", "bypass" },
        { "kv_t46_bass_s", "kv_t46_bass_s" },
        { "", "" },
        { "bass ", "bass " },
    };
    for (const auto& [legacy, mapped] : table)
        EXPECT_EQ (PresetStore::mapLegacyParamId (legacy), mapped) << legacy;
}

//==============================================================================
TEST_F (PresetFile, ReaderRulesForElementsAndValues)
{
    // Each element probes one rule. Judged by the expectations, only bass (text "abc", read as 0)
    // and the repeated output (last value 2) survive. The nan, inf and 1e300 values, a PARAM
    // without id and one without value are dropped, and OTHER is ignored.
    const auto f = makePreset ("Bright.T46Preset", "<param id=\"kv_t46_bass_s\" value=\"abc\"/>"
                                                   "<PARAM id=\"kv_t46_treble_s\" value=\"nan\"/>"
                                                   "<PARAM id=\"kv_t46_ztap_s\" value=\"inf\"/>"
                                                   "<PARAM id=\"kv_t46_input_s\" value=\"1e300\"/>"
                                                   "<PARAM id=\"kv_t46_output_s\" value=\"1\"/>"
                                                   "<PARAM id=\"kv_t46_output_s\" value=\"2\"/>"
                                                   "<PARAM value=\"3\"/>"
                                                   "<PARAM id=\"kv_t46_load_s\"/>"
                                                   "<Extra id=\"t46_presetname\" value=\"Dark\"/>"
                                                   "<EXTRA id=\"T46_PRESETNOTE\" value=\"wrong id case\"/>"
                                                   "<EXTRA id=\"t46_presettags\" value=\",warm, ,dark,\"/>"
                                                   "<OTHER id=\"kv_t46_amp_b\" value=\"1\"/>");
    ProcessorSnapshot s;
    ASSERT_TRUE (PresetStore::loadPreset (f, s));
    EXPECT_EQ (s.name, "Bright");
    // The note stays empty because "T46_PRESETNOTE" does not match the id exactly. The name
    // "Bright" comes from the file name, not the mixed-case "Extra" element.
    EXPECT_EQ (s.note, "");
    // Empty and blank entries from the leading, middle and trailing commas are removed.
    EXPECT_EQ (s.tags, juce::StringArray ({ "warm", "dark" }));
    const std::map<juce::String, float> expected { { ParamIDs::bass, 0.0f }, { ParamIDs::outputDb, 2.0f } };
    EXPECT_EQ (s.values, expected);
    // No PARAM here carries a channel mode, so the flag stays false.
    EXPECT_FALSE (s.hasChannelMode);
}

TEST_F (PresetFile, RefusedFilesLeaveTheSnapshotUntouched)
{
    // Each byte string must be refused: a lower-case root name, a wrong four-byte prefix, a zero
    // length field, text that is not XML, a file too short for its header, and note bytes that are
    // not valid UTF-8.
    const std::pair<const char*, std::string> cases[] = {
        { "root in other letter case", wrapXmlText (presetXml ("<PARAM id=\"kv_t46_bass_s\" value=\"1\"/>", "t46")) },
        { "no magic", "XXXX" + wrapXmlText (presetXml ("")).substr (4) },
        { "zero length field", std::string ("VC2!\0\0\0\0<T46/>", 14) },
        { "not XML", wrapXmlText ("hello") },
        { "short", std::string ("VC2!\5\0\0", 7) },
        { "invalid UTF-8", wrapXmlText ("<T46 fmt=\"1\"><EXTRA id=\"t46_presetnote\" value=\"\xff\xfe\"/></T46>") },
    };

    for (const auto& [what, bytes] : cases)
    {
        const auto f = inBank ("Refused.T46Preset");
        writeBytes (f, bytes);
        ProcessorSnapshot s;
        // Prefilling a name and one value lets each case prove that a refused load leaves the
        // snapshot unchanged, not even partly filled.
        s.name = "untouched";
        s.values[ParamIDs::bass] = 0.3f;
        EXPECT_FALSE (PresetStore::loadPreset (f, s)) << what;
        EXPECT_EQ (s.name, "untouched") << what;
        EXPECT_EQ (s.values.size(), 1u) << what;
    }

    ProcessorSnapshot s;
    // A missing file and a directory bearing a preset's name are refused as well.
    EXPECT_FALSE (PresetStore::loadPreset (inBank ("Missing.T46Preset"), s));
    inBank ("Folder.T46Preset").createDirectory();
    EXPECT_FALSE (PresetStore::loadPreset (inBank ("Folder.T46Preset"), s));

    // A named pipe with a preset's name has no writer: opening it for reading the usual way
    // would block the message thread for good.
    const auto pipe = inBank ("Pipe.T46Preset");
    // ASSERT stops the test if the FIFO cannot be created, since the following check would then
    // mean nothing.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (PresetStore::loadPreset (pipe, s));
}

TEST_F (PresetFile, ChannelModeComesFromTheFirstChannelModeParamOnly)
{
    // Only the first channel-mode entry counts. Its text is rounded and accepted only from 1 to 4:
    // "0.6" gives 1 and "3.4" gives 3. "4.6" rounds to 5 and is rejected, as are 0, -1 and nan.
    const std::pair<const char*, int> cases[] = {
        // value text, expected mode (0 = none)
        { "0", 0 }, { "0.6", 1 }, { "2", 2 }, { "3.4", 3 }, { "4", 4 }, { "4.6", 0 }, { "-1", 0 }, { "nan", 0 },
    };
    for (const auto& [text, mode] : cases)
    {
        const auto f = makePreset ("Mode.T46Preset", std::string ("<PARAM id=\"chanmode\" value=\"") + text +
                                                         "\"/><PARAM id=\"kv_t46_chanmode_s\" value=\"2\"/>");
        ProcessorSnapshot s;
        ASSERT_TRUE (PresetStore::loadPreset (f, s)) << text;
        EXPECT_EQ (s.hasChannelMode, mode != 0) << text;
        EXPECT_EQ (s.channelMode, mode) << text;
        // The values map still takes the later entry's 2, whatever the first entry decided for the
        // mode.
        EXPECT_EQ (s.values[ParamIDs::channelMode], 2.0f) << "the values keep the last entry";
    }
}

TEST_F (PresetFile, IsolFlagNeedsExactlyTheNumberOne)
{
    // The flag is on only when the trimmed text parses as exactly the number 1; "1.0" and "1e0"
    // qualify. Other numbers, words, empty text and trailing characters leave it off.
    const std::pair<const char*, bool> cases[] = {
        { "1", true },   { " 1 ", true },  { "1.0", true }, { "1e0", true }, { "2", false },
        { "-1", false }, { "yes", false }, { "", false },   { "0", false },  { "1x", false },
    };
    for (const auto& [text, on] : cases)
    {
        const auto f =
            makePreset ("Isol.T46Preset", std::string ("<EXTRA id=\"t46_presetisol\" value=\"") + text + "\"/>");
        ProcessorSnapshot s;
        ASSERT_TRUE (PresetStore::loadPreset (f, s));
        EXPECT_EQ (s.isol, on) << "'" << text << "'";
    }

    // parseBinaryFlag answers 1, 0, or -1 for anything else: "0.0" gives 0, while infinity and 0.5
    // give -1.
    EXPECT_EQ (PresetStore::parseBinaryFlag ("0.0"), 0);
    EXPECT_EQ (PresetStore::parseBinaryFlag ("inf"), -1);
    EXPECT_EQ (PresetStore::parseBinaryFlag ("0.5"), -1);
}

//==============================================================================
TEST_F (PresetFile, ValuesWithoutParametersReadBackAsTheSameFloat)
{
    ProcessorSnapshot s;
    // With no parameter lookup, values are written as plain float text that must load back equal,
    // including tiny values like 1e-7.
    s.values = { { ParamIDs::bass, 0.1f },    { ParamIDs::inputDb, -3.456f }, { ParamIDs::source, 1e-7f },
                 { ParamIDs::treble, -0.0f }, { ParamIDs::outputDb, 23.99f }, { ParamIDs::amp, 1.0f } };
    const auto f = inBank ("Floats.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (f, s));

    ProcessorSnapshot back;
    ASSERT_TRUE (PresetStore::loadPreset (f, back));
    EXPECT_EQ (back.values, s.values);

    const auto xml = parseWritten (f);
    // Whole numbers on this path keep a ".0" ("1.0"), unlike formatPlainNumber, which writes "2".
    EXPECT_EQ (paramValueText (*xml, ParamIDs::amp), "1.0");
}

TEST_F (PresetFile, NonFiniteValuesAreNeverWritten)
{
    ProcessorSnapshot s;
    // NaN and infinity are left out of the file entirely rather than written as text, so inputDb
    // alone becomes a PARAM.
    s.values = { { ParamIDs::bass, std::numeric_limits<float>::quiet_NaN() },
                 { ParamIDs::treble, std::numeric_limits<float>::infinity() },
                 { ParamIDs::inputDb, 1.0f } };
    const auto f = inBank ("NaN.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (f, s));
    const auto xml = parseWritten (f);
    EXPECT_EQ (xml->getNumChildElements(), 5); // one PARAM and the four EXTRAs
}

TEST (PresetValueText, SnappedToTheRangeWithItsDecimals)
{
    // These parameters stand alone, with no processor, so each text depends only on the
    // parameter's range, interval and type.
    juce::AudioParameterFloat bass ({ ParamIDs::bass, 1 }, "Bass", { -1.0f, 1.0f, 0.001f }, 0.0f);
    juce::AudioParameterFloat input ({ ParamIDs::inputDb, 1 }, "Input dB", { -12.0f, 12.0f, 0.01f }, 0.0f);
    juce::AudioParameterFloat output ({ ParamIDs::outputDb, 1 }, "Output dB", { -24.0f, 24.0f, 0.01f }, 0.0f);
    juce::AudioParameterFloat source ({ ParamIDs::source, 1 }, "Source Ohms", { 0.0f, 1.0f }, 0.0f);
    juce::AudioParameterFloat coarse ({ "coarse", 1 }, "Coarse", { 0.0f, 10.0f, 0.25f }, 0.0f);
    juce::AudioParameterFloat odd ({ "odd", 1 }, "Odd", { 0.0f, 1.0f, 1.0f / 3.0f }, 0.0f);
    juce::AudioParameterChoice load ({ ParamIDs::load, 1 }, "Load", Product::loadNames, 0);
    juce::AudioParameterBool amp ({ ParamIDs::amp, 1 }, "Amp", false);

    struct Case
    {
        const juce::RangedAudioParameter& parameter;
        float value;
        const char* text;
    };
    // Values are clamped and snapped to the interval, then printed with the decimals it needs.
    // With 0.001, 0.1234 gives "0.123" and 1.7 clamps to "1.000". On coarse, 2.6/0.25 = 10.4 snaps
    // to 10, giving "2.50". A continuous range prints a plain number; choice and bool print
    // integers.
    const Case cases[] = {
        { bass, 0.1234f, "0.123" },
        { bass, 0.0f, "0.000" },
        { bass, -0.0004f, "0.000" },
        { bass, -1.0f, "-1.000" },
        { bass, 1.7f, "1.000" },
        { input, -3.456f, "-3.46" },
        { input, 11.999f, "12.00" },
        { output, 24.0f, "24.00" },
        { source, 0.5f, "0.5" },
        { source, 0.0f, "0" },
        { coarse, 2.6f, "2.50" },
        { load, 2.0f, "2" },
        { load, 2.4f, "2" },
        { amp, 1.0f, "1" },
        { amp, 0.0f, "0" },
        // an interval that no decimal count shows exactly: plain number of the snapped value
        { odd, 0.3f, "0.333333" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetStore::formatParameterValue (c.parameter, c.value), c.text)
            << c.parameter.getParameterID() << " " << c.value;
}

TEST (PresetValueText, PlainNumbers)
{
    // At most six decimals, with trailing zeros and a bare point dropped: 3.14159265 gives
    // "3.141593" and 2.0 gives "2". 1e-7, -4e-7 and -0.0 all print as unsigned "0".
    const std::pair<double, const char*> cases[] = {
        { 0.5, "0.5" },         { 2.0, "2" },     { 1e-7, "0" },
        { -4e-7, "0" },         { -2.5, "-2.5" }, { 3.14159265, "3.141593" },
        { 250000.0, "250000" }, { -0.0, "0" },
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ (PresetStore::formatPlainNumber (v), text) << v;
}

TEST_F (PresetFile, SavingThroughTheProcessorsParametersWritesTheirTexts)
{
    PluginProcessor processor;
    // The lookup yields the processor's parameter for an ID, or null. Unknown IDs such as
    // "unknown" therefore fall back to the plain float text "1.0".
    const auto lookup = PresetStore::parameterLookupFor (processor);
    ASSERT_NE (lookup (ParamIDs::bass), nullptr);
    EXPECT_EQ (lookup ("no such id"), nullptr);

    ProcessorSnapshot s;
    s.values = { { ParamIDs::bass, 0.1234f }, { ParamIDs::inputDb, -3.456f }, { ParamIDs::load, 2.0f },
                 { ParamIDs::amp, 1.0f },     { ParamIDs::source, 0.5f },     { "unknown", 1.0f } };
    const auto f = inBank ("Processor.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (f, s, lookup));

    const auto xml = parseWritten (f);
    EXPECT_EQ (paramValueText (*xml, ParamIDs::bass), "0.123");
    EXPECT_EQ (paramValueText (*xml, ParamIDs::inputDb), "-3.46");
    EXPECT_EQ (paramValueText (*xml, ParamIDs::load), "2");
    EXPECT_EQ (paramValueText (*xml, ParamIDs::amp), "1");
    EXPECT_EQ (paramValueText (*xml, ParamIDs::source), "0.5");
    EXPECT_EQ (paramValueText (*xml, "unknown"), "1.0");

    ProcessorSnapshot back;
    ASSERT_TRUE (PresetStore::loadPreset (f, back));
    // The load returns the written text's 0.123, not the snapshot's 0.1234, so the saved text
    // decides what comes back.
    EXPECT_EQ (back.values[ParamIDs::bass], 0.123f);
}

//==============================================================================
TEST (PresetTemporaryNames, RecognisedExactly)
{
    // A temporary name is a non-empty stem, then "_temp", then one to eight lower-case hex digits
    // at the very end. Upper-case hex, nine digits, a missing stem or a suffix after the digits
    // are rejected.
    const std::pair<const char*, bool> cases[] = {
        { "Warm_temp1a2b", true },       { "x_tempffffffff", true },   { "a_temp_temp0", true },
        { "_temp1a2b", false },          { "Warm_temp", false },       { "Warm_temp1A2B", false },
        { "Warm_temp123456789", false }, { "Warm_temp1a2b 2", false }, { "Warm", false },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (PresetStore::isTemporaryFileName (name), expected) << name;
}

TEST (PresetNesting, CountsRealElementNestingOnly)
{
    // Depth counts real element openings. The XML declaration, comments and CDATA add nothing, and
    // a self-closing element adds one level while it is open; "<a><b/><c><d/></c></a>" gives 3.
    const auto depthOf = [] (const std::string& s)
    { return PresetStore::xmlNestingDepth (s.data(), static_cast<int> (s.size())); };

    EXPECT_EQ (depthOf (""), 0);
    EXPECT_EQ (depthOf ("<a/>"), 1);
    EXPECT_EQ (depthOf ("<?xml version=\"1.0\"?> <a><b/><c><d/></c></a>"), 3);
    EXPECT_EQ (depthOf ("<a><!-- <b><c><d> --><![CDATA[<e><f>]]></a>"), 1);

    // "/>" inside a quoted value closes nothing: each of these opens a real level.
    std::string crafted;
    for (int i = 0; i < 100; ++i)
        crafted += "<a x=\"/>\" y='/>'>";
    EXPECT_EQ (depthOf (crafted), 100);

    // The parser accepts a blank before the element name.
    EXPECT_EQ (depthOf ("<a>< b>< c>"), 3);

    // Declarations whose entities the parser would expand are never let through.
    EXPECT_EQ (depthOf ("<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>"), INT_MAX);
}

TEST_F (PresetFile, NestingLimitIs64Levels)
{
    // Puts levels-1 nested <n> elements inside the root that presetXml wraps them in, so the total
    // depth equals levels.
    const auto nested = [] (int levels)
    {
        std::string body, tail;
        for (int i = 1; i < levels; ++i)
        {
            body += "<n>";
            tail = "</n>" + tail;
        }
        return presetXml (body + tail);
    };

    const auto f = inBank ("Deep.T46Preset");
    ProcessorSnapshot s;
    writeBytes (f, wrapXmlText (nested (64)));
    EXPECT_TRUE (PresetStore::loadPreset (f, s));
    writeBytes (f, wrapXmlText (nested (65)));
    EXPECT_FALSE (PresetStore::loadPreset (f, s));

    // A wrapper whose length field holds the bytes '<' 'A' must not cost a level.
    auto padded = nested (64);
    // "<!-- " and " -->" take 9 bytes between them, so the comment brings the text to exactly
    // 0x413c bytes. The wrapper's length field right after the four-byte prefix then starts with
    // '<' 'A', and the depth scan must not read that as an element.
    const std::string pad = "<!-- " + std::string (0x413c - padded.size() - 9, 'p') + " -->";
    // Inserted before the root element, so the padding stays outside the nesting.
    padded.insert (padded.find ("<T46"), pad);
    ASSERT_EQ (padded.size(), 0x413cu);
    writeBytes (f, wrapXmlText (padded));
    ASSERT_EQ (readBytes (f).substr (4, 2), "<A");
    EXPECT_TRUE (PresetStore::loadPreset (f, s));
}

//==============================================================================
TEST_F (PresetFile, RewriteNoteAndTagsKeepsEverythingElse)
{
    // Two presetnote EXTRAs and unrelated entries (chanmode, bass, isol, uiWidth) check that the
    // rewrite touches only note and tags.
    const auto f = makePreset ("Mid.T46Preset", "<PARAM id=\"kv_t46_chanmode_s\" value=\"1\"/>"
                                                "<PARAM id=\"kv_t46_bass_s\" value=\"0.25\"/>"
                                                "<EXTRA id=\"t46_presetnote\" value=\"old\"/>"
                                                "<EXTRA id=\"t46_presetisol\" value=\"1\"/>"
                                                "<EXTRA id=\"uiWidth\" value=\"900\"/>"
                                                "<EXTRA id=\"t46_presetnote\" value=\"stale duplicate\"/>");

    // The note names SIDE but the file's channel mode is 1, and it reads back as MID. The rewrite
    // makes the mode named in the note match the file.
    ASSERT_TRUE (PresetStore::rewriteNoteAndTags (f, "Saved in SIDE mode. Bright", { "b", "a,c" }));

    const auto xml = parseWritten (f);
    // Both old presetnote EXTRAs collapse into a single one.
    EXPECT_EQ (countExtras (*xml, "t46_presetnote"), 1);
    EXPECT_EQ (paramValueText (*xml, ParamIDs::bass), "0.25");
    EXPECT_EQ (countExtras (*xml, "uiWidth"), 1);

    ProcessorSnapshot s;
    ASSERT_TRUE (PresetStore::loadPreset (f, s));
    EXPECT_EQ (s.note, "Saved in MID mode. Bright");
    // "a,c" is split at its comma, as on loading.
    EXPECT_EQ (s.tags, juce::StringArray ({ "b", "a", "c" }));
    EXPECT_TRUE (s.isol);
    EXPECT_EQ (countTemporaryFiles (root), 0);

    // Rewriting a missing file fails instead of creating one.
    EXPECT_FALSE (PresetStore::rewriteNoteAndTags (inBank ("Missing.T46Preset"), "x", {}));
}

TEST_F (PresetFile, DefaultKeepsItsWidthAndOtherFilesGetNone)
{
    // With no Default file, the width reads as 0, meaning none is stored.
    ASSERT_EQ (PresetStore::readDefaultUiWidth(), 0);

    // No Default yet: a width-only Default with the explanatory note.
    ASSERT_TRUE (PresetStore::storeWindowWidth (1000));
    const auto def = PresetStore::getDefaultPresetFile();
    EXPECT_EQ (def, inBank ("Default.T46Preset"));
    EXPECT_EQ (PresetStore::readDefaultUiWidth(), 1000);

    ProcessorSnapshot s;
    ASSERT_TRUE (PresetStore::loadPreset (def, s));
    EXPECT_TRUE (s.values.empty());
    EXPECT_EQ (s.note, "Window size only - no startup sound is stored here yet. Save over this preset to set one.");

    // Saving a sound over the Default keeps the width; storing a width again replaces it.
    ProcessorSnapshot sound;
    sound.values[ParamIDs::bass] = 0.5f;
    // Saving a sound over the Default carries its stored uiWidth over. storeWindowWidthInDefault
    // then replaces the width and keeps the one value.
    ASSERT_TRUE (PresetStore::savePreset (def, sound));
    EXPECT_EQ (PresetStore::readDefaultUiWidth(), 1000);
    ASSERT_TRUE (PresetStore::storeWindowWidthInDefault (700));
    EXPECT_EQ (PresetStore::readDefaultUiWidth(), 700);
    ASSERT_TRUE (PresetStore::loadPreset (def, s));
    EXPECT_EQ (s.values.size(), 1u);

    const auto other = inBank ("Other.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (other, sound));
    // Only the Default receives a uiWidth EXTRA; other presets get none.
    EXPECT_EQ (countExtras (*parseWritten (other), "uiWidth"), 0);
}

TEST_F (PresetFile, DefaultWidthIsReadWithinItsRangeOnly)
{
    // Only the first uiWidth counts, so the trailing 800 never substitutes for a rejected first
    // value. Text is rounded first, with halves going to the even neighbour (454.5 gives 454,
    // 455.5 gives 456). The result must then lie in 454..1818, so 453.6 gives 454 while 453 and
    // 1819 give 0.
    const std::pair<const char*, int> cases[] = {
        { "453", 0 },     { "1819", 0 }, { "1818.4", 1818 }, { "454.5", 454 }, { "455.5", 456 },
        { "453.6", 454 }, { "wide", 0 }, { "nan", 0 },       { "1e9", 0 },     { "900", 900 },
    };
    for (const auto& [text, width] : cases)
    {
        makePreset ("Default.T46Preset", std::string ("<EXTRA id=\"uiWidth\" value=\"") + text +
                                             "\"/><EXTRA id=\"uiWidth\" value=\"800\"/>");
        EXPECT_EQ (PresetStore::readDefaultUiWidth(), width) << text;
    }
}

TEST_F (PresetFile, SavingCreatesAMissingFolder)
{
    ProcessorSnapshot s;
    // Both missing folders, New and Deeper, are created by the save.
    const auto f = inBank ("New/Deeper/Warm.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (f, s));
    EXPECT_TRUE (f.existsAsFile());
}
