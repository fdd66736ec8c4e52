// The guarded reader: on the documents the plug-in writes it builds the very tree the framework's
// parser builds; it refuses, with a reason and at once, what that parser could not survive; and it
// reads nothing but regular files.

#include "PresetTestSupport.h"

#include "shared/GuardedFile.h"
#include "shared/SafeXml.h"
#include "shared/SettingsFile.h"
#include "support/HangGuard.h"
#include "support/Waiting.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

using namespace presettest;

namespace
{
// Wraps SafeXml::parseText in a HangGuard labelled with the first 40 characters of the text, so a
// parse that stalls names its input. substr returns the whole text when it is shorter, including
// when it is empty. The limits default to a default-constructed Limits, which the edge test below
// shows allows a depth of 64.
SafeXml::Result parse (const std::string& text, const SafeXml::Limits& limits = {})
{
    const HangGuard guard ("parsing " + text.substr (0, 40));
    return SafeXml::parseText (text.data(), text.size(), limits);
}

// Gives one line with no XML declaration, so two trees can be compared as plain strings and a
// mismatch prints readably.
juce::String flat (const juce::XmlElement& e)
{
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Both trees hold the same elements, attributes (in order) and text.
void expectSameTree (const juce::XmlElement* ours, const juce::XmlElement* framework, const std::string& context)
{
    // ASSERT in a void helper returns from this helper only, so the caller's loop goes on to its
    // next case. The framework's tree is checked first, so input the framework cannot read is
    // reported as such.
    ASSERT_NE (framework, nullptr) << context;
    ASSERT_NE (ours, nullptr) << context;
    // Passing false makes attribute order count, so a reader that reorders attributes fails here.
    EXPECT_TRUE (ours->isEquivalentTo (framework, false)) << context;
    // The serialised forms must also match character for character, as a second check beside the
    // structural one.
    EXPECT_EQ (flat (*ours), flat (*framework)) << context;
}
} // namespace

//==============================================================================
// The same tree as the framework's parser

TEST (SafeXmlParity, WellFormedDocumentsGiveTheFrameworksTree)
{
    // Only trusted text here: the framework's parser is safe on all of it.
    const std::pair<const char*, std::string> cases[] = {
        { "declaration, attribute order, predefined entities",
          R"(<?xml version="1.0" encoding="UTF-8"?> <T46 b="2" a="1" c="&lt;&amp;&gt;&quot;&apos;"><PARAM id="x" value="1"/></T46>)" },
        { "numeric references and UTF-8",
          "<a v=\"&#8212;&#233;&#127928;&#x41;\" w='single'>caf\xc3\xa9 \xf0\x9f\x8e\xb8</a>" },
        { "blank runs dropped, other text kept whole", "<a>\n  <b/>\n  <c> x  y </c>\n\t</a>" },
        { "mixed content keeps its order", "<a>one<b/>two<c>three</c>four</a>" },
        { "a comment inside text joins it", "<a>one<!-- c -->two<b/>three</a>" },
        { "CDATA sections are text elements of their own", "<a>x<![CDATA[<y>&amp;]]><![CDATA[]]><![CDATA[ ]]>z</a>" },
        { "line ends in text", "<a>line1\r\nline2\rline3\n</a>" },
        { "declared encoding is ignored", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"caf\xc3\xa9\"/>" },
        { "blanks before the declaration", " \r\n<?xml version=\"1.0\"?>\n<a/>" },
        { "comments around the root", "<!-- before --><a><!-- inside --></a><!-- after -->" },
        { "whatever follows the root is not read", "<a><b/></a><c>unclosed & <" },
        { "control characters as references", "<a v=\"&#1;&#31;&#9;&#10;&#13;&#0;\">&#2;x&#65535;&#xfffe;</a>" },
        { "raw control characters", "<a v=\"x\x01y\x1f\">\x02z</a>" },
        { "references inside CDATA stay text", "<a><![CDATA[&#1;]]></a>" },
        { "a comment that looks like CDATA hides nothing", "<a><!-- <![CDATA[ --><b v=\"&#1;\"/></a>" },
        { "deep but within the limit", "<a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a>" },
    };
    // Each case must parse without a message and give the same tree as juce::parseXML on the same
    // bytes.
    for (const auto& [name, text] : cases)
    {
        const auto ours = parse (text);
        // An empty message means the text was read; on failure the message is printed beside the
        // case name to show the refusal reason.
        EXPECT_TRUE (ours.message.isEmpty()) << name << ": " << ours.message;
        // The framework parser gets the text decoded from UTF-8 with an explicit byte count, so
        // both parsers see exactly the same characters.
        const auto framework = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        expectSameTree (ours.element.get(), framework.get(), name);
    }

    // A byte-order mark, which the framework skipped when it read a file.
    EXPECT_TRUE (parse ("\xef\xbb\xbf \r\n<?xml version=\"1.0\"?>\n<a/>"));

    // The text ends at a zero byte, as the framework reads a string.
    const std::string withZero ("<a/>\0<b", 7);
    // The string is built with an explicit length of 7, so it holds the zero byte and the unclosed
    // "<b" after it. Parsing stops at the zero, so "<b" is never seen and the result is the lone
    // <a/>.
    const auto ours = parse (withZero);
    // A Result tests true only when it holds a tree. ASSERT stops the test before the dereference
    // below if no tree was read.
    ASSERT_TRUE (ours);
    EXPECT_EQ (flat (*ours.element), "<a/>");
}

TEST (SafeXmlParity, EveryFileThePluginWroteGivesTheFrameworksTree)
{
    // The walk over the fixture root is recursive and lists files only, not folders.
    const juce::File fixtures (T46_FIXTURES_DIR);
    int checked = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (fixtures, true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // Only files whose grandparent folder is named "written", or whose parent folder is named
        // "presets", are compared; the names are matched case-insensitively and every other
        // fixture is skipped.
        if (!file.getParentDirectory().getParentDirectory().getFileName().equalsIgnoreCase ("written") &&
            !file.getParentDirectory().getFileName().equalsIgnoreCase ("presets"))
            continue;
        const auto ext = file.getFileExtension();
        // Files ending in .loaded are skipped.
        if (ext == ".loaded")
            continue;

        juce::MemoryBlock bytes;
        // The raw bytes feed only the framework's binary reader; SafeXml reads the file itself
        // through the path.
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Preset and state files hold XML inside the binary wrapper, so they go through
        // readBinaryWrappedFile and getXmlFromBinary; every other file is read as plain XML text.
        const bool wrapped = ext == ".T46Preset" || ext == ".state";
        const auto ours = wrapped ? SafeXml::readBinaryWrappedFile (file, {}) : SafeXml::readFile (file, {});
        const auto framework =
            wrapped ? juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()))
                    : juce::parseXML (file);
        // The full path serves as the context, so a failing fixture names itself.
        expectSameTree (ours.element.get(), framework.get(), file.getFullPathName().toStdString());
        ++checked;
    }
    // Requiring at least ten comparisons means a wrong fixture folder, or a filter that matches
    // nothing, fails the test instead of passing with nothing checked.
    EXPECT_GE (checked, 10);
}

TEST (SafeXmlParity, WhatTheFrameworksWriterWritesReadsBackEqual)
{
    // Every character below 0x80, the two non-characters XML cannot carry, and text beyond ASCII.
    juce::String all;
    // The loop starts at 1, leaving out the zero character, which would end the text as the
    // zero-byte case above shows.
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        all += juce::String::charToString (c);
    all += juce::String::charToString (0xfffe) + juce::String::charToString (0xffff) +
           juce::String::fromUTF8 ("\xc3\xa9\xe2\x80\x94\xf0\x9f\x8e\xb8");

    // The root holds every character in an attribute and, through EXTRA, in a text element. It
    // also has a plain attribute and an integer attribute on scopeUI, so both values and structure
    // are checked on the way back.
    juce::XmlElement root ("T46");
    root.setAttribute ("all", all);
    root.setAttribute ("plain", "x");
    auto* child = root.createNewChildElement ("EXTRA");
    child->setAttribute ("id", "t46_presetnote");
    child->addTextElement (all);
    root.createNewChildElement ("scopeUI")->setAttribute ("w", 640);

    // As a file writes it (declaration, indentation, line breaks) and as the binary wrapper holds it.
    // Attribute values come back exactly; in text the writer leaves a carriage return raw, which
    // every XML parser, the framework's included, reads as a line feed.
    const auto text = root.toString().toStdString();
    // toString() with no format gives the file form, with a declaration and line breaks.
    const auto read = parse (text);
    ASSERT_TRUE (read) << read.message;
    // Attribute values must come back character for character.
    EXPECT_EQ (read.element->getStringAttribute ("all"), all);
    EXPECT_EQ (read.element->getChildByName ("EXTRA")->getAllSubText(), all.replace ("\r", "\n"));
    // The result is also checked against the framework's own parse of the same text.
    expectSameTree (read.element.get(), juce::parseXML (root.toString()).get(), "file form");

    juce::MemoryBlock blob;
    // copyXmlToBinary produces the wrapped form that preset and state data use, and
    // parseBinaryWrapped must read it as the same tree.
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    const auto unwrapped = SafeXml::parseBinaryWrapped (blob.getData(), blob.getSize(), {});
    ASSERT_TRUE (unwrapped) << unwrapped.message;
    // false keeps attribute order significant, so both routes must give the same tree in the same
    // order.
    EXPECT_TRUE (unwrapped.element->isEquivalentTo (read.element.get(), false));
}

//==============================================================================
// Refusals

TEST (SafeXmlRefusal, HostileTextIsRefusedAtOnceWithAReason)
{
    // Builds n copies of s, used below for the 30,000-level nesting cases.
    const auto repeat = [] (const std::string& s, int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };

    struct Case
    {
        const char* name;
        std::string text;
        const char* reason; // a part of the message
    };
    // Each case must give no tree and a message containing its reason. Any DOCTYPE is refused,
    // even one with no entities. The unclosed 30,000-deep case reports depth rather than
    // well-formedness, so the depth check fires at the 65th open tag, long before the end of the
    // text.
    const Case cases[] = {
        { "processing instruction followed by text", "<T46><?x?>a</T46>", "processing instruction" },
        { "processing instruction before the root", "<?x y?><T46/>", "processing instruction" },
        { "self-referencing entity", "<!DOCTYPE a [<!ENTITY x \"&&x;\">]><a>&x;</a>", "document type" },
        { "entity expansion", "<!DOCTYPE a [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><a v=\"&b;\"/>",
          "document type" },
        { "external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", "document type" },
        { "doctype without entities", "<!DOCTYPE a><a/>", "document type" },
        { "nesting 30,000 deep", "<a>" + repeat ("<a>", 30000) + repeat ("</a>", 30000) + "</a>", "deeper than 64" },
        { "nesting 30,000 deep, unclosed", repeat ("<a>", 30000), "deeper than 64" },
        { "unterminated character reference at the end", "<T46>&#x", "not well-formed" },
        { "invalid UTF-8 lead byte at the end", "<T46MIDIMAP>\xff", "not well-formed" },
        { "invalid UTF-8 inside a value", "<a v=\"\xff\xfe\"/>", "not well-formed" },
        { "reference to a surrogate inside a tag name", "<a&#xd800;/>", "not well-formed" },
        { "reference beyond Unicode inside an attribute name", "<a v&#x110000;=\"1\"/>", "not well-formed" },
        { "undefined entity", "<a>&nope;</a>", "not well-formed" },
        { "repeated attribute", "<a v=\"1\" v=\"2\"/>", "not well-formed" },
        { "unclosed root", "<a><b/>", "not well-formed" },
        { "truncated tag", "<a><b x=\"1", "not well-formed" },
        { "not XML", "hello", "not well-formed" },
        { "empty", "", "empty" },
        { "blanks only", " \n\t ", "only blanks" },
        { "a control character inside a tag name", "<a\x01/>", "not well-formed" },
    };

    for (const auto& c : cases)
    {
        // Wall-clock time around each parse is kept below testwait::kGenerousMs, so a refusal that
        // only comes after long work still fails here, not just a parse that hangs.
        const auto start = std::chrono::steady_clock::now();
        const auto result = parse (c.text);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ (result.element, nullptr) << c.name;
        EXPECT_TRUE (result.message.contains (c.reason)) << c.name << ": " << result.message;
        EXPECT_LT (elapsed, std::chrono::milliseconds (testwait::kGenerousMs)) << c.name; // returns: no hang
    }
}

TEST (SafeXmlRefusal, LimitsHoldAtTheirEdges)
{
    // nested(n) gives n elements of the same name, each inside the one before, so nested(64) is
    // exactly 64 levels deep.
    const auto nested = [] (int levels)
    {
        std::string open, close;
        for (int i = 0; i < levels; ++i)
        {
            open += "<n>";
            close += "</n>";
        }
        return open + close;
    };
    // With the default limits, 64 levels are accepted and 65 are refused, so the depth limit is
    // inclusive.
    EXPECT_TRUE (parse (nested (64)));
    EXPECT_TRUE (parse (nested (65)).message.contains ("deeper than 64"));

    // Each small limit is tested once at its edge and once a single step past it.
    SafeXml::Limits small;
    small.maxDepth = 3;
    small.maxNodes = 4; // elements and text runs together
    small.maxAttributes = 2;
    small.maxBytes = 64;
    // Three levels (a, b, c) are accepted and the fourth level, d, is refused.
    EXPECT_TRUE (parse ("<a><b><c/></b></a>", small));
    EXPECT_FALSE (parse ("<a><b><c><d/></c></b></a>", small));
    // a, the text t, b and c make four nodes, exactly the cap. Adding the text u makes five, and
    // the message still calls them elements although one of the five is text.
    EXPECT_TRUE (parse ("<a>t<b/><c/></a>", small));
    EXPECT_TRUE (parse ("<a>t<b/><c/>u</a>", small).message.contains ("more than 4 elements"));
    // Two attributes are accepted and a third is refused.
    EXPECT_TRUE (parse ("<a x=\"1\" y=\"2\"/>", small));
    EXPECT_TRUE (parse ("<a x=\"1\" y=\"2\" z=\"3\"/>", small).message.contains ("more than 2 attributes"));
    // 3 + 57 + 4 = 64 bytes, exactly maxBytes, is accepted; 58 x's make 65 bytes and are refused.
    EXPECT_TRUE (parse ("<a>" + std::string (57, 'x') + "</a>", small));
    EXPECT_TRUE (parse ("<a>" + std::string (58, 'x') + "</a>", small).message.contains ("larger than"));
}

TEST (SafeXmlRefusal, ManyChildrenAndAttributesCostLinearTime)
{
    // Siblings by the hundred thousand: a reader that appended by walking the list would take
    // sixteen times as long for four times as many, a linear one four times. Judged by the ratio of
    // the quickest of three reads of each size, in this thread's own processor time: a busy machine
    // running other work in between (which stretched a wall-clock read of 200,000 to 30 times one of
    // 50,000 beside stress-ng) does not count, and an instrumented build slows both alike.
    const auto cpuSeconds = []
    {
        // CLOCK_THREAD_CPUTIME_ID counts only the CPU time used by this thread; seconds and
        // nanoseconds are joined into one double.
        timespec now {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
    };
    // 200,000 four-byte children plus "<a></a>" make 800,007 bytes, under 4 << 20 = 4,194,304;
    // 200,001 elements stay under maxNodes of 300,000.
    SafeXml::Limits roomy;
    roomy.maxBytes = 4 << 20;
    roomy.maxNodes = 300000;
    const auto quickestRead = [&roomy, &cpuSeconds] (int children)
    {
        std::string siblings = "<a>";
        for (int i = 0; i < children; ++i)
            siblings += "<b/>";
        siblings += "</a>";
        // Starting far above any real time means the first round always sets the minimum.
        double quickest = 1e30;
        for (int round = 0; round < 3; ++round)
        {
            const auto start = cpuSeconds();
            const auto result = parse (siblings, roomy);
            quickest = std::min (quickest, cpuSeconds() - start);
            EXPECT_TRUE (result) << result.message;
            if (result)
            {
                // Checks that every child was kept, so a fast reader cannot pass by dropping
                // siblings.
                EXPECT_EQ (result.element->getNumChildElements(), children);
            }
        }
        return quickest;
    };
    const double fewer = quickestRead (50000);
    const double more = quickestRead (200000);
    // Four times the children should take about 4 times as long if the cost is linear and 16 times
    // if it is quadratic; the bound of 9 lies between the two with room for noise.
    EXPECT_LT (more, 9.0 * fewer) << fewer << " s for 50,000 children, " << more << " s for 200,000";
}

TEST (SafeXmlBinaryWrapper, ReadsOnlyWhatTheHeaderAndTheBufferAllow)
{
    // Builds a header of the four magic bytes followed by the 32-bit length, least significant
    // byte first.
    const auto header = [] (juce::uint32 length)
    {
        std::string h = "VC2!";
        for (int i = 0; i < 4; ++i)
            h.push_back (static_cast<char> ((length >> (8 * i)) & 0xff));
        return h;
    };

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* expected; // the tree read, or nullptr when refused
    };
    // "exact" sets the length to the ten-character document and reads it. "whole" and "length
    // shorter" set a length under the text and are refused. A length past the end reads only the
    // bytes present, and a zero byte inside the stated length ends the text there.
    const Case cases[] = {
        { "whole", header (6) + "<a b=\"1\"/>" + std::string (1, '\0'), nullptr },
        { "exact", header (10) + "<a b=\"1\"/>", "<a b=\"1\"/>" },
        { "length beyond the data reads what is there", header (0x7fffffff) + "<a/>", "<a/>" },
        { "a zero byte ends the text", header (12) + std::string ("<a/>\0<b>junk", 12), "<a/>" },
        { "length shorter than the document", header (3) + "<a/>", nullptr },
        { "header only", header (4), nullptr },
        { "short", "VC2!", nullptr },
        { "no magic", "XXXX" + header (4).substr (4) + "<a/>", nullptr },
        { "zero length", header (0) + "<a/>", nullptr },
        { "negative length", header (0xffffffff) + "<a/>", nullptr },
        { "not XML", header (5) + "hello", nullptr },
    };
    for (const auto& c : cases)
    {
        // An exactly sized heap copy, so a read past the end shows under the address sanitizer.
        std::vector<char> exact (c.bytes.begin(), c.bytes.end());
        // The size passed is the size of the copy, so the reader may not go past it.
        const auto result = SafeXml::parseBinaryWrapped (exact.data(), exact.size(), {});
        if (c.expected == nullptr)
        {
            EXPECT_EQ (result.element, nullptr) << c.name;
            // Every refusal must carry a reason.
            EXPECT_TRUE (result.message.isNotEmpty()) << c.name;
        }
        else
        {
            ASSERT_TRUE (result) << c.name << ": " << result.message;
            EXPECT_EQ (flat (*result.element), c.expected) << c.name;
        }
    }
    // A null buffer with size zero gives a false result.
    EXPECT_FALSE (SafeXml::parseBinaryWrapped (nullptr, 0, {}));
}

//==============================================================================
// Only regular files

TEST (GuardedFileReading, NothingButARegularFileWithinTheCapIsRead)
{
    // dir / name names a file inside the fresh temporary folder.
    TempDir dir;
    const auto regular = dir / "regular.xml";
    ASSERT_TRUE (regular.replaceWithText ("<a/>"));
    const auto empty = dir / "empty.xml";
    ASSERT_TRUE (empty.create().wasOk());
    const auto folder = dir / "folder.xml";
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto pipe = dir / "pipe.xml";
    // mkfifo creates a named pipe; opening it for reading would wait for a writer, which is why
    // each read below runs under a HangGuard.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = dir / "zero.xml";
    // A link to /dev/zero, a device that never reaches end of file.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    const auto pipeLink = dir / "pipe-link.xml";
    ASSERT_TRUE (pipe.createSymbolicLink (pipeLink, true));
    const auto regularLink = dir / "regular-link.xml";
    ASSERT_TRUE (regular.createSymbolicLink (regularLink, true));
    const auto huge = dir / "huge.xml";
    ASSERT_TRUE (huge.replaceWithText ("<a/>"));
    // Extending the file to 50 MiB with truncate gives a regular file far above the 1 MiB (1 << 20
    // = 1,048,576 bytes) cap that readWhole is given.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), 50 * 1024 * 1024), 0);

    const auto socketPath = dir / "socket.xml";
    // Binding a Unix-domain socket to a path creates a socket node there for the reader to meet.
    const int sock = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto socketName = socketPath.getFullPathName().toStdString();
    // sun_path is a fixed array. The check ensures the path plus its terminating zero fits before
    // the memcpy copies size + 1 bytes.
    ASSERT_LT (socketName.size(), sizeof (address.sun_path));
    std::memcpy (address.sun_path, socketName.c_str(), socketName.size() + 1);
    ASSERT_EQ (::bind (sock, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);

    struct Case
    {
        juce::File file;
        const char* reason; // nullptr: read
        size_t bytes;
    };
    const Case cases[] = {
        { regular, nullptr, 4 },       { regularLink, nullptr, 4 },
        { empty, nullptr, 0 },         { dir / "missing.xml", "does not exist", 0 },
        { folder, "is a folder", 0 },  { pipe, "named pipe", 0 },
        { pipeLink, "named pipe", 0 }, { zero, "device", 0 },
        { socketPath, "socket", 0 },   { huge, "larger than 1", 0 },
        { {}, "no file", 0 },
    };
    for (const auto& c : cases)
    {
        const HangGuard guard ("reading " + c.file.getFullPathName().toStdString());
        // The buffer starts with five stale bytes. The expected sizes show that a successful read
        // replaces them and that a refusal leaves the buffer empty.
        juce::MemoryBlock data ("stale", 5);
        // readWhole returns an empty string when it reads the file and a reason when it refuses,
        // here with a cap of 1 << 20 bytes.
        const auto reason = GuardedFile::readWhole (c.file, 1 << 20, data);
        if (c.reason == nullptr)
        {
            EXPECT_TRUE (reason.isEmpty()) << c.file.getFileName() << ": " << reason;
            EXPECT_EQ (data.getSize(), c.bytes) << c.file.getFileName();
        }
        else
        {
            EXPECT_TRUE (reason.contains (c.reason)) << c.file.getFileName() << ": " << reason;
            // A refused read must leave no bytes behind, not even the stale ones.
            EXPECT_EQ (data.getSize(), 0u) << c.file.getFileName();
        }
    }
    ::close (sock);

    // The file readers name the file and give the reason as one sentence.
    EXPECT_EQ (SafeXml::readFile (pipe, {}).message, "\"pipe.xml\" could not be read: it is a named pipe, not a file.");
    // readWhole accepts an empty file with zero bytes, but readFile refuses it with its own
    // message.
    EXPECT_EQ (SafeXml::readFile (empty, {}).message, "\"empty.xml\" could not be read: it is empty.");
}

//==============================================================================
// The settings file

namespace
{
// Each test gets a fresh folder holding two file paths, one written by SettingsFile and one by
// juce::PropertiesFile with the plug-in's options, so the two can be compared byte for byte.
class SettingsFileFormat : public testing::Test
{
protected:
    TempDir dir;
    juce::File ours = dir / "ours.settings", framework = dir / "framework.settings";

    // Using the plug-in's own settings options makes the reference file the one the plug-in would
    // write.
    static juce::PropertiesFile::Options options() { return PresetStore::globalsSettingsOptions(); }
};
} // namespace

TEST_F (SettingsFileFormat, WritesTheFrameworksBytesAndReadsItsFiles)
{
    // The values cover a line feed, a carriage return with a line feed, quotes, an ampersand,
    // angle brackets and an empty string.
    const std::pair<const char*, juce::String> values[] = {
        { "favourites", juce::String::fromUTF8 ("Factory/Warm.T46Preset\nCaf\xc3\xa9 & <Co>\r\n\"q\"") },
        { "tooltip_on", "1" },
        { "empty", "" },
    };
    {
        // Both objects are destroyed at the end of this block, after saving, before their files
        // are compared.
        SettingsFile file (ours);
        juce::PropertiesFile reference (framework, options());
        for (const auto& [key, value] : values)
        {
            file.setValue (key, value);
            reference.setValue (key, value);
        }
        ASSERT_TRUE (file.save());
        ASSERT_TRUE (reference.save());
    }
    // The two files must be identical byte for byte.
    EXPECT_EQ (readBytes (ours), readBytes (framework));

    // Reading the framework's file back must give no load message and every value unchanged.
    const SettingsFile reread (framework);
    EXPECT_TRUE (reread.getLoadMessage().isEmpty());
    for (const auto& [key, value] : values)
        EXPECT_EQ (reread.getValue (key, "<missing>"), value) << key;

    // A value the framework's class stored as a child element reads back as that element's text.
    writeBytes (framework, "<PROPERTIES><VALUE name=\"tree\"><x a=\"1\"><y/></x></VALUE><VALUE val=\"no name\"/>"
                           "<OTHER name=\"skipped\" val=\"1\"/></PROPERTIES>");
    // In this hand-written file, one VALUE holds a child element, one VALUE has no name, and one
    // element is not a VALUE. The two readers must agree on the "tree" value and on how many
    // properties they keep.
    SettingsFile withChild (framework);
    juce::PropertiesFile frameworkReading (framework, options());
    EXPECT_EQ (withChild.getValue ("tree"), frameworkReading.getValue ("tree"));
    EXPECT_EQ (withChild.getAllProperties().size(), frameworkReading.getAllProperties().size());
}

TEST_F (SettingsFileFormat, ValuesThatLookLikeXmlStayText)
{
    // The framework's class stores such a value as a child element and reads back only the element:
    // a starred preset named "<a/>.T46Preset" came back as "<a/>".
    const juce::String key = "<a/>.T46Preset\n<b>x</b>.T46Preset";
    {
        SettingsFile file (ours);
        file.setValue ("favourites", key);
        ASSERT_TRUE (file.save());
    }
    // The favourites string, with its angle brackets and line break, must come back unchanged.
    EXPECT_EQ (SettingsFile (ours).getValue ("favourites"), key);
}

TEST_F (SettingsFileFormat, RefusedFilesGiveAMessageAndNoValues)
{
    // A missing file is not an error: it gives an empty load message.
    EXPECT_TRUE (SettingsFile (dir / "missing.settings").getLoadMessage().isEmpty());

    writeBytes (ours, "<OTHER><VALUE name=\"tooltip_on\" val=\"1\"/></OTHER>");
    // A root other than PROPERTIES is refused and none of its values are kept.
    SettingsFile wrongRoot (ours);
    EXPECT_EQ (wrongRoot.getLoadMessage(), "\"ours.settings\" could not be read: it is not a settings file.");
    EXPECT_EQ (wrongRoot.getAllProperties().size(), 0);

    writeBytes (ours, "<PROPERTIES><VALUE name=\"tooltip_on\" val=\"1\"/>");
    // The missing closing tag makes the file not well-formed, so no values are read.
    SettingsFile truncated (ours);
    EXPECT_TRUE (truncated.getLoadMessage().contains ("not well-formed")) << truncated.getLoadMessage();
    EXPECT_EQ (truncated.getAllProperties().size(), 0);

    // Unsaved changes are written when the object goes, as with the framework's class.
    {
        SettingsFile file (dir / "late.settings");
        file.setValue ("tooltip_on", 1);
    }
    EXPECT_EQ (SettingsFile (dir / "late.settings").getIntValue ("tooltip_on"), 1);
}
