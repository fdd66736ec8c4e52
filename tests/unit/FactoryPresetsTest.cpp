// The factory bank as the build wrote it from tools/factory/FactoryPresets.txt: one file per row of
// the table, in folders; every preset loads through the preset store with its description and
// tags, and a processor playing it turns pink noise into finite audio about as loud as the input
// and below full scale.

#include "presets/PresetStore.h"
#include "support/LoudnessMeter.h"
#include "support/PreparedProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const juce::File kFactoryFolder (T46_FACTORY_PRESETS_DIR);

// The presets' paths below the factory folder, read before any test runs, so each preset is a
// case of its own.
std::vector<std::string> factoryPresetPaths()
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it (T46_FACTORY_PRESETS_DIR, ec), end; !ec && it != end;
         it.increment (ec))
        if (it->is_regular_file() && it->path().extension() == ".T46Preset")
            paths.push_back (std::filesystem::relative (it->path(), T46_FACTORY_PRESETS_DIR).string());
    std::sort (paths.begin(), paths.end());
    return paths;
}

std::string caseName (const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr (0, info.param.size() - std::string (".T46Preset").size());
    for (auto& c : name)
        if (!std::isalnum (static_cast<unsigned char> (c)))
            c = '_';
    return name;
}

// The bank's own design keeps every preset within 1 LU of its input with pink noise and with
// music; a preset beyond this has a wrong OUTPUT or a control the engine now reads differently.
constexpr double kLoudnessToleranceLu = 1.5;

class FactoryPreset : public testing::TestWithParam<std::string>
{
};

TEST_P (FactoryPreset, LoadsAndPlaysAboutAsLoudAsItsInput)
{
    const auto file = kFactoryFolder.getChildFile (juce::String::fromUTF8 (GetParam().c_str()));
    ProcessorSnapshot sound;
    juce::String why;
    ASSERT_TRUE (PresetStore::loadPreset (file, sound, &why)) << why;
    EXPECT_TRUE (sound.note.isNotEmpty());
    EXPECT_TRUE (PresetStore::noteOverflowMessage (sound.note).isEmpty()) << sound.note;
    EXPECT_FALSE (sound.tags.isEmpty());
    EXPECT_TRUE (PresetStore::validateTagList (sound.tags.joinIntoString (",")).isEmpty());
    // A whole sound: every control but Bypass, which a preset never carries.
    EXPECT_EQ (sound.values.size(), 12u);
    EXPECT_EQ (sound.values.count (ParamIDs::bypass), 0u);

    constexpr double rate = 48000.0;
    auto p = TestEngine::makePrepared (rate, 512);
    p->setNonRealtime (true); // as an export renders: the worker's deadline plays no part
    p->loadPresetSnapshot (sound, sound.name);

    auto input = TestSignals::pinkNoise (rate, static_cast<int> (3.0 * rate), 46);
    TestSignals::scaleToRms (input, -18.0);
    const auto output = TestEngine::render (*p, input, 512);

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << ch << " " << i;

    // The last two seconds, after MATCH (where a preset uses it) has listened and glided in.
    const int start = static_cast<int> (1.0 * rate), length = static_cast<int> (1.9 * rate);
    const int latency = p->getLatencySamples();
    const double change = LoudnessMeter::integratedLoudness (output, start, length) -
                          LoudnessMeter::integratedLoudness (input, start - latency, length);
    EXPECT_NEAR (change, 0.0, kLoudnessToleranceLu);
    EXPECT_LT (output.getMagnitude (start, length), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Bank, FactoryPreset, testing::ValuesIn (factoryPresetPaths()), caseName);

TEST (FactoryBank, HoldsOnePresetPerTableRowInFolders)
{
    std::ifstream table (T46_FACTORY_TABLE);
    ASSERT_TRUE (table.good());
    int rows = 0;
    for (std::string line; std::getline (table, line);)
        if (line.rfind ("preset ", 0) == 0)
            ++rows;

    const auto paths = factoryPresetPaths();
    EXPECT_EQ (static_cast<int> (paths.size()), rows);
    juce::StringArray folders, lowerCasePaths;
    for (const auto& path : paths)
    {
        const auto relative = juce::String::fromUTF8 (path.c_str());
        ASSERT_TRUE (relative.contains ("/")) << path << " lies outside the folders";
        folders.addIfNotAlreadyThere (relative.upToFirstOccurrenceOf ("/", false, false));
        // Two files that differ only in letter case would become one on some file systems.
        EXPECT_FALSE (lowerCasePaths.contains (relative.toLowerCase())) << path;
        lowerCasePaths.add (relative.toLowerCase());
    }
    EXPECT_GE (folders.size(), 2) << "a bank a musician browses by folder";
}
} // namespace
