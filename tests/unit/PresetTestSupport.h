#pragma once

// Shared helpers of the preset store tests: an emptied bank per test, byte-level file helpers and
// a recursive picture of a folder tree to prove that nothing changed.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "presets/PresetStore.h"
#include "support/TempDir.h"

namespace presettest
{
inline juce::File fixture (const juce::String& name)
{
    return juce::File (T46_FIXTURES_DIR).getChildFile ("presets").getChildFile (name);
}

inline std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

inline void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
}

// The binary wrapper built by hand: "VC2!", the text length (little-endian), the text, a zero byte.
inline std::string wrapXmlText (const std::string& xml)
{
    std::string out = "VC2!";
    const auto n = static_cast<unsigned> (xml.size());
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<char> ((n >> (8 * i)) & 0xff));
    out += xml;
    out.push_back ('\0');
    return out;
}

inline std::string presetXml (const std::string& body, const std::string& root = "T46")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + " fmt=\"1\">" + body + "</" + root + ">";
}

// Every entry below `folder`, hidden ones included: relative path -> content ("<dir>" for folders).
inline std::map<std::string, std::string> treeOf (const juce::File& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                        juce::File::FollowSymlinks::no))
    {
        const auto f = e.getFile();
        const auto key = f.getRelativePathFrom (folder).toStdString();
        tree[key] = f.isDirectory() ? std::string ("<dir>") : readBytes (f);
    }
    return tree;
}

// Temporary files of writes below a folder, hidden ones included.
inline int countTemporaryFiles (const juce::File& folder)
{
    int n = 0;
    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (PresetStore::isTemporaryFile (e.getFile().getFileName()))
            ++n;
    return n;
}

inline void emptyFolder (const juce::File& folder)
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (child.isDirectory())
            child.deleteRecursively (false);
        else
            child.deleteFile();
}

// Each test starts with an empty bank and no globals settings file and leaves the same behind, so
// the tests also pass when they all run in one process.
class BankTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const juce::String home (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
        ASSERT_TRUE (home.contains ("t46-test-home-")) << "refusing to run against a real home";

        root = PresetStore::getBankRoot();
        ASSERT_TRUE (root.getFullPathName().startsWith (home)) << root.getFullPathName();
        ASSERT_TRUE (root.isDirectory());
        clean();
    }

    void TearDown() override { clean(); }

    void clean()
    {
        emptyFolder (root);
        PresetStore::getGlobalsSettingsFile().deleteFile();
        PresetStore::faultInjection::setWriteFault (PresetStore::faultInjection::WriteFault::none);
        PresetStore::faultInjection::setRenameNoReplaceUnsupported (false);
        PresetStore::faultInjection::setHardLinksUnsupported (false);
        PresetStore::faultInjection::setBetweenLooks ({});
        PresetStore::faultInjection::setAfterUnreadableRead ({});
        PresetStore::faultInjection::setIndistinctIdentities (false);
    }

    juce::File inBank (const juce::String& relative) const { return root.getChildFile (relative); }

    // A minimal valid preset at a bank-relative path.
    juce::File makePreset (const juce::String& relative, const std::string& body = "") const
    {
        const auto f = inBank (relative);
        writeBytes (f, wrapXmlText (presetXml (body)));
        return f;
    }

    juce::File root;
};
} // namespace presettest
