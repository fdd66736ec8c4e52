#include "SafeXml.h"

#include "GuardedFile.h"
#include "NameText.h"

#include <cstring>
#include <expat.h>
#include <limits>
#include <string>
#include <vector>

namespace SafeXml
{
namespace
{
    constexpr juce::uint32 kWrapperMagic = 0x21324356; // "VC2!" read as a little-endian word
    constexpr size_t kWrapperHeaderBytes = 8;

    //==============================================================================
    // Characters XML 1.0 cannot carry. The framework's writer writes a control character as a
    // numeric reference ("&#1;") and its parser reads raw ones; expat refuses both. So that what the
    // writer writes still reads back, each such character is replaced before parsing by a stand-in
    // from the last private-use plane, which nobody types, and turned back when the tree is built:
    // U+0000..U+001F (tab, line feed and carriage return excepted) become U+10FF00..U+10FF1F, and
    // the non-characters U+FFFE and U+FFFF become U+10FFFE and U+10FFFF. A stand-in inside markup
    // is as invalid as the character it replaces, so nothing malformed becomes well-formed.
    //
    // A numeric reference to a surrogate or to a number beyond U+10FFFF names no character at all.
    // The framework's writer writes one for text that held such a value (a file name in a broken
    // encoding), and presets and host states saved that way must still read: such a reference
    // becomes the stand-in U+10FF20 and reads as U+FFFD, the replacement character.
    constexpr juce::uint32 kStandInBase = 0x10ff00;
    constexpr juce::uint32 kReplacementStandIn = 0x10ff20;

    bool xmlCannotCarry (juce::uint32 c) noexcept
    {
        return (c < 0x20 && c != 0x09 && c != 0x0a && c != 0x0d) || c == 0xfffe || c == 0xffff;
    }

    bool namesNoCharacter (juce::uint32 c) noexcept { return (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff; }

    juce::uint32 standInFor (juce::uint32 c) noexcept
    {
        if (namesNoCharacter (c))
            return kReplacementStandIn;
        return c < 0x20 ? kStandInBase + c : 0x100000 + c;
    }

    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        // Only ever called for stand-ins, which all take four bytes.
        out.push_back (static_cast<char> (0xf0 | (c >> 18)));
        out.push_back (static_cast<char> (0x80 | ((c >> 12) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (c & 0x3f)));
    }

    // The number of a complete numeric reference starting at text[at] ("&#65;" or "&#x41;") and its
    // length, or false. Numbers beyond U+10FFFF come back as 0x110000.
    bool readCharacterReference (const char* text, size_t n, size_t at, juce::uint32& code, size_t& length)
    {
        size_t i = at + 2;
        const bool hex = i < n && (text[i] == 'x');
        if (hex)
            ++i;
        const size_t digitsStart = i;
        // Saturates just past the last code point, so long runs of digits cannot wrap around.
        juce::uint32 value = 0;
        for (; i < n; ++i)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (
                                        static_cast<juce::juce_wchar> (static_cast<unsigned char> (text[i])))
                                  : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (digit < 0)
                break;
            value = std::min<juce::uint32> (value * (hex ? 16u : 10u) + static_cast<juce::uint32> (digit), 0x110000);
        }
        if (i == digitsStart || i >= n || text[i] != ';')
            return false;
        code = value;
        length = i + 1 - at;
        return true;
    }

    // Copies text into `out` with every character XML cannot carry replaced by its stand-in; false
    // (and `out` untouched) when there is none. References inside CDATA sections and comments are
    // text there, and are left alone.
    bool replaceCharactersXmlCannotCarry (const char* text, size_t n, std::string& out)
    {
        bool changed = false;
        size_t copied = 0;
        bool inCdata = false, inComment = false;
        const auto replace = [&] (size_t from, size_t length, juce::uint32 c)
        {
            if (!changed)
                out.reserve (n + 64);
            changed = true;
            out.append (text + copied, from - copied);
            appendUtf8 (out, standInFor (c));
            copied = from + length;
        };

        for (size_t i = 0; i < n; ++i)
        {
            const auto byte = static_cast<unsigned char> (text[i]);
            if (byte < 0x20 && xmlCannotCarry (byte))
                replace (i, 1, byte);
            else if (byte == 0xef && i + 2 < n && static_cast<unsigned char> (text[i + 1]) == 0xbf &&
                     (static_cast<unsigned char> (text[i + 2]) == 0xbe ||
                      static_cast<unsigned char> (text[i + 2]) == 0xbf))
            {
                replace (i, 3, static_cast<unsigned char> (text[i + 2]) == 0xbe ? 0xfffeu : 0xffffu);
                i += 2;
            }
            else if (inCdata)
            {
                if (byte == ']' && i + 2 < n && text[i + 1] == ']' && text[i + 2] == '>')
                    inCdata = false;
            }
            else if (inComment)
            {
                if (byte == '-' && i + 2 < n && text[i + 1] == '-' && text[i + 2] == '>')
                    inComment = false;
            }
            else if (byte == '<' && n - i >= 9 && std::memcmp (text + i, "<![CDATA[", 9) == 0)
            {
                inCdata = true;
                i += 8;
            }
            else if (byte == '<' && n - i >= 4 && std::memcmp (text + i, "<!--", 4) == 0)
            {
                inComment = true;
                i += 3;
            }
            else if (byte == '&' && i + 1 < n && text[i + 1] == '#')
            {
                juce::uint32 code = 0;
                size_t length = 0;
                if (readCharacterReference (text, n, i, code, length) &&
                    (xmlCannotCarry (code) || namesNoCharacter (code)))
                {
                    replace (i, length, code);
                    i += length - 1;
                }
            }
        }

        if (changed)
            out.append (text + copied, n - copied);
        return changed;
    }

    // Turns the stand-ins in expat's UTF-8 output back into the characters they replaced. U+0000
    // cannot live in a juce::String, so its stand-in is dropped, as the framework dropped "&#0;".
    void restoreStandIns (std::string& s)
    {
        size_t write = 0;
        for (size_t read = 0; read < s.size();)
        {
            const auto* b = reinterpret_cast<const unsigned char*> (s.data() + read);
            if (read + 4 <= s.size() && b[0] == 0xf4 && b[1] == 0x8f)
            {
                if (b[2] == 0xbc && b[3] >= 0x80 && b[3] <= 0x9f)
                {
                    if (b[3] != 0x80)
                        s[write++] = static_cast<char> (b[3] - 0x80);
                    read += 4;
                    continue;
                }
                if (b[2] == 0xbc && b[3] == 0xa0)
                {
                    s[write++] = static_cast<char> (0xef); // U+FFFD
                    s[write++] = static_cast<char> (0xbf);
                    s[write++] = static_cast<char> (0xbd);
                    read += 4;
                    continue;
                }
                if (b[2] == 0xbf && (b[3] == 0xbe || b[3] == 0xbf))
                {
                    s[write++] = static_cast<char> (0xef);
                    s[write++] = static_cast<char> (0xbf);
                    s[write++] = static_cast<char> (b[3]);
                    read += 4;
                    continue;
                }
            }
            s[write++] = s[read++];
        }
        s.resize (write);
    }

    //==============================================================================
    // Builds the element tree from expat's events. Every handler returns at once after a refusal or
    // after the root closed: expat may still deliver an event or two after being stopped.
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, const Limits& l, bool standIns) : parser (p), limits (l), hasStandIns (standIns) {}

        static void XMLCALL onStart (void* self, const XML_Char* name, const XML_Char** attributes)
        {
            static_cast<TreeBuilder*> (self)->startElement (name, attributes);
        }

        static void XMLCALL onEnd (void* self, const XML_Char*) { static_cast<TreeBuilder*> (self)->endElement(); }

        static void XMLCALL onText (void* self, const XML_Char* text, int length)
        {
            static_cast<TreeBuilder*> (self)->characters (text, length);
        }

        static void XMLCALL onCdataStart (void* self) { static_cast<TreeBuilder*> (self)->cdataStart(); }
        static void XMLCALL onCdataEnd (void* self) { static_cast<TreeBuilder*> (self)->cdataEnd(); }

        static void XMLCALL onProcessingInstruction (void* self, const XML_Char*, const XML_Char*)
        {
            static_cast<TreeBuilder*> (self)->refuse ("it holds a processing instruction (<?...?>), which is not "
                                                      "accepted");
        }

        static void XMLCALL onDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            static_cast<TreeBuilder*> (self)->refuse ("it holds a document type declaration (<!DOCTYPE ...>), which "
                                                      "is not accepted");
        }

        static void XMLCALL onEntityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int,
                                                 const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            static_cast<TreeBuilder*> (self)->refuse ("it declares an entity, which is not accepted");
        }

        bool finished() const noexcept { return root != nullptr && refusal.isEmpty(); }
        const juce::String& getRefusal() const noexcept { return refusal; }
        std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

    private:
        // An element being read, with its children collected in order. They are attached when it
        // closes: the framework only appends by walking the whole list, which would make a long
        // list of children cost the square of its length.
        struct Open
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        bool stopped() const noexcept { return refusal.isNotEmpty() || root != nullptr; }

        void refuse (const juce::String& reason)
        {
            if (stopped())
                return;
            refusal = reason;
            XML_StopParser (parser, XML_FALSE);
        }

        bool countNode()
        {
            if (++nodes <= limits.maxNodes)
                return true;
            refuse ("it holds more than " + juce::String (limits.maxNodes) + " elements");
            return false;
        }

        void startElement (const XML_Char* name, const XML_Char** attributes)
        {
            if (stopped())
                return;
            flushText();
            if (static_cast<int> (open.size()) >= limits.maxDepth)
            {
                refuse ("its elements nest deeper than " + juce::String (limits.maxDepth) + " levels");
                return;
            }
            if (!countNode())
                return;

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            int count = 0;
            for (auto** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
            {
                if (++count > limits.maxAttributes)
                {
                    refuse ("an element holds more than " + juce::String (limits.maxAttributes) + " attributes");
                    return;
                }
                // Expat refuses repeated names, so this never replaces an earlier value.
                scratch.assign (a[1]);
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), toText (scratch));
            }
            open.push_back ({ std::move (element), {} });
        }

        void endElement()
        {
            if (stopped() || open.empty())
                return;
            flushText();

            auto closing = std::move (open.back());
            open.pop_back();
            // Prepending from the last child to the first puts them in document order in linear time.
            for (auto it = closing.children.rbegin(); it != closing.children.rend(); ++it)
                closing.element->prependChildElement (it->release());

            if (open.empty())
            {
                // The framework's parser reads the first element and ignores whatever follows it.
                root = std::move (closing.element);
                XML_StopParser (parser, XML_FALSE);
                return;
            }
            open.back().children.push_back (std::move (closing.element));
        }

        void characters (const XML_Char* text, int length)
        {
            if (stopped() || open.empty() || length <= 0)
                return;
            pending.append (text, static_cast<size_t> (length));
        }

        void cdataStart()
        {
            if (stopped())
                return;
            flushText();
        }

        void cdataEnd()
        {
            if (stopped() || open.empty())
                return;
            // A CDATA section is a text element of its own, even when empty or blank.
            addText (toText (pending));
            pending.clear();
        }

        // Ends the current run of character data. A run that holds only blanks is dropped, as the
        // framework drops it; any other run is kept whole, blanks included.
        void flushText()
        {
            if (pending.empty())
                return;
            const auto text = toText (pending);
            pending.clear();
            if (text.containsNonWhitespaceChars())
                addText (text);
        }

        juce::String toText (std::string& utf8) const
        {
            if (hasStandIns)
                restoreStandIns (utf8);
            return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
        }

        void addText (const juce::String& text)
        {
            if (open.empty() || !countNode())
                return;
            open.back().children.emplace_back (juce::XmlElement::createTextElement (text));
        }

        XML_Parser parser;
        const Limits& limits;
        std::vector<Open> open;
        const bool hasStandIns;
        std::string pending, scratch;
        std::unique_ptr<juce::XmlElement> root;
        juce::String refusal;
        int nodes = 0;
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
    };

    Result refused (const juce::String& reason) { return { nullptr, reason }; }

    // What a tree about to be written holds. Trees the plug-in writes are shallow (at most the
    // reader's depth limit when they were read from a file), so plain recursion serves.
    struct TreeTexts
    {
        bool uncarriable = false;   // a text xmlCarriable would change
        bool substitutes = false;   // the reader will read the document through its stand-ins
        bool holdsStandIns = false; // a literal stand-in, which that would turn into another character

        void look (const juce::String& text)
        {
            const auto traits = NameText::xmlTraitsOf (text);
            uncarriable = uncarriable || !traits.carriable;
            substitutes = substitutes || traits.substitutes;
            holdsStandIns = holdsStandIns || traits.holdsStandIn;
        }

        void lookThrough (const juce::XmlElement& e)
        {
            if (e.isTextElement())
            {
                look (e.getText());
                return;
            }
            for (int i = 0; i < e.getNumAttributes(); ++i)
                look (e.getAttributeValue (i));
            for (auto* child : e.getChildIterator())
                lookThrough (*child);
        }
    };

    juce::String cleaned (const juce::String& text, bool dropStandIns)
    {
        const auto carriable = NameText::xmlCarriable (text);
        return dropStandIns ? NameText::withoutReaderStandIns (carriable) : carriable;
    }

    void clean (juce::XmlElement& e, bool dropStandIns)
    {
        if (e.isTextElement())
        {
            e.setText (cleaned (e.getText(), dropStandIns));
            return;
        }
        for (int i = 0; i < e.getNumAttributes(); ++i)
            if (const auto value = e.getAttributeValue (i); cleaned (value, dropStandIns) != value)
                e.setAttribute (juce::Identifier (e.getAttributeName (i)), cleaned (value, dropStandIns));
        for (auto* child : e.getChildIterator())
            clean (*child, dropStandIns);
    }
} // namespace

const juce::XmlElement& writable (const juce::XmlElement& xml, std::unique_ptr<juce::XmlElement>& storage)
{
    TreeTexts texts;
    texts.lookThrough (xml);
    const bool dropStandIns = texts.substitutes && texts.holdsStandIns;
    if (!texts.uncarriable && !dropStandIns)
        return xml;
    storage = std::make_unique<juce::XmlElement> (xml);
    clean (*storage, dropStandIns);
    return *storage;
}

Result parseText (const void* utf8, size_t numBytes, const Limits& limits)
{
    if (utf8 == nullptr || numBytes == 0)
        return refused ("it is empty");
    if (static_cast<juce::uint64> (numBytes) > static_cast<juce::uint64> (limits.maxBytes) ||
        numBytes > static_cast<size_t> (std::numeric_limits<int>::max()))
        return refused ("it is larger than " + juce::File::descriptionOfSizeInBytes (limits.maxBytes));

    // The text ends at a zero byte, as it did for the framework's parser.
    if (const auto* zero = static_cast<const char*> (std::memchr (utf8, 0, numBytes)))
        numBytes = static_cast<size_t> (zero - static_cast<const char*> (utf8));

    // Blanks before the XML declaration (after an optional byte-order mark) mean nothing, and the
    // framework's parser allowed them; expat only takes the declaration at the very start.
    auto* start = static_cast<const char*> (utf8);
    auto* end = start + numBytes;
    if (numBytes >= 3 && std::memcmp (start, "\xef\xbb\xbf", 3) == 0)
        start += 3;
    while (start < end && (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n'))
        ++start;
    if (start == end)
        return refused ("it holds no XML, only blanks");

    // The encoding given here overrides any the document declares: the text is UTF-8 whatever it
    // says, as it always was for the framework's parser.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return refused ("there was not enough memory to read it");

    std::string substituted;
    const bool hasStandIns = replaceCharactersXmlCannotCarry (start, static_cast<size_t> (end - start), substituted);
    if (hasStandIns)
    {
        start = substituted.data();
        end = start + substituted.size();
        if (substituted.size() > static_cast<size_t> (std::numeric_limits<int>::max()))
            return refused ("it is too large");
    }

    TreeBuilder builder (parser.get(), limits, hasStandIns);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::onStart, TreeBuilder::onEnd);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::onText);
    XML_SetCdataSectionHandler (parser.get(), TreeBuilder::onCdataStart, TreeBuilder::onCdataEnd);
    XML_SetProcessingInstructionHandler (parser.get(), TreeBuilder::onProcessingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::onDoctype);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::onEntityDeclaration);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (parser.get(), start, static_cast<int> (end - start), XML_TRUE);

    if (builder.getRefusal().isNotEmpty())
        return refused (builder.getRefusal());
    if (builder.finished())
        return { builder.takeRoot(), {} };

    // Not stopped by us, so expat found the text malformed (or it ended inside the root).
    const auto code = status == XML_STATUS_ERROR ? XML_GetErrorCode (parser.get()) : XML_ERROR_NO_ELEMENTS;
    const auto* description = XML_ErrorString (code);
    return refused ("it is not well-formed XML (line " +
                    juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (parser.get()))) + ", column " +
                    juce::String (static_cast<juce::int64> (XML_GetCurrentColumnNumber (parser.get()) + 1)) + ": " +
                    juce::String (description != nullptr ? description : "unknown error") + ")");
}

Result parseBinaryWrapped (const void* data, size_t numBytes, const Limits& limits)
{
    if (data == nullptr || numBytes == 0)
        return refused ("it is empty");
    if (static_cast<juce::uint64> (numBytes) > static_cast<juce::uint64> (limits.maxBytes))
        return refused ("it is larger than " + juce::File::descriptionOfSizeInBytes (limits.maxBytes));
    if (numBytes <= kWrapperHeaderBytes || juce::ByteOrder::littleEndianInt (data) != kWrapperMagic)
        return refused ("it is not in the expected format (no \"VC2!\" header)");

    // A length the framework would read as negative or zero means no text.
    const auto declared =
        static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (declared <= 0)
        return refused ("its header gives no text length");

    const auto* text = static_cast<const char*> (data) + kWrapperHeaderBytes;
    auto textBytes = std::min (static_cast<size_t> (declared), numBytes - kWrapperHeaderBytes);
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, textBytes)))
        textBytes = static_cast<size_t> (zero - text);

    return parseText (text, textBytes, limits);
}

Result readFile (const juce::File& file, const Limits& limits)
{
    juce::MemoryBlock data;
    if (const auto reason = GuardedFile::readWhole (file, limits.maxBytes, data); reason.isNotEmpty())
        return refused (GuardedFile::describeRefusal (file, reason));

    auto result = parseText (data.getData(), data.getSize(), limits);
    if (!result)
        result.message = GuardedFile::describeRefusal (file, result.message);
    return result;
}

Result readBinaryWrappedFile (const juce::File& file, const Limits& limits)
{
    juce::MemoryBlock data;
    if (const auto reason = GuardedFile::readWhole (file, limits.maxBytes, data); reason.isNotEmpty())
        return refused (GuardedFile::describeRefusal (file, reason));

    auto result = parseBinaryWrapped (data.getData(), data.getSize(), limits);
    if (!result)
        result.message = GuardedFile::describeRefusal (file, result.message);
    return result;
}
} // namespace SafeXml
