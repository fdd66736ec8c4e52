#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The one parser for XML that comes from outside the program: preset files, host states, MIDI
// maps, the globals settings file and anything the window will load. The framework's own parser
// can loop for ever, read past the end of its buffer or recurse until the stack runs out on a few
// dozen crafted bytes, so it never sees such text. This one drives expat, a streaming parser made
// for untrusted input, and builds the framework's element tree from its events under limits of its
// own. The framework's writer stays: what the plug-in writes does not change by a byte.
//
// On every document the plug-in writes, the tree equals what the framework's parser gives:
// attributes in document order, entity and character references decoded, text runs that are only
// blanks dropped, other text kept whole (comments inside it removed), each CDATA section a text
// element of its own, and nothing after the root element looked at.
//
// Control characters and the two non-characters U+FFFE and U+FFFF, which XML 1.0 cannot carry but
// the framework's writer writes as numeric references, read back as those characters. A numeric
// reference to a surrogate or to a number beyond U+10FFFF (the framework's writer wrote those for
// text held in a broken encoding) reads as U+FFFD, so files and states saved that way still load.
//
// Refused outright, with a message: anything else that is not well-formed XML 1.0 in UTF-8 (a
// declared encoding is ignored, as the framework ignored it), a document type declaration (so no
// entity is ever declared or expanded), a processing instruction other than the leading XML
// declaration, and input beyond the limits below.
namespace SafeXml
{
struct Limits
{
    juce::int64 maxBytes = 1 << 20; // the whole input, checked before any parsing
    int maxDepth = 64;              // element nesting; the root is level 1
    int maxNodes = 100000;          // elements and text runs together
    int maxAttributes = 256;        // on any one element
};

struct Result
{
    std::unique_ptr<juce::XmlElement> element; // null when refused
    juce::String message;                      // why it was refused; empty when element is set

    explicit operator bool() const noexcept { return element != nullptr; }
};

// XML text in UTF-8, numBytes long or up to its first zero byte, whichever comes first.
Result parseText (const void* utf8, size_t numBytes, const Limits& limits);

// The framework's binary wrapper (as AudioProcessor::copyXmlToBinary writes it): "VC2!", the text's
// length as a little-endian 32-bit number, the text. The text is the next min(length, what is there)
// bytes, ended early by a zero byte, as the framework reads it; nothing beyond numBytes is read.
Result parseBinaryWrapped (const void* data, size_t numBytes, const Limits& limits);

// A file of XML text or a file in the binary wrapper, read through GuardedFile (regular files only,
// no more than limits.maxBytes). The message names the file. These are the functions every reader
// of an outside file calls.
Result readFile (const juce::File& file, const Limits& limits);
Result readBinaryWrappedFile (const juce::File& file, const Limits& limits);

// The writing side of the same promise, for every tree the plug-in writes (presets, host states,
// the settings file): the tree the framework's writer must get so that this reader gives back each
// attribute value and text exactly as the tree then holds it. Every text goes through
// NameText::xmlCarriable; in a tree the reader will read through its stand-ins, literal stand-in
// characters become U+FFFD as well (NameText::withoutReaderStandIns). Returns `xml` itself when
// nothing needs changing, so ordinary text is written byte for byte as before; otherwise a cleaned
// copy, owned by `storage`.
const juce::XmlElement& writable (const juce::XmlElement& xml, std::unique_ptr<juce::XmlElement>& storage);
} // namespace SafeXml
