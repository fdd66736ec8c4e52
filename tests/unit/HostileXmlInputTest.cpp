// Every reader of outside XML -- presets (also as the startup Default), host states, MIDI maps (also
// as the current map) and the globals settings file -- against the same hostile inputs: the files
// in tests/fixtures/hostile/<kind>/ and, for the file readers, a named pipe, a folder, a link to
// /dev/zero and a 50 MB file in the file's place. Each returns at once, changes nothing, and
// the readers that can explain say why.

#include "PresetTestSupport.h"
#include "StateTestSupport.h"

#include "processor/MidiMap.h"
#include "processor/ProcessorStartup.h"
#include "shared/SettingsFile.h"
#include "support/HangGuard.h"
#include "support/Waiting.h"

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;

namespace
{
// A hang guard, not a speed test (speed is measured in bench/): as generous as any wait of the tests,
// so that a loaded or paused machine never fails it.
constexpr auto kPromptly = std::chrono::milliseconds (testwait::kGenerousMs);

struct Hostile
{
    juce::String name;
    juce::File fixture; // the bytes to plant, or
    int special = 0;    // one of the kinds below
};

enum Special
{
    none,
    namedPipe,
    folder,
    linkToDevZero,
    hugeFile
};

// Collects every file directly in the kind's fixture folder, then, for readers that take a path,
// adds four inputs that are made at the path rather than copied: a pipe, a folder, a link and a
// huge file.
std::vector<Hostile> hostileInputs (const juce::String& kind, bool withSpecialFiles)
{
    std::vector<Hostile> list;
    const auto folderOfKind = juce::File (T46_FIXTURES_DIR).getChildFile ("hostile").getChildFile (kind);
    for (const auto& f : folderOfKind.findChildFiles (juce::File::findFiles, false, "*"))
        list.push_back ({ f.getFileName(), f, none });
    // Needs at least eight fixtures, so a moved or empty folder fails here instead of quietly
    // testing nothing; as an EXPECT it still lets the test run with whatever was found.
    EXPECT_GE (list.size(), 8u) << kind;
    if (withSpecialFiles)
        for (const auto& [name, special] : { std::pair<const char*, int> { "named pipe", namedPipe },
                                             { "folder", folder },
                                             { "link to /dev/zero", linkToDevZero },
                                             { "50 MB file", hugeFile } })
            list.push_back ({ name, {}, special });
    return list;
}

// Puts the hostile input where a reader will look, replacing whatever is there.
void plant (const Hostile& h, const juce::File& target)
{
    // Whatever the previous round planted is removed first, a folder recursively: mkfifo fails on
    // a path that already exists, and a leftover folder would stand in the way of every other
    // kind.
    if (target.isDirectory())
        target.deleteRecursively();
    else
        target.deleteFile();
    // The MIDI map folder's parent is wiped in SetUp, so the folder a target lives in may not
    // exist yet.
    target.getParentDirectory().createDirectory();
    const auto path = target.getFullPathName().toRawUTF8();
    switch (h.special)
    {
    case namedPipe:
        ASSERT_EQ (mkfifo (path, 0600), 0);
        break;
    case folder:
        ASSERT_TRUE (target.createDirectory().wasOk());
        break;
    case linkToDevZero:
        // Reading through this link gives an endless run of zero bytes, so a reader that reads to
        // the end before checking the size never stops.
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (target, true));
        break;
    case hugeFile:
        // A valid start, then a sparse tail: no real disk space needed.
        ASSERT_TRUE (target.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<T46MIDIMAP>"));
        // Extends the file to 50 x 1024 x 1024 = 52,428,800 bytes; everything after the short XML
        // start reads back as zero bytes.
        ASSERT_EQ (truncate (path, 50 * 1024 * 1024), 0);
        break;
    default:
        // The none kind: the fixture's bytes are copied unchanged.
        ASSERT_TRUE (h.fixture.copyFileTo (target));
        break;
    }
}

// What is at the path, without ever opening a pipe or a device to find out.
std::string pictureOf (const juce::File& file)
{
    struct stat info
    {
    };
    // lstat, not stat: a link is described as a link and is not followed to /dev/zero. Each test
    // compares this string before and after a reader runs, so a change of kind, of link target or
    // of content fails; anything above 1,048,576 bytes is compared by size only, so the 50 MB file
    // is never read in full here.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "<missing>";
    if (S_ISLNK (info.st_mode))
        return "<link to " + file.getLinkedTarget().getFullPathName().toStdString() + ">";
    if (S_ISFIFO (info.st_mode))
        return "<pipe>";
    if (S_ISDIR (info.st_mode))
        return "<folder>";
    if (info.st_size > 1024 * 1024)
        return "<large " + std::to_string (info.st_size) + ">";
    return readBytes (file);
}

// The elapsed-time check can only run once call returns, so a call that blocks for good, such as
// opening a pipe that has no writer, is left to the guard named after the input.
template <typename Call>
void promptly (const juce::String& what, Call&& call)
{
    const HangGuard guard (what.toStdString());
    const auto start = std::chrono::steady_clock::now();
    call();
    EXPECT_LT (std::chrono::steady_clock::now() - start, kPromptly) << what;
}

// Each test starts and ends with no MIDI map files, and the startup Default that some tests
// replace with a hostile file is reset afterwards.
class HostileXmlInput : public BankTest
{
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        wipeMidiMaps();
    }

    void TearDown() override
    {
        wipeMidiMaps();
        statetest::resetStartupDefault();
        BankTest::TearDown();
    }

    static void wipeMidiMaps()
    {
        // The recursive delete below removes the folder's parent, so it only runs when the path
        // lies inside a test home; otherwise the ASSERT returns before anything is deleted.
        ASSERT_TRUE (MidiMap::getFolder().getFullPathName().contains ("t46-test-home-"));
        MidiMap::getFolder().getParentDirectory().deleteRecursively();
    }
};
} // namespace

// The snapshot is seeded with a name and exactly one value, so any partial fill by a refused load
// shows as a changed name or a second value. The reason must begin with the quoted file name,
// whatever the input was.
TEST_F (HostileXmlInput, PresetReaderRefusesWithAReasonAndTouchesNothing)
{
    const auto target = inBank ("Hostile.T46Preset");
    for (const auto& h : hostileInputs ("preset", true))
    {
        plant (h, target);
        const auto before = pictureOf (target);

        ProcessorSnapshot s;
        s.name = "untouched";
        s.values[ParamIDs::bass] = 0.3f;
        juce::String why;
        promptly (h.name, [&] { EXPECT_FALSE (PresetStore::loadPreset (target, s, &why)) << h.name; });
        EXPECT_EQ (s.name, "untouched") << h.name;
        EXPECT_EQ (s.values.size(), 1u) << h.name;
        EXPECT_TRUE (why.startsWith ("\"Hostile.T46Preset\" could not be read: ")) << h.name << ": " << why;

        // rewriteNoteAndTags writes to the file, so this is the call that could change the planted
        // input; it must refuse, and the final picture check confirms the path is as it was.
        promptly (h.name,
                  [&] { EXPECT_FALSE (PresetStore::rewriteNoteAndTags (target, "note", { "tag" })) << h.name; });
        EXPECT_EQ (pictureOf (target), before) << h.name;
    }
}

// Building a processor reads the Default preset; with a hostile one every parameter must equal its
// default and no preset name is recorded.
TEST_F (HostileXmlInput, StartupDefaultThatIsRefusedLeavesANewInstanceAtItsDefaults)
{
    const auto target = PresetStore::getDefaultPresetFile();
    for (const auto& h : hostileInputs ("preset", true))
    {
        plant (h, target);
        const auto before = pictureOf (target);

        std::unique_ptr<PluginProcessor> p;
        promptly (h.name, [&] { p = std::make_unique<PluginProcessor>(); });
        for (const auto& id : p->parameterIds)
            EXPECT_EQ (statetest::real (*p, id), statetest::expectedDefault (id)) << h.name << ": " << id;
        {
            const juce::ScopedLock sl (p->stateLock);
            // loadedName is read under stateLock, the lock the processor's state is guarded by.
            EXPECT_TRUE (p->loadedName.isEmpty()) << h.name;
        }
        // The instance is destroyed before the last check, so anything it does on shutdown is
        // covered too.
        p.reset();
        EXPECT_EQ (pictureOf (target), before) << h.name << ": the planted Default must stay as it was";
    }
}

// No special files here: setStateInformation receives bytes from the host, not a path.
TEST_F (HostileXmlInput, HostStateReaderLeavesEverythingAsItWas)
{
    auto inputs = hostileInputs ("state", false);
    // Past the size limit, so it is refused before any parsing.
    const auto big = juce::File (T46_FIXTURES_DIR).getChildFile ("hostile/preset/deep-nesting.T46Preset");
    // A preset fixture is used for its size alone; any bytes past the state size limit serve.
    inputs.push_back ({ "90 KB state", big, none });

    for (const auto& h : inputs)
    {
        auto p = statetest::makePreparedProcessor();
        // Non-default values, isol on and a UI width of 999 are set first, so a reader that falls
        // back to defaults, instead of keeping the current state, is caught.
        statetest::setReal (*p, ParamIDs::bass, -0.25f);
        statetest::setReal (*p, ParamIDs::outputDb, 3.0f);
        p->isolEnabled = true;
        {
            const juce::ScopedLock sl (p->stateLock);
            p->parameters.state.setProperty (Product::uiWidthKey, 999, nullptr);
        }
        std::map<juce::String, float> before;
        for (const auto& id : p->parameterIds)
            before[id] = statetest::real (*p, id);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (h.fixture.loadFileAsData (bytes)) << h.name;
        promptly (h.name, [&] { p->setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize())); });

        for (const auto& id : p->parameterIds)
            EXPECT_EQ (statetest::real (*p, id), before[id]) << h.name << ": " << id;
        EXPECT_TRUE (p->isolEnabled.load()) << h.name;
        // The UI width property is still in the state tree, so the refused load did not replace
        // it.
        EXPECT_FALSE (p->stateLacksUiWidth()) << h.name;
        statetest::expectAllFinite (*p, h.name.toRawUTF8());
    }
}

TEST_F (HostileXmlInput, MidiMapReaderRefusesWithAReasonAndKeepsTheMap)
{
    auto p = std::make_unique<PluginProcessor>();
    auto& map = p->midiMap;
    map.armLearn (ParamIDs::bass);
    // With learn armed for bass, a single controller message makes the one mapping that every
    // refused load below must leave exactly as it is.
    map.handleController (20, 0);
    const auto mapped = map.getMappings();
    ASSERT_EQ (mapped.size(), 1u);

    const auto target = MidiMap::getFolder().getChildFile ("Hostile.t46midi");
    for (const auto& h : hostileInputs ("midimap", true))
    {
        plant (h, target);
        const auto before = pictureOf (target);
        juce::String why;
        promptly (h.name, [&] { EXPECT_FALSE (map.loadFromFile (target, &why)) << h.name; });
        EXPECT_EQ (map.getMappings(), mapped) << h.name;
        EXPECT_TRUE (why.startsWith ("\"Hostile.t46midi\" could not be read: ")) << h.name << ": " << why;
        EXPECT_EQ (pictureOf (target), before) << h.name;
    }
}

// Each round writes a valid Default map (controller 5 to treble), plants a hostile Current map,
// and checks that a new instance uses the Default map and says why the Current one was refused.
TEST_F (HostileXmlInput, CurrentMidiMapThatIsRefusedFallsBackToTheDefaultMap)
{
    const auto current = MidiMap::getCurrentFile();
    for (const auto& h : hostileInputs ("midimap", true))
    {
        // SetUp wiped the folder, and the Default is rewritten every round so each round starts
        // from the same known map.
        MidiMap::getFolder().createDirectory();
        ASSERT_TRUE (MidiMap::getDefaultFile().replaceWithText (
            R"(<T46MIDIMAP><map cc="5" param="kv_t46_treble_s"/></T46MIDIMAP>)"));
        plant (h, current);
        const auto before = pictureOf (current);

        std::unique_ptr<PluginProcessor> p;
        promptly (h.name, [&] { p = std::make_unique<PluginProcessor>(); });
        // The param string in the Default map above must equal ParamIDs::treble for this to match.
        EXPECT_EQ (p->midiMap.getMappings(), (std::vector<MidiMap::Mapping> { { 5, ParamIDs::treble } })) << h.name;
        EXPECT_TRUE (p->midiMap.getLoadMessage().startsWith ("\"Current.t46midi\" could not be read: "))
            << h.name << ": " << p->midiMap.getLoadMessage();
        statetest::expectAllFinite (*p, h.name.toRawUTF8());

        // Reading alone never writes, so the instance leaves the planted file as it found it.
        p.reset();
        EXPECT_EQ (pictureOf (current), before) << h.name;
    }
}

TEST_F (HostileXmlInput, SettingsFileThatIsRefusedReadsAsEmpty)
{
    const auto target = PresetStore::getGlobalsSettingsFile();
    for (const auto& h : hostileInputs ("settings", true))
    {
        plant (h, target);
        const auto before = pictureOf (target);

        promptly (h.name,
                  [&]
                  {
                      // The load message is checked straight after construction, so the file is
                      // read while the SettingsFile is made, inside the timed call.
                      SettingsFile settings (target);
                      EXPECT_TRUE (
                          settings.getLoadMessage().startsWith ("\"" + target.getFileName() + "\" could not be read: "))
                          << h.name << ": " << settings.getLoadMessage();
                      EXPECT_EQ (settings.getAllProperties().size(), 0) << h.name;
                  });
        // Favourites, favourite files and the help text switch all read the same globals file, so
        // each must come out empty or off, and just as promptly.
        promptly (h.name, [&] { EXPECT_TRUE (PresetStore::loadFavourites().isEmpty()) << h.name; });
        promptly (h.name, [&] { EXPECT_TRUE (PresetStore::getFavouriteFiles().isEmpty()) << h.name; });
        promptly (
            h.name, [&]
            { EXPECT_FALSE (ProcessorStartup::readHelpTextSwitch (PresetStore::globalsSettingsOptions())) << h.name; });
        EXPECT_EQ (pictureOf (target), before) << h.name;
    }
}
