// Hostile files and states as a DAW meets them: waiting in the user's folders as the startup
// Default or the current MIDI map before an instance is made, or sent as a project's state. The
// host gets its instance (or its state load) back at once, every value stays finite, the audio stays
// finite, and nothing the host or the user had is changed.

#include "TestHost.h"

#include "support/HangGuard.h"
#include "support/Waiting.h"

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A hang guard, not a speed test (speed is measured in bench/): as generous as any wait of the tests,
// so that a loaded or paused machine never fails it.
constexpr auto kPromptly = std::chrono::milliseconds (testwait::kGenerousMs);

juce::File fixtures (const juce::String& kind)
{
    return juce::File (T46_FIXTURES_DIR).getChildFile ("hostile").getChildFile (kind);
}

// Where the plug-in keeps the startup Default and the user's current MIDI map; HOME and
// XDG_DATA_HOME are the test run's own folders.
juce::File defaultPreset()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
        .getChildFile ("Korvane/T46 Vuzuzazed/Presets/Default.T46Preset");
}

juce::File currentMidiMap()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Korvane MIDI/T46 Vuzuzazed/Current.t46midi");
}

struct Hostile
{
    juce::String name;
    juce::File fixture;
    enum Kind
    {
        bytes,
        namedPipe,
        folder,
        linkToDevZero
    } kind = bytes;
};

std::vector<Hostile> hostileFiles (const juce::String& kind)
{
    std::vector<Hostile> list;
    for (const auto& f : fixtures (kind).findChildFiles (juce::File::findFiles, false, "*"))
        list.push_back ({ f.getFileName(), f, Hostile::bytes });
    EXPECT_GE (list.size(), 8u) << kind;
    list.push_back ({ "named pipe", {}, Hostile::namedPipe });
    list.push_back ({ "folder", {}, Hostile::folder });
    list.push_back ({ "link to /dev/zero", {}, Hostile::linkToDevZero });
    return list;
}

void remove (const juce::File& target)
{
    if (target.isDirectory())
        target.deleteRecursively();
    else
        target.deleteFile();
}

void plant (const Hostile& h, const juce::File& target)
{
    ASSERT_TRUE (target.getFullPathName().contains ("t46-test-home-")) << "refusing to touch a real home";
    remove (target);
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    switch (h.kind)
    {
    case Hostile::namedPipe:
        ASSERT_EQ (mkfifo (target.getFullPathName().toRawUTF8(), 0600), 0);
        break;
    case Hostile::folder:
        ASSERT_TRUE (target.createDirectory().wasOk());
        break;
    case Hostile::linkToDevZero:
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (target, true));
        break;
    case Hostile::bytes:
        ASSERT_TRUE (h.fixture.copyFileTo (target));
        break;
    }
}

// What is at the path, without opening a pipe or a device to find out.
std::string pictureOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "<missing>";
    if (S_ISLNK (info.st_mode))
        return "<link>";
    if (S_ISFIFO (info.st_mode))
        return "<pipe>";
    if (S_ISDIR (info.st_mode))
        return "<folder>";
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString().toStdString() + "#" + std::to_string (data.getSize());
}

std::vector<float> valuesOf (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

// Every parameter finite, and a block of audio through the instance comes out finite.
void expectFinite (juce::AudioPluginInstance& plugin, const juce::String& context)
{
    for (auto* p : plugin.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue())) << context << ": " << p->getName (64);

    constexpr int kBlock = 256;
    plugin.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.05f * static_cast<float> (i + ch)));
    juce::MidiBuffer midi;
    for (int round = 0; round < 4; ++round)
        plugin.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << context;
    plugin.releaseResources();
}

std::unique_ptr<juce::AudioPluginInstance> loadPromptly (const juce::String& what)
{
    const HangGuard guard (what.toStdString());
    const auto start = std::chrono::steady_clock::now();
    auto plugin = TestHost::load();
    EXPECT_LT (std::chrono::steady_clock::now() - start, kPromptly) << what;
    return plugin;
}

// The values a fresh instance starts with when the bank's Default is the neutral one it writes.
std::vector<float> freshValues()
{
    remove (defaultPreset());
    remove (currentMidiMap());
    auto plugin = TestHost::load();
    return plugin != nullptr ? valuesOf (*plugin) : std::vector<float> {};
}
} // namespace

TEST (HostileFilesHost, StartupDefaultThatCannotBeReadLeavesNewInstancesAtTheirDefaults)
{
    const auto fresh = freshValues();
    ASSERT_FALSE (fresh.empty());

    for (const auto& h : hostileFiles ("preset"))
    {
        plant (h, defaultPreset());
        const auto before = pictureOf (defaultPreset());

        auto plugin = loadPromptly ("Default: " + h.name);
        ASSERT_NE (plugin, nullptr) << h.name;
        EXPECT_EQ (valuesOf (*plugin), fresh) << h.name;
        expectFinite (*plugin, "Default: " + h.name);
        plugin.reset();
        EXPECT_EQ (pictureOf (defaultPreset()), before) << h.name;
    }
    remove (defaultPreset());
}

TEST (HostileFilesHost, CurrentMidiMapThatCannotBeReadLeavesNewInstancesWorking)
{
    const auto fresh = freshValues();
    ASSERT_FALSE (fresh.empty());

    for (const auto& h : hostileFiles ("midimap"))
    {
        plant (h, currentMidiMap());
        const auto before = pictureOf (currentMidiMap());

        auto plugin = loadPromptly ("Current map: " + h.name);
        ASSERT_NE (plugin, nullptr) << h.name;
        EXPECT_EQ (valuesOf (*plugin), fresh) << h.name;
        expectFinite (*plugin, "Current map: " + h.name);
        TestHost::pump (100); // the instance's timer would write a changed map
        plugin.reset();
        EXPECT_EQ (pictureOf (currentMidiMap()), before) << h.name;
    }
    remove (currentMidiMap());
}

TEST (HostileFilesHost, HostileStatesLeaveTheInstanceAsItWas)
{
    remove (defaultPreset());
    remove (currentMidiMap());
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);
    for (auto* name : { "Bass", "Output dB", "Load" })
        if (auto* p = TestHost::parameter (*plugin, name))
            p->setValueNotifyingHost (0.75f);
    TestHost::pump (50);

    // The host refreshes its view of snapped values (Load is a choice) when a state loads.
    juce::MemoryBlock good;
    plugin->getStateInformation (good);
    plugin->setStateInformation (good.getData(), static_cast<int> (good.getSize()));
    TestHost::pump (50);

    for (const auto& file : fixtures ("state").findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto before = valuesOf (*plugin);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto crafted = TestHost::hostStateWithPluginBytes (*plugin, bytes);
        {
            const HangGuard guard (file.getFileName().toStdString());
            const auto start = std::chrono::steady_clock::now();
            plugin->setStateInformation (crafted.getData(), static_cast<int> (crafted.getSize()));
            EXPECT_LT (std::chrono::steady_clock::now() - start, kPromptly) << file.getFileName();
        }
        TestHost::pump (50);
        EXPECT_EQ (valuesOf (*plugin), before) << file.getFileName();
        expectFinite (*plugin, file.getFileName());
    }

    // The good state still loads afterwards.
    for (auto* name : { "Bass", "Output dB", "Load" })
        TestHost::parameter (*plugin, name)->setValueNotifyingHost (0.0f);
    plugin->setStateInformation (good.getData(), static_cast<int> (good.getSize()));
    auto* bass = TestHost::parameter (*plugin, "Bass");
    EXPECT_TRUE (TestHost::pumpUntil ([bass] { return std::abs (bass->getValue() - 0.75f) <= 1e-3f; }))
        << bass->getValue();
}
