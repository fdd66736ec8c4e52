#pragma once

// Shared set-up for the tests of the MIDI mapping files and the mapping manager: a processor whose
// map is filled directly, and the per-user map folder wiped before and after each test.

#include "processor/MidiMap.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace midimap_test
{
using Pairs = std::vector<std::pair<int, juce::String>>;

inline std::unique_ptr<PluginProcessor> makeProcessor()
{
    auto p = std::make_unique<PluginProcessor>();
    p->prepareToPlay (48000.0, 64);
    return p;
}

inline std::unique_ptr<juce::XmlElement> mapXml (const Pairs& pairs)
{
    auto root = std::make_unique<juce::XmlElement> (MidiMap::rootTag);
    for (const auto& [cc, id] : pairs)
    {
        auto* child = root->createNewChildElement (MidiMap::mapTag);
        child->setAttribute (MidiMap::ccAttribute, cc);
        child->setAttribute (MidiMap::paramAttribute, id);
    }
    return root;
}

// Replaces the whole map, as loading a file would (the map is then marked as changed).
inline void setMappings (MidiMap& map, const Pairs& pairs) { map.fromXml (*mapXml (pairs)); }

inline Pairs mappingsOf (const MidiMap& map)
{
    Pairs result;
    for (const auto& m : map.getMappings())
        result.emplace_back (m.controller, m.parameterId);
    return result;
}

// Each test starts and ends without the per-user map folder (inside the test run's own HOME).
class MapFolderTest : public testing::Test
{
protected:
    void SetUp() override { wipe(); }
    void TearDown() override { wipe(); }

    static void wipe()
    {
        const auto maker = MidiMap::getFolder().getParentDirectory();
        ASSERT_TRUE (maker.getFullPathName().contains ("t46-test-home-"));
        maker.deleteRecursively();
        maker.deleteFile();
    }

    // Puts a plain file where the map folder belongs, so no map file can be written.
    static void blockMapFolder()
    {
        wipe();
        ASSERT_TRUE (MidiMap::getFolder().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (MidiMap::getFolder().replaceWithText ("not a folder"));
    }
};
} // namespace midimap_test
