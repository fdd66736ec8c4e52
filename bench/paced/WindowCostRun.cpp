// What the plug-in's window costs a host, measured the way a DAW meets it: the built VST3 bundle is
// loaded through JUCE's own VST3 hosting, its window is embedded in a host window under an X
// server (Xvfb), the host's GUI thread runs a blocking message loop (it sleeps in poll() until an
// event comes, as a DAW's does), and an audio thread calls the plug-in paced at 48 kHz in blocks
// of 256 samples (SCHED_FIFO when allowed), with pink noise at -18 dBFS RMS.
//
// Several bundles (for example main's and this tree's) are measured side by side in ONE run: every
// measurement runs in a fresh child process, and the bundles take turns round after round, so
// what the machine's other load does falls on each alike. Figures are medians over the rounds.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/t46_window_paced
//       --bundle before=/tmp/main/T46.vst3 --bundle after=build/.../T46.vst3 --rounds 10  (one line)
//
// Options: --bundle NAME=PATH (repeat), --rounds N, --modes list (default: open,idle,scope,bare,
// xrun), --seconds S (CPU windows, default 10), --cycles N (xrun open/close cycles, default 20).
//
// Modes (each one child process per bundle and round):
//   open   fresh process: the first window (face on screen, the longest hold of the host's GUI
//          thread, resident memory it adds), a second instance's window while the first is open,
//          the first closed and opened again, and a third instance's window opened after every
//          window has been closed for 8 s
//   idle   window open, pointer resting on the face, no audio: CPU of the host process and of
//          the X server
//   scope  the same with the scope window open and audio playing (the audio thread's own CPU is
//          left out: it is the sound's cost, not the window's)
//   bare   an instance without a window, no audio: CPU of the host process
//   xrun   audio playing; the window opened and closed --cycles times. Every block's completion
//          time after its deadline, as a share of the period, is sorted by what preceded it: the
//          600 ms after an open, after a close, or quiet (none of these), so that the stalls the
//          window causes stand apart from the ones this machine makes anyway. Also counts fork()s.
//
// "Face on screen": a camera thread grabs the window's rectangle from the X server every 10 ms;
// the face is on screen at the first grab showing the picture that then stays unchanged for a
// second. "Hold": the longest single call into the plug-in or turn of the host's message loop from
// asking for the editor until the face is on screen.

#include "PacedSignals.h"
#include "WindowCostX11.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using WindowX11::nowMs;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kPeriodMs = 1000.0 * kBlock / kRate;

std::atomic<int> forkCount { 0 };
void countFork() { ++forkCount; }

void report (const std::string& key, double value) { std::printf ("%s %.6g\n", key.c_str(), value); }

double residentMb()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuNs (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return static_cast<double> (t.tv_sec) * 1.0e9 + static_cast<double> (t.tv_nsec);
}

//==============================================================================
// The host's GUI thread: a blocking loop over the framework's Linux run loop. It sleeps in poll()
// on every registered descriptor (the plug-in's among them once its window is attached) and runs
// the callbacks of the ready ones. Each turn that did work is timed. The CPU this thread spends is
// told apart by whose descriptor woke it: the host's own (its message queue, its X connection,
// registered before the plug-in came) or the plug-in's.
struct HostLoop
{
    double longestTurnMs = 0.0;
    std::vector<int> hostFds = juce::LinuxEventLoopInternal::getRegisteredFds();
    double pluginCallbackNs = 0.0, hostCallbackNs = 0.0;
    long pluginTurns = 0, hostTurns = 0;

    void runFor (double ms, const std::function<bool()>& done = {})
    {
        const double end = nowMs() + ms;
        for (;;)
        {
            const double left = end - nowMs();
            const bool worked =
                turn (left <= 0.0 ? 0 : static_cast<int> (std::ceil (done ? std::min (left, 5.0) : left)));
            if (done && done())
                return;
            if (end - nowMs() <= 0.0 && !worked)
                return;
        }
    }

    // One wait and the callbacks of every descriptor that became ready; false when none did.
    bool turn (int timeoutMs)
    {
        std::vector<pollfd> fds;
        for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            fds.push_back ({ fd, POLLIN, 0 });
        if (poll (fds.data(), fds.size(), timeoutMs) <= 0)
            return false;

        const double t0 = nowMs();
        bool plugin = false;
        for (const auto& p : fds)
        {
            if (p.revents == 0)
                continue;
            const bool own = std::find (hostFds.begin(), hostFds.end(), p.fd) != hostFds.end();
            const double cpu0 = cpuNs (CLOCK_THREAD_CPUTIME_ID);
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (p.fd);
            (own ? hostCallbackNs : pluginCallbackNs) += cpuNs (CLOCK_THREAD_CPUTIME_ID) - cpu0;
            plugin = plugin || !own;
        }
        ++(plugin ? pluginTurns : hostTurns);
        longestTurnMs = std::max (longestTurnMs, nowMs() - t0);
        return true;
    }
};

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", bundle.toRawUTF8());
        std::exit (3);
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], kRate, kBlock, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", bundle.toRawUTF8(), error.toRawUTF8());
        std::exit (3);
    }
    instance->enableAllBuses();
    instance->setPlayConfigDetails (2, 2, kRate, kBlock);
    instance->prepareToPlay (kRate, kBlock);
    return instance;
}

// Sets the plug-in's saved "scopeUI" flag, so that its window opens the scope window too. The
// host keeps the plug-in's bytes base64-encoded in the "IComponent" child of its own state; they
// are the plug-in's XML in the framework's binary wrapper, followed by a trailer of its own.
void requestScopeOpen (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (hostXml == nullptr)
        return;
    auto* componentXml = hostXml->getChildByName ("IComponent");
    if (componentXml == nullptr)
        return;
    juce::MemoryBlock component;
    component.fromBase64Encoding (componentXml->getAllSubText());
    if (component.getSize() < 8)
        return;
    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4));
    const auto blobSize = juce::jmin (component.getSize(), static_cast<size_t> (8 + textLength + 1));
    auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (blobSize));
    if (xml == nullptr)
        return;
    auto* scope = xml->getChildByName ("scopeUI");
    if (scope == nullptr)
        scope = xml->createNewChildElement ("scopeUI");
    scope->setAttribute ("open", 1);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    blob.append (juce::addBytesToPointer (component.getData(), blobSize), component.getSize() - blobSize);
    componentXml->deleteAllTextElements();
    componentXml->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, out);
    plugin.setStateInformation (out.getData(), static_cast<int> (out.getSize()));
}

//==============================================================================
// The plug-in's window embedded in a host window at a fixed place of the screen.
struct HostWindow
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    double longestCallMs = 0.0; // the longest single call into the plug-in (open or close)

    void open (juce::AudioPluginInstance& plugin, int x, int y)
    {
        double t = nowMs();
        editor.reset (plugin.createEditorIfNeeded());
        longestCallMs = std::max (longestCallMs, nowMs() - t);
        if (editor == nullptr)
        {
            std::fprintf (stderr, "no editor\n");
            std::exit (3);
        }
        window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0, true);
        window->setTopLeftPosition (x, y);
        t = nowMs();
        window->setContentNonOwned (editor.get(), true);
        longestCallMs = std::max (longestCallMs, nowMs() - t);
        t = nowMs();
        window->setVisible (true);
        longestCallMs = std::max (longestCallMs, nowMs() - t);
    }

    void close()
    {
        const double t = nowMs();
        if (window != nullptr)
            window->clearContentComponent();
        editor.reset();
        window.reset();
        longestCallMs = std::max (longestCallMs, nowMs() - t);
    }

    juce::Rectangle<int> faceOnScreen() const { return editor->getScreenBounds(); }
};

// Opens the window and runs the host's loop until the face has stayed the same on screen for a
// second. Returns the time to face on screen; `hold` gets the longest hold of the GUI thread.
double openAndWatch (HostWindow& w, juce::AudioPluginInstance& plugin, int x, int y, HostLoop& loop, double& hold)
{
    loop.longestTurnMs = 0.0;
    w.longestCallMs = 0.0;
    const double t0 = nowMs();
    w.open (plugin, x, y);
    const auto area = w.faceOnScreen();
    WindowX11::Camera camera;
    camera.start (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    loop.runFor (20000.0, [&] { return camera.stableFor (1000.0, nowMs()); });
    camera.stop();
    hold = std::max (loop.longestTurnMs, w.longestCallMs);
    return camera.lastChangeMs() - t0;
}

//==============================================================================
// The audio thread: each block starts at its deadline; records when it finished, relative to
// that deadline, as a share of the period (above 1 the next block started late: an xrun).
struct PacedAudio
{
    struct Block
    {
        double startMs;  // deadline, on the steady clock
        double doneFrac; // (finish - deadline) / period
    };

    juce::AudioPluginInstance& plugin;
    std::vector<Block> blocks;
    std::atomic<size_t> count { 0 };
    std::atomic<bool> stopFlag { false };
    std::thread thread;
    clockid_t cpuClock {};
    std::atomic<int> tid { 0 };
    bool realtime = false;

    explicit PacedAudio (juce::AudioPluginInstance& p, double maxSeconds) : plugin (p)
    {
        blocks.resize (static_cast<size_t> (maxSeconds * kRate / kBlock) + 16);
    }

    ~PacedAudio() { stop(); }

    void start()
    {
        std::atomic<bool> ready { false };
        thread = std::thread ([this, &ready] { run (ready); });
        while (!ready.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void stop()
    {
        stopFlag = true;
        if (thread.joinable())
            thread.join();
    }

    double cpuMs() const { return cpuNs (cpuClock) / 1.0e6; }

    void run (std::atomic<bool>& ready)
    {
        sched_param param {};
        param.sched_priority = 70;
        realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        pthread_getcpuclockid (pthread_self(), &cpuClock);
        tid = static_cast<int> (gettid());

        const auto signal = PacedSignals::pinkNoise (static_cast<int> (4 * kRate));
        const int frames = static_cast<int> (signal[0].size());
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        int position = 0;
        const long long periodNs = static_cast<long long> (kBlock / kRate * 1.0e9);
        timespec deadline {};
        clock_gettime (CLOCK_MONOTONIC, &deadline);
        ready = true;

        while (!stopFlag.load())
        {
            long long ns = deadline.tv_nsec + periodNs;
            deadline.tv_sec += static_cast<time_t> (ns / 1000000000LL);
            deadline.tv_nsec = static_cast<long> (ns % 1000000000LL);
            while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0)
            {
            }
            const double start = nowMs();
            if (position + kBlock > frames)
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal[static_cast<size_t> (ch)].data() + position, kBlock);
            position += kBlock;
            midi.clear();
            plugin.processBlock (buffer, midi);
            const double done = nowMs();

            const size_t i = count.load();
            if (i < blocks.size())
            {
                blocks[i] = { start, (done - start) / kPeriodMs };
                count = i + 1;
            }
        }
    }
};

//==============================================================================
struct ChildOptions
{
    std::string mode;
    juce::String bundle;
    double seconds = 10.0;
    int cycles = 20;
};

void childOpen (const ChildOptions& o)
{
    HostLoop loop;
    auto first = loadPlugin (o.bundle);
    loop.runFor (1500.0);
    const double baseMb = residentMb();

    HostWindow w1;
    double hold = 0.0;
    report ("open_first_face_ms", openAndWatch (w1, *first, 0, 0, loop, hold));
    report ("open_first_hold_ms", hold);
    loop.runFor (1000.0);
    report ("open_first_memory_mb", residentMb() - baseMb);

    auto second = loadPlugin (o.bundle);
    loop.runFor (1500.0);
    HostWindow w2;
    report ("open_further_face_ms", openAndWatch (w2, *second, 0, 540, loop, hold));
    report ("open_further_hold_ms", hold);
    loop.runFor (500.0);

    w1.longestCallMs = 0.0;
    w1.close();
    report ("close_hold_ms", w1.longestCallMs);
    loop.runFor (500.0);
    report ("open_again_face_ms", openAndWatch (w1, *first, 0, 0, loop, hold));
    report ("open_again_hold_ms", hold);

    // A new instance once every window has been closed for a while (caches of the framework let
    // go of unused images after a few seconds).
    w1.close();
    w2.close();
    loop.runFor (8000.0);
    auto third = loadPlugin (o.bundle);
    loop.runFor (1500.0);
    HostWindow w3;
    report ("open_later_face_ms", openAndWatch (w3, *third, 0, 0, loop, hold));
    report ("open_later_hold_ms", hold);
    w3.close();
    loop.runFor (200.0);
    report ("forks", forkCount.load());
}

// The threads that were there before the plug-in came (the host's), by id.
std::set<int> hostThreads;

std::map<int, double> threadRunNs()
{
    std::map<int, double> run;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream schedstat ((task.getFullPathName() + "/schedstat").toStdString());
        double ns = 0.0;
        if (schedstat >> ns)
            run[task.getFileName().getIntValue()] = ns;
    }
    return run;
}

// Remembers the host's threads, its timer thread included, before the plug-in is loaded.
void noteHostThreads()
{
    static struct : juce::Timer
    {
        void timerCallback() override {}
    } hostTimer;
    hostTimer.startTimer (60000);
    // The framework starts its timer thread from the message loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    for (const auto& entry : threadRunNs())
        hostThreads.insert (entry.first);
}

// CPU over a window of time: the whole host process (less the audio thread), the X server, and
// the plug-in's own share: the threads it started, and of the host's GUI thread the callbacks of
// its descriptors plus the loop's own cost in proportion to the turns they woke it for.
void measureCpu (HostLoop& loop, double seconds, const PacedAudio* audio, const std::string& prefix)
{
    const int server = WindowX11::serverPid();
    const double host0 = cpuNs (CLOCK_PROCESS_CPUTIME_ID), server0 = WindowX11::processCpuNs (server);
    const double main0 = cpuNs (CLOCK_THREAD_CPUTIME_ID);
    const auto threads0 = threadRunNs();
    const double audio0 = audio != nullptr ? audio->cpuMs() : 0.0;
    const double pluginCb0 = loop.pluginCallbackNs, hostCb0 = loop.hostCallbackNs;
    const long pluginTurns0 = loop.pluginTurns, hostTurns0 = loop.hostTurns;
    const double t0 = nowMs();

    loop.runFor (seconds * 1000.0);

    const double wallMs = nowMs() - t0;
    const double audioMs = audio != nullptr ? audio->cpuMs() - audio0 : 0.0;
    const double hostMs = (cpuNs (CLOCK_PROCESS_CPUTIME_ID) - host0) / 1.0e6 - audioMs;
    report (prefix + "_host_cpu_pct", 100.0 * hostMs / wallMs);

    double pluginThreadsNs = 0.0;
    for (const auto& [tid, ns] : threadRunNs())
        if (hostThreads.count (tid) == 0 && (audio == nullptr || tid != audio->tid.load()))
            pluginThreadsNs += ns - (threads0.count (tid) != 0 ? threads0.at (tid) : 0.0);
    const double mainNs = cpuNs (CLOCK_THREAD_CPUTIME_ID) - main0;
    const double pluginCb = loop.pluginCallbackNs - pluginCb0, hostCb = loop.hostCallbackNs - hostCb0;
    const double pluginTurns = static_cast<double> (loop.pluginTurns - pluginTurns0);
    const double allTurns = pluginTurns + static_cast<double> (loop.hostTurns - hostTurns0);
    const double loopOverhead = std::max (0.0, mainNs - pluginCb - hostCb);
    const double pluginMs =
        (pluginThreadsNs + pluginCb + (allTurns > 0.0 ? loopOverhead * pluginTurns / allTurns : 0.0)) / 1.0e6;
    report (prefix + "_plugin_cpu_pct", 100.0 * pluginMs / wallMs);

    if (server > 0)
    {
        const double serverMs = (WindowX11::processCpuNs (server) - server0) / 1.0e6;
        report (prefix + "_xserver_cpu_pct", 100.0 * serverMs / wallMs);
        report (prefix + "_plugin_and_xserver_cpu_pct", 100.0 * (pluginMs + serverMs) / wallMs);
    }
}

void childIdle (const ChildOptions& o, bool withScopeAndAudio)
{
    HostLoop loop;
    auto plugin = loadPlugin (o.bundle);
    std::unique_ptr<PacedAudio> audio;
    if (withScopeAndAudio)
    {
        requestScopeOpen (*plugin);
        audio = std::make_unique<PacedAudio> (*plugin, o.seconds + 30.0);
        audio->start();
    }
    loop.runFor (500.0);

    HostWindow w;
    w.open (*plugin, 0, 0);
    // The pointer rests on the face, over the plain faceplate left of the valves.
    const auto face = w.faceOnScreen();
    WindowX11::warpPointer (face.getX() + face.getWidth() * 120 / 909, face.getY() + face.getHeight() * 150 / 495);
    loop.runFor (3000.0);
    measureCpu (loop, o.seconds, audio.get(), withScopeAndAudio ? "scope" : "idle");
    w.close();
    if (audio != nullptr)
        audio->stop();
    loop.runFor (200.0);
}

void childBare (const ChildOptions& o)
{
    HostLoop loop;
    auto plugin = loadPlugin (o.bundle);
    loop.runFor (3000.0);
    measureCpu (loop, o.seconds, nullptr, "bare");
}

void childXrun (const ChildOptions& o)
{
    HostLoop loop;
    auto plugin = loadPlugin (o.bundle);
    const double cycleMs = 2500.0, openMs = 1000.0, preRollMs = 5000.0;
    PacedAudio audio (*plugin, (preRollMs + o.cycles * cycleMs) / 1000.0 + 10.0);
    audio.start();
    loop.runFor (preRollMs);

    struct Event
    {
        double t;
        bool open;
    };
    std::vector<Event> events;
    HostWindow w;
    for (int c = 0; c < o.cycles; ++c)
    {
        const double start = nowMs();
        events.push_back ({ start, true });
        w.open (*plugin, 0, 0);
        loop.runFor (openMs - (nowMs() - start));
        events.push_back ({ nowMs(), false });
        w.close();
        loop.runFor (cycleMs - (nowMs() - start));
    }
    audio.stop();

    // Each block by what came before it: an open or a close in the 600 ms before its deadline,
    // or neither (quiet).
    constexpr double kAfterMs = 600.0;
    double worst[3] = { 0, 0, 0 };
    int over[3] = { 0, 0, 0 }, counted[3] = { 0, 0, 0 };
    const size_t n = audio.count.load();
    for (size_t i = 0; i < n; ++i)
    {
        const auto& b = audio.blocks[i];
        if (b.startMs < events.front().t - preRollMs + 1000.0) // the first second warms up
            continue;
        int kind = 2;
        for (const auto& e : events)
            if (b.startMs >= e.t && b.startMs < e.t + kAfterMs)
                kind = e.open ? 0 : 1;
        worst[kind] = std::max (worst[kind], b.doneFrac);
        over[kind] += b.doneFrac > 0.5 ? 1 : 0;
        ++counted[kind];
    }
    const char* names[3] = { "after_open", "after_close", "quiet" };
    for (int k = 0; k < 3; ++k)
    {
        report (std::string ("xrun_") + names[k] + "_worst_period", worst[k]);
        report (std::string ("xrun_") + names[k] + "_over_half", over[k]);
        report (std::string ("xrun_") + names[k] + "_blocks", counted[k]);
    }
    report ("xrun_realtime", audio.realtime ? 1 : 0);
    report ("xrun_forks", forkCount.load());
}

int runChild (const ChildOptions& o)
{
    if (!WindowX11::prepareDisplay())
    {
        std::fprintf (stderr, "needs an X display (run under xvfb-run)\n");
        return 2;
    }
    pthread_atfork (nullptr, countFork, nullptr);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The host's own framework copy queries the desktop's theme once, with a fork(), when its
        // desktop starts: a DAW does not, so that happens here, before anything is counted.
        juce::Desktop::getInstance();
        {
            // The host's own window and its title's font, made once before anything is measured:
            // a DAW's own windows exist long before a plug-in's.
            juce::DocumentWindow warmUp ("host", juce::Colours::black, 0, true);
            warmUp.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        }
        forkCount = 0;
        noteHostThreads();
        if (o.mode == "open")
            childOpen (o);
        else if (o.mode == "idle")
            childIdle (o, false);
        else if (o.mode == "scope")
            childIdle (o, true);
        else if (o.mode == "bare")
            childBare (o);
        else if (o.mode == "xrun")
            childXrun (o);
        else
        {
            std::fprintf (stderr, "unknown mode %s\n", o.mode.c_str());
            return 2;
        }
    }
    std::fflush (stdout);
    WindowX11::closeDisplay();
    // The plug-in's and the host's framework copies both tear down X state at exit; skip that.
    _exit (0);
}

//==============================================================================
// The driver: runs every mode for every bundle in fresh child processes, round after round.
std::vector<std::string> splitList (const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size())
    {
        const auto comma = text.find (',', start);
        items.push_back (text.substr (start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

// Runs one child with a fresh HOME (so each one seeds its own bank) and returns its report.
std::map<std::string, double> spawnChild (const std::string& self, const std::string& mode, const std::string& bundle,
                                          const ChildOptions& o)
{
    char homeTemplate[] = "/tmp/t46-window-cost-XXXXXX";
    const std::string home = mkdtemp (homeTemplate);
    juce::File (home).getChildFile (".config").createDirectory();
    juce::File (home).getChildFile (".local/share").createDirectory();

    std::vector<std::string> args { self,
                                    "--child",
                                    mode,
                                    "--bundle",
                                    bundle,
                                    "--seconds",
                                    std::to_string (o.seconds),
                                    "--cycles",
                                    std::to_string (o.cycles) };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_DATA_HOME=", 0) != 0 &&
            entry.rfind ("XDG_CONFIG_HOME=", 0) != 0)
            envStrings.push_back (entry);
    }
    envStrings.push_back ("HOME=" + home);
    envStrings.push_back ("XDG_DATA_HOME=" + home + "/.local/share");
    envStrings.push_back ("XDG_CONFIG_HOME=" + home + "/.config");
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int out[2];
    if (pipe (out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_addclose (&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    close (out[1]);

    std::string text;
    char chunk[4096];
    for (ssize_t got; spawned == 0 && (got = read (out[0], chunk, sizeof (chunk))) > 0;)
        text.append (chunk, static_cast<size_t> (got));
    close (out[0]);
    int status = 0;
    if (spawned == 0)
        waitpid (pid, &status, 0);
    juce::File (home).deleteRecursively();

    std::map<std::string, double> values;
    for (const auto& line : splitList (juce::String (text).replace ("\n", ",").toStdString()))
    {
        const auto space = line.find (' ');
        if (space != std::string::npos)
            values[line.substr (0, space)] = std::atof (line.c_str() + space + 1);
    }
    if (spawned != 0 || !WIFEXITED (status) || WEXITSTATUS (status) != 0)
        std::fprintf (stderr, "child %s %s failed (status %d)\n", mode.c_str(), bundle.c_str(), status);
    return values;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return std::nan ("");
    std::sort (v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

int runDriver (int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> bundles;
    std::vector<std::string> modes { "open", "idle", "scope", "bare", "xrun" };
    int rounds = 5;
    ChildOptions o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--bundle" && hasValue)
        {
            const std::string spec = argv[++i];
            const auto eq = spec.find ('=');
            if (eq == std::string::npos)
                bundles.push_back ({ spec, spec });
            else
                bundles.push_back ({ spec.substr (0, eq), spec.substr (eq + 1) });
        }
        else if (a == "--rounds" && hasValue)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (a == "--modes" && hasValue)
            modes = splitList (argv[++i]);
        else if (a == "--seconds" && hasValue)
            o.seconds = std::max (1.0, std::atof (argv[++i]));
        else if (a == "--cycles" && hasValue)
            o.cycles = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (bundles.empty())
    {
        std::fprintf (stderr, "usage: t46_window_paced --bundle NAME=PATH [--bundle ...] [--rounds N]\n");
        return 2;
    }

    const std::string self =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // values[bundle][key] = one value per round
    std::map<std::string, std::map<std::string, std::vector<double>>> values;
    std::vector<std::string> keyOrder;
    for (int r = 0; r < rounds; ++r)
        for (const auto& mode : modes)
            for (size_t b = 0; b < bundles.size(); ++b)
            {
                // Alternate which bundle goes first, so neither always runs right after the other.
                const auto& [name, path] = bundles[(r % 2 == 0) ? b : bundles.size() - 1 - b];
                for (const auto& [key, value] : spawnChild (self, mode, path, o))
                {
                    if (std::find (keyOrder.begin(), keyOrder.end(), key) == keyOrder.end())
                        keyOrder.push_back (key);
                    values[name][key].push_back (value);
                }
                std::fprintf (stderr, "round %d %s %s done\n", r + 1, mode.c_str(), name.c_str());
            }

    std::printf ("%-32s", "median of rounds");
    for (const auto& [name, path] : bundles)
        std::printf (" %14s %17s", name.c_str(), "[min..max]");
    std::printf ("\n");
    for (const auto& key : keyOrder)
    {
        std::printf ("%-32s", key.c_str());
        for (const auto& [name, path] : bundles)
        {
            const auto& v = values[name][key];
            if (v.empty())
            {
                std::printf (" %14s %17s", "-", "");
                continue;
            }
            std::printf (" %14.3f [%7.3f..%7.3f]", median (v), *std::min_element (v.begin(), v.end()),
                         *std::max_element (v.begin(), v.end()));
        }
        std::printf ("\n");
    }

    // The counts summed over every round: a median of zero still hides the round that had one.
    std::printf ("\n%-32s", "sum of rounds");
    for (const auto& [name, path] : bundles)
        std::printf (" %14s %17s", name.c_str(), "");
    std::printf ("\n");
    for (const auto& key : keyOrder)
    {
        const auto endsWith = [&key] (const std::string& end)
        { return key.size() >= end.size() && key.compare (key.size() - end.size(), end.size(), end) == 0; };
        if (!endsWith ("_over_half") && !endsWith ("forks"))
            continue;
        std::printf ("%-32s", key.c_str());
        for (const auto& [name, path] : bundles)
        {
            const auto& v = values[name][key];
            double sum = 0.0;
            for (const double x : v)
                sum += x;
            std::printf (" %14.0f %17s", sum, "");
        }
        std::printf ("\n");
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 2 && std::string (argv[1]) == "--child")
    {
        ChildOptions o;
        o.mode = argv[2];
        for (int i = 3; i + 1 < argc; i += 2)
        {
            const std::string a = argv[i];
            if (a == "--bundle")
                o.bundle = argv[i + 1];
            else if (a == "--seconds")
                o.seconds = std::atof (argv[i + 1]);
            else if (a == "--cycles")
                o.cycles = std::atoi (argv[i + 1]);
        }
        return runChild (o);
    }
    return runDriver (argc, argv);
}
