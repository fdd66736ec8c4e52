// Names from disk as the plug-in holds, shows and writes them: which bytes the framework may hold,
// what is drawn, and that whatever the plug-in writes into XML the guarded reader gives back.

#include "shared/NameText.h"
#include "shared/SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
juce::String held (const std::string& bytes) { return juce::String (juce::CharPointer_UTF8 (bytes.c_str())); }

const juce::String kReplacement = juce::String::charToString (0xfffd);

// Written by the framework's writer (in the binary wrapper, as presets and states are) and read by
// the guarded reader: the attribute's value as it comes back.
juce::String throughXml (const juce::String& value)
{
    juce::XmlElement root ("T46");
    root.setAttribute ("v", value);
    std::unique_ptr<juce::XmlElement> storage;
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (SafeXml::writable (root, storage), blob);
    const auto read = SafeXml::parseBinaryWrapped (blob.getData(), blob.getSize(), {});
    EXPECT_TRUE (read) << read.message;
    return read ? read.element->getStringAttribute ("v") : juce::String ("<refused>");
}
} // namespace

TEST (NameText, SortsBytesIntoWhatTheFrameworkCanHold)
{
    using Form = NameText::Form;
    struct Case
    {
        const char* name;
        std::string bytes;
        Form form;
    };
    const Case cases[] = {
        { "ASCII", "Warm", Form::valid },
        { "accents and an emoji",
          "R\xc3\xa9"
          "aub \xf0\x9f\x8e\xb8",
          Form::valid },
        { "U+FFFF, a non-character but UTF-8", "a\xef\xbf\xbf", Form::valid },
        { "control characters", "a\x01\x7f\xc2\x80", Form::valid },
        { "a surrogate (CESU-8)", "Pad \xed\xa0\x80", Form::outsideUnicode },
        { "beyond U+10FFFF", "Pad \xf7\xbf\xbf\xbf", Form::outsideUnicode },
        { "U+110000, the first beyond", "\xf4\x90\x80\x80", Form::outsideUnicode },
        { "a lone continuation byte (the framework reads '/')",
          "a\xaf"
          "b",
          Form::malformed },
        { "lead bytes without continuations",
          "R\xc4\xc4\xc4"
          "eaub",
          Form::malformed },
        { "overlong '/'",
          "x\xc0\xaf"
          "y",
          Form::malformed },
        { "overlong NUL",
          "x\xc0\x80"
          "y",
          Form::malformed },
        { "overlong three-byte '/'", "x\xe0\x80\xaf", Form::malformed },
        { "overlong four-byte '.'", "x\xf0\x80\x80\xae", Form::malformed },
        { "truncated at the end", "x\xe2\x82", Form::malformed },
        { "a five-byte lead", "x\xf8\x88\x80\x80\x80", Form::malformed },
        { "0xff", "\xff", Form::malformed },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NameText::classify (c.bytes.c_str()), c.form) << c.name;

    // A length limit stops before a character that would run past it.
    EXPECT_EQ (NameText::classify ("\xc3\xa9", 1), Form::malformed);
    EXPECT_EQ (NameText::classify ("ab\xc3\xa9", 2), Form::valid);

    juce::String out ("untouched");
    EXPECT_FALSE (NameText::fromFileSystem ("a\xaf"
                                            "b",
                                            out));
    EXPECT_EQ (out, "untouched");
    ASSERT_TRUE (NameText::fromFileSystem ("Pad \xed\xa0\x80", out));
    EXPECT_EQ (std::string (out.toRawUTF8()), "Pad \xed\xa0\x80"); // the bytes as they are on disk
}

TEST (NameText, ShowsWhatCannotBeDrawnAsReplacementCharacters)
{
    EXPECT_EQ (NameText::forDisplay ("Warm"), "Warm");
    EXPECT_EQ (NameText::forDisplay (juce::String::fromUTF8 ("R\xc3\xa9"
                                                             "aub")),
               juce::String::fromUTF8 ("R\xc3\xa9"
                                       "aub"));
    EXPECT_EQ (NameText::forDisplay (held ("Pad \xed\xa0\x80!")), "Pad " + kReplacement + "!");
    EXPECT_EQ (NameText::forDisplay (held ("\xf7\xbf\xbf\xbf")), kReplacement);
    EXPECT_EQ (NameText::forDisplay ("a\tb\nc\x7f"), "a" + kReplacement + "b" + kReplacement + "c" + kReplacement);
    // Even bytes the framework should never have been given come out as text.
    EXPECT_EQ (NameText::forDisplay (held ("a\xaf"
                                           "b")),
               "a" + kReplacement + "b");
}

// The writer's promise: what the plug-in writes, the reader gives back. Ordinary text is written
// unchanged; text XML cannot carry comes back as xmlCarriable made it; the reversible form brings
// back every text the framework can hold exactly.
TEST (NameText, EverythingWrittenIntoXmlReadsBack)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool carriable;
        const char* readBack; // what the reader gives back, when not the text itself
    };
    const Case cases[] = {
        { "plain", "Warm", true, nullptr },
        { "markup characters", "<a href=\"x\">&amp;'</a>", true, nullptr },
        { "accents, an em dash, an emoji",
          "R\xc3\xa9"
          "aub \xe2\x80\x94 \xf0\x9f\x8e\xb8",
          true, nullptr },
        { "control characters", "a\x01\x02\x1f\tb\nc\r", true, nullptr },
        { "U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", true, nullptr },
        { "begins with one slash", "/etc/passwd", true, nullptr },
        { "a percent sign", "100% dry", true, nullptr },
        { "begins with two slashes", "//x", true, nullptr },
        { "a surrogate", "Pad \xed\xa0\x80", false, "Pad \xef\xbf\xbd" },
        { "a CESU-8 emoji", "\xed\xa0\xbd\xed\xb8\x80 Smile", false, "\xef\xbf\xbd\xef\xbf\xbd Smile" },
        { "beyond U+10FFFF", "Pad \xf7\xbf\xbf\xbf", false, "Pad \xef\xbf\xbd" },
        { "a lone continuation byte",
          "a\xaf"
          "b",
          false,
          "a\xef\xbf\xbd"
          "b" },
        // The reader's stand-in for U+0001, alone and beside what makes the reader use stand-ins.
        { "a stand-in alone", "x\xf4\x8f\xbc\x81", true, nullptr },
        { "a stand-in beside a control character", "\x01x\xf4\x8f\xbc\x81", true, "\x01x\xef\xbf\xbd" },
        { "a stand-in beside U+FFFF", "\xef\xbf\xbfx\xf4\x8f\xbc\xa0", true, "\xef\xbf\xbfx\xef\xbf\xbd" },
    };

    for (const auto& c : cases)
    {
        const auto text = held (c.bytes);
        EXPECT_EQ (NameText::isXmlCarriable (text), c.carriable) << c.name;
        if (c.carriable)
        {
            EXPECT_EQ (std::string (NameText::xmlCarriable (text).toRawUTF8()), c.bytes) << c.name;
        }
        EXPECT_EQ (std::string (throughXml (text).toRawUTF8()), c.readBack != nullptr ? c.readBack : c.bytes) << c.name;

        // The reversible form: unchanged for ordinary text, and the exact bytes back for anything
        // the framework can hold.
        const auto encoded = NameText::encodeReversibly (text);
        EXPECT_TRUE (NameText::isXmlCarriable (encoded) && !NameText::holdsReaderStandIn (encoded)) << c.name;
        if (c.readBack == nullptr && !NameText::holdsReaderStandIn (text) && !juce::String (c.bytes).startsWith ("//"))
        {
            EXPECT_EQ (encoded, text) << c.name;
        }
        juce::String decoded;
        ASSERT_TRUE (NameText::decodeReversibly (throughXml (encoded), decoded)) << c.name;
        if (NameText::isSafeToHold (text))
        {
            EXPECT_EQ (std::string (decoded.toRawUTF8()), c.bytes) << c.name;
        }
        else
        {
            EXPECT_EQ (decoded, NameText::xmlCarriable (text)) << c.name;
        }
    }

    // Escapes that are broken or decode to bytes the framework cannot hold give nothing.
    for (const auto* stored : { "//%", "//%4", "//%GG", "//%00", "//a%AFb", "//%C0%AF" })
    {
        juce::String decoded ("x");
        EXPECT_FALSE (NameText::decodeReversibly (stored, decoded)) << stored;
        EXPECT_TRUE (decoded.isEmpty()) << stored;
    }
}

// Presets and host states saved before the writer cleaned its text hold numeric references to
// surrogates and to numbers beyond U+10FFFF; they read, with U+FFFD in those places.
TEST (NameText, ReferencesTheOldWriterWroteForBrokenNamesRead)
{
    struct Case
    {
        const char* name;
        const char* xml;
        const char* expected;
    };
    const Case cases[] = {
        { "surrogate", "<T46 v=\"R&#55296;aub\"/>",
          "R\xef\xbf\xbd"
          "aub" },
        { "surrogate in hex", "<T46 v=\"&#xDFFF;\"/>", "\xef\xbf\xbd" },
        { "beyond U+10FFFF", "<T46 v=\"&#2097151;x\"/>",
          "\xef\xbf\xbd"
          "x" },
        { "a number of many digits", "<T46 v=\"&#99999999999999999999;\"/>", "\xef\xbf\xbd" },
        { "next to a control character", "<T46 v=\"&#1;&#55296;\"/>", "\x01\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        const auto read = SafeXml::parseText (c.xml, std::strlen (c.xml), {});
        ASSERT_TRUE (read) << c.name << ": " << read.message;
        EXPECT_EQ (std::string (read.element->getStringAttribute ("v").toRawUTF8()), c.expected) << c.name;
    }
}
