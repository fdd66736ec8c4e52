#pragma once

// Helpers for the header-control and popup-menu tests: a desktop window that hosts components,
// mouse and key events injected through its peer (so the framework's own routing runs), and
// pixel reads from component snapshots.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace header_test
{
// A plain window on the desktop; controls added to it sit in its coordinates.
class Window
{
public:
    Window (int width, int height)
    {
        root.setSize (width, height);
        root.addToDesktop (0);
        root.setVisible (true);
    }

    ~Window() { root.removeFromDesktop(); }

    void add (juce::Component& c, juce::Rectangle<int> bounds)
    {
        c.setBounds (bounds);
        root.addAndMakeVisible (c);
    }

    juce::Component& component() { return root; }
    juce::ComponentPeer& peer() { return *root.getPeer(); }

    void move (juce::Point<float> p) { send (p, {}); }
    void press (juce::Point<float> p, juce::ModifierKeys mods) { send (p, mods); }
    void release (juce::Point<float> p) { send (p, {}); }

    void click (juce::Point<float> p, juce::ModifierKeys mods)
    {
        move (p);
        press (p, mods);
        release (p);
    }

    bool key (int keyCode) { return peer().handleKeyPress (juce::KeyPress (keyCode)); }

    // Paints that the window still owes, done now.
    void flushRepaints() { peer().performAnyPendingRepaintsNow(); }

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        // Far apart in time so that separate clicks never count as a double click.
        time += 1000;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 time);
    }

    juce::Component root;
    juce::int64 time = juce::Time::currentTimeMillis();
};

inline juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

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
