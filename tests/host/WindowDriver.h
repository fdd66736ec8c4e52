#pragma once

// Drives a plug-in window open in the test host as a user would: pointer clicks and key presses
// sent to the X server through the XTEST extension, at screen positions worked out from the
// window's design layout. The plug-in's window lives in the plug-in's own copy of the framework,
// out of the host's reach, so events through the server are the only way in.
//
// The server's pointer and keyboard are shared by every window on it: tests using this run on an
// X server of their own (see tests/CMakeLists.txt), never beside other tests' windows.

#include "TestHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

class WindowDriver
{
public:
    // The editor as the host shows it; `designWidth` is the width its layout is given in.
    WindowDriver (juce::Component& shownEditor, float designWidthUnits)
        : editor (shownEditor), designWidth (designWidthUnits), display (XOpenDisplay (nullptr))
    {
        EXPECT_NE (display, nullptr) << "no X display";
        int event = 0, error = 0, major = 0, minor = 0;
        EXPECT_TRUE (display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor))
            << "the X server has no XTEST extension";
    }

    ~WindowDriver()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowDriver (const WindowDriver&) = delete;
    WindowDriver& operator= (const WindowDriver&) = delete;

    // A point given in the editor's design units, on the screen.
    juce::Point<int> onScreen (float x, float y) const
    {
        const float s = static_cast<float> (editor.getWidth()) / designWidth;
        return editor.getScreenPosition() + juce::Point<int> (juce::roundToInt (x * s), juce::roundToInt (y * s));
    }

    void click (float x, float y, int settleMs = 150)
    {
        if (display == nullptr)
            return;
        const auto p = onScreen (x, y);
        XTestFakeMotionEvent (display, DefaultScreen (display), p.x, p.y, CurrentTime);
        XFlush (display);
        TestHost::pump (40);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        TestHost::pump (settleMs);
    }

    // One key with modifiers held ("ctrl", "shift").
    void press (KeySym key, bool ctrl = false, bool shift = false, int settleMs = 100)
    {
        if (display == nullptr)
            return;
        const auto code = XKeysymToKeycode (display, key);
        const auto ctrlCode = XKeysymToKeycode (display, XK_Control_L);
        const auto shiftCode = XKeysymToKeycode (display, XK_Shift_L);
        if (ctrl)
            XTestFakeKeyEvent (display, ctrlCode, True, CurrentTime);
        if (shift)
            XTestFakeKeyEvent (display, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent (display, shiftCode, False, CurrentTime);
        if (ctrl)
            XTestFakeKeyEvent (display, ctrlCode, False, CurrentTime);
        XFlush (display);
        TestHost::pump (settleMs);
    }

    // Types ASCII text on the server's keyboard map (shifted where the map needs it).
    void type (const std::string& text)
    {
        if (display == nullptr)
            return;
        for (const char c : text)
        {
            const auto sym = static_cast<KeySym> (static_cast<unsigned char> (c));
            const auto code = XKeysymToKeycode (display, sym);
            ASSERT_NE (code, 0) << "no key for '" << c << "'";
            const bool shifted = XkbKeycodeToKeysymOrShift (code, sym);
            press (sym, false, shifted, 20);
        }
        TestHost::pump (100);
    }

    // The whole screen as an image, for looking at what a failing step showed.
    juce::Image screenshot() const
    {
        if (display == nullptr)
            return {};
        const auto root = DefaultRootWindow (display);
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, root, &attributes);
        auto* x = XGetImage (display, root, 0, 0, static_cast<unsigned> (attributes.width),
                             static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
        if (x == nullptr)
            return {};
        juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
        for (int y = 0; y < attributes.height; ++y)
            for (int px = 0; px < attributes.width; ++px)
            {
                const auto v = XGetPixel (x, px, y);
                image.setPixelAt (px, y,
                                  juce::Colour ((juce::uint8) ((v >> 16) & 0xff), (juce::uint8) ((v >> 8) & 0xff),
                                                (juce::uint8) (v & 0xff)));
            }
        XDestroyImage (x);
        return image;
    }

    void saveScreenshot (const juce::File& png) const
    {
        const auto image = screenshot();
        if (!image.isValid())
            return;
        png.deleteFile();
        juce::FileOutputStream out (png);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

private:
    // True when the key's unshifted symbol is not the one wanted (so Shift gives it).
    bool XkbKeycodeToKeysymOrShift (KeyCode code, KeySym wanted) const
    {
        int perCode = 0;
        auto* syms = XGetKeyboardMapping (display, code, 1, &perCode);
        const bool shifted = syms != nullptr && perCode > 1 && syms[0] != wanted && syms[1] == wanted;
        if (syms != nullptr)
            XFree (syms);
        return shifted;
    }

    juce::Component& editor;
    float designWidth;
    Display* display;
};
