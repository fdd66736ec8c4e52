#include "NameText.h"

#include <cstring>
#include <string>

namespace NameText
{
namespace
{
    constexpr juce::juce_wchar kReplacement = 0xfffd;

    // Begins the escaped form of encodeReversibly: no name and no path relative to the bank begins
    // with '/', and no normalised absolute path begins with two.
    constexpr const char* kEscapedMark = "//";

    // One character's worth of bytes. A malformed step is always one byte long, so every bad byte
    // stands for itself (and becomes one U+FFFD where it is shown).
    struct Step
    {
        juce::uint32 code = 0;
        size_t length = 1;
        Form form = Form::malformed;
    };

    // Decodes the character at p (p[0] is not zero). At most `left` bytes are looked at; a zero
    // byte is never a continuation byte, so text ended by one is never read past its end.
    Step step (const unsigned char* p, size_t left) noexcept
    {
        const auto lead = p[0];
        if (lead < 0x80)
            return { lead, 1, Form::valid };

        size_t extra = 0;
        juce::uint32 code = 0, smallest = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            code = lead & 0x1fu;
            smallest = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            code = lead & 0x0fu;
            smallest = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf7)
        {
            extra = 3;
            code = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return {}; // a continuation byte, an overlong two-byte lead, or 0xf8-0xff
        }

        if (left <= extra)
            return {};
        for (size_t i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xc0u) != 0x80u)
                return {};
            code = (code << 6) | (p[i] & 0x3fu);
        }
        if (code < smallest)
            return {}; // overlong: "/" or the end of the text in disguise

        const bool outside = (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff;
        return { code, extra + 1, outside ? Form::outsideUnicode : Form::valid };
    }

    // Walks the bytes of a nul-terminated text, calling f (step, bytes) for each character.
    template <typename Function>
    void forEachStep (const char* text, Function&& f)
    {
        auto* p = reinterpret_cast<const unsigned char*> (text);
        while (*p != 0)
        {
            const auto s = step (p, static_cast<size_t> (-1));
            f (s, p);
            p += s.length;
        }
    }

    bool isControl (juce::uint32 c) noexcept { return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f); }

    // The characters the guarded reader uses as stand-ins (SafeXml.cpp): for control characters,
    // for U+FFFE/U+FFFF, and for references that name no character.
    bool isReaderStandIn (juce::uint32 c) noexcept
    {
        return (c >= 0x10ff00 && c <= 0x10ff20) || c == 0x10fffe || c == 0x10ffff;
    }

    bool xmlCannotCarry (const Step& s) noexcept { return s.form != Form::valid; }

    // Characters the guarded reader reads by way of its stand-ins: control characters other than
    // tab, line feed and carriage return, and the non-characters U+FFFE and U+FFFF.
    bool readThroughStandIn (const Step& s) noexcept
    {
        return s.form == Form::valid && ((s.code < 0x20 && s.code != 0x09 && s.code != 0x0a && s.code != 0x0d) ||
                                         s.code == 0xfffe || s.code == 0xffff);
    }

    // Appends the bytes of one character that is not malformed.
    void appendBytes (juce::String& out, const unsigned char* p, size_t n)
    {
        const auto* start = reinterpret_cast<const char*> (p);
        out.appendCharPointer (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + n));
    }

    // Rebuilds the text with every character for which `replace` holds turned into U+FFFD; the text
    // itself when there is none.
    template <typename Predicate>
    juce::String replaced (const juce::String& text, Predicate&& replace)
    {
        bool any = false;
        forEachStep (text.toRawUTF8(), [&] (const Step& s, const unsigned char*) { any = any || replace (s); });
        if (!any)
            return text;

        juce::String out;
        out.preallocateBytes (static_cast<size_t> (std::strlen (text.toRawUTF8())) + 16);
        forEachStep (text.toRawUTF8(),
                     [&] (const Step& s, const unsigned char* p)
                     {
                         if (replace (s))
                             out += kReplacement;
                         else
                             appendBytes (out, p, s.length);
                     });
        return out;
    }

    int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }
} // namespace

Form classify (const char* bytes, size_t numBytes) noexcept
{
    if (bytes == nullptr)
        return Form::valid;

    auto form = Form::valid;
    auto* p = reinterpret_cast<const unsigned char*> (bytes);
    size_t left = numBytes;
    while (left > 0 && *p != 0)
    {
        const auto s = step (p, left);
        if (s.form == Form::malformed)
            return Form::malformed;
        if (s.form == Form::outsideUnicode)
            form = Form::outsideUnicode;
        p += s.length;
        left -= s.length;
    }
    return form;
}

bool fromFileSystem (const char* nulTerminated, juce::String& out)
{
    if (classify (nulTerminated) == Form::malformed)
        return false;
    out = juce::String (juce::CharPointer_UTF8 (nulTerminated));
    return true;
}

juce::String forDisplay (const juce::String& text)
{
    return replaced (text, [] (const Step& s) { return s.form != Form::valid || isControl (s.code); });
}

juce::String xmlCarriable (const juce::String& text)
{
    return replaced (text, [] (const Step& s) { return xmlCannotCarry (s); });
}

bool isXmlCarriable (const juce::String& text) noexcept
{
    bool carriable = true;
    forEachStep (text.toRawUTF8(),
                 [&] (const Step& s, const unsigned char*) { carriable = carriable && !xmlCannotCarry (s); });
    return carriable;
}

bool makesReaderSubstitute (const juce::String& text) noexcept
{
    bool substitutes = false;
    forEachStep (text.toRawUTF8(),
                 [&] (const Step& s, const unsigned char*) { substitutes = substitutes || readThroughStandIn (s); });
    return substitutes;
}

bool holdsReaderStandIn (const juce::String& text) noexcept
{
    bool holds = false;
    forEachStep (text.toRawUTF8(), [&] (const Step& s, const unsigned char*)
                 { holds = holds || (s.form == Form::valid && isReaderStandIn (s.code)); });
    return holds;
}

XmlTraits xmlTraitsOf (const juce::String& text) noexcept
{
    // Printable ASCII, tabs and line breaks are carried as they are and are no stand-ins: most texts
    // (a list of thousands of stars among them) are nothing else, and are told so byte by byte
    // without decoding a character.
    XmlTraits traits;
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    while (*p != 0 && ((*p >= 0x20 && *p < 0x7f) || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    if (*p == 0)
        return traits;

    forEachStep (text.toRawUTF8(),
                 [&] (const Step& s, const unsigned char*)
                 {
                     traits.carriable = traits.carriable && !xmlCannotCarry (s);
                     traits.substitutes = traits.substitutes || readThroughStandIn (s);
                     traits.holdsStandIn = traits.holdsStandIn || (s.form == Form::valid && isReaderStandIn (s.code));
                 });
    return traits;
}

juce::String withoutReaderStandIns (const juce::String& text)
{
    return replaced (text, [] (const Step& s) { return s.form == Form::valid && isReaderStandIn (s.code); });
}

juce::String encodeReversibly (const juce::String& text)
{
    if (!text.startsWith (kEscapedMark) && isXmlCarriable (text) && !holdsReaderStandIn (text))
        return text;

    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out (kEscapedMark);
    forEachStep (text.toRawUTF8(),
                 [&] (const Step& s, const unsigned char* p)
                 {
                     if (s.form == Form::malformed)
                     {
                         out.append ("\xef\xbf\xbd"); // never held, so nothing to give back: U+FFFD
                         return;
                     }
                     if (!xmlCannotCarry (s) && !isReaderStandIn (s.code) && s.code != '%')
                     {
                         out.append (reinterpret_cast<const char*> (p), s.length);
                         return;
                     }
                     for (size_t i = 0; i < s.length; ++i)
                     {
                         out.push_back ('%');
                         out.push_back (hex[p[i] >> 4]);
                         out.push_back (hex[p[i] & 0x0f]);
                     }
                 });
    return juce::String::fromUTF8 (out.c_str()); // ASCII and valid characters only
}

bool decodeReversibly (const juce::String& stored, juce::String& out)
{
    out.clear();
    if (!stored.startsWith (kEscapedMark))
    {
        out = stored;
        return true;
    }

    const char* p = stored.toRawUTF8() + std::strlen (kEscapedMark);
    std::string bytes;
    while (*p != 0)
    {
        if (*p != '%')
        {
            bytes.push_back (*p++);
            continue;
        }
        const int high = hexValue (p[1]);
        const int low = high < 0 ? -1 : hexValue (p[2]);
        if (low < 0 || (high == 0 && low == 0))
            return false;
        bytes.push_back (static_cast<char> ((high << 4) | low));
        p += 3;
    }

    if (classify (bytes.c_str(), bytes.size()) == Form::malformed)
        return false;
    out = juce::String (juce::CharPointer_UTF8 (bytes.c_str())); // no zero byte: "%00" is refused
    return true;
}
} // namespace NameText
