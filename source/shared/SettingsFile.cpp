#include "SettingsFile.h"

#include "GuardedFile.h"
#include "SafeXml.h"

#include <string>

namespace
{
const juce::String kFileTag { "PROPERTIES" };
const juce::String kValueTag { "VALUE" };
const juce::String kNameAttribute { "name" };
const juce::String kValueAttribute { "val" };
} // namespace

namespace
{
SafeXml::Limits settingsLimits()
{
    SafeXml::Limits limits;
    limits.maxBytes = SettingsFile::maxFileBytes;
    return limits;
}
} // namespace

SettingsFile::SettingsFile (const juce::File& f) : juce::PropertySet (false), file (f)
{
    if (file.exists())
        readValues (SafeXml::readFile (file, settingsLimits()));
}

SettingsFile::SettingsFile (const juce::File& f, const juce::MemoryBlock& contents)
    : juce::PropertySet (false), file (f)
{
    auto result = SafeXml::parseText (contents.getData(), contents.getSize(), settingsLimits());
    if (!result)
        result.message = GuardedFile::describeRefusal (file, result.message);
    readValues (std::move (result));
}

void SettingsFile::readValues (SafeXml::Result result)
{
    if (!result)
    {
        loadMessage = result.message;
        return;
    }
    if (!result.element->hasTagName (kFileTag))
    {
        loadMessage = GuardedFile::describeRefusal (file, "it is not a settings file");
        return;
    }

    auto& values = getAllProperties();
    for (auto* e : result.element->getChildWithTagNameIterator (kValueTag))
    {
        const auto name = e->getStringAttribute (kNameAttribute);
        if (name.isEmpty())
            continue;
        // Older files may hold a value as a child element; it reads back as that element's text.
        const auto value =
            e->getFirstChildElement() != nullptr
                ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                : e->getStringAttribute (kValueAttribute);
        if (values.containsKey (name))
        {
            auto& all = repeated[name];
            if (all.isEmpty())
                all.add (values[name]);
            all.add (value);
        }
        values.set (name, value);
    }
}

juce::StringArray SettingsFile::valuesOf (const juce::String& key) const
{
    if (const auto found = repeated.find (key); found != repeated.end())
        return found->second;
    if (containsKey (key))
        return { getValue (key) };
    return {};
}

SettingsFile::~SettingsFile() { saveIfNeeded(); }

void SettingsFile::propertyChanged()
{
    const juce::ScopedLock sl (getLock());
    needsWriting = true;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return !needsWriting || save();
}

namespace
{
// Every value is stored as text. (The framework's class stores a value that happens to parse as XML
// as a child element instead, so a favourite key such as "<a/>.T46Preset" came back as "<a/>", and
// it ran its parser over every value on every save.)
juce::XmlElement documentOf (const juce::StringPairArray& values)
{
    juce::XmlElement doc (kFileTag);
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement (kValueTag);
        e->setAttribute (kNameAttribute, values.getAllKeys()[i]);
        e->setAttribute (kValueAttribute, values.getAllValues()[i]);
    }
    return doc;
}
} // namespace

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    const auto doc = documentOf (getAllProperties());
    std::unique_ptr<juce::XmlElement> cleaned;
    if (!SafeXml::writable (doc, cleaned).writeTo (file, {}))
        return false;
    needsWriting = false;
    return true;
}

namespace
{
// Collects what the framework's writer writes. Its writer hands over the text of a value one byte
// at a time; a memory stream takes each through two calls and a size check, which for a list of
// thousands of stars made up most of a click. The bytes are the writer's, unchanged.
class ByteSink : public juce::OutputStream
{
public:
    explicit ByteSink (size_t expected) { bytes.reserve (expected); }

    bool writeByte (char byte) override
    {
        bytes.push_back (byte);
        return true;
    }
    bool write (const void* data, size_t numBytes) override
    {
        bytes.append (static_cast<const char*> (data), numBytes);
        return true;
    }
    void flush() override {}
    juce::int64 getPosition() override { return static_cast<juce::int64> (bytes.size()); }
    bool setPosition (juce::int64) override { return false; }

    juce::MemoryBlock take() const { return juce::MemoryBlock (bytes.data(), bytes.size()); }

private:
    std::string bytes;
};
} // namespace

juce::MemoryBlock SettingsFile::imageOf (const juce::StringPairArray& values)
{
    const auto doc = documentOf (values);
    std::unique_ptr<juce::XmlElement> cleaned;
    // Room for the values at once (the layout adds a few dozen bytes a key, and a reference takes
    // five bytes for a line break).
    size_t expected = 256;
    for (int i = 0; i < values.size(); ++i)
        expected += 64 + values.getAllKeys()[i].getNumBytesAsUTF8() + values.getAllValues()[i].getNumBytesAsUTF8();
    ByteSink out (expected + expected / 8);
    SafeXml::writable (doc, cleaned).writeTo (out, {});
    return out.take();
}
