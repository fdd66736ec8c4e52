// In/Out and Bypass written by a host in quick succession, in any order: the host's last write
// wins, the other switch ends mirrored, and the host's view, the plug-in, the saved state and a
// reload of it agree.
//
// The host here skips a write equal to the value it last knew for that parameter, as a control
// that already shows the value does. So the partner's mirrored value must reach the host before
// the host's next write, or that write is lost. The table is the one played in Ardour itself (see
// docs/daw-checks.md).
//
// Without the window the plug-in's message thread is its own and the host's writes arrive on the
// host's thread, as in a DAW whose UI thread is not the plug-in's; with the window open
// (TestHost::ShownInWindow) the two are one.
//
// While the transport runs, host values reach the plug-in only with the next audio block, and the
// framework's VST3 client passes on the last value of each parameter in parameter order: two
// writes to the two switches within one block arrive without their order, which no plug-in can
// recover. So with the transport running the host waits, after each write, until the partner has
// reached it; the partner goes back with the audio block that delivered the write, as an output
// parameter change. A stalled run holds the audio thread after that block until the host's next
// write is made, as a busy machine does: anything the plug-in announced meanwhile as a new edit
// would then reach it in one block with that write, in parameter order, and could undo it.

#include "TestHost.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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
    // Parks the audio thread after the first block that starts from now on (which takes whatever
    // the host wrote before), until release.
    void parkAfterNextBlock()
    {
        parkAfter = blocksDone.load() + 2; // the block under way may have started before the call
    }
    void release() { parkAfter = std::numeric_limits<juce::int64>::max(); }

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
                    if (blocksDone.load() >= parkAfter.load())
                    {
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                        continue;
                    }
                    buffer.clear();
                    plugin.processBlock (buffer, midi);
                    ++blocksDone;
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
    std::atomic<juce::int64> blocksDone { 0 }, parkAfter { std::numeric_limits<juce::int64>::max() };
    std::thread thread;
};

// How long the host waits for what it expects: generous, for a machine busy on every core.
constexpr int kDeadlineMs = 10000;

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
    bool stalled = false; // playing only: the audio thread waits after each write's block until the next write
};

class SwitchWrites : public testing::TestWithParam<SwitchCase>
{
};

juce::String engineName (Engine e) { return e == Engine::idle ? "idle" : e == Engine::stopped ? "stopped" : "playing"; }

void PrintTo (const SwitchCase& c, std::ostream* os)
{
    *os << engineName (c.engine) << ", " << c.gapMs << " ms" << (c.window ? ", window" : "")
        << (c.stalled ? ", stalled" : "");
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
            const auto context = engineName (c.engine) + (c.stalled ? " (stalled), " : ", ") + juce::String (c.gapMs) +
                                 " ms apart: " + sequence.description;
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
                // As a control that shows the value already does, the host skips a write of it.
                auto& p = juce::String (w.name) == "In/Out" ? inOut : bypass;
                if (p.getValue() != w.value)
                {
                    p.beginChangeGesture();
                    p.setValueNotifyingHost (w.value);
                    p.endChangeGesture();
                }
                if (c.stalled)
                {
                    engine->release();
                    engine->parkAfterNextBlock();
                }
                if (c.gapMs > 0)
                    TestHost::pump (c.gapMs);
                if (c.engine == Engine::playing)
                {
                    const float inOutNow = &p == &inOut ? w.value : 1.0f - w.value;
                    EXPECT_TRUE (TestHost::pumpUntil (
                        [&] { return inOut.getValue() == inOutNow && bypass.getValue() == 1.0f - inOutNow; },
                        kDeadlineMs))
                        << context << ": the partner did not reach the host";
                }
            }
            if (c.stalled)
                engine->release();
            const float expectedInOut = inOutAfter (sequence);
            const float expectedBypass = 1.0f - expectedInOut;

            // Saved at once, as a host that saves right after the last write would.
            juce::MemoryBlock savedAtOnce;
            plugin->getStateInformation (savedAtOnce);
            const auto atOnce = TestHost::splitHostState (savedAtOnce);
            const auto atOnceXml = juce::AudioProcessor::getXmlFromBinary (atOnce.blob.getData(),
                                                                           static_cast<int> (atOnce.blob.getSize()));
            ASSERT_NE (atOnceXml, nullptr) << context;
            EXPECT_EQ (TestHost::savedValue (*atOnceXml, "kv_t46_inout_b"), expectedInOut)
                << context << ", saved at once";
            EXPECT_EQ (TestHost::savedValue (*atOnceXml, "kv_t46_bypass_b"), expectedBypass)
                << context << ", saved at once";

            const bool settled = TestHost::pumpUntil (
                [&] { return inOut.getValue() == expectedInOut && bypass.getValue() == expectedBypass; }, kDeadlineMs);
            TestHost::pump (100); // and it stays so: no late announcement turns it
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
            auto& reloadedInOut = *TestHost::parameter (*reloaded, "In/Out");
            auto& reloadedBypass = *TestHost::parameter (*reloaded, "Bypass");
            TestHost::pumpUntil (
                [&]
                { return reloadedInOut.getValue() == expectedInOut && reloadedBypass.getValue() == expectedBypass; },
                kDeadlineMs);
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
                     SwitchCase { Engine::playing, 50, true }, SwitchCase { Engine::playing, 5, false },
                     SwitchCase { Engine::playing, 0, true, true }),
    [] (const testing::TestParamInfo<SwitchCase>& tested)
    {
        return (engineName (tested.param.engine) + "_" + juce::String (tested.param.gapMs) + "ms" +
                (tested.param.window ? "_window" : "") + (tested.param.stalled ? "_stalled" : ""))
            .toStdString();
    });

namespace
{
// A host of the test's own on the plug-in's VST3 interfaces, shaped like Ardour's: values reach the
// processor in process calls, the test reads each call's output parameter changes, and it hands
// values to the edit controller the way a host does when it reads a value back.
struct ParameterQueue : Steinberg::Vst::IParamValueQueue
{
    explicit ParameterQueue (Steinberg::Vst::ParamID idIn) : id (idIn) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // owned by its ParameterChanges
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32> (points.size()); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                            Steinberg::Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return Steinberg::kResultFalse;
        offset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override
    {
        index = getPointCount();
        points.push_back ({ offset, value });
        return Steinberg::kResultTrue;
    }

    const Steinberg::Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

struct ParameterChanges : Steinberg::Vst::IParameterChanges
{
    ParameterChanges() { queues.reserve (64); } // the plug-in adds without our allocating then

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // lives on the test's stack
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32> (queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id)
            {
                index = static_cast<Steinberg::int32> (i);
                return queues[i].get();
            }
        index = getParameterCount();
        queues.push_back (std::make_unique<ParameterQueue> (id));
        return queues.back().get();
    }

    // The last value of each parameter, as a plug-in applies a queue.
    std::map<Steinberg::Vst::ParamID, double> lastValues() const
    {
        std::map<Steinberg::Vst::ParamID, double> values;
        for (const auto& q : queues)
            if (!q->points.empty())
                values[q->id] = q->points.back().second;
        return values;
    }

    std::vector<std::unique_ptr<ParameterQueue>> queues;
};

using Values = std::map<Steinberg::Vst::ParamID, double>;

// What the plug-in announces to the host as new edits (performEdit), from any thread.
struct ComponentHandler : Steinberg::Vst::IComponentHandler
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // outlives the plug-in
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        announced.push_back ({ id, value });
        return Steinberg::kResultOk;
    }

    std::vector<std::pair<Steinberg::Vst::ParamID, double>> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (announced, {});
    }

    std::mutex lock;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> announced;
};

class RawHost
{
public:
    static constexpr int kBlock = 256;

    RawHost()
    {
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || !entry (handle) || (factory = getFactory()) == nullptr)
            return;

        Steinberg::PClassInfo info {};
        factory->getClassInfo (0, &info); // the audio module
        if (factory->createInstance (info.cid, iid (Steinberg::Vst::IComponent_iid),
                                     reinterpret_cast<void**> (&component)) != Steinberg::kResultOk)
            return;
        component->initialize (nullptr);
        Steinberg::TUID controllerId {};
        component->getControllerClassId (controllerId);
        if (factory->createInstance (controllerId, iid (Steinberg::Vst::IEditController_iid),
                                     reinterpret_cast<void**> (&controller)) != Steinberg::kResultOk)
            return;
        controller->initialize (nullptr);
        component->queryInterface (Steinberg::Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Steinberg::Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (&handler);

        component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor));
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kBlock, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);

        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo parameter {};
            controller->getParameterInfo (i, parameter);
            const auto title = juce::String (
                juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (parameter.title)));
            if (title == "In/Out")
                inOut = parameter.id;
            else if (title == "Bypass")
                bypass = parameter.id;
        }
        ready = processor != nullptr && inOut != bypass;
    }

    ~RawHost()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
            componentPoint->release();
            controllerPoint->release();
        }
        for (Steinberg::IPluginBase* part :
             { static_cast<Steinberg::IPluginBase*> (controller), static_cast<Steinberg::IPluginBase*> (component) })
            if (part != nullptr)
            {
                part->terminate();
                part->release();
            }
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }

    // One block of silence with the host's values in, on an audio thread of the host's (not the
    // thread that made the plug-in); the transport running or not. Returns the call's output
    // parameter changes (none read when the host gives none).
    Values process (const std::vector<std::pair<Steinberg::Vst::ParamID, double>>& values, bool playing,
                    bool hostTakesOutputs = true)
    {
        ParameterChanges inputs, outputs;
        for (const auto& [id, value] : values)
        {
            Steinberg::int32 index = 0, point = 0;
            inputs.addParameterData (id, index)->addPoint (0, value, point);
        }
        std::vector<float> left (kBlock), right (kBlock), outLeft (kBlock), outRight (kBlock);
        float* ins[] = { left.data(), right.data() };
        float* outs[] = { outLeft.data(), outRight.data() };
        Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        outBus.channelBuffers32 = outs;
        Steinberg::Vst::ProcessContext context {};
        context.state = playing ? Steinberg::Vst::ProcessContext::kPlaying : 0;
        context.sampleRate = 48000.0;

        Steinberg::Vst::ProcessData data {};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = kBlock;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &inputs;
        data.outputParameterChanges = hostTakesOutputs ? &outputs : nullptr;
        data.processContext = &context;

        std::thread audio ([&] { EXPECT_EQ (processor->process (data), Steinberg::kResultTrue); });
        audio.join();
        return outputs.lastValues();
    }

    // The plug-in's own saved value of a switch ("kv_t46_inout_b", "kv_t46_bypass_b").
    double savedValue (const juce::String& parameterId)
    {
        juce::MemoryOutputStream bytes;
        struct Stream : Steinberg::IBStream
        {
            explicit Stream (juce::MemoryOutputStream& out) : target (out) {}
            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
            {
                *obj = nullptr;
                return Steinberg::kNoInterface;
            }
            Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }
            Steinberg::tresult PLUGIN_API read (void*, Steinberg::int32, Steinberg::int32*) override
            {
                return Steinberg::kResultFalse;
            }
            Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                                 Steinberg::int32* written) override
            {
                target.write (buffer, static_cast<size_t> (numBytes));
                if (written != nullptr)
                    *written = numBytes;
                return Steinberg::kResultOk;
            }
            Steinberg::tresult PLUGIN_API seek (Steinberg::int64, Steinberg::int32, Steinberg::int64*) override
            {
                return Steinberg::kResultFalse;
            }
            Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
            {
                *pos = static_cast<Steinberg::int64> (target.getPosition());
                return Steinberg::kResultOk;
            }
            juce::MemoryOutputStream& target;
        } stream (bytes);
        component->getState (&stream);
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getDataSize()));
        return xml != nullptr ? TestHost::savedValue (*xml, parameterId) : std::nan ("");
    }

    static const char* iid (const Steinberg::TUID id) { return reinterpret_cast<const char*> (id); }

    void* handle = dlopen (TestHost::moduleFile().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    ComponentHandler handler;
    Steinberg::Vst::ParamID inOut = 0, bypass = 0;
    bool ready = false;
};
} // namespace

// A switch written with the audio: its partner goes back to the host with that very process call
// (as an output parameter change), and the written switch does not (the host wrote it). Both
// switches in one call: the answer is the partner of the later alone. Nothing is announced as a new
// edit, which the host would queue back to the plug-in.
TEST (SwitchPartnerHost, GoesBackWithTheAudioThatAnswersTheHost)
{
    RawHost host;
    ASSERT_TRUE (host.ready);

    struct Step
    {
        const char* what;
        Steinberg::Vst::ParamID written;
        double value;
        Values answer;
    } const steps[] = {
        { "Bypass on", host.bypass, 1.0, { { host.inOut, 0.0 } } },
        { "In/Out on", host.inOut, 1.0, { { host.bypass, 0.0 } } },
        { "In/Out off", host.inOut, 0.0, { { host.bypass, 1.0 } } },
        { "Bypass off", host.bypass, 0.0, { { host.inOut, 1.0 } } },
    };
    for (bool playing : { true, false })
        for (const auto& step : steps)
            EXPECT_EQ (host.process ({ { step.written, step.value } }, playing), step.answer)
                << step.what << (playing ? ", playing" : ", stopped");

    // In/Out is on. In/Out off and then Bypass off in one call: the plug-in ends on the later (In/Out
    // back on), and the partner of the earlier value, which the host's own Bypass replaced, stays.
    EXPECT_EQ (host.process ({ { host.inOut, 0.0 }, { host.bypass, 0.0 } }, true), (Values { { host.inOut, 1.0 } }));

    EXPECT_EQ (host.savedValue ("kv_t46_inout_b"), 1.0);
    EXPECT_EQ (host.savedValue ("kv_t46_bypass_b"), 0.0);
    EXPECT_TRUE (host.handler.take().empty()) << "a value answered with the audio was announced again";
}

// A host that gives no output parameter changes hears of the partner from the plug-in's message
// thread instead: of the partner alone, not of its own write.
TEST (SwitchPartnerHost, WithoutOutputChangesTheHostHearsOfThePartnerFromTheTick)
{
    RawHost host;
    ASSERT_TRUE (host.ready);
    EXPECT_TRUE (host.process ({ { host.bypass, 1.0 } }, true, false).empty());

    std::vector<std::pair<Steinberg::Vst::ParamID, double>> announced;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kDeadlineMs);
    while (announced.empty() && static_cast<juce::int32> (juce::Time::getMillisecondCounter() - deadline) < 0)
    {
        announced = host.handler.take();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (announced, (std::vector<std::pair<Steinberg::Vst::ParamID, double>> { { host.inOut, 0.0 } }));
}

// A host passes output parameter changes on to the edit controller (VST3 asks it to), sometimes
// after writes of its own. With the transport stopped the controller hands host values to the
// processor at once; a report coming back that way is no write, and must not undo the newer one.
TEST (SwitchPartnerHost, AReportHandedBackToTheControllerIsNoWrite)
{
    RawHost host;
    ASSERT_TRUE (host.ready);

    // Bypass on with the audio: In/Out off goes back with it.
    ASSERT_EQ (host.process ({ { host.bypass, 1.0 } }, false), (Values { { host.inOut, 0.0 } }));
    // The host's own newer write, In/Out on, through the controller on its UI thread (the thread
    // that made the plug-in): the partner follows and is announced within the call.
    host.controller->setParamNormalized (host.inOut, 1.0);
    EXPECT_EQ (host.handler.take(), (std::vector<std::pair<Steinberg::Vst::ParamID, double>> { { host.bypass, 0.0 } }));

    // Only now does the host pass the older report on to the controller.
    host.controller->setParamNormalized (host.inOut, 0.0);
    EXPECT_TRUE (host.handler.take().empty()) << "the report coming back was taken as a write";
    EXPECT_EQ (host.savedValue ("kv_t46_inout_b"), 1.0);
    EXPECT_EQ (host.savedValue ("kv_t46_bypass_b"), 0.0);

    // A write of that value after the report came back is a write again.
    host.controller->setParamNormalized (host.inOut, 0.0);
    EXPECT_EQ (host.savedValue ("kv_t46_inout_b"), 0.0);
    EXPECT_EQ (host.savedValue ("kv_t46_bypass_b"), 1.0);
}
