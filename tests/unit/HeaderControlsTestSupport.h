#pragma once

// Helpers for the header-control and popup-menu tests, on top of the control tests' host window:
// several controls in one window, keys injected through its peer (so the framework's focus
// routing runs), and pixel reads from component snapshots.

#include "ControlsTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace header_test
{
// A desktop window for several controls placed where a test wants them; mouse events go through
// the shared host window, keys through its peer to the focused component.
class Window
{
public:
    Window (int width, int height) : host (placeholder, width, height) {}

    void add (juce::Component& c, juce::Rectangle<int> bounds)
    {
        c.setBounds (bounds);
        host.component().addAndMakeVisible (c);
    }

    juce::Component& component() { return host.component(); }

    void move (juce::Point<float> p) { host.move (p); }
    void press (juce::Point<float> p, juce::ModifierKeys mods) { host.press (p, mods); }
    void drag (juce::Point<float> p, juce::ModifierKeys mods) { host.drag (p, mods); }
    void release (juce::Point<float> p) { host.release (p); }
    void click (juce::Point<float> p, juce::ModifierKeys mods) { host.click (p, mods); }

    bool key (int keyCode) { return host.component().getPeer()->handleKeyPress (juce::KeyPress (keyCode)); }

private:
    juce::Component placeholder; // the host window wants one control; this one has no size
    controls_test::HostWindow host;
};

inline juce::ModifierKeys leftButton() { return controls_test::left(); }
inline juce::ModifierKeys rightButton() { return controls_test::right(); }

// The control as it draws itself, at scale 1, on a transparent background.
inline juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

// True when every channel of the pixel is within tolerance of the expected ARGB value.
inline bool near (juce::Colour actual, juce::uint32 expectedArgb, int tolerance = 0)
{
    const juce::Colour e (expectedArgb);
    return std::abs ((int)actual.getAlpha() - (int)e.getAlpha()) <= tolerance &&
           std::abs ((int)actual.getRed() - (int)e.getRed()) <= tolerance &&
           std::abs ((int)actual.getGreen() - (int)e.getGreen()) <= tolerance &&
           std::abs ((int)actual.getBlue() - (int)e.getBlue()) <= tolerance;
}

inline int countPixels (const juce::Image& image, juce::uint32 argb)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;
    return n;
}
} // namespace header_test
