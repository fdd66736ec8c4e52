#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Names that come from disk (file and folder names, paths built from them) as the plug-in holds,
// shows and writes them.
//
// A Linux file name is any run of bytes. The framework keeps text as UTF-8 and steps through it in
// two ways that disagree on bytes that are not UTF-8 (one checks continuation bytes, the other
// skips by the lead byte alone, past the end of the text when the lead byte is last); a stray
// continuation byte or an overlong form even reads as '/' or as the end of the text. A path holding
// such bytes makes the framework's path functions loop, read past the text or name another file. So
// the bytes of a name fall into three forms:
//
// - valid: UTF-8 as the standard defines it. Handled like any text.
// - outsideUnicode: well-formed sequences without overlong forms whose values are UTF-16 surrogates
//   (as CESU-8 or WTF-8 write them, from archives made on other systems) or lie beyond U+10FFFF.
//   Both ways of stepping agree on these and no such value is a separator, a dot or the end of the
//   text, so the framework holds them safely: such names are listed, loaded, saved, renamed, moved
//   and deleted like any other; they are shown with U+FFFD in place of each such character and
//   written into XML through the encoders below.
// - malformed: anything else (stray or missing continuation bytes, overlong forms, lead bytes
//   0xC0, 0xC1 and 0xF8-0xFF). Never turned into a juce::String: listings leave such names out and
//   count them, so the window can say why something is not shown.
namespace NameText
{
enum class Form
{
    valid,
    outsideUnicode,
    malformed
};

// The form of a run of bytes (up to numBytes, or the first zero byte when numBytes is SIZE_MAX).
Form classify (const char* bytes, size_t numBytes) noexcept;
inline Form classify (const char* nulTerminated) noexcept { return classify (nulTerminated, static_cast<size_t> (-1)); }

// The form of what a juce::String holds, judged on its bytes (a String made from outside bytes by
// the framework may hold anything).
inline Form classify (const juce::String& text) noexcept { return classify (text.toRawUTF8()); }

// True when the framework can hold and step through the text safely (valid or outsideUnicode).
inline bool isSafeToHold (const juce::String& text) noexcept { return classify (text) != Form::malformed; }

// A name from a directory listing as a juce::String, or false (and `out` untouched) when its bytes
// are malformed.
bool fromFileSystem (const char* nulTerminated, juce::String& out);

// Text to draw: control characters (C0, DEL, C1), surrogates, code points beyond U+10FFFF and bytes
// that are not UTF-8 each become U+FFFD. Valid text without control characters comes back as it is.
juce::String forDisplay (const juce::String& text);

// Text an XML attribute or text node can carry: surrogates, code points beyond U+10FFFF and
// malformed bytes each become U+FFFD (the framework's writer would write them as numeric references
// that name no character). Control characters and U+FFFE/U+FFFF stay: the framework writes them as
// numeric references, which the guarded reader (SafeXml) reads back through stand-in characters of
// its own. Text that needs none of this comes back unchanged, so ordinary names are written byte
// for byte as before.
juce::String xmlCarriable (const juce::String& text);
bool isXmlCarriable (const juce::String& text) noexcept;

// The reader's stand-ins are the plane-16 private-use characters U+10FF00..U+10FF20, U+10FFFE and
// U+10FFFF. In a document where the reader substitutes (one holding a control character other than
// tab, line feed and carriage return, or U+FFFE/U+FFFF) a literal stand-in would read back as the
// character it stands for; SafeXml::writable replaces them by U+FFFD in such a document only.
bool makesReaderSubstitute (const juce::String& text) noexcept;
bool holdsReaderStandIn (const juce::String& text) noexcept;

// The three tests above in one walk of the text (a settings value of thousands of stars is walked
// before every write of it).
struct XmlTraits
{
    bool carriable = true;     // isXmlCarriable
    bool substitutes = false;  // makesReaderSubstitute
    bool holdsStandIn = false; // holdsReaderStandIn
};
XmlTraits xmlTraitsOf (const juce::String& text) noexcept;
juce::String withoutReaderStandIns (const juce::String& text);

// A reversible form for the texts of the host state that must come back exactly (the loaded
// preset's name and its path in the bank). Text that is XML-carriable, holds no stand-in and does
// not begin with "//" is written as it is. Any other text is written as "//" followed by its UTF-8 bytes, where '%' and
// every byte of a character that XML cannot carry or that is one of the reader's stand-ins are
// written as "%XX" (upper-case hex); bytes the
// framework cannot hold (which it should never have been given) become U+FFFD. No name
// and no path relative to the bank begins with '/', and no normalised absolute path with two, so
// neither plain form is mistaken for the escaped one.
juce::String encodeReversibly (const juce::String& text);

// Reverses encodeReversibly. Text without the leading "//" comes back as it is. False when the
// escapes are broken or decode to malformed bytes (`out` is then left empty).
bool decodeReversibly (const juce::String& stored, juce::String& out);
} // namespace NameText
