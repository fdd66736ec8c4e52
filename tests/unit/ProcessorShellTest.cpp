#include "processor/PluginProcessor.h"
#include "support/ProcessorTicks.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct HostObserverForSwitches : juce::AudioProcessorListener
{
    int changes = 0;
    std::map<int, float> lastValue; // by parameter index
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++changes;
        lastValue[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (ParameterLayout, RangesIntervalsDefaultsAndFlags)
{
    PluginProcessor processor;

    struct Expected
    {
        const juce::String& id;
        float start, end, interval, defaultValue;
        bool automatable, meta;
    };
    const Expected expected[] = {
        { ParamIDs::bass, -1, 1, 0.001f, 0, true, false },     { ParamIDs::treble, -1, 1, 0.001f, 0, true, false },
        { ParamIDs::shelf, 0, 1, 0.001f, 0, true, false },     { ParamIDs::source, 0, 1, 0.0f, 0, true, false },
        { ParamIDs::inputDb, -12, 12, 0.01f, 0, true, false }, { ParamIDs::outputDb, -24, 24, 0.01f, 0, true, false },
        { ParamIDs::inOut, 0, 1, 1, 1, true, true },           { ParamIDs::bypass, 0, 1, 1, 0, true, true },
        { ParamIDs::match, 0, 1, 1, 0, false, false },         { ParamIDs::amp, 0, 1, 1, 0, false, false },
        { ParamIDs::load, 0, 5, 1, 0, true, false },           { ParamIDs::circuit, 0, 2, 1, 0, true, false },
        { ParamIDs::channelMode, 0, 4, 1, 0, false, false },
    };

    ASSERT_EQ (processor.parameterIds.size(), 13);
    ASSERT_EQ (processor.getParameters().size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ (processor.parameterIds[i], e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1) << e.id;
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, e.start) << e.id;
        EXPECT_EQ (range.end, e.end) << e.id;
        EXPECT_EQ (range.interval, e.interval) << e.id;
        EXPECT_EQ (range.skew, 1.0f) << e.id;
        EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue) << e.id;
        EXPECT_EQ (p->isAutomatable(), e.automatable) << e.id;
        EXPECT_EQ (p->isMetaParameter(), e.meta) << e.id;
    }
    EXPECT_EQ (processor.outputRangeStart, -24.0);
    EXPECT_EQ (processor.outputRangeEnd, 24.0);
}

// Hosts and control surfaces with little room ask for a short name: each reads well in 8 characters,
// while the full name stays what the host lists.
TEST (ParameterLayout, ShortNamesReadWellInEightCharacters)
{
    PluginProcessor processor;
    const struct
    {
        const char* full;
        const char* shortName;
    } names[] = {
        { "Bass", "Bass" },           { "Treble", "Treble" },    { "Shelf", "Shelf" },   { "Source Ohms", "Source" },
        { "Input dB", "Input" },      { "Output dB", "Output" }, { "In/Out", "In/Out" }, { "Bypass", "Bypass" },
        { "Match", "Match" },         { "Amp", "Amp" },          { "Load", "Load" },     { "Circuit", "Circuit" },
        { "Channel Mode", "Channel" }
    };
    const auto& parameters = processor.getParameters();
    ASSERT_GE (parameters.size(), static_cast<int> (std::size (names)));
    for (size_t i = 0; i < std::size (names); ++i)
    {
        const auto* p = parameters[static_cast<int> (i)];
        EXPECT_EQ (p->getName (128), juce::String (names[i].full));
        EXPECT_EQ (p->getName (8), juce::String (names[i].shortName)) << names[i].full;
        EXPECT_EQ (p->getName (3), juce::String (names[i].shortName).substring (0, 3)) << names[i].full;
    }
}

TEST (ProcessorShell, ParameterChangesReachTheAtomicsInRealWorldUnits)
{
    PluginProcessor processor;
    auto set = [&] (const juce::String& id, float realValue)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    };

    set (ParamIDs::inputDb, 6.0f);
    set (ParamIDs::load, 3.0f);
    set (ParamIDs::amp, 1.0f);
    EXPECT_FLOAT_EQ (processor.inputDbValue.load(), 6.0f);
    EXPECT_FLOAT_EQ (processor.loadValue.load(), 3.0f);
    EXPECT_TRUE (processor.ampOn.load());

    const int before = processor.circuitChangeCount.load();
    set (ParamIDs::circuit, 2.0f);
    set (ParamIDs::circuit, 2.0f); // unchanged: not counted
    EXPECT_EQ (processor.circuitChangeCount.load(), before + 1);
}

TEST (ProcessorShell, InOutAndBypassMirror)
{
    PluginProcessor processor;
    HostObserverForSwitches host;
    processor.addListener (&host);
    auto& inOut = processor.switches.inOut;
    auto& bypass = processor.switches.bypass;

    // A write on the host's thread: the partner follows in the same call, and the host hears of
    // it before the call returns.
    inOut.setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.inOutValue.load(), 0.0f);
    EXPECT_EQ (processor.bypassValue.load(), 1.0f);
    EXPECT_EQ (bypass.getValue(), 1.0f);
    EXPECT_EQ (host.lastValue[bypass.getParameterIndex()], 1.0f);

    bypass.setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.inOutValue.load(), 1.0f);
    EXPECT_EQ (inOut.getValue(), 1.0f);
    EXPECT_EQ (host.lastValue[inOut.getParameterIndex()], 1.0f);

    // Setting In/Out on while Bypass is already off changes nothing and announces nothing: the
    // host hears only of its own write.
    host.changes = 0;
    inOut.setValueNotifyingHost (1.0f);
    EXPECT_EQ (host.changes, 1);
    EXPECT_EQ (bypass.getValue(), 0.0f);

    // A write on another thread, outside a host's process call that takes reports: the partner's
    // value and the audio path's atomics follow at once; the host hears of the partner from the
    // tick, and the parameter tree follows.
    host.changes = 0;
    std::thread audio ([&] { bypass.setValueNotifyingHost (1.0f); });
    audio.join();
    EXPECT_EQ (processor.inOutValue.load(), 0.0f);
    EXPECT_EQ (inOut.getValue(), 0.0f);
    EXPECT_EQ (host.changes, 1); // only the written switch so far
    const auto heard = [&] { return host.lastValue[inOut.getParameterIndex()] == 0.0f; };
    EXPECT_TRUE (testwait::pumpUntil (heard));
    EXPECT_EQ (processor.parameters.getRawParameterValue (ParamIDs::inOut)->load(), 0.0f);
    EXPECT_EQ (inOut.getValue(), 0.0f);
    processor.removeListener (&host);
}

namespace
{
// Told of one switch, a listener must find the other switch's listener lock free: a partner set
// from inside the written switch's notification takes its lock inside the written one's, in
// whichever order the two are written, and two threads writing the two switches could deadlock.
// The probe tries the other switch's lock from a thread of its own (a gesture, which nothing
// here acts on) while this thread is inside the notification.
struct NestingProbe : juce::AudioProcessorParameter::Listener
{
    NestingProbe (juce::AudioProcessorParameter& ownSwitch, juce::AudioProcessorParameter& otherSwitch)
        : own (ownSwitch), other (otherSwitch)
    {
        own.addListener (this);
    }

    ~NestingProbe() override
    {
        own.removeListener (this);
        for (auto& t : probes)
            t.join();
    }

    void parameterValueChanged (int, float) override
    {
        ++told;
        if (nested)
            return; // found once: the other probes would only wait as long again
        auto free = std::make_shared<std::atomic<bool>> (false);
        probes.emplace_back (
            [this, free]
            {
                other.beginChangeGesture();
                other.endChangeGesture();
                *free = true;
            });
        // The probe must get the lock at once; a fault keeps it waiting until we return.
        if (!testwait::waitUntil ([&free] { return free->load(); }))
            nested = true;
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& own;
    juce::AudioProcessorParameter& other;
    int told = 0;
    bool nested = false;
    std::vector<std::thread> probes; // joined once the notification that waits for them is over
};

struct NestingCase
{
    const char* name;
    std::function<void (PluginProcessor&)> write;
    float inOutAfter;
};

// Writes of one switch on the message thread, which is also the thread that made the processor
// (a host's UI thread): where the partner follows within the call.
const NestingCase nestingCases[] = {
    { "HostWritesInOutOff", [] (PluginProcessor& p) { p.switches.inOut.setValueNotifyingHost (0.0f); }, 0.0f },
    { "HostWritesBypassOn", [] (PluginProcessor& p) { p.switches.bypass.setValueNotifyingHost (1.0f); }, 0.0f },
    { "WindowButtonTurnsInOutOff",
      [] (PluginProcessor& p)
      {
          juce::ToggleButton button;
          const juce::AudioProcessorValueTreeState::ButtonAttachment attachment (p.parameters, ParamIDs::inOut, button);
          button.triggerClick();
          testwait::deliverPosted(); // the click is delivered through the message loop
      },
      0.0f },
    { "StateWithBothSwitchesOff",
      [] (PluginProcessor& p)
      {
          // Of two contradicting switches the later parameter, Bypass, wins: In/Out ends on.
          juce::MemoryBlock state;
          p.getStateInformation (state);
          auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
          ASSERT_NE (xml, nullptr);
          for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
              if (param->getStringAttribute ("id") == ParamIDs::inOut ||
                  param->getStringAttribute ("id") == ParamIDs::bypass)
                  param->setAttribute ("value", 0.0);
          juce::AudioProcessor::copyXmlToBinary (*xml, state);
          p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
      },
      1.0f },
    { "SoundWithInOutOff",
      [] (PluginProcessor& p)
      {
          auto sound = p.makeSnapshot ("off", {}, false);
          sound.values[ParamIDs::inOut] = 0.0f;
          p.applySnapshot (sound);
      },
      0.0f },
};

void PrintTo (const NestingCase& c, std::ostream* os) { *os << c.name; }

class SwitchesNotNested : public testing::TestWithParam<NestingCase>
{
};
} // namespace

TEST_P (SwitchesNotNested, ThePartnerIsToldOnlyOnceTheWrittenSwitchsNotificationIsOver)
{
    const auto& c = GetParam();
    PluginProcessor processor;
    auto& inOut = processor.switches.inOut;
    auto& bypass = processor.switches.bypass;
    HostObserverForSwitches host;
    processor.addListener (&host);
    {
        NestingProbe toldOfInOut (inOut, bypass), toldOfBypass (bypass, inOut);
        c.write (processor);

        EXPECT_FALSE (toldOfInOut.nested) << "the Bypass listener lock was held while In/Out was told";
        EXPECT_FALSE (toldOfBypass.nested) << "the In/Out listener lock was held while Bypass was told";
        EXPECT_GT (toldOfInOut.told + toldOfBypass.told, 0);
    }
    // Still mirrored, and the host heard of both switches' values before the write returned.
    EXPECT_EQ (inOut.getValue(), c.inOutAfter);
    EXPECT_EQ (bypass.getValue(), 1.0f - c.inOutAfter);
    EXPECT_EQ (host.lastValue[inOut.getParameterIndex()], c.inOutAfter);
    EXPECT_EQ (host.lastValue[bypass.getParameterIndex()], 1.0f - c.inOutAfter);
    processor.removeListener (&host);
}

INSTANTIATE_TEST_SUITE_P (WrittenOnTheHostsThread, SwitchesNotNested, testing::ValuesIn (nestingCases),
                          [] (const testing::TestParamInfo<NestingCase>& tested)
                          { return std::string (tested.param.name); });

TEST (ProcessorShell, NonFiniteValuesNeverReachTheEngineAndAreRepaired)
{
    PluginProcessor processor;
    auto* bass = processor.parameters.getParameter (ParamIDs::bass);
    bass->setValueNotifyingHost (0.75f);
    ASSERT_FLOAT_EQ (processor.bassValue.load(), 0.5f);

    processor.parameterChanged (ParamIDs::bass, std::numeric_limits<float>::infinity());
    processor.parameterChanged (ParamIDs::treble, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (processor.bassValue.load(), 0.5f);
    EXPECT_FLOAT_EQ (processor.trebleValue.load(), 0.0f);
    EXPECT_TRUE (processor.nonFiniteSeen.load());

    // The repair runs on the processor's tick.
    ProcessorTicks ticks (processor);
    ASSERT_TRUE (ticks.waitFor (1));
    EXPECT_FALSE (processor.nonFiniteSeen.load());
}

TEST (ProcessorShell, BusLayouts)
{
    PluginProcessor processor;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::create5point1(), Set::create5point1(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription();
    }
}

TEST (ProcessorShell, DestroyedOffTheMessageThreadWhileItIsBlocked)
{
    // The message thread (this one) is busy waiting for the destruction: the processor must give
    // up on it after its bounded wait instead of hanging.
    auto processor = std::make_unique<PluginProcessor>();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::thread destroyer ([&] { processor.reset(); });
    destroyer.join();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (elapsed, 400.0);                           // it did wait for the message thread
    EXPECT_LT (elapsed, testwait::kGenerousMs) << "hung"; // and gave up: only a hang takes this long
}
