/*
 * Turns monkey events into one line of text and back, and draws them from a seed. `format` writes
 * the kind's name followed by only the fields that kind uses. `parse` reads such a line back,
 * skipping a leading index and a trailing '#' comment, and rejects unknown kinds or keys. Both go
 * through the same kind-name table, so a formatted line parses to the same kind. `Generator`
 * advances a splitmix64 state for every number it draws. `next` picks a kind by weights that
 * depend on whether the editor is open and which buttons are held, then updates those two so later
 * draws follow from them.
 */
#include "MonkeyEvents.h"

#include <array>
#include <utility>

namespace Monkey
{
namespace
{
    // The one mapping between kinds and their names, used in both directions. A kind left out of
    // it would format as "?", and parse rejects that as an unknown event.
    const std::pair<Kind, const char*> kKindNames[] = {
        { Kind::click, "click" },
        { Kind::press, "press" },
        { Kind::release, "release" },
        { Kind::drag, "drag" },
        { Kind::move, "move" },
        { Kind::wheel, "wheel" },
        { Kind::key, "key" },
        { Kind::resize, "resize" },
        { Kind::close, "close" },
        { Kind::open, "open" },
        { Kind::scopeClose, "scope-close" },
        { Kind::cover, "cover" },
        { Kind::uncover, "uncover" },
        { Kind::scopeOpen, "scope-open" },
        { Kind::save, "save" },
        { Kind::restore, "restore" },
        { Kind::param, "param" },
        { Kind::cc, "cc" },
        { Kind::wait, "wait" },
        { Kind::browse, "browse" },
    };

    // Keys a user presses while the mouse rests on the window: typing, editing and navigation.
    const char* const kKeys[] = { "a",      "e",      "k",   "q",         "z",         "1",  "5",    "space",
                                  "Return", "Escape", "Tab", "BackSpace", "Delete",    "Up", "Down", "Left",
                                  "Right",  "Home",   "End", "Page_Up",   "Page_Down", "F1", "plus", "minus" };

    // A user's steps in the bank browser, with how often each comes.
    const std::pair<const char*, int> kBrowserSteps[] = {
        { "load", 10 },         { "save", 14 },         { "saveas", 14 },     { "rename", 12 },
        { "delete", 10 },       { "move", 12 },         { "star", 10 },       { "newfolder", 7 },
        { "folder-rename", 4 }, { "folder-delete", 3 }, { "folder-move", 4 },
    };

    // Names typed into SAVE AS, RENAME and NEW FOLDER: few, so that they meet presets and folders
    // of the same name (the planted bank's among them).
    const char* const kNames[] = { "Warm", "Air", "Lead 2", "Pad X", "Deep", "Mix", "Solo", "New", "Pads", "Empty" };

    const char* kindName (Kind k)
    {
        for (const auto& [kind, name] : kKindNames)
            if (kind == k)
                return name;
        return "?";
    }

    // Writes a 0..1000 position as a decimal with three places: 412 gives "0.412", 5 gives "0.005"
    // and 1000 gives "1.000".
    juce::String thousandths (int v)
    {
        return juce::String (v / 1000) + "." + juce::String (v % 1000).paddedLeft ('0', 3);
    }

    // The kinds whose lines carry target, x and y. Cover has a position but no button, so it is
    // here yet adds nothing in the switch below.
    bool usesPointer (Kind k)
    {
        return k == Kind::click || k == Kind::press || k == Kind::drag || k == Kind::move || k == Kind::wheel ||
               k == Kind::cover;
    }
} // namespace

juce::String format (const Event& e)
{
    juce::String s (kindName (e.kind));
    // Appends " key=value" to the line being built.
    const auto add = [&s] (const char* key, const juce::String& value) { s << " " << key << "=" << value; };

    if (usesPointer (e.kind))
    {
        add ("target", e.target == Target::scope ? "scope" : "editor");
        add ("x", thousandths (e.x));
        add ("y", thousandths (e.y));
    }
    switch (e.kind)
    {
    case Kind::click:
    case Kind::wheel:
        add ("button", juce::String (e.button));
        add ("mods", e.mods);
        add ("count", juce::String (e.count));
        break;
    case Kind::press:
        add ("button", juce::String (e.button));
        add ("mods", e.mods);
        break;
    case Kind::release:
        add ("button", juce::String (e.button));
        break;
    case Kind::drag:
        add ("x2", thousandths (e.x2));
        add ("y2", thousandths (e.y2));
        add ("button", juce::String (e.button));
        add ("mods", e.mods);
        add ("count", juce::String (e.count));
        break;
    case Kind::key:
        add ("key", e.key);
        add ("mods", e.mods);
        break;
    // Resize is not a pointer kind, so it writes its own target here and no line gets the field
    // twice.
    case Kind::resize:
        add ("target", e.target == Target::scope ? "scope" : "editor");
        add ("w", juce::String (e.w));
        add ("h", juce::String (e.h));
        break;
    case Kind::restore:
        add ("slot", juce::String (e.slot));
        break;
    case Kind::param:
        add ("index", juce::String (e.index));
        // Four decimals match the generator's steps of 1/10000.
        add ("value", juce::String (e.value, 4));
        break;
    case Kind::cc:
        add ("index", juce::String (e.index));
        // Controller values are drawn as whole numbers 0..127, so they are written without
        // decimals.
        add ("value", juce::String (static_cast<int> (e.value)));
        break;
    case Kind::wait:
        add ("ms", juce::String (e.ms));
        break;
    case Kind::browse:
        add ("op", e.op);
        add ("cat", juce::String (e.cat));
        add ("row", juce::String (e.row));
        add ("to", juce::String (e.to));
        // Tokens are split on blanks, so a blank in the name is written as '_'; "Lead 2" becomes
        // "Lead_2", and parse turns it back.
        if (e.name.isNotEmpty())
            add ("name", e.name.replaceCharacter (' ', '_'));
        break;
    // Kinds with nothing beyond their name; move and cover already wrote their position above.
    case Kind::move:
    case Kind::close:
    case Kind::open:
    case Kind::scopeClose:
    case Kind::cover:
    case Kind::uncover:
    case Kind::scopeOpen:
    case Kind::save:
        break;
    }
    return s;
}

std::optional<Event> parse (const juce::String& line, juce::String& error)
{
    // Cleared first, so a caller can tell an empty or comment-only line (nothing returned, empty
    // error) from a rejected one.
    error.clear();
    // A log line may end in a comment ("# skipped: ...").
    auto tokens = juce::StringArray::fromTokens (line.upToFirstOccurrenceOf ("#", false, false).trim(), " \t", {});
    tokens.removeEmptyStrings();
    if (tokens.isEmpty())
        return std::nullopt;
    // A leading all-digit token is the log's index: "17 restore slot=2" is read as "restore
    // slot=2". A line holding only an index gives nothing and no error.
    if (tokens[0].containsOnly ("0123456789"))
        tokens.remove (0); // the log's event index
    if (tokens.isEmpty())
        return std::nullopt;

    Event e;
    bool known = false;
    for (const auto& [kind, name] : kKindNames)
        if (tokens[0] == name)
        {
            e.kind = kind;
            known = true;
        }
    if (!known)
    {
        error = "unknown event \"" + tokens[0] + "\"";
        return std::nullopt;
    }

    // Turns a decimal into thousandths, clamped to the window: "0.412" gives 412, "1.5" gives 1000
    // and "-0.2" gives 0.
    const auto fraction = [] (const juce::String& v)
    { return juce::jlimit (0, 1000, juce::roundToInt (v.getDoubleValue() * 1000.0)); };
    for (int i = 1; i < tokens.size(); ++i)
    {
        // A token without '=' has the whole token as its key and an empty value, so a bare
        // "button" sets the button to 0.
        const auto key = tokens[i].upToFirstOccurrenceOf ("=", false, false);
        const auto value = tokens[i].fromFirstOccurrenceOf ("=", false, false);
        if (key == "target")
            e.target = value == "scope" ? Target::scope : Target::editor;
        else if (key == "x")
            e.x = fraction (value);
        else if (key == "y")
            e.y = fraction (value);
        else if (key == "x2")
            e.x2 = fraction (value);
        else if (key == "y2")
            e.y2 = fraction (value);
        else if (key == "button")
            e.button = value.getIntValue();
        else if (key == "mods")
            e.mods = value;
        else if (key == "count")
            e.count = value.getIntValue();
        else if (key == "w")
            e.w = value.getIntValue();
        else if (key == "h")
            e.h = value.getIntValue();
        else if (key == "slot")
            e.slot = value.getIntValue();
        else if (key == "index")
            e.index = value.getIntValue();
        else if (key == "value")
            e.value = value.getFloatValue();
        else if (key == "ms")
            e.ms = value.getIntValue();
        else if (key == "key")
            e.key = value;
        else if (key == "op")
            e.op = value;
        else if (key == "cat")
            e.cat = value.getIntValue();
        else if (key == "row")
            e.row = value.getIntValue();
        else if (key == "to")
            e.to = value.getIntValue();
        else if (key == "name")
            e.name = value.replaceCharacter ('_', ' ');
        else
        {
            // Any key the code does not know rejects the whole line, not just that field.
            error = "unknown field \"" + key + "\"";
            return std::nullopt;
        }
    }
    return e;
}

//==============================================================================
Generator::Generator (std::uint32_t seed) : state (0x9e3779b97f4a7c15ull ^ seed) {}

// Each call advances the state once, even when n is 0. The result comes from the mixed value's
// high 32 bits, reduced modulo n.
std::uint32_t Generator::below (std::uint32_t n)
{
    // splitmix64: the same numbers from the same seed everywhere.
    state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return n == 0 ? 0 : static_cast<std::uint32_t> ((z >> 32) % n);
}

// Inclusive at both ends: between (2, 7) draws below (6), which gives 0..5, and adds 2.
int Generator::between (int lo, int hi)
{
    return lo + static_cast<int> (below (static_cast<std::uint32_t> (hi - lo + 1)));
}

// below (100) gives 0..99, so chance (25) is true for 25 of the 100 values.
bool Generator::chance (int percent) { return static_cast<int> (below (100)) < percent; }

// Three times in four there are no modifiers. Otherwise the letters come in the order s, c, a, and
// an empty draw falls back to "s". Each chance call uses up a number, so this order is part of
// what a seed reproduces.
juce::String Generator::modifiers()
{
    if (!chance (25))
        return "-";
    juce::String m;
    if (chance (50))
        m << "s";
    if (chance (35))
        m << "c";
    if (chance (30))
        m << "a";
    return m.isEmpty() ? "s" : m;
}

// A quarter of pointer events aim at the scope. The header band (y 0..90) is only drawn for the
// editor, and because of the short-circuit its chance is not even drawn for the scope, which
// shifts the sequence that follows.
Event Generator::pointerEvent (Kind kind)
{
    Event e;
    e.kind = kind;
    e.target = chance (25) ? Target::scope : Target::editor;
    e.x = between (0, 1000);
    // The window's header holds most of its buttons in a narrow band: aimed at more often.
    e.y = e.target == Target::editor && chance (20) ? between (0, 90) : between (0, 1000);
    return e;
}

Event Generator::next()
{
    struct Choice
    {
        Kind kind;
        int weight;
    };
    // Twenty slots; the largest branch below offers eighteen kinds.
    std::array<Choice, 20> choices {};
    size_t n = 0;
    const auto offer = [&] (Kind k, int weight) { choices[n++] = { k, weight }; };

    // With the editor closed there are no pointer or key events. Release is offered only while a
    // button is still held from before the close.
    if (!editorOpen)
    {
        offer (Kind::open, 45);
        if (!held.empty())
            offer (Kind::release, 15);
        offer (Kind::param, 12);
        offer (Kind::save, 8);
        offer (Kind::restore, 8);
        offer (Kind::cc, 8);
        offer (Kind::wait, 4);
    }
    else if (!held.empty())
    {
        offer (Kind::move, 35);
        offer (Kind::release, 35);
        offer (Kind::key, 5);
        offer (Kind::close, 6);
        offer (Kind::wheel, 4);
        offer (Kind::param, 5);
        offer (Kind::save, 3);
        offer (Kind::restore, 3);
        offer (Kind::wait, 4);
    }
    else
    {
        offer (Kind::click, 24);
        offer (Kind::drag, 12);
        offer (Kind::press, 5);
        offer (Kind::move, 8);
        offer (Kind::wheel, 8);
        offer (Kind::key, 9);
        offer (Kind::resize, 3);
        offer (Kind::close, 2);
        offer (Kind::scopeClose, 1);
        offer (Kind::cover, 2);
        offer (Kind::uncover, 1);
        offer (Kind::scopeOpen, 2);
        offer (Kind::save, 3);
        offer (Kind::restore, 2);
        offer (Kind::param, 6);
        offer (Kind::cc, 3);
        offer (Kind::wait, 3);
        offer (Kind::browse, 14);
    }

    // For example, closed with nothing held the total is 45+12+8+8+8+4 = 85. A pick of 50 passes
    // open, leaving 5, which is below 12, so the kind is param.
    int total = 0;
    for (size_t i = 0; i < n; ++i)
        total += choices[i].weight;
    int pick = static_cast<int> (below (static_cast<std::uint32_t> (total)));
    // pick is always below total, so the loop always breaks; this only gives kind a starting
    // value.
    Kind kind = choices[0].kind;
    for (size_t i = 0; i < n; ++i)
    {
        if (pick < choices[i].weight)
        {
            kind = choices[i].kind;
            break;
        }
        pick -= choices[i].weight;
    }

    Event e;
    e.kind = kind;
    // Left three times in four; of the remaining quarter, 80% right and 20% middle, which is 20%
    // and 5% overall.
    const auto pressButton = [this] { return chance (75) ? 1 : (chance (80) ? 3 : 2); };
    switch (kind)
    {
    case Kind::click:
        // The whole event is replaced by the pointer event, which sets its own kind.
        e = pointerEvent (kind);
        e.button = pressButton();
        e.mods = modifiers();
        e.count = chance (12) ? 2 : 1;
        break;
    case Kind::press:
        e = pointerEvent (kind);
        e.button = pressButton();
        e.mods = modifiers();
        // Recorded so that the next draws offer move and release until this button goes up.
        held.insert (e.button);
        break;
    case Kind::release:
    {
        // Release is only offered when something is held, so the set is not empty here; a random
        // held button is taken out.
        auto it = held.begin();
        std::advance (it, static_cast<long> (below (static_cast<std::uint32_t> (held.size()))));
        e.button = *it;
        held.erase (it);
        break;
    }
    case Kind::drag:
        e = pointerEvent (kind);
        e.button = pressButton();
        e.mods = modifiers();
        // Mostly short moves that stay on one control, now and then a sweep across the window.
        e.x2 = chance (70) ? juce::jlimit (0, 1000, e.x + between (-60, 60)) : between (0, 1000);
        e.y2 = chance (70) ? juce::jlimit (0, 1000, e.y + between (-120, 120)) : between (0, 1000);
        e.count = between (2, 12);
        break;
    case Kind::move:
        e = pointerEvent (kind);
        break;
    case Kind::wheel:
        e = pointerEvent (kind);
        e.button = between (4, 7);
        e.mods = modifiers();
        e.count = between (1, 5);
        break;
    case Kind::key:
        e.key = kKeys[below (static_cast<std::uint32_t> (std::size (kKeys)))];
        e.mods = modifiers();
        break;
    case Kind::resize:
        // The host's window, or the scope window's edge dragged as a window manager does it.
        e.target = chance (30) ? Target::scope : Target::editor;
        e.w = between (300, 2000);
        // Seventy percent keep the editor's 909 x 495 proportions: w 909 gives h 495, and w 300
        // gives 148500 / 909 = 163.
        e.h = chance (70) ? e.w * 495 / 909 : between (200, 1200);
        break;
    case Kind::close:
        // Only the open flag changes; held buttons stay recorded, which is why the closed branch
        // can still offer release.
        editorOpen = false;
        break;
    case Kind::open:
        editorOpen = true;
        break;
    case Kind::cover:
        e = pointerEvent (kind);
        break;
    case Kind::restore:
        // Slots run 0..15, and the host takes them modulo the number of states saved.
        e.slot = between (0, 15);
        break;
    case Kind::param:
        e.index = between (0, parameterCount - 1);
        // The ends of the range and a value in between, as automation lanes write them.
        e.value = chance (20) ? static_cast<float> (below (2)) : static_cast<float> (between (0, 10000)) / 10000.0f;
        break;
    case Kind::cc:
        // Sixty percent fall on the low controllers 1..20, the rest anywhere in 0..127.
        e.index = chance (60) ? between (1, 20) : between (0, 127);
        e.value = static_cast<float> (between (0, 127));
        break;
    case Kind::wait:
        e.ms = between (20, 400);
        break;
    case Kind::browse:
    {
        // A second weighted pick, over the browser steps, whose weights add up to 100.
        int steps = 0;
        for (const auto& step : kBrowserSteps)
            steps += step.second;
        int pickStep = static_cast<int> (below (static_cast<std::uint32_t> (steps)));
        for (const auto& [op, weight] : kBrowserSteps)
        {
            if (pickStep < weight)
            {
                e.op = op;
                break;
            }
            pickStep -= weight;
        }
        // Row 2 is the bank root, its folders below; the planted bank lists five.
        e.cat = between (2, 7);
        e.row = between (0, 4);
        e.to = between (2, 7);
        // Only the steps that type a name get one; the rest keep it empty, and format leaves the
        // field out.
        if (e.op == "saveas" || e.op == "rename" || e.op == "newfolder" || e.op == "folder-rename")
            e.name = kNames[below (static_cast<std::uint32_t> (std::size (kNames)))];
        break;
    }
    case Kind::scopeClose:
    case Kind::uncover:
    case Kind::scopeOpen:
    case Kind::save:
        break;
    }
    return e;
}
} // namespace Monkey
