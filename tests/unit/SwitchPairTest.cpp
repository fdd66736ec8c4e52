// In/Out and Bypass as one switch seen from two sides (SwitchPair), on a processor of their own:
// who hears of the partner, when, and that the host's newest write is the one that stands.

#include "processor/SwitchPair.h"
#include "support/BareProcessor.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Values = std::vector<std::pair<int, float>>; // (parameter index, value)

// The two switches and nothing else.
struct TwoSwitches : BareProcessor
{
    TwoSwitches()
    {
        addParameter (inOut = new juce::AudioParameterBool ({ "inOut", 1 }, "In/Out", true));
        addParameter (bypass = new juce::AudioParameterBool ({ "bypass", 1 }, "Bypass", false));
    }

    juce::AudioParameterBool* inOut = nullptr;
    juce::AudioParameterBool* bypass = nullptr;
};

// What the host hears, as the VST3 client passes the processor's notifications on: every value
// told to the processor's listeners, except one told without the host.
struct HostEar : juce::AudioProcessorListener
{
    explicit HostEar (juce::VST3ParameterReports& r) : reports (r) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (reports.isNotifyingListenersWithoutHost())
            return;
        const juce::ScopedLock sl (lock);
        heard.push_back ({ index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    Values take()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (heard, {});
    }

    juce::VST3ParameterReports& reports;
    juce::CriticalSection lock;
    Values heard;
};

// One of our own listeners on a parameter (the parameter tree, a window's button).
struct OwnEar : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float value) override
    {
        heard.push_back (value);
        if (auto hook = std::exchange (onNextValue, nullptr))
            hook();
    }
    void parameterGestureChanged (int, bool) override {}
    std::vector<float> heard;
    std::function<void()> onNextValue; // runs once, inside the notification
};

class SwitchPairTest : public testing::Test
{
protected:
    SwitchPairTest()
    {
        processor.addListener (&host);
        processor.inOut->addListener (&windowInOut);
        processor.bypass->addListener (&windowBypass);
    }

    ~SwitchPairTest() override
    {
        processor.inOut->removeListener (&windowInOut);
        processor.bypass->removeListener (&windowBypass);
        processor.removeListener (&host);
    }

    int inOutIndex() const { return processor.inOut->getParameterIndex(); }
    int bypassIndex() const { return processor.bypass->getParameterIndex(); }
    juce::AudioProcessorParameter& parameter (bool inOut) { return inOut ? *processor.inOut : *processor.bypass; }

    // A host's process call on its audio thread: the host's values handed in as the framework does
    // (setValueNotifyingHost), then what the call reports back, when the host takes reports at all.
    Values processCall (std::function<void()> handIn, bool hostTakesReports = true)
    {
        Values reported;
        std::thread audio (
            [&]
            {
                if (hostTakesReports)
                    reports.beginProcessCall();
                handIn();
                if (hostTakesReports)
                    reports.endProcessCall ([&] (int index, float value) { reported.push_back ({ index, value }); });
            });
        audio.join();
        return reported;
    }

    void expectPair (float inOut, const char* context)
    {
        EXPECT_EQ (parameter (true).getValue(), inOut) << context;
        EXPECT_EQ (parameter (false).getValue(), 1.0f - inOut) << context;
        EXPECT_EQ (inOutValue.load(), inOut) << context;
        EXPECT_EQ (bypassValue.load(), 1.0f - inOut) << context;
    }

    TwoSwitches processor;
    std::atomic<float> inOutValue { 1.0f }, bypassValue { 0.0f };
    juce::VST3ParameterReports reports;
    HostEar host { reports };
    OwnEar windowInOut, windowBypass;
    SwitchPair pair { *processor.inOut, *processor.bypass, inOutValue, bypassValue, reports };
};

struct AudioWrite
{
    bool inOutWritten;
    float value;
    float inOutAfter;
};

const AudioWrite audioWrites[] = {
    { false, 1.0f, 0.0f }, // Bypass on: In/Out off
    { true, 0.0f, 0.0f },  // In/Out off: Bypass on
};
} // namespace

// A value that arrives with the audio: the partner and the audio path follow in the same call, the
// partner goes back with that call's audio, and the tick tells only our own listeners, never the
// host, which would take an announcement as a new edit and send it back over its newer writes.
TEST_F (SwitchPairTest, AWriteWithTheAudioGoesBackWithTheSameCallAndIsNotAnnouncedAgain)
{
    for (const auto& w : audioWrites)
    {
        processor.inOut->setValueNotifyingHost (1.0f); // start from In/Out on, settled
        pair.settle();
        host.take();
        windowInOut.heard.clear();
        windowBypass.heard.clear();

        const auto reported = processCall ([&] { parameter (w.inOutWritten).setValueNotifyingHost (w.value); });
        const int partnerIndex = w.inOutWritten ? bypassIndex() : inOutIndex();
        const float partnerValue = w.inOutWritten ? 1.0f - w.inOutAfter : w.inOutAfter;
        EXPECT_EQ (reported, (Values { { partnerIndex, partnerValue } }));
        expectPair (w.inOutAfter, "after the process call");
        EXPECT_TRUE (pair.settleDue());

        pair.settle();
        for (const auto& [index, value] : host.take())
            EXPECT_NE (index, partnerIndex) << "the partner was announced to the host as well, value " << value;
        auto& partnerEar = w.inOutWritten ? windowBypass : windowInOut;
        EXPECT_EQ (partnerEar.heard, std::vector<float> { partnerValue });
        EXPECT_FALSE (pair.settleDue());
        expectPair (w.inOutAfter, "after the tick");
    }
}

// A host that takes no reports (no output parameter changes, another wrapper) hears of the partner
// from the tick: of the partner only, never its own write echoed back.
TEST_F (SwitchPairTest, WithoutReportsTheTickTellsTheHostOfThePartnerOnly)
{
    for (const auto& w : audioWrites)
    {
        processor.inOut->setValueNotifyingHost (1.0f);
        pair.settle();
        host.take();

        const auto reported = processCall ([&] { parameter (w.inOutWritten).setValueNotifyingHost (w.value); }, false);
        EXPECT_TRUE (reported.empty());
        expectPair (w.inOutAfter, "after the process call");
        const int writtenIndex = w.inOutWritten ? inOutIndex() : bypassIndex();
        EXPECT_EQ (host.take(), (Values { { writtenIndex, w.value } })); // the framework's own echo

        pair.settle();
        const int partnerIndex = w.inOutWritten ? bypassIndex() : inOutIndex();
        const float partnerValue = w.inOutWritten ? 1.0f - w.inOutAfter : w.inOutAfter;
        EXPECT_EQ (host.take(), (Values { { partnerIndex, partnerValue } }));
        pair.settle(); // nothing new: nothing sent
        EXPECT_TRUE (host.take().empty());
    }
}

// Several writes before a tick: the tick speaks for the newest alone, so no announcement answers a
// write the host has since overtaken.
TEST_F (SwitchPairTest, TheTickSpeaksOnlyForTheNewestWrite)
{
    // Two writes with the audio, neither reported: Bypass on, then In/Out on.
    processCall ([&] { processor.bypass->setValueNotifyingHost (1.0f); }, false);
    processCall ([&] { processor.inOut->setValueNotifyingHost (1.0f); }, false);
    host.take();
    pair.settle();
    EXPECT_EQ (host.take(), (Values { { bypassIndex(), 0.0f } }));
    expectPair (1.0f, "newest of two with the audio");

    // A write with the audio, then one on the host's own thread before the tick: the second settles
    // in its own call and the tick adds nothing for the first.
    processCall ([&] { processor.bypass->setValueNotifyingHost (1.0f); }, false);
    processor.bypass->setValueNotifyingHost (0.0f);
    // (The partner is told once the written switch's listeners, the host's echo among them, are done.)
    EXPECT_EQ (host.take(), (Values { { bypassIndex(), 1.0f }, { bypassIndex(), 0.0f }, { inOutIndex(), 1.0f } }));
    pair.settle();
    EXPECT_TRUE (host.take().empty());
    expectPair (1.0f, "a write on the host's thread after one with the audio");
}

// On the host's UI thread (here: the thread that made the pair) the partner follows and the host
// hears of it within its own call; a write that changes nothing sends nothing more.
TEST_F (SwitchPairTest, OnTheHostsThreadThePartnerFollowsInTheSameCall)
{
    processor.inOut->setValueNotifyingHost (0.0f);
    EXPECT_EQ (host.take(), (Values { { inOutIndex(), 0.0f }, { bypassIndex(), 1.0f } }));
    expectPair (0.0f, "In/Out off");
    EXPECT_FALSE (pair.settleDue());

    processor.bypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (host.take(), (Values { { bypassIndex(), 1.0f } }));
    expectPair (0.0f, "Bypass on again");

    // Inside a process call on this thread the values came with the audio: so does the answer.
    const auto reported = processCall ([] {}, true); // nothing handed in: nothing reported
    EXPECT_TRUE (reported.empty());
    Values sameThread;
    reports.beginProcessCall();
    processor.bypass->setValueNotifyingHost (0.0f);
    reports.endProcessCall ([&] (int index, float value) { sameThread.push_back ({ index, value }); });
    EXPECT_EQ (sameThread, (Values { { inOutIndex(), 1.0f } }));
    EXPECT_EQ (host.take(), (Values { { bypassIndex(), 0.0f } }));
    pair.settle();
    EXPECT_TRUE (host.take().empty());
    expectPair (1.0f, "with the audio on the host's thread");
}

// A state load names the switch that wins even when setting it changed nothing.
TEST_F (SwitchPairTest, ANamedWriteWinsOverTheOtherSwitch)
{
    parameter (true).setValue (0.0f); // a state's contradicting pair: In/Out off, Bypass off
    parameter (false).setValue (0.0f);
    pair.noteWrite (false, 0.0f); // Bypass, the later parameter, wins
    expectPair (1.0f, "Bypass named");
    EXPECT_EQ (host.take(), (Values { { inOutIndex(), 1.0f } }));
}

// The tick telling our listeners of one write while the next arrives with the audio: meanwhile a
// saved state takes the pair from the audio path, and the tick ends on the newer write, so our
// listeners (the parameter tree a state is saved from) never keep the older one.
TEST_F (SwitchPairTest, ATickOvertakenByAWriteEndsOnThatWrite)
{
    processCall ([&] { processor.bypass->setValueNotifyingHost (1.0f); }); // In/Out off, reported
    bool dueWhileTelling = false;
    // Told of In/Out (the partner), the host writes Bypass off: In/Out on. (Not In/Out itself, whose
    // listener lock the framework holds while we are told.)
    windowInOut.onNextValue = [&]
    {
        dueWhileTelling = pair.settleDue();
        processCall ([&] { processor.bypass->setValueNotifyingHost (0.0f); }); // In/Out on, reported
    };
    const auto stampBefore = pair.writeStamp();
    pair.settle();

    EXPECT_TRUE (dueWhileTelling);
    EXPECT_NE (pair.writeStamp(), stampBefore);
    ASSERT_FALSE (windowInOut.heard.empty());
    ASSERT_FALSE (windowBypass.heard.empty());
    EXPECT_EQ (windowInOut.heard.back(), 1.0f);
    EXPECT_EQ (windowBypass.heard.back(), 0.0f);
    EXPECT_FALSE (pair.settleDue());
    expectPair (1.0f, "after the overtaken tick");
    // Only the framework's echoes of the host's own two writes; no partner announced.
    EXPECT_EQ (host.take(), (Values { { bypassIndex(), 1.0f }, { bypassIndex(), 0.0f } }));
}

// The host writes on its UI thread while a tick is telling our listeners of an earlier write on the
// message thread. The host still hears of the partner within its own call, from its own thread:
// the tick leaves that write to it. (Told from the tick, the host would hear of it on another
// thread, after its call had returned; a host that skips a write of the value it thinks a switch
// holds could then lose its next write.)
TEST_F (SwitchPairTest, AWriteOnTheHostsThreadWhileATickSettlesIsToldWithinItsCall)
{
    struct HeardOnThread : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (reports != nullptr && reports->isNotifyingListenersWithoutHost())
                return;
            const juce::ScopedLock sl (lock);
            heard.push_back ({ index, value, std::this_thread::get_id() });
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        struct Heard
        {
            int index;
            float value;
            std::thread::id thread;
        };
        juce::VST3ParameterReports* reports = nullptr;
        juce::CriticalSection lock;
        std::vector<Heard> heard;
    } onThread;
    onThread.reports = &reports;
    processor.addListener (&onThread);

    processCall ([&] { processor.bypass->setValueNotifyingHost (1.0f); }); // In/Out off, reported
    ASSERT_TRUE (pair.settleDue());

    // The tick, telling our listeners of Bypass on, holds on until the host's write is under way.
    // (Held in Bypass's notification: In/Out's listener lock, which the host's write takes, is free.)
    std::atomic<bool> tickInside { false };
    const auto stampBefore = pair.writeStamp();
    windowBypass.onNextValue = [&]
    {
        tickInside = true;
        EXPECT_TRUE (testwait::waitUntil ([&] { return pair.writeStamp() != stampBefore; }));
    };
    std::thread tick ([&] { pair.settle(); });
    ASSERT_TRUE (testwait::waitUntil ([&] { return tickInside.load(); }));

    processor.inOut->setValueNotifyingHost (1.0f); // the host's write: In/Out on, so Bypass off
    const auto hostThread = std::this_thread::get_id();
    bool toldHere = false;
    {
        const juce::ScopedLock sl (onThread.lock);
        for (const auto& h : onThread.heard)
            toldHere = toldHere || (h.index == bypassIndex() && h.value == 0.0f && h.thread == hostThread);
    }
    tick.join();
    EXPECT_TRUE (toldHere) << "the partner of the host's write was not announced within its call";
    expectPair (1.0f, "after the host's write and the tick");
    processor.removeListener (&onThread);
}
