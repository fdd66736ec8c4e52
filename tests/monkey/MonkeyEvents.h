#pragma once

// The window monkey's events: what a user and a host do to the plug-in, one per line of text, so a
// run can be logged and replayed exactly. A seed draws the same events on every machine (the
// generator uses its own integer arithmetic, not the library's distributions).
//
// One line per event, "kind key=value ...", for example
//
//   click target=editor x=0.412 y=0.733 button=3 mods=s count=1
//   drag target=scope x=0.500 y=0.500 x2=0.520 y2=0.300 button=1 mods=- count=6
//   restore slot=2
//   browse op=saveas cat=3 row=1 to=2 name=Lead_2
//
// Positions are fractions (thousandths) of the target window's size at the moment the event runs,
// so a replay hits the same pixels as long as the window has the same size. A line may start with
// its index (the log writes one); lines starting with '#' are comments.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <set>

namespace Monkey
{
enum class Kind
{
    click,      // target x y button mods count (1 or 2: a double click)
    press,      // target x y button mods: the button stays down
    release,    // button
    drag,       // target x y x2 y2 button mods count (steps)
    move,       // target x y (with any held button: a drag)
    wheel,      // target x y button (4 up, 5 down, 6 left, 7 right) mods count (notches)
    key,        // key (an X keysym name) mods
    resize,     // target w h: the host gives its window this size; a window manager the scope's
    close,      // the host closes the plug-in's window
    open,       // the host opens it again
    scopeClose, // the scope window's title-bar close (the window manager's delete request)
    cover,      // target x y: another application's window raised over the target, at that point
    uncover,    // that window hidden again
    scopeOpen,  // the host loads the current state with the scope window marked open (a project
                // saved with it open)
    save,       // the host saves the state (kept for a later restore)
    restore,    // slot: the host loads the state saved in that slot (modulo the number saved)
    param,      // index value: the host writes a parameter (automation)
    cc,         // index value: a MIDI controller arrives with the next block (value 0..127)
    wait,       // ms: the host idles
    browse      // op cat row to name: a user's step in the bank browser (BrowserHands)
};

enum class Target
{
    editor,
    scope
};

struct Event
{
    Kind kind = Kind::wait;
    Target target = Target::editor;
    int x = 0, y = 0, x2 = 0, y2 = 0; // thousandths of the target's width and height
    int button = 1;                   // X button numbers: 1 left, 2 middle, 3 right, 4..7 wheel
    juce::String mods = "-";          // "-" none, else letters of s (Shift), c (Ctrl), a (Alt)
    int count = 1;
    int w = 0, h = 0;
    int slot = 0, index = 0, ms = 0;
    float value = 0.0f;
    juce::String key;
    juce::String op, name; // browse: the step and the name it types ('_' for a blank in the log)
    int cat = 2, row = 0, to = 2;
};

juce::String format (const Event&);
// The event of one line; nothing for an empty line, a comment or a line that does not parse
// (error then says why).
std::optional<Event> parse (const juce::String& line, juce::String& error);

// Draws events from a seed. It follows what it can know without looking at the window (whether
// the host shows it, which buttons are down), so that the events it draws make sense: no press of
// a button that is already down, an "open" soon after a "close".
class Generator
{
public:
    explicit Generator (std::uint32_t seed);
    Event next();

    // The plug-in's parameters a host may write (the first `count` of its list).
    void setParameterCount (int count) noexcept { parameterCount = count; }

private:
    std::uint32_t below (std::uint32_t n); // 0 .. n-1
    int between (int lo, int hi);          // lo .. hi
    bool chance (int percent);
    juce::String modifiers();
    Event pointerEvent (Kind);

    std::uint64_t state;
    bool editorOpen = true;
    std::set<int> held;
    int parameterCount = 13;
};
} // namespace Monkey
