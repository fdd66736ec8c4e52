// In/Out and Bypass written by a host in quick succession, in any order: the host's last write
// wins, the other switch ends mirrored, and the host's view, the plug-in, the saved state and a
// reload of it agree.
//
// The host here behaves as a real DAW does (Ardour 7, for one): it skips a write equal to the value
// it last knew for that parameter. So the partner's mirrored value must reach the host before the
// host's next write, or that write is lost. The table is the one played in Ardour itself (see
// docs/daw-checks.md).
//
// Without the window the plug-in's message thread is its own and the host's writes arrive on the
// host's thread, as in a DAW whose UI thread is not the plug-in's; with the window open
// (TestHost::ShownInWindow) the two are one.
//
// While the transport runs, host values reach the plug-in only with the next audio block, and the
// framework's VST3 client passes on the last value of each parameter in parameter order: two
// writes to the two switches within one block arrive without their order. The partner then
// reaches the host from the plug-in's timer, and a host write made before that announcement and
// delivered after it would be undone by it (docs/daw-checks.md). So with the transport running
// the host waits, after each write, until the partner has reached it.

#include "TestHost.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// How the host's audio engine runs while the switches are written.
enum class Engine
{
    idle,    // no audio processing at all
    stopped, // processing blocks, transport stopped: host values reach the plug-in at once
    playing  // processing blocks with the transport running: host values arrive with a block
};

struct TransportPlaying : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position.fetch_add (kBlock));
        return info;
    }
    static constexpr int kBlock = 256;
    mutable std::atomic<juce::int64> position { 0 };
};

// A DAW's audio thread: 256-sample blocks at 48 kHz, paced in real time.
class AudioEngine
{
public:
    AudioEngine (juce::AudioPluginInstance& p, bool playing) : plugin (p)
    {
        if (playing)
            plugin.setPlayHead (&transport);
        plugin.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        plugin.prepareToPlay (48000.0, TransportPlaying::kBlock);
        thread = std::thread (
            [this]
            {
                juce::AudioBuffer<float> buffer (2, TransportPlaying::kBlock);
                juce::MidiBuffer midi;
                while (!stop)
                {
                    buffer.clear();
                    plugin.processBlock (buffer, midi);
                    std::this_thread::sleep_for (std::chrono::microseconds (5333));
                }
            });
    }

    ~AudioEngine()
    {
        stop = true;
        thread.join();
        plugin.releaseResources();
        plugin.setPlayHead (nullptr);
    }

private:
    juce::AudioPluginInstance& plugin;
    TransportPlaying transport;
    std::atomic<bool> stop { false };
    std::thread thread;
};

struct Write
{
    const char* name; // "In/Out" or "Bypass"
    float value;
};

struct Sequence
{
    const char* description;
    std::vector<Write> writes;
};

const Sequence sequences[] = {
    { "out, unbypass", { { "In/Out", 0 }, { "Bypass", 0 } } },
    { "bypass, in", { { "Bypass", 1 }, { "In/Out", 1 } } },
    { "out, unbypass twice", { { "In/Out", 0 }, { "Bypass", 0 }, { "In/Out", 0 }, { "Bypass", 0 } } },
    { "bypass, in, bypass", { { "Bypass", 1 }, { "In/Out", 1 }, { "Bypass", 1 } } },
    { "out, unbypass, in", { { "In/Out", 0 }, { "Bypass", 0 }, { "In/Out", 1 } } },
    { "five alternating", { { "Bypass", 1 }, { "Bypass", 0 }, { "In/Out", 0 }, { "Bypass", 0 }, { "In/Out", 1 } } },
    { "out, in, bypass, in", { { "In/Out", 0 }, { "In/Out", 1 }, { "Bypass", 1 }, { "In/Out", 1 } } },
};

struct SwitchCase
{
    Engine engine;
    int gapMs;
    bool window;
};

class SwitchWrites : public testing::TestWithParam<SwitchCase>
{
};

juce::String engineName (Engine e) { return e == Engine::idle ? "idle" : e == Engine::stopped ? "stopped" : "playing"; }

void PrintTo (const SwitchCase& c, std::ostream* os)
{
    *os << engineName (c.engine) << ", " << c.gapMs << " ms" << (c.window ? ", window" : "");
}

// What the host's last write asks for.
float inOutAfter (const Sequence& sequence)
{
    const auto& last = sequence.writes.back();
    return juce::String (last.name) == "In/Out" ? last.value : 1.0f - last.value;
}
} // namespace

TEST_P (SwitchWrites, HostsLastWriteWinsLiveSavedAndReloaded)
{
    const auto& c = GetParam();
    constexpr int kRounds = 2; // the plug-in's timer falls at a different point of each round

    for (const auto& sequence : sequences)
        for (int round = 0; round < kRounds; ++round)
        {
            const auto context =
                engineName (c.engine) + ", " + juce::String (c.gapMs) + " ms apart: " + sequence.description;
            auto plugin = TestHost::load();
            ASSERT_NE (plugin, nullptr);
            std::unique_ptr<TestHost::ShownInWindow> shown;
            if (c.window)
            {
                shown = std::make_unique<TestHost::ShownInWindow> (*plugin);
                ASSERT_NE (shown->editor, nullptr);
            }

            std::unique_ptr<AudioEngine> engine;
            if (c.engine != Engine::idle)
                engine = std::make_unique<AudioEngine> (*plugin, c.engine == Engine::playing);
            TestHost::pump (60);

            auto& inOut = *TestHost::parameter (*plugin, "In/Out");
            auto& bypass = *TestHost::parameter (*plugin, "Bypass");
            ASSERT_EQ (inOut.getValue(), 1.0f);
            ASSERT_EQ (bypass.getValue(), 0.0f);

            for (const auto& w : sequence.writes)
            {
                // Like a DAW, the host skips a write of the value it last knew.
                auto& p = juce::String (w.name) == "In/Out" ? inOut : bypass;
                if (p.getValue() != w.value)
                {
                    p.beginChangeGesture();
                    p.setValueNotifyingHost (w.value);
                    p.endChangeGesture();
                }
                if (c.gapMs > 0)
                    TestHost::pump (c.gapMs);
                if (c.engine == Engine::playing)
                {
                    const float inOutNow = &p == &inOut ? w.value : 1.0f - w.value;
                    EXPECT_TRUE (TestHost::pumpUntil (
                        [&] { return inOut.getValue() == inOutNow && bypass.getValue() == 1.0f - inOutNow; }))
                        << context << ": the partner did not reach the host";
                }
            }
            const float expectedInOut = inOutAfter (sequence);
            const float expectedBypass = 1.0f - expectedInOut;

            // Saved at once, as a host that saves right after the last write would.
            juce::MemoryBlock savedAtOnce;
            plugin->getStateInformation (savedAtOnce);

            const bool settled = TestHost::pumpUntil (
                [&] { return inOut.getValue() == expectedInOut && bypass.getValue() == expectedBypass; }, 1000);
            TestHost::pump (100); // and it stays so
            EXPECT_TRUE (settled) << context;
            EXPECT_EQ (inOut.getValue(), expectedInOut) << context;
            EXPECT_EQ (bypass.getValue(), expectedBypass) << context;

            const auto state = TestHost::savedXml (*plugin);
            ASSERT_NE (state, nullptr) << context;
            EXPECT_EQ (TestHost::savedValue (*state, "kv_t46_inout_b"), expectedInOut) << context;
            EXPECT_EQ (TestHost::savedValue (*state, "kv_t46_bypass_b"), expectedBypass) << context;

            engine.reset();
            shown.reset();

            auto reloaded = TestHost::load();
            ASSERT_NE (reloaded, nullptr);
            reloaded->setStateInformation (savedAtOnce.getData(), static_cast<int> (savedAtOnce.getSize()));
            TestHost::pump (60);
            EXPECT_EQ (TestHost::parameter (*reloaded, "In/Out")->getValue(), expectedInOut) << context << ", reloaded";
            EXPECT_EQ (TestHost::parameter (*reloaded, "Bypass")->getValue(), expectedBypass)
                << context << ", reloaded";
        }
}

INSTANTIATE_TEST_SUITE_P (
    HostTiming, SwitchWrites,
    testing::Values (SwitchCase { Engine::idle, 0, false }, SwitchCase { Engine::idle, 1, false },
                     SwitchCase { Engine::idle, 5, false }, SwitchCase { Engine::idle, 50, false },
                     SwitchCase { Engine::stopped, 0, false }, SwitchCase { Engine::stopped, 1, false },
                     SwitchCase { Engine::stopped, 5, false }, SwitchCase { Engine::stopped, 50, false },
                     SwitchCase { Engine::idle, 0, true }, SwitchCase { Engine::stopped, 5, true },
                     SwitchCase { Engine::playing, 50, true }),
    [] (const testing::TestParamInfo<SwitchCase>& tested)
    {
        return (engineName (tested.param.engine) + "_" + juce::String (tested.param.gapMs) + "ms" +
                (tested.param.window ? "_window" : ""))
            .toStdString();
    });
