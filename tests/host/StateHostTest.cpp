// The host state through the VST3 host: what a DAW saves with its project comes back whole in a
// new instance, and damaged or crafted states do no harm.

#include "TestHost.h"

#include <cmath>
#include <random>

namespace
{
using TestHost::ComponentState;
using TestHost::joinHostState;
using TestHost::packStateXml;
using TestHost::savedXml;
using TestHost::splitHostState;

// Root of the preset bank under XDG_DATA_HOME; the round trip puts a file there so that the
// restored loaded-preset path points at a preset that exists.
juce::File bankRoot()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
        .getChildFile ("Korvane/T46 Vuzuzazed/Presets");
}

// The thirteen parameters compared between instances, Bypass included, matching the thirteen PARAM
// children expected in the saved XML.
const char* const parameterNames[] = { "Bass",   "Treble", "Shelf", "Source Ohms", "Input dB", "Output dB",   "In/Out",
                                       "Bypass", "Match",  "Amp",   "Load",        "Circuit",  "Channel Mode" };

// Each test gets its own freshly loaded instance; loading can fail, so every test first asserts it
// is not null.
struct StateHost : testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> source = TestHost::load();

    // Wraps the write in a begin/end gesture, the way a host automating a control does, so the
    // instance sees a complete edit.
    void setFromHost (const char* name, float normalised)
    {
        auto* p = TestHost::parameter (*source, name);
        ASSERT_NE (p, nullptr);
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }
};
} // namespace

TEST_F (StateHost, RoundTripIntoNewInstance)
{
    ASSERT_NE (source, nullptr);
    // No value is given for Bypass: In/Out at 0.0 should drive Bypass to 1.0 on its own, which the
    // wait below checks.
    const std::pair<const char*, float> sound[] = {
        { "Bass", 0.8f },      { "Treble", 0.25f },   { "Shelf", 0.5f },   { "Source Ohms", 0.3f },
        { "Input dB", 0.75f }, { "Output dB", 0.2f }, { "In/Out", 0.0f },  { "Match", 1.0f },
        { "Amp", 1.0f },       { "Load", 0.6f },      { "Circuit", 1.0f }, { "Channel Mode", 0.5f }
    };
    for (const auto& [name, value] : sound)
        setFromHost (name, value);
    // Bypass follows In/Out from the instance's own message thread.
    ASSERT_TRUE (TestHost::pumpUntil ([&] { return TestHost::parameter (*source, "Bypass")->getValue() == 1.0f; }));

    // What the editor, the scope and the browser would have added to this instance's state.
    const auto preset = bankRoot().getChildFile ("Bass/Round.T46Preset");
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    ASSERT_TRUE (preset.replaceWithText ("preset"));

    // The host state wraps the plug-in's XML blob; the other parts are kept so that join can
    // rebuild a state the host would accept.
    juce::MemoryBlock hostState;
    source->getStateInformation (hostState);
    auto parts = splitHostState (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), static_cast<int> (parts.blob.getSize()));
    ASSERT_NE (xml, nullptr);
    // Attributes and children as the editor, preset browser, scope and A/B slots would leave them;
    // all but ABSlots are expected back unchanged.
    xml->setAttribute ("uiWidth", 1300);
    xml->setAttribute ("isol", 1);
    xml->setAttribute ("t46_loadedname", "Round");
    xml->setAttribute ("t46_loadedpath", "Bass/Round.T46Preset");
    xml->setAttribute ("t46_loadedmtime", "1700000000000");
    auto* scope = xml->createNewChildElement ("scopeUI");
    scope->setAttribute ("open", 1);
    scope->setAttribute ("w", 640);
    xml->createNewChildElement ("ABSlots")->createNewChildElement ("A");

    auto restored = TestHost::load();
    ASSERT_NE (restored, nullptr);
    // Only the XML blob is replaced; the host's own parts come from the source instance.
    const auto crafted = joinHostState (parts, packStateXml (*xml));
    restored->setStateInformation (crafted.getData(), static_cast<int> (crafted.getSize()));
    const auto sameAsSource = [&]
    {
        for (const auto* name : parameterNames)
            if (std::abs (TestHost::parameter (*restored, name)->getValue() -
                          TestHost::parameter (*source, name)->getValue()) > 1e-6f)
                return false;
        return true;
    };
    // The result is not checked here; the per-parameter expectations below report any value that
    // never arrived.
    TestHost::pumpUntil (sameAsSource);

    for (const auto* name : parameterNames)
        EXPECT_NEAR (TestHost::parameter (*restored, name)->getValue(), TestHost::parameter (*source, name)->getValue(),
                     1e-6)
            << name;
    // In/Out was set to 0.0, so the restored Bypass must be exactly 1.0, not merely close.
    EXPECT_EQ (TestHost::parameter (*restored, "Bypass")->getValue(), 1.0f);

    auto back = savedXml (*restored);
    ASSERT_NE (back, nullptr);
    juce::StringArray order;
    for (int i = 0; i < back->getNumAttributes(); ++i)
        order.add (back->getAttributeName (i));
    // The attributes must keep this order, with t46fmt appended last; an extra or reordered
    // attribute fails this check.
    EXPECT_EQ (order.joinIntoString (","), "uiWidth,isol,t46_loadedname,t46_loadedpath,t46_loadedmtime,t46fmt");
    EXPECT_EQ (back->getIntAttribute ("uiWidth"), 1300);
    EXPECT_EQ (back->getStringAttribute ("isol"), "1");
    EXPECT_EQ (back->getStringAttribute ("t46_loadedname"), "Round");
    EXPECT_EQ (back->getStringAttribute ("t46_loadedpath"), "Bass/Round.T46Preset");
    EXPECT_EQ (back->getStringAttribute ("t46_loadedmtime"), "1700000000000");
    EXPECT_EQ (back->getStringAttribute ("t46fmt"), "1");
    ASSERT_NE (back->getChildByName ("scopeUI"), nullptr);
    EXPECT_EQ (back->getChildByName ("scopeUI")->getIntAttribute ("w"), 640);
    // The A/B slots child added above must not survive the restore and save.
    EXPECT_EQ (back->getChildByName ("ABSlots"), nullptr);
    // Thirteen PARAM children plus scopeUI gives 14, so ABSlots and anything else extra would
    // change the count.
    EXPECT_EQ (back->getNumChildElements(), 14); // thirteen PARAM children and the scope's
    preset.deleteFile();
}

TEST_F (StateHost, CraftedOrDamagedStatesDoNoHarm)
{
    ASSERT_NE (source, nullptr);
    juce::MemoryBlock hostState;
    source->getStateInformation (hostState);
    auto parts = splitHostState (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), static_cast<int> (parts.blob.getSize()));
    ASSERT_NE (xml, nullptr);

    // A preset file outside the bank, named once by absolute path and once by a relative path that
    // climbs out; both must be refused.
    auto outside =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("t46-host-outside.T46Preset");
    ASSERT_TRUE (outside.replaceWithText ("preset"));

    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;
    for (const auto& path : { outside.getFullPathName(), juce::String ("../../../t46-host-outside.T46Preset") })
    {
        // Each case starts from a copy of the genuine XML, so only the loaded-preset attributes
        // differ.
        juce::XmlElement crafted (*xml);
        crafted.setAttribute ("t46_loadedname", "Bait");
        crafted.setAttribute ("t46_loadedpath", path);
        cases.emplace_back ("path " + path, packStateXml (crafted));
    }
    {
        juce::XmlElement withNan (*xml);
        // Every child gets the value "nan", covering each parameter at once.
        for (auto* child : withNan.getChildIterator())
            child->setAttribute ("value", "nan");
        cases.emplace_back ("every value nan", packStateXml (withNan));
    }
    {
        // A fixed seed of 7 makes the 3000 random bytes the same on every run.
        std::mt19937 rng (7);
        juce::MemoryBlock noise (3000);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = static_cast<char> (rng());
        cases.emplace_back ("random bytes", noise);
    }
    // Half of the genuine blob, cut through the middle of its data.
    cases.emplace_back ("truncated", juce::MemoryBlock (parts.blob.getData(), parts.blob.getSize() / 2));

    for (const auto& [name, blob] : cases)
    {
        auto plugin = TestHost::load();
        ASSERT_NE (plugin, nullptr);
        // Each damaged blob is joined with the genuine host parts, so the host layer still parses
        // and the plug-in sees the damage.
        const auto hostBytes = joinHostState (parts, blob);
        plugin->setStateInformation (hostBytes.getData(), static_cast<int> (hostBytes.getSize()));
        // A value that was not finite is repaired on the instance's next tick.
        TestHost::pumpUntil (
            [&]
            {
                for (auto* p : plugin->getParameters())
                    if (!std::isfinite (p->getValue()))
                        return false;
                return true;
            });

        // Checked whether or not the wait above succeeded, naming the case and parameter on
        // failure.
        for (auto* p : plugin->getParameters())
            EXPECT_TRUE (std::isfinite (p->getValue())) << name << ": " << p->getName (64);
        auto back = savedXml (*plugin);
        ASSERT_NE (back, nullptr) << name;
        // A refused or unparsable path must leave no loaded-preset path in the saved state.
        EXPECT_TRUE (back->getStringAttribute ("t46_loadedpath").isEmpty()) << name;
        for (auto* child : back->getChildIterator())
        {
            // Children without a value attribute, such as scopeUI, are skipped.
            if (!child->hasAttribute ("value"))
                continue;
            EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << name;
        }
    }
    outside.deleteFile();
}

// A host may leave a switch at 0.72 or a choice between its steps. A restore then sets every
// parameter to exactly what the state holds (0 or 1 for a switch, a step for a choice), even where
// the parameter's meaning is already the same, so the values read back match the saved ones and
// those of a new instance restored from the same state.
TEST_F (StateHost, RestoreSetsInBetweenValuesToTheStoredOnes)
{
    ASSERT_NE (source, nullptr);
    // beforeSave is written before the state is taken, beforeRestore after it, and restored is
    // what both instances must then read; e.g. In/Out saved at 0.72 comes back as 1.0 even though
    // 0.6 already means on.
    struct Case
    {
        const char* name;
        float beforeSave, beforeRestore, restored;
    } cases[] = {
        { "In/Out", 0.72f, 0.6f, 1.0f }, { "Match", 0.72f, 0.9f, 1.0f },  { "Amp", 0.3f, 0.1f, 0.0f },
        { "Load", 0.47f, 0.43f, 0.4f },  { "Circuit", 0.8f, 0.9f, 1.0f }, { "Bass", 0.25f, 0.75f, 0.25f },
    };
    // Bass is continuous, so its 0.25 is stored as it stands and replaces the 0.75 written later.
    for (const auto& c : cases)
        setFromHost (c.name, c.beforeSave);
    // Lets the instance's message thread handle the writes, including Bypass following In/Out,
    // before the state is taken.
    TestHost::pump (100);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    for (const auto& c : cases)
        setFromHost (c.name, c.beforeRestore);
    TestHost::pump (100);
    // Restoring into the same instance covers values whose meaning already matches the state.
    source->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // A second instance restored from the same bytes must end on the same values.
    auto fresh = TestHost::load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    TestHost::pumpUntil (
        [&]
        {
            for (const auto& c : cases)
                if (std::abs (TestHost::parameter (*source, c.name)->getValue() - c.restored) > 1e-6f ||
                    std::abs (TestHost::parameter (*fresh, c.name)->getValue() - c.restored) > 1e-6f)
                    return false;
            return true;
        });

    for (const auto& c : cases)
    {
        EXPECT_NEAR (TestHost::parameter (*source, c.name)->getValue(), c.restored, 1e-6) << c.name;
        EXPECT_NEAR (TestHost::parameter (*fresh, c.name)->getValue(), c.restored, 1e-6) << c.name;
    }
    // In/Out comes back as 1.0, so Bypass must follow to 0.0.
    EXPECT_EQ (TestHost::parameter (*source, "Bypass")->getValue(), 0.0f);
}
