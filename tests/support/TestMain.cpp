// Test entry point shared by the unit tests and the VST3 host tests.
//
// Before anything else it points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary
// folder, so no test can read or write a real user's presets, settings or MIDI maps. The folder
// is removed when the run ends.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace
{
std::filesystem::path makeIsolatedHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "t46-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return pattern;
}

// The host tests run two copies of the framework in one process (the test host's and the
// plug-in's), and each saves and restores the process-wide X error handler. Depending on which
// copy starts first, unloading the plug-in can put back Xlib's default handler, which ends the
// process on the harmless errors that embedding windows produces (a window queried just after
// the other side destroyed it). Installing a handler that only counts them before either copy
// starts means every restore lands on it. The connection stays open for the whole run: a server
// that loses its last client resets. The window-manager atoms are left as a bare server has them
// (none): the window must work without them (RawHostWindow checks that no request of it fails).
int countXError (Display*, XErrorEvent*)
{
    static int errors = 0;
    ++errors;
    return 0;
}

Display* prepareDisplay()
{
    XSetErrorHandler (countXError);

    if (std::getenv ("DISPLAY") == nullptr)
        return nullptr;
    auto* display = XOpenDisplay (nullptr);

    // Tests inject their own mouse events. Park the real pointer in the far corner, away from
    // the windows that tests (often several processes at once) open at the top left, so the
    // server never sends enter, leave or motion events of its own into a test's gesture.
    if (display != nullptr)
    {
        const auto screen = DefaultScreen (display);
        XWarpPointer (display, None, RootWindow (display, screen), 0, 0, 0, 0, DisplayWidth (display, screen) - 1,
                      DisplayHeight (display, screen) - 1);
        XFlush (display);
    }
    return display;
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = makeIsolatedHome();
    if (home.empty())
    {
        std::cerr << "could not create a temporary HOME; refusing to run against the real one\n";
        return 2;
    }
    std::filesystem::create_directories (home / ".local" / "share");
    std::filesystem::create_directories (home / ".config");
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    auto* display = prepareDisplay();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (display != nullptr)
        XCloseDisplay (display);

    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    return result;
}
