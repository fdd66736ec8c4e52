// The parameter state (AudioProcessorValueTreeState) made on one thread while the message thread
// runs its timers, as in a host that offers no run loop: the processor is made on the host's
// thread and the plug-in's own message thread runs every timer. The state's timer writes each
// parameter's value into the state tree; run before the state is whole, it read the parameter
// table while the building thread still filled it, and marked a parameter as written whose tree did
// not exist yet, so that parameter's value never reached the state a host saves.

#include "support/BareProcessor.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
// The state asks each parameter for its default while it builds; the first time, this one runs
// `hold` on the building thread, with the parameters before it already in the state's table.
class HeldParameter : public juce::AudioParameterFloat
{
public:
    explicit HeldParameter (std::function<void()> holdToRun)
        : juce::AudioParameterFloat ({ "held", 1 }, "Held", 0.0f, 1.0f, 0.25f), hold (std::move (holdToRun))
    {
    }

    float getDefaultValue() const override
    {
        std::call_once (once, hold);
        return convertTo0to1 (0.25f);
    }

private:
    std::function<void()> hold;
    mutable std::once_flag once;
};

// A timer started while the state builds: when it fires, every timer the state started before it
// with a shorter interval has had its turn on the message thread.
struct Probe : juce::Timer
{
    void timerCallback() override
    {
        stopTimer();
        fired.signal();
    }
    juce::WaitableEvent fired;
};

bool hasValue (const juce::AudioProcessorValueTreeState& state, const char* id)
{
    return state.state.getChildWithProperty ("id", id).hasProperty ("value");
}
} // namespace

TEST (ParameterStateBuiltOffTheMessageThread, EveryParameterValueReachesTheStateTree)
{
    BareProcessor processor;
    Probe probe;
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
    std::atomic<bool> built { false };
    bool probeFired = false;

    // The state's timer fires 100 ms after it starts; the probe, started later with a longer
    // interval, fires after it. The building thread waits in the middle of the build until then.
    std::thread builder ([&] {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "first", 1 }, "First", 0.0f,
                                                                  1.0f, 0.75f));
        layout.add (std::make_unique<HeldParameter> ([&] {
            probe.startTimer (250);
            probeFired = probe.fired.wait (testwait::kGenerousMs);
        }));
        state = std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr, "STATE", std::move (layout));
        built = true;
    });

    const auto builtInTime = testwait::stepUntil ([&] { return built.load(); }, 2 * testwait::kGenerousMs,
                                                  [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
    builder.join();
    ASSERT_TRUE (builtInTime);
    ASSERT_TRUE (probeFired) << "the message thread ran no timer while the state was built";

    // The state's timer writes every parameter's value in one turn: once the last parameter's is
    // there, the first's must be too.
    ASSERT_TRUE (testwait::stepUntil ([&] { return hasValue (*state, "held"); }, testwait::kGenerousMs,
                                      [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }));
    EXPECT_TRUE (hasValue (*state, "first")) << state->state.toXmlString();
    EXPECT_FLOAT_EQ (0.75f, static_cast<float> (state->state.getChildWithProperty ("id", "first").getProperty ("value")));

    state.reset();
}
