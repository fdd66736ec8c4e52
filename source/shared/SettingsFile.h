#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "SafeXml.h"

#include <map>

// A settings file in the framework's XML properties layout (<PROPERTIES> with one <VALUE name=..
// val=..> per key), read through the guarded reader instead of the framework's own parser, which
// the framework's properties file uses on the file and again on every value it saves. Keys and
// values are those of a juce::PropertySet; files written here have the framework's bytes.
//
// Open it, read or change values, save, let it go: as with the framework's class, changes not yet
// saved are written when the object is destroyed.
class SettingsFile : public juce::PropertySet
{
public:
    // Largest settings file read; a real one holds a few keys and the favourites list.
    static constexpr juce::int64 maxFileBytes = 8 << 20;

    // Reads the file at once. A missing file gives an empty set; a file that cannot be read or
    // parsed gives an empty set and a message.
    explicit SettingsFile (const juce::File& file);

    // The same for bytes already read from the file, for a writer that must know exactly what it
    // read.
    SettingsFile (const juce::File& file, const juce::MemoryBlock& contents);
    ~SettingsFile() override;

    // Why the file was refused, or empty when it was read (or did not exist).
    const juce::String& getLoadMessage() const noexcept { return loadMessage; }

    // Every value the file holds for a key, in file order. A file edited by hand may hold a key
    // twice; the values read as the key's value are its last one's, as the framework reads them.
    juce::StringArray valuesOf (const juce::String& key) const;

    // Writes every key through the framework's XML writer (a temporary file renamed over the
    // target), creating the folder when missing. False when the folder cannot be made, the path is
    // a folder or the write fails.
    bool save();
    bool saveIfNeeded();

    // The bytes save() writes for these values (the framework's XML layout, every value as text),
    // for a writer that puts them in place itself.
    static juce::MemoryBlock imageOf (const juce::StringPairArray& values);

    const juce::File& getFile() const noexcept { return file; }

protected:
    void propertyChanged() override;

private:
    void readValues (SafeXml::Result result);

    juce::File file;
    juce::String loadMessage;
    std::map<juce::String, juce::StringArray> repeated; // keys held more than once: all their values
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
