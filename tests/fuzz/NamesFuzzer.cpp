// Fuzzes names: the input is the bytes of one name, as a file on disk, a text field or a file's
// content can bring it. The promise is "written, then read back equal": what the plug-in writes of
// the name into XML (an attribute, a text, a preset's note and tags, the host state's name and path)
// reads back as written; a name on disk is listed (or counted as not shown, when its bytes are not
// UTF-8), has one place in the bank that leads back to it, and a state saved with it loaded brings
// back the same file, name and values. Nothing may crash, hang or leave the bank.

#include "FuzzSupport.h"

#include "presets/BankListing.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "shared/NameText.h"
#include "shared/SafeXml.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
PluginProcessor* processor = nullptr;
juce::File sub;

const std::string kExtension = ".T46Preset";
constexpr size_t kMaxNameBytes = 255;

std::string bytesOf (const juce::String& s) { return s.toRawUTF8(); }

void report (const char* what, const std::string& expected, const std::string& got)
{
    std::fprintf (stderr, "%s\n  expected [%s]\n  got      [%s]\n", what, expected.c_str(), got.c_str());
}

// An attribute and a text node written by the framework's writer in the binary wrapper, read by the
// guarded reader.
bool throughXml (const juce::String& text, juce::String& asAttribute, juce::String& asText)
{
    juce::XmlElement root ("T46");
    root.setAttribute ("v", text);
    root.createNewChildElement ("EXTRA")->addTextElement (text);
    std::unique_ptr<juce::XmlElement> storage;
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (SafeXml::writable (root, storage), blob);
    const auto read = SafeXml::parseBinaryWrapped (blob.getData(), blob.getSize(), {});
    if (!read)
        return false;
    asAttribute = read.element->getStringAttribute ("v");
    const auto* extra = read.element->getChildByName ("EXTRA");
    asText = extra != nullptr ? extra->getAllSubText() : juce::String();
    return true;
}

void checkText (const juce::String& text)
{
    auto carried = NameText::xmlCarriable (text);
    if (!NameText::isXmlCarriable (carried))
        fuzz::broken ("xmlCarriable gives text XML can carry");
    if (NameText::isXmlCarriable (text) && carried != text)
        fuzz::broken ("text XML can carry is written unchanged");
    // In a document the reader reads through its stand-ins, literal stand-ins are written as U+FFFD.
    if (NameText::makesReaderSubstitute (carried))
        carried = NameText::withoutReaderStandIns (carried);

    juce::String attribute, node;
    if (!throughXml (text, attribute, node))
        fuzz::broken ("what the writer writes, the reader reads");
    if (attribute != carried)
    {
        report ("attribute", bytesOf (carried), bytesOf (attribute));
        fuzz::broken ("an attribute reads back as written");
    }
    // A text run that is only blanks is dropped by the reader (as by the framework's), and a
    // carriage return in a text node reads as a line feed.
    if (carried.containsNonWhitespaceChars() && node != carried.replace ("\r\n", "\n").replace ("\r", "\n"))
    {
        report ("text", bytesOf (carried), bytesOf (node));
        fuzz::broken ("a text node reads back as written");
    }

    juce::String encodedBack, decoded;
    if (!throughXml (NameText::encodeReversibly (text), encodedBack, node) ||
        !NameText::decodeReversibly (encodedBack, decoded) || bytesOf (decoded) != bytesOf (text))
    {
        report ("reversible", bytesOf (text), bytesOf (decoded));
        fuzz::broken ("the reversible form brings back the exact text");
    }

    const auto shown = NameText::forDisplay (text);
    if (NameText::classify (shown) != NameText::Form::valid)
        fuzz::broken ("what is shown is valid text");
    for (auto p = shown.getCharPointer(); !p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c < 0x20 || c == 0x7f)
            fuzz::broken ("what is shown holds no control character");
}

void checkPreset (const juce::String& text)
{
    ProcessorSnapshot s;
    s.name = text;
    s.note = text;
    s.tags = PresetStore::splitTags (text);
    s.values[ParamIDs::bass] = 0.25f;
    const auto copy = fuzz::scratchFile ("Names.T46Preset");
    if (!PresetStore::savePreset (copy, s))
        fuzz::broken ("a preset with any name, note and tags can be written");
    ProcessorSnapshot again;
    if (!PresetStore::loadPreset (copy, again))
        fuzz::broken ("a written preset reads back");
    // The whole document decides whether literal stand-ins survive: the name, note and tags all
    // hold the text, so any of them makes the reader substitute exactly when the text does.
    const auto asWritten = [&text] (const juce::String& t)
    {
        const auto carried = NameText::xmlCarriable (t);
        return NameText::makesReaderSubstitute (NameText::xmlCarriable (text))
                   ? NameText::withoutReaderStandIns (carried)
                   : carried;
    };
    const auto expectedTags = PresetStore::splitTags (asWritten (PresetStore::normaliseTags (s.tags)));
    if (again.note != asWritten (text) || again.tags != expectedTags || again.values != s.values)
    {
        report ("note", bytesOf (asWritten (text)), bytesOf (again.note));
        fuzz::broken ("a written preset reads back as written");
    }
}

bool isOneComponent (const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find ('/') == std::string::npos &&
           name.size() + kExtension.size() <= kMaxNameBytes;
}

// The name as a preset file in the bank, planted by bytes (the framework never sees the path).
void checkOnDisk (const std::string& name)
{
    const auto path = sub.getFullPathName().toStdString() + "/" + name + kExtension;
    {
        ProcessorSnapshot s;
        s.values[ParamIDs::bass] = 0.5f;
        const auto staging = sub.getChildFile ("staging.T46Preset");
        if (!PresetStore::savePreset (staging, s) ||
            ::rename (staging.getFullPathName().toRawUTF8(), path.c_str()) != 0)
            fuzz::broken ("the fuzzer could plant its file");
    }

    int notShown = 0;
    const auto listed = listPresetsInFolder (sub, &notShown);
    juce::String held;
    if (name.rfind ("._", 0) == 0)
    {
        if (listed.size() != 0 || notShown != 0)
            fuzz::broken ("a resource-fork copy (\"._\") is neither listed nor counted");
    }
    else if (!NameText::fromFileSystem (name.c_str(), held))
    {
        if (listed.size() != 0 || notShown != 1)
            fuzz::broken ("a name that is not UTF-8 is counted as not shown, never listed");
    }
    else if (PresetStore::isTemporaryFile (held + juce::String (kExtension)))
    {
        // The name of a write in flight, or of a killed one's stray: never a preset.
        if (listed.size() != 0 || notShown != 0)
            fuzz::broken ("a temporary file of a write is neither listed nor counted");
    }
    else
    {
        const juce::File file (sub.getFullPathName() + "/" + held + juce::String (kExtension));
        if (listed.size() != 1 || listed[0] != file || notShown != 0)
            fuzz::broken ("a preset whose name the framework can hold is listed under its own bytes");

        // One place in the bank, and back.
        const auto relative = PresetStore::relativePathInBank (file);
        if (relative != "Sub/" + held + juce::String (kExtension) || PresetStore::resolveInBank (relative) != file)
            fuzz::broken ("a preset's place in the bank leads back to it");
        if (const auto key = PresetStore::favouriteKeyFor (file);
            key.isNotEmpty() && (key != relative || PresetStore::fileForFavouriteKey (key) != file))
            fuzz::broken ("a favourite key leads back to its preset");

        // SAVE under its own name writes over it.
        const auto mtime = file.getLastModificationTime().toMilliseconds();
        if (held.trim().isNotEmpty() && PresetStore::checkSaveTarget (file, mtime, {}, false, held).target != file)
            fuzz::broken ("SAVE under the loaded preset's own name writes over it");

        // A host state saved with it loaded brings back the file, the name and the values.
        auto* bass = processor->parameters.getParameter (ParamIDs::bass);
        bass->setValueNotifyingHost (static_cast<float> ((name.size() % 7) + 1) / 8.0f);
        const float before = bass->getValue();
        processor->setCurrentPreset (file, held);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        processor->setCurrentPreset ({}, {});
        bass->setValueNotifyingHost (0.0f);
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        const juce::ScopedLock sl (processor->stateLock);
        if (processor->loadedFile != file || processor->loadedName != PresetStore::sanitiseNote (held) ||
            bass->getValue() != before)
            fuzz::broken ("a saved state brings back the loaded file, its name and the values");
    }

    ::unlink (path.c_str());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::isolateHomeAndStartFramework();
    sub = PresetStore::getBankRoot().getChildFile ("Sub");
    sub.createDirectory();
    processor = new PluginProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static unsigned runs = 0;
    // A name holds no zero byte: it ends there, as in a directory listing.
    const std::string name (reinterpret_cast<const char*> (data),
                            ::strnlen (reinterpret_cast<const char*> (data), size));

    juce::String text;
    if (NameText::fromFileSystem (name.c_str(), text))
    {
        checkText (text);
        checkPreset (text);
        if (const auto message = PresetStore::validateName (text); message.isEmpty())
        {
            if (PresetStore::childInBank (sub, text.trim() + juce::String (kExtension)) == juce::File())
                fuzz::broken ("a name the rules accept is a file the bank can hold");
            if (PresetStore::isTemporaryFile (text.trim() + juce::String (kExtension)))
                fuzz::broken ("a name the rules accept is never taken for a temporary file");
        }
    }
    if (isOneComponent (name))
        checkOnDisk (name);

    if ((++runs & 255) == 0)
        fuzz::drainMessages();
    return 0;
}
