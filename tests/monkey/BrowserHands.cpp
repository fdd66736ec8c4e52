#include "BrowserHands.h"

#include "support/Waiting.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef KeyPress // an X event number; the framework has a class of that name

namespace
{
constexpr float kDesignWidth = 909.0f; // the editor's layout is given for this width
constexpr int kShowMs = 3000;          // a loaded machine shows the browser or a form within this
constexpr int kAttempts = 4;

// Places in the editor's design units: the preset bar's name, and inside the browser (at 8, 32,
// 720 x 368) its lists, star boxes, buttons and the form's fields.
namespace Place
{
    juce::Point<float> bar() { return { 121.0f, 15.5f }; }
    juce::Point<float> folderRow (int row) { return { 113.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    juce::Point<float> presetRow (int row) { return { 416.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    juce::Point<float> starBox (int row) { return { 228.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    juce::Point<float> newFolderButton() { return { 73.0f, 378.0f }; }
    juce::Point<float> renameButton() { return { 424.0f, 378.0f }; }
    juce::Point<float> panelOk() { return { 453.0f, 332.0f }; }
    juce::Point<float> panelCancel() { return { 551.0f, 332.0f }; }
    juce::Point<float> frameProbe() { return { 12.0f, 200.0f }; } // the browser's frame, left of its lists
    juce::Point<float> gapProbe() { return { 212.0f, 246.0f }; }  // between its lists; under any form
} // namespace Place

bool near (juce::Colour a, juce::Colour b)
{
    // The X server shows exactly what the window painted.
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
               std::abs (a.getBlue() - b.getBlue()) <
           6;
}

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

BrowserHands::BrowserHands (std::function<bool()> answeredSinceStart)
    : answered (std::move (answeredSinceStart)), display (XOpenDisplay (nullptr))
{
}

BrowserHands::~BrowserHands()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

juce::Point<int> BrowserHands::onScreen (juce::Point<float> p) const
{
    const float s = static_cast<float> (editor->getWidth()) / kDesignWidth;
    return editor->getScreenPosition() + juce::Point<int> (juce::roundToInt (p.x * s), juce::roundToInt (p.y * s));
}

void BrowserHands::moveTo (juce::Point<int> p)
{
    XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
    XSync (display, False);
}

void BrowserHands::button (bool down)
{
    XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
    XSync (display, False);
}

void BrowserHands::click (juce::Point<float> p, int settleMs)
{
    moveTo (onScreen (p));
    pump (30);
    button (true);
    button (false);
    pump (settleMs);
}

void BrowserHands::drag (juce::Point<float> from, juce::Point<float> to)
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

void BrowserHands::key (const char* keysym, const juce::String& mods, int settleMs)
{
    const auto code = [this] (const char* name)
    {
        const auto sym = XStringToKeysym (name);
        return sym != NoSymbol ? XKeysymToKeycode (display, sym) : 0;
    };
    const auto k = code (keysym);
    if (k == 0)
        return;
    for (const auto& [letter, name] : { std::pair { 's', "Shift_L" }, { 'c', "Control_L" } })
        if (mods.containsChar (letter))
            XTestFakeKeyEvent (display, code (name), True, CurrentTime);
    XTestFakeKeyEvent (display, k, True, CurrentTime);
    XTestFakeKeyEvent (display, k, False, CurrentTime);
    for (const auto& [letter, name] : { std::pair { 's', "Shift_L" }, { 'c', "Control_L" } })
        if (mods.containsChar (letter))
            XTestFakeKeyEvent (display, code (name), False, CurrentTime);
    XSync (display, False);
    pump (settleMs);
}

void BrowserHands::type (const juce::String& text)
{
    for (const auto c : text)
    {
        // Letters, digits and blanks: the keysym of an ASCII character is its code.
        const auto sym = static_cast<KeySym> (c);
        const auto code = XKeysymToKeycode (display, sym);
        if (code == 0)
            continue;
        int perCode = 0;
        auto* syms = XGetKeyboardMapping (display, code, 1, &perCode);
        const bool shifted = syms != nullptr && perCode > 1 && syms[0] != sym && syms[1] == sym;
        if (syms != nullptr)
            XFree (syms);
        const auto shift = XKeysymToKeycode (display, XK_Shift_L);
        if (shifted)
            XTestFakeKeyEvent (display, shift, True, CurrentTime);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent (display, shift, False, CurrentTime);
        XSync (display, False);
        pump (15);
    }
    pump (60);
}

juce::Colour BrowserHands::pixelAt (juce::Point<float> p)
{
    const auto at = onScreen (p);
    const auto root = DefaultRootWindow (display);
    XWindowAttributes screen {};
    XGetWindowAttributes (display, root, &screen);
    if (at.x < 0 || at.y < 0 || at.x >= screen.width || at.y >= screen.height)
        return {};
    auto* x = XGetImage (display, root, at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (x == nullptr)
        return {};
    const auto colour = juce::Colour (static_cast<juce::uint32> (XGetPixel (x, 0, 0)) | 0xff000000u);
    XDestroyImage (x);
    return colour;
}

bool BrowserHands::browserShown() { return near (pixelAt (Place::frameProbe()), frameColour); }
bool BrowserHands::panelOpen() { return !near (pixelAt (Place::gapProbe()), gapColour); }

bool BrowserHands::calibrate (juce::Component& shownEditor)
{
    editor = &shownEditor;
    if (display == nullptr)
        return false;
    testwait::pumpUntil ([this] { return editor->isShowing(); }, testwait::kGenerousMs);
    pump (300);
    faceColour = pixelAt (Place::frameProbe());
    bool opened = false;
    for (int attempt = 0; attempt < kAttempts && !opened; ++attempt)
    {
        click (Place::bar(), 150);
        opened = testwait::pumpUntil ([this] { return !near (pixelAt (Place::frameProbe()), faceColour); }, kShowMs);
    }
    if (!opened)
        return false;
    pump (300);
    frameColour = pixelAt (Place::frameProbe());
    gapColour = pixelAt (Place::gapProbe());
    // Closed again: the run starts from the window as a host shows it first.
    key ("Escape", "-", 100);
    testwait::pumpUntil ([this] { return !browserShown(); }, kShowMs);
    calibrated = true;
    return true;
}

// Whatever an event before left open (a form, a question, a menu), the browser is shown with no
// form over it; false when that could not be had (another window over it, say).
bool BrowserHands::freshBrowser()
{
    for (int attempt = 0; attempt < kAttempts + 2; ++attempt)
    {
        if (!browserShown())
        {
            click (Place::bar(), 150);
            testwait::pumpUntil ([this] { return browserShown(); }, kShowMs / 2);
            continue;
        }
        if (!panelOpen())
            return true;
        key ("Escape", "-", 80);
        if (panelOpen() && attempt >= 2)
            click (Place::panelCancel(), 100);
    }
    return browserShown() && !panelOpen();
}

// A step whose form or question opens goes on once it is there; one refused at once (nothing
// loaded, a view instead of a folder) does not type into whatever is under the pointer.
bool BrowserHands::panelOpened()
{
    testwait::pumpUntil ([this] { return panelOpen() || answered(); }, kShowMs);
    pump (30);
    return panelOpen() && !answered();
}

juce::String BrowserHands::run (juce::Component& shownEditor, const Step& s)
{
    editor = &shownEditor;
    if (display == nullptr || !calibrated)
        return "no browser";
    if (!freshBrowser())
        return "browser not reached";

    const auto& op = s.op;
    if (op == "folder-move")
    {
        drag (Place::folderRow (s.cat), Place::folderRow (s.to));
        return {};
    }

    click (Place::folderRow (s.cat));
    if (op == "load")
        click (Place::presetRow (s.row));
    else if (op == "save")
    {
        // SAVE writes the preset loaded; now and then the one just picked.
        if (s.row % 2 == 0)
            click (Place::presetRow (s.row));
        key ("s", "c", 40);
        if (panelOpened())
            click (Place::panelOk());
    }
    else if (op == "saveas" || op == "newfolder")
    {
        if (op == "saveas")
            key ("s", "cs", 40);
        else
            click (Place::newFolderButton(), 40);
        if (panelOpened())
        {
            key ("a", "c");
            type (s.name);
            click (Place::panelOk());
        }
    }
    else if (op == "rename" || op == "folder-rename")
    {
        if (op == "rename")
            click (Place::presetRow (s.row));
        click (Place::renameButton(), 40);
        if (panelOpened())
        {
            key ("a", "c");
            type (s.name);
            click (Place::panelOk());
        }
    }
    else if (op == "delete" || op == "folder-delete")
    {
        if (op == "delete")
            click (Place::presetRow (s.row));
        key ("Delete", "-", 40);
        if (panelOpened())
            key ("Return");
    }
    else if (op == "move")
        drag (Place::presetRow (s.row), Place::folderRow (s.to));
    else if (op == "star")
        click (Place::starBox (s.row));
    return {};
}
