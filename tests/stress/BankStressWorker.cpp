// One instance of the plug-in, with its window and bank browser, in a VST3 host of its own, used
// as a restless user would use it on a preset bank that other instances use at the same time:
// loading, SAVE, SAVE AS, RENAME, moving by drag and drop, DELETE, stars and tags, from a seed, and
// as a host does now and then: saving the instance's state and restoring it (a project reopened).
// Mouse and keys go through the X server (XTest), so the real window and browser take them.
//
// Every write carries its own sound, so that a check can tell by the sound alone which write a
// preset holds and whose preset it is: before each SAVE and SAVE AS the host sets SOURCE to a value
// no other write uses (the step's "sound", in millionths), and before SAVE AS it sets OUTPUT to the
// new preset's own mark (its "line", in hundredths of a dB above -24 dB), which every later SAVE of
// that preset keeps because loading it sets OUTPUT again. A SAVE that wrote over another preset
// leaves that preset with a line not its own.
//
//   t46_bank_stress_worker --name A --seed N --seconds S [--log FILE] [--replay LOG] [--shots DIR]
//
// The bank is the one HOME and XDG_DATA_HOME name (scripts/bank-stress makes a shared one; the
// worker refuses to run in a home that is not a stress run's). Each step is written to the log
// before it runs ("op ..."), and every message the browser answers with follows it ("status ...");
// the plug-in writes those to standard error when T46_TRACE_STATUS=1, and the worker reads its own
// standard error for them. `--replay LOG` runs the steps of a log again in their order (the other
// processes' timing cannot be replayed). Each worker wants an X server of its own (xvfb-run -a):
// it moves the server's pointer.

#include "host/HostedToolMain.h"
#include "host/TestHost.h"
#include "host/WindowDriver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

namespace
{
constexpr float kDesignWidth = 909.0f;
// A step that always answers is waited for until it does, however loaded or paused the machine (the
// wait ends with the answer); a shorter wait let a late answer be taken for the next step's.
constexpr int kReplyMs = 30000;
constexpr int kQuietReplyMs = 250; // steps that answer only when something went wrong
// SAVE, SAVE AS, RENAME and DELETE always either show their panel or answer at once; an
// instrumented build on a busy machine can take seconds to paint the panel. A step that gave up
// sooner would leave the panel to come up under the next step, which would then type its name
// into the wrong form (a SAVE taken for a SAVE AS).
constexpr int kPanelMs = 15000;
const char* const kStatusPrefix = "t46-status: ";
const char* const kBankReread = "The bank changed on disk; the list has been re-read.";

// Places in the editor's 909-unit design frame (the browser sits at 8, 32, 720 x 368).
namespace Layout
{
    juce::Point<float> bar() { return { 121.0f, 15.5f }; }
    juce::Point<float> categoryRow (int row) { return { 113.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    juce::Point<float> presetRow (int row) { return { 416.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    juce::Point<float> starBox (int row) { return { 228.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    juce::Point<float> tagsButton() { return { 545.0f, 53.0f }; }
    juce::Point<float> renameButton() { return { 424.0f, 378.0f }; }
    juce::Point<float> panelDescription() { return { 368.0f, 170.0f }; }
    juce::Point<float> panelOk() { return { 453.0f, 332.0f }; }
    juce::Point<float> panelCancel() { return { 551.0f, 332.0f }; }
    juce::Point<float> frameProbe() { return { 12.0f, 200.0f }; } // the browser's frame, left of its lists
    juce::Point<float> gapProbe() { return { 212.0f, 246.0f }; }  // between its lists; under any panel
} // namespace Layout

//==============================================================================
// One step of the run, as the log writes it: "op 12 saveas cat=3 name=N4 uid=A12".
struct Step
{
    int index = 0;
    juce::String kind;
    int cat = 2;   // the category row clicked first (2 is the bank root)
    int row = 0;   // the preset row acted on
    int to = 2;    // move: the category row dropped on
    int downs = 1; // tag: the menu row chosen
    int sound = 0; // save, saveas: SOURCE of this write, in millionths
    int line = -1; // saveas: OUTPUT of the new preset, in hundredths of a dB above -24 dB
    juce::String name, uid;

    juce::String format() const
    {
        juce::String s;
        s << "op " << index << " " << kind << " cat=" << cat;
        if (kind == "load" || kind == "rename" || kind == "move" || kind == "delete" || kind == "star" || kind == "tag")
            s << " row=" << row;
        if (kind == "move")
            s << " to=" << to;
        if (kind == "tag")
            s << " downs=" << downs;
        if (kind == "save" || kind == "saveas")
            s << " sound=" << sound;
        if (kind == "saveas")
            s << " line=" << line;
        if (name.isNotEmpty())
            s << " name=" << name;
        if (uid.isNotEmpty())
            s << " uid=" << uid;
        return s;
    }

    static bool parse (const juce::String& line, Step& step)
    {
        auto tokens = juce::StringArray::fromTokens (line.trim(), " ", "");
        if (tokens.size() < 3 || tokens[0] != "op")
            return false;
        step = {};
        step.index = tokens[1].getIntValue();
        step.kind = tokens[2];
        for (int i = 3; i < tokens.size(); ++i)
        {
            const auto key = tokens[i].upToFirstOccurrenceOf ("=", false, false);
            const auto value = tokens[i].fromFirstOccurrenceOf ("=", false, false);
            if (key == "cat")
                step.cat = value.getIntValue();
            else if (key == "row")
                step.row = value.getIntValue();
            else if (key == "to")
                step.to = value.getIntValue();
            else if (key == "downs")
                step.downs = value.getIntValue();
            else if (key == "sound")
                step.sound = value.getIntValue();
            else if (key == "line")
                step.line = value.getIntValue();
            else if (key == "name")
                step.name = value;
            else if (key == "uid")
                step.uid = value;
        }
        return true;
    }
};

// The marks a write leaves in the sound (see the top of this file). Each worker (A, B, C, ...) has
// a range of its own, wide enough for the steps of a run of some minutes; the bank's first presets
// and the window-less writer have theirs (BankStressCheck.cpp reads them all the same way).
namespace SoundMarks
{
    constexpr int kStepsPerWorker = 1500;
    int soundOf (int worker, int step) { return (worker + 1) * 100000 + step; }
    int lineOf (int worker, int step) { return 100 + worker * kStepsPerWorker + step; }
    float sourceValue (int sound) { return static_cast<float> (sound) / 1.0e6f; }
    float outputNormalised (int line) { return static_cast<float> (line) / 4800.0f; } // -24..24 dB in 0.01 dB
} // namespace SoundMarks

// The seeded user: mostly on the few presets the workers all see, so their steps overlap.
class StepMaker
{
public:
    StepMaker (std::uint32_t seed, juce::String workerName, int workerIndex)
        : random (seed), worker (std::move (workerName)), index (workerIndex)
    {
    }

    Step next (int stepIndex)
    {
        static const std::vector<std::pair<const char*, int>> weights = {
            { "load", 18 },   { "save", 18 }, { "saveas", 10 }, { "rename", 12 }, { "move", 12 },
            { "delete", 10 }, { "star", 8 },  { "tag", 12 },    { "restore", 6 },
        };
        int total = 0;
        for (const auto& w : weights)
            total += w.second;
        int pick = uniform (0, total - 1);
        Step s;
        s.index = stepIndex;
        for (const auto& w : weights)
        {
            if (pick < w.second)
            {
                s.kind = w.first;
                break;
            }
            pick -= w.second;
        }
        s.cat = uniform (2, 4);
        s.row = uniform (0, 4);
        s.to = uniform (2, 4);
        s.downs = uniform (1, 3);
        if (s.kind == "saveas" && stepIndex >= SoundMarks::kStepsPerWorker)
            s.kind = "save"; // no mark of its own left for a new preset
        // New names come from a small set that also holds names of the bank's first presets, so
        // that a name freed by a move, a rename or a DELETE is soon taken by another preset: what
        // an instance that loaded the first one must never write over.
        if (s.kind == "saveas" || s.kind == "rename")
            s.name = (uniform (0, 2) == 0 ? "S" : "N") + juce::String (uniform (0, 7));
        if (s.kind == "saveas")
        {
            s.uid = worker + juce::String (stepIndex);
            s.line = SoundMarks::lineOf (index, stepIndex);
        }
        if (s.kind == "save" || s.kind == "saveas")
            s.sound = SoundMarks::soundOf (index, stepIndex);
        return s;
    }

private:
    int uniform (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }

    std::mt19937 random;
    juce::String worker;
    int index;
};

//==============================================================================
// The process's own standard error, read back: the plug-in's status messages arrive there.
class StatusTap
{
public:
    StatusTap()
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        original = ::dup (STDERR_FILENO);
        ::dup2 (fds[1], STDERR_FILENO);
        ::close (fds[1]);
        readEnd = fds[0];
        reader = std::thread ([this] { readLines(); });
    }

    ~StatusTap()
    {
        if (original >= 0)
        {
            ::dup2 (original, STDERR_FILENO); // the last write end goes: the reader sees the end
            if (reader.joinable())
                reader.join();
            ::close (original);
        }
        if (readEnd >= 0)
            ::close (readEnd);
    }

    StatusTap (const StatusTap&) = delete;
    StatusTap& operator= (const StatusTap&) = delete;

    bool ready() const { return readEnd >= 0; }

    std::vector<juce::String> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<juce::String> out (lines.begin(), lines.end());
        lines.clear();
        return out;
    }

private:
    void readLines()
    {
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (readEnd, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            if (original >= 0)
                (void)!::write (original, buffer, static_cast<size_t> (n));
            pending.append (buffer, static_cast<size_t> (n));
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                const auto line = pending.substr (0, end);
                pending.erase (0, end + 1);
                if (line.rfind (kStatusPrefix, 0) == 0)
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    lines.push_back (juce::String::fromUTF8 (line.c_str() + std::strlen (kStatusPrefix)));
                }
            }
        }
    }

    int original = -1, readEnd = -1;
    std::thread reader;
    std::mutex mutex;
    std::deque<juce::String> lines;
};

//==============================================================================
class Worker
{
public:
    Worker (std::ostream& logTo, StatusTap& statusTap) : log (logTo), tap (statusTap), display (XOpenDisplay (nullptr))
    {
    }

    ~Worker()
    {
        if (window != nullptr)
        {
            window->setVisible (false);
            pump (60);
            window->clearContentComponent();
        }
        driver.reset();
        editor.reset();
        window.reset();
        plugin.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    juce::String start()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (display == nullptr || !XTestQueryExtension (display, &event, &error, &major, &minor))
            return "needs an X display with the XTest extension (run under xvfb-run -a)";

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, T46_VST3_BUNDLE);
        if (found.isEmpty())
            return "no plug-in found in " + juce::String (T46_VST3_BUNDLE);
        juce::String loadError;
        plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, loadError);
        if (plugin == nullptr)
            return "the plug-in did not load: " + loadError;
        plugin->enableAllBuses();
        plugin->prepareToPlay (48000.0, 512);

        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return "the plug-in has no window";
        window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0, true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
        driver = std::make_unique<WindowDriver> (*editor, kDesignWidth);
        pump (500);
        if (!calibrate())
            return "the browser did not open from the preset bar";
        return {};
    }

    // Runs one step; what the browser answered, one message per line (empty when it said nothing).
    void run (const Step& s)
    {
        log << s.format() << "\n";
        log.flush();
        freshBrowser();
        click (Layout::categoryRow (s.cat));

        // An answer arriving before this step acted is a late one of the step before.
        heard.clear();
        for (const auto& line : tap.take())
            log << "late " << line << "\n";

        bool quiet = false;
        int lineBefore = -1;
        if (s.kind == "save" || s.kind == "saveas")
            setSound (s.sound);
        if (s.kind == "saveas")
        {
            lineBefore = currentLine();
            setLine (s.line);
        }

        if (s.kind == "load")
        {
            click (Layout::presetRow (s.row));
            quiet = true;
        }
        else if (s.kind == "restore")
        {
            // What a host does when it saves a project and opens it again.
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            quiet = true;
        }
        else if (s.kind == "save")
        {
            key (XK_s, true, false, 40);
            if (panelOpened())
                click (Layout::panelOk());
        }
        else if (s.kind == "saveas")
        {
            key (XK_s, true, true, 40);
            if (panelOpened())
            {
                type (s.name.toStdString());
                click (Layout::panelDescription());
                type ("uid:" + s.uid.toStdString());
                click (Layout::panelOk());
            }
        }
        else if (s.kind == "rename")
        {
            click (Layout::presetRow (s.row));
            click (Layout::renameButton(), 40);
            if (panelOpened())
            {
                key (XK_a, true);
                type (s.name.toStdString());
                click (Layout::panelOk());
            }
        }
        else if (s.kind == "move")
        {
            drag (Layout::presetRow (s.row), Layout::categoryRow (s.to));
        }
        else if (s.kind == "delete")
        {
            click (Layout::presetRow (s.row));
            key (XK_Delete, false, false, 40);
            if (panelOpened())
                key (XK_Return);
        }
        else if (s.kind == "star")
        {
            click (Layout::starBox (s.row));
        }
        else if (s.kind == "tag")
        {
            click (Layout::presetRow (s.row));
            click (Layout::tagsButton(), 200);
            for (int i = 0; i < s.downs; ++i)
                key (XK_Down, false, false, 30);
            key (XK_Return);
        }

        const auto answers = waitForAnswer (quiet ? kQuietReplyMs : kReplyMs);
        for (const auto& line : answers)
            log << "status " << s.index << " " << line << "\n";
        log.flush();

        // A SAVE AS that did not happen leaves the loaded preset as it was: so does its mark.
        if (s.kind == "saveas" && lineBefore >= 0 &&
            std::none_of (answers.begin(), answers.end(),
                          [] (const juce::String& a) { return a.startsWith ("Saved "); }))
            setLine (lineBefore);

        if (shots != juce::File())
            driver->saveScreenshot (shots.getChildFile (juce::String (s.index).paddedLeft ('0', 5) + ".png"));
    }

    juce::File shots; // a picture of the screen after each step goes here when set

private:
    // Whatever the step before left open (a form, a question, a menu), the browser starts the step
    // shown with no panel over it. What is shown is read off the screen: the browser's frame and
    // the gap between its two lists have colours of their own, learnt at the start.
    void freshBrowser()
    {
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            if (!browserShown())
            {
                click (Layout::bar(), 150);
                waitUntil ([this] { return browserShown(); }, 1500);
                continue;
            }
            if (!panelOpen())
                return;
            key (XK_Escape, false, false, 80);
            if (panelOpen() && attempt >= 2)
                click (Layout::panelCancel(), 100);
        }
    }

    // Learns the colours of the probe points with the browser closed and open. A loaded machine may
    // take its time to show the window and then the browser: the bar is clicked again meanwhile.
    bool calibrate()
    {
        waitUntil ([this] { return editor->isShowing(); }, 10000);
        pump (300);
        faceColour = pixelAt (Layout::frameProbe());
        bool opened = false;
        for (int attempt = 0; attempt < 4 && !opened; ++attempt)
        {
            click (Layout::bar(), 150);
            opened = waitUntil ([this] { return !near (pixelAt (Layout::frameProbe()), faceColour); }, 5000);
        }
        if (!opened)
            return false;
        pump (300);
        frameColour = pixelAt (Layout::frameProbe());
        gapColour = pixelAt (Layout::gapProbe());
        log << "# colours: face " << faceColour.toDisplayString (false) << ", browser frame "
            << frameColour.toDisplayString (false) << ", between the lists " << gapColour.toDisplayString (false)
            << "\n";
        return true;
    }

    // SOURCE and OUTPUT set as a host sets them, each confirmed by the plug-in's own state.
    void setSound (int sound)
    {
        if (auto* parameter = TestHost::parameter (*plugin, "Source Ohms"))
            parameter->setValueNotifyingHost (SoundMarks::sourceValue (sound));
        waitUntil ([this, sound] { return savedMark ("kv_t46_source_s", 1.0e6, 0.0) == sound; }, 2000);
    }

    void setLine (int line)
    {
        if (auto* parameter = TestHost::parameter (*plugin, "Output dB"))
            parameter->setValueNotifyingHost (SoundMarks::outputNormalised (line));
        waitUntil ([this, line] { return currentLine() == line; }, 2000);
    }

    // The mark of the sound loaded now, as the plug-in's saved state has it.
    int currentLine() { return savedMark ("kv_t46_output_s", 100.0, 24.0); }

    int savedMark (const char* parameterId, double scale, double offset)
    {
        const auto xml = TestHost::savedXml (*plugin);
        const auto value = xml != nullptr ? TestHost::savedValue (*xml, parameterId) : std::nan ("");
        return std::isfinite (value) ? static_cast<int> (std::lround ((value + offset) * scale)) : -1;
    }

    bool browserShown() { return near (pixelAt (Layout::frameProbe()), frameColour); }
    bool panelOpen() { return !near (pixelAt (Layout::gapProbe()), gapColour); }

    static bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <
               6; // the X server draws exactly what the window painted
    }

    juce::Colour pixelAt (juce::Point<float> p)
    {
        const auto at = onScreen (p);
        auto* x = XGetImage (display, DefaultRootWindow (display), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
        if (x == nullptr)
            return {};
        const auto colour = juce::Colour (static_cast<juce::uint32> (XGetPixel (x, 0, 0)) | 0xff000000u);
        XDestroyImage (x);
        return colour;
    }

    juce::Colour faceColour, frameColour, gapColour;

    // Messages that arrived for this step so far; true when one of them answers it.
    bool answered()
    {
        for (auto& line : tap.take())
            heard.push_back (line);
        return std::any_of (heard.begin(), heard.end(), [] (const juce::String& line) { return line != kBankReread; });
    }

    std::vector<juce::String> waitForAnswer (int timeoutMs)
    {
        waitUntil ([this] { return answered(); }, timeoutMs);
        return std::exchange (heard, {});
    }

    // A step whose form or question opens goes on once it is there; one refused at once (nothing
    // loaded, a view instead of a folder) does not type into whatever is under the pointer.
    bool panelOpened()
    {
        waitUntil ([this] { return panelOpen() || answered(); }, kPanelMs);
        pump (30);
        return panelOpen() && !answered();
    }

    std::vector<juce::String> heard;

    void moveTo (juce::Point<int> p)
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), p.x, p.y, CurrentTime);
        XSync (display, False);
    }

    void button (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XSync (display, False);
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        const auto a = onScreen (from), b = onScreen (to);
        moveTo (a);
        pump (20);
        button (true);
        pump (30);
        constexpr int steps = 12;
        for (int i = 1; i <= steps; ++i)
        {
            moveTo (a + (b - a) * i / steps);
            pump (15);
        }
        pump (60);
        button (false);
        pump (150);
    }

    static void pump (int ms) { TestHost::pump (ms); }

    // The pointer and keys as WindowDriver sends them; the drag and the probes below need their
    // own line to the server.
    juce::Point<int> onScreen (juce::Point<float> p) const { return driver->onScreen (p.x, p.y); }
    void click (juce::Point<float> p, int settleMs = 120) { driver->click (p.x, p.y, settleMs); }
    void key (KeySym sym, bool ctrl = false, bool shift = false, int settleMs = 60)
    {
        driver->press (sym, ctrl, shift, settleMs);
    }
    void type (const std::string& text) { driver->type (text); }
    template <typename Condition>
    static bool waitUntil (Condition condition, int timeoutMs)
    {
        return TestHost::pumpUntil (condition, timeoutMs);
    }

    std::ostream& log;
    StatusTap& tap;
    Display* display;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<WindowDriver> driver;
};

using hostedtool::argumentAfter;

int runWorker (const juce::StringArray& args, std::ostream& log)
{
    const auto name = argumentAfter (args, "--name", "A");
    const auto seed = static_cast<std::uint32_t> (argumentAfter (args, "--seed", "1").getLargeIntValue());
    const double seconds = argumentAfter (args, "--seconds", "60").getDoubleValue();
    const auto replayPath = argumentAfter (args, "--replay", {});

    std::vector<Step> script;
    if (replayPath.isNotEmpty())
    {
        juce::StringArray lines;
        juce::File::getCurrentWorkingDirectory().getChildFile (replayPath).readLines (lines);
        for (const auto& line : lines)
            if (Step s; Step::parse (line, s))
                script.push_back (s);
    }

    StatusTap tap;
    if (!tap.ready())
    {
        std::cerr << "could not read back standard error\n";
        return 2;
    }

    Worker worker (log, tap);
    if (const auto error = worker.start(); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 2;
    }
    if (const auto shotsPath = argumentAfter (args, "--shots", {}); shotsPath.isNotEmpty())
    {
        worker.shots = juce::File::getCurrentWorkingDirectory().getChildFile (shotsPath);
        worker.shots.createDirectory();
    }

    log << "# t46_bank_stress_worker --name " << name << " --seed " << static_cast<juce::int64> (seed) << " --seconds "
        << seconds << (replayPath.isNotEmpty() ? " --replay " + replayPath : juce::String()) << "\n";

    StepMaker maker (seed, name, juce::jlimit (0, 8, static_cast<int> (name[0]) - 'A'));
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    int done = 0;
    for (int i = 0;; ++i)
    {
        if (replayPath.isNotEmpty() ? i >= static_cast<int> (script.size())
                                    : juce::Time::getMillisecondCounterHiRes() - startMs >= seconds * 1000.0)
            break;
        worker.run (replayPath.isNotEmpty() ? script[static_cast<size_t> (i)] : maker.next (i));
        ++done;
    }
    log << "# done: " << done << " steps in "
        << juce::String ((juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0, 1) << " s\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = hostedtool::argumentsOf (argc, argv);
    if (hostedtool::askedForHelp (
            args, "usage: t46_bank_stress_worker --name A --seed N --seconds S [--log FILE] [--replay LOG]"))
        return 0;

    // The bank is shared with the other workers of the run, so the home is the run's, never a user's.
    const char* home = std::getenv ("HOME");
    if (home == nullptr || std::string (home).find ("t46-bank-stress-") == std::string::npos)
    {
        std::cerr << "refusing to run outside a stress run's home (scripts/bank-stress makes one)\n";
        return 2;
    }

    ::setenv ("T46_TRACE_STATUS", "1", 1);
    return hostedtool::runWithFramework (args, runWorker);
}
