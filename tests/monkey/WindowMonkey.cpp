// The window monkey: a VST3 host that loads the built bundle, opens the plug-in's window and
// drives it as a restless user and a busy host would, from a seed. Mouse and keys go through the
// X server (XTest), so the real window with all its framework code takes them: clicks with every
// button, double clicks, drags, held buttons, the wheel, keys with modifiers, window resizes,
// the host closing and reopening the window while a button is down, the scope window's close
// button, other windows raised over it, and host calls between them (state save and restore,
// parameter writes, MIDI controllers with the audio blocks), and a user's steps in the bank
// browser (SAVE, SAVE AS, RENAME, DELETE, moves by drag and drop, NEW FOLDER, stars) on a bank
// planted with a few folders and presets.
//
// After every event it checks what must always hold:
//  - every host edit gesture the window began has ended once no button is down, and always after
//    the host closed the window;
//  - no parameter the host reads is non-finite or outside 0..1;
//  - a state the host saved comes back whole when the host loads it;
//  - the files of the bank, its Trash and the favourites changed exactly as the browser said
//    (BankWatch), whatever event reached the browser.
// A sanitizer build adds its own checks of every memory access.
//
//   t46_window_monkey [--seed N] [--events K] [--replay FILE] [--log FILE] [--shots DIR]
//                     [--min-file-operations M]
//
// Each event is written to the log (standard output by default) before it runs, one line each;
// `--replay LOG` runs a log again, event for event (`--events K` stops after K); `--shots DIR`
// keeps a picture of the screen after each event (DIR/00012.png). What the browser answered
// follows its event as comment lines ("#   said: ..."), and the log's last line counts the file
// operations the browser made and the disk showed; with --min-file-operations M a run that made
// fewer fails. The run uses a private HOME and its own X server should be private too
// (xvfb-run -a): the monkey moves the server's pointer. Exit status 0 when every check held, 1
// when one failed, 2 when the run could not start.

#include "BankWatch.h"
#include "BrowserHands.h"
#include "IsolatedHome.h"
#include "MonkeyEvents.h"
#include "StatusTap.h"
#include "host/HostedToolMain.h"
#include "host/TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef KeyPress // an X event number; the framework has a class of that name

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <unistd.h>

namespace
{
using Monkey::Event;
using Monkey::Kind;
using Monkey::Target;

constexpr int kSampleRate = 48000;
constexpr int kBlockSize = 512;
constexpr int kSettleMs = 15;           // the host's loop runs this long after every event
constexpr int kCloseSettleMs = 60;      // the host's posted calls for its window run before it closes
constexpr int kStepMs = 6;              // between the steps of a drag, the clicks of a double click
constexpr int kMaxSavedStates = 16;     // the host keeps this many saved states for later restores
constexpr int kGestureGraceMs = 20000;  // a busy machine's loop may need this long to deliver a release
constexpr int kScopeWaitMs = 20000;     // a busy machine's X server may map or unmap the scope this late
constexpr int kMaxSteppedChoices = 128; // more steps than this count as a continuous parameter
constexpr int kStatusSyncMs = 30000;    // a busy machine's reader thread has the answers by then

const char* const kScopeTitle = "T46 SCOPE";

//==============================================================================
// The parameter gestures the host has seen begin and end, per parameter.
struct GestureBook : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { open[index] += starting ? 1 : -1; }

    std::map<int, int> open; // begins minus ends
};

// Our own line to the X server: the pointer and the keys (XTest), and the scope window's place.
class XDriver
{
public:
    XDriver() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        hasTest = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;
    }

    ~XDriver()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool ready() const { return display != nullptr && hasTest; }

    void moveTo (juce::Point<int> p)
    {
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        XSync (display, False); // the server has sent the window its events before the host loop runs
    }

    void button (int number, bool down)
    {
        XTestFakeButtonEvent (display, static_cast<unsigned int> (number), down ? True : False, CurrentTime);
        XSync (display, False);
    }

    bool key (const juce::String& name, bool down)
    {
        const auto sym = XStringToKeysym (name.toRawUTF8());
        const auto code = sym != NoSymbol ? XKeysymToKeycode (display, sym) : 0;
        if (code == 0)
            return false;
        XTestFakeKeyEvent (display, code, down ? True : False, CurrentTime);
        XSync (display, False);
        return true;
    }

    void modifiers (const juce::String& mods, bool down)
    {
        for (const auto& [letter, name] : { std::pair { 's', "Shift_L" }, { 'c', "Control_L" }, { 'a', "Alt_L" } })
            if (mods.containsChar (letter))
                key (name, down);
    }

    // This process's mapped scope window: its X id and where it is on the screen.
    struct Found
    {
        Window window = 0;
        juce::Rectangle<int> area;
    };

    Found scopeWindow()
    {
        Found found;
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (pidAtom == None || !XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
            return found;

        for (unsigned int i = 0; i < count && found.window == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes (display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (titleOf (children[i]) != kScopeTitle || pidOf (children[i], pidAtom) != getpid())
                continue;
            found.window = children[i];
            found.area = { attributes.x, attributes.y, attributes.width, attributes.height };
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    // What a window manager does when the user clicks a window's close button.
    void askToClose (Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    // What a window manager does when the user drags a window's edge: the size it asks for,
    // kept within the window's own minimum-size hint.
    void resize (Window window, int w, int h)
    {
        XSizeHints hints {};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) && (hints.flags & PMinSize) != 0)
        {
            w = std::max (w, hints.min_width);
            h = std::max (h, hints.min_height);
        }
        XResizeWindow (display, window, static_cast<unsigned int> (std::max (1, w)),
                       static_cast<unsigned int> (std::max (1, h)));
        XFlush (display);
    }

    // What the screen shows, for looking at a replay event by event.
    juce::Image screenshot (juce::Rectangle<int> area)
    {
        const auto root = DefaultRootWindow (display);
        XWindowAttributes rootAttributes {};
        XGetWindowAttributes (display, root, &rootAttributes);
        area = area.getIntersection ({ 0, 0, rootAttributes.width, rootAttributes.height });
        if (area.isEmpty())
            return {};
        auto* xi = XGetImage (display, root, area.getX(), area.getY(), static_cast<unsigned int> (area.getWidth()),
                              static_cast<unsigned int> (area.getHeight()), AllPlanes, ZPixmap);
        if (xi == nullptr)
            return {};
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.setPixelColour (x, y,
                                       juce::Colour (static_cast<juce::uint32> (XGetPixel (xi, x, y)) | 0xff000000u));
        XDestroyImage (xi);
        return image;
    }

private:
    juce::String titleOf (Window w)
    {
        // The framework writes the title as UTF-8, which XFetchName does not return.
        XTextProperty name {};
        if (XGetWMName (display, w, &name) == 0 || name.value == nullptr)
            return {};
        const auto title =
            juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), static_cast<int> (name.nitems));
        XFree (name.value);
        return title;
    }

    long pidOf (Window w, Atom pidAtom)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data != nullptr && items == 1)
            pid = static_cast<long> (*reinterpret_cast<unsigned long*> (data));
        if (data != nullptr)
            XFree (data);
        return pid;
    }

    Display* display = nullptr;
    bool hasTest = false;
};

//==============================================================================
// One host with one plug-in instance, its window and the monkey's hands.
class Session
{
public:
    Session (XDriver& x, StatusTap& statusTap)
        : xd (x), tap (statusTap), hands ([this] { return answeredSinceEventStart(); })
    {
    }

    ~Session()
    {
        for (auto* p : ownParameters)
            p->removeListener (&gestures);
        closeEditor();
        other.reset();
        plugin.reset();
    }

    juce::String start()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, T46_VST3_BUNDLE);
        if (found.isEmpty())
            return "no plug-in found in " + juce::String (T46_VST3_BUNDLE);
        juce::String error;
        plugin = format.createInstanceFromDescription (*found[0], kSampleRate, kBlockSize, error);
        if (plugin == nullptr)
            return "the plug-in did not load: " + error;

        plugin->enableAllBuses();
        plugin->prepareToPlay (kSampleRate, kBlockSize);
        for (auto* p : plugin->getParameters())
        {
            // The controller parameters the framework adds for MIDI CCs are not the plug-in's own.
            if (p->getName (64).startsWith ("MIDI CC"))
                continue;
            ownParameters.push_back (p);
            p->addListener (&gestures);
        }

        other = std::make_unique<juce::DocumentWindow> ("other application", juce::Colours::darkslategrey, 0, true);
        other->setSize (320, 220);
        openEditor();
        if (editor == nullptr)
            return "the plug-in has no window";
        if (!hands.calibrate (*editor))
            return "the bank browser did not open from the preset bar";

        eventStart = tap.sync (kStatusSyncMs);
        picture = bank.take();
        return {};
    }

    const BankWatch& bankWatch() const { return bank; }

    int parameterCount() const { return static_cast<int> (ownParameters.size()); }

    // Runs one event; the reason when it was skipped (its target is not there), else empty.
    juce::String run (const Event& e)
    {
        juce::String skipped;
        switch (e.kind)
        {
        case Kind::click:
        case Kind::press:
        case Kind::drag:
        case Kind::move:
        case Kind::wheel:
        {
            const auto area = targetArea (e.target);
            if (area.isEmpty())
                return e.target == Target::scope ? "no scope window" : "window closed";
            pointer (e, area);
            break;
        }
        case Kind::release:
            if (held.erase (e.button) == 0)
                return "button not down";
            xd.button (e.button, false);
            break;
        case Kind::key:
            xd.modifiers (e.mods, true);
            if (xd.key (e.key, true))
                xd.key (e.key, false);
            else
                skipped = "no such key";
            xd.modifiers (e.mods, false);
            break;
        case Kind::resize:
            if (e.target == Target::scope)
            {
                const auto scope = scopeAsMeant();
                if (scope.window == 0)
                    return "no scope window";
                xd.resize (scope.window, e.w, e.h);
            }
            else
            {
                if (editor == nullptr)
                    return "window closed";
                editor->setSize (e.w, e.h);
            }
            break;
        case Kind::close:
            if (editor == nullptr)
                return "window closed";
            closeEditor();
            break;
        case Kind::open:
            if (editor != nullptr)
                return "window open";
            openEditor();
            break;
        case Kind::scopeClose:
        {
            const auto scope = scopeAsMeant();
            if (scope.window == 0)
                return "no scope window";
            xd.askToClose (scope.window);
            break;
        }
        case Kind::cover:
        {
            const auto area = targetArea (e.target);
            if (area.isEmpty())
                return e.target == Target::scope ? "no scope window" : "window closed";
            other->setTopLeftPosition (pointIn (area, e.x, e.y));
            other->setVisible (true);
            other->toFront (false);
            break;
        }
        case Kind::uncover:
            other->setVisible (false);
            break;
        case Kind::scopeOpen:
        {
            if (!loadWithScopeOpen())
                return "no state to change";
            // The window's poll opens it a moment later: the next event finds it there.
            scopeAsMeant();
            break;
        }
        case Kind::save:
            save();
            break;
        case Kind::restore:
            if (saved.empty())
                return "nothing saved";
            restoreFailure = restore (saved[static_cast<size_t> (e.slot) % saved.size()]);
            break;
        case Kind::param:
        {
            if (ownParameters.empty())
                return "no parameters";
            auto* p = ownParameters[static_cast<size_t> (e.index) % ownParameters.size()];
            // A switch or a stepped choice takes only its steps, as a host's automation writes it.
            float v = juce::jlimit (0.0f, 1.0f, e.value);
            if (const int steps = p->getNumSteps(); steps > 1 && steps <= kMaxSteppedChoices)
                v = std::round (v * static_cast<float> (steps - 1)) / static_cast<float> (steps - 1);
            p->setValue (v);
            break;
        }
        case Kind::cc:
            midi.addEvent (juce::MidiMessage::controllerEvent (1, juce::jlimit (0, 127, e.index),
                                                               juce::jlimit (0, 127, static_cast<int> (e.value))),
                           0);
            break;
        case Kind::wait:
            pump (juce::jlimit (0, 5000, e.ms));
            break;
        case Kind::browse:
        {
            if (editor == nullptr)
                return "window closed";
            BrowserHands::Step step;
            step.op = e.op;
            step.cat = e.cat;
            step.row = e.row;
            step.to = e.to;
            step.name = e.name;
            browseNote = hands.run (*editor, step);
            break;
        }
        }
        processBlock();
        pump (kSettleMs);
        return skipped;
    }

    // What must hold after the event; empty when it all does. What the browser answered during
    // the event goes to `said`.
    juce::String check (const Event& e, std::vector<juce::String>& said)
    {
        const auto failure = checkHost (e);
        // The bank last: the host's loop has run for this event for the last time.
        const auto onDisk = checkBank (said);
        return failure.isNotEmpty() ? failure : onDisk;
    }

    juce::String takeBrowseNote() { return std::exchange (browseNote, {}); }

    bool gesturesBalanced() const
    {
        return std::all_of (gestures.open.begin(), gestures.open.end(), [] (const auto& g) { return g.second == 0; });
    }

    // Lets go of every button and closes the window, as a user leaving and a host closing do.
    juce::String finish (std::vector<juce::String>& said)
    {
        for (int b : held)
            xd.button (b, false);
        held.clear();
        pump (kSettleMs);
        Event last;
        last.kind = Kind::close;
        if (editor != nullptr)
            run (last);
        return check (last, said);
    }

private:
    juce::String checkHost (const Event& e)
    {
        if (restoreFailure.isNotEmpty())
            return std::exchange (restoreFailure, {});

        for (auto* p : ownParameters)
        {
            const float v = p->getValue();
            if (!std::isfinite (v) || v < 0.0f || v > 1.0f)
                return "parameter \"" + p->getName (64) + "\" reads " + juce::String (v);
        }

        // A button still down may hold a gesture open; the host closing the window ends it all.
        // The window may take a few turns of the host's loop to see the last release.
        if (held.empty() || e.kind == Kind::close)
        {
            const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kGestureGraceMs);
            while (!gesturesBalanced() && static_cast<juce::int32> (juce::Time::getMillisecondCounter() - end) < 0)
                pump (10);
        }
        if (held.empty() || e.kind == Kind::close)
            for (const auto& [index, open] : gestures.open)
                if (open != 0)
                    return "host gestures of \"" + nameOf (index) +
                           "\": " + juce::String (open > 0 ? "begun " : "ended ") + juce::String (std::abs (open)) +
                           " time(s) more than " + (open > 0 ? "ended" : "begun") +
                           (held.empty() ? juce::String() : " (closed with a button down)");
        return {};
    }

    // Every answer of this event is in once the tap has read a mark written after it; the loop
    // does not run meanwhile, so the disk shows what those answers were about and nothing later.
    juce::String checkBank (std::vector<juce::String>& said)
    {
        const auto end = tap.sync (kStatusSyncMs);
        said = tap.linesFrom (eventStart);
        said.resize (std::min (said.size(), end - std::min (end, eventStart)));
        eventStart = end;
        auto now = bank.take();
        const auto failure = bank.check (picture, now, said);
        picture = std::move (now);
        return failure;
    }

    bool answeredSinceEventStart() const
    {
        for (const auto& line : tap.linesFrom (eventStart))
            if (line != "The bank changed on disk; the list has been re-read.")
                return true;
        return false;
    }

    void openEditor()
    {
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return;
        window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0, true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        pump (50);
    }

    void closeEditor()
    {
        // The host side's embedding component answers the plug-in window's configure events with
        // a posted call that holds a plain pointer to itself (JUCE 7.0.5's XEmbedComponent); one
        // still queued when the component goes reads freed memory. The host lets them run first.
        if (window != nullptr)
        {
            window->setVisible (false);
            pump (kCloseSettleMs);
            window->clearContentComponent();
        }
        editor.reset();
        window.reset();
        pump (kSettleMs);
    }

    // Whether the plug-in means its scope window to be on the screen: the scope window goes with
    // the plug-in's window, and the state the plug-in would save says whether it is open.
    bool scopeMeantOpen()
    {
        if (editor == nullptr)
            return false;
        const auto state = TestHost::savedXml (*plugin);
        const auto* scope = state != nullptr ? state->getChildByName ("scopeUI") : nullptr;
        return scope != nullptr && scope->getBoolAttribute ("open");
    }

    // The scope window as the X server shows it, once that agrees with what the plug-in means (or
    // the wait ran out): a busy machine maps and unmaps windows late, and a replay must find the
    // windows that the run it replays found.
    XDriver::Found scopeAsMeant()
    {
        const bool meant = scopeMeantOpen();
        XDriver::Found found;
        testwait::pumpUntil (
            [&]
            {
                found = xd.scopeWindow();
                return (found.window != 0) == meant;
            },
            kScopeWaitMs);
        return found;
    }

    juce::Rectangle<int> targetArea (Target t)
    {
        if (t == Target::scope)
            return scopeAsMeant().area;
        return editor != nullptr && editor->isShowing() ? editor->getScreenBounds() : juce::Rectangle<int>();
    }

    static juce::Point<int> pointIn (juce::Rectangle<int> area, int x, int y)
    {
        return { area.getX() + (area.getWidth() - 1) * x / 1000, area.getY() + (area.getHeight() - 1) * y / 1000 };
    }

    void pointer (const Event& e, juce::Rectangle<int> area)
    {
        const auto at = pointIn (area, e.x, e.y);
        switch (e.kind)
        {
        case Kind::move:
            xd.moveTo (at);
            break;
        case Kind::press:
            xd.modifiers (e.mods, true);
            xd.moveTo (at);
            pump (kStepMs);
            xd.button (e.button, true);
            held.insert (e.button);
            pump (kStepMs);
            xd.modifiers (e.mods, false);
            break;
        case Kind::click:
            xd.modifiers (e.mods, true);
            xd.moveTo (at);
            pump (kStepMs);
            for (int i = 0; i < juce::jlimit (1, 2, e.count); ++i)
            {
                xd.button (e.button, true);
                pump (kStepMs);
                xd.button (e.button, false);
                pump (kStepMs);
            }
            xd.modifiers (e.mods, false);
            break;
        case Kind::drag:
        {
            const auto to = pointIn (area, e.x2, e.y2);
            const int steps = juce::jlimit (1, 50, e.count);
            xd.modifiers (e.mods, true);
            xd.moveTo (at);
            pump (kStepMs);
            xd.button (e.button, true);
            for (int i = 1; i <= steps; ++i)
            {
                pump (kStepMs);
                xd.moveTo (at + (to - at) * i / steps);
            }
            pump (kStepMs);
            xd.button (e.button, false);
            xd.modifiers (e.mods, false);
            break;
        }
        case Kind::wheel:
            xd.moveTo (at);
            xd.modifiers (e.mods, true);
            for (int i = 0; i < juce::jlimit (1, 20, e.count); ++i)
            {
                xd.button (juce::jlimit (4, 7, e.button), true);
                xd.button (juce::jlimit (4, 7, e.button), false);
                pump (kStepMs);
            }
            xd.modifiers (e.mods, false);
            break;
        default:
            break;
        }
    }

    // The parameter values inside a state the host saved.
    static std::map<juce::String, double> parameterValues (const juce::MemoryBlock& hostState)
    {
        std::map<juce::String, double> values;
        const auto parts = TestHost::splitHostState (hostState);
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), static_cast<int> (parts.blob.getSize()));
        if (xml == nullptr)
            return values;
        for (auto* child : xml->getChildIterator())
            if (child->hasTagName ("PARAM") && child->hasAttribute ("id"))
                values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
        return values;
    }

    // The current state loaded again with the scope window marked open, as a project saved with
    // the scope window open comes back.
    bool loadWithScopeOpen()
    {
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto parts = TestHost::splitHostState (hostState);
        if (parts.hostXml == nullptr)
            return false;
        auto xml =
            juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), static_cast<int> (parts.blob.getSize()));
        if (xml == nullptr)
            return false;
        auto* scope = xml->getChildByName ("scopeUI");
        if (scope == nullptr)
            scope = xml->createNewChildElement ("scopeUI");
        scope->setAttribute ("open", 1);
        const auto changed = TestHost::joinHostState (parts, TestHost::packStateXml (*xml));
        plugin->setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));
        return true;
    }

    void save()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        saved.push_back (std::move (state));
        if (static_cast<int> (saved.size()) > kMaxSavedStates)
            saved.erase (saved.begin());
    }

    // Loads a saved state and saves again at once: the parameters must be those it held.
    juce::String restore (const juce::MemoryBlock& state)
    {
        const auto expected = parameterValues (state);
        if (expected.empty())
            return "a saved state holds no parameters";
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        processBlock();
        pump (kSettleMs);

        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        const auto now = parameterValues (again);
        juce::String differences;
        for (const auto& [id, value] : expected)
        {
            const auto it = now.find (id);
            if (it == now.end())
                differences << " " << id << " missing;";
            else if (!(std::abs (it->second - value) <= 1.0e-6 * std::max (1.0, std::abs (value))))
                differences << " " << id << " " << value << " -> " << it->second << ";";
        }
        return differences.isEmpty() ? juce::String() : "a saved state did not come back:" + differences;
    }

    void processBlock()
    {
        juce::AudioBuffer<float> buffer (
            juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), kBlockSize);
        for (int i = 0; i < kBlockSize; ++i)
        {
            const auto v = 0.3f * static_cast<float> (std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / kSampleRate;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, v);
        }
        plugin->processBlock (buffer, midi);
        midi.clear();
    }

    juce::String nameOf (int index) const
    {
        const auto& all = plugin->getParameters();
        return juce::isPositiveAndBelow (index, all.size()) ? all[index]->getName (64) : juce::String (index);
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    XDriver& xd;
    StatusTap& tap;
    BankWatch bank;
    BankWatch::Picture picture;
    BrowserHands hands;
    size_t eventStart = 0;
    juce::String browseNote;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<juce::AudioProcessorParameter*> ownParameters;
    GestureBook gestures;
    std::unique_ptr<juce::DocumentWindow> window, other;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::set<int> held;
    std::vector<juce::MemoryBlock> saved;
    juce::String restoreFailure;
    juce::MidiBuffer midi;
    double phase = 0.0;
};

using hostedtool::argumentAfter;

int runMonkey (const juce::StringArray& args, std::ostream& log)
{
    const auto seed = static_cast<std::uint32_t> (argumentAfter (args, "--seed", "1").getLargeIntValue());
    const int events = argumentAfter (args, "--events", "300").getIntValue();
    const auto replayPath = argumentAfter (args, "--replay", {});
    const int minFileOperations = argumentAfter (args, "--min-file-operations", "0").getIntValue();
    juce::File shots;
    if (const auto shotsPath = argumentAfter (args, "--shots", {}); shotsPath.isNotEmpty())
    {
        shots = juce::File::getCurrentWorkingDirectory().getChildFile (shotsPath);
        shots.createDirectory();
    }

    std::vector<Event> script;
    if (replayPath.isNotEmpty())
    {
        juce::StringArray lines;
        juce::File::getCurrentWorkingDirectory().getChildFile (replayPath).readLines (lines);
        for (int i = 0; i < lines.size(); ++i)
        {
            juce::String error;
            if (auto e = Monkey::parse (lines[i], error))
                script.push_back (*e);
            else if (error.isNotEmpty())
            {
                std::cerr << replayPath << ":" << (i + 1) << ": " << error << "\n";
                return 2;
            }
        }
    }

    XDriver xd;
    if (!xd.ready())
    {
        std::cerr << "needs an X display with the XTest extension (run under xvfb-run -a)\n";
        return 2;
    }

    // The bank the browser works on, planted before the plug-in first looks at it.
    if (!BankWatch().plant())
    {
        std::cerr << "could not plant the preset bank\n";
        return 2;
    }
    StatusTap tap;
    if (!tap.ready())
    {
        std::cerr << "could not read back standard error\n";
        return 2;
    }

    Session session (xd, tap);
    if (const auto error = session.start(); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 2;
    }

    Monkey::Generator generator (seed);
    generator.setParameterCount (session.parameterCount());
    const int total =
        replayPath.isNotEmpty() ? std::min (static_cast<int> (script.size()), events > 0 ? events : INT_MAX) : events;
    log << "# t46_window_monkey "
        << (replayPath.isNotEmpty() ? ("--replay " + replayPath) : ("--seed " + juce::String (seed))) << " --events "
        << total << "\n";

    // What the browser answered, after the event's line: comments, so that a replay compares the
    // events and whether each ran, not answers that the machine's timing may change.
    const auto logAnswers = [&log] (const std::vector<juce::String>& said)
    {
        for (const auto& line : said)
            log << "#   said: " << line << "\n";
        log.flush();
    };

    for (int i = 0; i < total; ++i)
    {
        const auto e = replayPath.isNotEmpty() ? script[static_cast<size_t> (i)] : generator.next();
        log << i << " " << Monkey::format (e);
        log.flush();
        const auto skipped = session.run (e);
        if (skipped.isNotEmpty())
            log << "  # skipped: " << skipped;
        log << "\n";
        if (const auto note = session.takeBrowseNote(); note.isNotEmpty())
            log << "#   " << note << "\n";
        log.flush();

        if (shots != juce::File())
        {
            juce::PNGImageFormat png;
            juce::FileOutputStream stream (shots.getChildFile (juce::String (i).paddedLeft ('0', 5) + ".png"));
            if (const auto image = xd.screenshot ({ 0, 0, 2600, 1400 }); image.isValid() && stream.openedOk())
                png.writeImageToStream (image, stream);
        }

        std::vector<juce::String> said;
        const auto failure = session.check (e, said);
        logAnswers (said);
        if (failure.isNotEmpty())
        {
            log << "# FAILED after event " << i << ": " << failure << "\n";
            std::cerr << "FAILED after event " << i << ": " << failure << "\n"
                      << "replay: t46_window_monkey --replay <this log> --events " << (i + 1) << "\n";
            return 1;
        }
    }

    std::vector<juce::String> said;
    const auto failure = session.finish (said);
    logAnswers (said);
    if (failure.isNotEmpty())
    {
        log << "# FAILED at the end: " << failure << "\n";
        std::cerr << "FAILED at the end: " << failure << "\n";
        return 1;
    }
    const auto& bank = session.bankWatch();
    if (bank.operationCount() < minFileOperations)
    {
        log << "# FAILED: " << bank.operationCount() << " file operations, fewer than " << minFileOperations
            << ": the browser's steps no longer reach it\n";
        std::cerr << "FAILED: " << bank.operationCount() << " file operations, fewer than " << minFileOperations
                  << "\n";
        return 1;
    }
    log << "# done: " << total << " events, every check held; file operations " << bank.operationSummary() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = hostedtool::argumentsOf (argc, argv);
    if (hostedtool::askedForHelp (
            args, "usage: t46_window_monkey [--seed N] [--events K] [--replay LOG] [--log FILE] [--shots DIR] "
                  "[--min-file-operations M]"))
        return 0;

    // A fresh HOME, so the run never touches a user's presets, settings or MIDI maps.
    const IsolatedHome home ("t46-monkey-home");
    if (!home.isReady())
    {
        std::cerr << "could not create a temporary HOME; refusing to run against the real one\n";
        return 2;
    }

    // The browser writes each status message to standard error too, where the monkey reads it.
    ::setenv ("T46_TRACE_STATUS", "1", 1);
    return hostedtool::runWithFramework (args, runMonkey);
}
